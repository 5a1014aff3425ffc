// Materials as metallic-roughness, their texture maps as textures with samplers, and the images
// those need (images.cpp); map_d joins map_Kd, and map_Pr and map_Pm join each other, as channels of
// one texture, the only place glTF has for them.
#include "document.h"
#include "images.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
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

struct FreePath {
    void operator()(char* path) const { std::free(path); }
};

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
        bool unreserved = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                          (c != 0 && std::strchr("-._~", c));
        if (unreserved)
            uri += static_cast<char>(c);
        else
            uri.append({'%', hex[c >> 4], hex[c & 15]});
    }
    return uri;
}

// A merged image and which of its sources went into it.
struct Merged {
    long image; // -1: none could
    bool used[2];
};

// The images, samplers and textures made so far, so that a file or a pair is written once.
struct Textures {
    Document& document;
    const VyrModel* model;
    std::map<std::string, long> images;                  // found path: image index, -1 unusable
    std::map<std::string, Merged> merged;                // found paths and channel: the image made of them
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

// The file of the map in slot, or empty with a warning when there is none.
std::string foundFile(Textures& textures, const VyrMaterial& material, VyrMapSlot slot)
{
    std::unique_ptr<char, FreePath> found(vyrMapPath(textures.model, &material, slot));
    if (!found)
        warn(textures.document, "texture \"" + std::string(material.maps[slot].path) + "\" (" + vyrMapKeyword(slot) +
                                    " of material \"" + material.name + "\") not found; the material keeps its factors");
    return found ? std::string(found.get()) : std::string();
}

void warnUnreadable(const Textures& textures, const std::string& path, const VyrMaterial& material, VyrMapSlot slot)
{
    warn(textures.document, "texture \"" + path + "\" (" + vyrMapKeyword(slot) + " of material \"" + material.name +
                                "\") cannot be read as an image; the material keeps its factors");
}

long addImage(Textures& textures, std::vector<unsigned char> bytes, bool jpeg, const std::string& name)
{
    Image image;
    image.bytes = std::move(bytes);
    image.mimeType = jpeg ? "image/jpeg" : "image/png";
    long index = static_cast<long>(textures.document.json["images"].size());
    addImageEntry(textures, std::move(image), name);
    return index;
}

// The image of a map file, added once: its index, or -1 with a warning when it cannot be used.
long imageOf(Textures& textures, const VyrMaterial& material, VyrMapSlot slot)
{
    std::string path = foundFile(textures, material, slot);
    if (path.empty())
        return -1;
    auto known = textures.images.find(path);
    if (known != textures.images.end())
        return known->second;
    ImageFile file;
    long index = -1;
    if (readImageFile(path, &file))
        index = addImage(textures, std::move(file.bytes), file.jpeg, file.reencoded ? pngName(baseName(path)) : baseName(path));
    else
        warnUnreadable(textures, path, material, slot);
    textures.images.emplace(path, index);
    return index;
}

// Two maps as channels of one image. Each source gives its channels, the other's stay as given: a
// map that is missing leaves its channels as they are.
struct ChannelSource {
    VyrMapSlot slot;
    bool colour;           // its red, green and blue go into the first three channels
    int into;              // else its -imfchan goes into this channel
};

std::string stemOf(const std::string& path)
{
    std::string name = baseName(path);
    size_t dot = name.find_last_of('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

// The merged image of the maps of material in sources that are found and read, the first one's size
// setting the image's (white, opaque, where no map gives a channel).
Merged mergedImageOf(Textures& textures, const VyrMaterial& material, const ChannelSource (&sources)[2])
{
    std::string paths[2];
    for (int i = 0; i < 2; i++)
        if (material.maps[sources[i].slot].path)
            paths[i] = foundFile(textures, material, sources[i].slot);
    std::string key = paths[0] + '\n' + paths[1] + '\n' + std::to_string(sources[1].into);
    auto known = textures.merged.find(key);
    if (known != textures.merged.end())
        return known->second;
    Pixels pixels[2];
    bool decoded[2] = {false, false};
    for (int i = 0; i < 2; i++) {
        decoded[i] = !paths[i].empty() && decodeImageFile(paths[i], &pixels[i]);
        if (!paths[i].empty() && !decoded[i])
            warnUnreadable(textures, paths[i], material, sources[i].slot);
    }
    Merged result{-1, {decoded[0], decoded[1]}};
    if (decoded[0] || decoded[1]) {
        const Pixels& first = decoded[0] ? pixels[0] : pixels[1];
        Pixels merged{first.width, first.height, std::vector<unsigned char>(first.rgba.size(), 255)};
        for (int i = 0; i < 2; i++) {
            if (!decoded[i])
                continue;
            char channel = material.maps[sources[i].slot].channel;
            for (int y = 0; y < merged.height; y++)
                for (int x = 0; x < merged.width; x++) {
                    unsigned char* to = &merged.rgba[(size_t(y) * size_t(merged.width) + size_t(x)) * 4];
                    if (sources[i].colour)
                        for (int c = 0; c < 3; c++)
                            to[c] = sampleChannel(pixels[i], "rgb"[c], x, y, merged.width, merged.height);
                    else
                        to[sources[i].into] = sampleChannel(pixels[i], channel, x, y, merged.width, merged.height);
                }
        }
        std::string name = stemOf(paths[0].empty() ? paths[1] : paths[0]);
        if (!paths[0].empty() && !paths[1].empty())
            name += "+" + stemOf(paths[1]);
        result.image = addImage(textures, encodePng(merged), false, name + ".png");
    }
    textures.merged.emplace(key, result);
    return result;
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

// The textureInfo of image placed by map's options.
json infoOf(Textures& textures, long image, const VyrTextureMap& map)
{
    json info = {{"index", textureOf(textures, static_cast<size_t>(image), map.clamp)}};
    if (map.given & (VYR_OPTION_O | VYR_OPTION_S)) {
        info["extensions"]["KHR_texture_transform"] = textureTransform(map);
        useExtension(textures.document, "KHR_texture_transform");
    }
    return info;
}

// The textureInfo of the map in slot, or null when it has none that can be written.
json textureInfo(Textures& textures, const VyrMaterial& material, VyrMapSlot slot)
{
    const VyrTextureMap& map = material.maps[slot];
    if (!map.path || !textures.model->uvs)
        return nullptr;
    long image = imageOf(textures, material, slot);
    return image < 0 ? json() : infoOf(textures, image, map);
}

// The textureInfo of the maps of sources merged, placed by the options of the first that the
// material has, or null when neither can be written; used says which went in.
json mergedTextureInfo(Textures& textures, const VyrMaterial& material, const ChannelSource (&sources)[2],
                       bool (&used)[2])
{
    const VyrTextureMap& first = material.maps[sources[0].slot];
    const VyrTextureMap& second = material.maps[sources[1].slot];
    used[0] = used[1] = false;
    if ((!first.path && !second.path) || !textures.model->uvs)
        return nullptr;
    Merged merged = mergedImageOf(textures, material, sources);
    used[0] = merged.used[0];
    used[1] = merged.used[1];
    return merged.image < 0 ? json() : infoOf(textures, merged.image, first.path ? first : second);
}

bool given(const VyrMaterial& material, uint32_t bits)
{
    return (material.given & bits) == bits;
}

bool unlit(const VyrMaterial& material)
{
    return given(material, VYR_GIVEN_ILLUM) && (material.illum == 0 || material.illum == 1);
}

// Ns, the specular exponent 0..1000, as roughness: 1 - sqrt(Ns / 1000).
float roughnessFromExponent(float exponent)
{
    return 1.0f - std::sqrt(clamped(exponent, 0.0f, 1000.0f) / 1000.0f);
}

// map_d is the alpha of the base colour texture, whose colour map_Kd gives (white without it).
json baseColorTexture(Textures& textures, const VyrMaterial& material, bool* alphaMap)
{
    *alphaMap = false;
    if (!material.maps[VYR_MAP_D].path)
        return textureInfo(textures, material, VYR_MAP_KD);
    const ChannelSource sources[2] = {{VYR_MAP_KD, true, 0}, {VYR_MAP_D, false, 3}};
    bool used[2];
    json info = mergedTextureInfo(textures, material, sources, used);
    *alphaMap = used[1];
    return info;
}

// The written factor where a map gives the value (glTF multiplies the two): the value given, else 1.
float factorOver(bool map, bool givenValue, float value, float otherwise)
{
    return givenValue ? clamped(value, 0, 1) : map ? 1.0f : otherwise;
}

json pbrOf(Textures& textures, const VyrMaterial& material, bool* blend)
{
    bool alphaMap;
    json base = baseColorTexture(textures, material, &alphaMap);
    *blend = vyrMaterialTranslucent(&material) || alphaMap;
    float alpha = vyrMaterialTranslucent(&material) ? clamped(material.opacity, 0.0f, 1.0f) : 1.0f;
    // Roughness in green, metallic in blue, as glTF's metallicRoughnessTexture holds them.
    const ChannelSource sources[2] = {{VYR_MAP_PR, false, 1}, {VYR_MAP_PM, false, 2}};
    bool used[2];
    json metallicRoughness = mergedTextureInfo(textures, material, sources, used);
    json pbr = {{"baseColorFactor",
                 {number(clamped(material.diffuse[0], 0, 1)), number(clamped(material.diffuse[1], 0, 1)),
                  number(clamped(material.diffuse[2], 0, 1)), number(alpha)}},
                {"metallicFactor",
                 number(factorOver(used[1], given(material, VYR_GIVEN_METALLIC), material.metallic, 0.0f))},
                {"roughnessFactor", number(factorOver(used[0], given(material, VYR_GIVEN_ROUGHNESS), material.roughness,
                                                      roughnessFromExponent(material.exponent)))}};
    if (!base.is_null())
        pbr["baseColorTexture"] = std::move(base);
    if (!metallicRoughness.is_null())
        pbr["metallicRoughnessTexture"] = std::move(metallicRoughness);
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
    if (strength > 1.0f && !unlit(material)) {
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

// An unlit material takes no extension of lighting beside KHR_materials_unlit, which replaces them.
void addExtensions(Textures& textures, const VyrMaterial& material, json& entry)
{
    Document& document = textures.document;
    if (unlit(material)) {
        entry["extensions"]["KHR_materials_unlit"] = json::object();
        useExtension(document, "KHR_materials_unlit");
        return;
    }
    if (given(material, VYR_GIVEN_REFRACTION) && material.refraction >= 1.0f && std::isfinite(material.refraction)) {
        entry["extensions"]["KHR_materials_ior"] = {{"ior", number(material.refraction)}};
        useExtension(document, "KHR_materials_ior");
    }
    if (!given(material, VYR_GIVEN_ROUGHNESS) && !given(material, VYR_GIVEN_METALLIC)) {
        entry["extensions"]["KHR_materials_specular"] = {
            {"specularColorFactor", {number(clamped(material.specular[0], 0, 1)), number(clamped(material.specular[1], 0, 1)),
                                     number(clamped(material.specular[2], 0, 1))}}};
        useExtension(document, "KHR_materials_specular");
    }
}

json materialOf(Textures& textures, const VyrMaterial& material)
{
    bool blend;
    json entry = {{"name", material.name}, {"pbrMetallicRoughness", pbrOf(textures, material, &blend)},
                  {"doubleSided", true}};
    if (blend)
        entry["alphaMode"] = "BLEND";
    addEmission(textures, material, entry);
    addNormalMap(textures, material, entry);
    addExtensions(textures, material, entry);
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
    Textures textures{document, model, {}, {}, {}, {}, {}};
    for (uint32_t m = 0; m < model->materialcount; m++)
        document.json["materials"].push_back(materialOf(textures, model->materials[m]));
}

} // namespace vyrgltf
