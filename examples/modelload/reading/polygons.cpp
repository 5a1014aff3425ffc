// Faces of more than three corners. The reader splits every face into the fan of triangles from its
// first corner, which lies inside the face only where each of its triangles turns the face's way,
// as in every convex face; any other face is split again, by ear clipping in its plane, into as many
// triangles, so that every triangle lies inside it. The triangles keep their numbers, and so their
// groups and runs.
#include "base.h"
#include "growing.h"
#include "polygons.h"
#include "statements.h"
#include "threads.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace vyr {

namespace {

// Ear clipping takes time of the square of the corners; a face with more keeps its fan.
constexpr uint32_t kMostClippedCorners = 1024;
// Faces checked by one thread at a time.
constexpr uint32_t kFacesPerChunk = 1 << 16;

struct Point {
    float x, y, z;
};

// The corners of a face in order, recovered from its fan: the first two of the first triangle, then
// the last of each. False where the triangles are not one fan (their hub or shared edge differ).
bool fanCorners(const VyrTriangle* fan, uint32_t triangles, std::vector<Corner>* corners)
{
    auto cornerOf = [](const VyrTriangle& t, int c) {
        return Corner{{t.vertexidx[c], t.uvidx[c], t.normalidx[c]}};
    };
    auto same = [](const Corner& a, const Corner& b) {
        return a.index[0] == b.index[0] && a.index[1] == b.index[1] && a.index[2] == b.index[2];
    };
    corners->assign({cornerOf(fan[0], 0), cornerOf(fan[0], 1)});
    for (uint32_t j = 0; j < triangles; j++) {
        if (!same(cornerOf(fan[j], 0), (*corners)[0]) || !same(cornerOf(fan[j], 1), corners->back()))
            return false;
        corners->push_back(cornerOf(fan[j], 2));
    }
    return true;
}

// Twice the signed area of the triangle a, b, c in the plane of two of the axes.
float turn2d(const float* a, const float* b, const float* c)
{
    return (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]);
}

// Whether p lies in the triangle a, b, c, which turns the face's way (sign), its edges included.
bool inside2d(const float* p, const float* a, const float* b, const float* c, float sign)
{
    return sign * turn2d(a, b, p) >= 0 && sign * turn2d(b, c, p) >= 0 && sign * turn2d(c, a, p) >= 0;
}

// Whether the edge from a towards p leaves a strictly inside the angle at a of the triangle a, b, c,
// which turns the face's way (sign).
bool leavesInto2d(const float* p, const float* a, const float* b, const float* c, float sign)
{
    return sign * turn2d(a, b, p) > 0 && sign * turn2d(a, p, c) > 0;
}

// A face's corners as ear clipping sees them: where each lies (corners at one place are told apart
// from corners that only meet in the plane), whether another corner lies at its place, its two
// coordinates in the plane, and the sign of a turn the face's way there.
struct Plane {
    const std::vector<Point>* points;
    std::vector<uint8_t> shared;
    std::vector<float> flat;
    float sign;
    std::vector<uint32_t> order; // markShared's, kept for the next face
};

// What splitting a face works in, kept from face to face by the thread splitting them, so that a
// file of many faces to split does not allocate for each.
struct Scratch {
    std::vector<Corner> corners;
    std::vector<Point> points;
    Plane plane;
    std::vector<uint32_t> left;      // corners not yet clipped
    std::vector<uint32_t> triangles; // clipEars' result
};

const float* at(const Plane& plane, uint32_t k)
{
    return &plane.flat[2 * size_t(k)];
}

bool samePlace(const Plane& plane, uint32_t j, uint32_t k)
{
    const Point& p = (*plane.points)[j];
    const Point& q = (*plane.points)[k];
    return p.x == q.x && p.y == q.y && p.z == q.z;
}

