/* Option records started as {0} read and write with the defaults, and take the fields set after:
   a model read from memory with its library, written with its library, read back from disk. Prints
   what differs and ends with status 1 then. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <vyr.h>

static const char kObj[] = "mtllib cube.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\n"
                           "usemtl red\nf 1 2 3\nf 1 3 4\nusemtl missing\nf 1 2 4\n";
static const char kMtl[] = "newmtl red\nKd 1 0 0\n";

static int failures = 0;

static void expect(int holds, const char* what)
{
    if (!holds) {
        printf("failed: %s\n", what);
        failures++;
    }
}

static void keepLine(const char* line, void* user)
{
    int* lines = (int*)user;
    (void)line;
    (*lines)++;
}

static void expectModel(const VyrModel* model, const char* what)
{
    expect(model != NULL, what);
    if (!model)
        return;
    expect(model->vertexcount == 4 && model->trianglecount == 3, what);
    expect(model->materialcount == 2 && strcmp(model->materials[1].name, "red") == 0, what);
}

int main(void)
{
    char* error = NULL;
    VyrLoadOptions loadDefaults = {0};
    VyrModel* model = vyrLoadOBJFromMemoryWith("cube.obj", kObj, sizeof kObj - 1, kMtl, sizeof kMtl - 1,
                                               &loadDefaults, &error);
    expectModel(model, "read from memory with {0}");
    expect(error == NULL, "no error from memory");
    if (!model)
        return 1;

    VyrSaveOptions saveDefaults = {0};
    expect(vyrSaveOBJWith(model, "zero_options.obj", VYR_MATERIALS, &saveDefaults, &error), "saved with {0}");
    free(error);
    expect(vyrSaveMTL(model, "zero_options.obj", "cube.mtl", &saveDefaults, &error), "library saved with {0}");
    free(error);

    /* Fields set after {0} are taken: the notice of the missing material reaches the handler, and
       the failure is told. */
    int lines = 0;
    VyrLoadFailure failure = VYR_LOAD_CONTENT_REFUSED;
    VyrLoadOptions handled = {0};
    handled.messagehandler = keepLine;
    handled.messageuser = &lines;
    handled.failure = &failure;
    VyrModel* noticed = vyrLoadOBJFromMemoryWith("cube.obj", kObj, sizeof kObj - 1, kMtl, sizeof kMtl - 1,
                                                 &handled, &error);
    expectModel(noticed, "read from memory with a handler set after {0}");
    expect(lines == 1 && failure == VYR_LOAD_SUCCEEDED, "one notice to the handler, success told");
    if (noticed)
        vyrFreeModel(noticed);

    VyrModel* again = vyrLoadOBJWith("zero_options.obj", &handled, &error);
    expect(again != NULL && again->trianglecount == 3, "read back from disk");
    free(error);
    if (again) {
        const uint32_t red = vyrFindMaterial(again, "red");
        const uint32_t materials = again->materialcount;
        expect(red != 0, "the library written read back");
        expect(vyrLoadMTL(again, "absent.mtl", &handled, &error) == false, "a missing library fails");
        expect(error != NULL && failure == VYR_LOAD_FILE_FAILED, "its error and failure told");
        free(error);
        expect(again->materialcount == materials && vyrFindMaterial(again, "red") == red, "the table kept");
        vyrFreeModel(again);
    }
    vyrFreeModel(model);
    return failures ? 1 : 0;
}
