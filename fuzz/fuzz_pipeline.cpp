// The whole library on what the reader accepts: fit, facet normals, vertex normals at a crease
// angle from the input, planar and sphere texture coordinates, welding at a tolerance from the
// input, writing under a mode from the input, and reading the written files back, which must give
// the same counts.
//
// Input: byte 0 the crease angle ((byte - 16) * 1.5 degrees, so -24 to 358.5), byte 1 the weld
// tolerance (byte / 256, after fitting into -1..1), byte 2 flags (bit 0: sphere texture
// coordinates after the planar ones; bits 1 to 5: the VyrMode to write), then an input of the
// readobj target's form (fuzz.h).
#include "fuzz.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

constexpr size_t kHeader = 3;
// The longest name whose g, usemtl or newmtl line the readers take whole: the rest of the line
// after the keyword, a blank, the name and the line end, fit the 127 characters of one line read.
constexpr size_t kLongestName = 125;

const std::string& scratchDirectory()
{
    static const std::string directory = [] {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/vyrfuzz-XXXXXX";
        if (!mkdtemp(&pattern[0]))
            vyrfuzz::fault("cannot make a scratch directory");
        std::atexit([] { rmdir(scratchDirectory().c_str()); });
        return pattern;
    }();
    return directory;
}

bool safeFileName(const char* name)
{
    size_t length = std::strlen(name);
    if (length == 0 || length > 64 || name[0] == '.' || std::strcmp(name, "out.obj") == 0)
        return false;
    return std::strspn(name, "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._-") == length;
}

// Keeps what is written where the output can be read back, and inside the scratch directory: the
// library name becomes a plain file name, and names are cut to what one line read takes. True when
// no group name had to be cut, so that the group count must survive too.
bool makeWritable(VyrModel* model)
{
    if (model->mtllib && !safeFileName(model->mtllib)) {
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

// What reading the file written under mode must give: the sections the writer keeps after
// reconciling the mode with the model, the reader's own default material in front of the written
// table, and the reader's own group "default" beside the written groups, whose names gain the blank
// after g.
Counts expectedCounts(const VyrModel* model, VyrMode mode)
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
            model->groupcount + 1};
}

void readBack(VyrModel* model, VyrMode mode, bool groupsWhole)
{
    const std::string obj = scratchDirectory() + "/out.obj";
    const std::string mtl = model->mtllib ? scratchDirectory() + "/" + model->mtllib : std::string();
    vyr::Error error{};
    if (!vyr::writeObj(model, obj.c_str(), mode, &error))
        vyrfuzz::fault(error.message);
    const Counts expected = expectedCounts(model, mode);
    const vyr::Files disk{false, {nullptr, 0}, nullptr};
    VyrModel* again = vyr::readObj(obj.c_str(), disk, vyr::kBlockSize, &error);
    std::remove(obj.c_str());
    if (!mtl.empty())
        std::remove(mtl.c_str());
    if (!again) {
        std::fputs(error.message, stderr);
        vyrfuzz::fault("the written file does not read back");
    }
    vyrfuzz::checkModel(again, false);
    const Counts got{again->vertexcount, again->normalcount, again->uvcount,
                     again->trianglecount, again->materialcount, again->groupcount};
    vyrFreeModel(again);
    if (got.vertices != expected.vertices || got.normals != expected.normals || got.uvs != expected.uvs ||
        got.triangles != expected.triangles || got.materials != expected.materials ||
        (groupsWhole && got.groups != expected.groups)) {
        std::fprintf(stderr, "written v %u vn %u vt %u f %u materials %u groups %u; read back %u %u %u %u %u %u\n",
                     expected.vertices, expected.normals, expected.uvs, expected.triangles,
                     expected.materials, expected.groups, got.vertices, got.normals, got.uvs,
                     got.triangles, got.materials, got.groups);
        vyrfuzz::fault("the written file reads back with other counts");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < kHeader)
        return 0;
    const float angle = (data[0] - 16) * 1.5f;
    const float tolerance = data[1] / 256.0f;
    const bool sphere = data[2] & 1;
    const VyrMode mode = (data[2] >> 1) & 31;
    const vyrfuzz::Input input = vyrfuzz::splitInput(data + kHeader, size - kHeader);
    const vyr::Files files{true, input.obj, input.hasMtl ? &input.mtl : nullptr};
    vyr::Error error{};
    VyrModel* model = vyr::readObj("fuzz/input.obj", files, vyrfuzz::blockSizeFor(size), &error);
    if (!model)
        return 0;

    vyrFitUnitCube(model);
    vyrComputeFacetNormals(model);
    vyrVertexNormals(model, angle);
    vyrPlanarTexCoords(model);
    if (sphere && model->normals)
        vyrSphereTexCoords(model);
    vyrWeldVertices(model, tolerance);
    vyrfuzz::checkModel(model, true);

    readBack(model, mode, makeWritable(model));
    vyrFreeModel(model);
    return 0;
}
