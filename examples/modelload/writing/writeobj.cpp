// Writing a model as OBJ text with its MTL file beside it.
#include "base.h"
#include "floattext.h"
#include "modes.h"
#include "outfile.h"
#include "writemtl.h"
#include "writeobj.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

using vyr::headerTail;
using vyr::lineOf;
using vyr::materialPath;
using vyr::mtlOpenFailure;
using vyr::OutputFile;
using vyr::putFloat;
using vyr::putTriple;
using vyr::putUnsigned;
using vyr::safeMaterialName;
using vyr::writeMaterials;

const char* const objOpenFailure = "vyrWriteOBJ() failed: can't open file \"%s\" to write.\n";

const char* const kModeWarnings[vyr::kModeChecks] = {
    "vyrWriteOBJ() warning: flat normal output requested with no facet normals defined.\n",
    "vyrWriteOBJ() warning: smooth normal output requested with no normals defined.\n",
    "vyrWriteOBJ() warning: texture coordinate output requested with no texture coordinates defined.\n",
    "vyrWriteOBJ() warning: flat normal output requested and smooth normal output requested (using smooth).\n",
    "vyrWriteOBJ() warning: color output requested with no colors (materials) defined.\n",
    "vyrWriteOBJ() warning: material output requested with no materials defined.\n",
    "vyrWriteOBJ() warning: color and material output requested outputting only materials.\n",
    nullptr, // vertex colours are written whenever the model has them
    nullptr,
};

// Items (vectors, faces, materials) between two progress reports.
constexpr uint32_t kProgressItems = 4096;

// Counts the items written, for the progress report.
struct Items {
    vyr::Progress& progress;
    double total;
    uint64_t done = 0;
    void add(uint32_t count)
    {
        done += count;
        progress.update(std::min(1.0, static_cast<double>(done) / total));
    }
};

// "\n# <count> <what>\n"
void putCount(OutputFile& out, uint32_t count, const char* what)
{
    char* at = out.room();
    std::memcpy(at, "\n# ", 3);
    at = putUnsigned(at + 3, count);
    *at++ = ' ';
    out.advance(at);
    out.put(what);
}

void putVectors(OutputFile& out, const char* comment, const char* keyword, size_t keywordLength,
                const float* vectors, uint32_t count, Items& items)
{
    putCount(out, count, comment);
    for (uint32_t k = 1; k <= count; k++) {
        out.advance(putTriple(out.room(), keyword, keywordLength, vectors + 3 * size_t(k)));
        if (k % kProgressItems == 0)
            items.add(kProgressItems);
    }
    items.add(count % kProgressItems);
}

// The vertices, each with its colour when the model has colours, as six numbers that read back so.
void putVertices(OutputFile& out, const VyrModel* model, Items& items)
{
    if (!model->colors) {
        putVectors(out, "vertices\n", "v ", 2, model->vertices, model->vertexcount, items);
        return;
    }
    putCount(out, model->vertexcount, "vertices\n");
    for (uint32_t k = 1; k <= model->vertexcount; k++) {
        char* at = putTriple(out.room(), "v ", 2, model->vertices + 3 * size_t(k));
        at[-1] = ' ';
        out.advance(putTriple(at, "", 0, model->colors + 3 * size_t(k)));
        if (k % kProgressItems == 0)
            items.add(kProgressItems);
    }
    items.add(model->vertexcount % kProgressItems);
}

void putTexCoords(OutputFile& out, const float* uvs, uint32_t count, Items& items)
{
    putCount(out, count, "texcoords\n");
    for (uint32_t k = 1; k <= count; k++) {
        char* at = out.room();
        std::memcpy(at, "vt ", 3);
        at = putFloat(at + 3, uvs[2 * size_t(k)]);
        *at++ = ' ';
        at = putFloat(at, uvs[2 * size_t(k) + 1]);
        *at++ = '\n';
        out.advance(at);
        if (k % kProgressItems == 0)
            items.add(kProgressItems);
    }
    items.add(count % kProgressItems);
}

