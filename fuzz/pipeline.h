// Checks that a model holds together, and the whole library run on a model that the reader
// accepted, down to writing it and reading it back. Shared by the fuzz targets and the bad-input
// tests, so header-only; every check aborts with a message, which the fuzzer reports as it reports
// a crash and a test's child reports as a signal.
#ifndef VYR_FUZZ_PIPELINE_H
#define VYR_FUZZ_PIPELINE_H

#include "base.h"
#include "files.h"
#include "readobj.h"
#include "scan.h"
#include "writeobj.h"
#include "reference_geometry.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

namespace vyrfuzz {

[[noreturn]] inline void fault(const char* what)
{
    std::fprintf(stderr, "vyrfuzz: %s\n", what);
    std::abort();
}

inline void checkIndex(uint32_t index, uint32_t count, bool exists, bool strict, const char* kind)
{
    if ((!exists && index != 0) || (exists && (index > count || (strict && index == 0))))
        fault(kind);
}

// Every index fits its array, and index kinds without an array are 0, as the reader leaves them;
// with strict, every index of an array that exists also names an entry (1 to its count), as the
// geometry operations leave them.
inline void checkModel(const VyrModel* model, bool strict)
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
        if (group->material != 0 && group->material >= model->materialcount)
            fault("group material");
        for (uint32_t i = 0; i < group->trianglecount; i++)
            if (group->triangleidx[i] >= model->trianglecount)
                fault("group triangle index");
        grouped += group->trianglecount;
    }
    // The reader puts every triangle into exactly one group, and the geometry keeps the groups.
    if (groups != model->groupcount || grouped != model->trianglecount)
        fault("group count or grouped triangles");
}

struct Steps {
    float angle;     // crease angle of the vertex normals, degrees
    float tolerance; // of the welding
    bool sphere;     // sphere-map texture coordinates after the planar ones
    bool flip;       // the winding reversed after welding
    VyrMode mode;    // what is written
};

// The longest name whose g, usemtl or newmtl line the readers take whole: the blank after the
// keyword, the name and the line end fit the 127 characters of one line read.
constexpr size_t kLongestName = 125;

inline bool plainFileName(const char* name)
{
    size_t length = std::strlen(name);
    return length > 0 && length <= 64 && name[0] != '.' && std::strcmp(name, "out.obj") != 0 &&
           std::strspn(name, "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._-") == length;
}

// Keeps what is written where it can be read back, and inside the scratch directory: the library
// name becomes a plain file name, and names are cut to what one line read takes. True when no
// group name had to be cut, so that the group count must come back too.
inline bool makeWritable(VyrModel* model)
{
    if (model->mtllib && !plainFileName(model->mtllib)) {
        std::free(model->mtllib);
        model->mtllib = vyr::copyString("library.mtl");
    }
    for (uint32_t m = 0; m < model->materialcount; m++)
        if (std::strlen(model->materials[m].name) > kLongestName)
            model->materials[m].name[kLongestName] = '\0';
    bool whole = true;
    for (VyrGroup* group = model->groups; group; group = group->next)
        if (std::strlen(group->name) > kLongestName) {
            group->name[kLongestName] = '\0';
            whole = false;
        }
    return whole;
}

struct Counts {
    uint32_t vertices, normals, uvs, triangles, materials, groups;
};

// The groups a written file reads back as: the reader's own "default", which no g line can name,
// and one per distinct name as written. A name that begins with a blank or tab comes back as it is;
// any other gains the blank after g, so "x" and " x" come back as one group. A carriage return that
// ends a name is taken for part of the line end, so "x\r" and "x" come back as one too.
inline uint32_t groupsReadBack(const VyrModel* model)
{
    std::set<std::string> names;
    for (const VyrGroup* group = model->groups; group; group = group->next) {
        std::string name = group->name[0] == ' ' || group->name[0] == '\t' ? group->name : std::string(" ") + group->name;
        if (name.back() == '\r')
            name.pop_back();
        names.insert(name);
    }
    return static_cast<uint32_t>(names.size()) + 1;
}

// What reading the file written under mode must give: the sections the writer keeps after
// reconciling the mode with the model, the reader's own default material before the written
// table, and the groups as they read back.
inline Counts expectedCounts(const VyrModel* model, VyrMode mode)
{
    const bool smooth = (mode & VYR_SMOOTH_NORMALS) && model->normals;
    const bool flat = !smooth && (mode & VYR_FLAT_NORMALS) && model->facetnorms;
    const bool uvs = (mode & VYR_TEXCOORDS) && model->uvs;
    const bool materials = (mode & VYR_MATERIALS) && model->materials && model->mtllib;
    return {model->vertexcount,
            smooth ? model->normalcount : flat ? model->facetnormcount : 0,
            uvs ? model->uvcount : 0,
            model->trianglecount,
            materials ? model->materialcount + 1 : 0,
            groupsReadBack(model)};
}

