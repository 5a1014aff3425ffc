// The welding and vertex normals written plainly, without their fast paths: the exact behaviour that the
// library must keep bit for bit, for the differential tests. Test-local names; the same arithmetic,
// allocation and messages as the originals.
#ifndef VYR_TEST_REFERENCE_GEOMETRY_H
#define VYR_TEST_REFERENCE_GEOMETRY_H

#include "base.h"
#include "vecmath.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

namespace vyrtest {

inline float* referenceVectorAt(float* vectors, uint32_t index)
{
    return vectors + 3 * static_cast<size_t>(index);
}

// The uses of every vertex, as corner numbers (3 * triangle + corner), in one flat array: vertex v's
// uses are corners[first[v]] up to corners[first[v + 1]]. Highest-numbered triangle first, so a
// vertex's first use names its reference triangle; within one triangle its corners run in corner
// order, so a triangle that names the vertex twice has each of those corners served once.
struct VertexUses {
    std::vector<size_t> first;
    std::vector<uint32_t> corners;
};

inline VertexUses referenceCollectUses(const VyrModel* model)
{
    VertexUses uses;
    uses.first.assign(static_cast<size_t>(model->vertexcount) + 2, 0);
    uses.corners.resize(3 * static_cast<size_t>(model->trianglecount));
    for (uint32_t t = 0; t < model->trianglecount; t++)
        for (int c = 0; c < 3; c++)
            uses.first[model->triangles[t].vertexidx[c]]++;
    // Each first[v] becomes the end of v's range; placing moves it back to the start.
    for (size_t v = 1; v < uses.first.size(); v++)
        uses.first[v] += uses.first[v - 1];
    for (uint32_t t = 0; t < model->trianglecount; t++)
        for (int c = 2; c >= 0; c--)
            uses.corners[--uses.first[model->triangles[t].vertexidx[c]]] = 3 * t + c;
    return uses;
}

inline void referenceVertexNormals(VyrModel* model, float angle)
{
    VYR_ASSERT(model);
    VYR_ASSERT(model->facetnorms);
    // The cosine of the double argument, so that 90 degrees gives 1.7948968e-09 and 180 exactly -1;
    // beyond 180 degrees as at 180.
    float threshold = static_cast<float>(std::cos(std::min(angle, 180.0f) * 3.14159265 / 180.0));

    // At most one new normal per corner; the array is shrunk to what was used at the end.
    std::free(model->normals);
    float* normals = static_cast<float*>(
        std::calloc(3 * static_cast<size_t>(model->trianglecount) + 1, 3 * sizeof(float)));
    VertexUses uses = referenceCollectUses(model);
    std::vector<unsigned char> averaged(uses.corners.size());
    auto facetOf = [model](uint32_t corner) {
        return referenceVectorAt(model->facetnorms, model->triangles[corner / 3].facetidx);
    };

    uint32_t next = 1;
    for (uint32_t v = 1; v <= model->vertexcount; v++) {
        size_t begin = uses.first[v], end = uses.first[v + 1];
        if (begin == end) {
            vyr::report(stderr, "vyrVertexNormals(): vertex w/o a triangle\n");
            continue;
        }
        const float* reference = facetOf(uses.corners[begin]);
        float average[3] = {0, 0, 0};
        bool summed = false;
        for (size_t i = begin; i < end; i++) {
            const float* facet = facetOf(uses.corners[i]);
            // A NaN facet fails the comparison, so a degenerate triangle is never averaged.
            averaged[i] = vyrDot3(facet, reference) > threshold;
            if (averaged[i]) {
                for (int axis = 0; axis < 3; axis++)
                    average[axis] += facet[axis];
                summed = true;
            }
        }
        uint32_t smoothed = 0;
        if (summed) {
            vyrNormalize3(average);
            smoothed = next++;
            std::memcpy(referenceVectorAt(normals, smoothed), average, sizeof average);
        }
        for (size_t i = begin; i < end; i++) {
            uint32_t corner = uses.corners[i];
            uint32_t index = smoothed;
            if (!averaged[i]) {
                index = next++;
                std::memcpy(referenceVectorAt(normals, index), facetOf(corner), 3 * sizeof(float));
            }
            model->triangles[corner / 3].normalidx[corner % 3] = index;
        }
    }

    model->normalcount = next - 1;
    model->normals = static_cast<float*>(
        std::realloc(normals, 3 * sizeof(float) * (static_cast<size_t>(model->normalcount) + 1)));
}



// The result is that of comparing each vector with every representative retained before it, the
// lowest-numbered near one winning. A spatial hash finds the candidates: cells are four times the
// tolerance wide, so that a vector's tolerance box, widened by 0.1% against rounding, touches only
// one or two cells per axis, and the vector looks into each of those. Retained vectors are pairwise
// not near, so a cell holds a bounded number of them (64 at most) and the merge runs in linear time.
class ReferenceMerger {
public:
    ReferenceMerger(const float* vectors, uint32_t count, float tolerance, float* merged, uint32_t* index)
        : in_(vectors), count_(count), tolerance_(tolerance), merged_(merged), index_(index),
          inverseWidth_(1.0 / (4.0 * double(tolerance))), reach_(1.001 * double(tolerance))
    {
    }

