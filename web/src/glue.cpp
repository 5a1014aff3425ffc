// What the JavaScript module calls: loading with the caller's files, the GPU arrays' parts, the
// model as a description, and writing back to text. Everything else it calls is vyr.h itself. The files and
// the messages stay on the JavaScript side, reached through the hooks below.
#include "vyr.h"

#include <emscripten.h>

#include <fcntl.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// The hooks of the module's JavaScript (vyr.js sets them on the module): a file of the call's
// map by path (its handle, 0 when there is none), a read from it, its end, and a message.
EM_JS(int, jsOpenFile, (const char* path), { return Module.vyrOpenFile(UTF8ToString(path)); });
EM_JS(size_t, jsReadFile, (int handle, char* buffer, size_t size),
      { return Module.vyrReadFile(handle, buffer, size); });
EM_JS(void, jsCloseFile, (int handle), { Module.vyrCloseFile(handle); });
EM_JS(void, jsMessage, (const char* line), { Module.vyrMessage(UTF8ToString(line)); });

namespace {

void* openFile(const char* path, void*)
{
    intptr_t handle = jsOpenFile(path);
    return handle ? reinterpret_cast<void*>(handle) : nullptr;
}

size_t readFile(void* handle, char* buffer, size_t size, void*)
{
    return jsReadFile(static_cast<int>(reinterpret_cast<intptr_t>(handle)), buffer, size);
}

void closeFile(void* handle, void*)
{
    jsCloseFile(static_cast<int>(reinterpret_cast<intptr_t>(handle)));
}

void message(const char* line, void*)
{
    jsMessage(line);
}

const VyrFileAccess jsFiles = {openFile, readFile, closeFile, nullptr};

// ---- The description, as JSON ----

void appendString(std::string* json, const char* text)
{
    *json += '"';
    for (const char* at = text ? text : ""; *at; at++) {
        unsigned char c = static_cast<unsigned char>(*at);
        if (c == '"' || c == '\\') {
            *json += '\\';
            *json += *at;
        } else if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            *json += escaped;
        } else {
            *json += *at;
        }
    }
    *json += '"';
}

// JSON has no infinities nor NaN: an infinity travels as a number too large for a double, which
// JSON.parse reads as one, and NaN as null.
// A finite float is written with the fewest digits that read back as it, as JavaScript writes its
// numbers: 0.8, not 0.800000012.
void appendNumber(std::string* json, float value)
{
    if (std::isnan(value)) {
        *json += "null";
    } else if (std::isinf(value)) {
        *json += value < 0 ? "-1e999" : "1e999";
    } else {
        char digits[32];
        for (int precision = 1; precision <= 9; precision++) {
            std::snprintf(digits, sizeof digits, "%.*g", precision, static_cast<double>(value));
            if (std::strtof(digits, nullptr) == value)
                break;
        }
        *json += digits;
    }
}

void appendNumbers(std::string* json, const float* values, int count)
{
    *json += '[';
    for (int i = 0; i < count; i++) {
        if (i)
            *json += ',';
        appendNumber(json, values[i]);
    }
    *json += ']';
}

void appendKey(std::string* json, const char* key)
{
    *json += '"';
    *json += key;
    *json += "\":";
}

// The options of a map statement by the names the statement gives them ("-clamp" is "clamp").
struct MapOption {
    const char* name;
    uint32_t bit;
};
const MapOption mapOptions[] = {
    {"blendu", VYR_OPTION_BLENDU}, {"blendv", VYR_OPTION_BLENDV}, {"boost", VYR_OPTION_BOOST},
    {"bm", VYR_OPTION_BM}, {"cc", VYR_OPTION_CC}, {"clamp", VYR_OPTION_CLAMP}, {"imfchan", VYR_OPTION_IMFCHAN},
    {"mm", VYR_OPTION_MM}, {"o", VYR_OPTION_O}, {"s", VYR_OPTION_S}, {"t", VYR_OPTION_T},
    {"texres", VYR_OPTION_TEXRES}, {"type", VYR_OPTION_TYPE}};

void appendMapOptions(std::string* json, uint32_t given)
{
    *json += '[';
    bool first = true;
    for (const MapOption& option : mapOptions) {
        if (!(given & option.bit))
            continue;
        if (!first)
            *json += ',';
        first = false;
        appendString(json, option.name);
    }
    *json += ']';
}

