// Materials as metallic-roughness, their texture maps as textures with samplers, and the images
// those need: PNG and JPEG files as they are, other images stb_image reads re-encoded as PNG.
#include "document.h"

#include <stb/stb_image.h>
#include <stb/stb_image_write.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>

namespace vyrgltf {
namespace {

using nlohmann::json;

constexpr int kLinear = 9729;
constexpr int kLinearMipmapLinear = 9987;
constexpr int kRepeat = 10497;
constexpr int kClampToEdge = 33071;

float clamped(float value, float low, float high)
{
    return std::isfinite(value) ? std::min(high, std::max(low, value)) : low;
}

bool readFile(const char* path, std::vector<unsigned char>* bytes)
{
    std::ifstream file(path, std::ios::binary);
    bytes->assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return !file.bad() && file.is_open();
}

bool startsWith(const std::vector<unsigned char>& bytes, const char* magic, size_t length)
{
    return bytes.size() >= length && std::memcmp(bytes.data(), magic, length) == 0;
}

struct FreePixels {
    void operator()(unsigned char* pixels) const { stbi_image_free(pixels); }
};
struct FreePath {
    void operator()(char* path) const { std::free(path); }
};

// Where stbi_write_png_to_func puts the PNG; out of memory is noted, not thrown through C.
struct Encoded {
    std::vector<unsigned char> bytes;
    bool outOfMemory;
};

void appendEncoded(void* context, void* data, int size)
{
    Encoded& encoded = *static_cast<Encoded*>(context);
    const unsigned char* from = static_cast<const unsigned char*>(data);
    try {
        encoded.bytes.insert(encoded.bytes.end(), from, from + size);
    } catch (const std::bad_alloc&) {
        encoded.outOfMemory = true;
    }
}

// Any image stb_image reads, as PNG; false when it cannot be decoded.
bool reencodeAsPng(std::vector<unsigned char>* bytes)
{
    int width, height, channels;
    std::unique_ptr<unsigned char, FreePixels> pixels(stbi_load_from_memory(
        bytes->data(), static_cast<int>(std::min<size_t>(bytes->size(), INT32_MAX)), &width, &height, &channels, 0));
    if (!pixels)
        return false;
    Encoded encoded{{}, false};
    if (!stbi_write_png_to_func(appendEncoded, &encoded, width, height, channels, pixels.get(), width * channels) ||
        encoded.outOfMemory)
        throw std::bad_alloc();
    bytes->swap(encoded.bytes);
    return true;
}

std::string baseName(const std::string& path)
{
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// name, or name with "-2", "-3", ... before its extension, whichever no image before it has.
std::string uniqueName(std::set<std::string>& taken, const std::string& name)
{
    size_t dot = name.find_last_of('.');
    std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
    std::string extension = dot == std::string::npos || dot == 0 ? std::string() : name.substr(dot);
    std::string candidate = name;
    for (unsigned n = 2; !taken.insert(candidate).second; n++)
        candidate = stem + "-" + std::to_string(n) + extension;
    return candidate;
}

// Turns a file name into a URI reference: the bytes outside the unreserved set percent-encoded.
std::string uriOf(const std::string& name)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string uri;
    for (unsigned char c : name) {
        if (std::isalnum(c) || std::strchr("-._~", c))
            uri += static_cast<char>(c);
        else
            uri.append({'%', hex[c >> 4], hex[c & 15]});
    }
    return uri;
}

// The images, samplers and textures made so far, so that a file or a pair is written once.
struct Textures {
    Document& document;
    const VyrModel* model;
    std::map<std::string, long> images;                  // found path: image index, -1 unusable
    std::map<bool, size_t> samplers;                     // clamped: sampler index
    std::map<std::pair<size_t, bool>, size_t> textures;  // image, clamped: texture index
    std::set<std::string> fileNames;
};

// name with its extension replaced by ".png" (added when it has none).
std::string pngName(const std::string& name)
{
    size_t dot = name.find_last_of('.');
    return (dot == std::string::npos || dot == 0 ? name : name.substr(0, dot)) + ".png";
}

// The image's entry: in a GLB its bytes are a bufferView, beside a .gltf a file of its own name.
void addImageEntry(Textures& textures, Image image, const std::string& name)
{
    Document& document = textures.document;
    json entry = {{"name", name}};
    if (document.embedsImages) {
        document.images.push_back(std::move(image));
        const Image& kept = document.images.back();
        Block block{};
        block.kind = BlockKind::BYTES;
        block.bytes = kept.bytes.data();
        block.count = kept.bytes.size();
        block.length = kept.bytes.size();
        entry["bufferView"] = addView(document, block, 0);
        entry["mimeType"] = kept.mimeType;
    } else {
        image.fileName = uniqueName(textures.fileNames, name);
        entry["uri"] = uriOf(image.fileName);
        document.images.push_back(std::move(image));
    }
    document.json["images"].push_back(std::move(entry));
}

// The image of a map file, added once: its index, or -1 with a warning when it cannot be used.
long imageOf(Textures& textures, const VyrMaterial& material, VyrMapSlot slot)
{
    std::unique_ptr<char, FreePath> found(vyrMapPath(textures.model, &material, slot));
    const char* keyword = vyrMapKeyword(slot);
    if (!found) {
        warn(textures.document, "texture \"" + std::string(material.maps[slot].path) + "\" (" + keyword +
                                    " of material \"" + material.name + "\") not found; the material keeps its factors");
        return -1;
    }
    std::string path = found.get();
    auto known = textures.images.find(path);
    if (known != textures.images.end())
        return known->second;
    Image image;
    bool read = readFile(path.c_str(), &image.bytes);
    bool png = startsWith(image.bytes, "\x89PNG\r\n\x1a\n", 8);
    bool jpeg = startsWith(image.bytes, "\xff\xd8\xff", 3);
    bool reencoded = read && !png && !jpeg;
    if (!read || (reencoded && !reencodeAsPng(&image.bytes))) {
        warn(textures.document, "texture \"" + path + "\" (" + keyword + " of material \"" + material.name +
                                    "\") cannot be read as an image; the material keeps its factors");
        textures.images.emplace(path, -1);
        return -1;
    }
    image.mimeType = jpeg ? "image/jpeg" : "image/png";
    long index = static_cast<long>(textures.document.json["images"].size());
    addImageEntry(textures, std::move(image), reencoded ? pngName(baseName(path)) : baseName(path));
    textures.images.emplace(path, index);
    return index;
}

size_t samplerOf(Textures& textures, bool clamp)
{
    auto known = textures.samplers.find(clamp);
    if (known != textures.samplers.end())
        return known->second;
    int wrap = clamp ? kClampToEdge : kRepeat;
    json& samplers = textures.document.json["samplers"];
    samplers.push_back({{"magFilter", kLinear}, {"minFilter", kLinearMipmapLinear}, {"wrapS", wrap}, {"wrapT", wrap}});
    return textures.samplers[clamp] = samplers.size() - 1;
}

size_t textureOf(Textures& textures, size_t image, bool clamp)
{
    auto known = textures.textures.find({image, clamp});
    if (known != textures.textures.end())
        return known->second;
    json& list = textures.document.json["textures"];
    list.push_back({{"source", image}, {"sampler", samplerOf(textures, clamp)}});
    return textures.textures[{image, clamp}] = list.size() - 1;
}

// A map's -s and -o as glTF's texture transform, which applies to the flipped v: the map reads the
// image at v * s + o from the bottom, so at (1 - v) * s + o, that is v' * s + (1 - s - o) from the top.
json textureTransform(const VyrTextureMap& map)
{
    return {{"offset", {number(map.offset[0]), number(1.0f - map.scale[1] - map.offset[1])}},
            {"scale", {number(map.scale[0], 1.0f), number(map.scale[1], 1.0f)}}};
}

// The textureInfo of the map in slot, or null when it has none that can be written.
json textureInfo(Textures& textures, const VyrMaterial& material, VyrMapSlot slot)
{
    const VyrTextureMap& map = material.maps[slot];
    if (!map.path || !textures.model->uvs)
        return nullptr;
    long image = imageOf(textures, material, slot);
    if (image < 0)
        return nullptr;
    json info = {{"index", textureOf(textures, static_cast<size_t>(image), map.clamp)}};
    if (map.given & (VYR_OPTION_O | VYR_OPTION_S)) {
        info["extensions"]["KHR_texture_transform"] = textureTransform(map);
        useExtension(textures.document, "KHR_texture_transform");
    }
    return info;
}

bool given(const VyrMaterial& material, uint32_t bits)
{
    return (material.given & bits) == bits;
}

// Ns, the specular exponent 0..1000, as roughness: 1 - sqrt(Ns / 1000).
float roughnessFromExponent(float exponent)
{
    return 1.0f - std::sqrt(clamped(exponent, 0.0f, 1000.0f) / 1000.0f);
}

json pbrOf(Textures& textures, const VyrMaterial& material, bool translucent)
{
    float alpha = translucent ? clamped(material.opacity, 0.0f, 1.0f) : 1.0f;
    json pbr = {{"baseColorFactor",
                 {number(clamped(material.diffuse[0], 0, 1)), number(clamped(material.diffuse[1], 0, 1)),
                  number(clamped(material.diffuse[2], 0, 1)), number(alpha)}},
                {"metallicFactor",
                 number(given(material, VYR_GIVEN_METALLIC) ? clamped(material.metallic, 0, 1) : 0.0f)},
                {"roughnessFactor", number(given(material, VYR_GIVEN_ROUGHNESS)
                                               ? clamped(material.roughness, 0, 1)
                                               : roughnessFromExponent(material.exponent))}};
    json base = textureInfo(textures, material, VYR_MAP_KD);
    if (!base.is_null())
        pbr["baseColorTexture"] = std::move(base);
    return pbr;
}

void addEmission(Textures& textures, const VyrMaterial& material, json& entry)
{
    json texture = textureInfo(textures, material, VYR_MAP_KE);
    float emission[3];
    for (int c = 0; c < 3; c++)
        emission[c] = !given(material, VYR_GIVEN_EMISSION) && !texture.is_null()
                          ? 1.0f : clamped(material.emission[c], 0.0f, INFINITY);
    float strength = std::max({1.0f, emission[0], emission[1], emission[2]});
    if (std::isinf(strength))
        strength = 1.0f;
    entry["emissiveFactor"] = {number(clamped(emission[0] / strength, 0, 1)), number(clamped(emission[1] / strength, 0, 1)),
                               number(clamped(emission[2] / strength, 0, 1))};
    if (!texture.is_null())
        entry["emissiveTexture"] = std::move(texture);
    if (strength > 1.0f) {
        entry["extensions"]["KHR_materials_emissive_strength"] = {{"emissiveStrength", number(strength)}};
        useExtension(textures.document, "KHR_materials_emissive_strength");
    }
}

void addNormalMap(Textures& textures, const VyrMaterial& material, json& entry)
{
    VyrMapSlot slot = material.maps[VYR_MAP_NORM].path ? VYR_MAP_NORM : VYR_MAP_BUMP;
    json texture = textureInfo(textures, material, slot);
    if (texture.is_null())
        return;
    if (material.maps[slot].given & VYR_OPTION_BM)
        texture["scale"] = number(material.maps[slot].bumpmultiplier, 1.0f);
    entry["normalTexture"] = std::move(texture);
}

void addExtensions(Textures& textures, const VyrMaterial& material, json& entry)
{
    Document& document = textures.document;
    if (given(material, VYR_GIVEN_REFRACTION) && material.refraction >= 1.0f && std::isfinite(material.refraction)) {
        entry["extensions"]["KHR_materials_ior"] = {{"ior", number(material.refraction)}};
        useExtension(document, "KHR_materials_ior");
    }
    if (given(material, VYR_GIVEN_ILLUM) && (material.illum == 0 || material.illum == 1)) {
        entry["extensions"]["KHR_materials_unlit"] = json::object();
        useExtension(document, "KHR_materials_unlit");
    }
    if (!given(material, VYR_GIVEN_ROUGHNESS) && !given(material, VYR_GIVEN_METALLIC)) {
        entry["extensions"]["KHR_materials_specular"] = {
            {"specularColorFactor", {number(clamped(material.specular[0], 0, 1)), number(clamped(material.specular[1], 0, 1)),
                                     number(clamped(material.specular[2], 0, 1))}}};
        useExtension(document, "KHR_materials_specular");
    }
}

void warnUnwrittenMaps(const Document& document, const VyrMaterial& material)
{
    for (VyrMapSlot slot : {VYR_MAP_D, VYR_MAP_PR, VYR_MAP_PM})
        if (material.maps[slot].path)
            warn(document, std::string(vyrMapKeyword(slot)) + " \"" + material.maps[slot].path + "\" of material \"" +
                               material.name + "\" is not written: glTF holds it only in another texture's channel");
}

json materialOf(Textures& textures, const VyrMaterial& material)
{
    bool translucent = vyrMaterialTranslucent(&material);
    json entry = {{"name", material.name}, {"pbrMetallicRoughness", pbrOf(textures, material, translucent)},
                  {"doubleSided", true}};
    if (translucent)
        entry["alphaMode"] = "BLEND";
    addEmission(textures, material, entry);
    addNormalMap(textures, material, entry);
    addExtensions(textures, material, entry);
    warnUnwrittenMaps(textures.document, material);
    return entry;
}

bool hasMaps(const VyrModel* model)
{
    for (uint32_t m = 0; m < model->materialcount; m++)
        for (const VyrTextureMap& map : model->materials[m].maps)
            if (map.path)
                return true;
    return false;
}

} // namespace

void addMaterials(Document& document, const VyrModel* model)
{
    if (model->materialcount == 0)
        return;
    if (!model->uvs && hasMaps(model))
        warn(document, "the model has no texture coordinates: its texture maps are not written");
    Textures textures{document, model, {}, {}, {}, {}};
    for (uint32_t m = 0; m < model->materialcount; m++)
        document.json["materials"].push_back(materialOf(textures, model->materials[m]));
}

} // namespace vyrgltf
