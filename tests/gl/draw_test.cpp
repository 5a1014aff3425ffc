// vyrDraw and vyrCompileList, and their textured forms with vyrLoadTextures, against Mesa's software
// OpenGL: what reaches OpenGL is read back through feedback mode, state queries and the pixels of a
// pbuffer; a thin trace in front of the attribute calls shows their order and the pointers they were
// given.
#include "handmodel.h"
#include "support.h"
#include "vyr.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

// Read by AddressSanitizer and LeakSanitizer when the program runs under them, ignored otherwise:
// Mesa's own blocks are not ours to report, and the preloaded driver may come before the runtime.
extern "C" const char* __lsan_default_options()
{
    // The macro has to expand to a string literal, because the options are joined from adjacent
    // literals at compile time.
    return "suppressions=" VYR_LSAN_SUPPRESSIONS ":print_suppressions=0";
}
extern "C" const char* __asan_default_options()
{
    return "verify_asan_link_order=0";
}

namespace {

// ---- Trace: the calls vyrDraw makes, recorded and then forwarded to Mesa ----

struct Call {
    // The GL function's name, with "(one face)" appended when a material call names anything but
    // GL_FRONT_AND_BACK.
    std::string name;
    GLenum what;     // the enum argument, 0 when the call has none
    const void* ptr; // the attribute pointer, null when the call has none
    // Pointers are compared by address, not by the floats behind them. An expected call must
    // therefore point into the model's own arrays; a copy with equal values would not match.
    bool operator==(const Call& other) const
    {
        return name == other.name && what == other.what && ptr == other.ptr;
    }
};

// Lets GoogleTest print readable calls when two traces differ; it sits in the same namespace as
// Call so that argument-dependent look-up finds it. std::hex stays in force on a stream, so
// std::dec puts the base back.
std::ostream& operator<<(std::ostream& out, const Call& call)
{
    return out << call.name << "(0x" << std::hex << call.what << std::dec << ", " << call.ptr << ")";
}

// Switched on just around a vyrDraw call, so that the GL calls a test makes for its own set-up and
// read-back stay out of the trace.
bool tracing = false;
// Shared by all tests in the program. SetUp empties it, and a test that draws more than once has
// to empty it between draws.
std::vector<Call> trace;

// Finds the definition that comes after this program's own in the library search order, which is
// libGL's. Calling the GL function by name from its wrapper would reach the wrapper again and
// recurse without end. The caller supplies the exact function type, since dlsym returns an untyped
// pointer.
template <typename Function>
Function real(const char* name)
{
    void* symbol = dlsym(RTLD_NEXT, name);
    // Stopping here names the problem at once; a null result would otherwise be called as a
    // function.
    if (!symbol)
        std::abort();
    return reinterpret_cast<Function>(symbol);
}

void record(const char* name, GLenum what, const void* ptr)
{
    if (tracing)
        trace.push_back({name, what, ptr});
}

} // namespace

// These definitions take the place of libGL's for the code linked into this program (vyrdraw
// included); each records the call and passes it on unchanged.
extern "C" {
void glBegin(GLenum mode)
{
    record("glBegin", mode, nullptr);
    static auto next = real<void (*)(GLenum)>("glBegin");
    next(mode);
}
void glEnd()
{
    record("glEnd", 0, nullptr);
    static auto next = real<void (*)()>("glEnd");
    next();
}
void glEnable(GLenum cap)
{
    record("glEnable", cap, nullptr);
    static auto next = real<void (*)(GLenum)>("glEnable");
    next(cap);
}
void glDisable(GLenum cap)
{
    record("glDisable", cap, nullptr);
    static auto next = real<void (*)(GLenum)>("glDisable");
    next(cap);
}
void glMaterialfv(GLenum face, GLenum pname, const GLfloat* params)
{
    record(face == GL_FRONT_AND_BACK ? "glMaterialfv" : "glMaterialfv(one face)", pname, params);
    static auto next = real<void (*)(GLenum, GLenum, const GLfloat*)>("glMaterialfv");
    next(face, pname, params);
}
void glMaterialf(GLenum face, GLenum pname, GLfloat param)
{
    record(face == GL_FRONT_AND_BACK ? "glMaterialf" : "glMaterialf(one face)", pname, nullptr);
    static auto next = real<void (*)(GLenum, GLenum, GLfloat)>("glMaterialf");
    next(face, pname, param);
}
void glColor3fv(const GLfloat* v)
{
    record("glColor3fv", 0, v);
    static auto next = real<void (*)(const GLfloat*)>("glColor3fv");
    next(v);
}
void glNormal3fv(const GLfloat* v)
{
    record("glNormal3fv", 0, v);
    static auto next = real<void (*)(const GLfloat*)>("glNormal3fv");
    next(v);
}
void glTexCoord2fv(const GLfloat* v)
{
    record("glTexCoord2fv", 0, v);
    static auto next = real<void (*)(const GLfloat*)>("glTexCoord2fv");
    next(v);
}
void glVertex3fv(const GLfloat* v)
{
    record("glVertex3fv", 0, v);
    static auto next = real<void (*)(const GLfloat*)>("glVertex3fv");
    next(v);
}
void glColorMaterial(GLenum face, GLenum mode)
{
    record(face == GL_FRONT_AND_BACK ? "glColorMaterial" : "glColorMaterial(one face)", mode, nullptr);
    static auto next = real<void (*)(GLenum, GLenum)>("glColorMaterial");
    next(face, mode);
}
void glPushAttrib(GLbitfield mask)
{
    record("glPushAttrib", mask, nullptr);
    static auto next = real<void (*)(GLbitfield)>("glPushAttrib");
    next(mask);
}
void glPopAttrib()
{
    record("glPopAttrib", 0, nullptr);
    static auto next = real<void (*)()>("glPopAttrib");
    next();
}
}