// Marks each corner whose place another corner shares, in n log n steps: sorted by the bits of their
// coordinates (a negative zero taken as zero), corners at one place are neighbours.
void markShared(Plane* plane)
{
    const std::vector<Point>& points = *plane->points;
    auto bits = [&](uint32_t k) {
        const float xyz[] = {points[k].x + 0.0f, points[k].y + 0.0f, points[k].z + 0.0f};
        std::array<uint32_t, 3> key;
        std::memcpy(key.data(), xyz, sizeof xyz);
        return key;
    };
    std::vector<uint32_t>& order = plane->order;
    order.resize(points.size());
    for (uint32_t k = 0; k < order.size(); k++)
        order[k] = k;
    std::sort(order.begin(), order.end(), [&](uint32_t j, uint32_t k) { return bits(j) < bits(k); });
    plane->shared.assign(points.size(), 0);
    for (size_t i = 1; i < order.size(); i++)
        if (samePlace(*plane, order[i - 1], order[i]))
            plane->shared[order[i - 1]] = plane->shared[order[i]] = 1;
}

// Whether the corner left[j], not one of the ear's, keeps the ear from being cut: it lies in the ear.
// A corner at the place of one of the ear's, where the outline passes twice (the two ends of a bridge
// walked in to a hole and out, a point where the face touches itself), lies on the ear, not in it;
// it keeps the ear only where one of its edges leaves that place into the ear's angle there.
bool blocksEar(const Plane& plane, const std::vector<uint32_t>& left, size_t j, const uint32_t (&ear)[3])
{
    for (int k = 0; plane.shared[left[j]] && k < 3; k++) {
        if (!samePlace(plane, left[j], ear[k]))
            continue;
        const float* before = at(plane, left[(j + left.size() - 1) % left.size()]);
        const float* after = at(plane, left[(j + 1) % left.size()]);
        const float* corner = at(plane, ear[k]);
        const float* next = at(plane, ear[(k + 1) % 3]);
        const float* last = at(plane, ear[(k + 2) % 3]);
        return leavesInto2d(before, corner, next, last, plane.sign) ||
               leavesInto2d(after, corner, next, last, plane.sign);
    }
    return inside2d(at(plane, left[j]), at(plane, ear[0]), at(plane, ear[1]), at(plane, ear[2]), plane.sign);
}

// The place in left of the corner to cut next. A corner whose neighbours lie at one place, which the
// outline walks out to and straight back, goes first: its triangle has no area, and the face without
// it covers as much (it is what a face touching itself leaves once one side is cut away). Else the
// first ear: a corner that turns the face's way and whose triangle nothing blocks. A face with neither
// (one that crosses itself) gives up its first corner anyway, so that the count stays.
size_t nextEar(const Plane& plane, const std::vector<uint32_t>& left)
{
    const size_t n = left.size();
    auto before = [&](size_t i) { return left[(i + n - 1) % n]; };
    auto after = [&](size_t i) { return left[(i + 1) % n]; };
    for (size_t j = 0; j < n; j++)
        if (plane.shared[left[j]] && samePlace(plane, left[j], left[(j + 2) % n]))
            return (j + 1) % n;
    for (size_t i = 0; i < n; i++) {
        const uint32_t ear[] = {before(i), left[i], after(i)};
        if (plane.sign * turn2d(at(plane, ear[0]), at(plane, ear[1]), at(plane, ear[2])) <= 0)
            continue;
        bool empty = true;
        for (size_t j = 0; j < n && empty; j++)
            empty = left[j] == ear[0] || left[j] == ear[1] || left[j] == ear[2] || !blocksEar(plane, left, j, ear);
        if (empty)
            return i;
    }
    return 0;
}

