// The reader beside tinyobjloader, a reader written apart from this one: on the real files of
// tests/data/fixtures and on a file of every feature both read, each triangle's corners, material,
// smoothing group and object, the vertex arrays and colours, lines and points, and every material's
// values and texture maps must agree. Where the two read a statement differently by their own rules,
// the case says so and checks both results, so that neither reader drifts unnoticed.
#include "support.h"
#include "vyr.h"

#include <tiny_obj_loader.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using vyrtest::dataPath;

struct ModelDeleter {
    void operator()(VyrModel* model) const { vyrFreeModel(model); }
};
using Model = std::unique_ptr<VyrModel, ModelDeleter>;

void ignoreMessage(const char*, void*) {}

// Notices such as a usemtl name the library lacks are expected here and not checked.
Model loadFile(const std::string& path)
{
    VyrLoadOptions options = vyrDefaultLoadOptions();
    options.flags = VYR_LOAD_MTL_OPTIONAL;
    options.messagehandler = ignoreMessage;
    char* error = nullptr;
    Model model(vyrLoadOBJWith(path.c_str(), &options, &error));
    EXPECT_TRUE(model) << error;
    std::free(error);
    return model;
}

Model loadText(const std::string& obj, const std::string& mtl)
{
    char* error = nullptr;
    Model model(vyrLoadOBJFromMemory("peer.obj", obj.data(), obj.size(), mtl.data(), mtl.size(),
                                     VYR_LOAD_MTL_OPTIONAL, &error));
    EXPECT_TRUE(model) << error;
    std::free(error);
    return model;
}

struct Peer {
    tinyobj::attrib_t attrib;
    std::vector<tinyobj::shape_t> shapes;
    std::vector<tinyobj::material_t> materials;
    std::string warning, error;
    bool read;
};

// The peer reads its polygons whole (triangulate false): it splits a quad along its shorter
// diagonal and cuts larger polygons by ears, where this library makes a fan from the first corner,
// so the fan is made from the peer's corners below. Every vertex gets a colour (the fallback on):
// white where its line has none, as this library fills one in.
Peer peerText(const std::string& obj, const std::string* mtl, bool triangulate = false)
{
    Peer peer;
    std::istringstream objStream(obj);
    std::istringstream mtlStream(mtl ? *mtl : std::string());
    tinyobj::MaterialStreamReader materials(mtlStream);
    peer.read = tinyobj::LoadObj(&peer.attrib, &peer.shapes, &peer.materials, &peer.warning, &peer.error,
                                 &objStream, mtl ? &materials : nullptr, triangulate, true);
    return peer;
}

// The peer has no line continuation: a backslash at a line end is a corner number it refuses, and
// the whole file fails. It reads the lines joined as this library reads them.
std::string joinContinuedLines(std::string text)
{
    for (const char* continuation : {"\\\r\n", "\\\n"})
        for (size_t at; (at = text.find(continuation)) != std::string::npos;)
            text.replace(at, std::strlen(continuation), " ");
    return text;
}

// The peer's view of a fixture: the OBJ text with continued lines joined, and the MTL file its
// mtllib line names when that file is there, as this library reads it.
Peer peerFile(const std::string& path, const VyrModel& model)
{
    std::string obj = joinContinuedLines(vyrtest::readFile(path));
    std::string mtl;
    bool hasMtl = false;
    if (model.mtllib) {
        std::string mtlPath = path.substr(0, path.rfind('/') + 1) + model.mtllib;
        if (FILE* file = std::fopen(mtlPath.c_str(), "rb")) {
            std::fclose(file);
            mtl = vyrtest::readFile(mtlPath);
            hasMtl = true;
        }
    }
    return peerText(obj, hasMtl ? &mtl : nullptr);
}

