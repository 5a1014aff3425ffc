// vyr info: the text and the JSON document describe what the library reads from each file; a file
// that fails is reported on standard error while the others are still described.
#include "tool.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

using clitest::fixture;
using clitest::runTool;
using vyrtest::ChildResult;
using nlohmann::json;

namespace {

// The library's own description of the file: what the tool must show.
ModelPtr readWithDefaultMaterial(const std::string& path)
{
    // With this flag a missing material library does not fail the read, which matches the tool
    // when run without --strict; wallhole.obj depends on it.
    char* error = nullptr;
    ModelPtr model(vyrLoadOBJ(path.c_str(), VYR_LOAD_MTL_OPTIONAL, &error));
    // An assertion that returns cannot be used in a function with a result, so a failed read is
    // recorded and a null model handed back.
    EXPECT_TRUE(model) << error;
    // The message belongs to the caller, and is freed after the line above may have printed it.
    // Freeing null does nothing.
    std::free(error);
    return model;
}

// The library's list runs from the last group to the first, so each one is put in front of those
// collected before: c, b, a becomes a, b, c. The pointers belong to the model, which must outlive
// the result.
std::vector<const VyrGroup*> groupsInFileOrder(const VyrModel& model)
{
    std::vector<const VyrGroup*> groups;
    for (const VyrGroup* group = model.groups; group; group = group->next)
        groups.insert(groups.begin(), group);
    return groups;
}

// Narrows the parsed numbers to float, so that they can be compared exactly with the library's own
// values.
std::vector<float> floats(const json& array)
{
    return array.get<std::vector<float>>();
}

// The message the library gives for a file it cannot read.
std::string failure(const std::string& path)
{
    char* error = nullptr;
    // No flags, so a missing material library is a failure here, as it is for the tool under
    // --strict.
    VyrModel* model = vyrLoadOBJ(path.c_str(), 0, &error);
    EXPECT_EQ(model, nullptr);
    // The text is copied before the library's string is freed. A call without a message gives an
    // empty string, which callers must not mistake for a match.
    std::string message = error ? error : "";
    std::free(error);
    return message;
}

const char* const kFixtures[] = {"cornell_box.obj", "rabbit.obj", "groups.obj", "negative_indices.obj",
                                 "spot_quadrangulated.obj", "wallhole.obj"};

} // namespace

// Describes several files in one run and holds each entry against a fresh read by the library, so
// no expected number has to be kept up to date here. The entries must come in the order of the
// arguments.
TEST(Info, JsonDescribesEveryFileAsTheLibraryReadsIt)
{
    std::vector<std::string> paths;
    for (const char* name : kFixtures)
        paths.push_back(fixture(name));
    std::vector<std::string> arguments{"info", "--json"};
    arguments.insert(arguments.end(), paths.begin(), paths.end());
    ChildResult run = runTool(arguments);
    ASSERT_EQ(run.status, 0) << run.err;
    // Parsing fails if a warning (wallhole.obj names a missing material file) reached standard output.
    json document = json::parse(run.out);
    ASSERT_TRUE(document.is_array());
    // Checked before the loop, which indexes the document by the position of the path.
    ASSERT_EQ(document.size(), paths.size());
    for (size_t f = 0; f < paths.size(); f++) {
        SCOPED_TRACE(paths[f]);
        const json& file = document[f];
        ModelPtr model = readWithDefaultMaterial(paths[f]);
        EXPECT_EQ(file["file"], paths[f]);
        const json& counts = file["counts"];
        EXPECT_EQ(counts["vertices"], model->vertexcount);
        EXPECT_EQ(counts["normals"], model->normalcount);
        EXPECT_EQ(counts["texcoords"], model->uvcount);
        EXPECT_EQ(counts["triangles"], model->trianglecount);
        EXPECT_EQ(counts["groups"], model->groupcount);
        EXPECT_EQ(counts["materials"], model->materialcount);
        std::vector<const VyrGroup*> groups = groupsInFileOrder(*model);
        // The sizes must agree before the groups are compared pair by pair.
        ASSERT_EQ(file["groups"].size(), groups.size());
        for (size_t g = 0; g < groups.size(); g++) {
            EXPECT_EQ(file["groups"][g]["name"], groups[g]->name);
            EXPECT_EQ(file["groups"][g]["triangles"], groups[g]->trianglecount);
            // A group holds the number of its material, and the document shows the name. Without a
            // material table there is no name to look up, and null is expected.
            if (model->materials)
                EXPECT_EQ(file["groups"][g]["material"], model->materials[groups[g]->material].name);
            else
                EXPECT_TRUE(file["groups"][g]["material"].is_null());
        }
        ASSERT_EQ(file["materials"].size(), model->materialcount);
        for (uint32_t m = 0; m < model->materialcount; m++) {
            const VyrMaterial& material = model->materials[m];
            const json& shown = file["materials"][m];
            EXPECT_EQ(shown["name"], material.name);
            // Each number is the shortest text of the float, so it reads back as that float exactly.
            EXPECT_EQ(floats(shown["diffuse"]), std::vector<float>(material.diffuse, material.diffuse + 4));
            EXPECT_EQ(floats(shown["ambient"]), std::vector<float>(material.ambient, material.ambient + 4));
            EXPECT_EQ(floats(shown["specular"]), std::vector<float>(material.specular, material.specular + 4));
            EXPECT_EQ(shown["shininess"].get<float>(), material.shininess);
        }
    }
}

