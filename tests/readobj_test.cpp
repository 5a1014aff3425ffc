// The OBJ reader: tokens, faces, groups, materials, bad input and its messages, real files.
#include "polygons.h"
#include "support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using vyrtest::TempDir;

// Each triangle as "v/t/n v/t/n v/t/n", triangles joined by "|".
std::string triangleText(const VyrModel* model)
{
    std::string text;
    for (uint32_t i = 0; i < model->trianglecount; i++) {
        const VyrTriangle& t = model->triangles[i];
        text += i ? "|" : "";
        for (int c = 0; c < 3; c++)
            text += (c ? " " : "") + std::to_string(t.vertexidx[c]) + "/" + std::to_string(t.uvidx[c]) + "/" +
                    std::to_string(t.normalidx[c]);
        EXPECT_EQ(t.facetidx, 0u);
    }
    return text;
}

// Each group, newest first, as "name:material:triangle numbers"; checks the counts add up.
std::string groupText(const VyrModel* model)
{
    std::string text;
    uint32_t groups = 0, triangles = 0;
    for (const VyrGroup* g = model->groups; g; g = g->next, groups++) {
        text += std::string(groups ? "|" : "") + "[" + g->name + "]:" + std::to_string(g->material) + ":";
        for (uint32_t i = 0; i < g->trianglecount; i++)
            text += (i ? " " : "") + std::to_string(g->triangleidx[i]);
        triangles += g->trianglecount;
    }
    EXPECT_EQ(groups, model->groupcount);
    EXPECT_EQ(triangles, model->trianglecount);
    return text;
}

struct Read {
    TempDir dir;
    VyrModel* model = nullptr;
    explicit Read(const std::string& obj, const std::string& mtl = "")
    {
        if (!mtl.empty())
            dir.write("m.mtl", mtl);
        model = vyrReadOBJ(dir.write("m.obj", obj).c_str());
    }
    ~Read() { vyrFreeModel(model); }
};

const char kFourVertices[] = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 0 0 1\n";

TEST(ReadObjFaces, FormsFansAndKeptNumbers)
{
    const std::string longFace = "f" + std::string(126, 'x') + "1 2 3\n";
    struct Case {
        const char* lines;
        const char* triangles;
    } cases[] = {
        {"f 1 2 3 4\n", "1/0/0 2/0/0 3/0/0|1/0/0 3/0/0 4/0/0"},
        {"f 1 2 3 4 5\n", "1/0/0 2/0/0 3/0/0|1/0/0 3/0/0 4/0/0|1/0/0 4/0/0 5/0/0"},
        {"f 1/4/7 2/5/8 3/6/9\n", "1/4/7 2/5/8 3/6/9"},
        {"f 1//7 2//8 3//9\n", "1/0/7 2/0/8 3/0/9"},
        {"f 1/4 2/5 3/6 4/1\n", "1/4/0 2/5/0 3/6/0|1/4/0 3/6/0 4/1/0"},
        // Two corners: corner 2 keeps the numbers of corner 1.
        {"f 1 2\ng\n", "1/0/0 2/0/0 2/0/0"},
        // The comment stops the corners and is skipped as a line of its own.
        {"f 1 2 3 # 4 5\nf 3 2 1\n", "1/0/0 2/0/0 3/0/0|3/0/0 2/0/0 1/0/0"},
        // Corners across line ends; a blank after a slash leaves the place empty, so 3 is a corner
        // of its own, and both keep the face's last normal number.
        {"f 1/1/1\n 2/2/2 \t3/3/ 3\n", "1/1/1 2/2/2 3/3/2|1/1/1 3/3/2 3/3/2"},
        // A later corner that lacks its normal keeps the face's last normal number.
        {"f 1/1/1 2/2/2 3/3\n", "1/1/1 2/2/2 3/3/2"},
        // The first corner decides the form: 2 and 3 are read as "%d//%d", so 2's slashes are missing.
        {"f 1//1 2 3 4//4\n", "1/0/1 2/0/1 3/0/1|1/0/1 3/0/1 4/0/4"},
        // Relative numbers count back from the latest entry read so far.
        {"f -5 -4 -3/-1\nf -1 -2 -3\n", "1/0/0 2/0/0 3/0/0|5/0/0 4/0/0 3/0/0"},
        // The f token is cut at 127 characters; its rest is the first corner.
        {longFace.c_str(), "1/0/0 2/0/0 3/0/0"},
        // Face at the very end of the file without a line end.
        {"f 3 4 5", "3/0/0 4/0/0 5/0/0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        Read read(std::string(kFourVertices) + "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nvt 0.5 0.5\nvt 1 1\n" +
                  "vn 0 0 1\nvn 0 1 0\nvn 1 0 0\nvn 0 0 1\nvn 0 0 1\nvn 0 0 1\nvn 0 1 0\nvn 1 0 0\nvn 0 0 1\n" + c.lines);
        EXPECT_EQ(triangleText(read.model), c.triangles);
    }
}