void appendMap(std::string* json, const VyrModel* model, const VyrMaterial& material, VyrMapSlot slot)
{
    const VyrTextureMap& map = material.maps[slot];
    *json += '{';
    appendKey(json, "keyword");
    appendString(json, vyrMapKeyword(slot));
    *json += ',';
    appendKey(json, "path");
    appendString(json, map.path);
    *json += ',';
    appendKey(json, "file");
    char* file = vyrMapPath(model, &material, slot);
    if (file)
        appendString(json, file);
    else
        *json += "null";
    std::free(file);
    *json += ",\"given\":" + std::to_string(map.given);
    *json += ",\"options\":";
    appendMapOptions(json, map.given);
    *json += ",\"blendu\":" + std::string(map.blendu ? "true" : "false");
    *json += ",\"blendv\":" + std::string(map.blendv ? "true" : "false");
    *json += ",\"colourcorrect\":" + std::string(map.colourcorrect ? "true" : "false");
    *json += ",\"clamp\":" + std::string(map.clamp ? "true" : "false");
    *json += ',';
    appendKey(json, "channel");
    const char channel[2] = {map.channel, 0};
    appendString(json, channel);
    *json += ",\"boost\":";
    appendNumber(json, map.boost);
    *json += ",\"bumpmultiplier\":";
    appendNumber(json, map.bumpmultiplier);
    *json += ",\"range\":";
    appendNumbers(json, map.range, 2);
    *json += ",\"offset\":";
    appendNumbers(json, map.offset, 3);
    *json += ",\"scale\":";
    appendNumbers(json, map.scale, 3);
    *json += ",\"turbulence\":";
    appendNumbers(json, map.turbulence, 3);
    *json += ",\"resolution\":" + std::to_string(map.resolution);
    *json += ',';
    appendKey(json, "type");
    appendString(json, vyrMapTypeName(map.type));
    *json += '}';
}

void appendMaterial(std::string* json, const VyrModel* model, const VyrMaterial& material)
{
    static const char* const forms[] = {"rgb", "xyz", "spectral"};
    *json += '{';
    appendKey(json, "name");
    appendString(json, material.name);
    struct Field {
        const char* key;
        const float* values;
        int count;
    };
    const Field fields[] = {
        {"diffuse", material.diffuse, 4}, {"ambient", material.ambient, 4}, {"specular", material.specular, 4},
        {"emission", material.emission, 3}, {"transmission", material.transmission, 3}};
    for (const Field& field : fields) {
        *json += ',';
        appendKey(json, field.key);
        appendNumbers(json, field.values, field.count);
    }
    const Field scalars[] = {{"shininess", &material.shininess, 1}, {"exponent", &material.exponent, 1},
                             {"refraction", &material.refraction, 1}, {"opacity", &material.opacity, 1},
                             {"sharpness", &material.sharpness, 1}, {"roughness", &material.roughness, 1},
                             {"metallic", &material.metallic, 1}, {"sheen", &material.sheen, 1},
                             {"clearcoat", &material.clearcoat, 1},
                             {"clearcoatroughness", &material.clearcoatroughness, 1},
                             {"anisotropy", &material.anisotropy, 1},
                             {"anisotropyrotation", &material.anisotropyrotation, 1}};
    for (const Field& field : scalars) {
        *json += ',';
        appendKey(json, field.key);
        appendNumber(json, *field.values);
    }
    *json += ",\"given\":" + std::to_string(material.given);
    *json += ",\"translucent\":" + std::string(vyrMaterialTranslucent(&material) ? "true" : "false");
    *json += ",\"illum\":" + std::to_string(material.illum);
    *json += ",\"halo\":" + std::string(material.halo ? "true" : "false");
    *json += ',';
    appendKey(json, "transmissionform");
    appendString(json, forms[material.transmissionform]);
    *json += ',';
    appendKey(json, "transmissionfile");
    if (material.transmissionfile)
        appendString(json, material.transmissionfile);
    else
        *json += "null";
    *json += ",\"maps\":[";
    bool first = true;
    for (int slot = 0; slot < VYR_MAP_COUNT; slot++) {
        if (!material.maps[slot].path)
            continue;
        if (!first)
            *json += ',';
        first = false;
        appendMap(json, model, material, static_cast<VyrMapSlot>(slot));
    }
    *json += "],\"extra\":[";
    for (uint32_t i = 0; i < material.extracount; i++) {
        if (i)
            *json += ',';
        appendString(json, material.extra[i]);
    }
    *json += "]}";
}

void appendGroups(std::string* json, const VyrModel* model)
{
    *json += "\"groups\":[";
    for (const VyrGroup* group = model->groups; group; group = group->next) {
        if (group != model->groups)
            *json += ',';
        *json += '{';
        appendKey(json, "name");
        appendString(json, group->name);
        *json += ",\"material\":" + std::to_string(group->material);
        *json += ",\"triangles\":" + std::to_string(group->trianglecount) + '}';
    }
    *json += ']';
}