// One face in the form that the mode and the triangle allow: a place (texture coordinate, normal)
// that the mode writes is left out of the whole face when any corner's number for it is 0, since
// the reader takes no 0. The flat-normal place is the facet normal's, the same at every corner.
inline char* putFace(char* at, const VyrTriangle& t, VyrMode mode)
{
    const bool textured = (mode & VYR_TEXCOORDS) && t.uvidx[0] && t.uvidx[1] && t.uvidx[2];
    const uint32_t* normals = nullptr;
    uint32_t facet[3];
    if (mode & VYR_SMOOTH_NORMALS) {
        if (t.normalidx[0] && t.normalidx[1] && t.normalidx[2])
            normals = t.normalidx;
    } else if ((mode & VYR_FLAT_NORMALS) && t.facetidx) {
        facet[0] = facet[1] = facet[2] = t.facetidx;
        normals = facet;
    }
    *at++ = 'f';
    for (int c = 0; c < 3; c++) {
        *at++ = ' ';
        at = putUnsigned(at, t.vertexidx[c]);
        if (textured) {
            *at++ = '/';
            at = putUnsigned(at, t.uvidx[c]);
        }
        if (normals) {
            *at++ = '/';
            if (!textured)
                *at++ = '/';
            at = putUnsigned(at, normals[c]);
        }
    }
    *at++ = '\n';
    return at;
}

// "<keyword> <name>\n", the name up to its first line end.
void putNamed(OutputFile& out, const char* keyword, const char* name)
{
    out.put(keyword);
    out.put(name, lineOf(name));
    out.put("\n");
}

// Whether the model has an object table, which the reader makes of o lines.
bool hasObjects(const VyrModel* model)
{
    return model->objects && model->objectcount > 0;
}

// The o and s lines in force for the reader at the faces written so far. Faces before the first o
// line are in the reader's object 0, named "": the model's object 0 where its name is "", else none
// of its objects (UINT32_MAX), so that the first face names them.
struct FaceStatements {
    uint32_t object;
    uint32_t smoothing = 0;
    bool objectsNamed = false;
    bool facesWritten = false; // faces before the first o line are in the reader's object ""

    explicit FaceStatements(const VyrModel* model)
        : object(hasObjects(model) && model->objects[0][0] != '\0' ? UINT32_MAX : 0)
    {
    }
};

// Every object name in table order, so that the reader, which numbers names as first met, makes the
// same table: an o line without a name makes object 0 "", which faces written before any o line
// already made. The last one is current afterwards.
void putObjectNames(OutputFile& out, const VyrModel* model, FaceStatements* state)
{
    bool namedByFaces = state->facesWritten && model->objects[0][0] == '\0';
    for (uint32_t i = namedByFaces ? 1 : 0; i < model->objectcount; i++)
        putNamed(out, "o ", model->objects[i]);
    state->object = model->objectcount - 1;
    state->objectsNamed = true;
}

// Before a face, which follows: an o line where its object is not the current one (all the names
// first, the first time), an s line where its smoothing group is not.
void putFaceStatements(OutputFile& out, const VyrModel* model, uint32_t triangle, FaceStatements* state)
{
    uint32_t object = vyrTriangleObject(model, triangle);
    if (object != state->object && !state->objectsNamed)
        putObjectNames(out, model, state);
    if (object != state->object) {
        putNamed(out, "o ", model->objects[object]);
        state->object = object;
    }
    uint32_t smoothing = vyrTriangleSmoothingGroup(model, triangle);
    if (smoothing != state->smoothing) {
        if (smoothing == 0) {
            out.put("s off\n");
        } else {
            char* at = out.room();
            std::memcpy(at, "s ", 2);
            at = putUnsigned(at + 2, smoothing);
            *at++ = '\n';
            out.advance(at);
        }
        state->smoothing = smoothing;
    }
    state->facesWritten = true;
}

