// The record: group and material look-up, the values of a triangle's runs, the directory and map
// path helpers, release, precondition checks.
#include "base.h"
#include "handmodel.h"
#include "support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Allocated with calloc rather than placed on the stack, because each test ends by giving the
// model to vyrFreeModel. All pointers start null and all counts at 0.
VyrModel* emptyModel()
{
    return static_cast<VyrModel*>(std::calloc(1, sizeof(VyrModel)));
}

// Fills the table in the order given, starting at index 0, with every field except the name zero.
// It does not release an earlier table, so call it once per model. The names are copied because
// the model owns its strings.
void addMaterials(VyrModel* model, std::initializer_list<const char*> names)
{
    model->materialcount = static_cast<uint32_t>(names.size());
    model->materials = static_cast<VyrMaterial*>(std::calloc(names.size(), sizeof(VyrMaterial)));
    uint32_t i = 0;
    for (const char* name : names)
        model->materials[i++].name = vyr::copyString(name);
}

TEST(ModelGroups, ObtainPutsNewGroupsAtTheHeadAndReusesExistingOnes)
{
    VyrModel* model = emptyModel();
    VyrGroup* old = vyrObtainGroup(model, "default");
    VyrGroup* a = vyrObtainGroup(model, "a");
    VyrGroup* b = vyrObtainGroup(model, "b");
    EXPECT_EQ(model->groups, b);
    EXPECT_EQ(b->next, a);
    // New groups go in front, so the list reads b, a, default after creating them in the opposite
    // order.
    EXPECT_EQ(a->next, old);
    EXPECT_EQ(old->next, nullptr);
    EXPECT_EQ(model->groupcount, 3u);
    EXPECT_EQ(a->material, 0u);
    EXPECT_EQ(a->triangleidx, nullptr);

    // Asking for a known name returns the same group and leaves both the count and the list order
    // alone: "a" does not move to the front.
    EXPECT_EQ(vyrObtainGroup(model, "a"), a);
    EXPECT_EQ(model->groupcount, 3u);
    EXPECT_EQ(model->groups, b);
    vyrFreeModel(model);
}

TEST(ModelGroups, LookupMatchesNamesExactly)
{
    VyrModel* model = emptyModel();
    // The leading blank is part of the name, and so is the case of each letter: neither is trimmed
    // or folded during look-up.
    VyrGroup* blankBody = vyrObtainGroup(model, " body");
    EXPECT_EQ(vyrLookupGroup(model, "body"), nullptr);
    EXPECT_EQ(vyrLookupGroup(model, " body"), blankBody);
    EXPECT_EQ(vyrLookupGroup(model, " Body"), nullptr);
    vyrFreeModel(model);
}

TEST(ModelMaterials, FindReturnsTheFirstOfEqualNamesOrZeroWithANotice)
{
    VyrModel* model = emptyModel();
    addMaterials(model, {"default", "red", "blue", "red"});
    // 99 is not an index in this table, so a result that was never assigned would show up.
    uint32_t found = 99;
    EXPECT_EQ(vyrtest::captureStdout([&] { found = vyrFindMaterial(model, "red"); }), "");
    // "red" stands at 1 and 3; the first one wins.
    EXPECT_EQ(found, 1u);
    EXPECT_EQ(vyrtest::captureStdout([&] { found = vyrFindMaterial(model, "default"); }), "");
    EXPECT_EQ(found, 0u);
    EXPECT_EQ(vyrtest::captureStdout([&] { found = vyrFindMaterial(model, "green"); }),
              "vyrFindMaterial():  can't find material \"green\".\n");
    // 0 is also the index of "default" found above, so the printed notice is what tells a miss
    // from a hit.
    EXPECT_EQ(found, 0u);
    vyrFreeModel(model);
}

TEST(ModelMaterials, FindWithoutATablePrintsTheNotice)
{
    // No table at all: the pointer is null and the count 0. Even "default" is then a miss that
    // yields 0 together with the notice.
    VyrModel* model = emptyModel();
    uint32_t found = 99;
    EXPECT_EQ(vyrtest::captureStdout([&] { found = vyrFindMaterial(model, "default"); }),
              "vyrFindMaterial():  can't find material \"default\".\n");
    EXPECT_EQ(found, 0u);
    vyrFreeModel(model);
}

