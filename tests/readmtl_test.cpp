// The MTL reader: the table, its defaults, the statements it reads and where it finds the file.
#include "base.h"
#include "files.h"
#include "readmtl.h"
#include "scan.h"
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

// Faces' materials beyond the new table take the default as groups do, and the runs stay runs:
// one that now repeats the value before it joins it; where none is left, the array stays empty.
TEST(ReadMtlTable, FaceMaterialsBeyondTheNewTableTakeTheDefault)
{
    TempDir dir;
    dir.write("one.mtl", "newmtl a\nnewmtl b\nnewmtl c\n");
    dir.write("two.mtl", "newmtl d\n");
    std::string faces;
    for (const char* material : {"a", "b", "c", "a", "c"})
        faces += std::string("usemtl ") + material + "\nf 1 1 1\n";
    VyrModel* model = vyrReadOBJ(dir.write("m.obj", "mtllib one.mtl\nv 0 0 0\n" + faces).c_str());
    ASSERT_EQ(model->materialruncount, 5u);
    vyrReadMTL(model, "two.mtl");
    std::vector<uint32_t> materials;
    for (uint32_t t = 0; t < model->trianglecount; t++)
        materials.push_back(vyrTriangleMaterial(model, t));
    EXPECT_EQ(materials, (std::vector<uint32_t>{1, 0, 0, 1, 0}));
    EXPECT_EQ(model->materialruncount, 4u);
    vyrFreeModel(model);
    // Every face now in the default, but not its group, whose material the last usemtl line set: the
    // array stays without a run, since the faces are in the runs' materials, not in the group's.
    model = vyrReadOBJ(dir.write("m.obj", "mtllib one.mtl\nv 0 0 0\nusemtl b\nf 1 1 1\nusemtl a\n").c_str());
    vyrReadMTL(model, "two.mtl");
    EXPECT_EQ(vyrLookupGroup(model, "default")->material, 1u);
    EXPECT_NE(model->materialruns, nullptr);
    EXPECT_EQ(model->materialruncount, 0u);
    EXPECT_EQ(vyrTriangleMaterial(model, 0), 0u);
    vyrFreeModel(model);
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
    const VyrFileAccess library = vyr::textAccess(&mtl);
    const VyrFileAccess none = vyr::textAccess(nullptr);
    vyr::Error error = {};
    ASSERT_TRUE(vyr::readMtl(m.model, "x.mtl", vyr::Files{&library, nullptr, false}, 3, &error));
    EXPECT_EQ(m.model->materialcount, 2u);
    EXPECT_FALSE(vyr::readMtl(m.model, "y.mtl", vyr::Files{&none, nullptr, false}, 3, &error));
    EXPECT_TRUE(error.failed);
    EXPECT_EQ(error.stream, stderr);
    EXPECT_EQ(error.message, "vyrReadMTL() failed: can't open material file \"y.mtl\".\n");
    EXPECT_EQ(m.model->materialcount, 2u);
    EXPECT_STREQ(m.model->materials[1].name, "a");
}

} // namespace

// ---- The statements beyond the first five fields ----

