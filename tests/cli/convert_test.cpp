// vyr convert: what each operation does reaches the written file, in the documented order whatever
// the order given, and the material file is written beside OUT under OUT's name, its map paths
// naming the same images from there; an OUT ending in .glb or .gltf is glTF.
#include "tool.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

using clitest::fixture;
using clitest::readBack;
using clitest::runTool;
using vyrtest::ChildResult;

namespace {

// The box 0..2 x -1..3 x -2..4, wound outwards, as twelve triangles with three vertices of their own
// each: welding leaves the eight corners, and normals smoothed across faces show only after it. Each
// axis spans 0, so the size vyrFitUnitCube scales by (|max| + |min|) is the box's own.
std::string splitBox()
{
    // Each face is four corners in outward order, each coordinate 0 for the low side of the box
    // and 1 for the high side. The first face is the x = 2 side.
    const int faces[6][4][3] = {
        {{1, 0, 0}, {1, 1, 0}, {1, 1, 1}, {1, 0, 1}}, {{0, 0, 0}, {0, 0, 1}, {0, 1, 1}, {0, 1, 0}},
        {{0, 1, 0}, {0, 1, 1}, {1, 1, 1}, {1, 1, 0}}, {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}},
        {{0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}}, {{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}},
    };
    // Cuts a face along the diagonal from its corner 0 to its corner 2. Both halves keep the order
    // of the face, so both still look outwards.
    const int triangles[2][3] = {{0, 1, 2}, {0, 2, 3}};
    std::ostringstream obj;
    int vertices = 0;
    for (const auto& face : faces) {
        for (const auto& triangle : triangles) {
            for (int corner : triangle) {
                const int* at = face[corner];
                // Stretches the unit corner to the box: {1, 1, 0} becomes 2 3 -2. The text has
                // whole numbers, so nothing is rounded on the way into the input file.
                obj << "v " << 2 * at[0] << ' ' << 4 * at[1] - 1 << ' ' << 6 * at[2] - 2 << '\n';
            }
            // OBJ counts vertices from 1, and the counter holds how many were written before this
            // triangle: the first face line is 1 2 3, the second 4 5 6. Vertices are never shared,
            // which is what gives the weld cases something to merge.
            obj << "f " << vertices + 1 << ' ' << vertices + 2 << ' ' << vertices + 3 << '\n';
            vertices += 3;
        }
    }
    return obj.str();
}

// The indices count from 1 as in the file, and the vertex array leaves its first three floats
// unused, so vertex i starts at 3 * i with nothing subtracted. The pointer goes into the model's
// own array and is good for as long as the model lives.
const float* vertexOf(const VyrModel& model, uint32_t triangle, int corner)
{
    return &model.vertices[3 * model.triangles[triangle].vertexidx[corner]];
}

// Same layout as the vertices, through the triangle's normal indices. The model must have normals:
// the array is null when the file gave none.
const float* normalOf(const VyrModel& model, uint32_t triangle, int corner)
{
    return &model.normals[3 * model.triangles[triangle].normalidx[corner]];
}