// The mode vyrDraw would draw under, without a GL context: each bit the model cannot back is
// dropped with vyrDraw's own line, and what it can back is kept.
TEST(ModelDrawMode, DropsWhatTheModelLacksWithDrawsWarnings)
{
    VyrModel* model = emptyModel();
    VyrMode mode = 0;
    EXPECT_EQ(vyrtest::captureStdout([&] { mode = vyrDrawMode(model, VYR_SMOOTH_NORMALS | VYR_MATERIALS); }),
              "vyrDraw() warning: smooth render mode requested with no normals defined.\n"
              "vyrDraw() warning: material render mode requested with no materials defined.\n");
    EXPECT_EQ(mode, 0u);
    addMaterials(model, {"default"});
    EXPECT_EQ(vyrtest::captureStdout([&] { mode = vyrDrawMode(model, VYR_COLORS | VYR_MATERIALS); }),
              "vyrDraw() warning: color and material render mode requested using only material mode.\n");
    EXPECT_EQ(mode, static_cast<VyrMode>(VYR_MATERIALS));
    vyrFreeModel(model);
}

// Six triangles: materials in runs from triangle 1, objects from triangle 2, no smoothing groups;
// triangles 0 and 2 listed by the older group (material 4), triangle 2 by the newer (material 1).
VyrModel* sixTrianglesInRuns()
{
    VyrModel* model = emptyModel();
    model->trianglecount = 6;
    vyrtest::setRuns(&model->materialruns, &model->materialruncount, {{1, 2}, {3, 1}, {5, 3}});
    vyrtest::setRuns(&model->objectruns, &model->objectruncount, {{2, 1}});
    VyrGroup* older = vyrObtainGroup(model, "older");
    older->material = 4;
    older->trianglecount = 2;
    older->triangleidx = static_cast<uint32_t*>(std::malloc(2 * sizeof(uint32_t)));
    older->triangleidx[0] = 0;
    older->triangleidx[1] = 2;
    VyrGroup* newer = vyrObtainGroup(model, "newer");
    newer->material = 1;
    newer->trianglecount = 1;
    newer->triangleidx = static_cast<uint32_t*>(std::malloc(sizeof(uint32_t)));
    newer->triangleidx[0] = 2;
    return model;
}

// The runs, then the same triangles with the material runs taken away.
TEST(ModelRuns, ATrianglesValueIsThatOfTheLastRunStartingAtOrBeforeIt)
{
    VyrModel* model = sixTrianglesInRuns();
    const struct {
        uint32_t triangle;
        uint32_t material;      // from the runs
        uint32_t object;
        uint32_t groupMaterial; // without material runs
    } cases[] = {
        {0, 0, 0, 4}, // before the first run
        {1, 2, 0, 0}, // a run's first; listed by no group
        {2, 2, 1, 1}, // inside a run; the newest group that lists it
        {3, 1, 1, 0},
        {4, 1, 1, 0},
        {5, 3, 1, 0}, // the last run, also its first
    };
    // vyrTriangleMaterials fills in one call what vyrTriangleMaterial gives triangle by triangle.
    std::vector<uint32_t> all(6, 99);
    vyrTriangleMaterials(model, all.data());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.triangle);
        EXPECT_EQ(vyrTriangleMaterial(model, c.triangle), c.material);
        EXPECT_EQ(all[c.triangle], c.material);
        EXPECT_EQ(vyrTriangleObject(model, c.triangle), c.object);
        EXPECT_EQ(vyrTriangleSmoothingGroup(model, c.triangle), 0u);
    }
    vyrtest::setRuns(&model->materialruns, &model->materialruncount, {});
    all.assign(6, 99);
    vyrTriangleMaterials(model, all.data());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.triangle);
        EXPECT_EQ(vyrTriangleMaterial(model, c.triangle), c.groupMaterial);
        EXPECT_EQ(all[c.triangle], c.groupMaterial);
    }
    vyrtest::expectAssertionFailure("triangle < model->trianglecount", [&] { vyrTriangleObject(model, 6); });
    vyrFreeModel(model);
}

// A triangle is drawn in its run's material; without material runs in the material of the group
// that lists it, each group its own where two list it (where vyrTriangleMaterial gives the newer's).
TEST(ModelRuns, ATriangleIsDrawnInItsRunsMaterialElseInItsGroupsOwn)
{
    VyrModel* model = sixTrianglesInRuns();
    const VyrGroup* newer = model->groups;
    const VyrGroup* older = newer->next;
    const struct {
        const VyrGroup* group;
        uint32_t i;
        uint32_t material;      // from the runs
        uint32_t groupMaterial; // without material runs
    } cases[] = {{older, 0, 0, 4}, {older, 1, 2, 4}, {newer, 0, 2, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.group->name + std::to_string(c.i));
        EXPECT_EQ(vyrDrawnMaterial(model, c.group, c.i), c.material);
    }
    vyrtest::setRuns(&model->materialruns, &model->materialruncount, {});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.group->name + std::to_string(c.i));
        EXPECT_EQ(vyrDrawnMaterial(model, c.group, c.i), c.groupMaterial);
    }
    vyrtest::expectAssertionFailure("i < group->trianglecount", [&] { vyrDrawnMaterial(model, newer, 1); });
    vyrFreeModel(model);
}

