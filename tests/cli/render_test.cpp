// vyr render: the PNG decodes at the requested size and shows the model lit on the background colour,
// fitted, centred and turned by the angle, with its proportions kept whatever the picture's shape,
// and its diffuse maps on it.
// Where the model must be comes from its vertices and the scene's viewing volume, not from a stored
// picture.
#include "tool.h"

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <unistd.h>

using clitest::fixture;
using clitest::readBack;
using clitest::runTool;
using vyrtest::ChildResult;

namespace {

// The scene's volume reaches 1.15 beyond the centre along the picture's shorter side.
const float kHalfExtent = 1.15f;

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgb; // rows from the top

    const unsigned char* at(int x, int y) const { return &rgb[3 * (size_t(y) * size_t(width) + size_t(x))]; }
    bool background(int x, int y) const { return at(x, y)[0] == 0 && at(x, y)[1] == 0 && at(x, y)[2] == 0; }
};

Picture decode(const std::string& path)
{
    Picture picture;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        ADD_FAILURE() << path << ": " << image.message;
        return picture;
    }
    image.format = PNG_FORMAT_RGB;
    picture.rgb.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, picture.rgb.data(), 0, nullptr)) {
        ADD_FAILURE() << path << ": " << image.message;
        return picture;
    }
    picture.width = static_cast<int>(image.width);
    picture.height = static_cast<int>(image.height);
    return picture;
}

// Pixel columns and rows, from the left and from the top.
struct Box {
    float left = INFINITY, right = -INFINITY, top = INFINITY, bottom = -INFINITY;
    void include(float x, float y)
    {
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
    }
};

// Every pixel that is not the background colour.
Box covered(const Picture& picture)
{
    Box box;
    for (int y = 0; y < picture.height; y++)
        for (int x = 0; x < picture.width; x++)
            if (!picture.background(x, y))
                box.include(x + 0.5f, y + 0.5f);
    return box;
}

// Where the corners of the fitted model's triangles land, turned by angle degrees about the vertical
// axis and seen along -z through the scene's volume.
Box expectedBox(const std::string& path, int width, int height, float angle)
{
    ModelPtr model = readBack(path);
    vyrFitUnitCube(model.get());
    float radians = angle * static_cast<float>(M_PI) / 180;
    float pixelsPerUnit = std::min(width, height) / (2 * kHalfExtent);
    Box box;
    for (uint32_t t = 0; t < model->trianglecount; t++) {
        for (uint32_t v : model->triangles[t].vertexidx) {
            const float* p = &model->vertices[3 * v];
            float x = p[0] * std::cos(radians) + p[2] * std::sin(radians);
            box.include(width / 2.0f + x * pixelsPerUnit, height / 2.0f - p[1] * pixelsPerUnit);
        }
    }
    return box;
}

struct Lighting {
    int brightest = 0;
    long sum = 0;
};

Lighting lighting(const Picture& picture)
{
    Lighting result;
    for (size_t i = 0; i < picture.rgb.size(); i++) {
        result.brightest = std::max(result.brightest, int(picture.rgb[i]));
        result.sum += picture.rgb[i];
    }
    return result;
}

} // namespace

TEST(Render, ThePictureShowsTheFittedModelWhereTheSceneDrawsIt)
{
    // The cow of spot_quadrangulated.obj is longer than it is wide, so turning it shows.
    const struct {
        int width, height;
        float angle;
    } cases[] = {{160, 120, 0}, {160, 120, 90}, {90, 150, 90}, {128, 128, 30}};
    vyrtest::TempDir dir;
    std::string model = fixture("spot_quadrangulated.obj");
    for (const auto& test : cases) {
        std::string size = std::to_string(test.width) + "x" + std::to_string(test.height);
        std::string angle = std::to_string(test.angle);
        SCOPED_TRACE(size + " at " + angle + " degrees");
        std::string output = dir.path() + "/spot-" + size + "-" + angle + ".png";
        ChildResult run = runTool({"render", model, "-o", output, "--size", size, "--angle", angle});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, "");
        Picture picture = decode(output);
        ASSERT_EQ(picture.width, test.width);
        ASSERT_EQ(picture.height, test.height);
        Box shown = covered(picture);
        Box expected = expectedBox(model, test.width, test.height, test.angle);
        // A pixel is covered when its centre is inside a triangle.
        EXPECT_NEAR(shown.left, expected.left, 1.5);
        EXPECT_NEAR(shown.right, expected.right, 1.5);
        EXPECT_NEAR(shown.top, expected.top, 1.5);
        EXPECT_NEAR(shown.bottom, expected.bottom, 1.5);
        // Ambient light alone would leave every pixel near 10.
        EXPECT_GT(lighting(picture).brightest, 150);
    }
}

TEST(Render, TheSizeIsReadInDecimalUpToTheLargestSide)
{
    const struct {
        const char* size;
        int width, height;
    } cases[] = {
        {"010x008", 10, 8}, // a leading 0 is not octal
        {"8192x1", 8192, 1},
        {"1x8192", 1, 8192},
    };
    vyrtest::TempDir dir;
    std::string output = dir.path() + "/out.png";
    for (const auto& test : cases) {
        SCOPED_TRACE(test.size);
        ChildResult run = runTool({"render", fixture("negative_indices.obj"), "-o", output, "--size", test.size});
        ASSERT_EQ(run.status, 0) << run.err;
        Picture picture = decode(output);
        EXPECT_EQ(picture.width, test.width);
        EXPECT_EQ(picture.height, test.height);
    }
}

