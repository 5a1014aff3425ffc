// Facet normals, and per-corner normals smoothed within a crease angle or within smoothing groups.
#include "base.h"
#include "vecmath.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

float* vectorAt(float* vectors, uint32_t index)
{
    return vectors + 3 * size_t(index);
}

// Triangles between progress reports.
constexpr uint32_t kProgressStride = 4096;

// The result depends on the order in which each vertex's uses are met: highest-numbered triangle
// first, and within a triangle its corners in order. Each pass over the triangles runs in that
// order, so that each vertex meets its uses as the definition lists them: its reference first, its
// smoothed sum added up and its copies numbered in that order. A corner whose vertex number lies
// outside the vertices belongs to no vertex and keeps its normal index.
//
// What a vertex gathers, first while its uses are judged, then, once numbered, where its normals
// go. The sum of the facets of its uses within the angle is kept apart, in an array of vectors that
// becomes the normals themselves when the mesh is smooth (see vyrVertexNormals).
struct VertexUses {
    uint32_t reference; // 1 + the facetidx of the reference triangle; 0 while no use is met.
                        // Once numbered: the index of the smoothed normal
    uint32_t copies;    // uses outside the angle, each to keep a copy of its facet.
                        // Once numbered: the index of the next copy
    uint32_t summed;    // some use lies within the angle, so the vertex has a smoothed normal
};

bool belongsToAVertex(const VyrModel* model, uint32_t vertex)
{
    return vertex >= 1 && vertex <= model->vertexcount;
}

// What judging the corners found.
struct Judged {
    size_t normals; // the model will have
    size_t copies;  // corners outside the angle
};

// Judges every corner against its vertex's reference: averaged[t] gets bit c for corner c of
// triangle t within the angle, whose facet is added to its vertex's entry of sums. A corner within
// it is pointed at its vertex's number, which is its smoothed normal's index when every vertex has
// one and no corner is outside the angle: a smooth mesh, the common case, then needs no second
// pass (see vyrVertexNormals).
Judged judgeCorners(VyrModel* model, float threshold, VertexUses* vertices, float* sums,
                    unsigned char* averaged, vyr::Progress* progress)
{
    size_t normals = 0, copies = 0;
    for (uint32_t t = model->trianglecount; t-- > 0;) {
        if (t % kProgressStride == 0)
            progress->update(0.5 * (model->trianglecount - 1 - t) / model->trianglecount);
        VyrTriangle& triangle = model->triangles[t];
        const float* facet = vectorAt(model->facetnorms, triangle.facetidx);
        unsigned char within = 0;
        for (int c = 0; c < 3; c++) {
            if (!belongsToAVertex(model, triangle.vertexidx[c]))
                continue;
            VertexUses& vertex = vertices[triangle.vertexidx[c]];
            if (vertex.reference == 0)
                vertex.reference = triangle.facetidx + 1;
            // A NaN facet fails the comparison, so a degenerate triangle is never averaged.
            if (vyr::dot3(facet, vectorAt(model->facetnorms, vertex.reference - 1)) > threshold) {
                within |= 1 << c;
                float* sum = vectorAt(sums, triangle.vertexidx[c]);
                for (int axis = 0; axis < 3; axis++)
                    sum[axis] += facet[axis];
                normals += !vertex.summed;
                vertex.summed = 1;
                triangle.normalidx[c] = triangle.vertexidx[c];
            } else {
                vertex.copies++;
                copies++;
            }
        }
        averaged[t] = within;
    }
    return {normals + copies, copies};
}