// The unit normal of the triangle's winding, from its corners.
std::vector<float> windingNormal(const VyrModel& model, uint32_t triangle)
{
    // Works from the positions alone, so it can judge the normals stored in the same model without
    // relying on them.
    const float* a = vertexOf(model, triangle, 0);
    const float* b = vertexOf(model, triangle, 1);
    const float* c = vertexOf(model, triangle, 2);
    float u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    float v[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    float n[3];
    // The order u, v makes the result follow the winding; swapped, it would point inwards. On the
    // x = 2 side the corners (2,-1,-2), (2,3,-2), (2,3,4) give u = (0,4,0) and v = (0,4,6), so n =
    // (24,0,0), which normalizes to (1,0,0).
    vyrCross3(u, v, n);
    vyrNormalize3(n);
    return {n[0], n[1], n[2]};
}

// Tells a face's own normal from a smoothed one. The sides of the box lie along the axes, so an
// unsmoothed normal has one component that is not zero, while a mix of two or three neighbouring
// sides has two or three. The threshold absorbs rounding left by the calculation and by the six
// decimals of the file.
int nonZeroComponents(const float* v)
{
    int count = 0;
    for (int axis = 0; axis < 3; axis++)
        count += std::fabs(v[axis]) > 1e-3f;
    return count;
}

// Finds the bounds from the vertices directly, so the check does not depend on the library's own
// vyrBounds or vyrExtents.
void expectBounds(const VyrModel& model, std::vector<float> minimum, std::vector<float> maximum)
{
    for (int axis = 0; axis < 3; axis++) {
        // Starting from the infinities lets the first vertex set both ends. A model without
        // vertices leaves them infinite, and the comparisons below then fail.
        float low = INFINITY, high = -INFINITY;
        // Vertices are numbered from 1, so the loop includes vertexcount and skips the unused slot
        // 0, whose contents would otherwise enter the bounds.
        for (uint32_t i = 1; i <= model.vertexcount; i++) {
            low = std::fmin(low, model.vertices[3 * i + axis]);
            high = std::fmax(high, model.vertices[3 * i + axis]);
        }
        // The writer prints six decimals.
        EXPECT_NEAR(low, minimum[axis], 1e-5) << "axis " << axis;
        EXPECT_NEAR(high, maximum[axis], 1e-5) << "axis " << axis;
    }
}

// Runs the check on the normal of each corner, reached through the triangles, so an index pointing
// at the wrong normal is noticed as well as a wrong value.
void expectEveryCornerNormal(const VyrModel& model, const std::function<void(const float*)>& check)
{
    // This assertion leaves just this helper, before a null array is indexed. The calling case
    // goes on, but the test is marked as failed.
    ASSERT_NE(model.normals, nullptr);
    for (uint32_t t = 0; t < model.trianglecount; t++)
        for (int c = 0; c < 3; c++)
            check(normalOf(model, t, c));
}

// One run of the tool on the box: the options go after the two paths, and the check gets the input
// and the written file, both as the library reads them back.
struct ConvertCase {
    const char* what;
    std::vector<std::string> options;
    std::function<void(const VyrModel& in, const VyrModel& out)> check;
};

// The fit numbers follow from the box: its centre is (1, 1, 1) and its sizes are 2, 4 and 6. The
// longest side is brought to 2, a factor of 1/3, so the half sizes 1, 2 and 3 become 1/3, 2/3 and
// 1. With --scale 2 after it these double; scaling before the fit would be undone by it and leave
// the bounds at 1.
const ConvertCase kBoxCases[] = {
    {"nothing asked: the same geometry, nothing added",
     {},
     [](const VyrModel& in, const VyrModel& out) {
         // Twelve triangles with three vertices each: none were merged on the way through.
         EXPECT_EQ(out.vertexcount, 36u);
         EXPECT_EQ(out.trianglecount, 12u);
         EXPECT_EQ(out.normals, nullptr);
         EXPECT_EQ(out.uvs, nullptr);
         // Vertex 1 starts at float 3 and the last vertex ends at 3 * vertexcount + 2, which is
         // 110 for the 36 vertices here. The unused first three floats are left out of the
         // comparison.
         for (uint32_t i = 3; i <= 3 * in.vertexcount + 2; i++)
             EXPECT_FLOAT_EQ(out.vertices[i], in.vertices[i]);
     }},
    {"weld merges the split corners",
     {"--weld", "0.001"},
     [](const VyrModel&, const VyrModel& out) {
         EXPECT_EQ(out.vertexcount, 8u);
         // Merging must not cost a triangle: the three corners of each one are far more than 0.001
         // apart, so none collapses.
         EXPECT_EQ(out.trianglecount, 12u);
     }},
    {"fit centres and scales into -1..1", {"--fit"},
     [](const VyrModel&, const VyrModel& out) { expectBounds(out, {-1 / 3.0f, -2 / 3.0f, -1}, {1 / 3.0f, 2 / 3.0f, 1}); }},
    {"scale comes after fit, whatever the order given", {"--scale", "2", "--fit"},
     [](const VyrModel&, const VyrModel& out) { expectBounds(out, {-2 / 3.0f, -4 / 3.0f, -2}, {2 / 3.0f, 4 / 3.0f, 2}); }},
    {"flip reverses every triangle's corners",
     {"--flip"},
     [](const VyrModel& in, const VyrModel& out) {
         // Stops this check before the loop would read triangles the output does not have.
         ASSERT_EQ(out.trianglecount, in.trianglecount);
         // Corner c of the output is corner 2 - c of the input: a triangle a, b, c comes back as
         // c, b, a. The middle corner stays where it was, and the positions are compared rather
         // than the indices.
         for (uint32_t t = 0; t < in.trianglecount; t++)
             for (int c = 0; c < 3; c++)
                 for (int axis = 0; axis < 3; axis++)
                     EXPECT_FLOAT_EQ(vertexOf(out, t, c)[axis], vertexOf(in, t, 2 - c)[axis]);
     }},
    {"facet normals are written as flat normals along each winding",
     {"--facet-normals"},
     [](const VyrModel&, const VyrModel& out) {
         // One normal per triangle, although the box has just six directions: the two halves of a
         // side do not share theirs.
         EXPECT_EQ(out.normalcount, 12u);
         for (uint32_t t = 0; t < out.trianglecount; t++) {
             std::vector<float> expected = windingNormal(out, t);
             // For two unit vectors the dot product is 1 when they agree. A normal pointing
             // inwards would give -1, so this tests the side as well as the line.
             for (int c = 0; c < 3; c++)
                 EXPECT_NEAR(vyrDot3(normalOf(out, t, c), expected.data()), 1, 1e-5) << "triangle " << t;
         }
     }},
    {"a small crease angle keeps every face's own normal",
     {"--normals", "30"},
     [](const VyrModel&, const VyrModel& out) {
         // Neighbouring sides meet at 90 degrees, more than the 30 allowed, so no corner takes
         // anything from another side.
         expectEveryCornerNormal(out, [](const float* n) { EXPECT_EQ(nonZeroComponents(n), 1); });
     }},
    {"normals after welding are smoothed across the corners",
     {"--weld", "0.001", "--normals", "100"},
     [](const VyrModel&, const VyrModel& out) {
         // The normals are worthless as evidence unless the weld took place, so its result is
         // checked first.
         EXPECT_EQ(out.vertexcount, 8u);
         // The crease angle of 100 is above the 90 degrees between sides, so triangles that share
         // a welded corner are mixed. Without the weld a vertex belongs to one triangle and there
         // is nothing to mix with.
         expectEveryCornerNormal(out, [](const float* n) { EXPECT_GE(nonZeroComponents(n), 2); });
     }},
    {"weld comes before normals, whatever the order given",
     {"--normals", "100", "--weld", "0.001"},
     [](const VyrModel&, const VyrModel& out) {
         // The same options as the case before, turned round. Were they applied as given, the
         // normals would be made on split corners, have one component each, and fail here.
         expectEveryCornerNormal(out, [](const float* n) { EXPECT_GE(nonZeroComponents(n), 2); });
     }},
    {"planar texture coordinates: one per vertex",
     {"--planar"},
     [](const VyrModel&, const VyrModel& out) {
         EXPECT_EQ(out.uvcount, out.vertexcount);
         // Equal counts alone would not show that a coordinate belongs to its vertex, so the
         // indices are compared corner by corner too.
         for (uint32_t t = 0; t < out.trianglecount; t++)
             for (int c = 0; c < 3; c++)
                 EXPECT_EQ(out.triangles[t].uvidx[c], out.triangles[t].vertexidx[c]);
     }},
    {"sphere texture coordinates: one per normal",
     {"--sphere", "--normals", "30"},
     [](const VyrModel&, const VyrModel& out) {
         // Without this, a file with neither normals nor coordinates would pass the next line as 0
         // == 0. The options name --sphere first, yet the coordinates need the normals to be
         // counted against.
         ASSERT_NE(out.normals, nullptr);
         EXPECT_EQ(out.uvcount, out.normalcount);
     }},
    {"--mode writes only what it names",
     {"--facet-normals", "--normals", "30", "--planar", "--mode", "flat"},
     [](const VyrModel&, const VyrModel& out) {
         // Normals and coordinates were made, but flat writes the facet normals alone: twelve, one
         // per triangle, and no coordinates.
         EXPECT_EQ(out.normalcount, 12u);
         EXPECT_EQ(out.uvs, nullptr);
     }},
};

} // namespace