TEST(Render, FlatShadesTheSameShapeDifferently)
{
    vyrtest::TempDir dir;
    std::string model = fixture("spot_quadrangulated.obj");
    std::string smooth = dir.path() + "/smooth.png", flat = dir.path() + "/flat.png";
    ASSERT_EQ(runTool({"render", model, "-o", smooth, "--size", "96x96"}).status, 0);
    ChildResult run = runTool({"render", model, "-o", flat, "--size", "96x96", "--flat"});
    ASSERT_EQ(run.status, 0) << run.err;
    Picture smoothPicture = decode(smooth), flatPicture = decode(flat);
    Box a = covered(smoothPicture), b = covered(flatPicture);
    EXPECT_EQ(a.left, b.left);
    EXPECT_EQ(a.right, b.right);
    EXPECT_EQ(a.top, b.top);
    EXPECT_EQ(a.bottom, b.bottom);
    EXPECT_NE(smoothPicture.rgb, flatPicture.rgb);
}

// A grey material lights every channel alike, so a pixel of a textured surface is its texel times
// one factor: its channels keep the texel's proportions whatever the light.
void expectProportions(const unsigned char* pixel, const unsigned char (&texel)[3])
{
    ASSERT_GT(pixel[1], 20);
    for (int k : {0, 2})
        EXPECT_NEAR(float(pixel[k]) / pixel[1], float(texel[k]) / texel[1], 0.1f) << "channel " << k;
}

// The square -1..1 facing the viewer, texture coordinates 0..1 from its bottom left, in a grey
// material whose diffuse map is mapName; its picture is drawn face on.
TEST(Render, TheDiffuseMapShowsOnTheModelAndAMissingOneLeavesTheColour)
{
    // Two columns of two pixels each, so that linear filtering keeps each column's middle its own.
    const unsigned char left[3] = {240, 120, 60}, right[3] = {60, 120, 240};
    std::vector<unsigned char> texture;
    for (int row = 0; row < 4; row++)
        for (const unsigned char* texel : {left, left, right, right})
            texture.insert(texture.end(), texel, texel + 3);
    const struct {
        const char* name;
        const char* mapName;
        bool shown;
    } cases[] = {
        {"beside the library", "tex.png", true},
        {"written with a backslash", "maps\\tex.png", true},
        {"missing", "none.png", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        vyrtest::TempDir dir;
        dir.write("maps/.keep", "");
        for (const char* image : {"/tex.png", "/maps/tex.png"}) {
            png_image png{};
            png.version = PNG_IMAGE_VERSION;
            png.width = 4;
            png.height = 4;
            png.format = PNG_FORMAT_RGB;
            ASSERT_TRUE(png_image_write_to_file(&png, (dir.path() + image).c_str(), 0, texture.data(), 0, nullptr));
        }
        dir.write("square.mtl", std::string("newmtl grey\nKa 0.2 0.2 0.2\nKd 0.8 0.8 0.8\nKs 0 0 0\nmap_Kd ") +
                                    c.mapName + "\n");
        std::string model = dir.write("square.obj", "mtllib square.mtl\nv -1 -1 0\nv 1 -1 0\nv 1 1 0\nv -1 1 0\n"
                                                    "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n"
                                                    "usemtl grey\nf 1/1 2/2 3/3\nf 1/1 3/3 4/4\n");
        std::string output = dir.path() + "/out.png";
        ChildResult run = runTool({"render", model, "-o", output, "--size", "128x128", "--angle", "0"});
        ASSERT_EQ(run.status, 0) << run.err;
        std::string warning = "vyrLoadTextures() warning: can't find \"none.png\", the diffuse map of material "
                              "\"grey\"; drawing its colour.\n";
        EXPECT_EQ(run.err + run.out, c.shown ? "" : warning);
        Picture picture = decode(output);
        // A quarter of the way across the square and three quarters, at its middle height.
        const unsigned char* leftPixel = picture.at(36, 64);
        const unsigned char* rightPixel = picture.at(92, 64);
        if (c.shown) {
            expectProportions(leftPixel, left);
            expectProportions(rightPixel, right);
        } else {
            const unsigned char grey[3] = {1, 1, 1};
            expectProportions(leftPixel, grey);
            expectProportions(rightPixel, grey);
        }
    }
}

TEST(Render, APictureThatCannotBeWrittenFails)
{
    vyrtest::TempDir dir;
    std::string output = dir.path() + "/no/such/dir/out.png";
    ChildResult run = runTool({"render", fixture("negative_indices.obj"), "-o", output, "--size", "16x16"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err.rfind("vyr render: can't write \"" + output + "\": ", 0), 0u) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
}

TEST(Render, WithoutAnOpenGLDriverItFailsWithOneLineAndNoPicture)
{
    vyrtest::TempDir dir;
    std::string output = dir.path() + "/out.png";
    // The EGL dispatcher then finds no vendor library, as on a machine without Mesa's EGL.
    ChildResult run = runTool({"render", fixture("negative_indices.obj"), "-o", output},
                              {"__EGL_VENDOR_LIBRARY_FILENAMES=" + dir.path() + "/none.json"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err.rfind("vyr render: can't make an OpenGL context without a display: ", 0), 0u) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_NE(access(output.c_str(), F_OK), 0);
}
