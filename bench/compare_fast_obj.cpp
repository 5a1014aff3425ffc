// Reading with fast_obj (VYR_FAST_OBJ_DIR), built into the comparison only when it is given. It
// keeps faces whole; the count is the triangles of their fans, as this library stores them.
#include "compare.h"

#include <fast_obj.h>

#include <cstdio>
#include <cstdlib>

StepResult readFastObj(const std::string& input, const std::string&)
{
    double bytes = fileBytes(input);
    Stopwatch watch = startStep();
    fastObjMesh* mesh = fast_obj_read(input.c_str());
    StepResult result = finishStep(watch, bytes);
    if (!mesh) {
        std::fprintf(stderr, "fast_obj: cannot read %s\n", input.c_str());
        std::exit(1);
    }
    for (unsigned int f = 0; f < mesh->face_count; f++)
        if (mesh->face_vertices[f] >= 3)
            result.count += mesh->face_vertices[f] - 2;
    fast_obj_destroy(mesh);
    return result;
}