// Objects, smoothing groups and the materials of a group's faces are shown where the library's
// record of the file has them, and nowhere else; counted here triangle by triangle.
TEST(Info, ObjectsSmoothingGroupsAndFaceMaterialsAsTheLibraryReadsThem)
{
    // cornell_box.obj has o lines, toyplane.obj and rabbit.obj s lines and usemtl lines inside groups.
    for (const char* name : {"cornell_box.obj", "toyplane.obj", "rabbit.obj", "groups.obj"}) {
        std::string path = fixture(name);
        SCOPED_TRACE(path);
        // The same file is described in both forms, so the rule on when a section appears can be
        // checked for each.
        ChildResult structured = runTool({"info", "--json", path});
        ChildResult text = runTool({"info", path});
        ASSERT_EQ(structured.status, 0) << structured.err;
        ASSERT_EQ(text.status, 0) << text.err;
        const json file = json::parse(structured.out)[0];
        ModelPtr model = readWithDefaultMaterial(path);

        // Has no elements when the file has no objects, and the size comparison below then asks
        // for an empty list.
        std::vector<uint32_t> objectTriangles(model->objectcount);
        // A map keeps its keys sorted, so the comparison below also asks for the smoothing groups
        // in ascending order.
        std::map<uint32_t, uint32_t> smoothingTriangles;
        for (uint32_t t = 0; t < model->trianglecount; t++) {
            // The checked access throws if the library returns an object number outside the table,
            // where a plain index would write past the vector.
            if (model->objects)
                objectTriangles.at(vyrTriangleObject(model.get(), t))++;
            // Group 0 means no smoothing. It ends the condition as false, so those triangles are
            // not counted and 0 must not show up as a group.
            if (uint32_t group = vyrTriangleSmoothingGroup(model.get(), t))
                smoothingTriangles[group]++;
        }
        // The document always has the lists, empty where the file has none; the text shows them
        // only where it has them.
        EXPECT_EQ(text.out.find("  objects ") != std::string::npos, model->objects != nullptr);
        ASSERT_EQ(file["objects"].size(), objectTriangles.size());
        EXPECT_EQ(file["counts"]["objects"], objectTriangles.size());
        for (uint32_t i = 0; i < objectTriangles.size(); i++) {
            EXPECT_EQ(file["objects"][i]["name"], model->objects[i]);
            EXPECT_EQ(file["objects"][i]["triangles"], objectTriangles[i]);
        }
        EXPECT_EQ(text.out.find("  smoothing group") != std::string::npos, model->smoothingruns != nullptr);
        EXPECT_EQ(file["counts"]["smoothinggroups"], smoothingTriangles.size());
        ASSERT_EQ(file["smoothinggroups"].size(), smoothingTriangles.size());
        size_t i = 0;
        for (const auto& entry : smoothingTriangles) {
            EXPECT_EQ(file["smoothinggroups"][i]["group"], entry.first);
            // The index moves on here, after both fields of the entry were read.
            EXPECT_EQ(file["smoothinggroups"][i++]["triangles"], entry.second);
        }
        std::vector<const VyrGroup*> groups = groupsInFileOrder(*model);
        for (size_t g = 0; g < groups.size(); g++) {
            // Gathers the names of the materials used by the group's faces, each once and in order
            // of first use, and notes whether all of them are the group's own material.
            std::vector<std::string> faces;
            bool own = true;
            // A model without material runs skips the loop and leaves own true, so an empty list
            // is expected.
            for (uint32_t i = 0; model->materialruns && i < groups[g]->trianglecount; i++) {
                // The group lists its triangles by their number in the model, which is what the
                // lookup needs; i is just the position in that list.
                uint32_t material = vyrTriangleMaterial(model.get(), groups[g]->triangleidx[i]);
                own = own && material == groups[g]->material;
                if (std::find(faces.begin(), faces.end(), model->materials[material].name) == faces.end())
                    faces.push_back(model->materials[material].name);
            }
            // The list is empty unless some face departs from the group's material, and then it
            // names them all, the group's own included. Faces white, white, red in a group of
            // white expect white and red.
            EXPECT_EQ(file["groups"][g]["facematerials"], own ? json::array() : json(faces));
        }
    }
}

