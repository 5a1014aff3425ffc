// Vertex welding: vectors within a tolerance of an earlier representative merge into it.
#include "base.h"
#include "vecmath.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// The result is that of comparing each vector with every representative retained before it, the
// lowest-numbered near one winning. A spatial hash finds the candidates: a representative near v
// lies in a cell that v's tolerance box, widened by 0.1% against rounding, touches, so v looks into
// those cells only; how wide the cells are changes how fast the merge runs, never what it finds.
//
// Wide cells mean that a box seldom crosses a border, so that most vectors look into their own cell
// alone; narrow ones hold fewer representatives. Cells start at kWidest tolerances, and are halved,
// down to kNarrowest, while the vectors of a stretch read many representatives each: dense input
// gets the narrow cells it needs, and a mesh whose points lie far apart keeps one probe per vector.
// A box is narrower than a cell, so it spans one or two cells per axis.
constexpr double kWidest = 64;
constexpr double kNarrowest = 4;
constexpr uint32_t kStretch = 1024;    // vectors between looks at how crowded the cells are
constexpr uint64_t kCrowdedReads = 16; // representatives read per vector that make cells too wide
// Most vectors look into their own cell alone, at a place in the table that no cache predicts: it is
// found and fetched this many vectors ahead, so that the waits overlap.
constexpr uint32_t kFetchAhead = 16;

// Open addressing with linear probing over cells, holding representative numbers. Representatives
// of different cells may share a run; a lookup tests every one in the run it reads, which can only
// find representatives that are near, so sharing costs time, never correctness. Nothing is ever
// removed, so a cell's representatives all lie in the run that starts at its home. Sized once for
// every vector retained, at most half full: nothing is allocated while the merge runs.
struct SpatialHash {
    vyr::Block<uint32_t> slots; // 0: empty
    size_t mask = 0;            // size - 1, the size a power of two
    int shift = 0;              // 64 - log2(size): a home is the hash's top bits
    double width = 0;           // in tolerances
    double inverseWidth = 0;
    double reach = 0;           // in cells
    double limit = 0;           // of a scaled coordinate that cellOf takes, in cells
    uint64_t reads = 0;         // representatives read since the last look at crowding
};

// The cells a vector's box reaches, found ahead of its turn.
struct Ahead {
    bool hashed; // every coordinate finite and inside the limit, so that the cells below are found
    int64_t low[3], high[3];
    size_t home; // of the low cell, the vector's own when the box lies inside one cell
};

struct Merge {
    const float* in;
    uint32_t count;
    float tolerance;
    float* merged;
    uint32_t retained;
};