namespace {

// ---- Hand-built models ----

float* floats(std::initializer_list<float> values)
{
    // Taken from the C allocator because the array becomes part of a model that vyrFreeModel
    // releases. Nothing is added to the values: the caller writes the unused entry 0 itself.
    float* array = static_cast<float*>(std::calloc(values.size(), sizeof(float)));
    std::copy(values.begin(), values.end(), array);
    return array;
}

// Pushes the group onto the front of the list, so the group added last is the one drawn first. The
// model takes over the group, its name copy and its index array.
void addGroup(VyrModel* model, const char* name, uint32_t material, std::initializer_list<uint32_t> triangles)
{
    VyrGroup* group = static_cast<VyrGroup*>(std::calloc(1, sizeof(VyrGroup)));
    group->name = strdup(name);
    group->material = material;
    group->trianglecount = static_cast<uint32_t>(triangles.size());
    // The extra element keeps the request above zero for an empty group, because calloc of nothing
    // may return null.
    group->triangleidx = static_cast<uint32_t*>(std::calloc(triangles.size() + 1, sizeof(uint32_t)));
    std::copy(triangles.begin(), triangles.end(), group->triangleidx);
    group->next = model->groups;
    model->groups = group;
    model->groupcount++;
}

// The name is a heap copy and the result is returned by value, so whoever stores it in a model's
// table hands the name to that model. The copies are not bounds checked: each list must fit the
// four components of a colour.
VyrMaterial material(const char* name, std::initializer_list<float> diffuse, std::initializer_list<float> ambient,
                     std::initializer_list<float> specular, float shininess)
{
    VyrMaterial result{};
    result.name = strdup(name);
    std::copy(diffuse.begin(), diffuse.end(), result.diffuse);
    std::copy(ambient.begin(), ambient.end(), result.ambient);
    std::copy(specular.begin(), specular.end(), result.specular);
    result.shininess = shininess;
    return result;
}

// Which optional arrays a test model carries; vertex colours only where asked for by name.
enum : unsigned { FACETS = 1, NORMALS = 2, UVS = 4, MATERIALS = 8, EVERYTHING = 15, COLOURS = 16 };

// The square -0.5..0.5 at z = 0 as two triangles in two groups. Group "upper" (the list's head, so
// drawn first) holds triangle 1 with material 2, group "lower" triangle 0 with material 1. The
// corner indices are crossed so that a wrong array or index shows; every normal points along +z with
// its own length, so that its lit colour tells which normal arrived.
VyrModel* makeSquare(unsigned data)
{
    VyrModel* model = static_cast<VyrModel*>(std::calloc(1, sizeof(VyrModel)));
    model->filepath = strdup("square.obj");
    model->vertexcount = 4;
    model->vertices = floats({0, 0, 0, -0.5f, -0.5f, 0, 0.5f, -0.5f, 0, 0.5f, 0.5f, 0, -0.5f, 0.5f, 0});
    model->trianglecount = 2;
    model->triangles = static_cast<VyrTriangle*>(std::calloc(2, sizeof(VyrTriangle)));
    model->triangles[0] = {{1, 2, 3}, {3, 2, 1}, {2, 3, 1}, 2};
    model->triangles[1] = {{1, 3, 4}, {1, 1, 2}, {3, 3, 2}, 1};
    if (data & FACETS) {
        model->facetnormcount = 2;
        model->facetnorms = floats({0, 0, 0, 0, 0, 0.9f, 0, 0, 0.7f});
    }
    if (data & NORMALS) {
        model->normalcount = 3;
        model->normals = floats({0, 0, 0, 0, 0, 0.2f, 0, 0, 0.4f, 0, 0, 0.6f});
    }
    if (data & UVS) {
        model->uvcount = 3;
        model->uvs = floats({0, 0, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f});
    }
    if (data & MATERIALS) {
        model->materialcount = 3;
        model->materials = static_cast<VyrMaterial*>(std::calloc(3, sizeof(VyrMaterial)));
        model->materials[0] = material("default", {0.8f, 0.8f, 0.8f, 1}, {0.2f, 0.2f, 0.2f, 1}, {0, 0, 0, 1}, 65);
        model->materials[1] = material("red", {1, 0.5f, 0.25f, 1}, {0.1f, 0.2f, 0.3f, 1}, {0.4f, 0.5f, 0.6f, 1}, 20);
        model->materials[2] = material("blue", {0.25f, 0.5f, 1, 1}, {0.3f, 0.2f, 0.1f, 1}, {0.6f, 0.5f, 0.4f, 1}, 40);
    }
    if (data & COLOURS)
        model->colors = floats({0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 1, 0});
    addGroup(model, "lower", 1, {0});
    addGroup(model, "upper", 2, {1});
    return model;
}

// The square with both triangles in one group of material 0, each face in a material of its own:
// triangle 0 in material 1, triangle 1 in material 2, drawn in that order.
VyrModel* makeSwitchingSquare()
{
    VyrModel* model = makeSquare(EVERYTHING);
    while (VyrGroup* group = model->groups) {
        model->groups = group->next;
        std::free(group->name);
        std::free(group->triangleidx);
        std::free(group);
    }
    model->groupcount = 0;
    addGroup(model, "both", 0, {0, 1});
    vyrtest::setRuns(&model->materialruns, &model->materialruncount, {{0, 1}, {1, 2}});
    return model;
}

// Lets a unique_ptr release the model through the library, also when a failed ASSERT leaves the
// test early.
struct ModelDeleter {
    void operator()(VyrModel* model) const { vyrFreeModel(model); }
};
using ModelPtr = std::unique_ptr<VyrModel, ModelDeleter>;

// ---- State before drawing: known values that a dropped feature leaves in place ----

const float kGrey[4] = {0.5f, 0.5f, 0.5f, 1};
// Different from the specular colour of all three test materials, so a material that was sent
// cannot be mistaken for the preset; the shininess below follows the same rule against 65, 20 and
// 40.
const float kPresetSpecular[4] = {0.05f, 0.05f, 0.05f, 1};
const float kPresetShininess = 5;
// Smaller than any normal in the test arrays (0.2 to 0.9), so a lit colour reveals that no normal
// was sent: grey 0.5 times 0.1 gives 0.05.
const float kPresetNormalZ = 0.1f;
// This pair is not in the models' coordinate array, so seeing it at a vertex means no coordinate
// was sent.
const float kPresetUV[2] = {0.125f, 0.875f};
// With identity matrices a coordinate c lands on window position (c + 1) * 32, so -0.5 becomes 16
// and 0.5 becomes 48.
const int kSize = 64;

// One directional light along +z with no ambient or specular part, so a vertex's lit colour is its
// diffuse colour times the z of its normal.
void presetState(bool colorMaterial)
{
    const float black[4] = {0, 0, 0, 1};
    const float towardsViewer[4] = {0, 0, 1, 0};
    glViewport(0, 0, kSize, kSize);
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    glLightfv(GL_LIGHT0, GL_POSITION, towardsViewer);
    glLightfv(GL_LIGHT0, GL_SPECULAR, black);
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, black);
    glDisable(GL_COLOR_MATERIAL);
    glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, kGrey);
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, kGrey);
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, kPresetSpecular);
    glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, kPresetShininess);
    glColor4fv(kGrey);
    glNormal3f(0, 0, kPresetNormalZ);
    glTexCoord2fv(kPresetUV);
    if (colorMaterial)
        glEnable(GL_COLOR_MATERIAL);
}

// ---- Reading back ----

// Per vertex of GL_3D_COLOR_TEXTURE: window x, y, z, colour RGBA, texture s, t, r, q.
const int kFeedbackFloats = 11;

// The triangles that draw sent, as feedback vertices of kFeedbackFloats floats each.
std::vector<float> feedback(const std::function<void()>& draw)
{
    // Far more than needed: a triangle takes 2 + 3 * 11 = 35 floats, so the square's two triangles
    // fill 70.
    std::vector<float> buffer(4096);
    // OpenGL wants the buffer before feedback mode is entered and rejects the mode switch without
    // one.
    glFeedbackBuffer(static_cast<GLsizei>(buffer.size()), GL_3D_COLOR_TEXTURE, buffer.data());
    glRenderMode(GL_FEEDBACK);
    draw();
    // Leaving feedback mode returns the number of floats written, or a negative number on
    // overflow. In that case the loop below does not run and the result is empty.
    GLint used = glRenderMode(GL_RENDER);
    EXPECT_GE(used, 0) << "feedback buffer overflow";
    std::vector<float> vertices;
    // Each record is a polygon token, a vertex count of 3 and the vertices. The first starts at 0
    // and the second at 35; the step is fixed because the scene is made of triangles alone.
    for (GLint i = 0; i < used;) {
        EXPECT_EQ(buffer[i], GL_POLYGON_TOKEN);
        EXPECT_EQ(buffer[i + 1], 3);
        vertices.insert(vertices.end(), buffer.begin() + i + 2, buffer.begin() + i + 2 + 3 * kFeedbackFloats);
        i += 2 + 3 * kFeedbackFloats;
    }
    return vertices;
}