// Vertex by vertex, its smoothed normal first, then its copies: the indices each vertex's normals
// take, and the smoothed normals themselves. A vertex that no triangle uses is reported.
void numberNormals(const VyrModel* model, VertexUses* vertices, float* sums, float* normals)
{
    uint32_t next = 1;
    for (size_t v = 1; v <= model->vertexcount; v++) {
        VertexUses& vertex = vertices[v];
        if (vertex.reference == 0) {
            vyr::report(stderr, "vyrVertexNormals(): vertex w/o a triangle\n");
            continue;
        }
        if (vertex.summed) {
            vyr::normalize3(vectorAt(sums, v));
            std::memcpy(vectorAt(normals, next), vectorAt(sums, v), 3 * sizeof(float));
        }
        vertex.reference = vertex.summed ? next++ : 0;
        uint32_t copies = vertex.copies;
        vertex.copies = next;
        next += copies;
    }
}

// Points every corner at its normal: an averaged one at its vertex's smoothed normal, the others at
// a copy of their facet each.
void assignCorners(VyrModel* model, const unsigned char* averaged, VertexUses* vertices, float* normals,
                   vyr::Progress* progress)
{
    for (uint32_t t = model->trianglecount; t-- > 0;) {
        if (t % kProgressStride == 0)
            progress->update(0.5 + 0.5 * (model->trianglecount - 1 - t) / model->trianglecount);
        VyrTriangle& triangle = model->triangles[t];
        const float* facet = vectorAt(model->facetnorms, triangle.facetidx);
        for (int c = 0; c < 3; c++) {
            if (!belongsToAVertex(model, triangle.vertexidx[c]))
                continue;
            VertexUses& vertex = vertices[triangle.vertexidx[c]];
            if (averaged[t] & (1 << c)) {
                triangle.normalidx[c] = vertex.reference;
            } else {
                triangle.normalidx[c] = vertex.copies++;
                std::memcpy(vectorAt(normals, triangle.normalidx[c]), facet, 3 * sizeof(float));
            }
        }
    }
}

// ---- Smoothing-group normals ----

// One normal that the corners of a vertex in one smoothing group share. A vertex meets few groups,
// so each vertex keeps its shared normals in a short list of its own.
struct SharedNormal {
    uint32_t group;
    uint32_t normal; // its index in the new normals
    uint32_t next;   // 1 + the place of the vertex's next shared normal in the table; 0 at the end
};

struct SharedNormals {
    uint32_t* firstOfVertex; // 1 + the place of each vertex's first shared normal; 0 for none
    std::vector<SharedNormal> table;
};

// A corner shares a normal when it has a vertex and a smoothing group. The corners of a degenerate
// triangle share too, weighing nothing (see facetWeight), so that they get their neighbours' normal.
bool sharesNormal(const VyrModel* model, uint32_t vertex, uint32_t group)
{
    return group != 0 && belongsToAVertex(model, vertex);
}

// A degenerate triangle's facet normal (NaNs where it has no area, infinities where its length
// underflowed) points nowhere.
bool hasDirection(const float* facet)
{
    return std::isfinite(facet[0]) && std::isfinite(facet[1]) && std::isfinite(facet[2]);
}

// How much a triangle's facet normal counts in the normals it shares: its area (doubled, since only
// the ratios count), so that a sliver, whose facet normal is mostly rounding, barely turns them. In
// double, where no product of float coordinates overflows. A triangle whose facet normal points
// nowhere, or with a corner that names no vertex, whose area is unknown, weighs nothing.
double facetWeight(const VyrModel* model, const VyrTriangle& triangle, const float* facet)
{
    if (!hasDirection(facet))
        return 0;
    for (int c = 0; c < 3; c++)
        if (!belongsToAVertex(model, triangle.vertexidx[c]))
            return 0;
    const float* p0 = vectorAt(model->vertices, triangle.vertexidx[0]);
    const float* p1 = vectorAt(model->vertices, triangle.vertexidx[1]);
    const float* p2 = vectorAt(model->vertices, triangle.vertexidx[2]);
    double u[3], v[3];
    for (int axis = 0; axis < 3; axis++) {
        u[axis] = double(p1[axis]) - p0[axis];
        v[axis] = double(p2[axis]) - p0[axis];
    }
    double x = u[1] * v[2] - u[2] * v[1], y = u[2] * v[0] - u[0] * v[2], z = u[0] * v[1] - u[1] * v[0];
    return std::sqrt(x * x + y * y + z * z);
}

