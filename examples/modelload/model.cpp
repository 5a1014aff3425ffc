// The model record: group and material look-up, path helper, release.
#include "internal.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace vyr {

// Prints the failed expression with its place and aborts, so control doesn't come back to the
// caller.
void assertionFailed(const char* expr, const char* file, int line, const char* function)
{
    std::fprintf(stderr, "%s:%d: %s: Assertion `%s' failed.\n", file, line, function, expr);
    std::abort();
}

// Records only the first failure: once failed is set, later calls leave the message and stream
// alone, so the reported text is that of the earliest cause.
void fail(Error* error, FILE* stream, const char* format, ...)
{
    if (error->failed)
        return;
    error->failed = true;
    error->stream = stream;
    va_list args;
    va_start(args, format);
    // The measuring pass uses up args, so the pass that writes the text needs a copy taken
    // beforehand.
    va_list again;
    va_copy(again, args);
    int length = std::vsnprintf(nullptr, 0, format, args);
    error->message.resize(length > 0 ? static_cast<size_t>(length) : 0);
    // The extra byte is the string's own terminator slot. If measuring failed, the message is
    // empty and the size of 1 lets only the terminator be written.
    std::vsnprintf(&error->message[0], error->message.size() + 1, format, again);
    va_end(again);
    va_end(args);
}

void exitOnError(const Error& error)
{
    if (!error.failed)
        return;
    std::fputs(error.message.c_str(), error.stream);
    std::fflush(error.stream);
    std::exit(1);
}

char* copyString(const char* text)
{
    size_t size = std::strlen(text) + 1;
    char* copy = static_cast<char*>(std::malloc(size));
    std::memcpy(copy, text, size);
    return copy;
}

// The warnings run parallel to the checks table below: warnings[i] is printed when checks[i]
// fires.
VyrMode reconcileMode(const VyrModel* model, VyrMode mode, const char* const (&warnings)[7])
{
    struct Check {
        VyrMode fires;  // bits that must all be set
        bool missing;   // and the data they need is absent (always true for the pairs)
        VyrMode cleared;
    };
    const Check checks[7] = {
        {VYR_FLAT_NORMALS, !model->facetnorms, VYR_FLAT_NORMALS},
        {VYR_SMOOTH_NORMALS, !model->normals, VYR_SMOOTH_NORMALS},
        {VYR_TEXCOORDS, !model->uvs, VYR_TEXCOORDS},
        {VYR_FLAT_NORMALS | VYR_SMOOTH_NORMALS, true, VYR_FLAT_NORMALS},
        {VYR_COLORS, !model->materials, VYR_COLORS},
        {VYR_MATERIALS, !model->materials, VYR_MATERIALS},
        {VYR_COLORS | VYR_MATERIALS, true, VYR_COLORS},
    };
    // Order matters, since each check sees the mode left by the earlier ones. With flat and smooth
    // both requested but no facet normals, check 0 clears flat, so the pair check at index 3 stays
    // silent.
    for (int i = 0; i < 7; i++) {
        if ((mode & checks[i].fires) == checks[i].fires && checks[i].missing) {
            std::fputs(warnings[i], stdout);
            mode &= ~checks[i].cleared;
        }
    }
    return mode;
}

} // namespace vyr

VyrGroup* vyrLookupGroup(VyrModel* model, const char* name)
{
    VYR_ASSERT(model);
    for (VyrGroup* group = model->groups; group; group = group->next)
        if (std::strcmp(group->name, name) == 0)
            return group;
    return nullptr;
}

VyrGroup* vyrObtainGroup(VyrModel* model, const char* name)
{
    if (VyrGroup* existing = vyrLookupGroup(model, name))
        return existing;
    VyrGroup* group = static_cast<VyrGroup*>(std::calloc(1, sizeof(VyrGroup)));
    group->name = vyr::copyString(name);
    // New groups go to the head, so the list runs from newest to oldest.
    group->next = model->groups;
    model->groups = group;
    model->groupcount++;
    return group;
}

// Returns the index of the first material with that name. A miss also gives 0, so the result alone
// doesn't tell it from a match at index 0.
uint32_t vyrFindMaterial(VyrModel* model, const char* name)
{
    VYR_ASSERT(model);
    for (uint32_t i = 0; i < model->materialcount; i++)
        if (std::strcmp(model->materials[i].name, name) == 0)
            return i;
    std::printf("vyrFindMaterial():  can't find material \"%s\".\n", name);
    return 0;
}

// Keeps the trailing slash: "a/b.obj" gives "a/", and "b.obj" gives "". The caller owns the
// returned block.
char* vyrPathDirectory(const char* path)
{
    char* directory = vyr::copyString(path);
    char* lastSlash = std::strrchr(directory, '/');
    if (lastSlash)
        lastSlash[1] = '\0';
    else
        directory[0] = '\0';
    return directory;
}

void vyrFreeModel(VyrModel* model)
{
    VYR_ASSERT(model);
    // free(NULL) does nothing, so absent parts need no test of their own.
    std::free(model->filepath);
    std::free(model->mtllib);
    std::free(model->vertices);
    std::free(model->normals);
    std::free(model->uvs);
    std::free(model->facetnorms);
    std::free(model->triangles);
    if (model->materials) {
        for (uint32_t i = 0; i < model->materialcount; i++)
            std::free(model->materials[i].name);
        std::free(model->materials);
    }
    // The head moves on before the group is freed, because next can't be read afterwards.
    while (VyrGroup* group = model->groups) {
        model->groups = group->next;
        std::free(group->name);
        std::free(group->triangleidx);
        std::free(group);
    }
    std::free(model);
}
