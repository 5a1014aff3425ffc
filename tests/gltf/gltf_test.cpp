// The glTF writer: what each MTL statement becomes, the GLB layout, the .gltf form's files, the index
// type at its boundary, geometry read back by tinygltf (a glTF reader written apart from this
// library), and files that are replaced whole or not at all.
#include "support.h"
#include "vyr.h"
#include "vyrgltf.h"

#include <nlohmann/json.hpp>
#include <stb/stb_image.h>
#include <stb/stb_image_write.h>
#include <tiny_gltf.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using nlohmann::json;
using vyrtest::TempDir;
using vyrtest::readFile;

struct ModelDeleter {
    void operator()(VyrModel* model) const { vyrFreeModel(model); }
};
using ModelPtr = std::unique_ptr<VyrModel, ModelDeleter>;

ModelPtr load(const std::string& path)
{
    char* error = nullptr;
    ModelPtr model(vyrLoadOBJ(path.c_str(), 0, &error));
    EXPECT_TRUE(model) << (error ? error : "");
    std::free(error);
    return model;
}

void collect(const char* line, void* user)
{
    static_cast<std::string*>(user)->append(line);
}

// The GLB the writer makes in memory, and the warnings it gave.
struct Written {
    std::string bytes;
    std::string warnings;
};

Written writeGlb(const VyrModel* model)
{
    Written written;
    VyrGltfOptions options = vyrDefaultGltfOptions();
    options.messagehandler = collect;
    options.messageuser = &written.warnings;
    void* data = nullptr;
    size_t size = 0;
    char* error = nullptr;
    EXPECT_TRUE(vyrWriteGLB(model, &options, &data, &size, &error)) << (error ? error : "");
    written.bytes.assign(static_cast<const char*>(data), size);
    std::free(data);
    std::free(error);
    return written;
}

uint32_t wordAt(const std::string& bytes, size_t offset)
{
    uint32_t word = 0;
    std::memcpy(&word, bytes.data() + offset, sizeof word);
    return word;
}

json jsonOf(const std::string& glb)
{
    return json::parse(glb.substr(20, wordAt(glb, 12)));
}

// A 3 x 3 RGB image: an odd number of bytes in each file, so that padding shows.
void writeImages(const TempDir& dir)
{
    const unsigned char pixels[27] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 10, 20, 30, 40, 50, 60, 70, 80, 90, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    ASSERT_TRUE(stbi_write_png((dir.path() + "/tex.png").c_str(), 3, 3, 3, pixels, 9));
    ASSERT_TRUE(stbi_write_tga((dir.path() + "/tex.tga").c_str(), 3, 3, 3, pixels));
}

// One textured triangle in material m, whose lines are the case's.
std::string writeOneMaterialModel(const TempDir& dir, const std::string& lines)
{
    dir.write("m.mtl", "newmtl m\n" + lines + "\n");
    return dir.write("m.obj", "mtllib m.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0.25\nvt 1 0\nvt 0 1\nusemtl m\nf 1/1 2/2 3/3\n");
}

// What the glTF of material m holds under pointer (from the material, or from the document root
// with a leading "#"); a missing field is null.
json fieldOf(const json& document, const std::string& pointer)
{
    json::json_pointer at(pointer[0] == '#' ? pointer.substr(1) : "/materials/1" + pointer);
    return document.contains(at) ? document.at(at) : json();
}