// Writes the box once and converts it anew for each row of the table, so no row builds on the
// result of another. Both ends are read with the same reader, which leaves the tool's work as the
// difference between them.
TEST(Convert, EachOperationReachesTheWrittenFile)
{
    vyrtest::TempDir dir;
    std::string input = dir.write("box.obj", splitBox());
    ModelPtr in = readBack(input);
    // The checks take references, so the model must be there before it is dereferenced.
    ASSERT_TRUE(in);
    for (const ConvertCase& test : kBoxCases) {
        SCOPED_TRACE(test.what);
        std::string output = dir.path() + "/out.obj";
        std::vector<std::string> arguments{"convert", input, output};
        arguments.insert(arguments.end(), test.options.begin(), test.options.end());
        ChildResult run = runTool(arguments);
        // A failed run ends the whole test here, since there is no output to check; the rows after
        // it are then not tried.
        ASSERT_EQ(run.status, 0) << run.err;
        // A successful conversion says nothing on either stream. A stray warning fails the case
        // even when the geometry is right.
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "");
        ModelPtr out = readBack(output);
        ASSERT_TRUE(out);
        // An assertion inside the check returns from that check alone; the file is still removed
        // and the next row still runs.
        test.check(*in, *out);
        // Removed so that a later run that writes nothing cannot pass on this row's file.
        std::remove(output.c_str());
    }
}