// A face keeps its fan wherever every fan triangle turns the face's way (convex faces, collinear
// corners); any other is split in its plane so that every triangle lies inside it, with as many
// triangles, each turning the face's way.
TEST(ReadObjFaces, ConcaveFacesAreSplitInsideThemselves)
{
    const struct {
        const char* vertices;
        const char* face;
        const char* triangles;
    } cases[] = {
        // A square, and one with a corner on an edge: the fan, triangle for triangle.
        {"v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n", "f 1 2 3 4\n", "1/0/0 2/0/0 3/0/0|1/0/0 3/0/0 4/0/0"},
        {"v 0 0 0\nv 1 0 0\nv 2 0 0\nv 2 1 0\nv 0 1 0\n", "f 1 2 3 4 5\n",
         "1/0/0 2/0/0 3/0/0|1/0/0 3/0/0 4/0/0|1/0/0 4/0/0 5/0/0"},
        // A dart whose reflex corner is the hub: its fan lies inside, and is kept.
        {"v 0 0 0\nv 1 -1 0\nv 0 1 0\nv -1 -1 0\n", "f 1 2 3 4\n", "1/0/0 2/0/0 3/0/0|1/0/0 3/0/0 4/0/0"},
        // The same dart from another corner: the fan would leave it, the split does not.
        {"v 0 0 0\nv 1 -1 0\nv 0 1 0\nv -1 -1 0\n", "f 2 3 4 1\n", "1/0/0 2/0/0 3/0/0|3/0/0 4/0/0 1/0/0"},
        // A quad of a real model folded along its fan's diagonal, by 96 degrees: its two triangles
        // turn against each other, but neither against the whole face, so it keeps its fan.
        {"v -2.369062 1.025123 4.853892\nv -2.33 1.009498 4.81483\nv -2.369062 1.150123 4.916392\n"
         "v -2.3925 1.103248 4.84608\n",
         "f 1 2 3 4\n", "1/0/0 2/0/0 3/0/0|1/0/0 3/0/0 4/0/0"},
        // An L in the x-z plane from a corner that does not see all of it, its corners kept with their
        // texture numbers.
        {"v 0 0 0\nv 2 0 0\nv 2 0 1\nv 1 0 1\nv 1 0 2\nv 0 0 2\nvt 0 0\n",
         "f 2/1 3/1 4/1 5/1 6/1 1/1\n", "1/1/0 2/1/0 3/1/0|1/1/0 3/1/0 4/1/0|1/1/0 4/1/0 5/1/0|5/1/0 6/1/0 1/1/0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.face);
        Read read(std::string(c.vertices) + c.face);
        EXPECT_EQ(triangleText(read.model), c.triangles);
    }
    // A star that crosses itself still gives three triangles of its corners.
    Read star("v 0 1 0\nv 0.6 -0.8 0\nv -0.95 0.3 0\nv 0.95 0.3 0\nv -0.6 -0.8 0\nf 1 2 3 4 5\n");
    EXPECT_EQ(star.model->trianglecount, 3u);
}

// A random turn (a unit quaternion) and move, which puts the plane z = 0 anywhere.
struct Placement {
    float q[4], offset[3];
    void place(float x, float y, float z, float* out) const
    {
        const float w = q[0], i = q[1], j = q[2], k = q[3];
        out[0] = (1 - 2 * (j * j + k * k)) * x + 2 * (i * j - w * k) * y + 2 * (i * k + w * j) * z + offset[0];
        out[1] = 2 * (i * j + w * k) * x + (1 - 2 * (i * i + k * k)) * y + 2 * (j * k - w * i) * z + offset[1];
        out[2] = 2 * (i * k - w * j) * x + 2 * (j * k + w * i) * y + (1 - 2 * (i * i + j * j)) * z + offset[2];
    }
};

Placement randomPlacement(std::mt19937* random)
{
    std::normal_distribution<float> normal;
    std::uniform_real_distribution<float> far(-100, 100);
    Placement placement;
    float length = 0;
    for (float& part : placement.q) {
        part = normal(*random);
        length += part * part;
    }
    for (float& part : placement.q)
        part /= std::sqrt(length);
    for (float& axis : placement.offset)
        axis = far(*random);
    return placement;
}

// Flat faces turned into random planes: convex ones of 4 to 8 corners keep their fan; a dart keeps
// it from its reflex corner or its tip, whose diagonal lies inside, and from either other corner is
// cut into other triangles. Every triangle turns the face's way.
TEST(ReadObjFaces, ConvexFacesKeepTheirFanAndDartsAreClippedInAnyPlane)
{
    std::mt19937 random(11);
    std::uniform_real_distribution<float> unit(0, 1);
    struct Face {
        std::vector<uint32_t> corners; // vertex numbers in the face's order
        float normal[3];
        bool fan;
    };
    std::vector<Face> faces;
    std::string obj;
    uint32_t vertices = 0;
    // A face of the corners xy (counterclockwise) from corner start on, placed in a random plane.
    auto addFace = [&](const std::vector<float>& xy, uint32_t start, bool fan) {
        Placement placement = randomPlacement(&random);
        Face face{{}, {}, fan};
        uint32_t count = static_cast<uint32_t>(xy.size() / 2);
        for (uint32_t k = 0; k < count; k++) {
            float at[3];
            placement.place(xy[2 * k], xy[2 * k + 1], 0, at);
            char line[96];
            std::snprintf(line, sizeof line, "v %.9g %.9g %.9g\n", at[0], at[1], at[2]);
            obj += line;
            face.corners.push_back(vertices + 1 + (start + k) % count);
        }
        vertices += count;
        float origin[3], x[3], y[3];
        placement.place(0, 0, 0, origin);
        placement.place(1, 0, 0, x);
        placement.place(0, 1, 0, y);
        const float u[] = {x[0] - origin[0], x[1] - origin[1], x[2] - origin[2]};
        const float w[] = {y[0] - origin[0], y[1] - origin[1], y[2] - origin[2]};
        face.normal[0] = u[1] * w[2] - u[2] * w[1];
        face.normal[1] = u[2] * w[0] - u[0] * w[2];
        face.normal[2] = u[0] * w[1] - u[1] * w[0];
        obj += "f";
        for (uint32_t corner : face.corners)
            obj += " " + std::to_string(corner);
        obj += "\n";
        faces.push_back(face);
    };
    const float kPi = 3.14159265f;
    for (int round = 0; round < 200; round++) {
        // Corners on an ellipse at angles spread around it.
        uint32_t count = 4 + round % 5;
        float a = 0.2f + 3 * unit(random), b = 0.2f + 3 * unit(random), turn = 2 * kPi * unit(random);
        std::vector<float> ellipse;
        for (uint32_t k = 0; k < count; k++) {
            float angle = turn + 2 * kPi * (k + 0.8f * unit(random)) / count;
            ellipse.insert(ellipse.end(), {a * std::cos(angle), b * std::sin(angle)});
        }
        addFace(ellipse, 0, true);
        // Tip, left wing, notch (the reflex corner), right wing: from the tip (0) and the notch (2)
        // the fan lies inside.
        float wing = 0.3f + unit(random), notch = -0.7f + 1.2f * unit(random);
        addFace({0, 1 + unit(random), -wing, -1, 0, notch, wing, -1}, round % 4, round % 2 == 0);
    }
    Read read(obj);
    uint32_t t = 0;
    for (const Face& face : faces) {
        SCOPED_TRACE("face of vertices from " + std::to_string(face.corners[0]));
        bool fan = true;
        for (size_t j = 1; j + 1 < face.corners.size(); j++, t++) {
            ASSERT_LT(t, read.model->trianglecount);
            const VyrTriangle& triangle = read.model->triangles[t];
            const uint32_t fanCorners[] = {face.corners[0], face.corners[j], face.corners[j + 1]};
            fan = fan && std::equal(fanCorners, fanCorners + 3, triangle.vertexidx);
            float turn[3];
            vyr::fanTurn(read.model->vertices, triangle, turn);
            EXPECT_GT(turn[0] * face.normal[0] + turn[1] * face.normal[1] + turn[2] * face.normal[2], 0)
                << "triangle " << j;
        }
        EXPECT_EQ(fan, face.fan);
    }
    EXPECT_EQ(t, read.model->trianglecount);
}

// The quad form of the fan rule against the rule for every face, on quads of every kind: corners
// anywhere, on a small grid (flat ones, corners on a line or repeated), folded ones, and floats of
// any bit pattern, infinities and NaN among them. Each kind gives both answers.
TEST(ReadObjFaces, TheQuadFormOfTheFanRuleJudgesAsTheRuleForEveryFace)
{
    std::mt19937 random(5);
    std::uniform_real_distribution<float> anywhere(-1, 1);
    std::uniform_int_distribution<int> grid(-2, 2);
    std::uniform_int_distribution<uint32_t> bits;
    const VyrTriangle fan[2] = {{{1, 2, 3}, {}, {}, 0}, {{1, 3, 4}, {}, {}, 0}};
    float vertices[3 * 5] = {};
    const int kKinds = 4;
    int kept[kKinds] = {}, rounds = 400000;
    for (int round = 0; round < rounds; round++) {
        int kind = round % kKinds;
        for (int k = 3; k < 15; k++) {
            uint32_t pattern = bits(random);
            std::memcpy(&vertices[k], &pattern, sizeof pattern);
            if (kind == 0)
                vertices[k] = anywhere(random);
            else if (kind == 1)
                vertices[k] = static_cast<float>(grid(random));
        }
        if (kind == 2) {
            // A quad folded along its diagonal 1-3, the line x = y, by any angle, then placed.
            Placement placement = randomPlacement(&random);
            float fold = 3.14159265f * anywhere(random), side = 1 + anywhere(random);
            const float corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, side}};
            for (int c = 0; c < 4; c++) {
                float x = corners[c][0], y = corners[c][1], z = 0;
                if (c == 3) {
                    // (x, y) is along (1, 1) + across (1, -1); the across part turns up.
                    float along = (x + y) / 2, across = (x - y) / 2;
                    x = along + across * std::cos(fold);
                    y = along - across * std::cos(fold);
                    z = across * std::sqrt(2.0f) * std::sin(fold);
                }
                placement.place(x, y, z, &vertices[3 * (c + 1)]);
            }
        }
        bool quad = vyr::quadFanTurnsFaceWay(vertices, fan);
        ASSERT_EQ(quad, vyr::fanTurnsFaceWay(vertices, fan, 2)) << "round " << round;
        kept[kind] += quad;
    }
    for (int kind = 0; kind < kKinds; kind++) {
        SCOPED_TRACE("kind " + std::to_string(kind));
        EXPECT_GT(kept[kind], rounds / kKinds / 100);
        EXPECT_LT(kept[kind], rounds / kKinds - rounds / kKinds / 100);
    }
}

