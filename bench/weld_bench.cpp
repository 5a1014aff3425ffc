// Welding and vertex normals, each beside a peer doing the least that could stand in for it, in one
// run:
//   weld: vyrMergeVectors at tolerance 1e-5 against meshopt_generateVertexRemap (which merges exact
//   duplicates only) on the same 1M positions: an unwelded mesh (every corner its own vertex, so
//   each position recurs about six times) and pairs split by a fraction of the tolerance;
//   normals: vyrVertexNormals at 90 degrees against one pass that sums each triangle's facet normal
//   into its three vertices, on a 2M-triangle height field, its vertices in grid order and shuffled.
// The plain scan that inputs too fine for the spatial hash fall back to is timed for scale.
#include "vyr.h"

#include <benchmark/benchmark.h>
#include <meshoptimizer.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <random>
#include <vector>

namespace {

constexpr float kTolerance = 1e-5f;
constexpr uint32_t kWeldCount = 1u << 20;
constexpr uint32_t kGridSide = 1001; // 1001 x 1001 vertices: 2,000,000 triangles

// Vectors numbered from 1, as the library numbers them.
using Vectors = std::vector<float>;

Vectors splitPairs(uint32_t count)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<float> position(-1, 1);
    std::uniform_real_distribution<float> nudge(-0.4f * kTolerance, 0.4f * kTolerance);
    Vectors vectors(3 * (count + size_t(1)));
    for (uint32_t i = 1; i + 1 <= count; i += 2)
        for (int a = 0; a < 3; a++) {
            vectors[3 * i + a] = position(random);
            vectors[3 * (i + 1) + a] = vectors[3 * i + a] + nudge(random);
        }
    return vectors;
}

float height(uint32_t x, uint32_t y)
{
    return 0.05f * std::sin(x * 0.031f) * std::cos(y * 0.027f) + 0.01f * std::sin(x * 0.41f + y * 0.37f);
}

// The corners of a side x side height field's triangles, each stored as a vertex of its own.
Vectors unweldedMesh(uint32_t count)
{
    Vectors vectors(3);
    uint32_t side = 2;
    while (6 * size_t(side) * side < count)
        side++;
    auto corner = [&](uint32_t x, uint32_t y) {
        vectors.insert(vectors.end(), {x / float(side), y / float(side), height(x, y)});
    };
    for (uint32_t y = 0; y < side && vectors.size() / 3 <= count; y++)
        for (uint32_t x = 0; x < side && vectors.size() / 3 <= count; x++) {
            corner(x, y), corner(x + 1, y), corner(x + 1, y + 1);
            corner(x, y), corner(x + 1, y + 1), corner(x, y + 1);
        }
    vectors.resize(3 * (count + size_t(1)));
    return vectors;
}

void mergeVectors(benchmark::State& state, const Vectors& input, float tolerance)
{
    uint32_t count = uint32_t(input.size() / 3 - 1);
    Vectors vectors;
    for (auto _ : state) {
        state.PauseTiming();
        vectors = input;
        state.ResumeTiming();
        uint32_t retained = count;
        float* merged = vyrMergeVectors(vectors.data(), &retained, tolerance);
        benchmark::DoNotOptimize(merged);
        std::free(merged);
        state.counters["retained"] = retained;
    }
    state.SetItemsProcessed(state.iterations() * count);
}

void meshoptRemap(benchmark::State& state, const Vectors& input)
{
    size_t count = input.size() / 3 - 1;
    std::vector<unsigned int> remap(count);
    for (auto _ : state) {
        size_t retained = meshopt_generateVertexRemap(remap.data(), nullptr, count, input.data() + 3, count,
                                                      3 * sizeof(float));
        benchmark::DoNotOptimize(remap.data());
        state.counters["retained"] = double(retained);
    }
    state.SetItemsProcessed(state.iterations() * count);
}

const Vectors& unwelded()
{
    static const Vectors vectors = unweldedMesh(kWeldCount);
    return vectors;
}

const Vectors& split()
{
    static const Vectors vectors = splitPairs(kWeldCount);
    return vectors;
}

