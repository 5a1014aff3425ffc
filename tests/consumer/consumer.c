/* Reads the OBJ file named on the command line and prints its counts, using only vyr.h from C. */
#include <stdio.h>
#include <stdlib.h>
#include <vyr.h>

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    VyrModel* model = vyrReadOBJ(argv[1]);
    float scale = vyrFitUnitCube(model);
    vyrComputeFacetNormals(model);
    vyrVertexNormals(model, 90.0f);
    printf("%u vertices, %u triangles, %u groups, scale %g\n", (unsigned)model->vertexcount,
           (unsigned)model->trianglecount, (unsigned)model->groupcount, scale);
    char* directory = vyrPathDirectory(argv[1]);
    free(directory);
    vyrFreeModel(model);
    return 0;
}