bool finite3(const float* v)
{
    return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

// A coordinate's cell is cellOf(coordinate * inverseWidth), the box's ends are cellOf of the scaled
// coordinate -+ the scaled reach. cellOf only needs to be monotone: then every representative r
// near v, v - reach < r < v + reach, has its cell among those of v's box. Adding 2^40 makes every
// scaled coordinate positive, so that truncation, a single instruction, rounds it down; the sum's
// rounding, to 2^-12, stays monotone too. Coordinates below 2^38 narrowest cells keep the rounding
// errors of the products and differences under a third of the 0.1% margin, at every width; larger
// ones leave the hash for the plain scan.
constexpr double kPositive = 0x1p40;
constexpr double kLimit = 0x1p38 * kNarrowest;

int64_t cellOf(double scaled)
{
    return int64_t(scaled + kPositive);
}

size_t homeOf(const SpatialHash& hash, const int64_t* cell)
{
    uint64_t h = uint64_t(cell[0]) * 0x9E3779B97F4A7C15ull + uint64_t(cell[1]) * 0xC2B2AE3D27D4EB4Full +
                 uint64_t(cell[2]) * 0x165667B19E3779F9ull;
    return size_t(h >> hash.shift);
}

bool insideOneCell(const Ahead& box)
{
    return box.low[0] == box.high[0] && box.low[1] == box.high[1] && box.low[2] == box.high[2];
}

// Finds the cells of v's box and starts fetching the place in the table of its low cell. A NaN or
// infinite coordinate fails the limit too.
inline __attribute__((always_inline)) void lookAhead(const SpatialHash& hash, const float* v, Ahead* box)
{
    double scaled[3];
    for (int a = 0; a < 3; a++)
        scaled[a] = double(v[a]) * hash.inverseWidth;
    box->hashed = std::fabs(scaled[0]) < hash.limit && std::fabs(scaled[1]) < hash.limit &&
                  std::fabs(scaled[2]) < hash.limit;
    if (!box->hashed)
        return;
    for (int a = 0; a < 3; a++) {
        box->low[a] = cellOf(scaled[a] - hash.reach);
        box->high[a] = cellOf(scaled[a] + hash.reach);
    }
    box->home = homeOf(hash, box->low);
    __builtin_prefetch(&hash.slots[box->home]);
}

// The home of v's own cell; the box's when it lies inside one cell.
size_t ownHome(const SpatialHash& hash, const float* v, const Ahead& box)
{
    if (insideOneCell(box))
        return box.home;
    int64_t cell[3];
    for (int a = 0; a < 3; a++)
        cell[a] = cellOf(double(v[a]) * hash.inverseWidth);
    return homeOf(hash, cell);
}

void insert(SpatialHash* hash, size_t home, uint32_t representative)
{
    size_t s = home;
    while (hash->slots[s])
        s = (s + 1) & hash->mask;
    hash->slots[s] = representative;
}

// The reach is the tolerance widened by 0.1%, against rounding.
void setWidth(SpatialHash* hash, const Merge& merge, double width)
{
    hash->width = width;
    hash->inverseWidth = 1.0 / (width * double(merge.tolerance));
    hash->reach = 1.001 * double(merge.tolerance) * hash->inverseWidth;
    hash->limit = kLimit / width;
}

void allocateHash(SpatialHash* hash, const Merge& merge)
{
    size_t size = 2;
    hash->shift = 63;
    while (size < 2 * size_t(merge.count)) {
        size *= 2;
        hash->shift--;
    }
    hash->slots.reset(vyr::allocateWritten<uint32_t>(size));
    hash->mask = size - 1;
    setWidth(hash, merge, kWidest);
}

// Halves the cells and puts every finite representative into the table again.
void narrowCells(SpatialHash* hash, const Merge& merge)
{
    setWidth(hash, merge, hash->width / 2);
    std::memset(hash->slots.get(), 0, (hash->mask + 1) * sizeof(uint32_t));
    for (size_t r = 1; r <= merge.retained; r++) {
        const float* v = merge.merged + 3 * size_t(r);
        Ahead box;
        lookAhead(*hash, v, &box);
        if (box.hashed)
            insert(hash, ownHome(*hash, v, box), r);
    }
}

// Whether cells can be sized for tolerance: the narrowest cell's inverse width and the reach must be
// finite, which an infinite tolerance fails. Otherwise every vector takes the plain scan.
bool hashable(float tolerance)
{
    return std::isfinite(1.0 / (kNarrowest * double(tolerance))) && std::isfinite(1.001 * double(tolerance));
}

uint32_t retain(Merge* merge, uint32_t i)
{
    merge->retained++;
    std::memcpy(merge->merged + 3 * size_t(merge->retained), merge->in + 3 * size_t(i), 3 * sizeof(float));
    return merge->retained;
}

uint32_t nearestByScan(const Merge& merge, const float* v)
{
    for (size_t r = 1; r <= merge.retained; r++)
        if (vyr::near3(v, merge.merged + 3 * size_t(r), merge.tolerance))
            return r;
    return 0;
}

// The lowest-numbered representative near v among those in the run that starts at home, or best.
uint32_t nearestInRun(SpatialHash* hash, const Merge& merge, const float* v, size_t home, uint32_t best)
{
    uint64_t reads = 0;
    for (size_t s = home; uint32_t r = hash->slots[s]; s = (s + 1) & hash->mask) {
        reads++;
        if ((best == 0 || r < best) && vyr::near3(v, merge.merged + 3 * size_t(r), merge.tolerance))
            best = r;
    }
    hash->reads += reads;
    return best;
}

// The lowest-numbered representative near v among those in the cells v's box reaches; 0 if none.
inline __attribute__((always_inline)) uint32_t nearestInCells(SpatialHash* hash, const Merge& merge, const float* v,
                                                              const Ahead& box)
{
    if (insideOneCell(box))
        return nearestInRun(hash, merge, v, box.home, 0);
    uint32_t best = 0;
    int64_t cell[3];
    for (cell[0] = box.low[0]; cell[0] <= box.high[0]; cell[0]++)
        for (cell[1] = box.low[1]; cell[1] <= box.high[1]; cell[1]++)
            for (cell[2] = box.low[2]; cell[2] <= box.high[2]; cell[2]++)
                best = nearestInRun(hash, merge, v, homeOf(*hash, cell), best);
    return best;
}

// Every stretch of vectors: cells whose vectors read many representatives each are halved in width,
// and the vectors already looked at ahead are looked at again.
void narrowCrowdedCells(SpatialHash* hash, const Merge& merge, size_t next, Ahead* ahead)
{
    if (hash->reads > kCrowdedReads * kStretch && hash->width > kNarrowest) {
        narrowCells(hash, merge);
        for (size_t j = next; j < next + kFetchAhead && j <= merge.count; j++)
            lookAhead(*hash, merge.in + 3 * size_t(j), &ahead[j % kFetchAhead]);
    }
    hash->reads = 0;
}

// The plain scan of vectors first..count: each against every representative retained before it.
template <typename Representative>
void scanFrom(Merge* merge, size_t first, vyr::Progress* progress, Representative representative)
{
    for (size_t i = first; i <= merge->count; i++) {
        progress->update(double(i - 1) / merge->count);
        uint32_t found = nearestByScan(*merge, merge->in + 3 * i);
        representative(i, found ? found : retain(merge, i));
    }
}

// representative(i, r) is told each vector's representative, in input order. The first finite
// vector too large for the hash hands it and all after it to the plain scan. A vector with an
// infinite or NaN component stays here: it is near no other, whichever way it is found.
template <typename Representative>
void mergeHashed(Merge* merge, vyr::Progress* progress, Representative representative)
{
    SpatialHash hash;
    allocateHash(&hash, *merge);
    Ahead ahead[kFetchAhead];
    for (size_t j = 1; j < kFetchAhead && j <= merge->count; j++)
        lookAhead(hash, merge->in + 3 * j, &ahead[j % kFetchAhead]);
    for (size_t i = 1; i <= merge->count; i++) {
        if (i % kStretch == 0) {
            narrowCrowdedCells(&hash, *merge, i, ahead);
            progress->update(double(i - 1) / merge->count);
        }
        if (i + kFetchAhead - 1 <= merge->count) {
            size_t j = i + kFetchAhead - 1;
            lookAhead(hash, merge->in + 3 * j, &ahead[j % kFetchAhead]);
        }
        const Ahead& halfway = ahead[(i + kFetchAhead / 2) % kFetchAhead];
        if (i + kFetchAhead / 2 <= merge->count && halfway.hashed)
            if (uint32_t r = hash.slots[halfway.home])
                __builtin_prefetch(merge->merged + 3 * size_t(r));
        const float* v = merge->in + 3 * i;
        const Ahead& box = ahead[i % kFetchAhead];
        if (!box.hashed && finite3(v))
            return scanFrom(merge, i, progress, representative);
        uint32_t found = box.hashed ? nearestInCells(&hash, *merge, v, box) : 0;
        if (!found) {
            found = retain(merge, i);
            if (box.hashed)
                insert(&hash, ownHome(hash, v, box), found);
        }
        representative(i, found);
    }
}

// Merges vectors[1..count] into merged (room for count + 1), telling representative(i, r) each
// input's representative in input order, after the input has been read; returns the number retained.
template <typename Representative>
uint32_t mergeInto(const float* vectors, uint32_t count, float tolerance, float* merged, vyr::Progress* progress,
                   Representative representative)
{
    Merge merge{vectors, count, tolerance, merged, 0};
    if (!(tolerance > 0)) {
        for (size_t i = 1; i <= count; i++)
            representative(i, retain(&merge, i));
    } else if (hashable(tolerance)) {
        mergeHashed(&merge, progress, representative);
    } else {
        scanFrom(&merge, 1, progress, representative);
    }
    return merge.retained;
}

float* allocateVectors(uint32_t count)
{
    return vyr::allocateArray<float>(3 * (count + size_t(1)));
}

} // namespace