// Twice the signed area of triangle t of a model in the x-y plane.
float turnXY(const VyrModel* model, uint32_t t)
{
    const float* a = model->vertices + 3 * size_t(model->triangles[t].vertexidx[0]);
    const float* b = model->vertices + 3 * size_t(model->triangles[t].vertexidx[1]);
    const float* c = model->vertices + 3 * size_t(model->triangles[t].vertexidx[2]);
    return (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]);
}

// Whether triangle t of a model, in the x-y plane, holds the point p strictly inside, either way round.
bool holdsXY(const VyrModel* model, uint32_t t, const float* p)
{
    float turns[3];
    for (int k = 0; k < 3; k++) {
        const float* a = model->vertices + 3 * size_t(model->triangles[t].vertexidx[k]);
        const float* b = model->vertices + 3 * size_t(model->triangles[t].vertexidx[(k + 1) % 3]);
        turns[k] = (b[0] - a[0]) * (p[1] - a[1]) - (b[1] - a[1]) * (p[0] - a[0]);
    }
    return (turns[0] > 0 && turns[1] > 0 && turns[2] > 0) || (turns[0] < 0 && turns[1] < 0 && turns[2] < 0);
}

// A five-pointed star drawn as its outline of ten corners, from a tip whose fan leaves it; its area.
std::string starOutline(double* area)
{
    std::string obj;
    *area = 0;
    const double kPi = 3.14159265358979;
    for (int k = 0; k < 10; k++) {
        double radius = k % 2 == 0 ? 1.0 : 0.4, angle = kPi / 2 + k * kPi / 5;
        double next = (k + 1) % 2 == 0 ? 1.0 : 0.4, nextAngle = kPi / 2 + (k + 1) * kPi / 5;
        *area += radius * next * std::sin(nextAngle - angle) / 2;
        obj += "v " + std::to_string(radius * std::cos(angle)) + " " + std::to_string(radius * std::sin(angle)) + " 0\n";
    }
    return obj + "f 1 2 3 4 5 6 7 8 9 10\n";
}