std::vector<unsigned char> image(const std::function<void()>& draw, const float (&background)[3] = {0, 0, 0})
{
    glClearColor(background[0], background[1], background[2], 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    draw();
    std::vector<unsigned char> pixels(kSize * kSize * 4);
    glReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

// For the parameters with four components; shininess has a single value and is queried separately.
// Reading the front face suffices here because the trace marks calls that leave a face out.
std::vector<float> material4(GLenum pname)
{
    std::vector<float> value(4);
    glGetMaterialfv(GL_FRONT, pname, value.data());
    return value;
}

// Copies the components into a vector so that EXPECT_EQ compares and prints values rather than
// addresses.
std::vector<float> vec4(const float* value)
{
    return {value[0], value[1], value[2], value[3]};
}

// Only z is returned, since the test normals all lie along that axis.
float currentNormalZ()
{
    float normal[4];
    glGetFloatv(GL_CURRENT_NORMAL, normal);
    return normal[2];
}

// ---- Fixture: a fresh compatibility context with a pbuffer per test ----

class DrawTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Has to run before EGL is initialised, as the driver is chosen then. The last argument
        // keeps a value the environment already holds.
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
        // The surfaceless platform needs no window system, so the tests also run on a machine
        // without a display server.
        display_ = eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        ASSERT_NE(display_, EGL_NO_DISPLAY);
        ASSERT_TRUE(eglInitialize(display_, nullptr, nullptr));
    }

    static void TearDownTestSuite() { eglTerminate(display_); }

    void SetUp() override
    {
        // EGL starts with OpenGL ES as the current API; without this the context below would not
        // be a desktop OpenGL one.
        ASSERT_TRUE(eglBindAPI(EGL_OPENGL_API));
        const EGLint configAttributes[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT,
                                           EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8,
                                           EGL_DEPTH_SIZE, 24, EGL_NONE};
        EGLConfig config;
        EGLint configs = 0;
        ASSERT_TRUE(eglChooseConfig(display_, configAttributes, &config, 1, &configs));
        // eglChooseConfig also succeeds when nothing matches, so the count has to be checked on
        // its own before config is used.
        ASSERT_EQ(configs, 1);
        // glBegin, feedback mode and display lists do not exist in a core profile.
        const EGLint contextAttributes[] = {EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                            EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT, EGL_NONE};
        context_ = eglCreateContext(display_, config, EGL_NO_CONTEXT, contextAttributes);
        ASSERT_NE(context_, EGL_NO_CONTEXT);
        const EGLint surfaceAttributes[] = {EGL_WIDTH, kSize, EGL_HEIGHT, kSize, EGL_NONE};
        surface_ = eglCreatePbufferSurface(display_, config, surfaceAttributes);
        ASSERT_NE(surface_, EGL_NO_SURFACE);
        ASSERT_TRUE(eglMakeCurrent(display_, surface_, surface_, context_));
        // The trace is global and outlives the fixture object, so calls from an earlier test are
        // dropped here.
        trace.clear();
    }

    void TearDown() override
    {
        tracing = false;
        // An OpenGL error stays set until it is read, so this one query catches an error raised
        // anywhere in the test. It needs the context, which the next line releases.
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        // A surface or context that is still current is not destroyed until it is released, so
        // this goes before the two destroy calls.
        eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroySurface(display_, surface_);
        eglDestroyContext(display_, context_);
    }

    // Opened once for the whole suite, while the context and surface below belong to one test,
    // because GoogleTest creates a new fixture object for each.
    static EGLDisplay display_;
    EGLContext context_ = EGL_NO_CONTEXT;
    EGLSurface surface_ = EGL_NO_SURFACE;
};

EGLDisplay DrawTest::display_ = EGL_NO_DISPLAY;

// The warning of each mode check, numbered as the checks run.
const char* const kWarning[10] = {
    nullptr,
    "vyrDraw() warning: flat render mode requested with no facet normals defined.\n",
    "vyrDraw() warning: smooth render mode requested with no normals defined.\n",
    "vyrDraw() warning: texture render mode requested with no texture coordinates defined.\n",
    "vyrDraw() warning: flat render mode requested and smooth render mode requested (using smooth).\n",
    "vyrDraw() warning: color render mode requested with no materials defined.\n",
    "vyrDraw() warning: material render mode requested with no materials defined.\n",
    "vyrDraw() warning: color and material render mode requested using only material mode.\n",
    "vyrDraw() warning: vertex color render mode requested with no vertex colors defined.\n",
    "vyrDraw() warning: vertex color and color render mode requested using only vertex color mode.\n",
};

// Joins the texts in the order given, which must be the order in which the checks run. Numbers go
// from 1 to 7; entry 0 is null and cannot be appended.
std::string warnings(std::initializer_list<int> checks)
{
    std::string text;
    for (int check : checks)
        text += kWarning[check];
    return text;
}

// What a reconciled mode sends: normals '-' none, 'F' flat, 'S' smooth; colour '-' none, 'C' plain
// colour, 'M' material, 'V' vertex colours, 'W' vertex colours as the diffuse of the material.
struct ModeCase {
    const char* name;
    // The flags passed to makeSquare, saying which arrays the model has.
    unsigned data;
    VyrMode mode;
    // Whether colour tracking is on before drawing. A mode that ends up with neither colours nor
    // materials is expected to leave it so.
    bool colorMaterialBefore;
    std::string expectedOut;
    char normals;
    bool texcoords;
    char colour;
};