// A triangle as the peer's polygons give it, fanned from the first corner, with its whole face:
// where the fan leaves the face, this library clips ears from the same corners instead.
struct PeerTriangle {
    tinyobj::index_t corner[3];
    int material;
    unsigned smoothing;
    const std::string* shape;
    const tinyobj::index_t* face;
    size_t faceCorners;
};

std::vector<PeerTriangle> fan(const Peer& peer)
{
    std::vector<PeerTriangle> triangles;
    for (const tinyobj::shape_t& shape : peer.shapes) {
        size_t first = 0;
        for (size_t face = 0; face < shape.mesh.num_face_vertices.size(); face++) {
            size_t corners = shape.mesh.num_face_vertices[face];
            const tinyobj::index_t* index = &shape.mesh.indices[first];
            for (size_t k = 2; k < corners; k++)
                triangles.push_back({{index[0], index[k - 1], index[k]}, shape.mesh.material_ids[face],
                                     shape.mesh.smoothing_group_ids[face], &shape.name, index, corners});
            first += corners;
        }
    }
    return triangles;
}

// The peer numbers every array from 0 and gives -1 for a place the corner lacks; this library
// numbers from 1 and gives 0: one more, in both cases.
uint32_t libraryIndex(int peerIndex)
{
    return static_cast<uint32_t>(peerIndex + 1);
}

// The peer's material of a face by name: -1 (no usemtl, or a name its table lacks) is this library's
// material 0, "default". This library looks a usemtl name up from its own "default" on, so a file's
// own material named "default" is never a face's there; the names still agree.
std::string peerMaterialName(const Peer& peer, int material)
{
    return material < 0 ? "default" : peer.materials[material].name;
}

std::string libraryMaterialName(const VyrModel& model, uint32_t material)
{
    return model.materials ? model.materials[material].name : "default";
}

// Both read decimal numbers to single precision by parsers of their own, which need not round alike
// in the last place: equal here is within a few units there.
bool near(float a, double b)
{
    return std::fabs(a - b) <= 4e-7 * std::fmax(1.0, std::fabs(b));
}

// Compares count entries of size floats, the library's from entry 1, and returns the first
// difference, or "" when there is none.
std::string compareArray(const char* what, const float* library, uint32_t count,
                         const std::vector<tinyobj::real_t>& peer, int size)
{
    if (peer.size() != size_t(count) * size)
        return std::string(what) + ": " + std::to_string(count) + " entries here, " +
               std::to_string(peer.size() / size) + " in the peer";
    for (uint32_t entry = 0; entry < count; entry++)
        for (int i = 0; i < size; i++)
            if (!near(library[(entry + 1) * size + i], peer[entry * size + i]))
                return std::string(what) + " " + std::to_string(entry + 1) + "[" + std::to_string(i) +
                       "]: " + std::to_string(library[(entry + 1) * size + i]) + " here, " +
                       std::to_string(peer[entry * size + i]) + " in the peer";
    return "";
}

void expectSameArrays(const VyrModel& model, const Peer& peer)
{
    EXPECT_EQ(compareArray("vertex", model.vertices, model.vertexcount, peer.attrib.vertices, 3), "");
    EXPECT_EQ(compareArray("normal", model.normals, model.normalcount, peer.attrib.normals, 3), "");
    EXPECT_EQ(compareArray("texture coordinate", model.uvs, model.uvcount, peer.attrib.texcoords, 2), "");
    // This library has no colours at all where no v line gives one; the peer's fallback then gives
    // every vertex white, which is what this library would fill in.
    std::vector<float> white(3 * (size_t(model.vertexcount) + 1), 1.0f);
    EXPECT_EQ(compareArray("colour", model.colors ? model.colors : white.data(), model.vertexcount,
                           peer.attrib.colors, 3), "");
}

bool sameCorner(const VyrTriangle& triangle, int k, const tinyobj::index_t& corner)
{
    return triangle.vertexidx[k] == libraryIndex(corner.vertex_index) &&
           triangle.uvidx[k] == libraryIndex(corner.texcoord_index) &&
           triangle.normalidx[k] == libraryIndex(corner.normal_index);
}