void appendCounts(std::string* json, const VyrModel* model)
{
    *json += "\"counts\":{\"vertices\":" + std::to_string(model->vertexcount) +
             ",\"normals\":" + std::to_string(model->normals ? model->normalcount : 0) +
             ",\"texcoords\":" + std::to_string(model->uvs ? model->uvcount : 0) +
             ",\"facetnormals\":" + std::to_string(model->facetnorms ? model->facetnormcount : 0) +
             ",\"triangles\":" + std::to_string(model->trianglecount) +
             ",\"groups\":" + std::to_string(model->groupcount) +
             ",\"materials\":" + std::to_string(model->materialcount) +
             ",\"colors\":" + std::to_string(model->colors ? model->vertexcount : 0) +
             ",\"segments\":" + std::to_string(model->segmentcount) +
             ",\"points\":" + std::to_string(model->pointcount) + '}';
}

} // namespace

extern "C" {

// The writer asks the system to start writing long files to disk early; the module's file system is
// memory, with nothing to write back, and Emscripten's C library has no such call.
int sync_file_range(int, off_t, off_t, unsigned int)
{
    return 0;
}

// Reads the OBJ file at path (the key of the caller's map) and the libraries it names through the
// module's file hooks, warnings to its message hook. NULL and *error (malloc'ed) on failure.
EMSCRIPTEN_KEEPALIVE VyrModel* vyrwebLoad(const char* path, uint32_t flags, char** error)
{
    VyrLoadOptions options = vyrDefaultLoadOptions();
    options.flags = flags;
    options.messagehandler = message;
    options.access = &jsFiles;
    return vyrLoadOBJWith(path, &options, error);
}

// Writes the model as OBJ (and MTL) files into the module's own file system, warnings to the
// message hook; false and *error on failure.
EMSCRIPTEN_KEEPALIVE bool vyrwebSave(VyrModel* model, const char* path, VyrMode mode, char** error)
{
    VyrSaveOptions options = vyrDefaultSaveOptions();
    options.messagehandler = message;
    return vyrSaveOBJWith(model, path, mode, &options, error);
}

// The operations without options report where the process-wide handler says: the message hook,
// which hands each line to the JavaScript call in progress.
EMSCRIPTEN_KEEPALIVE void vyrwebStart(void)
{
    vyrSetMessageHandler(message, nullptr);
}

// The model's counts, groups, objects and materials as one JSON text; the caller frees it.
EMSCRIPTEN_KEEPALIVE char* vyrwebDescribe(const VyrModel* model)
{
    std::string json = "{";
    appendKey(&json, "mtllib");
    if (model->mtllib)
        appendString(&json, model->mtllib);
    else
        json += "null";
    json += ',';
    appendCounts(&json, model);
    json += ',';
    appendGroups(&json, model);
    json += ",\"objects\":[";
    for (uint32_t i = 0; i < model->objectcount; i++) {
        if (i)
            json += ',';
        appendString(&json, model->objects[i]);
    }
    json += "],\"materials\":[";
    for (uint32_t i = 0; i < model->materialcount; i++) {
        if (i)
            json += ',';
        appendMaterial(&json, model, model->materials[i]);
    }
    json += "]}";
    return strdup(json.c_str());
}

// Array which of vyrGpuArrays's record (0 positions, 1 normals, 2 texture coordinates, 3 colours,
// 4 indices, 5 draws as VyrGpuDraw records of six words, 6 segments, 7 points): its address, and its
// length in 32-bit words.
EMSCRIPTEN_KEEPALIVE const void* vyrwebGpuArray(const VyrGpuArrays* arrays, int which, uint32_t* length)
{
    const uint32_t vertices = arrays->vertexcount;
    switch (which) {
    case 0: *length = 3 * vertices; return arrays->positions;
    case 1: *length = arrays->normals ? 3 * vertices : 0; return arrays->normals;
    case 2: *length = arrays->uvs ? 2 * vertices : 0; return arrays->uvs;
    case 3: *length = arrays->colors ? 3 * vertices : 0; return arrays->colors;
    case 4: *length = arrays->indexcount; return arrays->indices;
    case 5: *length = arrays->drawcount * uint32_t(sizeof(VyrGpuDraw) / sizeof(uint32_t)); return arrays->draws;
    case 6: *length = 2 * arrays->segmentcount; return arrays->segments;
    default: *length = arrays->pointcount; return arrays->points;
    }
}

// The VyrMode bit of a word of the package's modes ("flat", "smooth", "texcoords", "materials"), 0
// for any other.
EMSCRIPTEN_KEEPALIVE VyrMode vyrwebModeBit(const char* word)
{
    struct Word {
        const char* word;
        VyrMode bit;
    };
    static const Word words[] = {{"flat", VYR_FLAT_NORMALS}, {"smooth", VYR_SMOOTH_NORMALS},
                                 {"texcoords", VYR_TEXCOORDS}, {"materials", VYR_MATERIALS}};
    for (const Word& entry : words)
        if (std::strcmp(word, entry.word) == 0)
            return entry.bit;
    return 0;
}

} // extern "C"