TEST(Info, ExtentsAndCentreSpanTheVertices)
{
    // Away from the origin the span is not |max| + |min|; cornell_box.obj is a real file.
    vyrtest::TempDir dir;
    // The corners are mixed so that no single vertex holds all the low or all the high values. x
    // runs 10 to 12, y 20 to 24 and z 30 to 36: sizes 2, 4, 6 and centre 11, 22, 33. Adding |max|
    // and |min| would make the x size 22.
    std::string offset = dir.write("offset.obj", "v 10 24 30\nv 12 20 33\nv 11 22 36\nf 1 2 3\n");
    ChildResult run = runTool({"info", "--json", offset, fixture("cornell_box.obj")});
    ASSERT_EQ(run.status, 0) << run.err;
    json document = json::parse(run.out);
    EXPECT_EQ(floats(document[0]["extents"]["min"]), (std::vector<float>{10, 20, 30}));
    EXPECT_EQ(floats(document[0]["extents"]["max"]), (std::vector<float>{12, 24, 36}));
    EXPECT_EQ(floats(document[0]["extents"]["size"]), (std::vector<float>{2, 4, 6}));
    EXPECT_EQ(floats(document[0]["centre"]), (std::vector<float>{11, 22, 33}));
    EXPECT_EQ(floats(document[1]["extents"]["max"]), (std::vector<float>{556, 548.8f, 559.2f}));
    // Exact comparison works here: the box starts at 0, so the centre is half the maximum, and
    // halving 548.8f gives precisely 274.4f.
    EXPECT_EQ(floats(document[1]["centre"]), (std::vector<float>{278, 274.4f, 279.6f}));
}

TEST(Info, JsonStandsInForNamesThatAreNotUtf8)
{
    // Names are bytes from the file; a byte that is not UTF-8 must not end the run.
    vyrtest::TempDir dir;
    // The byte F6 followed by a plain letter is not valid UTF-8, though the library accepts it as
    // part of a name.
    std::string latin = dir.write("latin.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\ng K\xf6rper\nf 1 2 3\n");
    ChildResult run = runTool({"info", "--json", latin});
    ASSERT_EQ(run.status, 0) << run.err;
    json document = json::parse(run.out);
    // The one bad byte is replaced by U+FFFD, whose UTF-8 form is EF BF BD, and the rest of the
    // name stays, with the space the library keeps in front. Entry 0 is the default group, so the
    // named one is entry 1.
    EXPECT_EQ(document[0]["groups"][1]["name"].get<std::string>(), " K\xef\xbf\xbdrper");
}

TEST(Info, TextShowsCountsExtentsGroupsAndMaterials)
{
    ChildResult run = runTool({"info", fixture("cornell_box.obj")});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    // Each text includes its line end, so a value with extra digits or words after it does not
    // match. The lines are looked for one by one, and their order is not checked here.
    const char* const lines[] = {
        "  vertices             76\n",
        "  normals              0\n",
        "  texture coordinates  0\n",
        "  triangles            36\n",
        "  groups               1\n",
        "  materials            6\n",
        "  extents              0 0 0 to 556 548.8 559.2\n",
        "  size                 556 548.8 559.2\n",
        "  centre               278 274.4 279.6\n",
        "  group \"default\"      36 triangles, material \"white\"\n",
        "  material \"default\"   diffuse 0.8 0.8 0.8 1, ambient 0.2 0.2 0.2 1, specular 0 0 0 1, shininess 65\n",
        "  material \"light\"     diffuse 1 1 1 1, ambient 20 20 20 1, specular 0 0 0 1, shininess 65\n",
    };
    // The description must begin with the path just as it was given.
    EXPECT_EQ(run.out.rfind(fixture("cornell_box.obj") + "\n", 0), 0u) << run.out;
    for (const char* line : lines)
        EXPECT_NE(run.out.find(line), std::string::npos) << "missing: " << line << "in:\n" << run.out;
}