// Each triangle's corners (its fan's, or else corners of its face), material, smoothing group and,
// where the peer names its shapes by o
// lines alone, object. Only the first difference of each kind is shown: one fault would otherwise
// repeat on every triangle after it.
void expectSameFaces(const VyrModel& model, const Peer& peer)
{
    std::vector<PeerTriangle> triangles = fan(peer);
    ASSERT_EQ(model.trianglecount, triangles.size());
    // A g line also names the peer's shape, which then is no object name.
    bool objectsOnly = model.objects && model.groupcount == 1;
    std::string corners, materials, smoothing, objects;
    for (uint32_t t = 0; t < model.trianglecount; t++) {
        const VyrTriangle& triangle = model.triangles[t];
        const PeerTriangle& other = triangles[t];
        bool fanned = true;
        for (int k = 0; k < 3; k++)
            fanned = fanned && sameCorner(triangle, k, other.corner[k]);
        for (int k = 0; k < 3 && corners.empty() && !fanned; k++)
            if (!std::any_of(other.face, other.face + other.faceCorners,
                             [&](const tinyobj::index_t& corner) { return sameCorner(triangle, k, corner); }))
                corners = "triangle " + std::to_string(t) + " corner " + std::to_string(k) + ": " +
                          std::to_string(triangle.vertexidx[k]) + "/" + std::to_string(triangle.uvidx[k]) +
                          "/" + std::to_string(triangle.normalidx[k]) + " here, " +
                          std::to_string(libraryIndex(other.corner[k].vertex_index)) + "/" +
                          std::to_string(libraryIndex(other.corner[k].texcoord_index)) + "/" +
                          std::to_string(libraryIndex(other.corner[k].normal_index)) + " in the peer";
        std::string name = libraryMaterialName(model, vyrTriangleMaterial(&model, t));
        if (materials.empty() && name != peerMaterialName(peer, other.material))
            materials = "triangle " + std::to_string(t) + ": " + name + " here, " +
                        peerMaterialName(peer, other.material) + " in the peer";
        uint32_t group = vyrTriangleSmoothingGroup(&model, t);
        if (smoothing.empty() && group != other.smoothing)
            smoothing = "triangle " + std::to_string(t) + ": " + std::to_string(group) + " here, " +
                        std::to_string(other.smoothing) + " in the peer";
        if (objectsOnly && objects.empty() && model.objects[vyrTriangleObject(&model, t)] != *other.shape)
            objects = "triangle " + std::to_string(t) + ": " + model.objects[vyrTriangleObject(&model, t)] +
                      " here, " + *other.shape + " in the peer";
    }
    EXPECT_EQ(corners, "");
    EXPECT_EQ(materials, "");
    EXPECT_EQ(smoothing, "");
    EXPECT_EQ(objects, "");
}

// The peer keeps each l line's corners whole and its p lines' corners in its shapes; this library
// keeps a segment per neighbouring pair and a vertex per point.
void expectSameLinesAndPoints(const VyrModel& model, const Peer& peer)
{
    std::vector<VyrSegment> segments;
    std::vector<uint32_t> points;
    for (const tinyobj::shape_t& shape : peer.shapes) {
        size_t first = 0;
        for (int corners : shape.lines.num_line_vertices) {
            const tinyobj::index_t* index = &shape.lines.indices[first];
            for (int k = 1; k < corners; k++)
                segments.push_back({{libraryIndex(index[k - 1].vertex_index), libraryIndex(index[k].vertex_index)},
                                    {libraryIndex(index[k - 1].texcoord_index), libraryIndex(index[k].texcoord_index)}});
            first += corners;
        }
        for (const tinyobj::index_t& index : shape.points.indices)
            points.push_back(libraryIndex(index.vertex_index));
    }
    ASSERT_EQ(model.segmentcount, segments.size());
    for (uint32_t s = 0; s < model.segmentcount; s++)
        for (int end = 0; end < 2; end++) {
            EXPECT_EQ(model.segments[s].vertexidx[end], segments[s].vertexidx[end]) << "segment " << s;
            EXPECT_EQ(model.segments[s].uvidx[end], segments[s].uvidx[end]) << "segment " << s;
        }
    ASSERT_EQ(model.pointcount, points.size());
    for (uint32_t p = 0; p < model.pointcount; p++)
        EXPECT_EQ(model.points[p], points[p]) << "point " << p;
}