TEST(ModelPaths, DirectoryKeepsEverythingUpToTheLastSlash)
{
    // The slash itself is kept, so a file name can be appended directly: "data/models/car.obj"
    // gives "data/models/". Without a slash the result is an empty string rather than null.
    const struct {
        const char* path;
        const char* directory;
    } cases[] = {
        {"data/models/car.obj", "data/models/"},
        {"/car.obj", "/"},
        {"models/", "models/"},
        {"car.obj", ""},
        {"data\\models\\car.obj", ""}, // a backslash is an ordinary character
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        char* directory = vyrPathDirectory(c.path);
        EXPECT_STREQ(directory, c.directory);
        // The caller owns the returned string, even when it is empty.
        std::free(directory);
    }
}

// Maps are looked for beside the material library, which lies beside the OBJ file.
TEST(ModelPaths, MapPathFindsTheFileRelativeToTheLibrarysDirectory)
{
    vyrtest::TempDir dir;
    const std::string root = dir.path() + "/";
    for (const char* file : {"obj.png", "mat/top.png", "mat/pics/wood.png", "mat/back\\slash.png"})
        dir.write(file, "image");
    const struct {
        const char* name;
        const char* mtllib;
        const char* found; // relative to the directory; null: not found
    } cases[] = {
        {"pics/wood.png", "mat/lib.mtl", "mat/pics/wood.png"},
        {"pics\\wood.png", "mat/lib.mtl", "mat/pics/wood.png"}, // written on Windows
        {"back\\slash.png", "mat/lib.mtl", "mat/back\\slash.png"}, // as written first: a backslash may be in a name
        {"top.png", "mat/lib.mtl", "mat/top.png"},
        {"obj.png", "mat/lib.mtl", nullptr}, // not beside the OBJ file but beside the library
        {"obj.png", "lib.mtl", "obj.png"},
        {"obj.png", nullptr, "obj.png"},
        {"pics", "mat/lib.mtl", nullptr}, // a directory
        {"missing.png", "mat/lib.mtl", nullptr},
        {"", "mat/lib.mtl", nullptr},
        {nullptr, "mat/lib.mtl", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name ? c.name : "(no map)") + " under " + (c.mtllib ? c.mtllib : "(no mtllib)"));
        VyrModel* model = emptyModel();
        model->filepath = vyr::copyString((root + "scene.obj").c_str());
        model->mtllib = c.mtllib ? vyr::copyString(c.mtllib) : nullptr;
        addMaterials(model, {"default"});
        model->materials[0].maps[VYR_MAP_KD].path = c.name ? vyr::copyString(c.name) : nullptr;
        char* path = vyrMapPath(model, &model->materials[0], VYR_MAP_KD);
        if (c.found)
            EXPECT_STREQ(path, (root + c.found).c_str());
        else
            EXPECT_EQ(path, nullptr) << path;
        std::free(path);
        // Another slot of the same material has no map.
        EXPECT_EQ(vyrMapPath(model, &model->materials[0], VYR_MAP_KA), nullptr);
        vyrFreeModel(model);
    }
}

// The directory maps are found from, and the keyword a slot is written with, for callers who show
// or move maps.
TEST(ModelPaths, MaterialDirectoryAndMapKeywords)
{
    const struct {
        const char* filepath;
        const char* mtllib;
        const char* directory;
    } cases[] = {
        {"models/scene.obj", "mat/lib.mtl", "models/mat/"},
        {"models/scene.obj", "lib.mtl", "models/"},
        {"models/scene.obj", nullptr, "models/"},
        {"scene.obj", "lib.mtl", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.directory);
        VyrModel* model = emptyModel();
        model->filepath = vyr::copyString(c.filepath);
        model->mtllib = c.mtllib ? vyr::copyString(c.mtllib) : nullptr;
        char* directory = vyrMaterialDirectory(model);
        EXPECT_STREQ(directory, c.directory);
        std::free(directory);
        vyrFreeModel(model);
    }
    EXPECT_STREQ(vyrMapKeyword(VYR_MAP_KD), "map_Kd");
    EXPECT_STREQ(vyrMapKeyword(VYR_MAP_BUMP), "bump"); // the first of its three spellings
    EXPECT_STREQ(vyrMapKeyword(VYR_MAP_REFL_SPHERE), "refl -type sphere");
    EXPECT_STREQ(vyrMapKeyword(VYR_MAP_REFL_CUBE_RIGHT), "refl -type cube_right");
}