// The box has no s lines: every corner is in group 0 and keeps its face's own normal, welded or not.
// With --normals as well the run is refused, as a usage error.
TEST(Convert, SmoothingNormalsOfAModelWithoutSmoothingGroupsAreItsFacetNormals)
{
    vyrtest::TempDir dir;
    std::string input = dir.write("box.obj", splitBox());
    std::string output = dir.path() + "/out.obj";
    for (std::vector<std::string> options : {std::vector<std::string>{}, std::vector<std::string>{"--weld", "0.001"}}) {
        SCOPED_TRACE(options.size() ? "welded" : "as read");
        std::vector<std::string> arguments{"convert", input, output, "--smoothing-normals"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        ChildResult run = runTool(arguments);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        ModelPtr out = readBack(output);
        ASSERT_TRUE(out);
        // One normal per corner, 12 times 3, where --facet-normals gives one per triangle.
        EXPECT_EQ(out->normalcount, 36u);
        // The expected direction comes from the output's own corners. In the welded run a vertex
        // is shared by several sides, so this also shows that the normals were not mixed there.
        for (uint32_t t = 0; t < out->trianglecount; t++) {
            std::vector<float> expected = windingNormal(*out, t);
            for (int c = 0; c < 3; c++)
                EXPECT_NEAR(vyrDot3(normalOf(*out, t, c), expected.data()), 1, 1e-5) << "triangle " << t;
        }
        std::remove(output.c_str());
    }
    ChildResult both = runTool({"convert", input, output, "--smoothing-normals", "--normals", "30"});
    EXPECT_EQ(both.status, 2);
    EXPECT_NE(both.err.find("--normals excludes --smoothing-normals"), std::string::npos) << both.err;
    // The loop removed its outputs, so a file found here could come from nowhere but the refused
    // run.
    EXPECT_NE(access(output.c_str(), F_OK), 0) << "written all the same";
}

TEST(Convert, MaterialsAreWrittenBesideOutUnderItsName)
{
    vyrtest::TempDir dir;
    std::string output = dir.path() + "/copy.obj";
    ChildResult run = runTool({"convert", fixture("cornell_box.obj"), output});
    ASSERT_EQ(run.status, 0) << run.err;
    ModelPtr in = readBack(fixture("cornell_box.obj"));
    ModelPtr out = readBack(output);
    ASSERT_TRUE(in && out);
    // The name is written without a directory, since a reader looks for it beside the OBJ.
    EXPECT_STREQ(out->mtllib, "copy.mtl");
    EXPECT_EQ(access((dir.path() + "/copy.mtl").c_str(), F_OK), 0);
    EXPECT_NE(access((dir.path() + "/cornell_box.mtl").c_str(), F_OK), 0) << "the input's material file was written";
    EXPECT_EQ(out->trianglecount, in->trianglecount);
    // Every material of the input comes back by name with its colours (written with six decimals).
    for (uint32_t m = 1; m < in->materialcount; m++) {
        const VyrMaterial& expected = in->materials[m];
        SCOPED_TRACE(expected.name);
        const VyrMaterial* found = nullptr;
        // Searches by name from material 0, because the copy may number its materials differently.
        // The loop condition ends the search at the first match.
        for (uint32_t k = 0; k < out->materialcount && !found; k++)
            if (std::string(out->materials[k].name) == expected.name)
                found = &out->materials[k];
        // Ends the test before a null pointer is read below.
        ASSERT_NE(found, nullptr);
        for (int i = 0; i < 4; i++) {
            EXPECT_NEAR(found->diffuse[i], expected.diffuse[i], 1e-6);
            EXPECT_NEAR(found->ambient[i], expected.ambient[i], 1e-6);
        }
    }
}

TEST(Convert, TheMaterialFileIsOutsFileNameWithObjReplacedOrExtended)
{
    // The directory is dropped first, then a final .obj gives way to .mtl if something stands
    // before it; otherwise .mtl is added at the end. So "..obj" leaves "." and becomes "..mtl",
    // while ".obj" would leave nothing and becomes ".obj.mtl".
    const struct {
        const char* output; // in a fresh directory
        const char* mtllib;
    } cases[] = {
        {"copy", "copy.mtl"},
        {"copy.txt", "copy.txt.mtl"},
        {"copy.OBJ", "copy.OBJ.mtl"},       // the extension is matched as written
        {"copy.obj.obj", "copy.obj.mtl"},   // only the last one goes
        {".obj", ".obj.mtl"},               // a hidden file's name, not an extension
        {"..obj", "..mtl"},
        {"dotted.dir/copy", "copy.mtl"},    // a dot in a directory is no extension
        {"dotted.dir/copy.obj", "copy.mtl"},
    };
    vyrtest::TempDir dir;
    // The last two rows write into this directory, so it has to exist before the loop.
    ASSERT_EQ(mkdir((dir.path() + "/dotted.dir").c_str(), 0755), 0);
    for (const auto& test : cases) {
        SCOPED_TRACE(test.output);
        std::string output = dir.path() + "/" + test.output;
        ChildResult run = runTool({"convert", fixture("cornell_box.obj"), output});
        ASSERT_EQ(run.status, 0) << run.err;
        // Reading back fails unless the material file is beside OUT under the name OUT gives.
        ModelPtr out = readBack(output);
        ASSERT_TRUE(out);
        EXPECT_STREQ(out->mtllib, test.mtllib);
    }
}

TEST(Convert, AFileThatCannotBeReadOrWrittenFailsWithTheLibrarysMessage)
{
    vyrtest::TempDir dir;
    std::string missing = dir.path() + "/missing.obj";
    ChildResult unread = runTool({"convert", missing, dir.path() + "/out.obj"});
    EXPECT_EQ(unread.status, 1);
    // Compared as a whole: the tool passes on the library's message and adds nothing but the line
    // end. Status 1 marks a failure of the work, where a usage error ends with 2.
    EXPECT_EQ(unread.err, "vyrReadOBJ() failed: can't open data file \"" + missing + "\".\n");

    // The input is readable here, so the run gets as far as writing and fails on the missing
    // directories.
    std::string nowhere = dir.path() + "/no/such/dir/out.obj";
    ChildResult unwritten = runTool({"convert", fixture("negative_indices.obj"), nowhere});
    EXPECT_EQ(unwritten.status, 1);
    // Searching backwards from position 0 can match nowhere but at the start, so this asks whether
    // the message begins with these words.
    EXPECT_EQ(unwritten.err.rfind("vyrWriteOBJ() failed", 0), 0u) << unwritten.err;
    EXPECT_NE(unwritten.err.find(nowhere), std::string::npos) << unwritten.err;
}

namespace {

// The material named name of a model read back.
const VyrMaterial& materialNamed(const VyrModel& model, const std::string& name)
{
    for (uint32_t m = 0; m < model.materialcount; m++)
        if (name == model.materials[m].name)
            return model.materials[m];
    // A reference has to be returned, so after recording the failure the function hands back
    // material 0 and the test goes on, already marked as failed. The model needs at least one
    // material.
    ADD_FAILURE() << "no material " << name;
    return model.materials[0];
}

// Compares the files and not the spelling, so "../../tex/brick.png" and an absolute path to the
// same image agree. The error code form answers false for a path that does not exist, where the
// other form would throw.
bool sameFile(const std::string& first, const std::string& second)
{
    std::error_code error;
    return std::filesystem::equivalent(first, second, error);
}

size_t occurrences(const std::string& text, const std::string& part)
{
    size_t count = 0;
    // Each search starts one character after the last match.
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        count++;
    return count;
}

} // namespace

// The material file goes beside OUT: a relative map path still names its image from there, also
// into the OBJ's own directory, which is not the one of its material file (mats/).
TEST(Convert, IntoAnotherDirectoryMapPathsStillNameTheirImages)
{
    // One OUT is two directories further down and one is beside the input OBJ. Neither is in
    // mats/, so in both cases the relative paths must change.
    const char* const outputs[] = {"out/deeper/copy.obj", "copy.obj"};
    for (const char* name : outputs) {
        SCOPED_TRACE(name);
        // A directory for each run, so the second cannot find files left by the first.
        vyrtest::TempDir dir;
        std::string input = clitest::writeMappedModel(dir);
        // Writing an empty file gives the path and leaves something at OUT, which the run has to
        // replace for the read below to succeed.
        std::string output = dir.write(name, "");
        std::string outDir = std::filesystem::path(output).parent_path().string();
        ChildResult run = runTool({"convert", input, output});
        ASSERT_EQ(run.status, 0) << run.err;
        ModelPtr out = readBack(output);
        ASSERT_TRUE(out);
        const VyrMaterial& brick = materialNamed(*out, "brick");
        const VyrMaterial& plain = materialNamed(*out, "plain");
        // The input says "../tex/brick.png", counted from mats/. From out/deeper the same image is
        // two levels up, and from the top directory it is straight below, so the paths are
        // resolved from OUT's directory before they are compared.
        EXPECT_TRUE(sameFile(outDir + "/" + brick.maps[VYR_MAP_KD].path, dir.path() + "/tex/brick.png"))
            << brick.maps[VYR_MAP_KD].path;
        // Written with slashes, the form in which it was found.
        EXPECT_TRUE(sameFile(outDir + "/" + brick.maps[VYR_MAP_BUMP].path, dir.path() + "/tex/bump.png"))
            << brick.maps[VYR_MAP_BUMP].path;
        // An absolute path names the same image from anywhere, so its text must come through
        // untouched.
        EXPECT_EQ(plain.maps[VYR_MAP_KS].path, dir.path() + "/tex/brick.png") << "an absolute path changed";
        // The missing image keeps its name and is warned about once, though two materials name it.
        EXPECT_STREQ(brick.maps[VYR_MAP_NORM].path, "missing.png");
        EXPECT_STREQ(plain.maps[VYR_MAP_KA].path, "missing.png");
        // The quotes belong to the searched text, so this counts mentions in the warning's own
        // form.
        EXPECT_EQ(occurrences(run.err, "\"missing.png\""), 1u) << run.err;
        // The directory named is that of the material file, where the image was looked for, and
        // not that of OUT. Comparing the whole stream also rules out warnings about the images
        // that were found.
        EXPECT_EQ(run.err, "vyr convert: warning: texture \"missing.png\" names no image file from \"" + dir.path() +
                               "/mats\"; written as it is.\n");
    }
}

TEST(Convert, IntoTheMaterialFilesDirectoryMapPathsAreWrittenAsRead)
{
    vyrtest::TempDir dir;
    std::string input = clitest::writeMappedModel(dir);
    // OUT shares its directory with the material file the paths were counted from, so no path has
    // a reason to change, not even the missing one or the one with backslashes.
    std::string output = dir.path() + "/mats/copy.obj";
    ChildResult run = runTool({"convert", input, output});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "") << "nothing to warn about when nothing moves";
    ModelPtr in = readBack(input);
    ModelPtr out = readBack(output);
    ASSERT_TRUE(in && out);
    // Material 0 is written too, so the copy reads back with one more: matched by name.
    for (uint32_t m = 1; m < in->materialcount; m++) {
        const VyrMaterial& written = materialNamed(*out, in->materials[m].name);
        for (int slot = 0; slot < VYR_MAP_COUNT; slot++) {
            SCOPED_TRACE(std::string(in->materials[m].name) + " slot " + std::to_string(slot));
            const char* before = in->materials[m].maps[slot].path;
            const char* after = written.maps[slot].path;
            EXPECT_EQ(std::string(before ? before : "(none)"), std::string(after ? after : "(none)"));
        }
    }
}