// A group's faces, each under the usemtl, o and s lines that read back as its own where the model
// has runs of them. With material runs a usemtl line comes before every face whose material is not
// the one written before it, and one more at the end when the group's own material is not the last
// written, since the reader gives a group the material current at its last line.
void putGroupFaces(const VyrModel* model, const VyrGroup& group, OutputFile& out, VyrMode mode,
                   FaceStatements* state, Items& items)
{
    const bool faceMaterials = (mode & VYR_MATERIALS) && model->materialruns;
    const bool statements = hasObjects(model) || model->smoothingruns;
    const uint32_t none = UINT32_MAX;
    uint32_t written = none;
    if ((mode & VYR_MATERIALS) && !faceMaterials)
        putNamed(out, "usemtl ", model->materials[group.material].name);
    for (uint32_t i = 0; i < group.trianglecount; i++) {
        uint32_t triangle = group.triangleidx[i];
        if (statements)
            putFaceStatements(out, model, triangle, state);
        uint32_t material = faceMaterials ? vyrTriangleMaterial(model, triangle) : written;
        if (material != written) {
            putNamed(out, "usemtl ", model->materials[material].name);
            written = material;
        }
        out.advance(putFace(out.room(), model->triangles[triangle], mode));
        if ((i + 1) % kProgressItems == 0)
            items.add(kProgressItems);
    }
    if (faceMaterials && written != group.material)
        putNamed(out, "usemtl ", model->materials[group.material].name);
    items.add(group.trianglecount % kProgressItems);
}

// Whether a segment is written with its texture coordinates: the mode writes them and both ends
// have one. Every corner of an l line takes the form of its first, and the reader takes no 0.
bool texturedSegment(const VyrSegment& segment, VyrMode mode)
{
    return (mode & VYR_TEXCOORDS) && segment.uvidx[0] && segment.uvidx[1];
}

// Whether next goes on the l line of previous: the same form, and its first end previous's last as
// written, so that the pair of neighbouring corners that the reader makes of them is next itself.
bool continuesLine(const VyrSegment& previous, const VyrSegment& next, VyrMode mode)
{
    const bool textured = texturedSegment(previous, mode);
    return texturedSegment(next, mode) == textured && next.vertexidx[0] == previous.vertexidx[1] &&
           (!textured || next.uvidx[0] == previous.uvidx[1]);
}

// " v" or " v/t".
inline char* putLineCorner(char* at, uint32_t vertex, uint32_t uv, bool textured)
{
    *at++ = ' ';
    at = putUnsigned(at, vertex);
    if (textured) {
        *at++ = '/';
        at = putUnsigned(at, uv);
    }
    return at;
}

// The segments as l lines, a chain of segments whose ends meet as one line.
void putSegments(OutputFile& out, const VyrModel* model, VyrMode mode, Items& items)
{
    putCount(out, model->segmentcount, "segments\n");
    for (uint32_t s = 0; s < model->segmentcount; s++) {
        const VyrSegment& segment = model->segments[s];
        const bool textured = texturedSegment(segment, mode);
        char* at = out.room();
        if (s == 0 || !continuesLine(model->segments[s - 1], segment, mode)) {
            if (s > 0)
                *at++ = '\n';
            *at++ = 'l';
            at = putLineCorner(at, segment.vertexidx[0], segment.uvidx[0], textured);
        }
        out.advance(putLineCorner(at, segment.vertexidx[1], segment.uvidx[1], textured));
        if ((s + 1) % kProgressItems == 0)
            items.add(kProgressItems);
    }
    out.put("\n");
    items.add(model->segmentcount % kProgressItems);
}

// The most points on one p line, so that lines stay short enough to read by eye.
constexpr uint32_t kPointsPerLine = 16;

void putPoints(OutputFile& out, const VyrModel* model, Items& items)
{
    putCount(out, model->pointcount, "points\n");
    for (uint32_t p = 0; p < model->pointcount; p++) {
        char* at = out.room();
        if (p % kPointsPerLine == 0) {
            if (p > 0)
                *at++ = '\n';
            *at++ = 'p';
        }
        out.advance(putLineCorner(at, model->points[p], 0, false));
        if ((p + 1) % kProgressItems == 0)
            items.add(kProgressItems);
    }
    out.put("\n");
    items.add(model->pointcount % kProgressItems);
}