namespace {

// The table of mtl, read from memory through a window of blockSize bytes.
struct MemoryTable {
    Model m{"dir/m.obj"};
    MemoryTable(const std::string& mtl, size_t blockSize = vyr::kBlockSize)
    {
        vyr::MemoryFile file = {mtl.data(), mtl.size()};
        const VyrFileAccess library = vyr::textAccess(&file);
        vyr::Error error = {};
        EXPECT_TRUE(vyr::readMtl(m.model, "m.mtl", vyr::Files{&library, nullptr, false}, blockSize, &error));
    }
    const VyrMaterial& operator[](uint32_t i) const { return m.model->materials[i]; }
    uint32_t count() const { return m.model->materialcount; }
};

std::string numbers(const float* values, int count)
{
    std::string text;
    for (int i = 0; i < count; i++) {
        char number[32];
        std::snprintf(number, sizeof number, " %.9g", values[i]);
        text += number;
    }
    return text;
}

// The options a map gave, each with all its values.
std::string optionsText(const VyrTextureMap& map)
{
    std::string text;
    auto onOff = [&](uint32_t bit, const char* name, bool on) {
        if (map.given & bit)
            text += std::string(" ") + name + (on ? " on" : " off");
    };
    auto values = [&](uint32_t bit, const char* name, const float* v, int count) {
        if (map.given & bit)
            text += std::string(" ") + name + numbers(v, count);
    };
    if (map.given & VYR_OPTION_TYPE)
        text += std::string(" -type ") + vyrMapTypeName(map.type);
    onOff(VYR_OPTION_BLENDU, "-blendu", map.blendu);
    onOff(VYR_OPTION_BLENDV, "-blendv", map.blendv);
    values(VYR_OPTION_BOOST, "-boost", &map.boost, 1);
    values(VYR_OPTION_BM, "-bm", &map.bumpmultiplier, 1);
    onOff(VYR_OPTION_CC, "-cc", map.colourcorrect);
    onOff(VYR_OPTION_CLAMP, "-clamp", map.clamp);
    if (map.given & VYR_OPTION_IMFCHAN)
        text += std::string(" -imfchan ") + map.channel;
    values(VYR_OPTION_MM, "-mm", map.range, 2);
    values(VYR_OPTION_O, "-o", map.offset, 3);
    values(VYR_OPTION_S, "-s", map.scale, 3);
    values(VYR_OPTION_T, "-t", map.turbulence, 3);
    if (map.given & VYR_OPTION_TEXRES)
        text += " -texres " + std::to_string(map.resolution);
    return text;
}

// What a material gives beyond the first five fields, "; " between statements: the given fields,
// the maps by slot number as "map <slot><options> [path]", the kept statements as "[line]".
std::string givenText(const VyrMaterial& m)
{
    std::string text;
    auto add = [&](const std::string& statement) { text += (text.empty() ? "" : "; ") + statement; };
    if (m.given & VYR_GIVEN_EMISSION)
        add("Ke" + numbers(m.emission, 3));
    if (m.given & VYR_GIVEN_TRANSMISSION) {
        const char* form[] = {"Tf", "Tf xyz", "Tf spectral"};
        add(form[m.transmissionform] + (m.transmissionfile ? " " + std::string(m.transmissionfile) : "") +
            numbers(m.transmission, 3));
    }
    const struct {
        uint32_t bit;
        const char* keyword;
        float value;
    } scalars[] = {{VYR_GIVEN_REFRACTION, "Ni", m.refraction},
                   {VYR_GIVEN_OPACITY, m.halo ? "d -halo" : "d", m.opacity},
                   {VYR_GIVEN_SHARPNESS, "sharpness", m.sharpness},
                   {VYR_GIVEN_ROUGHNESS, "Pr", m.roughness},
                   {VYR_GIVEN_METALLIC, "Pm", m.metallic},
                   {VYR_GIVEN_SHEEN, "Ps", m.sheen},
                   {VYR_GIVEN_CLEARCOAT, "Pc", m.clearcoat},
                   {VYR_GIVEN_CLEARCOATROUGHNESS, "Pcr", m.clearcoatroughness},
                   {VYR_GIVEN_ANISOTROPY, "aniso", m.anisotropy},
                   {VYR_GIVEN_ANISOTROPYROTATION, "anisor", m.anisotropyrotation}};
    for (const auto& scalar : scalars)
        if (m.given & scalar.bit)
            add(scalar.keyword + numbers(&scalar.value, 1));
    if (m.given & VYR_GIVEN_ILLUM)
        add("illum " + std::to_string(m.illum));
    for (int slot = 0; slot < VYR_MAP_COUNT; slot++)
        if (m.maps[slot].path)
            add("map " + std::to_string(slot) + optionsText(m.maps[slot]) + " [" + m.maps[slot].path + "]");
    for (uint32_t i = 0; i < m.extracount; i++)
        add(std::string("[") + m.extra[i] + "]");
    return text;
}

TEST(ReadMtlStatements, EachStatementAndOptionInItsForms)
{
    struct Case {
        const char* lines; // after "newmtl m\n"
        const char* given; // givenText of m
    } cases[] = {
        {"Ke 0.5\n", "Ke 0.5 0.5 0.5"},
        {"Ke 1 2 3\n", "Ke 1 2 3"},
        {"Tf 0.1 0.2 0.3\n", "Tf 0.100000001 0.200000003 0.300000012"},
        {"Tf xyz 1 2 3\n", "Tf xyz 1 2 3"},
        {"Tf spectral glass.rfl 0.5\n", "Tf spectral glass.rfl 0.5 0.5 0.5"},
        {"Tf spectral glass.rfl\n", "Tf spectral glass.rfl 1 1 1"},
        {"Tf spectral glass.rfl\nTf 0.5\n", "Tf 0.5 0.5 0.5"},
        {"Ns 96\nNi 1.45\n", "Ni 1.45000005"},
        {"d 0.25\n", "d 0.25"},
        {"d -halo 0.25\n", "d -halo 0.25"},
        {"Tr 0.25\n", "d 0.75"},
        // One opacity: the later of d and Tr wins, and Tr clears -halo.
        {"Tr 0.25\nd 0.5\n", "d 0.5"},
        {"d -halo 0.5\nTr 0.25\n", "d 0.75"},
        {"illum 2\n", "illum 2"},
        {"illum 99999999999\n", "illum 2147483647"},
        {"sharpness 200\nPr 0.1\nPm 1\nPs 0.5\nPc 0.25\nPcr 0.75\naniso 0.5\nanisor 0.125\n",
         "sharpness 200; Pr 0.100000001; Pm 1; Ps 0.5; Pc 0.25; Pcr 0.75; aniso 0.5; anisor 0.125"},
        // Every keyword's slot; the three bump spellings share one, the later line wins.
        {"map_Ka a\nmap_Kd b\nmap_Ks c\nmap_Ns d\nmap_d e\nmap_Ke f\nbump g\ndisp h\ndecal i\nnorm j\n"
         "map_Pr k\nmap_Pm l\nmap_Ps m\n",
         "map 0 [a]; map 1 [b]; map 2 [c]; map 3 [d]; map 4 [e]; map 5 [f]; map 6 [g]; map 7 [h]; map 8 [i]; "
         "map 9 [j]; map 10 [k]; map 11 [l]; map 12 [m]"},
        {"bump a\nmap_Bump b\n", "map 6 [b]"},
        {"map_bump c\n", "map 6 [c]"},
        {"refl sphere.png\nrefl -type sphere s.png\n", "map 13 [s.png]"},
        {"refl -type cube_top t\nrefl -type cube_bottom b\nrefl -type cube_front f\nrefl -type cube_back k\n"
         "refl -type cube_left l\nrefl -type cube_right r\nrefl n\n",
         "map 13 [n]; map 14 [t]; map 15 [b]; map 16 [f]; map 17 [k]; map 18 [l]; map 19 [r]"},
        // A name is the rest of the line after the options: blanks inside kept, trailing ones dropped.
        {"map_Kd  my texture  file.png  \r\n", "map 1 [my texture  file.png]"},
        {"map_Kd -blendu off -blendv on -boost 2 -bm 0.5 -cc on -clamp on -imfchan z -mm 0.1 2 -texres 512 x.png\n",
         "map 1 -blendu off -blendv on -boost 2 -bm 0.5 -cc on -clamp on -imfchan z -mm 0.100000001 2 -texres 512 [x.png]"},
        // Values an option leaves out keep their default.
        {"map_Kd -o 1 -s 2 3 -t 1 2 3 x.png\n", "map 1 -o 1 0 0 -s 2 3 1 -t 1 2 3 [x.png]"},
        {"map_Kd -mm 0.5 x.png\n", "map 1 -mm 0.5 1 [x.png]"},
        // At most three numbers: a fourth word begins the name.
        {"map_Kd -s 1 2 3 4.png\n", "map 1 -s 1 2 3 [4.png]"},
        // A reflection's -type chooses its slot and is kept nowhere else; every other map keeps its own.
        {"refl -type cube_top -clamp on -imfchan r top face.png\n", "map 14 -clamp on -imfchan r [top face.png]"},
        {"map_Kd -type sphere diffuse.jpg\n", "map 1 -type sphere [diffuse.jpg]"},
        {"map_Ka -type cube_top a\nmap_Ks -type cube_bottom s\nmap_Ns -type cube_front n\nmap_d -type cube_back d\n"
         "map_Ke -type cube_left e\nbump -type cube_right b\ndisp -type sphere p\ndecal -type cube_top c\n"
         "norm -type cube_bottom o\nmap_Pr -type cube_front r\nmap_Pm -type cube_back m\nmap_Ps -type cube_left h\n",
         "map 0 -type cube_top [a]; map 2 -type cube_bottom [s]; map 3 -type cube_front [n]; map 4 -type cube_back [d]; "
         "map 5 -type cube_left [e]; map 6 -type cube_right [b]; map 7 -type sphere [p]; map 8 -type cube_top [c]; "
         "map 9 -type cube_bottom [o]; map 10 -type cube_front [r]; map 11 -type cube_back [m]; map 12 -type cube_left [h]"},
        {"map_Ks -clamp on -type cube_top -s 2 my specular.png\n", "map 2 -type cube_top -clamp on -s 2 1 1 [my specular.png]"},
        {"bump -bm 0.5 -imfchan l -type sphere b.png\n", "map 6 -type sphere -bm 0.5 -imfchan l [b.png]"},
        {"map_Kd -type sphere -type cube_right x.png\n", "map 1 -type cube_right [x.png]"},
        // A file name that is a -type word is a name once the options end.
        {"map_Kd -type sphere cube_top\n", "map 1 -type sphere [cube_top]"},
        {"map_Kd -o 1 -o 2 x.png\n", "map 1 -o 2 0 0 [x.png]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        MemoryTable table(std::string("newmtl m\n") + c.lines);
        ASSERT_EQ(table.count(), 2u);
        EXPECT_EQ(givenText(table[1]), c.given);
        EXPECT_EQ(givenText(table[0]), "");
    }
}

TEST(ReadMtlStatements, WithoutStatementsEveryFieldHoldsTheFormatsDefault)
{
    MemoryTable table("newmtl m\nKd 1 1 1\n");
    for (uint32_t i = 0; i < table.count(); i++) {
        const VyrMaterial& m = table[i];
        SCOPED_TRACE(m.name);
        EXPECT_EQ(m.given, 0u);
        EXPECT_EQ(m.exponent, 507.8125f); // the Ns of shininess 65
        EXPECT_EQ(numbers(m.emission, 3), " 0 0 0");
        EXPECT_EQ(numbers(m.transmission, 3), " 1 1 1");
        EXPECT_EQ(m.transmissionform, VYR_COLOUR_RGB);
        EXPECT_EQ(m.transmissionfile, nullptr);
        EXPECT_EQ(m.refraction, 1.0f);
        EXPECT_EQ(m.opacity, 1.0f);
        EXPECT_FALSE(m.halo);
        EXPECT_EQ(m.illum, -1);
        EXPECT_EQ(m.sharpness, 60.0f);
        const float pbr[] = {m.roughness, m.metallic, m.sheen, m.clearcoat, m.clearcoatroughness, m.anisotropy,
                             m.anisotropyrotation};
        EXPECT_EQ(numbers(pbr, 7), " 0 0 0 0 0 0 0");
        for (const VyrTextureMap& map : m.maps) {
            EXPECT_EQ(map.path, nullptr);
            EXPECT_EQ(map.given, 0u);
            EXPECT_TRUE(map.blendu && map.blendv);
            EXPECT_FALSE(map.colourcorrect || map.clamp);
            EXPECT_EQ(map.channel, 0);
            EXPECT_EQ(map.boost, 0.0f);
            EXPECT_EQ(map.bumpmultiplier, 1.0f);
            EXPECT_EQ(numbers(map.range, 2) + numbers(map.offset, 3) + numbers(map.scale, 3) + numbers(map.turbulence, 3),
                      " 0 1 0 0 0 1 1 1 0 0 0");
            EXPECT_EQ(map.resolution, 0);
            EXPECT_EQ(map.type, VYR_MAP_TYPE_SPHERE);
        }
        EXPECT_EQ(m.extracount, 0u);
        EXPECT_EQ(m.extra, nullptr);
    }
    // A map's options start from the defaults, not from the slot's earlier line.
    MemoryTable twice("map_Kd -s 2 2 2 -clamp on a.png\nmap_Kd b.png\n");
    EXPECT_EQ(givenText(twice[0]), "map 1 [b.png]");
    EXPECT_EQ(numbers(twice[0].maps[VYR_MAP_KD].scale, 3), " 1 1 1");
}

// A new statement reads its whole line or changes nothing: the line is kept as written.
TEST(ReadMtlStatements, ALineThatDoesNotReadWholeIsKeptAndChangesNothing)
{
    const char* const lines[] = {
        "Ni", "Ni x", "Ni 1.5 2", "Ke 1 2", "Ke 1 2 3 4", "Tf xyz", "Tf spectral", "Tf spectral a.rfl x",
        "d", "d -halo", "d 0.5 -halo", "Tr 0.5 0.5", "illum 2.5", "illum two", "Pr -",
        "map_Kd", "map_Kd -s 2", "map_Kd -s x.png", "map_Kd -blendu maybe x.png", "map_Kd -imfchan q x.png",
        "map_Kd -texres big x.png", "refl -type cylinder x.png", "refl -type",
        // -type needs one of its words, and a file name after it.
        "map_Kd -type", "map_Kd -type x.png", "map_Ks -type cylinder x.png", "bump -clamp on -type", "norm -type sphere",
        "map_Kd -type Sphere x.png",
        // The rest of a new statement's line is its own: no statement starts after its numbers.
        "Ni 1.5 newmtl b", "d 0.5 Kd 0 0 0",
    };
    for (const char* line : lines) {
        SCOPED_TRACE(line);
        MemoryTable table(std::string("newmtl m\nKd 0.5 0.5 0.5\n") + line + "\r\n");
        ASSERT_EQ(table.count(), 2u);
        EXPECT_EQ(givenText(table[1]), std::string("[") + line + "]");
        EXPECT_EQ(table[1].diffuse[0], 0.5f);
        EXPECT_EQ(table[1].refraction, 1.0f);
        EXPECT_EQ(table[1].opacity, 1.0f);
    }
}

TEST(ReadMtlStatements, UnknownStatementsAreKeptInFileOrderWithTheirMaterial)
{
    MemoryTable table("vendor 1 2\nnewmtl a\n  first   x y  \nK 1 1 1\nKx 0 0 0\n# a comment is not kept\n"
                      "Kd 1 1 1 trailing words\nNs 10 20\nlast\nnewmtl b\nonly\\\none");
    ASSERT_EQ(table.count(), 3u);
    EXPECT_EQ(givenText(table[0]), "[vendor 1 2]");
    // The tokens after the numbers of a K or N line are read as statements: the base record's keywords read only their numbers.
    EXPECT_EQ(givenText(table[1]), "[first   x y  ]; [K 1 1 1]; [Kx 0 0 0]; [trailing words]; [20]; [last]");
    EXPECT_EQ(givenText(table[2]), "[only\\]; [one]");
}

// The statements matched by their first letter, and the exact keywords that are not matched so.
TEST(ReadMtlStatements, NewKeywordsTakeOverFromTheFirstLetterRule)
{
    struct Case {
        std::string mtl;
        std::string names; // of the materials, material 0 first
    } cases[] = {
        {"newmtl a\nnorm n.png\nnewmtl b\n", "default a b"},
        {"newmtl a\nNi 1.5 newmtl b\n", "default a"},
        // Any other keyword beginning with n still starts a material.
        {"newmtl a\nnfoo b\n", "default a b"},
        // A line ends at its line end, however long: nothing in it starts a material.
        {"newmtl a\nvendor " + std::string(140, 'x') + " newmtl b\n# " + std::string(140, 'c') + " newmtl c\n",
         "default a"},
        // A name is still cut at 126 bytes.
        {"newmtl " + std::string(130, 'n') + " newmtl b\nKd 1 1 1\n", "default " + std::string(126, 'n')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mtl);
        MemoryTable table(c.mtl);
        std::string names;
        for (uint32_t i = 0; i < table.count(); i++)
            names += (i ? " " : "") + std::string(table[i].name);
        EXPECT_EQ(names, c.names);
    }
    MemoryTable shininess("newmtl a\nNs 250\nNi 1.5\n");
    EXPECT_EQ(shininess[1].shininess, 32.0f);
    EXPECT_EQ(shininess[1].exponent, 250.0f);
    EXPECT_EQ(shininess[1].refraction, 1.5f);
}

TEST(ReadMtlStatements, LongLinesReadWholeThroughEveryWindow)
{
    std::string name = "long " + std::string(200, 'x') + " name.png";
    std::string kept = "vendor_extension " + std::string(300, 'v') + " end";
    std::string mtl = "newmtl m\nmap_Kd -s 2 2 2 " + std::string(100, ' ') + name + "\n" + kept + "\r\nKd 1 0 0\n";
    for (size_t blockSize : {size_t{1}, size_t{3}, size_t{7}, size_t{61}, vyr::kBlockSize}) {
        SCOPED_TRACE(blockSize);
        MemoryTable table(mtl, blockSize);
        ASSERT_EQ(table.count(), 2u);
        EXPECT_EQ(givenText(table[1]), "map 1 -s 2 2 2 [" + name + "]; [" + kept + "]");
        EXPECT_EQ(table[1].diffuse[1], 0.0f);
    }
}

TEST(ReadMtlFixtures, RealFilesGiveTheirValues)
{
    Model rabbit(vyrtest::dataPath("fixtures/rabbit.obj"));
    vyrReadMTL(rabbit.model, "rabbit.mtl");
    ASSERT_EQ(rabbit.model->materialcount, 2u);
    const VyrMaterial& wings = rabbit.model->materials[1];
    EXPECT_EQ(givenText(wings), "Ke 0 0 0; d 1; illum 2");
    EXPECT_EQ(wings.exponent, 100.0f);
    EXPECT_EQ(wings.extracount, 0u);

    Model box(vyrtest::dataPath("fixtures/cornell_box.obj"));
    vyrReadMTL(box.model, "cornell_box.mtl");
    ASSERT_EQ(box.model->materialcount, 6u);
    for (uint32_t i = 0; i < box.model->materialcount; i++)
        EXPECT_EQ(givenText(box.model->materials[i]), "") << box.model->materials[i].name;
    EXPECT_EQ(box.model->materials[5].ambient[0], 20.0f);
}

} // namespace