namespace {

// The JSON of a GLB file: its first chunk.
nlohmann::json glbJson(const std::string& path)
{
    std::string glb = vyrtest::readFile(path);
    uint32_t length = 0;
    // The JSON starts at byte 20, after 12 bytes of file header and 8 of chunk header. Anything
    // shorter or without the mark gives a null document, which the caller's is_object check turns
    // into a failure.
    if (glb.size() < 20 || glb.compare(0, 4, "glTF") != 0)
        return nullptr;
    // The length of the chunk stands at byte 12. Copying it avoids reading an integer from an
    // address that may not be aligned for one.
    std::memcpy(&length, glb.data() + 12, sizeof length);
    return nlohmann::json::parse(glb.substr(20, length));
}

} // namespace

// An OUT ending in .glb or .gltf is glTF, written after the same operations: the box fitted into
// -1..1 has those bounds, and its images and buffer are inside or beside it by the form.
TEST(Convert, AGlbOrGltfOutIsGltfAfterTheOperations)
{
    vyrtest::TempDir dir;
    // A PNG of one pixel, which the writer copies as it is.
    const unsigned char png[] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48,
                                 0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00,
                                 0x00, 0x1F, 0x15, 0xC4, 0x89, 0x00, 0x00, 0x00, 0x0A, 0x49, 0x44, 0x41, 0x54, 0x78,
                                 0x9C, 0x63, 0x00, 0x01, 0x00, 0x00, 0x05, 0x00, 0x01, 0x0D, 0x0A, 0x2D, 0xB4, 0x00,
                                 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
    // The length is given because the image contains zero bytes, at the first of which a plain C
    // string would end.
    dir.write("tex/brick.png", std::string(reinterpret_cast<const char*>(png), sizeof png));
    dir.write("box.mtl", "newmtl brick\nmap_Kd tex/brick.png\n");
    // The added triangle reuses the first three vertices of the box and gives them coordinates and
    // the material brick, so the image is in use. The bounds stay those of the box.
    std::string input = dir.write("box.obj", "mtllib box.mtl\n" + splitBox() + "vt 0 0\nvt 1 0\nvt 0 1\nusemtl brick\nf 1/1 2/2 3/3\n");
    // The upper case ending is on purpose: it still selects glTF, whereas .OBJ is not taken as an
    // extension when the material file is named.
    std::string glb = dir.path() + "/out.GLB";
    ChildResult run = runTool({"convert", input, glb, "--fit", "--normals", "60"});
    ASSERT_EQ(run.status, 0) << run.err;
    nlohmann::json document = glbJson(glb);
    ASSERT_TRUE(document.is_object());
    EXPECT_EQ(document["asset"]["version"], "2.0");
    // glTF refers by index: the primitive's POSITION attribute holds the number of the accessor,
    // and the accessor carries the bounds.
    const nlohmann::json& position = document["accessors"][document["meshes"][0]["primitives"][0]["attributes"]["POSITION"].get<size_t>()];
    for (int axis = 0; axis < 3; axis++) {
        EXPECT_GE(position["min"][axis].get<double>(), -1.0);
        EXPECT_LE(position["max"][axis].get<double>(), 1.0);
    }
    EXPECT_TRUE(document["meshes"][0]["primitives"][0]["attributes"].contains("NORMAL"));
    ASSERT_TRUE(document.contains("images"));
    // In the single file form the image lies in the buffer and is reached by a view, not by a
    // name.
    EXPECT_TRUE(document["images"][0].contains("bufferView"));

    // A directory of its own, so that the files found beside OUT are ones this run wrote and not
    // the originals.
    std::string gltf = dir.path() + "/sub/out.gltf";
    std::filesystem::create_directory(dir.path() + "/sub");
    ASSERT_EQ(runTool({"convert", input, gltf}).status, 0);
    document = nlohmann::json::parse(vyrtest::readFile(gltf));
    EXPECT_EQ(document["buffers"][0]["uri"], "out.bin");
    // The size declared in the document must match the file really written.
    EXPECT_EQ(vyrtest::readFile(dir.path() + "/sub/out.bin").size(), document["buffers"][0]["byteLength"].get<size_t>());
    // The image loses its directory: tex/brick.png is copied beside OUT as brick.png, and its
    // bytes are compared next.
    EXPECT_EQ(document["images"][0]["uri"], "brick.png");
    EXPECT_EQ(vyrtest::readFile(dir.path() + "/sub/brick.png"), vyrtest::readFile(dir.path() + "/tex/brick.png"));
}

TEST(Convert, ModeIsRefusedForGltf)
{
    vyrtest::TempDir dir;
    std::string output = dir.path() + "/out.glb";
    ChildResult run = runTool({"convert", fixture("cornell_box.obj"), output, "--mode", "materials"});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("--mode chooses what an OBJ file holds"), std::string::npos) << run.err;
    // The refusal comes before any writing, so not even an empty file is left.
    EXPECT_FALSE(std::filesystem::exists(output));
}