TEST_F(DrawTest, ModeChecksDecideWhatIsSent)
{
    const VyrMode F = VYR_FLAT_NORMALS, S = VYR_SMOOTH_NORMALS, T = VYR_TEXCOORDS, C = VYR_COLORS,
                  M = VYR_MATERIALS, V = VYR_VERTEX_COLORS;
    const ModeCase cases[] = {
        {"mode 0: vertices only", EVERYTHING, 0, false, "", '-', false, '-'},
        {"mode 0 leaves colour tracking on", EVERYTHING, 0, true, "", '-', false, '-'},
        {"unknown bits pass through", EVERYTHING, 64 | 0x80000000u, true, "", '-', false, '-'},
        {"flat and smooth with both: smooth", EVERYTHING, F | S, false, warnings({4}), 'S', false, '-'},
        {"flat and smooth without facets", NORMALS, F | S, false, warnings({1}), 'S', false, '-'},
        {"flat with texture coordinates", EVERYTHING, F | T, false, "", 'F', true, '-'},
        {"smooth without normals", FACETS, S, false, warnings({2}), '-', false, '-'},
        {"texture without coordinates", NORMALS, S | T, false, warnings({3}), 'S', false, '-'},
        {"colours and materials: materials", EVERYTHING, C | M, true, warnings({7}), '-', false, 'M'},
        {"colours and materials without materials", FACETS, C | M, true, warnings({5, 6}), '-', false, '-'},
        {"colours alone", EVERYTHING, C, false, "", '-', false, 'C'},
        {"materials alone, tracking was on", EVERYTHING, M | S, true, "", 'S', false, 'M'},
        {"everything requested, everything there", EVERYTHING, F | S | T | C | M, false, warnings({4, 7}), 'S',
         true, 'M'},
        {"everything requested, nothing there", 0, F | S | T | C | M, false, warnings({1, 2, 3, 5, 6}), '-',
         false, '-'},
        {"vertex colours", EVERYTHING | COLOURS, V | F, false, "", 'F', false, 'V'},
        {"vertex colours win over colours", EVERYTHING | COLOURS, V | C | S, false, warnings({9}), 'S', false, 'V'},
        {"vertex colours with materials", EVERYTHING | COLOURS, V | M | S, false, "", 'S', false, 'W'},
        {"vertex colours, colours and materials", EVERYTHING | COLOURS, V | C | M, false, warnings({7}), '-', false,
         'W'},
        {"vertex colours without colours: colours stay", EVERYTHING, V | C, false, warnings({8}), '-', false, 'C'},
        {"vertex colours without colours or materials", NORMALS, V | C | S, true, warnings({5, 8}), 'S', false, '-'},
    };
    // Drawn in list order: triangle 1 (corners 1, 3, 4) with material 2, then triangle 0 (corners 1, 2,
    // 3) with material 1.
    const float windowXY[2][3][2] = {{{16, 16}, {48, 48}, {16, 48}}, {{16, 16}, {48, 16}, {48, 48}}};
    const float smoothZ[2][3] = {{0.2f, 0.2f, 0.4f}, {0.6f, 0.4f, 0.2f}};
    const float flatZ[2] = {0.9f, 0.7f};
    const float uv[2][3][2] = {{{0.5f, 0.6f}, {0.5f, 0.6f}, {0.3f, 0.4f}}, {{0.3f, 0.4f}, {0.5f, 0.6f}, {0.1f, 0.2f}}};
    const int materialOf[2] = {2, 1};
    const uint32_t vertexOf[2][3] = {{1, 3, 4}, {1, 2, 3}};

    for (const ModeCase& c : cases) {
        SCOPED_TRACE(c.name);
        ModelPtr model(makeSquare(c.data));
        presetState(c.colorMaterialBefore);
        std::vector<float> sent;
        std::string out = vyrtest::captureStdout([&] { sent = feedback([&] { vyrDraw(model.get(), c.mode); }); });
        EXPECT_EQ(out, c.expectedOut);
        ASSERT_EQ(sent.size(), 2u * 3 * kFeedbackFloats);

        for (int t = 0; t < 2; t++) {
            for (int corner = 0; corner < 3; corner++) {
                SCOPED_TRACE("triangle " + std::to_string(t) + " corner " + std::to_string(corner));
                const float* v = &sent[(3 * t + corner) * kFeedbackFloats];
                EXPECT_FLOAT_EQ(v[0], windowXY[t][corner][0]);
                EXPECT_FLOAT_EQ(v[1], windowXY[t][corner][1]);
                EXPECT_FLOAT_EQ(v[2], 0.5f);
                float nz = c.normals == 'S' ? smoothZ[t][corner] : c.normals == 'F' ? flatZ[t] : kPresetNormalZ;
                bool vertexColours = c.colour == 'V' || c.colour == 'W';
                const float* diffuse = c.colour == '-'  ? kGrey
                                       : vertexColours ? model->colors + 3 * vertexOf[t][corner]
                                                       : model->materials[materialOf[t]].diffuse;
                for (int k = 0; k < 3; k++)
                    EXPECT_NEAR(v[3 + k], diffuse[k] * nz, 1e-5) << "colour component " << k;
                EXPECT_FLOAT_EQ(v[6], 1);
                EXPECT_FLOAT_EQ(v[7], c.texcoords ? uv[t][corner][0] : kPresetUV[0]);
                EXPECT_FLOAT_EQ(v[8], c.texcoords ? uv[t][corner][1] : kPresetUV[1]);
            }
        }

        bool tracking = c.colour == 'M' ? false : c.colour == '-' ? c.colorMaterialBefore : true;
        EXPECT_EQ(glIsEnabled(GL_COLOR_MATERIAL), tracking ? GL_TRUE : GL_FALSE);
        // What was sent last stays current: the lower group's material and triangle 0's last normal.
        float lastNormalZ = c.normals == 'S' ? 0.2f : c.normals == 'F' ? 0.7f : kPresetNormalZ;
        EXPECT_FLOAT_EQ(currentNormalZ(), lastNormalZ);
        float shininess = 0;
        glGetMaterialfv(GL_FRONT, GL_SHININESS, &shininess);
        // The last corner sent is vertex 3's.
        const std::vector<float> lastColour =
            model->colors ? std::vector<float>{model->colors[9], model->colors[10], model->colors[11], 1}
                          : std::vector<float>{};
        if (c.colour == 'M' || c.colour == 'W') {
            // Under materials vertex colours take the place of the diffuse alone.
            const VyrMaterial& last = model->materials[1];
            EXPECT_EQ(material4(GL_AMBIENT), vec4(last.ambient));
            EXPECT_EQ(material4(GL_DIFFUSE), c.colour == 'W' ? lastColour : vec4(last.diffuse));
            EXPECT_EQ(material4(GL_SPECULAR), vec4(last.specular));
            EXPECT_EQ(shininess, last.shininess);
        } else if (c.colour == 'V') {
            EXPECT_EQ(material4(GL_AMBIENT), lastColour);
            EXPECT_EQ(material4(GL_DIFFUSE), lastColour);
            EXPECT_EQ(material4(GL_SPECULAR), vec4(kPresetSpecular));
            EXPECT_EQ(shininess, kPresetShininess);
        } else {
            // A plain colour reaches the material only through colour tracking, never its specular.
            EXPECT_EQ(material4(GL_DIFFUSE), vec4(c.colour == 'C' ? model->materials[1].diffuse : kGrey));
            EXPECT_EQ(material4(GL_SPECULAR), vec4(kPresetSpecular));
            EXPECT_EQ(shininess, kPresetShininess);
        }
    }
}

// The exact calls per group, with pointers into the model's own arrays; an empty group still opens
// and closes its triangles and sets its material.
TEST_F(DrawTest, EachGroupSendsItsMaterialThenOneTriangleBatch)
{
    ModelPtr model(makeSquare(EVERYTHING));
    // Added last, so it becomes the list's head and its calls come first in the expected trace.
    addGroup(model.get(), "empty", 0, {});
    const float* v = model->vertices;
    const float* f = model->facetnorms;
    const float* uv = model->uvs;
    const VyrMaterial* m = model->materials;
    // The four calls that carry one material, in the order they are expected. The shininess entry
    // has a null pointer because glMaterialf takes its value directly.
    auto materialCalls = [](const VyrMaterial& material) {
        return std::vector<Call>{{"glMaterialfv", GL_AMBIENT, material.ambient},
                                 {"glMaterialfv", GL_DIFFUSE, material.diffuse},
                                 {"glMaterialfv", GL_SPECULAR, material.specular},
                                 {"glMaterialf", GL_SHININESS, nullptr}};
    };
    // Expected once and ahead of the materials, since ambient and diffuse settings would not take
    // hold while tracking is on.
    std::vector<Call> expected{{"glDisable", GL_COLOR_MATERIAL, nullptr}};
    auto append = [&](const std::vector<Call>& calls) { expected.insert(expected.end(), calls.begin(), calls.end()); };
    append(materialCalls(m[0]));
    append({{"glBegin", GL_TRIANGLES, nullptr}, {"glEnd", 0, nullptr}});
    append(materialCalls(m[2]));
    // Triangle 1: one facet normal for all three corners, then coordinates before position at each
    // corner, because glVertex3fv emits the vertex with whatever is current at that moment. The
    // offsets are index times width, so coordinate pair 3 sits at uv + 2 * 3.
    append({{"glBegin", GL_TRIANGLES, nullptr},
            {"glNormal3fv", 0, f + 3 * 1},
            {"glTexCoord2fv", 0, uv + 2 * 3},
            {"glVertex3fv", 0, v + 3 * 1},
            {"glTexCoord2fv", 0, uv + 2 * 3},
            {"glVertex3fv", 0, v + 3 * 3},
            {"glTexCoord2fv", 0, uv + 2 * 2},
            {"glVertex3fv", 0, v + 3 * 4},
            {"glEnd", 0, nullptr}});
    append(materialCalls(m[1]));
    append({{"glBegin", GL_TRIANGLES, nullptr},
            {"glNormal3fv", 0, f + 3 * 2},
            {"glTexCoord2fv", 0, uv + 2 * 2},
            {"glVertex3fv", 0, v + 3 * 1},
            {"glTexCoord2fv", 0, uv + 2 * 3},
            {"glVertex3fv", 0, v + 3 * 2},
            {"glTexCoord2fv", 0, uv + 2 * 1},
            {"glVertex3fv", 0, v + 3 * 3},
            {"glEnd", 0, nullptr}});

    tracing = true;
    vyrDraw(model.get(), VYR_FLAT_NORMALS | VYR_TEXCOORDS | VYR_MATERIALS);
    tracing = false;
    EXPECT_EQ(trace, expected);

    // The trace cannot show the shininess value, so it is read back; the group drawn last uses
    // material 1, which has 20.
    float shininess = 0;
    glGetMaterialfv(GL_FRONT, GL_SHININESS, &shininess);
    EXPECT_EQ(shininess, m[1].shininess);
}