void expectSameOptions(const VyrTextureMap& map, const tinyobj::texture_option_t& peer, bool bump,
                       const std::string& where)
{
    SCOPED_TRACE(where);
    EXPECT_EQ(map.blendu, peer.blendu);
    EXPECT_EQ(map.blendv, peer.blendv);
    EXPECT_EQ(map.clamp, peer.clamp);
    EXPECT_FLOAT_EQ(map.bumpmultiplier, peer.bump_multiplier);
    EXPECT_FLOAT_EQ(map.range[0], peer.brightness);
    EXPECT_FLOAT_EQ(map.range[1], peer.contrast);
    for (int i = 0; i < 3; i++) {
        EXPECT_FLOAT_EQ(map.offset[i], peer.origin_offset[i]);
        EXPECT_FLOAT_EQ(map.scale[i], peer.scale[i]);
        EXPECT_FLOAT_EQ(map.turbulence[i], peer.turbulence[i]);
    }
    // Options not given: this library holds 0 for -boost, -texres and -imfchan, the peer 1, -1, and
    // the channel it takes for the map (l for bump, m for the others, colour maps included).
    EXPECT_FLOAT_EQ((map.given & VYR_OPTION_BOOST) ? map.boost : 1.0f, peer.sharpness);
    EXPECT_EQ((map.given & VYR_OPTION_TEXRES) ? map.resolution : -1, peer.texture_resolution);
    EXPECT_EQ((map.given & VYR_OPTION_IMFCHAN) ? map.channel : bump ? 'l' : 'm', peer.imfchan);
}

// The maps the peer reads, by this library's slot. The peer has one reflection map, whose -type
// says which of this library's slots it is; no decal map; and none of -cc.
struct MapPair {
    VyrMapSlot slot;
    std::string tinyobj::material_t::*name;
    tinyobj::texture_option_t tinyobj::material_t::*options;
};

const MapPair kMaps[] = {
    {VYR_MAP_KA, &tinyobj::material_t::ambient_texname, &tinyobj::material_t::ambient_texopt},
    {VYR_MAP_KD, &tinyobj::material_t::diffuse_texname, &tinyobj::material_t::diffuse_texopt},
    {VYR_MAP_KS, &tinyobj::material_t::specular_texname, &tinyobj::material_t::specular_texopt},
    {VYR_MAP_NS, &tinyobj::material_t::specular_highlight_texname, &tinyobj::material_t::specular_highlight_texopt},
    {VYR_MAP_D, &tinyobj::material_t::alpha_texname, &tinyobj::material_t::alpha_texopt},
    {VYR_MAP_KE, &tinyobj::material_t::emissive_texname, &tinyobj::material_t::emissive_texopt},
    {VYR_MAP_BUMP, &tinyobj::material_t::bump_texname, &tinyobj::material_t::bump_texopt},
    {VYR_MAP_DISP, &tinyobj::material_t::displacement_texname, &tinyobj::material_t::displacement_texopt},
    {VYR_MAP_NORM, &tinyobj::material_t::normal_texname, &tinyobj::material_t::normal_texopt},
    {VYR_MAP_PR, &tinyobj::material_t::roughness_texname, &tinyobj::material_t::roughness_texopt},
    {VYR_MAP_PM, &tinyobj::material_t::metallic_texname, &tinyobj::material_t::metallic_texopt},
    {VYR_MAP_PS, &tinyobj::material_t::sheen_texname, &tinyobj::material_t::sheen_texopt},
};