TEST(ModelPaths, MapPathTakesAnAbsoluteNameAsItIs)
{
    vyrtest::TempDir dir;
    const std::string image = dir.write("abs.png", "image");
    VyrModel* model = emptyModel();
    model->filepath = vyr::copyString("elsewhere/scene.obj");
    addMaterials(model, {"default"});
    model->materials[0].maps[VYR_MAP_BUMP].path = vyr::copyString(image.c_str());
    char* path = vyrMapPath(model, &model->materials[0], VYR_MAP_BUMP);
    EXPECT_STREQ(path, image.c_str());
    std::free(path);
    vyrFreeModel(model);
}

TEST(ModelRelease, FreeReleasesEverythingAPartlyFilledModelOwns)
{
    // Run under the sanitizers and valgrind, this shows nothing leaks and nothing absent is freed.
    VyrModel* model = emptyModel();
    model->filepath = vyr::copyString("x.obj");
    model->vertices = static_cast<float*>(std::calloc(3, sizeof(float)));
    model->triangles = static_cast<VyrTriangle*>(std::calloc(1, sizeof(VyrTriangle)));
    VyrGroup* group = vyrObtainGroup(model, "default");
    group->triangleidx = static_cast<uint32_t*>(std::calloc(1, sizeof(uint32_t)));
    vyrObtainGroup(model, "other");
    addMaterials(model, {"default", "paint"});
    vyrtest::setRuns(&model->materialruns, &model->materialruncount, {{0, 1}});
    model->objectcount = 2;
    model->objects = static_cast<char**>(std::calloc(2, sizeof(char*)));
    model->objects[0] = vyr::copyString("");
    model->objects[1] = vyr::copyString("lid");
    vyrtest::setRuns(&model->objectruns, &model->objectruncount, {{0, 1}});
    vyrtest::setRuns(&model->smoothingruns, &model->smoothingruncount, {{0, 1}});
    vyrFreeModel(model);
}

// Prefaulting only maps pages: a block keeps what it holds, whether its pages were written already
// or are still fresh, also around a range that starts and ends inside pages.
TEST(ModelMemory, PrefaultKeepsWhatABlockHolds)
{
    const size_t size = 1 << 20;
    std::vector<unsigned char> expected(size);
    unsigned char* block = vyr::allocateArray<unsigned char>(size);
    // Writes the first half and leaves the second untouched. The cast wraps the pattern at 256: i
    // = 36 gives 253 and i = 37 gives 4.
    for (size_t i = 0; i < size / 2; i++)
        block[i] = expected[i] = static_cast<unsigned char>(i * 7 + 1);
    vyr::prefault(block, 100, size - 100); // a hint: older systems refuse it
    // The second half of expected is zero, so this also relies on allocateArray handing out zeroed
    // memory.
    EXPECT_EQ(std::memcmp(block, expected.data(), size), 0);
    std::free(block);

    // The argument counts elements, so this block is four times as large as the first. Each
    // element must read as zero, not just those on pages that were touched.
    uint32_t* written = vyr::allocateWritten<uint32_t>(size);
    EXPECT_EQ(std::count(written, written + size, 0u), ptrdiff_t(size));
    std::free(written);
}

// Each call passes null for the model, so the assertion has to come before the first access
// through the pointer.
TEST(ModelPreconditions, NullModelFailsTheAssertionNamingIt)
{
    vyrtest::expectAssertionFailure("model", [] { vyrLookupGroup(nullptr, "a"); });
    vyrtest::expectAssertionFailure("model", [] { vyrObtainGroup(nullptr, "a"); });
    vyrtest::expectAssertionFailure("model", [] { vyrFindMaterial(nullptr, "a"); });
    vyrtest::expectAssertionFailure("model", [] { vyrFreeModel(nullptr); });
}

TEST(ModelPreconditions, MapPathNeedsAModelAMaterialAndASlot)
{
    VyrModel model{};
    VyrMaterial material{};
    vyrtest::expectAssertionFailure("model", [&] { vyrMapPath(nullptr, &material, VYR_MAP_KD); });
    vyrtest::expectAssertionFailure("material", [&] { vyrMapPath(&model, nullptr, VYR_MAP_KD); });
    vyrtest::expectAssertionFailure("unsigned(slot) < VYR_MAP_COUNT",
                                    [&] { vyrMapPath(&model, &material, VYR_MAP_COUNT); });
}

} // namespace