TEST_F(DrawTest, PlainColourPerGroupFromItsMaterialsDiffuse)
{
    ModelPtr model(makeSquare(EVERYTHING));
    tracing = true;
    vyrDraw(model.get(), VYR_COLORS | VYR_SMOOTH_NORMALS);
    tracing = false;
    const float* n = model->normals;
    const float* v = model->vertices;
    // The colour is set once per group, ahead of glBegin, and the pointer is the diffuse colour
    // itself, of which glColor3fv reads the first three floats. Normals now change at each corner,
    // and no texture coordinates appear because the mode does not ask for them.
    const std::vector<Call> expected{
        {"glEnable", GL_COLOR_MATERIAL, nullptr},
        {"glColor3fv", 0, model->materials[2].diffuse},
        {"glBegin", GL_TRIANGLES, nullptr},
        {"glNormal3fv", 0, n + 3 * 1}, {"glVertex3fv", 0, v + 3 * 1},
        {"glNormal3fv", 0, n + 3 * 1}, {"glVertex3fv", 0, v + 3 * 3},
        {"glNormal3fv", 0, n + 3 * 2}, {"glVertex3fv", 0, v + 3 * 4},
        {"glEnd", 0, nullptr},
        {"glColor3fv", 0, model->materials[1].diffuse},
        {"glBegin", GL_TRIANGLES, nullptr},
        {"glNormal3fv", 0, n + 3 * 3}, {"glVertex3fv", 0, v + 3 * 1},
        {"glNormal3fv", 0, n + 3 * 2}, {"glVertex3fv", 0, v + 3 * 2},
        {"glNormal3fv", 0, n + 3 * 1}, {"glVertex3fv", 0, v + 3 * 3},
        {"glEnd", 0, nullptr},
    };
    EXPECT_EQ(trace, expected);
}

// A group whose faces switch material stays one batch: the new material is sent inside it, before
// the first face that has it, and only where it changes.
TEST_F(DrawTest, AGroupThatSwitchesMaterialSendsEachBeforeItsFaces)
{
    ModelPtr model(makeSwitchingSquare());
    const float* f = model->facetnorms;
    const float* v = model->vertices;
    const VyrMaterial* m = model->materials;
    auto materialCalls = [](const VyrMaterial& material, VyrMode mode) {
        if (mode == VYR_COLORS)
            return std::vector<Call>{{"glColor3fv", 0, material.diffuse}};
        return std::vector<Call>{{"glMaterialfv", GL_AMBIENT, material.ambient},
                                 {"glMaterialfv", GL_DIFFUSE, material.diffuse},
                                 {"glMaterialfv", GL_SPECULAR, material.specular},
                                 {"glMaterialf", GL_SHININESS, nullptr}};
    };
    for (VyrMode mode : {VyrMode(VYR_MATERIALS), VyrMode(VYR_COLORS)}) {
        SCOPED_TRACE(mode);
        std::vector<Call> expected{{mode == VYR_COLORS ? "glEnable" : "glDisable", GL_COLOR_MATERIAL, nullptr}};
        auto append = [&](const std::vector<Call>& calls) {
            expected.insert(expected.end(), calls.begin(), calls.end());
        };
        append(materialCalls(m[1], mode));
        append({{"glBegin", GL_TRIANGLES, nullptr},
                {"glNormal3fv", 0, f + 3 * 2},
                {"glVertex3fv", 0, v + 3 * 1},
                {"glVertex3fv", 0, v + 3 * 2},
                {"glVertex3fv", 0, v + 3 * 3},
                {"glEnd", 0, nullptr}});
        // A material may bind a texture, which no call inside a batch may: the batch ends for it.
        append(materialCalls(m[2], mode));
        append({{"glBegin", GL_TRIANGLES, nullptr},
                {"glNormal3fv", 0, f + 3 * 1},
                {"glVertex3fv", 0, v + 3 * 1},
                {"glVertex3fv", 0, v + 3 * 3},
                {"glVertex3fv", 0, v + 3 * 4},
                {"glEnd", 0, nullptr}});
        trace.clear();
        tracing = true;
        vyrDraw(model.get(), mode | VYR_FLAT_NORMALS);
        tracing = false;
        EXPECT_EQ(trace, expected);
    }
}

// Runs that give every face its group's material change nothing: the calls are the groups' own.
TEST_F(DrawTest, FaceMaterialsThatAgreeWithTheGroupsSendTheGroupsCalls)
{
    for (VyrMode mode : {VyrMode(VYR_MATERIALS | VYR_SMOOTH_NORMALS), VyrMode(VYR_COLORS | VYR_TEXCOORDS)}) {
        SCOPED_TRACE(mode);
        ModelPtr model(makeSquare(EVERYTHING));
        addGroup(model.get(), "empty", 0, {});
        trace.clear();
        tracing = true;
        vyrDraw(model.get(), mode);
        std::vector<Call> withoutRuns = trace;
        vyrtest::setRuns(&model->materialruns, &model->materialruncount, {{0, 1}, {1, 2}});
        trace.clear();
        vyrDraw(model.get(), mode);
        tracing = false;
        EXPECT_EQ(trace, withoutRuns);
    }
}

TEST_F(DrawTest, ModelWithoutGroupsStillSetsColourTracking)
{
    ModelPtr model(makeSquare(EVERYTHING));
    // Kept aside because the model still owns these groups; they are put back before the deleter
    // runs.
    VyrGroup* groups = model->groups;
    model->groups = nullptr;
    for (VyrMode mode : {VyrMode(VYR_COLORS), VyrMode(VYR_MATERIALS)}) {
        SCOPED_TRACE(mode);
        // Both modes run within one test, so SetUp's clearing does not cover the second.
        trace.clear();
        tracing = true;
        std::string out = vyrtest::captureStdout([&] { vyrDraw(model.get(), mode); });
        tracing = false;
        EXPECT_EQ(out, "");
        const std::vector<Call> expected{{mode == VYR_COLORS ? "glEnable" : "glDisable", GL_COLOR_MATERIAL, nullptr}};
        EXPECT_EQ(trace, expected);
    }
    // Without this the groups would leak. The checks above are EXPECTs, which do not return early,
    // so the line is reached even after a failure.
    model->groups = groups;
}