// The words of -type, by each reader's number.
const struct TypePair {
    VyrMapType type;
    tinyobj::texture_type_t peer;
} kTypes[] = {
    {VYR_MAP_TYPE_SPHERE, tinyobj::TEXTURE_TYPE_SPHERE},           {VYR_MAP_TYPE_CUBE_TOP, tinyobj::TEXTURE_TYPE_CUBE_TOP},
    {VYR_MAP_TYPE_CUBE_BOTTOM, tinyobj::TEXTURE_TYPE_CUBE_BOTTOM}, {VYR_MAP_TYPE_CUBE_FRONT, tinyobj::TEXTURE_TYPE_CUBE_FRONT},
    {VYR_MAP_TYPE_CUBE_BACK, tinyobj::TEXTURE_TYPE_CUBE_BACK},     {VYR_MAP_TYPE_CUBE_LEFT, tinyobj::TEXTURE_TYPE_CUBE_LEFT},
    {VYR_MAP_TYPE_CUBE_RIGHT, tinyobj::TEXTURE_TYPE_CUBE_RIGHT},
};

// A refl line without -type, which the peer leaves at none, is a sphere here.
VyrMapSlot reflectionSlot(tinyobj::texture_type_t type)
{
    for (const TypePair& pair : kTypes)
        if (pair.peer == type)
            return VyrMapSlot(VYR_MAP_REFL_SPHERE + pair.type);
    return VYR_MAP_REFL_SPHERE;
}

// Any other map's -type as the peer holds it: none where the statement gave none.
tinyobj::texture_type_t peerType(const VyrTextureMap& map)
{
    if (map.given & VYR_OPTION_TYPE)
        for (const TypePair& pair : kTypes)
            if (pair.type == map.type)
                return pair.peer;
    return tinyobj::TEXTURE_TYPE_NONE;
}

std::string pathOf(const VyrTextureMap& map)
{
    return map.path ? map.path : "";
}