// Faces whose fan leaves them, each tiled by its triangles: as many as its corners less two, none
// turned over, their areas summing to the face's, none over a point outside it. Where an outline
// passes a place twice without a bridge, it has triangles of no area (flat) to spare.
TEST(ReadObjFaces, OutlinesAreTiledByTheirTriangles)
{
    double starArea;
    const std::string star = starOutline(&starArea);
    const struct {
        const char* what;
        std::string obj;
        double area;
        float outside[2];
        uint32_t corners, flat;
    } cases[] = {
        {"a star's outline", star, starArea, {-0.35f, 0.49f}, 10, 0},
        {"a square with a square hole, walked along the bridge 1-5 to it and back",
         "v 0 0 0\nv 3 0 0\nv 3 3 0\nv 0 3 0\nv 1 1 0\nv 1 2 0\nv 2 2 0\nv 2 1 0\nf 1 2 3 4 1 5 6 7 8 5\n", 8,
         {1.4f, 1.6f}, 10, 0},
        {"a dart and a triangle touching at corner 1, which the outline passes twice",
         "v 0 0 0\nv -1 -1 0\nv -2 0 0\nv -1 -2 0\nv 1 0 0\nv 3 2 0\nf 1 2 3 4 1 5 6\n", 2, {0.0f, -0.1f}, 7, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Read read(c.obj);
        ASSERT_EQ(read.model->trianglecount, c.corners - 2);
        double tiled = 0;
        uint32_t flat = 0;
        for (uint32_t t = 0; t < read.model->trianglecount; t++) {
            EXPECT_GE(turnXY(read.model, t), 0.0f) << "triangle " << t;
            EXPECT_FALSE(holdsXY(read.model, t, c.outside)) << "triangle " << t;
            flat += turnXY(read.model, t) == 0;
            tiled += turnXY(read.model, t);
        }
        EXPECT_EQ(flat, c.flat);
        EXPECT_NEAR(tiled, 2 * c.area, 1e-4);
    }
}

// What files written by other programs hold, read as their writers meant it.
TEST(ReadObjFromTheWild, MarksLineEndsEmptyPlacesAndContinuedLines)
{
    const std::string bom = "\xef\xbb\xbf";
    struct Case {
        const char* what;
        std::string obj, mtl;
        const char* triangles;
        const char* groups;
        uint32_t vertices;
    } cases[] = {
        {"byte order mark before the first vertex", bom + "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n", "",
         "1/0/0 2/0/0 3/0/0", "[default]:0:0", 3},
        {"byte order mark in the material library", "mtllib m.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\ng a\nusemtl red\nf 1 2 3\n",
         bom + "newmtl red\n", "1/0/0 2/0/0 3/0/0", "[ a]:1:0|[default]:0:", 3},
        {"CR LF line ends in a group name", "v 0 0 0\r\nv 1 0 0\r\nv 0 1 0\r\ng part one\r\nf 1 2 3\r\n", "",
         "1/0/0 2/0/0 3/0/0", "[ part one]:0:0|[default]:0:", 3},
        {"empty texture places", std::string(kFourVertices) + "f 1/ 2/ 3/\n", "", "1/0/0 2/0/0 3/0/0",
         "[default]:0:0", 5},
        {"empty normal places", std::string(kFourVertices) + "vt 0 0\nvt 1 0\nvt 1 1\nf 1/1/ 2/2/ 3/3/\n", "",
         "1/1/0 2/2/0 3/3/0", "[default]:0:0", 5},
        {"a continued face", std::string(kFourVertices) + "f 1 2 \\\n3 4\n", "", "1/0/0 2/0/0 3/0/0|1/0/0 3/0/0 4/0/0",
         "[default]:0:0 1", 5},
        {"a continued vertex with CR LF", "v 0 0 \\\r\n7\nv 1 0 0\nv 0 1 0\nf 1 2 3\n", "", "1/0/0 2/0/0 3/0/0",
         "[default]:0:0", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Read read(c.obj, c.mtl);
        EXPECT_EQ(read.model->vertexcount, c.vertices);
        EXPECT_EQ(triangleText(read.model), c.triangles);
        EXPECT_EQ(groupText(read.model), c.groups);
    }
    Read continued("v 0 0 \\\r\n7\n");
    EXPECT_EQ(continued.model->vertices[3 + 2], 7.0f);
}

TEST(ReadObjFaces, IndicesOfAKindWithoutArrayAreNeitherCheckedNorStored)
{
    Read read(std::string(kFourVertices) + "f 1/9/9 2/8/8 3/7/7\nf 1//99 2//98 3//97\n");
    EXPECT_EQ(read.model->uvs, nullptr);
    EXPECT_EQ(read.model->normals, nullptr);
    EXPECT_EQ(triangleText(read.model), "1/0/0 2/0/0 3/0/0|1/0/0 2/0/0 3/0/0");
}

TEST(ReadObjVectors, EntriesCountsAndAbsentArrays)
{
    Read read("# comment\nv 1.5 -2 3e2\nv 4 5 6 7\nvt .25 -0.5\nv -1E-2 +2. 0\n");
    VyrModel* m = read.model;
    ASSERT_EQ(m->vertexcount, 3u);
    const float vertices[] = {0, 0, 0, 1.5f, -2, 300, 4, 5, 6, -0.01f, 2, 0};
    for (int i = 0; i < 12; i++)
        EXPECT_EQ(m->vertices[i], vertices[i]) << i;
    ASSERT_EQ(m->uvcount, 1u);
    EXPECT_EQ(m->uvs[0], 0.0f);
    EXPECT_EQ(m->uvs[2], 0.25f);
    EXPECT_EQ(m->uvs[3], -0.5f);
    EXPECT_EQ(m->normalcount, 0u);
    EXPECT_EQ(m->normals, nullptr);
    EXPECT_EQ(m->facetnormcount, 0u);
    EXPECT_EQ(m->facetnorms, nullptr);
    EXPECT_EQ(m->materials, nullptr);
    EXPECT_EQ(m->mtllib, nullptr);
}

TEST(ReadObjVectors, EmptyFileGivesOneEntryVertexArrayAndEmptyDefaultGroup)
{
    Read read("");
    VyrModel* m = read.model;
    EXPECT_EQ(m->vertexcount, 0u);
    ASSERT_NE(m->vertices, nullptr);
    EXPECT_EQ(m->vertices[0] + m->vertices[1] + m->vertices[2], 0.0f);
    EXPECT_EQ(m->trianglecount, 0u);
    EXPECT_EQ(groupText(m), "[default]:0:");
    EXPECT_EQ(m->materialcount, 0u);
}

TEST(ReadObjVectors, FailedNumberStopsTheEntryAndLeavesItsRestZero)
{
    // "1e" and "-" are consumed by the failing number; "x" and "inf" are then skipped as tokens.
    Read read("v 1 2e x\nv 3 - 4\nv inf 5 6\nv 0x1p3 7 8\n");
    const float expected[] = {1, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0};
    ASSERT_EQ(read.model->vertexcount, 4u);
    for (int i = 0; i < 12; i++)
        EXPECT_EQ(read.model->vertices[3 + i], expected[i]) << i;
}

TEST(ReadObjGroups, NamesListOrderAndTriangleLists)
{
    struct Case {
        const char* lines;
        const char* groups;
    } cases[] = {
        {"f 1 2 3\nf 1 2 3\n", "[default]:0:0 1"},
        {"f 1 2 3\ng a\nf 1 2 3\ng b\nf 1 2 3\ng a\nf 1 2 3 4\n", "[ b]:0:2|[ a]:0:1 3 4|[default]:0:0"},
        {"g default\nf 1 2 3\n", "[ default]:0:0|[default]:0:"},
        {"g\nf 1 2 3\ng  two  blanks \t\n", "[  two  blanks \t]:0:|[]:0:0|[default]:0:"},
        {"g a\r\nf 1 2 3\r\n", "[ a]:0:0|[default]:0:"},
        {"f 1 2 3\ng last", "[ las]:0:|[default]:0:0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        Read read(std::string(kFourVertices) + c.lines);
        EXPECT_EQ(groupText(read.model), c.groups);
    }
}

TEST(ReadObjMaterials, GroupsTakeTheCurrentMaterial)
{
    const char mtl[] = "newmtl red\nnewmtl blue\n";
    struct Case {
        const char* lines;
        const char* groups;
    } cases[] = {
        {"mtllib m.mtl\nusemtl red\ng a\ng b\nusemtl blue\n", "[ b]:2:|[ a]:1:|[default]:1:"},
        // The library is read in the counting pass, so later mtllib lines still resolve usemtl.
        {"g a\nusemtl blue\nmtllib m.mtl\n", "[ a]:2:|[default]:0:"},
        // Two words after the keyword: the second names it.
        {"mtllib ignored m.mtl\ng a\nusemtl x blue\n", "[ a]:2:|[default]:0:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        Read read(c.lines, mtl);
        EXPECT_STREQ(read.model->mtllib, "m.mtl");
        EXPECT_EQ(read.model->materialcount, 3u);
        EXPECT_EQ(groupText(read.model), c.groups);
    }
}

// Runs as "first=value" separated by blanks; "-" for none.
// The runs as "first=value ...": "-" for none (NULL), "none" for an array without a run.
std::string runText(const VyrRun* runs, uint32_t count)
{
    std::string text = runs ? count ? "" : "none" : "-";
    for (uint32_t r = 0; r < count; r++)
        text += (r ? " " : "") + std::to_string(runs[r].first) + "=" + std::to_string(runs[r].value);
    return text;
}

// A file's lines and what the model makes of its faces.
struct FaceRunCase {
    const char* lines;
    const char* materials;
    const char* objects; // the table, then the runs
    const char* smoothing;
    const char* groups;
    const char* perFace; // material/object/smoothing group of each triangle
};

void expectFaceRuns(std::initializer_list<FaceRunCase> cases)
{
    const char mtl[] = "newmtl red\nnewmtl blue\n";
    const std::string faces = "v 0 0 0\nv 1 0 0\nv 0 1 0\nmtllib m.mtl\n";
    for (const FaceRunCase& c : cases) {
        SCOPED_TRACE(c.lines);
        Read read(faces + c.lines, mtl);
        const VyrModel* model = read.model;
        EXPECT_EQ(runText(model->materialruns, model->materialruncount), c.materials);
        std::string objects;
        for (uint32_t o = 0; o < model->objectcount; o++)
            objects += std::string(o ? " [" : "[") + model->objects[o] + "]" + (o + 1 == model->objectcount ? " | " : "");
        EXPECT_EQ(objects + runText(model->objectruns, model->objectruncount), c.objects);
        EXPECT_EQ(runText(model->smoothingruns, model->smoothingruncount), c.smoothing);
        EXPECT_EQ(groupText(model), c.groups);
        std::string perFace;
        for (uint32_t t = 0; t < model->trianglecount; t++)
            perFace += std::to_string(vyrTriangleMaterial(model, t)) + "/" + std::to_string(vyrTriangleObject(model, t)) +
                       "/" + std::to_string(vyrTriangleSmoothingGroup(model, t)) + " ";
        EXPECT_EQ(perFace, c.perFace);
    }
}

// Each face knows the material, object and smoothing group current when it was read, whatever
// the groups do; runs that no face joins give way, and a file without the statements has none.
TEST(ReadObjFaceRuns, EachFaceKeepsWhatItWasReadUnder)
{
    expectFaceRuns({
        {"f 1 2 3\ns 1\n# s and o of other words are skipped\nso 2\noff\nf 1 2 3\n", "-", "-", "1=1",
         "[default]:0:0 1", "0/0/0 0/0/1 "},
        // A group that switches material: the group keeps the last one, each face its own.
        {"g a\nusemtl red\nf 1 2 3\nusemtl blue\nf 1 2 3\nf 1 2 3\n", "0=1 1=2", "-", "-",
         "[ a]:2:0 1 2|[default]:0:", "1/0/0 2/0/0 2/0/0 "},
        // Runs no face joins, and a value set again, leave no run.
        {"usemtl red\nusemtl blue\nf 1 2 3\nusemtl blue\nusemtl red\nusemtl blue\nf 1 2 3\nusemtl default\n",
         "0=2", "-", "-", "[default]:0:0 1", "2/0/0 2/0/0 "},
        {"f 1 2 3\ns 2\nf 1 2 3\ns off\nf 1 2 3\ns 0\ns 7 words\nf 1 2 3\ns x\nf 1 2 3\n", "-", "-",
         "1=2 2=0 3=7 4=0", "[default]:0:0 1 2 3 4", "0/0/0 0/0/2 0/0/0 0/0/7 0/0/0 "},
        // Objects by name, first named first; an o line without faces still names one.
        {"f 1 2 3\no  Two words \r\nf 1 2 3\no empty\no b\nf 1 2 3\no Two words\nf 1 2 3\n", "-",
         "[] [Two words] [empty] [b] | 1=1 2=3 3=1", "-", "[default]:0:0 1 2 3", "0/0/0 0/1/0 0/3/0 0/1/0 "},
    });
}

// A face is in the material current when it is read, whatever follows it: a usemtl line after the
// last face, or after a group's last, sets that group's material but no face's. The array of runs
// is there after any usemtl line, since a model without it gives a face its group's material.
TEST(ReadObjFaceRuns, AFaceIsInTheMaterialCurrentWhenItIsRead)
{
    expectFaceRuns({
        {"f 1 2 3\nusemtl red\n", "none", "-", "-", "[default]:1:0", "0/0/0 "},
        {"f 1 2 3\nusemtl red\nf 1 2 3\n", "1=1", "-", "-", "[default]:1:0 1", "0/0/0 1/0/0 "},
        {"g a\nf 1 2 3\nusemtl red\ng b\nusemtl missing\nf 1 2 3\n", "none", "-", "-",
         "[ b]:0:1|[ a]:1:0|[default]:0:", "0/0/0 0/0/0 "},
        {"usemtl red\nf 1 2 3\nusemtl default\n", "0=1", "-", "-", "[default]:0:0", "1/0/0 "},
        // o and s lines after the last face name an object and a smoothing group no face is in.
        {"f 1 2 3\no last\n", "-", "[] [last] | -", "-", "[default]:0:0", "0/0/0 "},
        {"f 1 2 3\ns 1\n", "-", "-", "-", "[default]:0:0", "0/0/0 "},
    });
}

// Only faces read before the first o line are in the object without a name: a file that names its
// first object before any face has none, whatever comes before the o line but faces.
TEST(ReadObjFaceRuns, OnlyFacesBeforeTheFirstObjectLineMakeAnUnnamedObject)
{
    expectFaceRuns({
        {"o floor\nf 1 2 3\nf 1 2 3\n", "-", "[floor] | -", "-", "[default]:0:0 1", "0/0/0 0/0/0 "},
        {"g a\nusemtl red\ns 1\nl 1 2\no floor\nf 1 2 3\no wall\nf 1 2 3\n", "0=1",
         "[floor] [wall] | 1=1", "0=1", "[ a]:1:0 1|[default]:0:", "1/0/1 1/1/1 "},
        {"f 1 2 3\no floor\nf 1 2 3\n", "-", "[] [floor] | 1=1", "-", "[default]:0:0 1", "0/0/0 0/1/0 "},
        // An o line without a name before any face names object 0 "" itself.
        {"o\nf 1 2 3\no floor\nf 1 2 3\n", "-", "[] [floor] | 1=1", "-", "[default]:0:0 1", "0/0/0 0/1/0 "},
        {"o floor\n", "-", "[floor] | -", "-", "[default]:0:", ""},
    });
}

// Six numbers on a vertex line give its colour; a vertex without one is white, and a file without
// any has no array. A fourth coordinate alone is no colour.
TEST(ReadObjVectors, VertexColoursFromSixNumbers)
{
    const struct {
        const char* lines;
        const char* colours; // entries 1..n, or "-"
    } cases[] = {
        {"v 0 0 0\nv 1 0 0\n", "-"},
        {"v 0 0 0 0.5 0.25 1\nv 1 0 0\nv 1 1 0 0 0 0 # black\n", "0.5 0.25 1|1 1 1|0 0 0"},
        {"v 0 0 0 1\nv 1 0 0 1 2\nv 1 1 0\n", "-"},
        {"v 0 0 0\nv 1 1 1 1e-1 2E-1 -3\n", "1 1 1|0.1 0.2 -3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines);
        Read read(c.lines);
        const VyrModel* model = read.model;
        std::string colours = model->colors ? "" : "-";
        for (uint32_t v = 1; model->colors && v <= model->vertexcount; v++) {
            char entry[64];
            std::snprintf(entry, sizeof entry, "%s%g %g %g", v > 1 ? "|" : "", model->colors[3 * v],
                          model->colors[3 * v + 1], model->colors[3 * v + 2]);
            colours += entry;
        }
        EXPECT_EQ(colours, c.colours);
    }
}

// l lines give a segment per pair of neighbouring corners, p lines a point per corner; corners read
// as a face's, relative numbers included. Other words of those letters are skipped.
TEST(ReadObjLinesAndPoints, SegmentsAndPointsInFileOrder)
{
    const struct {
        const char* lines;
        const char* segments; // "v-v/t-t" each
        const char* points;
    } cases[] = {
        {"l 1 2 3\nl -1 1\n", "1-2/0-0 2-3/0-0 3-1/0-0", ""},
        {"vt 0 0\nvt 1 0\nl 1/1 2/2\nline 1 2\np 3 -1 2\npoints 1\n", "1-2/1-2", "3 3 2 "},
        {"l 2\np\nf 1 2 3\n", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines);
        Read read(std::string("v 0 0 0\nv 1 0 0\nv 0 1 0\n") + c.lines);
        const VyrModel* model = read.model;
        std::string segments, points;
        for (uint32_t s = 0; s < model->segmentcount; s++) {
            const VyrSegment& segment = model->segments[s];
            segments += (s ? " " : "") + std::to_string(segment.vertexidx[0]) + "-" + std::to_string(segment.vertexidx[1]) +
                        "/" + std::to_string(segment.uvidx[0]) + "-" + std::to_string(segment.uvidx[1]);
        }
        for (uint32_t p = 0; p < model->pointcount; p++)
            points += std::to_string(model->points[p]) + " ";
        EXPECT_EQ(segments, c.segments);
        EXPECT_EQ(points, c.points);
        EXPECT_EQ(model->segments == nullptr, model->segmentcount == 0);
        EXPECT_EQ(model->points == nullptr, model->pointcount == 0);
    }
}

TEST(ReadObjMaterials, LaterLibraryReplacesTheEarlierAndUnknownNamesGiveANotice)
{
    TempDir dir;
    dir.write("one.mtl", "newmtl a\nnewmtl b\n");
    dir.write("two.mtl", "newmtl b\n");
    std::string path = dir.write("m.obj", "mtllib one.mtl\nmtllib two.mtl\nusemtl b\ng x\nusemtl a\n");
    VyrModel* model = nullptr;
    std::string out = vyrtest::captureStdout([&] { model = vyrReadOBJ(path.c_str()); });
    EXPECT_EQ(out, "vyrFindMaterial():  can't find material \"a\".\n");
    EXPECT_STREQ(model->mtllib, "two.mtl");
    ASSERT_EQ(model->materialcount, 2u);
    EXPECT_STREQ(model->materials[1].name, "b");
    EXPECT_EQ(groupText(model), "[ x]:0:|[default]:1:");
    vyrFreeModel(model);
}

// What a child reading path printed and how it ended.
void expectFatal(const std::string& path, const std::string& out, const std::string& err)
{
    vyrtest::ChildResult child = vyrtest::runInChild([&] { vyrReadOBJ(path.c_str()); });
    EXPECT_TRUE(child.exited);
    EXPECT_EQ(child.status, 1);
    EXPECT_EQ(child.out, out);
    EXPECT_EQ(child.err, err);
}

TEST(ReadObjErrors, FilesThatCannotBeOpened)
{
    TempDir dir;
    std::string missing = dir.path() + "/missing.obj";
    expectFatal(missing, "", "vyrReadOBJ() failed: can't open data file \"" + missing + "\".\n");
    expectFatal(dir.path(), "", "vyrReadOBJ() failed: can't open data file \"" + dir.path() + "\".\n");
    std::string noLibrary = dir.write("a/m.obj", "v 0 0 0\nmtllib lib.mtl\n");
    expectFatal(noLibrary, "", "vyrReadMTL() failed: can't open material file \"" + dir.path() + "/a/lib.mtl\".\n");
    // mtllib without a word names the line end, beside the OBJ file.
    std::string bare = dir.write("b/m.obj", "mtllib\n");
    expectFatal(bare, "", "vyrReadMTL() failed: can't open material file \"" + dir.path() + "/b/\n\".\n");
    // A path longer than any fixed message buffer still gets its whole line.
    std::string longPath = dir.path();
    for (int i = 0; i < 3000; i++)
        longPath += "/.";
    longPath += "/missing.obj";
    expectFatal(longPath, "", "vyrReadOBJ() failed: can't open data file \"" + longPath + "\".\n");
}

TEST(ReadObjErrors, UnknownVTokenGoesToStandardOutput)
{
    TempDir dir;
    expectFatal(dir.write("p.obj", "v 0 0 0\nvp 1 2\n"), "vyrFirstPass(): Unknown token \"vp\".\n", "");
    // A comment line of more than 127 characters: the rest after 127 is read as tokens.
    std::string comment = "# " + std::string(126, 'c') + "vx rest\n";
    expectFatal(dir.write("c.obj", comment), "vyrFirstPass(): Unknown token \"vx\".\n", "");
    // A token of more than 127 characters is cut there.
    std::string token = "vq" + std::string(200, 'c');
    expectFatal(dir.write("t.obj", token), "vyrFirstPass(): Unknown token \"" + token.substr(0, 127) + "\".\n", "");
}

TEST(ReadObjErrors, CornerNumbersOutsideTheirArrays)
{
    TempDir dir;
    struct Case {
        const char* text;
        const char* message; // after the path
    } cases[] = {
        {"v 0 0 0\nf 1 1 2\n", "line 2: vertex index 2 out of range 1 to 1"},
        {"v 0 0 0\n\n# c\nf 1 1 0\n", "line 4: vertex index 0 out of range 1 to 1"},
        {"v 0 0 0\nf -1 -1\n -2\n", "line 3: vertex index -2 out of range 1 to 1"},
        {"f -1 1 1\nv 0 0 0\n", "line 1: vertex index -1 out of range 1 to 1"},
        {"v 0 0 0\nvt 0 0\nf 1/1 1/2 1/1\n", "line 3: texture coordinate index 2 out of range 1 to 1"},
        {"v 0 0 0\nvn 0 0 1\r\nf 1//1 1//1 1//4294967297\r\n", "line 3: normal index 4294967297 out of range 1 to 1"},
        {"v 0 0 0\nf 1 1 1 99999999999999999999999999999999\n",
         "line 2: vertex index 9223372036854775807 out of range 1 to 1"},
        {"v 0 0 0\nf 1 1 1 -99999999999999999999999999999999\n",
         "line 2: vertex index -9223372036854775807 out of range 1 to 1"},
        // The first corner is checked too; the counting pass does not check at all.
        {"v 0 0 0\nvn 0 0 1\nvt 0 0\nf 1/1/2 1/1/1 1/1/1\n", "line 4: normal index 2 out of range 1 to 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string path = dir.write("r.obj", c.text);
        expectFatal(path, "", "vyrReadOBJ() failed: \"" + path + "\", " + c.message + ".\n");
    }
}

TEST(ReadObjBadInput, SurplusEntriesAreDroppedAndTheModelStaysConsistent)
{
    struct Case {
        const char* text;
        uint32_t vertices;
        const char* triangles;
        const char* groups;
    } cases[] = {
        // The counting pass skips the rest of a v line; the filling pass reads its words as tokens.
        {"v 1 2 3 v 4 5 6\nv 7 8 9\nf 1 1 1\n", 2, "1/0/0 1/0/0 1/0/0", "[default]:0:0"},
        {"v 1 2 3 f 1 1 1\n", 1, "", "[default]:0:"},
        // g a moves a counted face into a, whose list was sized for none: dropped there.
        {"v 1 2 3\ng a\ng\nv 1 1 1 g a\nf 1 1 1\n", 2, "", "[]:0:|[ a]:0:|[default]:0:"},
        // A group only the filling pass meets leaves the current group as it is.
        {"v 1 2 3 g new\nf 1 1 1\n", 1, "1/0/0 1/0/0 1/0/0", "[default]:0:0"},
        // vp after the numbers: only the filling pass meets it, and skips its line.
        {"v 1 2 3 vp 9 9\nf 1 1 1\n", 1, "1/0/0 1/0/0 1/0/0", "[default]:0:0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Read read(c.text);
        EXPECT_EQ(read.model->vertexcount, c.vertices);
        EXPECT_EQ(read.model->vertices[3], 1.0f);
        EXPECT_EQ(triangleText(read.model), c.triangles);
        EXPECT_EQ(groupText(read.model), c.groups);
    }
    // The counting pass's line skip ends right before the second v, the filling pass's skip after x
    // swallows it: the second counted entry stays 0.
    Read unfilled("v 1 2 3 x" + std::string(119, ' ') + "v 9 9 9\n");
    ASSERT_EQ(unfilled.model->vertexcount, 2u);
    EXPECT_EQ(unfilled.model->vertices[6] + unfilled.model->vertices[7] + unfilled.model->vertices[8], 0.0f);
}

TEST(ReadObjFiles, RealFilesGiveTheCountsTheirLinesImply)
{
    // Counted from the files' lines with a separate script: triangles are corners - 2 per face line,
    // groups are "default" plus the distinct rests of g lines, materials 1 + newmtl lines.
    struct Case {
        const char* file;
        uint32_t vertices, normals, uvs, triangles, groups, materials;
    } cases[] = {
        {"cornell_box.obj", 76, 0, 0, 36, 1, 6},
        {"groups.obj", 1156, 1156, 0, 2308, 15, 0},
        {"material-sphere.obj", 28059, 98633, 29023, 55742, 1, 0},
        {"negative_indices.obj", 8, 6, 14, 12, 1, 0},
        {"rabbit.obj", 644, 732, 0, 1252, 10, 2},
        {"spot_quadrangulated.obj", 2930, 0, 3225, 5856, 1, 0},
        {"toyplane.obj", 5510, 3957, 0, 7548, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        VyrModel* m = vyrReadOBJ(vyrtest::dataPath(std::string("fixtures/") + c.file).c_str());
        EXPECT_EQ(m->vertexcount, c.vertices);
        EXPECT_EQ(m->normalcount, c.normals);
        EXPECT_EQ(m->uvcount, c.uvs);
        EXPECT_EQ(m->trianglecount, c.triangles);
        EXPECT_EQ(m->groupcount, c.groups);
        EXPECT_EQ(m->materialcount, c.materials);
        groupText(m);
        vyrFreeModel(m);
    }
    std::string wallhole = vyrtest::dataPath("fixtures/wallhole.obj");
    std::string directory = wallhole.substr(0, wallhole.rfind('/') + 1);
    expectFatal(wallhole, "", "vyrReadMTL() failed: can't open material file \"" + directory + "00.mtl\".\n");
}

} // namespace