float* vyrMergeVectors(float* vectors, uint32_t* numvectors, float tolerance)
{
    return vyr::exitOnOutOfMemory("vyrMergeVectors", [&] {
        vyr::Progress progress("vyrMergeVectors");
        uint32_t count = *numvectors;
        vyr::Block<float> merged(allocateVectors(count));
        // Nothing is allocated once the merge runs, and no input is read again once its
        // representative is known, so its x can take the index at once.
        *numvectors = mergeInto(vectors, count, tolerance, merged.get(), &progress,
                                [vectors](uint32_t i, uint32_t r) { vectors[3 * size_t(i)] = float(r); });
        return merged.release();
    });
}

namespace {

// The colours of the retained vertices, each its representative's, the first of those merged into
// it; replaces colours, of count entries, with an array of retained entries.
float* representativeColours(float* colours, uint32_t count, const uint32_t* index, uint32_t retained)
{
    float* kept = vyr::allocateArray<float>(3 * (retained + size_t(1)));
    std::fill_n(kept, 3, 1.0f);
    // From the last to the first, so that the first of each merged set is written last.
    for (uint32_t i = count; i >= 1; i--)
        std::copy_n(colours + 3 * size_t(i), 3, kept + 3 * size_t(index[i]));
    std::free(colours);
    return kept;
}

} // namespace