TEST(GltfMaterials, EachStatementGivesItsGltfFields)
{
    struct Case {
        const char* lines;
        const char* pointer;
        json expected;
    };
    const Case cases[] = {
        {"Kd 0.2 0.4 0.6", "/pbrMetallicRoughness/baseColorFactor", {0.2, 0.4, 0.6, 1.0}},
        {"Kd 0.2 0.4 0.6\nd 0.5", "/pbrMetallicRoughness/baseColorFactor", {0.2, 0.4, 0.6, 0.5}},
        {"d 0.5", "/alphaMode", "BLEND"},
        {"Tr 0.25", "/pbrMetallicRoughness/baseColorFactor/3", 0.75},
        {"Tr 0.25", "/alphaMode", "BLEND"},
        {"d 1", "/alphaMode", nullptr},
        {"Ke 0.1 0.2 0.3", "/emissiveFactor", {0.1, 0.2, 0.3}},
        // Above 1 the factor keeps its hue and the largest goes to the strength.
        {"Ke 2 1 0", "/emissiveFactor", {1.0, 0.5, 0.0}},
        {"Ke 2 1 0", "/extensions/KHR_materials_emissive_strength/emissiveStrength", 2.0},
        {"Ke 0.5 0.5 0.5", "/extensions/KHR_materials_emissive_strength", nullptr},
        {"Pr 0.3\nPm 0.7", "/pbrMetallicRoughness/roughnessFactor", 0.3},
        {"Pr 0.3\nPm 0.7", "/pbrMetallicRoughness/metallicFactor", 0.7},
        {"Pr 0.3\nPm 0.7", "/extensions/KHR_materials_specular", nullptr},
        // The traditional values: roughness 1 - sqrt(Ns / 1000), metallic 0, Ks as the specular colour.
        {"Ns 250", "/pbrMetallicRoughness/roughnessFactor", 0.5},
        {"Ns 2000", "/pbrMetallicRoughness/roughnessFactor", 0.0},
        {"Ns 0", "/pbrMetallicRoughness/roughnessFactor", 1.0},
        {"Ks 0.5 0.25 2", "/pbrMetallicRoughness/metallicFactor", 0.0},
        {"Ks 0.5 0.25 2", "/extensions/KHR_materials_specular/specularColorFactor", {0.5, 0.25, 1.0}},
        {"Ni 1.5", "/extensions/KHR_materials_ior/ior", 1.5},
        {"Ni 0.5", "/extensions/KHR_materials_ior", nullptr},
        {"illum 0", "/extensions/KHR_materials_unlit", json::object()},
        {"illum 1", "/extensions/KHR_materials_unlit", json::object()},
        {"illum 2", "/extensions/KHR_materials_unlit", nullptr},
        {"illum 1", "#/extensionsUsed", {"KHR_materials_specular", "KHR_materials_unlit"}},
        {"map_Kd tex.png", "/pbrMetallicRoughness/baseColorTexture/index", 0},
        {"map_Kd tex.png", "#/images/0/mimeType", "image/png"},
        {"map_Kd tex.png", "#/samplers/0/wrapS", 10497},
        {"map_Kd -clamp on tex.png", "#/samplers/0/wrapT", 33071},
        // -o and -s for the flipped v: offset 1 - s - o.
        {"map_Kd -o 0.25 0.5 -s 2 4 tex.png", "/pbrMetallicRoughness/baseColorTexture/extensions/KHR_texture_transform",
         {{"offset", {0.25, -3.5}}, {"scale", {2.0, 4.0}}}},
        {"map_Kd tex.png", "/pbrMetallicRoughness/baseColorTexture/extensions", nullptr},
        {"map_Kd tex.tga", "#/images/0/mimeType", "image/png"},
        {"map_Kd missing.png", "/pbrMetallicRoughness/baseColorTexture", nullptr},
        {"Ke 0.5 0 0\nmap_Ke tex.png", "/emissiveFactor", {0.5, 0.0, 0.0}},
        {"map_Ke tex.png", "/emissiveFactor", {1.0, 1.0, 1.0}},
        {"map_Ke tex.png", "/emissiveTexture/index", 0},
        {"norm -bm 0.5 tex.png", "/normalTexture", {{"index", 0}, {"scale", 0.5}}},
        {"bump tex.png", "/normalTexture/index", 0},
        {"norm tex.png\nbump tex.tga", "#/images/0/mimeType", "image/png"},
        {"norm tex.png\nbump tex.tga", "#/images/1", nullptr},
        {"map_Kd tex.png\nmap_Ke tex.png", "#/textures", {{{"source", 0}, {"sampler", 0}}}},
        // Maps that glTF holds as channels of one texture: their factors 1 unless the value is given.
        {"map_d tex.png", "/alphaMode", "BLEND"},
        {"map_d tex.png", "/pbrMetallicRoughness/baseColorTexture/index", 0},
        {"map_Pr tex.png", "/pbrMetallicRoughness/metallicRoughnessTexture/index", 0},
        {"map_Pr tex.png", "/pbrMetallicRoughness/roughnessFactor", 1.0},
        {"map_Pr tex.png", "/pbrMetallicRoughness/metallicFactor", 0.0},
        {"Pr 0.4\nmap_Pr tex.png", "/pbrMetallicRoughness/roughnessFactor", 0.4},
        {"Ns 250\nmap_Pm tex.png", "/pbrMetallicRoughness/roughnessFactor", 0.5},
        {"Ns 250\nmap_Pm tex.png", "/pbrMetallicRoughness/metallicFactor", 1.0},
        {"Ns 250\nmap_Pr missing.png\nmap_Pm tex.png", "/pbrMetallicRoughness/roughnessFactor", 0.5},
        {"map_Pr -o 0.5 0 tex.png\nmap_Pm tex.tga", "/pbrMetallicRoughness/metallicRoughnessTexture/extensions/KHR_texture_transform/offset", {0.5, 0.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        SCOPED_TRACE(c.pointer);
        TempDir dir;
        writeImages(dir);
        ModelPtr model = load(writeOneMaterialModel(dir, c.lines));
        ASSERT_TRUE(model);
        json document = jsonOf(writeGlb(model.get()).bytes);
        EXPECT_EQ(fieldOf(document, "#/materials/1/name"), "m");
        json found = fieldOf(document, c.pointer);
        if (found.is_number() && c.expected.is_number())
            EXPECT_NEAR(found.get<double>(), c.expected.get<double>(), 1e-6);
        else if (found.is_array() && c.expected.is_array() && !c.expected.empty() && c.expected[0].is_number()) {
            ASSERT_EQ(found.size(), c.expected.size()) << found;
            for (size_t i = 0; i < found.size(); i++)
                EXPECT_NEAR(found[i].get<double>(), c.expected[i].get<double>(), 1e-6) << found;
        } else
            EXPECT_EQ(found, c.expected);
    }
}

TEST(GltfMaterials, AMapThatIsNotWrittenIsAWarningAndTheFactorsStay)
{
    struct Case {
        const char* lines;
        const char* warning;
    };
    const Case cases[] = {
        {"Kd 0.5 0.5 0.5\nmap_Kd missing.png", "vyrWriteGLB() warning: texture \"missing.png\" (map_Kd of material \"m\") not found; the material keeps its factors.\n"},
        {"Kd 0.5 0.5 0.5\nmap_Kd broken.png", "cannot be read as an image"},
        {"Kd 0.5 0.5 0.5\nmap_Pr broken.png", "cannot be read as an image"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        TempDir dir;
        writeImages(dir);
        dir.write("broken.png", "not an image");
        ModelPtr model = load(writeOneMaterialModel(dir, c.lines));
        ASSERT_TRUE(model);
        Written written = writeGlb(model.get());
        EXPECT_NE(written.warnings.find(c.warning), std::string::npos) << written.warnings;
        json document = jsonOf(written.bytes);
        EXPECT_FALSE(document.contains("images"));
        EXPECT_NEAR(document["materials"][1]["pbrMetallicRoughness"]["baseColorFactor"][0].get<double>(), 0.5, 1e-6);
    }
}

struct FreeDecoded {
    void operator()(unsigned char* pixels) const { stbi_image_free(pixels); }
};

// The pixels of an image, four bytes each.
std::vector<unsigned char> rgbaOf(const std::string& bytes)
{
    int width, height, channels;
    std::unique_ptr<unsigned char, FreeDecoded> pixels(stbi_load_from_memory(
        reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()), &width, &height, &channels, 4));
    EXPECT_TRUE(pixels);
    return pixels ? std::vector<unsigned char>(pixels.get(), pixels.get() + width * height * 4) : std::vector<unsigned char>();
}

// The bytes of image 0 of a GLB.
std::string firstImageOf(const std::string& glb)
{
    json document = jsonOf(glb);
    const json& view = document["bufferViews"][document["images"][0]["bufferView"].get<size_t>()];
    size_t bin = 28 + size_t{wordAt(glb, 12)};
    return glb.substr(bin + view["byteOffset"].get<size_t>(), view["byteLength"].get<size_t>());
}

// map_d is the alpha of map_Kd's texture, map_Pr and map_Pm the green and blue of one texture, each
// from the channel its -imfchan names; a channel no map gives is 255.
TEST(GltfMaterials, MapsThatShareATextureAreItsChannels)
{
    struct Case {
        const char* lines;
        int from[4]; // for each channel written, the channel of tex.png it holds, or -1 for 255
    };
    const Case cases[] = {
        {"map_Kd tex.png\nmap_d -imfchan g tex.tga", {0, 1, 2, 1}},
        {"map_d -imfchan b tex.png", {-1, -1, -1, 2}},
        {"map_Pr -imfchan b tex.png\nmap_Pm -imfchan r tex.tga", {-1, 2, 0, -1}},
        {"map_Pm -imfchan g tex.png", {-1, -1, 1, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        TempDir dir;
        writeImages(dir);
        ModelPtr model = load(writeOneMaterialModel(dir, c.lines));
        ASSERT_TRUE(model);
        std::vector<unsigned char> source = rgbaOf(readFile(dir.path() + "/tex.png"));
        std::vector<unsigned char> merged = rgbaOf(firstImageOf(writeGlb(model.get()).bytes));
        ASSERT_EQ(merged.size(), source.size());
        for (size_t pixel = 0; pixel < merged.size(); pixel += 4)
            for (int channel = 0; channel < 4; channel++)
                EXPECT_EQ(merged[pixel + channel], c.from[channel] < 0 ? 255 : source[pixel + c.from[channel]])
                    << "pixel " << pixel / 4 << " channel " << channel;
    }
}

// Every chunk starts and ends on a multiple of 4 bytes, the lengths add up to the file's, and every
// bufferView lies inside the buffer at a multiple of 4.
TEST(GltfGlb, ChunksAreAlignedAndTheirLengthsAddUp)
{
    TempDir dir;
    writeImages(dir);
    ModelPtr model = load(writeOneMaterialModel(dir, "map_Kd tex.png\nnorm tex.tga"));
    ASSERT_TRUE(model);
    const std::string glb = writeGlb(model.get()).bytes;
    ASSERT_GE(glb.size(), 28u);
    EXPECT_EQ(wordAt(glb, 0), 0x46546C67u);
    EXPECT_EQ(wordAt(glb, 4), 2u);
    EXPECT_EQ(wordAt(glb, 8), glb.size());
    uint32_t jsonLength = wordAt(glb, 12);
    EXPECT_EQ(wordAt(glb, 16), 0x4E4F534Au);
    EXPECT_EQ(jsonLength % 4, 0u);
    size_t bin = 20 + size_t{jsonLength};
    ASSERT_LE(bin + 8, glb.size());
    uint32_t binLength = wordAt(glb, bin);
    EXPECT_EQ(wordAt(glb, bin + 4), 0x004E4942u);
    EXPECT_EQ(binLength % 4, 0u);
    EXPECT_EQ(bin + 8 + binLength, glb.size());
    json document = jsonOf(glb);
    EXPECT_EQ(document["buffers"].size(), 1u);
    EXPECT_EQ(document["buffers"][0]["byteLength"], binLength);
    EXPECT_FALSE(document["buffers"][0].contains("uri"));
    for (const json& view : document["bufferViews"]) {
        EXPECT_EQ(view["byteOffset"].get<size_t>() % 4, 0u) << view;
        EXPECT_LE(view["byteOffset"].get<size_t>() + view["byteLength"].get<size_t>(), binLength) << view;
    }
    // The PNG went in as its file holds it.
    ASSERT_EQ(document["images"].size(), 2u);
    const json& view = document["bufferViews"][document["images"][0]["bufferView"].get<size_t>()];
    EXPECT_EQ(glb.substr(bin + 8 + view["byteOffset"].get<size_t>(), view["byteLength"].get<size_t>()),
              readFile(dir.path() + "/tex.png"));
}

// A model without faces, lines or points is a scene without nodes, which glTF allows, and no buffer.
TEST(GltfGlb, AModelWithNothingToDrawIsASceneWithoutNodes)
{
    TempDir dir;
    ModelPtr model = load(dir.write("v.obj", "v 0 0 0\nv 1 0 0\n"));
    ASSERT_TRUE(model);
    const std::string glb = writeGlb(model.get()).bytes;
    EXPECT_EQ(wordAt(glb, 8), glb.size());
    EXPECT_EQ(20 + size_t{wordAt(glb, 12)}, glb.size());
    json document = jsonOf(glb);
    EXPECT_EQ(document["scenes"], json::array({json::object()}));
    EXPECT_FALSE(document.contains("buffers"));
    EXPECT_FALSE(document.contains("nodes"));
}

std::set<std::string> filesIn(const std::string& directory)
{
    std::set<std::string> names;
    DIR* dir = opendir(directory.c_str());
    for (struct dirent* entry = dir ? readdir(dir) : nullptr; entry; entry = readdir(dir))
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.insert(entry->d_name);
    if (dir)
        closedir(dir);
    return names;
}

// A .gltf names its buffer, a file named after it, and its images, files beside it under their own
// names, percent-encoded in the URI: PNG as it was, other formats as PNG, a second of one name with
// "-2".
TEST(GltfSeparate, TheBufferAndTheImagesAreFilesBesideIt)
{
    TempDir dir;
    writeImages(dir);
    dir.write("my tex.png", readFile(dir.path() + "/tex.png"));
    ModelPtr model = load(writeOneMaterialModel(dir, "map_Kd my tex.png\nmap_Ke tex.png\nnorm tex.tga"));
    ASSERT_TRUE(model);
    TempDir out;
    char* error = nullptr;
    ASSERT_TRUE(vyrSaveGLTF(model.get(), (out.path() + "/scene.gltf").c_str(), nullptr, &error)) << error;
    EXPECT_EQ(filesIn(out.path()), (std::set<std::string>{"scene.gltf", "scene.bin", "my tex.png", "tex.png", "tex-2.png"}));
    json document = json::parse(readFile(out.path() + "/scene.gltf"));
    EXPECT_EQ(document["buffers"][0]["uri"], "scene.bin");
    EXPECT_EQ(document["buffers"][0]["byteLength"], readFile(out.path() + "/scene.bin").size());
    EXPECT_EQ(document["images"][0]["uri"], "my%20tex.png");
    EXPECT_EQ(document["images"][1]["uri"], "tex.png");
    EXPECT_EQ(document["images"][2]["uri"], "tex-2.png");
    EXPECT_FALSE(document["images"][0].contains("bufferView"));
    EXPECT_EQ(readFile(out.path() + "/tex.png"), readFile(dir.path() + "/tex.png"));
    EXPECT_EQ(readFile(out.path() + "/tex-2.png").substr(0, 8), "\x89PNG\r\n\x1a\n");
}

// ---- Read back by tinygltf ----

struct Peer {
    tinygltf::Model model;
    bool loaded;
    std::string messages;
};

Peer readWithPeer(const std::string& glb)
{
    Peer peer;
    tinygltf::TinyGLTF loader;
    std::string error, warning;
    peer.loaded = loader.LoadBinaryFromMemory(&peer.model, &error, &warning,
                                              reinterpret_cast<const unsigned char*>(glb.data()),
                                              static_cast<unsigned>(glb.size()));
    peer.messages = error + warning;
    return peer;
}

// Accessor values as floats or as indices, through the peer's model: packed, as the writer packs them.
template <typename T>
std::vector<T> valuesOf(const tinygltf::Model& model, int index)
{
    const tinygltf::Accessor& accessor = model.accessors[index];
    const tinygltf::BufferView& view = model.bufferViews[accessor.bufferView];
    const unsigned char* at = model.buffers[view.buffer].data.data() + view.byteOffset + accessor.byteOffset;
    size_t components = tinygltf::GetNumComponentsInType(accessor.type);
    std::vector<T> values(accessor.count * components);
    for (size_t i = 0; i < values.size(); i++) {
        if (accessor.componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT)
            values[i] = static_cast<T>(reinterpret_cast<const uint16_t*>(at)[i]);
        else if (accessor.componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT)
            values[i] = static_cast<T>(reinterpret_cast<const uint32_t*>(at)[i]);
        else
            values[i] = static_cast<T>(reinterpret_cast<const float*>(at)[i]);
    }
    return values;
}

using Corners = std::array<float, 9>;

// The corner positions of every triangle of every primitive, by material.
std::map<int, std::vector<Corners>> peerTriangles(const tinygltf::Model& model)
{
    std::map<int, std::vector<Corners>> triangles;
    for (const tinygltf::Mesh& mesh : model.meshes)
        for (const tinygltf::Primitive& primitive : mesh.primitives) {
            if (primitive.mode != TINYGLTF_MODE_TRIANGLES)
                continue;
            std::vector<float> positions = valuesOf<float>(model, primitive.attributes.at("POSITION"));
            std::vector<uint32_t> indices = valuesOf<uint32_t>(model, primitive.indices);
            for (size_t t = 0; t + 2 < indices.size(); t += 3) {
                Corners corners;
                for (int c = 0; c < 3; c++)
                    std::copy_n(&positions[3 * size_t{indices[t + c]}], 3, &corners[3 * c]);
                triangles[primitive.material].push_back(corners);
            }
        }
    for (auto& entry : triangles)
        std::sort(entry.second.begin(), entry.second.end());
    return triangles;
}

std::map<int, std::vector<Corners>> modelTriangles(const VyrModel* model)
{
    std::map<int, std::vector<Corners>> triangles;
    std::vector<uint32_t> materials(model->trianglecount);
    vyrTriangleMaterials(model, materials.data());
    for (uint32_t t = 0; t < model->trianglecount; t++) {
        Corners corners;
        for (int c = 0; c < 3; c++)
            std::copy_n(&model->vertices[3 * size_t{model->triangles[t].vertexidx[c]}], 3, &corners[3 * c]);
        triangles[model->materialcount ? static_cast<int>(materials[t]) : -1].push_back(corners);
    }
    for (auto& entry : triangles)
        std::sort(entry.second.begin(), entry.second.end());
    return triangles;
}

TEST(GltfPeer, ReadsBackTheTrianglesOfEachMaterialTheObjectsAndTheMaterials)
{
    for (const char* name : {"cornell_box.obj", "rabbit.obj", "groups.obj"}) {
        SCOPED_TRACE(name);
        ModelPtr model = load(vyrtest::dataPath(std::string("fixtures/") + name));
        ASSERT_TRUE(model);
        Peer peer = readWithPeer(writeGlb(model.get()).bytes);
        ASSERT_TRUE(peer.loaded) << peer.messages;
        EXPECT_EQ(peerTriangles(peer.model), modelTriangles(model.get()));
        ASSERT_EQ(peer.model.materials.size(), model->materialcount);
        for (uint32_t m = 0; m < model->materialcount; m++)
            EXPECT_EQ(peer.model.materials[m].name, model->materials[m].name);
        // A mesh for each object that has triangles, under its name where it has one.
        std::set<uint32_t> objects;
        for (uint32_t t = 0; t < model->trianglecount; t++)
            objects.insert(vyrTriangleObject(model.get(), t));
        EXPECT_EQ(peer.model.meshes.size(), objects.size());
        std::set<std::string> meshes;
        for (const tinygltf::Mesh& mesh : peer.model.meshes)
            meshes.insert(mesh.name);
        for (uint32_t object : objects) {
            if (model->objectcount > 0 && model->objects[object][0] != '\0') {
                EXPECT_EQ(meshes.count(model->objects[object]), 1u) << model->objects[object];
            }
        }
        ASSERT_EQ(peer.model.scenes.size(), 1u);
        EXPECT_EQ(peer.model.scenes[0].nodes.size(), peer.model.nodes.size());
    }
}

// The peer decodes every image inside the GLB, under the name of its map's file (".png" for one
// re-encoded).
TEST(GltfPeer, ReadsTheImagesByName)
{
    TempDir dir;
    writeImages(dir);
    dir.write("bumps.tga", readFile(dir.path() + "/tex.tga"));
    ModelPtr model = load(writeOneMaterialModel(dir, "map_Kd tex.png\nnorm bumps.tga"));
    ASSERT_TRUE(model);
    Peer peer = readWithPeer(writeGlb(model.get()).bytes);
    ASSERT_TRUE(peer.loaded) << peer.messages;
    ASSERT_EQ(peer.model.images.size(), 2u);
    EXPECT_EQ(peer.model.images[0].name, "tex.png");
    EXPECT_EQ(peer.model.images[1].name, "bumps.png");
    for (const tinygltf::Image& image : peer.model.images) {
        EXPECT_EQ(image.width, 3);
        EXPECT_EQ(image.height, 3);
    }
    const tinygltf::Material& material = peer.model.materials[1];
    EXPECT_EQ(peer.model.textures[material.pbrMetallicRoughness.baseColorTexture.index].source, 0);
    EXPECT_EQ(peer.model.textures[material.normalTexture.index].source, 1);
}

// Texture coordinates with v flipped, unit normals, vertex colours, the l and p lines (which have no
// material and so no texture coordinates).
TEST(GltfPeer, AttributesLinesAndPointsReadBack)
{
    TempDir dir;
    writeImages(dir);
    dir.write("a.mtl", "newmtl painted\nmap_Kd tex.png\n");
    ModelPtr model = load(dir.write("a.obj", "mtllib a.mtl\nv 0 0 0 1 0 0\nv 1 0 0 0 1 0\nv 0 1 0 0 0 1\nvt 0.5 0.25\n"
                                             "vn 0 0 2\no shape\nusemtl painted\nf 1/1/1 2/1/1 3/1/1\nl 1/1 2/1 3/1\np 2\n"));
    ASSERT_TRUE(model);
    Peer peer = readWithPeer(writeGlb(model.get()).bytes);
    ASSERT_TRUE(peer.loaded) << peer.messages;
    ASSERT_EQ(peer.model.meshes.size(), 1u);
    EXPECT_EQ(peer.model.nodes[0].name, "shape");
    const std::vector<tinygltf::Primitive>& primitives = peer.model.meshes[0].primitives;
    ASSERT_EQ(primitives.size(), 3u);
    const tinygltf::Primitive& triangles = primitives[0];
    EXPECT_EQ(triangles.mode, TINYGLTF_MODE_TRIANGLES);
    std::vector<float> uvs = valuesOf<float>(peer.model, triangles.attributes.at("TEXCOORD_0"));
    EXPECT_EQ(uvs[0], 0.5f);
    EXPECT_EQ(uvs[1], 0.75f);
    EXPECT_EQ(valuesOf<float>(peer.model, triangles.attributes.at("NORMAL")),
              (std::vector<float>{0, 0, 1, 0, 0, 1, 0, 0, 1}));
    std::vector<float> colors = valuesOf<float>(peer.model, triangles.attributes.at("COLOR_0"));
    EXPECT_EQ(colors, (std::vector<float>{1, 0, 0, 0, 1, 0, 0, 0, 1}));
    EXPECT_EQ(primitives[1].mode, TINYGLTF_MODE_LINE);
    EXPECT_EQ(primitives[1].attributes.count("TEXCOORD_0"), 0u);
    EXPECT_EQ(valuesOf<uint32_t>(peer.model, primitives[1].indices).size(), 4u);
    EXPECT_EQ(primitives[2].mode, TINYGLTF_MODE_POINTS);
    std::vector<float> positions = valuesOf<float>(peer.model, primitives[2].attributes.at("POSITION"));
    std::vector<uint32_t> point = valuesOf<uint32_t>(peer.model, primitives[2].indices);
    ASSERT_EQ(point.size(), 1u);
    EXPECT_EQ(std::vector<float>(&positions[3 * point[0]], &positions[3 * point[0] + 3]), (std::vector<float>{1, 0, 0}));
}

// Faces before any o line are named after their group, without the blank the g line leaves.
TEST(GltfPeer, AnUnnamedObjectIsNamedAfterItsGroup)
{
    TempDir dir;
    ModelPtr model = load(dir.write("g.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\ng wheel\nf 1 2 3\no body\nf 1 3 2\n"));
    ASSERT_TRUE(model);
    Peer peer = readWithPeer(writeGlb(model.get()).bytes);
    ASSERT_TRUE(peer.loaded) << peer.messages;
    ASSERT_EQ(peer.model.nodes.size(), 2u);
    EXPECT_EQ(peer.model.nodes[0].name, "wheel");
    EXPECT_EQ(peer.model.nodes[1].name, "body");
}

// glTF allows no zero normal: an object with a corner that has none gets no NORMAL at all, unless
// the corner belongs only to triangles without area, which show nothing. Every normal written is of
// unit length.
TEST(GltfPeer, NormalsOnlyWhereEveryVisibleCornerHasOne)
{
    struct Case {
        const char* faces;
        bool normals;
    };
    const Case cases[] = {
        {"f 1//1 2//1 3//1\n", true},
        {"f 1 2 3\n", false},
        {"f 1//1 2//1 3//1\nf 1 3 2\n", false},
        {"f 1//1 2//1 3//1\nf 1 1 2\n", true},
        {"f 1//1 2//1 3//1\no other\nf 1 3 2\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.faces);
        TempDir dir;
        ModelPtr model = load(dir.write("n.obj", std::string("v 0 0 0\nv 1 0 0\nv 0 1 0\nvn 0 0 3\n") + c.faces));
        ASSERT_TRUE(model);
        Peer peer = readWithPeer(writeGlb(model.get()).bytes);
        ASSERT_TRUE(peer.loaded) << peer.messages;
        const std::map<std::string, int>& attributes = peer.model.meshes[0].primitives[0].attributes;
        ASSERT_EQ(attributes.count("NORMAL"), c.normals ? 1u : 0u);
        if (!c.normals)
            continue;
        std::vector<float> normals = valuesOf<float>(peer.model, attributes.at("NORMAL"));
        for (size_t n = 0; n < normals.size(); n += 3)
            EXPECT_NEAR(normals[n] * normals[n] + normals[n + 1] * normals[n + 1] + normals[n + 2] * normals[n + 2], 1.0f, 1e-6f);
    }
}

// A primitive drawn with a normal map has TANGENT: of unit length, perpendicular to its NORMAL, w
// +1 or -1 (-1 where the texture is mirrored), pointing along +u on a flat quad; one whose texture
// coordinates span no area still gets a unit tangent. Without a normal map there is no TANGENT, and
// without any texture no TEXCOORD_0.
TEST(GltfPeer, ANormalMapGetsUnitTangentsAlongU)
{
    struct Case {
        const char* name;
        const char* uvs;       // the quad's four vt lines
        const char* normal;    // its vn line
        const char* material;  // the material's statement
        bool texcoords;
        bool tangents;
        std::array<float, 4> expected; // x y z w at every vertex; w 0: only unit and perpendicular
    };
    const char* square = "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1";
    const Case cases[] = {
        {"u along +x", square, "vn 0 0 1", "norm tex.png", true, true, {1, 0, 0, 1}},
        {"u along +y", "vt 0 1\nvt 0 0\nvt 1 0\nvt 1 1", "vn 0 0 1", "norm tex.png", true, true, {0, 1, 0, 1}},
        {"mirrored", "vt 1 0\nvt 0 0\nvt 0 1\nvt 1 1", "vn 0 0 1", "bump tex.png", true, true, {-1, 0, 0, -1}},
        {"tilted normal", square, "vn 0 1 1", "norm tex.png", true, true, {0, 0, 0, 0}},
        {"no texture area", "vt 0.5 0.5\nvt 0.5 0.5\nvt 0.5 0.5\nvt 0.5 0.5", "vn 0 0 1", "norm tex.png", true, true,
         {0, 0, 0, 0}},
        {"no normal map", square, "vn 0 0 1", "map_Kd tex.png", true, false, {}},
        {"no texture", square, "vn 0 0 1", "Kd 1 0 0", false, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        writeImages(dir);
        dir.write("m.mtl", std::string("newmtl m\n") + c.material + "\n");
        ModelPtr model = load(dir.write("q.obj", std::string("mtllib m.mtl\nv 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n") + c.uvs +
                                                     "\n" + c.normal + "\nusemtl m\nf 1/1/1 2/2/1 3/3/1 4/4/1\n"));
        ASSERT_TRUE(model);
        Peer peer = readWithPeer(writeGlb(model.get()).bytes);
        ASSERT_TRUE(peer.loaded) << peer.messages;
        const std::map<std::string, int>& attributes = peer.model.meshes[0].primitives[0].attributes;
        EXPECT_EQ(attributes.count("TEXCOORD_0"), c.texcoords ? 1u : 0u);
        ASSERT_EQ(attributes.count("TANGENT"), c.tangents ? 1u : 0u);
        if (!c.tangents)
            continue;
        std::vector<float> tangents = valuesOf<float>(peer.model, attributes.at("TANGENT"));
        std::vector<float> normals = valuesOf<float>(peer.model, attributes.at("NORMAL"));
        ASSERT_EQ(tangents.size(), 4 * 4u);
        for (size_t v = 0; v < 4; v++) {
            const float* t = &tangents[4 * v];
            const float* n = &normals[3 * v];
            EXPECT_NEAR(t[0] * t[0] + t[1] * t[1] + t[2] * t[2], 1.0f, 1e-6f);
            EXPECT_NEAR(t[0] * n[0] + t[1] * n[1] + t[2] * n[2], 0.0f, 1e-6f);
            EXPECT_TRUE(t[3] == 1.0f || t[3] == -1.0f) << t[3];
            if (c.expected[3] == 0.0f)
                continue;
            for (int k = 0; k < 4; k++)
                EXPECT_NEAR(t[k], c.expected[k], 1e-6f) << "vertex " << v << " component " << k;
        }
    }
}

// glTF reserves 65535 in unsigned short indices: 65535 vertices (indices up to 65534) fit, one
// triangle more does not.
TEST(GltfIndices, UnsignedShortUpTo65535VerticesThenUnsignedInt)
{
    struct Case {
        uint32_t triangles; // of three vertices each, which no other triangle shares
        int componentType;
    };
    const Case cases[] = {{21845, TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT}, {21846, TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.triangles);
        std::ostringstream obj;
        for (uint32_t t = 0; t < c.triangles; t++)
            obj << "v " << t << " 0 0\nv " << t << " 1 0\nv " << t << " 0 1\nf -3 -2 -1\n";
        TempDir dir;
        ModelPtr model = load(dir.write("big.obj", obj.str()));
        ASSERT_TRUE(model);
        Peer peer = readWithPeer(writeGlb(model.get()).bytes);
        ASSERT_TRUE(peer.loaded) << peer.messages;
        const tinygltf::Primitive& primitive = peer.model.meshes[0].primitives[0];
        EXPECT_EQ(peer.model.accessors[primitive.indices].componentType, c.componentType);
        EXPECT_EQ(peerTriangles(peer.model), modelTriangles(model.get()));
    }
}

// ---- Files replaced whole or not at all ----

TEST(GltfFiles, AnUnwritableDirectoryGivesAnErrorAndNoFile)
{
    for (const char* name : {"scene.glb", "scene.gltf"}) {
        SCOPED_TRACE(name);
        TempDir dir;
        writeImages(dir);
        ModelPtr model = load(writeOneMaterialModel(dir, "map_Kd tex.tga"));
        ASSERT_TRUE(model);
        ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0); // the model and its image stay readable
        TempDir out;
        const std::string path = out.write(name, "earlier\n");
        ASSERT_EQ(chmod(out.path().c_str(), 0555), 0);
        vyrtest::ChildResult result = vyrtest::runInChild([&] {
            // Permissions do not bind root: write as nobody.
            if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
                _exit(99);
            char* error = nullptr;
            bool written = vyrSaveGLTF(model.get(), path.c_str(), nullptr, &error);
            std::printf("%d %s", written, error ? error : "(none)");
            std::free(error);
        });
        chmod(out.path().c_str(), 0755);
        EXPECT_TRUE(result.exited);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out.substr(0, 2), "0 ") << result.out;
        EXPECT_NE(result.out.find("vyrSaveGLTF() failed: can't open file \"" + out.path() + "/"), std::string::npos)
            << result.out;
        EXPECT_EQ(filesIn(out.path()), std::set<std::string>{name});
        EXPECT_EQ(readFile(path), "earlier\n");
    }
}

TEST(GltfFiles, AFileReplacedHoldsTheWholeGlb)
{
    TempDir dir;
    writeImages(dir);
    ModelPtr model = load(writeOneMaterialModel(dir, "map_Kd tex.png"));
    ASSERT_TRUE(model);
    const std::string path = dir.write("scene.glb", "earlier\n");
    char* error = nullptr;
    ASSERT_TRUE(vyrSaveGLTF(model.get(), path.c_str(), nullptr, &error)) << error;
    EXPECT_EQ(error, nullptr);
    EXPECT_EQ(readFile(path), writeGlb(model.get()).bytes);
}

} // namespace
