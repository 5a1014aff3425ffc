// The glTF document while it is built: the JSON, and the bytes of its binary buffer as blocks that
// point into the model's GPU arrays and the images, so that the buffer is never copied whole. Shared
// by the geometry (geometry.cpp), the materials (materials.cpp) and the forms (writegltf.cpp).
#ifndef VYR_GLTF_DOCUMENT_H
#define VYR_GLTF_DOCUMENT_H

#include "vyrgltf.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace vyrgltf {

// What a block's bytes are made of, each written as it is streamed out.
enum class BlockKind {
    FLOATS,        // floats as they are
    FLIPPED_UVS,   // pairs (u, v) written as (u, 1 - v)
    UNIT_VECTORS,  // triples scaled to unit length; 0 0 1 for one of no length or not finite
    INDICES_16,    // indices less base, as unsigned short
    INDICES_32,    // indices less base, as unsigned int
    BYTES          // bytes as they are (an image)
};

// One bufferView's bytes: count values from its source, at offset in the buffer (a multiple of 4).
struct Block {
    BlockKind kind;
    const float* floats;           // FLOATS, FLIPPED_UVS, UNIT_VECTORS
    const uint32_t* indices;       // INDICES_16, INDICES_32
    uint32_t base;
    const unsigned char* bytes;    // BYTES
    size_t count;                  // floats, indices or bytes
    size_t offset;
    size_t length;                 // bytes in the buffer
};

// An image the document uses: its bytes as the file holds them (PNG or JPEG), and the name of its
// file beside a .gltf output.
struct Image {
    std::vector<unsigned char> bytes;
    std::string mimeType;
    std::string fileName;
};

struct Document {
    nlohmann::json json;
    std::vector<Block> blocks;   // in buffer order
    size_t bufferLength = 0;     // a multiple of 4
    std::deque<Image> images;    // a deque: the blocks point into images that later ones must not move
    std::deque<std::vector<float>> computed; // arrays the writer makes (TANGENT), which blocks point into
    bool embedsImages = false;   // GLB: images are bufferViews; .gltf: files beside it
    const char* function = "";   // what warnings begin with: "vyrSaveGLTF"
    VyrMessageHandler messagehandler = nullptr;
    void* messageuser = nullptr;
};

// Appends a block as a new bufferView (with target, 0 for none) and returns its index.
size_t addView(Document& document, Block block, int target);
// Appends an accessor and returns its index.
size_t addAccessor(Document& document, nlohmann::json accessor);
// Adds name to extensionsUsed once.
void useExtension(Document& document, const char* name);
// The unit vector along v, or 0 0 1 where v has no length or is not finite: a NORMAL as written.
void unitNormal(const float* v, float unit[3]);
// A float as JSON with the fewest digits that read back as the float; fallback where it is not finite.
nlohmann::json number(float value, float fallback = 0.0f);
// Hands "<function>() warning: <what>\n" to the call's message handler, else to vyrReport.
void warn(const Document& document, const std::string& what);

// Meshes, nodes and the scene from the model's GPU arrays; materials numbered as the model's.
void addGeometry(Document& document, const VyrModel* model, const VyrGpuArrays* arrays);
// The materials, their textures, samplers and images; textures only where the model has texture
// coordinates to place them with.
void addMaterials(Document& document, const VyrModel* model);

} // namespace vyrgltf

#endif