TEST(Info, AFileThatFailsIsReportedAndTheOthersStillShown)
{
    vyrtest::TempDir dir;
    // The face asks for vertices 2 and 3 where the file has one, so the read fails on the content,
    // unlike the missing file, which cannot be opened at all.
    std::string bad = dir.write("bad.obj", "v 0 0 0\nf 1 2 3\n");
    std::string missing = dir.path() + "/missing.obj";
    std::string cube = fixture("negative_indices.obj");
    std::string box = fixture("cornell_box.obj");
    // Both runs below name the missing file before the bad one, so the messages are expected in
    // that order.
    std::string expectedErrors = failure(missing) + failure(bad);
    // Two empty messages would make the comparisons below pass without showing anything.
    ASSERT_NE(expectedErrors, "");

    ChildResult text = runTool({"info", cube, missing, bad, box});
    EXPECT_EQ(text.status, 1);
    EXPECT_EQ(text.err, expectedErrors);
    EXPECT_EQ(text.out.rfind(cube + "\n", 0), 0u) << text.out;
    // A blank line parts two descriptions. The two failed files between cube and box must not add
    // anything of their own to this output.
    EXPECT_NE(text.out.find("\n\n" + box + "\n"), std::string::npos) << text.out;

    // The missing file comes first this time, so an entry left for it would push cube out of place
    // 0.
    ChildResult structured = runTool({"info", "--json", missing, cube, bad, box});
    EXPECT_EQ(structured.status, 1);
    EXPECT_EQ(structured.err, expectedErrors);
    json document = json::parse(structured.out);
    // Failed files have no entry, not even an empty one, and the document is still a complete
    // array that parses.
    ASSERT_EQ(document.size(), 2u);
    EXPECT_EQ(document[0]["file"], cube);
    EXPECT_EQ(document[1]["file"], box);
}

TEST(Info, AMissingMaterialLibraryWarnsUnlessStrict)
{
    // wallhole.obj names 00.mtl, which is not beside it.
    std::string path = fixture("wallhole.obj");
    ChildResult lenient = runTool({"info", path});
    EXPECT_EQ(lenient.status, 0);
    EXPECT_NE(lenient.err.find("vyrReadMTL() warning: can't open material file"), std::string::npos) << lenient.err;
    // The one material is the default, since the library that would have brought others was not
    // found.
    EXPECT_NE(lenient.out.find("  materials            1\n"), std::string::npos) << lenient.out;

    ChildResult strict = runTool({"info", "--strict", path});
    EXPECT_EQ(strict.status, 1);
    // Under --strict the file counts as failed, so nothing of it is described, not even its
    // geometry.
    EXPECT_EQ(strict.out, "");
    EXPECT_EQ(strict.err, failure(path));
    EXPECT_NE(strict.err.find("vyrReadMTL() failed: can't open material file"), std::string::npos) << strict.err;
}

// Shown under their material, in the order of the record: the given values, then the maps, each
// with the image found from the material file's directory (mats/), or "not found".
TEST(Info, TextShowsGivenValuesMapsAndLineCountsWhereTheFileHasThem)
{
    vyrtest::TempDir dir;
    std::string path = clitest::writeMappedModel(dir);
    ChildResult run = runTool({"info", path});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    // The image's path is joined to the directory of the material file and not shortened, so the
    // step through mats/.. remains in it.
    std::string tex = dir.path() + "/mats/../tex/";
    // One string across several lines, so that it also checks that they follow each other
    // directly: another count between materials and extents would break the match.
    const std::string counts = "  materials            3\n"
                               "  vertex colours       3\n"
                               "  segments             2\n"
                               "  points               1\n"
                               "  extents ";
    // The path in quotes is as the file has it, backslashes included, while the one after "found"
    // has slashes. Values that were not given, such as a metallic factor, have no line.
    const std::string materials =
        "  material \"default\"   diffuse 0.8 0.8 0.8 1, ambient 0.2 0.2 0.2 1, specular 0 0 0 1, shininess 65\n"
        "  material \"brick\"     diffuse 0.8 0.8 0.8 1, ambient 0.2 0.2 0.2 1, specular 0 0 0 1, shininess 65\n"
        "    Ke                 1 0.5 0\n"
        "    Ni                 1.45\n"
        "    d                  -halo 0.5\n"
        "    illum              2\n"
        "    Pr                 0.25\n"
        "    map_Kd             \"../tex/brick.png\", found \"" + tex + "brick.png\"\n"
        "    bump               \"..\\tex\\bump.png\", found \"" + tex + "bump.png\"\n"
        "    norm               \"missing.png\", not found\n"
        "  material \"plain\"     diffuse 0.8 0.8 0.8 1, ambient 0.2 0.2 0.2 1, specular 0 0 0 1, shininess 65\n"
        "    map_Ka             \"missing.png\", not found\n"
        "    map_Ks             \"" + dir.path() + "/tex/brick.png\", found \"" + dir.path() + "/tex/brick.png\"\n";
    EXPECT_NE(run.out.find(counts), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(materials), std::string::npos) << run.out;
    // Comparing the end of the output shows that nothing follows the last map, which finding the
    // text somewhere would not.
    EXPECT_EQ(run.out.substr(run.out.size() - materials.size()), materials) << "lines after the last material";
}

