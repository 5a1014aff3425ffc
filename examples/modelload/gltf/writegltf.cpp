// Writing a model as glTF 2.0: the document built from the GPU arrays and the materials, then
// written as one GLB file (into memory or a file) or as JSON with its buffer and images beside it.
//
// The JSON is made with nlohmann-json and the binary buffer is written here, block by block,
// straight from the GPU arrays and the image bytes into the output file: a glTF library that keeps
// a whole model (tinygltf) would copy every buffer into that model first and hold it twice at the
// end, where this writer holds the GPU arrays, the images and the JSON text alone.
#include "base.h"
#include "document.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <utility>

namespace vyrgltf {

using nlohmann::json;

size_t addView(Document& document, Block block, int target)
{
    block.offset = document.bufferLength;
    document.bufferLength += (block.length + 3) & ~size_t{3};
    json view = {{"buffer", 0}, {"byteOffset", block.offset}, {"byteLength", block.length}};
    if (target)
        view["target"] = target;
    document.blocks.push_back(block);
    json& views = document.json["bufferViews"];
    views.push_back(std::move(view));
    return views.size() - 1;
}

size_t addAccessor(Document& document, json accessor)
{
    json& accessors = document.json["accessors"];
    accessors.push_back(std::move(accessor));
    return accessors.size() - 1;
}

void useExtension(Document& document, const char* name)
{
    json& used = document.json["extensionsUsed"];
    if (std::find(used.begin(), used.end(), name) == used.end())
        used.push_back(name);
}

void unitNormal(const float* v, float unit[3])
{
    float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // Only corners of triangles without area lack a length (geometry.cpp): any unit normal.
    bool usable = std::isfinite(length) && length > 0.0f;
    for (int c = 0; c < 3; c++)
        unit[c] = usable ? v[c] / length : c == 2 ? 1.0f : 0.0f;
}

json number(float value, float fallback)
{
    if (!std::isfinite(value))
        value = fallback;
    char digits[16];
    vyrFloatText(value, digits);
    return std::strtod(digits, nullptr);
}

void warn(const Document& document, const std::string& what)
{
    std::string line = std::string(document.function) + "() warning: " + what + ".\n";
    if (document.messagehandler)
        document.messagehandler(line.c_str(), document.messageuser);
    else
        vyrReport(line.c_str());
}

} // namespace vyrgltf