void expectSameMaterial(const VyrMaterial& material, const tinyobj::material_t& peer)
{
    SCOPED_TRACE("material " + peer.name);
    EXPECT_STREQ(material.name, peer.name.c_str());
    for (int i = 0; i < 3; i++) {
        EXPECT_FLOAT_EQ(material.ambient[i], peer.ambient[i]);
        EXPECT_FLOAT_EQ(material.diffuse[i], peer.diffuse[i]);
        EXPECT_FLOAT_EQ(material.specular[i], peer.specular[i]);
        EXPECT_FLOAT_EQ(material.emission[i], peer.emission[i]);
        // Without a Tf line this library holds 1 1 1, the peer 0 0 0.
        EXPECT_FLOAT_EQ((material.given & VYR_GIVEN_TRANSMISSION) ? material.transmission[i] : 0.0f,
                        peer.transmittance[i]);
    }
    // The peer keeps the Ns number as written, as exponent does; without an Ns line it holds 1 and
    // this library the exponent of its shininess 65. Ns has no given bit, so the two defaults pair.
    if (!(material.exponent == 507.8125f && peer.shininess == 1.0f)) {
        EXPECT_FLOAT_EQ(material.exponent, peer.shininess);
    }
    EXPECT_FLOAT_EQ(material.refraction, peer.ior);
    EXPECT_FLOAT_EQ(material.opacity, peer.dissolve);
    // Without an illum line this library holds -1, the peer 0.
    EXPECT_EQ((material.given & VYR_GIVEN_ILLUM) ? material.illum : 0, peer.illum);
    EXPECT_FLOAT_EQ(material.roughness, peer.roughness);
    EXPECT_FLOAT_EQ(material.metallic, peer.metallic);
    EXPECT_FLOAT_EQ(material.sheen, peer.sheen);
    EXPECT_FLOAT_EQ(material.clearcoat, peer.clearcoat_thickness);
    EXPECT_FLOAT_EQ(material.clearcoatroughness, peer.clearcoat_roughness);
    EXPECT_FLOAT_EQ(material.anisotropy, peer.anisotropy);
    EXPECT_FLOAT_EQ(material.anisotropyrotation, peer.anisotropy_rotation);

    for (const MapPair& pair : kMaps) {
        const VyrTextureMap& map = material.maps[pair.slot];
        EXPECT_EQ(pathOf(map), peer.*pair.name) << "slot " << pair.slot;
        if (map.path) {
            expectSameOptions(map, peer.*pair.options, pair.slot == VYR_MAP_BUMP, "slot " + std::to_string(pair.slot));
            EXPECT_EQ(peerType(map), (peer.*pair.options).type) << "slot " << pair.slot;
        }
    }
    // The peer keeps its last refl line, this library one per -type.
    VyrMapSlot reflection = reflectionSlot(peer.reflection_texopt.type);
    for (int slot = VYR_MAP_REFL_SPHERE; slot <= VYR_MAP_REFL_CUBE_RIGHT; slot++)
        if (slot == reflection) {
            EXPECT_EQ(pathOf(material.maps[slot]), peer.reflection_texname);
        } else if (peer.reflection_texname.empty()) {
            EXPECT_EQ(material.maps[slot].path, nullptr) << "slot " << slot;
        }
    if (material.maps[reflection].path)
        expectSameOptions(material.maps[reflection], peer.reflection_texopt, false, "refl");
    EXPECT_EQ(material.maps[VYR_MAP_DECAL].path, nullptr);
}

// The peer's table is the file's materials in order; this library's has "default" first.
void expectSameMaterials(const VyrModel& model, const Peer& peer)
{
    if (!model.materials) {
        EXPECT_TRUE(peer.materials.empty());
        return;
    }
    ASSERT_EQ(model.materialcount, peer.materials.size() + 1);
    EXPECT_STREQ(model.materials[0].name, "default");
    for (size_t k = 0; k < peer.materials.size(); k++)
        expectSameMaterial(model.materials[k + 1], peer.materials[k]);
}

void expectSameModel(const VyrModel& model, const Peer& peer)
{
    expectSameArrays(model, peer);
    expectSameFaces(model, peer);
    expectSameLinesAndPoints(model, peer);
    expectSameMaterials(model, peer);
}

class PeerFixtureTest : public testing::TestWithParam<const char*> {};

TEST_P(PeerFixtureTest, ReadsAsThePeerReads)
{
    std::string path = dataPath(GetParam());
    Model model = loadFile(path);
    ASSERT_TRUE(model);
    Peer peer = peerFile(path, *model);
    ASSERT_TRUE(peer.read) << peer.error;
    expectSameModel(*model, peer);
}

// The real files, one of every feature both read alike, and one of usemtl lines after the faces
// they would seem to govern; material-sphere.obj is large enough to be read on threads.
INSTANTIATE_TEST_SUITE_P(Files, PeerFixtureTest,
                         testing::Values("fixtures/cornell_box.obj", "fixtures/groups.obj",
                                         "fixtures/material-sphere.obj", "fixtures/negative_indices.obj",
                                         "fixtures/rabbit.obj", "fixtures/spot_quadrangulated.obj",
                                         "fixtures/toyplane.obj", "fixtures/wallhole.obj", "peer/features.obj",
                                         "peer/material-after-faces.obj"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             std::string name = info.param;
                             name = name.substr(name.rfind('/') + 1);
                             name = name.substr(0, name.find('.'));
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return name;
                         });