// The index of the normal that vertex shares in group, numbered next when it is new.
uint32_t sharedIndex(SharedNormals* shared, uint32_t vertex, uint32_t group, uint32_t* next)
{
    // The place of the last entry met, not a pointer to its link: adding an entry may move the table.
    uint32_t last = 0;
    for (uint32_t at = shared->firstOfVertex[vertex]; at != 0; at = shared->table[at - 1].next) {
        if (shared->table[at - 1].group == group)
            return shared->table[at - 1].normal;
        last = at;
    }
    shared->table.push_back({group, (*next)++, 0});
    uint32_t added = static_cast<uint32_t>(shared->table.size());
    (last ? shared->table[last - 1].next : shared->firstOfVertex[vertex]) = added;
    return shared->table.back().normal;
}

// Points every corner at its normal, numbered in corner order as first met; returns their number.
uint32_t numberGroupNormals(VyrModel* model, SharedNormals* shared, vyr::Progress* progress)
{
    uint32_t next = 1;
    for (uint32_t t = 0; t < model->trianglecount; t++) {
        if (t % kProgressStride == 0)
            progress->update(0.5 * t / model->trianglecount);
        VyrTriangle& triangle = model->triangles[t];
        uint32_t group = vyrTriangleSmoothingGroup(model, t);
        for (int c = 0; c < 3; c++) {
            uint32_t vertex = triangle.vertexidx[c];
            triangle.normalidx[c] = sharesNormal(model, vertex, group)
                                        ? sharedIndex(shared, vertex, group, &next)
                                        : next++;
        }
    }
    return next - 1;
}

// A shared normal is the normalized sum of its corners' facet normals, each weighed by facetWeight;
// one with nothing summed (every triangle there degenerate, or facets that cancel) stays the zero
// vector, where normalizing would divide by zero. Any other corner's is a copy of its facet normal,
// or the zero vector where that points nowhere.
void fillGroupNormals(const VyrModel* model, const SharedNormals& shared, float* normals, vyr::Progress* progress)
{
    for (uint32_t t = 0; t < model->trianglecount; t++) {
        if (t % kProgressStride == 0)
            progress->update(0.5 + 0.5 * t / model->trianglecount);
        const VyrTriangle& triangle = model->triangles[t];
        uint32_t group = vyrTriangleSmoothingGroup(model, t);
        const float* facet = vectorAt(model->facetnorms, triangle.facetidx);
        double weight = group != 0 ? facetWeight(model, triangle, facet) : 0;
        for (int c = 0; c < 3; c++) {
            float* normal = vectorAt(normals, triangle.normalidx[c]);
            if (sharesNormal(model, triangle.vertexidx[c], group)) {
                if (weight > 0)
                    for (int axis = 0; axis < 3; axis++)
                        normal[axis] += static_cast<float>(facet[axis] * weight);
            } else if (hasDirection(facet)) {
                std::memcpy(normal, facet, 3 * sizeof(float));
            }
        }
    }
    for (const SharedNormal& entry : shared.table) {
        float* normal = vectorAt(normals, entry.normal);
        if (vyr::dot3(normal, normal) > 0)
            vyr::normalize3(normal);
    }
}

} // namespace

void vyrComputeFacetNormals(VyrModel* model)
{
    VYR_ASSERT(model);
    VYR_ASSERT(model->vertices);
    vyr::exitOnOutOfMemory("vyrComputeFacetNormals", [&] {
        // Zero-filled, so that entry 0 holds no garbage: every vector array the library makes has it.
        float* facetnorms = vyr::allocateMapped<float>(3 * (model->trianglecount + size_t(1)));
        std::free(model->facetnorms);
        model->facetnorms = facetnorms;
        model->facetnormcount = model->trianglecount;
    });
    for (uint32_t t = 0; t < model->trianglecount; t++) {
        VyrTriangle& triangle = model->triangles[t];
        triangle.facetidx = t + 1;
        const float* p0 = vectorAt(model->vertices, triangle.vertexidx[0]);
        const float* p1 = vectorAt(model->vertices, triangle.vertexidx[1]);
        const float* p2 = vectorAt(model->vertices, triangle.vertexidx[2]);
        float u[3], v[3];
        for (int axis = 0; axis < 3; axis++) {
            u[axis] = p1[axis] - p0[axis];
            v[axis] = p2[axis] - p0[axis];
        }
        float* normal = vectorAt(model->facetnorms, triangle.facetidx);
        vyrCross3(u, v, normal);
        vyrNormalize3(normal);
    }
}