void vyrWeldVertices(VyrModel* model, float tolerance)
{
    vyr::exitOnOutOfMemory("vyrWeldVertices", [&] {
        vyr::Progress progress("vyrWeldVertices");
        uint32_t count = model->vertexcount;
        vyr::Block<float> merged(allocateVectors(count));
        vyr::Block<uint32_t> index(vyr::allocateArray<uint32_t>(count + size_t(1)));
        uint32_t retained = mergeInto(model->vertices, count, tolerance, merged.get(), &progress,
                                      [&index](uint32_t i, uint32_t r) { index[i] = r; });
        // A shrink that the system refuses keeps the larger block, which holds the same vectors.
        float* vertices = static_cast<float*>(vyr::shrink(merged.release(), retained + size_t(1), 3 * sizeof(float)));
        // A number that names no vertex is left alone rather than read outside the index.
        auto repoint = [&](uint32_t& vertex) {
            if (vertex >= 1 && vertex <= count)
                vertex = index[vertex];
        };
        for (uint32_t t = 0; t < model->trianglecount; t++)
            for (uint32_t& corner : model->triangles[t].vertexidx)
                repoint(corner);
        for (uint32_t s = 0; model->segments && s < model->segmentcount; s++)
            for (uint32_t& end : model->segments[s].vertexidx)
                repoint(end);
        for (uint32_t p = 0; model->points && p < model->pointcount; p++)
            repoint(model->points[p]);
        std::free(model->vertices);
        model->vertices = vertices;
        if (model->colors)
            model->colors = representativeColours(model->colors, count, index.get(), retained);
        model->vertexcount = retained;
    });
}