// Every value of every material, given or not, and every option of every map, with the file the
// library finds for the map's path (relative as the model's path is) and whether there is one.
TEST(Info, JsonHasEveryValueMapOptionAndLineCount)
{
    vyrtest::TempDir dir;
    std::string path = clitest::writeMappedModel(dir);
    // The second file has none of the extras, and serves at the end to show how their absence is
    // written.
    ChildResult run = runTool({"info", "--json", path, fixture("cornell_box.obj")});
    ASSERT_EQ(run.status, 0) << run.err;
    json document = json::parse(run.out);
    const json& mapped = document[0];
    EXPECT_EQ(mapped["mtllib"], "mats/maps.mtl");
    EXPECT_EQ(mapped["counts"]["colors"], 3);
    EXPECT_EQ(mapped["counts"]["segments"], 2);
    EXPECT_EQ(mapped["counts"]["points"], 1);
    // Material 0 is the default, so the first one from the file is number 1.
    const json& brick = mapped["materials"][1];
    EXPECT_EQ(floats(brick["emission"]), (std::vector<float>{1, 0.5f, 0}));
    EXPECT_EQ(brick["refraction"].get<float>(), 1.45f);
    EXPECT_EQ(brick["opacity"].get<float>(), 0.5f);
    EXPECT_EQ(brick["halo"], true);
    // Set although the file has no separate line for it: the one line with d, -halo and 0.5
    // accounts for opacity, halo and this.
    EXPECT_EQ(brick["translucent"], true);
    EXPECT_EQ(brick["illum"], 2);
    EXPECT_EQ(brick["roughness"].get<float>(), 0.25f);
    EXPECT_EQ(brick["metallic"].get<float>(), 0.0f) << "a value the file did not give, as the record holds it";
    // A set of flags, one for each kind of value the file gave. Metallic is not among them, which
    // is how a reader tells its 0 from a 0 that was written.
    EXPECT_EQ(brick["given"], VYR_GIVEN_EMISSION | VYR_GIVEN_REFRACTION | VYR_GIVEN_OPACITY | VYR_GIVEN_ILLUM |
                                  VYR_GIVEN_ROUGHNESS);
    std::string tex = dir.path() + "/mats/../tex/";
    std::vector<json> maps;
    for (const json& map : brick["maps"])
        maps.push_back({map["keyword"], map["path"], map["file"], map["exists"]});
    EXPECT_EQ(maps, (std::vector<json>{{"map_Kd", "../tex/brick.png", tex + "brick.png", true},
                                       {"bump", "..\\tex\\bump.png", tex + "bump.png", true},
                                       {"norm", "missing.png", nullptr, false}}));
    // The first map in full. It has no options in the file, so the values are those the record
    // starts with, and given is 0. The raw text is closed right after an opening quote, so that
    // the directory can be put into the string.
    EXPECT_EQ(brick["maps"][0], json::parse(R"({"keyword": "map_Kd", "path": "../tex/brick.png",
        "file": ")" + tex + R"(brick.png", "exists": true, "given": 0, "options": [], "blendu": true,
        "blendv": true, "colourcorrect": false, "clamp": false, "channel": "", "boost": 0.0,
        "bumpmultiplier": 1.0, "range": [0.0, 1.0], "offset": [0.0, 0.0, 0.0], "scale": [1.0, 1.0, 1.0],
        "turbulence": [0.0, 0.0, 0.0], "resolution": 0, "type": "sphere"})"));
    // A material without maps has an empty list, so a reader can loop over it without asking
    // whether it is there.
    EXPECT_EQ(mapped["materials"][0]["maps"], json::array());

    // cornell_box.obj has no colours, segments or points: counted as none.
    const json& box = document[1]["counts"];
    // The counts are there with the value 0 and are not left out.
    EXPECT_EQ(std::vector<json>({box["colors"], box["segments"], box["points"], box["smoothinggroups"]}),
              std::vector<json>(4, 0));
    EXPECT_EQ(box["objects"], 9);
}
