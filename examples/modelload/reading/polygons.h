// Faces of more than three corners: whether the fan of triangles a face is split into lies inside it,
// the faces left to check at the end of a read, and splitting those that it does not (polygons.cpp).
#ifndef VYR_POLYGONS_H
#define VYR_POLYGONS_H

#include "growing.h"
#include "vyr.h"

#include <cstddef>
#include <cstdint>

namespace vyr {

// Faces of more than three corners left to check once the vertices are all read, as runs of faces
// of one size in a row: face k of the run has the fan triangles first + k * triangles on. Most
// files are all quads or all triangles, so a run spans a whole chunk and keeping one costs nothing.
struct PolygonRun {
    uint32_t first;
    uint32_t triangles; // each face's
    uint32_t faces;
};

// Keeps the face whose fan is the triangles first to first + triangles - 1, in the last run where
// it is that run's next face.
inline void keepPolygon(Growing<PolygonRun>* runs, uint32_t first, uint32_t triangles)
{
    if (runs->size > 0) {
        PolygonRun& last = runs->data[runs->size - 1];
        if (last.triangles == triangles && uint64_t{last.first} + uint64_t{last.faces} * triangles == first) {
            last.faces++;
            return;
        }
    }
    *append(runs, 1) = {first, triangles, 1};
}

// Splits again, in place and into as many triangles, every face of the runs whose fan does not lie
// inside it (polygons.cpp), on up to threads threads, once the model's vertices are all read.
void splitConcaveFaces(VyrModel* model, const Growing<PolygonRun>& runs, unsigned threads);
// The same on the calling thread for the faces of runs whose vertices are numbered up to stored,
// which must all be stored; runs keeps the others.
void splitStoredFaces(VyrModel* model, Growing<PolygonRun>* runs, uint32_t stored);

// Twice the area vector of the fan triangle t, from its first corner.
inline void fanTurn(const float* vertices, const VyrTriangle& t, float* cross)
{
    const float* a = vertices + 3 * size_t(t.vertexidx[0]);
    const float* b = vertices + 3 * size_t(t.vertexidx[1]);
    const float* c = vertices + 3 * size_t(t.vertexidx[2]);
    const float u[] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]}, v[] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    cross[0] = u[1] * v[2] - u[2] * v[1];
    cross[1] = u[2] * v[0] - u[0] * v[2];
    cross[2] = u[0] * v[1] - u[1] * v[0];
}

// Twice the area vector of a face: the sum of its fan triangles'.
inline void faceArea(const float* vertices, const VyrTriangle* fan, uint32_t triangles, float* area)
{
    area[0] = area[1] = area[2] = 0;
    float cross[3];
    for (uint32_t j = 0; j < triangles; j++) {
        fanTurn(vertices, fan[j], cross);
        for (int axis = 0; axis < 3; axis++)
            area[axis] += cross[axis];
    }
}

// Whether a fan triangle whose area vector is cross turns against its face, whose area vector is
// area. A triangle of no area (collinear corners) turns no way.
inline bool turnsAgainst(const float* cross, const float* area)
{
    return cross[0] * area[0] + cross[1] * area[1] + cross[2] * area[2] < 0;
}

// Whether no triangle of the fan from fan on turns against its face, whose area vector is the sum
// of theirs: the rule for every face, as fanLiesInside states it.
inline bool fanTurnsFaceWay(const float* vertices, const VyrTriangle* fan, uint32_t triangles)
{
    float area[3];
    faceArea(vertices, fan, triangles, area);
    float cross[3];
    for (uint32_t j = 0; j < triangles; j++) {
        fanTurn(vertices, fan[j], cross);
        if (turnsAgainst(cross, area))
            return false;
    }
    return true;
}

// fanTurnsFaceWay for the two triangles of a face of four corners, each area vector worked out
// once instead of twice: the same sums and products, so the same result for every input.
inline bool quadFanTurnsFaceWay(const float* vertices, const VyrTriangle* fan)
{
    float first[3], second[3];
    fanTurn(vertices, fan[0], first);
    fanTurn(vertices, fan[1], second);
    const float area[] = {first[0] + second[0], first[1] + second[1], first[2] + second[2]};
    return !turnsAgainst(first, area) && !turnsAgainst(second, area);
}

// Whether the fan of triangles from fan on lies inside its face: no triangle turns against the
// whole face, as in every convex face. One rule for every number of corners, a face of four, as
// most files are made of, in fewer steps; so a quad that is not flat is judged against the whole,
// not by how its two triangles turn to each other. vertices is the array the fan's vertex numbers
// index. Inline, so that the passes can look at most faces as they store them, while their
// vertices are at hand.
inline bool fanLiesInside(const float* vertices, const VyrTriangle* fan, uint32_t triangles)
{
    return triangles == 2 ? quadFanTurnsFaceWay(vertices, fan) : fanTurnsFaceWay(vertices, fan, triangles);
}

// Whether every vertex of a fan is numbered up to last.
inline bool fanNamesUpTo(const VyrTriangle* fan, uint32_t triangles, uint32_t last)
{
    if (fan[0].vertexidx[0] > last || fan[0].vertexidx[1] > last)
        return false;
    for (uint32_t j = 0; j < triangles; j++)
        if (fan[j].vertexidx[2] > last)
            return false;
    return true;
}

// Whether a fan whose vertices are all among the first read entries lies inside its face, where
// that can be told now; else (a vertex to come) the face is checked at the end.
inline bool fanSeenInside(const float* vertices, uint32_t read, const VyrTriangle* fan, uint32_t triangles)
{
    return fanNamesUpTo(fan, triangles, read) && fanLiesInside(vertices, fan, triangles);
}

} // namespace vyr

#endif