    uint32_t run()
    {
        if (!(tolerance_ > 0)) {
            for (uint32_t i = 1; i <= count_; i++)
                retain(i);
        } else if (hashable()) {
            next_.assign(count_ + size_t(1), 0);
            slots_.assign(1024, Slot{0, 0});
            for (uint32_t i = 1; i <= count_; i++)
                if (uint32_t found = nearestInCells(in_ + 3 * i))
                    index_[i] = found;
                else
                    insert(retain(i));
        } else {
            for (uint32_t i = 1; i <= count_; i++)
                if (uint32_t found = nearestByScan(in_ + 3 * i))
                    index_[i] = found;
                else
                    retain(i);
        }
        return retained_;
    }

private:
    struct Slot {
        uint32_t head; // the representative inserted last into the cell; 0: empty
        uint32_t tag;  // high bits of the cell's hash, so that most other cells are passed over unread
    };

    struct Cell {
        int64_t x, y, z;
        bool operator==(const Cell& other) const { return x == other.x && y == other.y && z == other.z; }
    };

    // Cell numbers stay far inside int64 and the double arithmetic that finds them stays exact to
    // far better than the 0.1% margin; coordinates too large for that fall back to the plain scan.
    // A vector with an infinite or NaN component is near no other, whichever way it is found.
    bool hashable() const
    {
        if (!std::isfinite(inverseWidth_) || !std::isfinite(reach_))
            return false;
        for (size_t k = 3; k < 3 * (count_ + size_t(1)); k++)
            if (std::isfinite(in_[k]) && !(std::fabs(in_[k] * inverseWidth_) < 0x1p38))
                return false;
        return true;
    }