// The triangles of the face by ear clipping, as corner numbers in the face, each turning its way
// (see nextEar), into scratch->triangles.
void clipEars(const std::vector<Point>& points, const Point& area, Scratch* scratch)
{
    // The plane of the two axes on which the face has the most area, taken in their cyclic order (y
    // z, z x or x y), in which a face turns as its area vector's third axis says.
    float weights[] = {std::abs(area.x), std::abs(area.y), std::abs(area.z)};
    int drop = weights[0] >= weights[1] && weights[0] >= weights[2] ? 0 : weights[1] >= weights[2] ? 1 : 2;
    Plane& plane = scratch->plane;
    plane.points = &points;
    plane.sign = (drop == 0 ? area.x : drop == 1 ? area.y : area.z) < 0 ? -1.0f : 1.0f;
    markShared(&plane);
    plane.flat.clear();
    for (const Point& p : points) {
        const float xyz[] = {p.x, p.y, p.z};
        plane.flat.push_back(xyz[(drop + 1) % 3]);
        plane.flat.push_back(xyz[(drop + 2) % 3]);
    }
    std::vector<uint32_t>& left = scratch->left;
    std::vector<uint32_t>& triangles = scratch->triangles;
    left.resize(points.size());
    triangles.clear();
    for (uint32_t k = 0; k < left.size(); k++)
        left[k] = k;
    while (left.size() > 3) {
        size_t ear = nextEar(plane, left);
        triangles.insert(triangles.end(), {left[(ear + left.size() - 1) % left.size()], left[ear],
                                           left[(ear + 1) % left.size()]});
        left.erase(left.begin() + static_cast<ptrdiff_t>(ear));
    }
    triangles.insert(triangles.end(), left.begin(), left.end());
}

void splitFace(VyrModel* model, VyrTriangle* fan, uint32_t triangles, Scratch* scratch)
{
    std::vector<Corner>& corners = scratch->corners;
    if (fanLiesInside(model->vertices, fan, triangles) || triangles + 2 > kMostClippedCorners ||
        !fanCorners(fan, triangles, &corners))
        return;
    float area[3];
    faceArea(model->vertices, fan, triangles, area);
    scratch->points.clear();
    for (const Corner& corner : corners) {
        const float* v = model->vertices + 3 * size_t(corner.index[VERTEX]);
        scratch->points.push_back({v[0], v[1], v[2]});
    }
    clipEars(scratch->points, {area[0], area[1], area[2]}, scratch);
    const std::vector<uint32_t>& clipped = scratch->triangles;
    for (uint32_t j = 0; j < triangles; j++) {
        const Corner& a = corners[clipped[3 * j]];
        const Corner& b = corners[clipped[3 * j + 1]];
        const Corner& c = corners[clipped[3 * j + 2]];
        setCorners(&fan[j], a, b, c);
    }
}

} // namespace

void splitConcaveFaces(VyrModel* model, const Growing<PolygonRun>& runs, unsigned threads)
{
    // Pieces of at most kFacesPerChunk faces of one run each, so that a run of a whole file's quads
    // is shared out among the threads.
    std::vector<PolygonRun> pieces;
    for (size_t r = 0; r < runs.size; r++)
        for (uint32_t done = 0; done < runs.data[r].faces; done += kFacesPerChunk) {
            const PolygonRun& run = runs.data[r];
            pieces.push_back({run.first + done * run.triangles, run.triangles,
                              std::min<uint32_t>(kFacesPerChunk, run.faces - done)});
        }
    // Threads only for the pieces there are: starting one costs more than splitting the few faces
    // that most files have, and a file without any needs none.
    if (pieces.empty())
        return;
    unsigned workers = static_cast<unsigned>(std::min<size_t>(std::max(threads, 1u), pieces.size()));
    // A worker's scratch serves all its pieces: faces that do not follow one another each make a
    // run, and so a piece, of their own.
    std::vector<Scratch> scratch(workers);
    runChunks(pieces.size(), workers, [&](unsigned worker, size_t piece) {
        const PolygonRun& run = pieces[piece];
        for (uint32_t k = 0; k < run.faces; k++)
            splitFace(model, model->triangles + run.first + k * run.triangles, run.triangles, &scratch[worker]);
    });
}

void splitStoredFaces(VyrModel* model, Growing<PolygonRun>* runs, uint32_t stored)
{
    Growing<PolygonRun> later;
    Scratch scratch;
    for (size_t r = 0; r < runs->size; r++) {
        const PolygonRun run = runs->data[r];
        for (uint32_t k = 0; k < run.faces; k++) {
            uint32_t first = run.first + k * run.triangles;
            if (fanNamesUpTo(model->triangles + first, run.triangles, stored))
                splitFace(model, model->triangles + first, run.triangles, &scratch);
            else
                keepPolygon(&later, first, run.triangles);
        }
    }
    std::free(runs->data);
    *runs = later;
}

} // namespace vyr
