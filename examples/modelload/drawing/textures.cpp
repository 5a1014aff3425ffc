// Textures: the images of the materials' diffuse maps, found beside the material library, decoded
// with stb_image and handed to OpenGL. Like drawing, it calls the model library's public functions
// alone; its warnings take the library's route through vyrReport.
#include "base.h"

#include <GL/gl.h>
#include <stb/stb_image.h>

#include <cstdarg>
#include <utility>

namespace {

void warn(const char* format, ...) __attribute__((format(printf, 1, 2)));
void warn(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    int length = std::vsnprintf(nullptr, 0, format, args);
    std::string line(length > 0 ? size_t(length) : 0, '\0');
    std::vsnprintf(&line[0], line.size() + 1, format, again);
    va_end(again);
    va_end(args);
    vyrReport(line.c_str());
}

// Running out of memory ends the process, as everywhere in the library.
template <typename T>
T* allocateOrExit(size_t count)
{
    void* block = std::calloc(count, sizeof(T));
    if (!block) {
        std::fprintf(stderr, "vyrLoadTextures() failed: out of memory.\n");
        std::exit(1);
    }
    return static_cast<T*>(block);
}

struct FreeImage {
    void operator()(unsigned char* pixels) const { stbi_image_free(pixels); }
};
using ImagePtr = std::unique_ptr<unsigned char, FreeImage>;

struct FreeString {
    void operator()(char* text) const { std::free(text); }
};
using StringPtr = std::unique_ptr<char, FreeString>;

// stb_image gives the top row first; texture coordinates put t = 0 at the bottom of the picture.
void flipRows(unsigned char* pixels, int width, int height)
{
    size_t row = 4 * size_t(width);
    for (int top = 0, bottom = height - 1; top < bottom; top++, bottom--)
        std::swap_ranges(pixels + size_t(top) * row, pixels + size_t(top + 1) * row, pixels + size_t(bottom) * row);
}

// A map repeats across coordinates outside 0..1 unless its -clamp option is on.
GLuint makeTexture(const unsigned char* pixels, int width, int height, bool clamp)
{
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, clamp ? GL_CLAMP_TO_EDGE : GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, clamp ? GL_CLAMP_TO_EDGE : GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // A model seen whole shrinks its textures; without mipmaps they would shimmer as it turns.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP, GL_TRUE);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    return name;
}

// A caller's hand-made material may have no name.
const char* nameOf(const VyrMaterial& material)
{
    return material.name ? material.name : "";
}

// The texture of material's diffuse map, or 0 with a warning.
GLuint loadDiffuseMap(const VyrModel* model, const VyrMaterial& material)
{
    const char* written = material.maps[VYR_MAP_KD].path;
    if (!written)
        return 0;
    StringPtr path(vyrMapPath(model, &material, VYR_MAP_KD));
    if (!path) {
        warn("vyrLoadTextures() warning: can't find \"%s\", the diffuse map of material \"%s\"; drawing its "
             "colour.\n", written, nameOf(material));
        return 0;
    }
    int width = 0, height = 0, channels = 0;
    ImagePtr pixels(stbi_load(path.get(), &width, &height, &channels, 4));
    if (!pixels) {
        warn("vyrLoadTextures() warning: can't read \"%s\", the diffuse map of material \"%s\": %s; drawing "
             "its colour.\n", path.get(), nameOf(material), stbi_failure_reason());
        return 0;
    }
    flipRows(pixels.get(), width, height);
    const VyrTextureMap& map = material.maps[VYR_MAP_KD];
    return makeTexture(pixels.get(), width, height, (map.given & VYR_OPTION_CLAMP) && map.clamp);
}

} // namespace

VyrTextures* vyrLoadTextures(const VyrModel* model)
{
    VYR_ASSERT(model);
    VyrTextures* textures = allocateOrExit<VyrTextures>(1);
    textures->count = model->materials ? model->materialcount : 0;
    if (textures->count)
        textures->names = allocateOrExit<uint32_t>(textures->count);

    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    // Rows of RGBA pixels, tightly packed, whatever unpacking the caller set.
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    for (uint32_t m = 0; m < textures->count; m++)
        textures->names[m] = loadDiffuseMap(model, model->materials[m]);
    glPopClientAttrib();
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
    return textures;
}

void vyrFreeTextures(VyrTextures* textures)
{
    if (!textures)
        return;
    // Name 0 is skipped by OpenGL.
    if (textures->count)
        glDeleteTextures(static_cast<GLsizei>(textures->count), textures->names);
    std::free(textures->names);
    std::free(textures);
}