    static bool finite3(const float* v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

    uint32_t retain(uint32_t i)
    {
        retained_++;
        std::memcpy(merged_ + 3 * retained_, in_ + 3 * i, 3 * sizeof(float));
        index_[i] = retained_;
        return retained_;
    }

    uint32_t nearestByScan(const float* v) const
    {
        for (uint32_t r = 1; r <= retained_; r++)
            if (vyrNear3(v, merged_ + 3 * r, tolerance_))
                return r;
        return 0;
    }

    int64_t cellOf(double coordinate) const { return int64_t(std::floor(coordinate * inverseWidth_)); }
    Cell cellOf(const float* v) const { return {cellOf(v[0]), cellOf(v[1]), cellOf(v[2])}; }

    static uint64_t hash(const Cell& c)
    {
        uint64_t h = uint64_t(c.x) * 0x9E3779B97F4A7C15ull ^ uint64_t(c.y) * 0xC2B2AE3D27D4EB4Full ^
                     uint64_t(c.z) * 0x165667B19E3779F9ull;
        return h ^ (h >> 29);
    }

    // The slot of cell c, or the empty slot where it would go.
    Slot& slotOf(const Cell& c)
    {
        uint64_t h = hash(c);
        uint32_t tag = uint32_t(h >> 32);
        size_t mask = slots_.size() - 1;
        for (size_t s = h & mask;; s = (s + 1) & mask) {
            Slot& slot = slots_[s];
            if (slot.head == 0 || (slot.tag == tag && cellOf(merged_ + 3 * slot.head) == c))
                return slot;
        }
    }

    uint32_t nearestInCells(const float* v)
    {
        if (!finite3(v))
            return 0;
        int64_t low[3], high[3];
        for (int a = 0; a < 3; a++) {
            low[a] = cellOf(double(v[a]) - reach_);
            high[a] = cellOf(double(v[a]) + reach_);
        }
        uint32_t best = 0;
        for (int64_t x = low[0]; x <= high[0]; x++)
            for (int64_t y = low[1]; y <= high[1]; y++)
                for (int64_t z = low[2]; z <= high[2]; z++)
                    for (uint32_t r = slotOf({x, y, z}).head; r; r = next_[r])
                        if ((best == 0 || r < best) && vyrNear3(v, merged_ + 3 * r, tolerance_))
                            best = r;
        return best;
    }

    void insert(uint32_t r)
    {
        const float* v = merged_ + 3 * r;
        if (!finite3(v))
            return;
        if (2 * (cells_ + 1) > slots_.size())
            grow();
        Cell cell = cellOf(v);
        Slot& slot = slotOf(cell);
        cells_ += slot.head == 0;
        next_[r] = slot.head;
        slot = {r, uint32_t(hash(cell) >> 32)};
    }

    void grow()
    {
        std::vector<Slot> old = std::move(slots_);
        slots_.assign(old.size() * 2, Slot{0, 0});
        for (const Slot& slot : old)
            if (slot.head)
                slotOf(cellOf(merged_ + 3 * slot.head)) = slot;
    }

    const float* in_;
    uint32_t count_;
    float tolerance_;
    float* merged_;
    uint32_t* index_;
    double inverseWidth_;
    double reach_;
    uint32_t retained_ = 0;
    size_t cells_ = 0;
    std::vector<uint32_t> next_;  // per representative: the one inserted before it into its cell
    std::vector<Slot> slots_;     // open addressing, a power of two in size
};

// Merges vectors[1..count] into merged (room for count + 1) and gives each input its representative
// in index[1..count], as an integer; returns the number retained.
inline uint32_t referenceMergeInto(const float* vectors, uint32_t count, float tolerance, float* merged, uint32_t* index)
{
    return ReferenceMerger(vectors, count, tolerance, merged, index).run();
}

inline float* referenceAllocateVectors(uint32_t count)
{
    return static_cast<float*>(std::calloc(count + size_t(1), 3 * sizeof(float)));
}

inline float* referenceMergeVectors(float* vectors, uint32_t* numvectors, float tolerance)
{
    uint32_t count = *numvectors;
    float* merged = referenceAllocateVectors(count);
    std::vector<uint32_t> index(count + size_t(1));
    *numvectors = referenceMergeInto(vectors, count, tolerance, merged, index.data());
    for (uint32_t i = 1; i <= count; i++)
        vectors[3 * i] = float(index[i]);
    return merged;
}

inline void referenceWeldVertices(VyrModel* model, float tolerance)
{
    uint32_t count = model->vertexcount;
    float* merged = referenceAllocateVectors(count);
    std::vector<uint32_t> index(count + size_t(1));
    uint32_t retained = referenceMergeInto(model->vertices, count, tolerance, merged, index.data());
    for (uint32_t t = 0; t < model->trianglecount; t++)
        for (uint32_t& corner : model->triangles[t].vertexidx)
            // A corner that names no vertex is left alone rather than read outside the index.
            if (corner >= 1 && corner <= count)
                corner = index[corner];
    std::free(model->vertices);
    model->vertexcount = retained;
    model->vertices = referenceAllocateVectors(retained);
    std::memcpy(model->vertices + 3, merged + 3, size_t(retained) * 3 * sizeof(float));
    std::free(merged);
}

inline float* referenceCopyVectors(const float* vectors, uint32_t count)
{
    if (!vectors)
        return nullptr;
    float* copy = static_cast<float*>(std::malloc(3 * sizeof(float) * (count + size_t(1))));
    std::memcpy(copy, vectors, 3 * sizeof(float) * (count + size_t(1)));
    return copy;
}

// A model of what welding and normals read and write: vertices, normals, facet normals and
// triangles, copied; vyrFreeModel releases it.
inline VyrModel* referenceCopyGeometry(const VyrModel* model)
{
    VyrModel* copy = static_cast<VyrModel*>(std::calloc(1, sizeof(VyrModel)));
    copy->vertexcount = model->vertexcount;
    copy->vertices = referenceCopyVectors(model->vertices, model->vertexcount);
    copy->normalcount = model->normalcount;
    copy->normals = referenceCopyVectors(model->normals, model->normalcount);
    copy->facetnormcount = model->facetnormcount;
    copy->facetnorms = referenceCopyVectors(model->facetnorms, model->facetnormcount);
    copy->trianglecount = model->trianglecount;
    copy->triangles = static_cast<VyrTriangle*>(std::malloc(sizeof(VyrTriangle) * (model->trianglecount + 1)));
    std::memcpy(copy->triangles, model->triangles, sizeof(VyrTriangle) * model->trianglecount);
    return copy;
}

// Whether two arrays of count + 1 vectors, either of which may be absent, agree bit for bit.
inline bool referenceSameVectors(const float* a, const float* b, uint32_t count)
{
    return (a == nullptr) == (b == nullptr) &&
           (!a || std::memcmp(a, b, 3 * sizeof(float) * (count + size_t(1))) == 0);
}

// The first of the fields that referenceCopyGeometry copies in which actual differs from expected,
// bit for bit; null when none does.
inline const char* referenceGeometryDifference(const VyrModel* actual, const VyrModel* expected)
{
    if (actual->vertexcount != expected->vertexcount ||
        !referenceSameVectors(actual->vertices, expected->vertices, expected->vertexcount))
        return "vertices";
    if (actual->normalcount != expected->normalcount ||
        !referenceSameVectors(actual->normals, expected->normals, expected->normalcount))
        return "normals";
    if (actual->facetnormcount != expected->facetnormcount ||
        !referenceSameVectors(actual->facetnorms, expected->facetnorms, expected->facetnormcount))
        return "facet normals";
    if (actual->trianglecount != expected->trianglecount ||
        std::memcmp(actual->triangles, expected->triangles, sizeof(VyrTriangle) * expected->trianglecount) != 0)
        return "triangles";
    return nullptr;
}

} // namespace vyrtest

#endif