void putBody(VyrModel* model, OutputFile& out, VyrMode mode, Items& items)
{
    putVertices(out, model, items);
    if (mode & VYR_SMOOTH_NORMALS)
        putVectors(out, "normals\n", "vn ", 3, model->normals, model->normalcount, items);
    else if (mode & VYR_FLAT_NORMALS)
        putVectors(out, "normals\n", "vn ", 3, model->facetnorms, model->facetnormcount, items);
    if (mode & VYR_TEXCOORDS)
        putTexCoords(out, model->uvs, model->uvcount, items);
    putCount(out, model->groupcount, "groups\n");
    char* at = out.room();
    std::memcpy(at, "# ", 2);
    at = putUnsigned(at + 2, model->trianglecount);
    out.advance(at);
    out.put(" faces (triangles)\n\n");
    FaceStatements state(model);
    for (const VyrGroup* group = model->groups; group; group = group->next) {
        // The reader keeps the blank after "g" as part of the name, as every name read from a file
        // begins with one: such a name needs no blank of its own to come back the same.
        bool blankFirst = group->name[0] == ' ' || group->name[0] == '\t';
        putNamed(out, blankFirst ? "g" : "g ", group->name);
        putGroupFaces(model, *group, out, mode, &state, items);
        out.put("\n");
    }
    // Names no face written is in still belong to the table: after the last face they change none.
    if (!state.objectsNamed && hasObjects(model))
        putObjectNames(out, model, &state);
    // After the faces: the reader ties segments and points to no group, material, object or
    // smoothing group, so their place changes nothing else that reads back.
    if (model->segments && model->segmentcount)
        putSegments(out, model, mode, items);
    if (model->points && model->pointcount)
        putPoints(out, model, items);
}

bool writeObjFile(VyrModel* model, const char* filename, VyrMode mode, vyr::Error* error)
{
    mode = vyr::reconcileMode(model, mode, kModeWarnings);
    const char* mtlname = nullptr;
    const std::string library = model->mtllib ? std::string(model->mtllib, lineOf(model->mtllib)) : std::string();
    if ((mode & VYR_MATERIALS) && model->mtllib) {
        mtlname = safeMaterialName(library.c_str());
        if (!mtlname)
            vyr::report(stdout, "vyrWriteOBJ() warning: material library \"%s\" names no file; no mtllib line "
                        "written.\n", model->mtllib);
    }
    vyr::Progress progress("vyrWriteOBJ");
    uint64_t total = model->vertexcount;
    for (const VyrGroup* group = model->groups; group; group = group->next)
        total += group->trianglecount;
    if (mode & VYR_SMOOTH_NORMALS)
        total += model->normalcount;
    else if (mode & VYR_FLAT_NORMALS)
        total += model->facetnormcount;
    if (mode & VYR_TEXCOORDS)
        total += model->uvcount;
    if (mtlname)
        total += model->materialcount;
    if (model->segments)
        total += model->segmentcount;
    if (model->points)
        total += model->pointcount;
    Items items{progress, total ? static_cast<double>(total) : 1.0};

    OutputFile out("vyrWriteOBJ", objOpenFailure, filename);
    if (!out.open(error))
        return false;
    out.put("#  \n#  Wavefront OBJ generated by VYR library\n");
    out.put(headerTail, sizeof headerTail - 1);
    std::string mtlpath = mtlname ? materialPath(filename, mtlname) : std::string();
    OutputFile materials("vyrWriteMTL", mtlOpenFailure, mtlpath.c_str());
    if (mtlname) {
        out.put("\nmtllib ");
        out.put(mtlname);
        out.put("\n\n");
        if (!writeMaterials(model, materials, error))
            return false;
        items.add(model->materialcount);
    }
    putBody(model, out, mode, items);
    return out.finish(error) && materials.commit(error) && out.commit(error);
}

} // namespace

namespace vyr {

bool writeObj(VyrModel* model, const char* filename, VyrMode mode, Error* error)
{
    VYR_ASSERT(model);
    try {
        return writeObjFile(model, filename, mode, error);
    } catch (const std::bad_alloc&) {
        failOutOfMemory(error, "vyrWriteOBJ", "writing", filename);
        return false;
    }
}

} // namespace vyr

void vyrWriteOBJ(VyrModel* model, const char* filename, VyrMode mode)
{
    vyr::Error error{};
    vyr::writeObj(model, filename, mode, &error);
    vyr::exitOnError(error);
}