// The list holds the colour tracking switch, the materials and the geometry; the checks and their
// warnings run once, while compiling.
TEST_F(DrawTest, DisplayListReplaysWhatDrawSends)
{
    const struct {
        const char* name;
        unsigned data;
        VyrMode mode;
        std::string compileOut;
    } cases[] = {
        {"smooth materials", EVERYTHING, VYR_SMOOTH_NORMALS | VYR_MATERIALS, ""},
        {"flat colours, texture", EVERYTHING, VYR_FLAT_NORMALS | VYR_COLORS | VYR_TEXCOORDS, ""},
        {"dropped features", UVS | MATERIALS, VYR_FLAT_NORMALS | VYR_SMOOTH_NORMALS | VYR_COLORS | VYR_MATERIALS,
         warnings({1, 2, 7})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ModelPtr model(makeSquare(c.data));
        // Makes the depth buffer take part in the images that are compared below.
        glEnable(GL_DEPTH_TEST);

        presetState(false);
        std::vector<float> directFeedback = feedback([&] { vyrDraw(model.get(), c.mode); });
        // Tracking and diffuse colour are read now because the next presetState overwrites them.
        GLboolean directTracking = glIsEnabled(GL_COLOR_MATERIAL);
        std::vector<float> directDiffuse = material4(GL_DIFFUSE);
        // The feedback drawing changed the material and tracking state, so the image starts again
        // from the preset.
        presetState(false);
        std::vector<unsigned char> directImage = image([&] { vyrDraw(model.get(), c.mode); });

        GLuint list = 0;
        EXPECT_EQ(vyrtest::captureStdout([&] { list = vyrCompileList(model.get(), c.mode); }), c.compileOut);
        // 0 is never a valid list name, and the rest of the case would have nothing to replay.
        ASSERT_NE(list, 0u);
        EXPECT_EQ(glIsList(list), GL_TRUE);

        // Start from the opposite tracking state so that the list has to switch it.
        presetState(!directTracking);
        std::vector<float> listFeedback;
        // The replay must print nothing: the warnings belong to compiling and a list holds GL
        // commands alone.
        EXPECT_EQ(vyrtest::captureStdout([&] { listFeedback = feedback([&] { glCallList(list); }); }), "");
        // Compared exactly, without a tolerance, because the same commands run from the same
        // preset apart from the tracking switch.
        EXPECT_EQ(listFeedback, directFeedback);
        EXPECT_EQ(glIsEnabled(GL_COLOR_MATERIAL), directTracking);
        EXPECT_EQ(material4(GL_DIFFUSE), directDiffuse);
        // Replaying for feedback already switched the tracking, so it is reversed again to make
        // the image replay do the same work.
        presetState(!directTracking);
        EXPECT_EQ(image([&] { glCallList(list); }), directImage);
        glDeleteLists(list, 1);
    }
}

// The image itself: each half of the square lit in its own group's material, the rest clear.
TEST_F(DrawTest, ImageShowsEachGroupInItsMaterial)
{
    ModelPtr model(makeSquare(EVERYTHING));
    presetState(false);
    std::vector<unsigned char> pixels = image([&] { vyrDraw(model.get(), VYR_FLAT_NORMALS | VYR_MATERIALS); });
    auto pixel = [&](int x, int y) {
        // Four bytes per pixel, rows from the bottom up: pixel (22, 42) starts at (42 * 64 + 22) *
        // 4 = 10840.
        const unsigned char* p = &pixels[(y * kSize + x) * 4];
        return std::vector<int>{p[0], p[1], p[2]};
    };
    // Upper-left triangle: material 2 (0.25, 0.5, 1) under facet normal z 0.9; lower-right: material 1
    // (1, 0.5, 0.25) under z 0.7.
    auto expect = [](std::vector<int> got, std::vector<float> want) {
        // The tolerance covers rounding to whole byte values: 0.25 * 0.9 * 255 is 57.375.
        for (int k = 0; k < 3; k++)
            EXPECT_NEAR(got[k], want[k] * 255, 1.5) << "component " << k;
    };
    // The square covers 16 to 48 in both directions and is split along x = y. This point has y
    // above x and so lies in the upper-left half; the next one mirrors it. The last two lie
    // outside the square and keep the clear colour.
    expect(pixel(22, 42), {0.25f * 0.9f, 0.5f * 0.9f, 0.9f});
    expect(pixel(42, 22), {0.7f, 0.5f * 0.7f, 0.25f * 0.7f});
    expect(pixel(4, 4), {0, 0, 0});
    expect(pixel(60, 32), {0, 0, 0});
}

// One group whose faces switch material draws what a group per material draws, directly and from a
// display list.
TEST_F(DrawTest, ImageOfAGroupThatSwitchesMaterialIsThatOfAGroupEach)
{
    const VyrMode mode = VYR_FLAT_NORMALS | VYR_MATERIALS;
    ModelPtr groups(makeSquare(EVERYTHING));
    presetState(false);
    std::vector<unsigned char> expected = image([&] { vyrDraw(groups.get(), mode); });
    ModelPtr switching(makeSwitchingSquare());
    presetState(false);
    EXPECT_EQ(image([&] { vyrDraw(switching.get(), mode); }), expected);
    GLuint list = vyrCompileList(switching.get(), mode);
    presetState(false);
    EXPECT_EQ(image([&] { glCallList(list); }), expected);
    glDeleteLists(list, 1);
}

// ---- Textures and opacity ----

// The red, green and blue of a pixel of pixels, kSize square, x from the left and y from the bottom.
std::vector<int> rgbAt(const std::vector<unsigned char>& pixels, int x, int y)
{
    const unsigned char* p = &pixels[(size_t(y) * kSize + size_t(x)) * 4];
    return {p[0], p[1], p[2]};
}

void expectColour(const std::vector<int>& got, const std::vector<float>& want)
{
    for (int k = 0; k < 3; k++)
        EXPECT_NEAR(got[k], want[k] * 255, 2) << "component " << k;
}

// An uncompressed true-colour TGA file of 2 x 2 blocks of side x side pixels, rows given from the
// top as a picture is seen. Blocks of more than one pixel keep the centre of each quarter of the
// picture clear of its neighbours' colours under linear filtering.
std::string tga(const unsigned char (&rgb)[2][2][3], int side)
{
    std::string file(18, '\0');
    file[2] = 2;                 // true colour, uncompressed
    file[12] = char(2 * side);   // width
    file[14] = char(2 * side);   // height
    file[16] = 24;               // bits per pixel
    file[17] = 0x20;             // the first row is the top one
    for (const auto& row : rgb)
        for (int y = 0; y < side; y++)
            for (const auto& pixel : row)
                for (int x = 0; x < side; x++)
                    file += {char(pixel[2]), char(pixel[1]), char(pixel[0])};
    return file;
}

const unsigned char kCheckTexels[2][2][3] = {{{200, 40, 80}, {40, 200, 120}}, {{60, 100, 240}, {255, 255, 255}}};
// Kd of the textured material, which the lit colour carries to every texel.
const float kTexturedDiffuse[3] = {1, 0.5f, 0.25f};

// The square -1..1, filling the view, facing the light, with texture coordinates 0..1 from its
// bottom left; its material library in a directory of its own, naming its diffuse map mapName.
std::string writeTexturedSquare(const vyrtest::TempDir& dir, const std::string& mapName)
{
    dir.write("mat/square.mtl", "newmtl tex\nKa 0 0 0\nKd 1 0.5 0.25\nKs 0 0 0\nmap_Kd " + mapName + "\n");
    return dir.write("square.obj", "mtllib mat/square.mtl\n"
                                   "v -1 -1 0\nv 1 -1 0\nv 1 1 0\nv -1 1 0\n"
                                   "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nvn 0 0 1\n"
                                   "usemtl tex\nf 1/1/1 2/2/1 3/3/1\nf 1/1/1 3/3/1 4/4/1\n");
}

struct TexturesDeleter {
    void operator()(VyrTextures* textures) const { vyrFreeTextures(textures); }
};
using TexturesPtr = std::unique_ptr<VyrTextures, TexturesDeleter>;

const VyrMode kTexturedMode = VYR_SMOOTH_NORMALS | VYR_TEXCOORDS | VYR_MATERIALS;

// Each quarter of the square shows its texel times the lit diffuse colour, the picture's top row at
// the top; the material library's directory is where the map is looked for, in either spelling.
TEST_F(DrawTest, TexturedMaterialShowsItsDiffuseMapTimesTheLitColour)
{
    for (const char* mapName : {"pics/check.tga", "pics\\check.tga"}) {
        SCOPED_TRACE(mapName);
        vyrtest::TempDir dir;
        dir.write("mat/pics/check.tga", tga(kCheckTexels, 2));
        ModelPtr model(vyrReadOBJ(writeTexturedSquare(dir, mapName).c_str()));
        presetState(false);
        TexturesPtr textures;
        EXPECT_EQ(vyrtest::captureStdout([&] { textures.reset(vyrLoadTextures(model.get())); }), "");
        ASSERT_EQ(textures->count, 2u);
        EXPECT_EQ(textures->names[0], 0u); // the default material has no map
        ASSERT_NE(textures->names[1], 0u);
        EXPECT_EQ(glIsTexture(textures->names[1]), GL_TRUE);

        std::vector<unsigned char> drawn = image([&] { vyrDrawTextured(model.get(), kTexturedMode, textures.get()); });
        const int quarterCentre[2] = {kSize / 4, 3 * kSize / 4};
        for (int row = 0; row < 2; row++) {
            for (int column = 0; column < 2; column++) {
                SCOPED_TRACE("texel row " + std::to_string(row) + " column " + std::to_string(column));
                const unsigned char* texel = kCheckTexels[row][column];
                std::vector<float> want(3);
                for (int k = 0; k < 3; k++)
                    want[k] = texel[k] / 255.0f * kTexturedDiffuse[k];
                expectColour(rgbAt(drawn, quarterCentre[column], quarterCentre[1 - row]), want);
            }
        }
        // Texturing is the caller's again afterwards.
        EXPECT_EQ(glIsEnabled(GL_TEXTURE_2D), GL_FALSE);
        GLint bound = -1;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
        EXPECT_EQ(bound, 0);

        GLuint list = vyrCompileTexturedList(model.get(), kTexturedMode, textures.get());
        EXPECT_EQ(image([&] { glCallList(list); }), drawn);
        glDeleteLists(list, 1);
        // Without the textures, or without coordinates in the mode, the material's colour alone.
        const VyrMode withoutCoordinates = VYR_SMOOTH_NORMALS | VYR_MATERIALS;
        const std::vector<float> plain(kTexturedDiffuse, kTexturedDiffuse + 3);
        expectColour(rgbAt(image([&] { vyrDraw(model.get(), kTexturedMode); }), 32, 32), plain);
        expectColour(rgbAt(image([&] { vyrDrawTextured(model.get(), withoutCoordinates, textures.get()); }), 32, 32),
                     plain);

        GLuint name = textures->names[1];
        textures.reset();
        EXPECT_EQ(glIsTexture(name), GL_FALSE);
    }
}

// The warning comes once, while loading; drawing shows the material's colour and says nothing.
// The diffuse map's -o and -s options move and scale its coordinates, and -clamp on holds those
// beyond the picture at its edge: each quarter of the square shows the texel of the picture's
// quarter (row from the top, column) given.
TEST_F(DrawTest, MapOptionsPlaceTheDiffuseMap)
{
    const struct {
        const char* options;
        int texel[2][2][2]; // for each quarter [row][column] of the square, the texel's row and column
    } cases[] = {
        // Half a picture to the right: the columns change places.
        {"-o 0.5 0 ", {{{0, 1}, {0, 0}}, {{1, 1}, {1, 0}}}},
        // Twice the size, moved a quarter: every quarter shows the middle of the top-right texel.
        {"-s 2 2 1 -o 0.25 0.25 ", {{{0, 1}, {0, 1}}, {{0, 1}, {0, 1}}}},
        // Clamped: the right half reads past the edge and shows the last column.
        {"-clamp on -o 0.5 0 ", {{{0, 1}, {0, 1}}, {{1, 1}, {1, 1}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        vyrtest::TempDir dir;
        dir.write("mat/pics/check.tga", tga(kCheckTexels, 8));
        ModelPtr model(vyrReadOBJ(writeTexturedSquare(dir, std::string(c.options) + "pics/check.tga").c_str()));
        presetState(false);
        TexturesPtr textures(vyrLoadTextures(model.get()));
        std::vector<unsigned char> drawn = image([&] { vyrDrawTextured(model.get(), kTexturedMode, textures.get()); });
        const int quarterCentre[2] = {kSize / 4, 3 * kSize / 4};
        for (int row = 0; row < 2; row++)
            for (int column = 0; column < 2; column++) {
                SCOPED_TRACE("quarter row " + std::to_string(row) + " column " + std::to_string(column));
                const unsigned char* texel = kCheckTexels[c.texel[row][column][0]][c.texel[row][column][1]];
                std::vector<float> want(3);
                for (int k = 0; k < 3; k++)
                    want[k] = texel[k] / 255.0f * kTexturedDiffuse[k];
                expectColour(rgbAt(drawn, quarterCentre[column], quarterCentre[1 - row]), want);
            }
        // The caller's texture matrix is untouched.
        GLfloat matrix[16];
        glGetFloatv(GL_TEXTURE_MATRIX, matrix);
        EXPECT_EQ(matrix[12], 0.0f);
        EXPECT_EQ(matrix[0], 1.0f);
    }
}

TEST_F(DrawTest, AMapThatCannotBeReadWarnsOnceAndTheColourStays)
{
    const struct {
        const char* name;
        const char* content; // null: no file
        std::string warningStart;
        std::string warningEnd;
    } cases[] = {
        {"missing", nullptr,
         "vyrLoadTextures() warning: can't find \"pics/check.tga\", the diffuse map of material \"tex\"; drawing its "
         "colour.\n",
         ""},
        {"not an image", "this is no picture",
         "vyrLoadTextures() warning: can't read \"", "/mat/pics/check.tga\", the diffuse map of material \"tex\": "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        vyrtest::TempDir dir;
        if (c.content)
            dir.write("mat/pics/check.tga", c.content);
        ModelPtr model(vyrReadOBJ(writeTexturedSquare(dir, "pics/check.tga").c_str()));
        presetState(false);
        TexturesPtr textures;
        std::string out = vyrtest::captureStdout([&] { textures.reset(vyrLoadTextures(model.get())); });
        EXPECT_EQ(out.rfind(c.warningStart, 0), 0u) << out;
        EXPECT_NE(out.find(c.warningEnd), std::string::npos) << out;
        EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
        EXPECT_EQ(textures->names[1], 0u);
        std::vector<unsigned char> drawn;
        EXPECT_EQ(vyrtest::captureStdout([&] {
                      drawn = image([&] { vyrDrawTextured(model.get(), kTexturedMode, textures.get()); });
                  }),
                  "");
        expectColour(rgbAt(drawn, 32, 32), {kTexturedDiffuse[0], kTexturedDiffuse[1], kTexturedDiffuse[2]});
    }
}

// The upper triangle's material has opacity 0.5 and is mixed half and half with the background; the
// lower one's opacity of 0 was never given (a caller's zero-filled material) and draws opaque.
// Blending writes no depth, and what it turned on is off again afterwards.
TEST_F(DrawTest, TranslucentMaterialBlendsOverTheBackground)
{
    const float background[3] = {0, 0.4f, 0.8f};
    for (VyrMode colour : {VyrMode(VYR_MATERIALS), VyrMode(VYR_COLORS)}) {
        SCOPED_TRACE(colour == VYR_MATERIALS ? "materials" : "colours");
        ModelPtr model(makeSquare(FACETS | MATERIALS));
        model->materials[2].given |= VYR_GIVEN_OPACITY;
        model->materials[2].opacity = 0.5f;
        presetState(false);
        glEnable(GL_DEPTH_TEST);
        std::vector<unsigned char> pixels = image([&] { vyrDraw(model.get(), VYR_FLAT_NORMALS | colour); }, background);
        // Material 2 (0.25, 0.5, 1) under facet normal z 0.9; material 1 (1, 0.5, 0.25) under z 0.7.
        expectColour(rgbAt(pixels, 22, 42), {0.5f * 0.25f * 0.9f + 0.5f * background[0],
                                             0.5f * 0.5f * 0.9f + 0.5f * background[1],
                                             0.5f * 0.9f + 0.5f * background[2]});
        expectColour(rgbAt(pixels, 42, 22), {0.7f, 0.5f * 0.7f, 0.25f * 0.7f});
        float depth[2] = {0, 0};
        glReadPixels(22, 42, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth[0]);
        glReadPixels(42, 22, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth[1]);
        EXPECT_EQ(depth[0], 1.0f);
        EXPECT_NEAR(depth[1], 0.5f, 1e-4);
        EXPECT_EQ(glIsEnabled(GL_BLEND), GL_FALSE);
        GLboolean depthWrites = GL_FALSE;
        glGetBooleanv(GL_DEPTH_WRITEMASK, &depthWrites);
        EXPECT_EQ(depthWrites, GL_TRUE);
        glDisable(GL_DEPTH_TEST);
    }
}

// Unlit, so that the pixels are the vertex colours themselves, interpolated: near each corner of the
// square its own vertex's colour.
TEST_F(DrawTest, ImageShowsTheVertexColours)
{
    ModelPtr model(makeSquare(EVERYTHING | COLOURS));
    presetState(false);
    glDisable(GL_LIGHTING);
    std::vector<unsigned char> pixels = image([&] { vyrDraw(model.get(), VYR_VERTEX_COLORS | VYR_MATERIALS); });
    const struct {
        int x, y;
        uint32_t vertex;
    } corners[] = {{17, 17, 1}, {46, 17, 2}, {46, 46, 3}, {17, 46, 4}};
    for (const auto& corner : corners) {
        SCOPED_TRACE("vertex " + std::to_string(corner.vertex));
        const unsigned char* p = &pixels[(corner.y * kSize + corner.x) * 4];
        for (int k = 0; k < 3; k++)
            EXPECT_NEAR(p[k], model->colors[3 * corner.vertex + k] * 255, 24) << "component " << k;
    }
}

// A segment along the pixel row y = 8 from x = 8 to 56 and a point at (40, 40), vertices at pixel
// centres; no triangles. Colours: green for the segment's ends, blue for the point.
VyrModel* makeLinesAndPoint()
{
    const float low = -0.734375f, high = 0.765625f, middle = 0.265625f; // pixels 8, 56 and 40
    VyrModel* model = vyrtest::handModel({{low, low, 0}, {high, low, 0}, {middle, middle, 0}}, {});
    model->colors = vyrtest::vectorArray({{0, 1, 0}, {0, 1, 0}, {0, 0, 1}});
    model->segmentcount = 1;
    model->segments = static_cast<VyrSegment*>(std::calloc(1, sizeof(VyrSegment)));
    model->segments[0] = {{1, 2}, {0, 0}};
    model->pointcount = 1;
    model->points = static_cast<uint32_t*>(std::calloc(1, sizeof(uint32_t)));
    model->points[0] = 3;
    return model;
}

// Segments and points are drawn unlit, in the current colour or their vertices' colours, and leave
// lighting as it was, directly and from a display list.
TEST_F(DrawTest, SegmentsAndPointsAreDrawnUnlitInTheirColours)
{
    ModelPtr model(makeLinesAndPoint());
    const struct {
        VyrMode mode;
        std::vector<int> segment, point;
    } cases[] = {
        {0, {128, 128, 128}, {128, 128, 128}}, // kGrey, which lit under normal z 0.1 would be 13
        {VYR_VERTEX_COLORS, {0, 255, 0}, {0, 0, 255}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        GLuint list = vyrCompileList(model.get(), c.mode);
        for (bool fromList : {false, true}) {
            SCOPED_TRACE(fromList ? "list" : "direct");
            presetState(false);
            std::vector<unsigned char> pixels = image([&] {
                if (fromList)
                    glCallList(list);
                else
                    vyrDraw(model.get(), c.mode);
            });
            auto expectPixel = [&](int x, int y, const std::vector<int>& want) {
                const unsigned char* p = &pixels[(y * kSize + x) * 4];
                for (int k = 0; k < 3; k++)
                    EXPECT_NEAR(p[k], want[k], 1.5) << "pixel " << x << ", " << y << " component " << k;
            };
            for (int x : {9, 20, 32, 44, 55})
                expectPixel(x, 8, c.segment);
            expectPixel(40, 40, c.point);
            for (const auto& empty : {std::pair<int, int>{32, 9}, {32, 7}, {41, 40}, {32, 32}})
                expectPixel(empty.first, empty.second, {0, 0, 0});
            EXPECT_EQ(glIsEnabled(GL_LIGHTING), GL_TRUE);
        }
        glDeleteLists(list, 1);
    }
}

// The segments and points come after every triangle, lighting switched off around them on OpenGL's
// own stack; the calls before them are those of the model without them.
TEST_F(DrawTest, SegmentsAndPointsFollowTheTrianglesAndChangeNothingBefore)
{
    for (VyrMode mode : {VyrMode(VYR_SMOOTH_NORMALS | VYR_MATERIALS), VyrMode(VYR_VERTEX_COLORS | VYR_COLORS)}) {
        SCOPED_TRACE(mode);
        ModelPtr model(makeSquare(EVERYTHING | COLOURS));
        trace.clear();
        tracing = true;
        std::string out = vyrtest::captureStdout([&] { vyrDraw(model.get(), mode); });
        std::vector<Call> expected = trace;
        model->segmentcount = 2;
        model->segments = static_cast<VyrSegment*>(std::calloc(2, sizeof(VyrSegment)));
        model->segments[0] = {{4, 2}, {1, 2}};
        model->segments[1] = {{2, 1}, {2, 3}};
        model->pointcount = 1;
        model->points = static_cast<uint32_t*>(std::calloc(1, sizeof(uint32_t)));
        model->points[0] = 3;
        trace.clear();
        EXPECT_EQ(vyrtest::captureStdout([&] { vyrDraw(model.get(), mode); }), out);
        tracing = false;

        const float* v = model->vertices;
        const float* colour = model->colors;
        auto vertex = [&](uint32_t k) {
            std::vector<Call> calls;
            if (mode & VYR_VERTEX_COLORS)
                calls.push_back({"glColor3fv", 0, colour + 3 * k});
            calls.push_back({"glVertex3fv", 0, v + 3 * k});
            return calls;
        };
        auto append = [&](const std::vector<Call>& calls) { expected.insert(expected.end(), calls.begin(), calls.end()); };
        append({{"glPushAttrib", GL_ENABLE_BIT, nullptr}, {"glDisable", GL_LIGHTING, nullptr}, {"glBegin", GL_LINES, nullptr}});
        for (uint32_t k : {4u, 2u, 2u, 1u})
            append(vertex(k));
        append({{"glEnd", 0, nullptr}, {"glBegin", GL_POINTS, nullptr}});
        append(vertex(3));
        append({{"glEnd", 0, nullptr}, {"glPopAttrib", 0, nullptr}});
        EXPECT_EQ(trace, expected);
    }
}

// Uses TEST instead of the fixture: no context is made here, so the abort has to come from the
// precondition and not from a GL call.
TEST(DrawAssertions, NullModelOrMissingVerticesAbortBeforeDrawing)
{
    vyrtest::expectAssertionFailure("model", [] { vyrDraw(nullptr, VYR_COLORS); });
    vyrtest::expectAssertionFailure("model->vertices", [] {
        // Value initialisation leaves vertices null while the model pointer itself is valid, so
        // the first check passes and the second is the one to fail.
        VyrModel model{};
        vyrDraw(&model, VYR_COLORS | VYR_SMOOTH_NORMALS);
    });
}

TEST(DrawAssertions, TexturedDrawingAndLoadingNeedAModel)
{
    vyrtest::expectAssertionFailure("model", [] { vyrLoadTextures(nullptr); });
    vyrtest::expectAssertionFailure("model", [] { vyrDrawTextured(nullptr, VYR_MATERIALS, nullptr); });
    vyrtest::expectAssertionFailure("model->vertices", [] {
        VyrModel model{};
        vyrCompileTexturedList(&model, VYR_MATERIALS, nullptr);
    });
}

} // namespace
