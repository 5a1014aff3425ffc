// Writing a model's materials as an MTL file.
#include "base.h"
#include "floattext.h"
#include "mtl.h"
#include "outfile.h"
#include "writemtl.h"
#include "writeobj.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace vyr {

const char* const mtlOpenFailure = "vyrWriteMTL() failed: can't open file \"%s\".\n";

size_t lineOf(const char* name)
{
    size_t length = std::strcspn(name, "\n");
    return name[length] == '\n' && length > 0 && name[length - 1] == '\r' ? length - 1 : length;
}

// ---- Material library names ----

namespace {

bool isDotDot(const char* begin, const char* end)
{
    return end - begin == 2 && begin[0] == '.' && begin[1] == '.';
}

} // namespace

const char* safeMaterialName(const char* name)
{
    const char* slash = std::strrchr(name, '/');
    const char* tail = slash ? slash + 1 : name;
    bool escapes = name[0] == '/';
    for (const char* part = name; !escapes && part < tail; part = std::strchr(part, '/') + 1)
        escapes = isDotDot(part, std::strchr(part, '/'));
    if (tail[0] == '\0' || std::strcmp(tail, ".") == 0 || std::strcmp(tail, "..") == 0)
        return nullptr;
    return escapes ? tail : name;
}

std::string materialPath(const char* objpath, const char* mtlname)
{
    return directoryOf(objpath) + mtlname;
}

namespace {

// ---- The statements of mtl.h: those a material gives ----

// printf's "%.*g" with the fewest digits that read back as the same float: those of the shortest
// such text. An infinity as a number too large for a float, since the reader takes no words.
void appendNumber(std::string* text, float value)
{
    if (std::isinf(value)) {
        *text += value < 0 ? " -1e999" : " 1e999";
        return;
    }
    char digits[64];
    char* end = putGeneral(digits, digits + sizeof digits, value, shortestPrecision(value));
    *text += ' ';
    text->append(digits, end);
}

void appendNumbers(std::string* text, const float* values, int count)
{
    for (int i = 0; i < count; i++)
        appendNumber(text, values[i]);
}

void appendWhole(std::string* text, int32_t value)
{
    *text += ' ';
    *text += std::to_string(value);
}

void appendName(std::string* text, const char* name)
{
    text->append(name, lineOf(name));
}

void appendOption(std::string* text, const MapOption& option, const VyrTextureMap& map)
{
    *text += ' ';
    *text += option.name;
    switch (option.kind) {
    case ON_OFF: *text += *fieldAt<bool>(&map, option.field) ? " on" : " off"; return;
    case NUMBERS: appendNumbers(text, fieldAt<float>(&map, option.field), option.count); return;
    case CHANNEL:
        *text += ' ';
        *text += *fieldAt<char>(&map, option.field);
        return;
    case WHOLE: appendWhole(text, *fieldAt<int32_t>(&map, option.field)); return;
    case TYPE:
        *text += ' ';
        *text += kMapTypes[*fieldAt<VyrMapType>(&map, option.field)];
        return;
    }
}

// A reflection's -type is its slot, written before the options; a type outside VyrMapType has no word.
bool writesOption(const MapOption& option, const VyrTextureMap& map, bool reflection)
{
    if (!(map.given & option.given))
        return false;
    return option.kind != TYPE || (!reflection && unsigned(map.type) < VYR_MAP_TYPE_COUNT);
}

bool hasMap(const VyrTextureMap& map)
{
    return map.path && lineOf(map.path) > 0;
}

// reflectionType: the -type of a reflection, which is its slot, else null.
void appendMap(std::string* text, const char* keyword, const char* reflectionType, const VyrTextureMap& map)
{
    *text += keyword;
    if (reflectionType)
        *text += std::string(" -type ") + reflectionType;
    for (size_t i = 0; i < kMapOptionCount; i++)
        if (writesOption(kMapOptions[i], map, reflectionType != nullptr))
            appendOption(text, kMapOptions[i], map);
    *text += ' ';
    appendName(text, map.path);
    *text += '\n';
}

void appendTransmission(std::string* text, const VyrMaterial& material)
{
    if (material.transmissionform == VYR_COLOUR_SPECTRAL && material.transmissionfile) {
        *text += "Tf spectral ";
        appendName(text, material.transmissionfile);
        appendNumber(text, material.transmission[0]);
    } else {
        *text += material.transmissionform == VYR_COLOUR_XYZ ? "Tf xyz" : "Tf";
        appendNumbers(text, material.transmission, 3);
    }
    *text += '\n';
}

void appendStatement(std::string* text, const MtlStatement& statement, const VyrMaterial& material,
                     bool* slotWritten)
{
    if (statement.kind == MAP) {
        // bump, map_Bump and map_bump share a slot: written once, with the first keyword.
        if (!slotWritten[statement.slot] && hasMap(material.maps[statement.slot]))
            appendMap(text, statement.keyword, nullptr, material.maps[statement.slot]);
        slotWritten[statement.slot] = true;
        return;
    }
    if (statement.kind == REFLECTION) {
        for (int i = 0; i < VYR_MAP_TYPE_COUNT; i++)
            if (hasMap(material.maps[VYR_MAP_REFL_SPHERE + i]))
                appendMap(text, statement.keyword, kMapTypes[i], material.maps[VYR_MAP_REFL_SPHERE + i]);
        return;
    }
    // d and Tr share one bit and one field: written once, as d.
    if (!(material.given & statement.given) || statement.kind == TRANSPARENCY)
        return;
    switch (statement.kind) {
    case SCALAR:
    case COLOUR:
        *text += statement.keyword;
        appendNumbers(text, fieldAt<float>(&material, statement.field), statement.kind == SCALAR ? 1 : 3);
        *text += '\n';
        return;
    case INTEGER:
        *text += statement.keyword;
        appendWhole(text, *fieldAt<int32_t>(&material, statement.field));
        *text += '\n';
        return;
    case TRANSMISSION: appendTransmission(text, material); return;
    case OPACITY:
        *text += material.halo ? "d -halo" : "d";
        appendNumber(text, material.opacity);
        *text += '\n';
        return;
    case TRANSPARENCY:
    case MAP:
    case REFLECTION: return;
    }
}

// The statements beyond the base fields that the material gives, in the order of mtl.h's table,
// then the kept ones; nothing for a material of the base fields alone.
std::string newStatements(const VyrMaterial& material)
{
    std::string text;
    bool slotWritten[VYR_MAP_COUNT] = {};
    for (size_t i = 0; i < kMtlStatementCount; i++)
        appendStatement(&text, kMtlStatements[i], material, slotWritten);
    for (uint32_t i = 0; i < material.extracount; i++) {
        appendName(&text, material.extra[i]);
        text += '\n';
    }
    return text;
}

} // namespace

