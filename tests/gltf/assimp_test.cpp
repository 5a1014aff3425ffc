// The glTF writer's files read back by assimp, a second reader written apart from this library
// (tinygltf's read-back is in gltf_test.cpp): a GLB and a .gltf of each fixture give the model's
// triangles by material name and the names of the materials' diffuse textures.
#include "support.h"
#include "vyr.h"
#include "vyrgltf.h"

#include <assimp/Importer.hpp>
#include <assimp/material.h>
#include <assimp/scene.h>
#include <stb/stb_image_write.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using vyrtest::TempDir;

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

// What a reader sees of a model: the triangles per material name, and the diffuse texture of each
// material with triangles by its image's name ("" for none). assimp keeps only the materials that
// triangles use (tinygltf's test checks the list of all), and adds one of its own for none.
struct Seen {
    std::map<std::string, unsigned> triangles;
    std::map<std::string, std::string> textures;
};

std::string fileName(const std::string& path)
{
    size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

Seen seenInModel(const VyrModel* model)
{
    Seen seen;
    std::vector<uint32_t> materials(model->trianglecount);
    vyrTriangleMaterials(model, materials.data());
    for (uint32_t t = 0; t < model->trianglecount; t++)
        seen.triangles[model->materials[materials[t]].name]++;
    for (uint32_t m = 0; m < model->materialcount; m++) {
        const VyrMaterial& material = model->materials[m];
        if (seen.triangles.count(material.name))
            seen.textures[material.name] = material.maps[VYR_MAP_KD].path ? fileName(material.maps[VYR_MAP_KD].path) : "";
    }
    return seen;
}

// The image name of an embedded texture ("*0" names the first of the scene's textures).
std::string textureName(const aiScene* scene, const aiString& path)
{
    const aiTexture* embedded = scene->GetEmbeddedTexture(path.C_Str());
    return embedded ? fileName(embedded->mFilename.C_Str()) : fileName(path.C_Str());
}

Seen seenByAssimp(const aiScene* scene)
{
    Seen seen;
    for (unsigned i = 0; i < scene->mNumMeshes; i++) {
        const aiMesh* mesh = scene->mMeshes[i];
        if (!(mesh->mPrimitiveTypes & aiPrimitiveType_TRIANGLE))
            continue;
        const aiMaterial* material = scene->mMaterials[mesh->mMaterialIndex];
        std::string name = material->GetName().C_Str();
        seen.triangles[name] += mesh->mNumFaces;
        aiString path;
        bool textured = material->GetTexture(aiTextureType_BASE_COLOR, 0, &path) == aiReturn_SUCCESS ||
                        material->GetTexture(aiTextureType_DIFFUSE, 0, &path) == aiReturn_SUCCESS;
        seen.textures[name] = textured ? textureName(scene, path) : "";
    }
    return seen;
}

// A square in two textured materials, one whose image lies in a folder.
std::string writeTexturedModel(const TempDir& dir)
{
    const unsigned char pixels[12] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 0};
    dir.write("maps/keep", "");
    EXPECT_TRUE(stbi_write_png((dir.path() + "/red.png").c_str(), 2, 2, 3, pixels, 6));
    EXPECT_TRUE(stbi_write_png((dir.path() + "/maps/blue.png").c_str(), 2, 2, 3, pixels, 6));
    dir.write("m.mtl", "newmtl red\nKd 1 1 1\nmap_Kd red.png\nnewmtl blue\nKd 1 1 1\nmap_Kd maps/blue.png\n");
    return dir.write("m.obj", "mtllib m.mtl\nv 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n"
                              "usemtl red\nf 1/1 2/2 3/3\nusemtl blue\nf 1/1 3/3 4/4\n");
}

TEST(GltfAssimp, ReadsBackTheTrianglesMaterialsAndTextureNamesOfGlbAndGltf)
{
    TempDir textured;
    std::vector<std::string> inputs = {vyrtest::dataPath("fixtures/cornell_box.obj"),
                                       vyrtest::dataPath("fixtures/rabbit.obj"), writeTexturedModel(textured)};
    for (const std::string& input : inputs) {
        ModelPtr model = load(input);
        ASSERT_TRUE(model);
        Seen expected = seenInModel(model.get());
        for (const char* name : {"out.glb", "out.gltf"}) {
            SCOPED_TRACE(input + " as " + name);
            TempDir out;
            std::string path = out.path() + "/" + name;
            char* error = nullptr;
            ASSERT_TRUE(vyrSaveGLTF(model.get(), path.c_str(), nullptr, &error)) << (error ? error : "");
            Assimp::Importer importer;
            const aiScene* scene = importer.ReadFile(path, 0);
            ASSERT_TRUE(scene) << importer.GetErrorString();
            Seen seen = seenByAssimp(scene);
            EXPECT_EQ(seen.triangles, expected.triangles);
            EXPECT_EQ(seen.textures, expected.textures);
        }
    }
}

} // namespace
