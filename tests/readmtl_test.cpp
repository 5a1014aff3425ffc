// The MTL reader: the table, its defaults, the statements it reads and where it finds the file.
#include "cores.h"
#include "support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

using vyrtest::TempDir;

// A model as the OBJ reader has it when it meets an mtllib line.
struct Model {
    VyrModel* model = static_cast<VyrModel*>(std::calloc(1, sizeof(VyrModel)));
    explicit Model(const std::string& filepath) { model->filepath = vyr::copyString(filepath.c_str()); }
    ~Model() { vyrFreeModel(model); }
};

std::string colourText(const float* colour)
{
    char text[64];
    std::snprintf(text, sizeof text, "%g %g %g %g", colour[0], colour[1], colour[2], colour[3]);
    return text;
}

// Each material as "name|diffuse|ambient|specular|shininess".
std::string materialText(const VyrModel* model)
{
    std::string text;
    for (uint32_t i = 0; i < model->materialcount; i++) {
        const VyrMaterial& m = model->materials[i];
        char shininess[32];
        std::snprintf(shininess, sizeof shininess, "%.9g", m.shininess);
        text += std::string(i ? "\n" : "") + m.name + "|" + colourText(m.diffuse) + "|" + colourText(m.ambient) +
                "|" + colourText(m.specular) + "|" + shininess;
    }
    return text;
}

std::string readTable(const std::string& mtl)
{
    TempDir dir;
    dir.write("m.mtl", mtl);
    Model m(dir.path() + "/m.obj");
    vyrReadMTL(m.model, "m.mtl");
    return materialText(m.model);
}

const char kDefault[] = "default|0.8 0.8 0.8 1|0.2 0.2 0.2 1|0 0 0 1|65";

TEST(ReadMtlTable, StatementsAndDefaults)
{
    struct Case {
        const char* mtl;
        std::string table;
    } cases[] = {
        {"", kDefault},
        {"# only a comment\nillum 2\n", kDefault},
        {"newmtl a\nnewmtl b\n", std::string(kDefault) + "\na|0.8 0.8 0.8 1|0.2 0.2 0.2 1|0 0 0 1|65" +
                                     "\nb|0.8 0.8 0.8 1|0.2 0.2 0.2 1|0 0 0 1|65"},
        // Lines before the first newmtl set the default material.
        {"Kd 1 0 0\n", "default|1 0 0 1|0.2 0.2 0.2 1|0 0 0 1|65"},
        {"newmtl m\nKa 0.1 0.2 0.3\nKd 0.4 0.5 0.6 0.7\nKs 1 1 1\nNs 500\n",
         std::string(kDefault) + "\nm|0.4 0.5 0.6 1|0.1 0.2 0.3 1|1 1 1 1|64"},
        // Every N word but Ni sets shininess; the last wins.
        {"newmtl m\nNs 96\nNi 1.5\nNx 1\n", std::string(kDefault) + "\nm|0.8 0.8 0.8 1|0.2 0.2 0.2 1|0 0 0 1|0.128000006"},
        {"newmtl m\nNs 96\nNi 1.5\n", std::string(kDefault) + "\nm|0.8 0.8 0.8 1|0.2 0.2 0.2 1|0 0 0 1|12.2880001"},
        {"newmtl m\nKe 1 1 1\nTf 1 1 1\nd 0.5\nillum 2\nmap_Kd x.png\nK 1 1 1\n",
         std::string(kDefault) + "\nm|0.8 0.8 0.8 1|0.2 0.2 0.2 1|0 0 0 1|65"},
        // Two words: the second names the material; CRLF ends the word.
        {"newmtl first second\r\nNs 1000\r\n", std::string(kDefault) + "\nsecond|0.8 0.8 0.8 1|0.2 0.2 0.2 1|0 0 0 1|128"},
        // A failed number keeps the value, and stops the colour there.
        {"newmtl m\nNs x\nKd 0.5 - 0.5\n", std::string(kDefault) + "\nm|0.5 0.8 0.8 1|0.2 0.2 0.2 1|0 0 0 1|65"},
        // A name that only the filling pass meets gets no entry; its values go nowhere.
        {"newmtl a\nKd 1 1 1 newmtl b\nKd 0 0 0\n", std::string(kDefault) + "\na|1 1 1 1|0.2 0.2 0.2 1|0 0 0 1|65"},
        {"newmtl default\n", std::string(kDefault) + "\ndefault|0.8 0.8 0.8 1|0.2 0.2 0.2 1|0 0 0 1|65"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mtl);
        EXPECT_EQ(readTable(c.mtl), c.table);
    }
}