void vyrVertexNormals(VyrModel* model, float angle)
{
    VYR_ASSERT(model);
    VYR_ASSERT(model->facetnorms);
    // The cosine of the double argument, so that 90 degrees gives 1.7948968e-09 and 180 exactly -1.
    // Facets are never further apart than 180 degrees: a larger angle takes them all, as 180 does,
    // where its cosine would turn back and leave out the facets it should take.
    float threshold = static_cast<float>(std::cos(std::min(angle, 180.0f) * 3.14159265 / 180.0));
    vyr::exitOnOutOfMemory("vyrVertexNormals", [&] {
        vyr::Progress progress("vyrVertexNormals");
        const size_t vertexcount = model->vertexcount;
        vyr::Block<VertexUses> vertices(vyr::allocateWritten<VertexUses>(vertexcount + 1));
        vyr::Block<unsigned char> averaged(vyr::allocateMapped<unsigned char>(model->trianglecount));
        // The sums go into the old normals' block, resized: its pages are mostly in memory already,
        // and a smooth mesh's sums become its normals in place. The model holds it at once, so
        // that it never points at a freed block; should resizing fail, it keeps the old normals.
        float* sums = static_cast<float*>(vyr::grow(model->normals, 3 * (vertexcount + 1), sizeof(float)));
        model->normals = sums;
        model->normalcount = model->vertexcount;
        vyr::prefault(sums, 0, 3 * (vertexcount + 1) * sizeof(float));
        std::fill_n(sums, 3 * (vertexcount + 1), 0.0f);
        Judged judged = judgeCorners(model, threshold, vertices.get(), sums, averaged.get(), &progress);
        if (judged.copies == 0 && judged.normals == vertexcount) {
            // Every vertex smoothed and no copy: vertex v's normal is number v, where judging
            // pointed every corner of a vertex already.
            for (size_t v = 1; v <= vertexcount; v++)
                vyr::normalize3(sums + 3 * v);
            return;
        }
        // Entry 0 of the zero-filled block stays 0; every other entry is written below.
        vyr::Block<float> normals(vyr::allocateMapped<float>(3 * (judged.normals + 1)));
        numberNormals(model, vertices.get(), sums, normals.get());
        assignCorners(model, averaged.get(), vertices.get(), normals.get(), &progress);
        std::free(model->normals);
        model->normals = normals.release();
        model->normalcount = uint32_t(judged.normals);
    });
}

void vyrSmoothingGroupNormals(VyrModel* model)
{
    VYR_ASSERT(model);
    VYR_ASSERT(model->facetnorms);
    VYR_ASSERT(model->vertices);
    vyr::exitOnOutOfMemory("vyrSmoothingGroupNormals", [&] {
        vyr::Progress progress("vyrSmoothingGroupNormals");
        vyr::Block<uint32_t> firstOfVertex(vyr::allocateWritten<uint32_t>(model->vertexcount + size_t(1)));
        SharedNormals shared{firstOfVertex.get(), {}};
        uint32_t count = numberGroupNormals(model, &shared, &progress);
        // Zero-filled: entry 0 stays 0 and the shared sums start from it.
        float* normals = vyr::allocateMapped<float>(3 * (count + size_t(1)));
        fillGroupNormals(model, shared, normals, &progress);
        std::free(model->normals);
        model->normals = normals;
        model->normalcount = count;
    });
}
