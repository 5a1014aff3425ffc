// Welding time against the number of vectors: a mesh-like input in which every point occurs twice,
// the second time moved by a fraction of the tolerance, through the spatial hash; and the plain scan
// that inputs too fine for the hash fall back to, for comparison.
#include "vyr.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>
#include <vector>

namespace {

std::vector<float> splitVertices(uint32_t count, float tolerance)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<float> position(-1, 1);
    std::uniform_real_distribution<float> nudge(-0.4f * tolerance, 0.4f * tolerance);
    std::vector<float> vectors(3 * (count + size_t(1)));
    for (uint32_t i = 1; i + 1 <= count; i += 2)
        for (int a = 0; a < 3; a++) {
            vectors[3 * i + a] = position(random);
            vectors[3 * (i + 1) + a] = vectors[3 * i + a] + nudge(random);
        }
    return vectors;
}

void merge(benchmark::State& state, float tolerance)
{
    uint32_t count = uint32_t(state.range(0));
    const std::vector<float> input = splitVertices(count, 1e-4f);
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<float> vectors = input;
        uint32_t retained = count;
        state.ResumeTiming();
        float* merged = vyrMergeVectors(vectors.data(), &retained, tolerance);
        benchmark::DoNotOptimize(merged);
        std::free(merged);
        state.counters["retained"] = retained;
    }
    state.SetComplexityN(state.range(0));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void hashed(benchmark::State& state) { merge(state, 1e-4f); }
// A tolerance far below the coordinates' precision leaves the hash and compares with every
// representative.
void plainScan(benchmark::State& state) { merge(state, 1e-30f); }

BENCHMARK(hashed)->RangeMultiplier(8)->Range(1 << 12, 1 << 21)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(plainScan)->RangeMultiplier(4)->Range(1 << 10, 1 << 14)->Unit(benchmark::kMillisecond)->Complexity();

} // namespace