bool writeMaterials(VyrModel* model, OutputFile& out, Error* error)
{
    if (!out.open(error))
        return false;
    out.put("#  \n#  Wavefront MTL generated by VYR library\n");
    out.put(headerTail, sizeof headerTail - 1);
    out.put("\n");
    for (uint32_t i = 0; i < model->materialcount; i++) {
        const VyrMaterial& material = model->materials[i];
        out.put("newmtl ");
        out.put(material.name, lineOf(material.name));
        out.put("\n");
        out.advance(putTriple(out.room(), "Ka ", 3, material.ambient));
        out.advance(putTriple(out.room(), "Kd ", 3, material.diffuse));
        out.advance(putTriple(out.room(), "Ks ", 3, material.specular));
        char* at = out.room();
        std::memcpy(at, "Ns ", 3);
        at = putFixed(at + 3, material.shininess / 128.0 * 1000.0);
        *at++ = '\n';
        out.advance(at);
        std::string added = newStatements(material);
        out.put(added.data(), added.size());
        out.put("\n");
    }
    return out.finish(error);
}

bool writeMtl(VyrModel* model, const char* objpath, const char* mtlname, Error* error)
{
    VYR_ASSERT(model);
    const char* name = safeMaterialName(mtlname);
    try {
        std::string path = materialPath(objpath, name ? name : mtlname);
        if (!name) {
            fail(error, stderr, mtlOpenFailure, path.c_str());
            return false;
        }
        OutputFile out("vyrWriteMTL", mtlOpenFailure, path.c_str());
        return writeMaterials(model, out, error) && out.commit(error);
    } catch (const std::bad_alloc&) {
        // The path is the OBJ file's directory and the name: formatted from the two, since joining
        // them would need memory. When not even the line can be allocated, the error keeps the name
        // alone, a path of the caller's that outlives this call, and vyrWriteMTL prints the
        // directory before it.
        const char* file = name ? name : mtlname;
        const char* slash = std::strrchr(objpath, '/');
        if (!slash) {
            failOutOfMemory(error, "vyrWriteMTL", "writing", file);
        } else if (!error->failed) {
            fail(error, stderr, "vyrWriteMTL() failed: out of memory writing \"%.*s%s\".\n",
                 static_cast<int>(slash + 1 - objpath), objpath, file);
            if (error->message.empty()) {
                error->outOfMemoryFunction = "vyrWriteMTL";
                error->outOfMemoryAction = "writing";
                error->outOfMemoryPath = file;
            }
        }
        return false;
    }
}

} // namespace vyr

void vyrWriteMTL(VyrModel* model, const char* objpath, const char* mtlname)
{
    vyr::Error error{};
    vyr::writeMtl(model, objpath, mtlname, &error);
    if (error.failed && error.outOfMemoryFunction) {
        // Out of memory even for the line: printed from its pieces, the directory of objpath first.
        const char* slash = std::strrchr(objpath, '/');
        std::fprintf(error.stream, "vyrWriteMTL() failed: out of memory writing \"%.*s%s\".\n",
                     slash ? static_cast<int>(slash + 1 - objpath) : 0, objpath, error.outOfMemoryPath);
        std::fflush(error.stream);
        std::exit(1);
    }
    vyr::exitOnError(error);
}
