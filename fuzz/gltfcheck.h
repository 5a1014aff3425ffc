// The pipeline's model written as GLB into memory and read back by tinygltf, a glTF reader written
// apart from this library: what it reads must hold every triangle the groups list, every segment,
// point and material, and every GPU vertex once. For the pipeline target where the glTF library is
// built.
#ifndef VYR_FUZZ_GLTFCHECK_H
#define VYR_FUZZ_GLTFCHECK_H

#include "pipeline.h"
#include "vyrgltf.h"

#include <tiny_gltf.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

namespace vyrfuzz {

// Compares five counts taken two ways: expected ones from the model's own fields and its GPU
// arrays, and read-back ones from the accessors and materials of the parsed GLB.
// writeGlbAndReadBack drives the round trip, and peerCounts reduces the parsed model to the same
// struct. Any difference ends in fault, which aborts. Only counts are compared, not coordinates or
// index values. The model is only read, so the caller still releases it.
struct GltfCounts {
    uint64_t triangles, segments, points, materials, vertices;
};

inline void ignoreMessage(const char*, void*) {}

inline GltfCounts peerCounts(const tinygltf::Model& peer)
{
    GltfCounts counts{0, 0, 0, peer.materials.size(), 0};
    std::set<int> positions; // accessors that primitives share are counted once
    for (const tinygltf::Mesh& mesh : peer.meshes)
        for (const tinygltf::Primitive& primitive : mesh.primitives) {
            // tinygltf marks a primitive without indices by a negative accessor number. Such a
            // primitive adds no triangles, segments or points here, though its vertices still
            // count.
            uint64_t indices = primitive.indices >= 0 ? peer.accessors[primitive.indices].count : 0;
            if (primitive.mode == TINYGLTF_MODE_TRIANGLES)
                counts.triangles += indices / 3;
            else if (primitive.mode == TINYGLTF_MODE_LINE)
                counts.segments += indices / 2;
            else if (primitive.mode == TINYGLTF_MODE_POINTS)
                counts.points += indices;
            auto position = primitive.attributes.find("POSITION");
            // insert reports false for an accessor already seen, so two primitives sharing one of
            // 24 positions add 24, not 48.
            if (position != primitive.attributes.end() && positions.insert(position->second).second)
                counts.vertices += peer.accessors[position->second].count;
        }
    return counts;
}

inline void writeGlbAndReadBack(const VyrModel* model)
{
    VyrGltfOptions options = vyrDefaultGltfOptions();
    options.messagehandler = ignoreMessage; // maps that name no image
    void* data = nullptr;
    size_t size = 0;
    char* error = nullptr;
    if (!vyrWriteGLB(model, &options, &data, &size, &error))
        fault(error ? error : "vyrWriteGLB failed without a message");
    tinygltf::TinyGLTF loader;
    tinygltf::Model peer;
    std::string peerError, peerWarning;
    bool loaded = loader.LoadBinaryFromMemory(&peer, &peerError, &peerWarning, static_cast<const unsigned char*>(data),
                                              static_cast<unsigned>(size));
    // The parsed model keeps its own storage, so the GLB bytes can go before the result is looked
    // at, on success and failure alike.
    std::free(data);
    if (!loaded) {
        std::fprintf(stderr, "%s\n", peerError.c_str());
        fault("tinygltf does not read the written GLB");
    }
    // By object, the vertices of segments and points follow those of the triangles, so vertexcount
    // covers all three kinds.
    VyrGpuArrays* arrays = vyrGpuArrays(model, VYR_GPU_BY_OBJECT);
    if (!arrays)
        fault("no GPU arrays");
    uint64_t grouped = 0;
    // Summed over the groups rather than taken from trianglecount: a triangle listed in two groups
    // would count twice, one in no group not at all.
    for (const VyrGroup* group = model->groups; group; group = group->next)
        grouped += group->trianglecount;
    const GltfCounts expected{grouped, model->segmentcount, model->pointcount, model->materialcount, arrays->vertexcount};
    vyrFreeGpuArrays(arrays);
    const GltfCounts got = peerCounts(peer);
    if (got.triangles != expected.triangles || got.segments != expected.segments || got.points != expected.points ||
        got.materials != expected.materials || got.vertices != expected.vertices) {
        std::fprintf(stderr, "written triangles %llu segments %llu points %llu materials %llu vertices %llu, "
                             "read back %llu %llu %llu %llu %llu\n",
                     (unsigned long long)expected.triangles, (unsigned long long)expected.segments,
                     (unsigned long long)expected.points, (unsigned long long)expected.materials,
                     (unsigned long long)expected.vertices, (unsigned long long)got.triangles,
                     (unsigned long long)got.segments, (unsigned long long)got.points,
                     (unsigned long long)got.materials, (unsigned long long)got.vertices);
        fault("the written GLB reads back with other counts");
    }
}

} // namespace vyrfuzz

#endif