inline void writeAndReadBack(VyrModel* model, VyrMode mode, bool groupsWhole, const std::string& directory)
{
    const std::string obj = directory + "/out.obj";
    const std::string mtl = model->mtllib ? directory + "/" + model->mtllib : std::string();
    vyr::Error error{};
    if (!vyr::writeObj(model, obj.c_str(), mode, &error))
        fault(error.message.c_str());
    const Counts expected = expectedCounts(model, mode);
    VyrModel* again = vyr::readObj(obj.c_str(), vyr::Files{}, vyr::kBlockSize, &error);
    std::remove(obj.c_str());
    if (!mtl.empty())
        std::remove(mtl.c_str());
    if (!again) {
        std::fputs(error.message.c_str(), stderr);
        fault("the written file does not read back");
    }
    checkModel(again, false);
    const Counts got{again->vertexcount, again->normalcount, again->uvcount,
                     again->trianglecount, again->materialcount, again->groupcount};
    vyrFreeModel(again);
    if (got.vertices != expected.vertices || got.normals != expected.normals || got.uvs != expected.uvs ||
        got.triangles != expected.triangles || got.materials != expected.materials ||
        (groupsWhole && got.groups != expected.groups)) {
        std::fprintf(stderr, "written v %u vn %u vt %u f %u materials %u groups %u, read back %u %u %u %u %u %u\n",
                     expected.vertices, expected.normals, expected.uvs, expected.triangles, expected.materials,
                     expected.groups, got.vertices, got.normals, got.uvs, got.triangles, got.materials, got.groups);
        fault("the written file reads back with other counts");
    }
}

// Runs step on model and reference, the form it had before its fast paths, on a copy of its
// geometry: both must give the same bits.
template <typename Step, typename Reference>
inline void stepAsReference(VyrModel* model, const char* name, Step step, Reference reference)
{
    VyrModel* expected = vyrtest::referenceCopyGeometry(model);
    step(model);
    reference(expected);
    const char* difference = vyrtest::referenceGeometryDifference(model, expected);
    vyrFreeModel(expected);
    if (difference) {
        std::fprintf(stderr, "vyrfuzz: %s: the %s differ from the reference's\n", name, difference);
        std::abort();
    }
}

// Fits, gives normals and texture coordinates, welds (normals and welding checked against their
// reference forms), perhaps reverses the winding, and writes into
// directory (which must exist) and reads back what was written; changes the model, which the
// caller still releases.
// The GPU arrays of both orders hold together: the draws cover the indices one after another, each
// index inside its draw's vertex range, every GPU vertex an index names exists, and by object the
// segments' and points' vertices lie after the triangles'.
inline void checkGpuArrays(const VyrModel* model)
{
    for (uint32_t flags : {0u, uint32_t(VYR_GPU_BY_OBJECT)}) {
        VyrGpuArrays* arrays = vyrGpuArrays(model, flags);
        if (!arrays)
            fault("GPU arrays out of memory");
        uint32_t next = 0;
        for (uint32_t d = 0; d < arrays->drawcount; d++) {
            const VyrGpuDraw& draw = arrays->draws[d];
            if (draw.first != next || draw.count == 0 || draw.count % 3 ||
                draw.vertexfirst + draw.vertexcount > arrays->trianglevertexcount)
                fault("GPU draw ranges");
            next += draw.count;
            for (uint32_t i = draw.first; i < draw.first + draw.count; i++)
                if (arrays->indices[i] < draw.vertexfirst || arrays->indices[i] >= draw.vertexfirst + draw.vertexcount)
                    fault("GPU index outside its draw's vertices");
        }
        if (next != arrays->indexcount || arrays->trianglevertexcount > arrays->vertexcount)
            fault("GPU index count");
        const uint32_t lineFirst = flags ? arrays->trianglevertexcount : 0;
        for (uint32_t i = 0; i < 2 * arrays->segmentcount; i++)
            if (arrays->segments[i] < lineFirst || arrays->segments[i] >= arrays->vertexcount)
                fault("GPU segment vertex");
        for (uint32_t i = 0; i < arrays->pointcount; i++)
            if (arrays->points[i] < lineFirst || arrays->points[i] >= arrays->vertexcount)
                fault("GPU point vertex");
        vyrFreeGpuArrays(arrays);
    }
}

inline void runPipeline(VyrModel* model, const Steps& steps, const std::string& directory)
{
    checkModel(model, false);
    checkGpuArrays(model);
    vyrFitUnitCube(model);
    vyrComputeFacetNormals(model);
    stepAsReference(
        model, "vyrVertexNormals", [&](VyrModel* m) { vyrVertexNormals(m, steps.angle); },
        [&](VyrModel* m) { vyrtest::referenceVertexNormals(m, steps.angle); });
    vyrPlanarTexCoords(model);
    if (steps.sphere && model->normals)
        vyrSphereTexCoords(model);
    stepAsReference(
        model, "vyrWeldVertices", [&](VyrModel* m) { vyrWeldVertices(m, steps.tolerance); },
        [&](VyrModel* m) { vyrtest::referenceWeldVertices(m, steps.tolerance); });
    if (steps.flip)
        vyrFlipWinding(model);
    checkModel(model, true);
    checkGpuArrays(model);
    writeAndReadBack(model, steps.mode, makeWritable(model), directory);
}

} // namespace vyrfuzz

#endif