TEST(ReadMtlTable, ReplacesTheEarlierTable)
{
    TempDir dir;
    dir.write("one.mtl", "newmtl a\nnewmtl b\n");
    dir.write("two.mtl", "newmtl c\n");
    Model m(dir.path() + "/m.obj");
    vyrReadMTL(m.model, "one.mtl");
    vyrObtainGroup(m.model, "on a")->material = 1;
    vyrObtainGroup(m.model, "on b")->material = 2;
    vyrReadMTL(m.model, "two.mtl");
    ASSERT_EQ(m.model->materialcount, 2u);
    EXPECT_STREQ(m.model->materials[1].name, "c");
    // The new table has no entry 2: that group takes the default; the other keeps its number.
    EXPECT_EQ(vyrLookupGroup(m.model, "on a")->material, 1u);
    EXPECT_EQ(vyrLookupGroup(m.model, "on b")->material, 0u);
}

TEST(ReadMtlFile, IsLookedForBesideTheObjFile)
{
    TempDir dir;
    dir.write("models/car.mtl", "newmtl paint\n");
    Model beside(dir.path() + "/models/car.obj");
    vyrReadMTL(beside.model, "car.mtl");
    EXPECT_EQ(beside.model->materialcount, 2u);

    struct Case {
        std::string objPath;
        std::string built; // the path in the message
    } cases[] = {
        {dir.path() + "/car.obj", dir.path() + "/car.mtl"},
        {"car.obj", "car.mtl"},
        {"models\\car.obj", "car.mtl"},
        {dir.path() + "/", dir.path() + "/car.mtl"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.objPath);
        vyrtest::ChildResult child = vyrtest::runInChild([&] {
            Model m(c.objPath);
            vyrReadMTL(m.model, "car.mtl");
        });
        EXPECT_TRUE(child.exited);
        EXPECT_EQ(child.status, 1);
        EXPECT_EQ(child.out, "");
        EXPECT_EQ(child.err, "vyrReadMTL() failed: can't open material file \"" + c.built + "\".\n");
    }
    // A directory counts as a file that cannot be opened.
    vyrtest::ChildResult child = vyrtest::runInChild([&] {
        Model m(dir.path() + "/x.obj");
        vyrReadMTL(m.model, "models");
    });
    EXPECT_EQ(child.status, 1);
    EXPECT_EQ(child.err, "vyrReadMTL() failed: can't open material file \"" + dir.path() + "/models\".\n");
}

TEST(ReadMtlFile, FailureReturnedFromTheCoreKeepsTheEarlierTable)
{
    Model m("m.obj");
    vyr::MemoryFile mtl = {"newmtl a\n", 9};
    vyr::Error error = {};
    ASSERT_TRUE(vyr::readMtl(m.model, "x.mtl", vyr::Files{true, {nullptr, 0}, &mtl, false}, 3, &error));
    EXPECT_EQ(m.model->materialcount, 2u);
    EXPECT_FALSE(vyr::readMtl(m.model, "y.mtl", vyr::Files{true, {nullptr, 0}, nullptr, false}, 3, &error));
    EXPECT_TRUE(error.failed);
    EXPECT_EQ(error.stream, stderr);
    EXPECT_EQ(error.message, "vyrReadMTL() failed: can't open material file \"y.mtl\".\n");
    EXPECT_EQ(m.model->materialcount, 2u);
    EXPECT_STREQ(m.model->materials[1].name, "a");
}

} // namespace