void weldUnwelded(benchmark::State& state) { mergeVectors(state, unwelded(), kTolerance); }
void meshoptUnwelded(benchmark::State& state) { meshoptRemap(state, unwelded()); }
void weldSplitPairs(benchmark::State& state) { mergeVectors(state, split(), kTolerance); }
void meshoptSplitPairs(benchmark::State& state) { meshoptRemap(state, split()); }

// A tolerance far below the coordinates' precision leaves the hash and compares with every
// representative.
void weldPlainScan(benchmark::State& state)
{
    static const Vectors vectors = splitPairs(uint32_t(state.range(0)));
    mergeVectors(state, vectors, 1e-30f);
}

// A height field of side x side vertices, two triangles per cell, with facet normals; shuffled
// renumbers the vertices at random, so that neighbours in the mesh lie far apart in memory.
VyrModel* heightField(uint32_t side, bool shuffled)
{
    VyrModel* model = static_cast<VyrModel*>(std::calloc(1, sizeof(VyrModel)));
    model->vertexcount = side * side;
    model->vertices = static_cast<float*>(std::calloc(model->vertexcount + size_t(1), 3 * sizeof(float)));
    std::vector<uint32_t> number(model->vertexcount);
    std::iota(number.begin(), number.end(), 1u);
    if (shuffled)
        std::shuffle(number.begin(), number.end(), std::mt19937(11));
    for (uint32_t y = 0; y < side; y++)
        for (uint32_t x = 0; x < side; x++) {
            float* v = model->vertices + 3 * size_t(number[y * side + x]);
            v[0] = x / float(side), v[1] = y / float(side), v[2] = height(x, y);
        }
    model->trianglecount = 2 * (side - 1) * (side - 1);
    model->triangles = static_cast<VyrTriangle*>(std::calloc(model->trianglecount, sizeof(VyrTriangle)));
    VyrTriangle* triangle = model->triangles;
    for (uint32_t y = 0; y + 1 < side; y++)
        for (uint32_t x = 0; x + 1 < side; x++) {
            uint32_t a = number[y * side + x], b = number[y * side + x + 1];
            uint32_t c = number[(y + 1) * side + x + 1], d = number[(y + 1) * side + x];
            *triangle++ = VyrTriangle{{a, b, c}, {}, {}, 0};
            *triangle++ = VyrTriangle{{a, c, d}, {}, {}, 0};
        }
    vyrComputeFacetNormals(model);
    return model;
}

void vertexNormals(benchmark::State& state)
{
    VyrModel* model = heightField(kGridSide, state.range(0) != 0);
    for (auto _ : state) {
        vyrVertexNormals(model, 90);
        benchmark::DoNotOptimize(model->normals);
        state.counters["normals"] = model->normalcount;
    }
    state.SetItemsProcessed(state.iterations() * model->trianglecount);
    vyrFreeModel(model);
}

// The least any vertex normals can cost: one pass over the triangles adding each facet normal into
// its corners' vertices; the sums are cleared in the loop, allocated outside it.
void summingPass(benchmark::State& state)
{
    VyrModel* model = heightField(kGridSide, state.range(0) != 0);
    std::vector<float> sums(3 * (model->vertexcount + size_t(1)));
    for (auto _ : state) {
        std::fill(sums.begin(), sums.end(), 0.0f);
        for (uint32_t t = 0; t < model->trianglecount; t++) {
            const VyrTriangle& triangle = model->triangles[t];
            const float* facet = model->facetnorms + 3 * size_t(triangle.facetidx);
            for (uint32_t vertex : triangle.vertexidx)
                for (int a = 0; a < 3; a++)
                    sums[3 * size_t(vertex) + a] += facet[a];
        }
        benchmark::DoNotOptimize(sums.data());
    }
    state.SetItemsProcessed(state.iterations() * model->trianglecount);
    vyrFreeModel(model);
}

BENCHMARK(weldUnwelded)->Unit(benchmark::kMillisecond);
BENCHMARK(meshoptUnwelded)->Unit(benchmark::kMillisecond);
BENCHMARK(weldSplitPairs)->Unit(benchmark::kMillisecond);
BENCHMARK(meshoptSplitPairs)->Unit(benchmark::kMillisecond);
BENCHMARK(weldPlainScan)->Arg(1 << 14)->Unit(benchmark::kMillisecond);
BENCHMARK(vertexNormals)->ArgName("shuffled")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(summingPass)->ArgName("shuffled")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
