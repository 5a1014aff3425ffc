#include "fuzz.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vyrfuzz {

namespace {

void checkIndex(uint32_t index, uint32_t count, bool exists, bool strict, const char* kind)
{
    if (!exists && index != 0)
        fault(kind);
    if (exists && (index > count || (strict && index == 0)))
        fault(kind);
}

} // namespace

void fault(const char* what)
{
    std::fprintf(stderr, "vyrfuzz: broken model: %s\n", what);
    std::abort();
}

Input splitInput(const uint8_t* data, size_t size)
{
    const char* text = reinterpret_cast<const char*>(data);
    const size_t length = sizeof kSeparator - 1;
    for (size_t at = 0; at + length <= size; at++)
        if (std::memcmp(text + at, kSeparator, length) == 0)
            return {{text, at}, {text + at + length, size - at - length}, true};
    return {{text, size}, {nullptr, 0}, false};
}

size_t blockSizeFor(size_t size)
{
    static const size_t sizes[] = {1, 2, 3, 7, 16, 61, vyr::kBlockSize};
    return sizes[size % (sizeof sizes / sizeof sizes[0])];
}

void checkModel(const VyrModel* model, bool strict)
{
    if (!model->vertices)
        fault("no vertex array");
    if ((model->normalcount != 0 && !model->normals) || (model->uvcount != 0 && !model->uvs) ||
        (model->facetnormcount != 0 && !model->facetnorms))
        fault("a count without its array");
    for (uint32_t t = 0; t < model->trianglecount; t++) {
        const VyrTriangle& triangle = model->triangles[t];
        for (int c = 0; c < 3; c++) {
            checkIndex(triangle.vertexidx[c], model->vertexcount, true, true, "vertex index");
            checkIndex(triangle.normalidx[c], model->normalcount, model->normals, strict, "normal index");
            checkIndex(triangle.uvidx[c], model->uvcount, model->uvs, strict, "texture coordinate index");
        }
        checkIndex(triangle.facetidx, model->facetnormcount, model->facetnorms, strict, "facet index");
    }
    if ((model->materials == nullptr) != (model->materialcount == 0))
        fault("material count without materials");
    for (uint32_t m = 0; m < model->materialcount; m++)
        if (!model->materials[m].name)
            fault("material without a name");
    uint32_t groups = 0;
    uint64_t grouped = 0;
    for (const VyrGroup* group = model->groups; group; group = group->next, groups++) {
        if (!group->name || (group->trianglecount != 0 && !group->triangleidx))
            fault("group without name or triangle list");
        if (group->material >= model->materialcount && group->material != 0)
            fault("group material");
        for (uint32_t i = 0; i < group->trianglecount; i++)
            if (group->triangleidx[i] >= model->trianglecount)
                fault("group triangle index");
        grouped += group->trianglecount;
    }
    // The reader puts every triangle into exactly one group; the geometry keeps the groups.
    if (groups != model->groupcount || grouped != model->trianglecount)
        fault("group count or grouped triangles");
}

} // namespace vyrfuzz