// The statements the two read differently by their own rules: each case checks both results.
struct Difference {
    const char* name;
    const char* obj;
    const char* mtl;
    bool triangulate; // the peer's own triangulation instead of its polygons whole
    std::function<void(const VyrModel&, const Peer&)> check;
};

const char kTriangle[] = "mtllib m.mtl\nusemtl m\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";

// The one material of a case's MTL text, in each reader.
const VyrMaterial& only(const VyrModel& model)
{
    return model.materials[1];
}

const Difference kDifferences[] = {
    // This library fans every polygon from its first corner; the peer splits a quad along its
    // shorter diagonal, here 2-4, which is why the comparisons take the peer's polygons whole.
    {"QuadSplitAlongShorterDiagonal", "v 0 0 0\nv 1 0 0\nv 3 3 0\nv 0 1 0\nf 1 2 3 4\n", "", true,
     [](const VyrModel& model, const Peer& peer) {
         ASSERT_EQ(model.trianglecount, 2u);
         EXPECT_EQ(model.triangles[1].vertexidx[0], 1u);
         EXPECT_EQ(model.triangles[1].vertexidx[1], 3u);
         ASSERT_EQ(peer.shapes.at(0).mesh.indices.size(), 6u);
         EXPECT_EQ(peer.shapes[0].mesh.indices[2].vertex_index, 3);
         EXPECT_EQ(peer.shapes[0].mesh.indices[3].vertex_index, 1);
     }},
    // A face of two corners: this library keeps it as a triangle with its last corner twice; the
    // peer drops it.
    {"TwoCornerFace", "v 0 0 0\nv 1 0 0\nf 1 2\n", "", false,
     [](const VyrModel& model, const Peer& peer) {
         ASSERT_EQ(model.trianglecount, 1u);
         EXPECT_EQ(model.triangles[0].vertexidx[2], 2u);
         EXPECT_TRUE(peer.shapes.empty() || peer.shapes[0].mesh.num_face_vertices.empty());
     }},
    // A backslash at a line end continues the line here; the peer reads it as a corner number,
    // which fails the whole file.
    {"LineContinuation", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 \\\n3\n", "", false,
     [](const VyrModel& model, const Peer& peer) {
         EXPECT_EQ(model.trianglecount, 1u);
         EXPECT_FALSE(peer.read);
     }},
    // An o line's name: this library drops the blanks at either end; the peer keeps all after "o ".
    {"ObjectNameBlanks", "o  wing \nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n", "", false,
     [](const VyrModel& model, const Peer& peer) {
         EXPECT_STREQ(model.objects[vyrTriangleObject(&model, 0)], "wing");
         EXPECT_EQ(peer.shapes.at(0).name, " wing ");
     }},
    // A file's own material named "default": this library looks usemtl names up from its own
    // material 0, "default", on, so the file's is never a face's; the peer gives the face the file's.
    // rabbit.mtl, a real export, has one: the names agree there, the colours do not.
    {"FileMaterialNamedDefault", "mtllib m.mtl\nusemtl default\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n",
     "newmtl default\nKd 1 0 1\n", false,
     [](const VyrModel& model, const Peer& peer) {
         EXPECT_EQ(vyrTriangleMaterial(&model, 0), 0u);
         EXPECT_FLOAT_EQ(model.materials[0].diffuse[1], 0.8f);
         EXPECT_FLOAT_EQ(model.materials[1].diffuse[1], 0.0f);
         EXPECT_EQ(peer.shapes.at(0).mesh.material_ids.at(0), 0);
         EXPECT_FLOAT_EQ(peer.materials.at(0).diffuse[1], 0.0f);
     }},
    // d and Tr: the later line wins here; in the peer d wins wherever it stands.
    {"OpacityFromTheLaterLine", kTriangle, "newmtl m\nd 0.5\nTr 0.8\n", false,
     [](const VyrModel& model, const Peer& peer) {
         EXPECT_FLOAT_EQ(only(model).opacity, 0.2f);
         EXPECT_FLOAT_EQ(peer.materials.at(0).dissolve, 0.5f);
     }},
    // Ke with one number: all three here; the peer takes the missing two as 0.
    {"EmissionOfOneNumber", kTriangle, "newmtl m\nKe 0.5\n", false,
     [](const VyrModel& model, const Peer& peer) {
         EXPECT_FLOAT_EQ(only(model).emission[2], 0.5f);
         EXPECT_FLOAT_EQ(peer.materials.at(0).emission[2], 0.0f);
     }},
    // -s with fewer than three numbers before the file name: here the numbers end at the first word
    // that is none; the peer reads three words whatever they are, the file name among them.
    {"ShortScaleBeforeTheName", kTriangle, "newmtl m\nmap_Kd -s 2 brick.png\n", false,
     [](const VyrModel& model, const Peer& peer) {
         EXPECT_STREQ(only(model).maps[VYR_MAP_KD].path, "brick.png");
         EXPECT_FLOAT_EQ(only(model).maps[VYR_MAP_KD].scale[1], 1.0f);
         EXPECT_EQ(peer.materials.at(0).diffuse_texname, "");
     }},
    // -cc: an option here; the peer has none such and takes it for the start of the file name.
    {"ColourCorrection", kTriangle, "newmtl m\nmap_Kd -cc on brick.png\n", false,
     [](const VyrModel& model, const Peer& peer) {
         EXPECT_STREQ(only(model).maps[VYR_MAP_KD].path, "brick.png");
         EXPECT_TRUE(only(model).maps[VYR_MAP_KD].colourcorrect);
         EXPECT_EQ(peer.materials.at(0).diffuse_texname, "-cc on brick.png");
     }},
    // map_Kd without a Kd line: the peer makes the diffuse colour 0.6; here it keeps its default.
    {"DiffuseMapWithoutColour", kTriangle, "newmtl m\nmap_Kd brick.png\n", false,
     [](const VyrModel& model, const Peer& peer) {
         EXPECT_FLOAT_EQ(only(model).diffuse[0], 0.8f);
         EXPECT_FLOAT_EQ(peer.materials.at(0).diffuse[0], 0.6f);
     }},
    // Keywords the peer reads beyond the format: map_disp for disp, Kt for Tf. This library keeps
    // them as lines it does not read.
    {"PeerOnlyKeywords", kTriangle, "newmtl m\nmap_disp bumps.png\nKt 0.1 0.2 0.3\n", false,
     [](const VyrModel& model, const Peer& peer) {
         EXPECT_EQ(only(model).maps[VYR_MAP_DISP].path, nullptr);
         EXPECT_EQ(only(model).given & VYR_GIVEN_TRANSMISSION, 0u);
         ASSERT_EQ(only(model).extracount, 2u);
         EXPECT_STREQ(only(model).extra[0], "map_disp bumps.png");
         EXPECT_EQ(peer.materials.at(0).displacement_texname, "bumps.png");
         EXPECT_FLOAT_EQ(peer.materials.at(0).transmittance[1], 0.2f);
     }},
};

// A case shows as its name in test listings, not as its bytes.
void PrintTo(const Difference& difference, std::ostream* out)
{
    *out << difference.name;
}

class PeerDifferenceTest : public testing::TestWithParam<Difference> {};

TEST_P(PeerDifferenceTest, EachReadsByItsOwnRule)
{
    const Difference& difference = GetParam();
    Model model = loadText(difference.obj, difference.mtl);
    ASSERT_TRUE(model);
    std::string mtl = difference.mtl;
    Peer peer = peerText(difference.obj, &mtl, difference.triangulate);
    difference.check(*model, peer);
}

INSTANTIATE_TEST_SUITE_P(Rules, PeerDifferenceTest, testing::ValuesIn(kDifferences),
                         [](const testing::TestParamInfo<Difference>& info) { return info.param.name; });

} // namespace