namespace {

using vyrgltf::Block;
using vyrgltf::BlockKind;
using vyrgltf::Document;
using nlohmann::json;

constexpr uint32_t kGlbMagic = 0x46546C67;  // "glTF"
constexpr uint32_t kGlbVersion = 2;
constexpr uint32_t kJsonChunk = 0x4E4F534A; // "JSON"
constexpr uint32_t kBinChunk = 0x004E4942;  // "BIN\0"
constexpr size_t kGlbHeader = 12;
constexpr size_t kChunkHeader = 8;

size_t padded(size_t length)
{
    return (length + 3) & ~size_t{3};
}

struct Output {
    VyrPutBytes put;
    void* sink;
};

void putZeros(const Output& out, size_t count)
{
    static const unsigned char zeros[4] = {};
    out.put(out.sink, zeros, count);
}

void putWord(const Output& out, uint32_t word)
{
    unsigned char bytes[4] = {static_cast<unsigned char>(word), static_cast<unsigned char>(word >> 8),
                              static_cast<unsigned char>(word >> 16), static_cast<unsigned char>(word >> 24)};
    out.put(out.sink, bytes, sizeof bytes);
}

// Values converted in pieces of this many, a multiple of 2 and 3 so that no pair or triple straddles
// two pieces, and no block is copied whole. glTF's buffers are little-endian, as the hosts this
// library builds on are: floats and indices go out as they lie in memory.
constexpr size_t kPiece = 4092;

void convert(const Block& block, size_t start, size_t count, void* into)
{
    const float* floats = block.floats + start;
    const uint32_t* indices = block.indices + start;
    float* to = static_cast<float*>(into);
    switch (block.kind) {
    case BlockKind::FLIPPED_UVS:
        for (size_t i = 0; i < count; i += 2) {
            to[i] = floats[i];
            to[i + 1] = 1.0f - floats[i + 1];
        }
        break;
    case BlockKind::UNIT_VECTORS:
        for (size_t i = 0; i < count; i += 3)
            vyrgltf::unitNormal(floats + i, to + i);
        break;
    case BlockKind::INDICES_16:
        for (size_t i = 0; i < count; i++)
            static_cast<uint16_t*>(into)[i] = static_cast<uint16_t>(indices[i] - block.base);
        break;
    default: // INDICES_32
        for (size_t i = 0; i < count; i++)
            static_cast<uint32_t*>(into)[i] = indices[i] - block.base;
        break;
    }
}

void putBlock(const Output& out, const Block& block)
{
    if (block.kind == BlockKind::BYTES) {
        out.put(out.sink, block.bytes, block.length);
        return;
    }
    if (block.kind == BlockKind::FLOATS) {
        out.put(out.sink, block.floats, block.length);
        return;
    }
    uint32_t piece[kPiece];
    size_t valueSize = block.length / std::max<size_t>(block.count, 1);
    for (size_t start = 0; start < block.count; start += kPiece) {
        size_t count = std::min(kPiece, block.count - start);
        convert(block, start, count, piece);
        out.put(out.sink, piece, count * valueSize);
    }
}

// The binary buffer: every block at its offset, each padded to 4 bytes with zeros.
void putBuffer(const Output& out, const Document& document)
{
    for (const Block& block : document.blocks) {
        putBlock(out, block);
        putZeros(out, padded(block.length) - block.length);
    }
}

// The document's JSON text, padded with blanks to 4 bytes as a GLB chunk needs (harmless in a .gltf).
// Invalid UTF-8 in a name becomes U+FFFD: JSON holds text only.
std::string jsonText(const Document& document)
{
    std::string text = document.json.dump(-1, ' ', false, json::error_handler_t::replace);
    text.append(padded(text.size()) - text.size(), ' ');
    return text;
}

struct Glb {
    const Document& document;
    const std::string& text;
};

size_t glbLength(const Glb& glb)
{
    size_t length = kGlbHeader + kChunkHeader + glb.text.size();
    return glb.document.bufferLength ? length + kChunkHeader + glb.document.bufferLength : length;
}

void produceGlb(VyrPutBytes put, void* sink, void* user)
{
    const Glb& glb = *static_cast<const Glb*>(user);
    const Output out{put, sink};
    putWord(out, kGlbMagic);
    putWord(out, kGlbVersion);
    putWord(out, static_cast<uint32_t>(glbLength(glb)));
    putWord(out, static_cast<uint32_t>(glb.text.size()));
    putWord(out, kJsonChunk);
    put(sink, glb.text.data(), glb.text.size());
    if (glb.document.bufferLength == 0)
        return;
    putWord(out, static_cast<uint32_t>(glb.document.bufferLength));
    putWord(out, kBinChunk);
    putBuffer(out, glb.document);
}

void produceBuffer(VyrPutBytes put, void* sink, void* user)
{
    putBuffer(Output{put, sink}, *static_cast<const Document*>(user));
}

void produceText(VyrPutBytes put, void* sink, void* user)
{
    const std::string& text = *static_cast<const std::string*>(user);
    put(sink, text.data(), text.size());
}

void produceImage(VyrPutBytes put, void* sink, void* user)
{
    const vyrgltf::Image& image = *static_cast<const vyrgltf::Image*>(user);
    put(sink, image.bytes.data(), image.bytes.size());
}

struct FreeArrays {
    void operator()(VyrGpuArrays* arrays) const { vyrFreeGpuArrays(arrays); }
};
using ArraysPtr = std::unique_ptr<VyrGpuArrays, FreeArrays>;

VyrGltfOptions knownOptions(const VyrGltfOptions* given)
{
    VyrGltfOptions known = vyrDefaultGltfOptions();
    if (!given)
        return known;
    VYR_ASSERT(given->size >= sizeof given->size);
    // Only the fields the caller's record holds whole: a record from an older header is shorter.
    auto take = [&](auto* field) {
        size_t offset = static_cast<size_t>(reinterpret_cast<char*>(field) - reinterpret_cast<char*>(&known));
        if (offset + sizeof *field <= given->size)
            std::memcpy(field, reinterpret_cast<const char*>(given) + offset, sizeof *field);
    };
    take(&known.messagehandler);
    take(&known.messageuser);
    return known;
}

// The whole document; the blocks point into arrays and into the document's images.
void buildDocument(Document& document, const VyrModel* model, const VyrGpuArrays* arrays, const std::string& bufferUri)
{
    document.json["asset"] = {{"version", "2.0"},
                              {"generator", "vyr " + std::to_string(VYR_VERSION_MAJOR) + "." +
                                                std::to_string(VYR_VERSION_MINOR) + "." + std::to_string(VYR_VERSION_PATCH)}};
    vyrgltf::addMaterials(document, model);
    vyrgltf::addGeometry(document, model, arrays);
    if (document.bufferLength > 0) {
        json buffer = {{"byteLength", document.bufferLength}};
        if (!bufferUri.empty())
            buffer["uri"] = bufferUri;
        document.json["buffers"] = json::array({std::move(buffer)});
    }
}

// Fills document with model for one call, whose warnings begin with function, its buffer in a file of
// that name (empty: inside a GLB). The GPU arrays returned hold what the document's blocks point into.
ArraysPtr fillDocument(Document& document, const VyrModel* model, const char* function, bool embedsImages,
                       const VyrGltfOptions& options, const std::string& buffer)
{
    ArraysPtr arrays(vyrGpuArrays(model, VYR_GPU_BY_OBJECT));
    if (!arrays)
        throw std::bad_alloc();
    document.embedsImages = embedsImages;
    document.function = function;
    document.messagehandler = options.messagehandler;
    document.messageuser = options.messageuser;
    buildDocument(document, model, arrays.get(), buffer);
    return arrays;
}

bool endsWithGlb(const std::string& path)
{
    if (path.size() < 4)
        return false;
    std::string tail = path.substr(path.size() - 4);
    for (char& c : tail)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return tail == ".glb";
}

std::string directoryOf(const std::string& path)
{
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The buffer's file name beside path: its extension (".gltf") replaced by ".bin", or ".bin" added.
std::string bufferName(const std::string& path)
{
    std::string name = path.substr(directoryOf(path).size());
    size_t dot = name.find_last_of('.');
    return (dot == std::string::npos || dot == 0 ? name : name.substr(0, dot)) + ".bin";
}

// A line of our own in the form the library's errors take, malloc'ed for the caller; NULL when even
// that fails.
char* errorLine(const std::string& line)
{
    char* copy = static_cast<char*>(std::malloc(line.size() + 1));
    if (copy)
        std::memcpy(copy, line.c_str(), line.size() + 1);
    return copy;
}

bool tooLargeForGlb(size_t length)
{
    return length > UINT32_MAX;
}

bool saveGlb(const Document& document, const std::string& path, char** error)
{
    const std::string text = jsonText(document);
    Glb glb{document, text};
    if (tooLargeForGlb(glbLength(glb))) {
        *error = errorLine("vyrSaveGLTF() failed: \"" + path + "\" would be larger than the 4 GiB a GLB file holds.\n");
        return false;
    }
    return vyrSaveFile(path.c_str(), "vyrSaveGLTF", produceGlb, &glb, error);
}

// The images and the buffer first, the JSON that names them last, so that a JSON file is only ever
// replaced once what it names is there.
bool saveSeparate(Document& document, const std::string& path, char** error)
{
    const std::string directory = directoryOf(path);
    for (vyrgltf::Image& image : document.images)
        if (!vyrSaveFile((directory + image.fileName).c_str(), "vyrSaveGLTF", produceImage, &image, error))
            return false;
    if (document.bufferLength > 0 &&
        !vyrSaveFile((directory + bufferName(path)).c_str(), "vyrSaveGLTF", produceBuffer, &document, error))
        return false;
    std::string text = jsonText(document);
    return vyrSaveFile(path.c_str(), "vyrSaveGLTF", produceText, &text, error);
}

bool saveGltf(const VyrModel* model, const std::string& path, const VyrGltfOptions& options, char** error)
{
    bool glb = endsWithGlb(path);
    Document document;
    ArraysPtr arrays = fillDocument(document, model, "vyrSaveGLTF", glb, options, glb ? std::string() : bufferName(path));
    return glb ? saveGlb(document, path, error) : saveSeparate(document, path, error);
}

struct Memory {
    unsigned char* at;
};

void putIntoMemory(void* sink, const void* bytes, size_t size)
{
    Memory& memory = *static_cast<Memory*>(sink);
    std::memcpy(memory.at, bytes, size);
    memory.at += size;
}

bool writeGlb(const VyrModel* model, const VyrGltfOptions& options, void** data, size_t* size, char** error)
{
    Document document;
    ArraysPtr arrays = fillDocument(document, model, "vyrWriteGLB", true, options, std::string());
    const std::string text = jsonText(document);
    Glb glb{document, text};
    size_t length = glbLength(glb);
    if (tooLargeForGlb(length)) {
        *error = errorLine("vyrWriteGLB() failed: the model would be larger than the 4 GiB a GLB file holds.\n");
        return false;
    }
    unsigned char* bytes = static_cast<unsigned char*>(std::malloc(length));
    if (!bytes)
        throw std::bad_alloc();
    Memory memory{bytes};
    produceGlb(putIntoMemory, &memory, &glb);
    *data = bytes;
    *size = length;
    return true;
}

} // namespace

VyrGltfOptions vyrDefaultGltfOptions(void)
{
    VyrGltfOptions options{};
    options.size = sizeof options;
    return options;
}

bool vyrSaveGLTF(const VyrModel* model, const char* path, const VyrGltfOptions* options, char** error)
{
    VYR_ASSERT(model);
    VYR_ASSERT(model->vertices);
    VYR_ASSERT(path);
    VYR_ASSERT(error);
    const VyrGltfOptions known = knownOptions(options);
    *error = nullptr;
    try {
        return saveGltf(model, path, known, error);
    } catch (const std::bad_alloc&) {
        std::free(*error);
        *error = errorLine(std::string("vyrSaveGLTF() failed: out of memory writing \"") + path + "\".\n");
        return false;
    }
}

bool vyrWriteGLB(const VyrModel* model, const VyrGltfOptions* options, void** data, size_t* size, char** error)
{
    VYR_ASSERT(model);
    VYR_ASSERT(model->vertices);
    VYR_ASSERT(data);
    VYR_ASSERT(size);
    VYR_ASSERT(error);
    const VyrGltfOptions known = knownOptions(options);
    *data = nullptr;
    *size = 0;
    *error = nullptr;
    try {
        return writeGlb(model, known, data, size, error);
    } catch (const std::bad_alloc&) {
        *error = errorLine("vyrWriteGLB() failed: out of memory.\n");
        return false;
    }
}
