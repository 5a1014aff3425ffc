/*
 * Cuts a fuzz input into an OBJ part and an MTL part, picks the scanner window to read it through,
 * and turns the resulting model into text that two reads can be compared by. A target splits the
 * input and takes the window from its size, then calls describeModel on each model it read and
 * compares the strings. describeModel hands each material to describeMaterial, and both build
 * their text through the same small append helpers. Nothing is kept between calls, so equal models
 * give equal text.
 */
#include "fuzz.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace vyrfuzz {

Input splitInput(const uint8_t* data, size_t size)
{
    // Both parts are passed as a pointer and length into data, so data has to stay alive while
    // they are in use. With "v 1\n--mtl--\nKd" the separator is found at 4, the OBJ part is 4
    // bytes long and the MTL part starts at 12 with 2 bytes.
    const char* text = reinterpret_cast<const char*>(data);
    const size_t length = sizeof kSeparator - 1;
    // Adding on the left keeps an input shorter than the separator out of the loop, where size -
    // length would wrap round. A separator at the very end still matches and gives an empty
    // library with hasMtl true.
    for (size_t at = 0; at + length <= size; at++)
        if (std::memcmp(text + at, kSeparator, length) == 0)
            return {{text, at}, {text + at + length, size - at - length}, true};
    return {{text, size}, {nullptr, 0}, false};
}

size_t blockSizeFor(size_t size)
{
    static const size_t sizes[] = {1, 2, 3, 7, 16, 61, vyr::kBlockSize};
    // The remainder picks the entry: size 10 gives index 3, a window of 7 bytes, and size 13 gives
    // index 6, the library's own block size.
    return sizes[size % (sizeof sizes / sizeof sizes[0])];
}

namespace {

// The attribute has the compiler check the arguments from the third on against the format; GCC
// takes it in this place on a declaration but not on a definition.
void append(std::string* text, const char* format, ...) __attribute__((format(printf, 2, 3)));

void append(std::string* text, const char* format, ...)
{
    // Output past 255 characters is cut off, so strings of unbounded length from the model are
    // added with += instead.
    char line[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    *text += line;
}

void appendFloats(std::string* text, const float* values, size_t count)
{
    for (size_t i = 0; i < count; i++) {
        uint32_t bits;
        // Comparing bits keeps 0 (00000000) apart from -0 (80000000) and lets identical NaNs
        // match.
        std::memcpy(&bits, &values[i], sizeof bits);
        append(text, " %08x", bits);
    }
    *text += "\n";
}

void appendRuns(std::string* text, const char* what, const VyrRun* runs, uint32_t count)
{
    // The 1 or 0 after the count tells an empty array from a null one; runs may be null only when
    // count is 0.
    append(text, "%s %u %d:", what, count, runs != nullptr);
    for (uint32_t r = 0; r < count; r++)
        append(text, " %u=%u", runs[r].first, runs[r].value);
    *text += "\n";
}

std::string orNone(const char* text)
{
    // The brackets keep an empty string, "[]", apart from a null one.
    return text ? "[" + std::string(text) + "]" : "(none)";
}

} // namespace

std::string describeMaterial(const VyrMaterial& material, bool withExponent)
{
    std::string text;
    appendFloats(&text, material.diffuse, 4);
    appendFloats(&text, material.ambient, 4);
    appendFloats(&text, material.specular, 4);
    appendFloats(&text, &material.shininess, 1);
    if (withExponent)
        appendFloats(&text, &material.exponent, 1);
    append(&text, "given %x, illum %d, halo %d, Tf form %d ", material.given, material.illum, material.halo,
           material.transmissionform);
    text += orNone(material.transmissionfile) + ":";
    appendFloats(&text, material.emission, 3);
    appendFloats(&text, material.transmission, 3);
    // Fields are listed by hand here and for the maps below: one added to the struct but not to
    // these lists would differ between reads unnoticed.
    const float scalars[] = {material.refraction, material.opacity,   material.sharpness,
                             material.roughness,  material.metallic,  material.sheen,
                             material.clearcoat,  material.clearcoatroughness, material.anisotropy,
                             material.anisotropyrotation};
    appendFloats(&text, scalars, sizeof scalars / sizeof scalars[0]);
    for (const VyrTextureMap& map : material.maps) {
        append(&text, "map given %x, blend %d %d, cc %d, clamp %d, channel %d, texres %d, type %d ", map.given,
               map.blendu, map.blendv, map.colourcorrect, map.clamp, map.channel, map.resolution, map.type);
        text += orNone(map.path) + ":";
        const float numbers[] = {map.boost,     map.bumpmultiplier, map.range[0],      map.range[1],
                                 map.offset[0], map.offset[1],      map.offset[2],     map.scale[0],
                                 map.scale[1],  map.scale[2],       map.turbulence[0], map.turbulence[1],
                                 map.turbulence[2]};
        appendFloats(&text, numbers, sizeof numbers / sizeof numbers[0]);
    }
    for (uint32_t i = 0; i < material.extracount; i++)
        text += "extra " + orNone(material.extra[i]) + "\n";
    return text;
}

std::string describeModel(const VyrModel* model)
{
    std::string text = "mtllib " + std::string(model->mtllib ? model->mtllib : "(none)") + "\n";
    append(&text, "v %u:", model->vertexcount);
    // Widening before the + 1 keeps the largest 32-bit count from wrapping to 0. Two vertices
    // print 9 floats.
    appendFloats(&text, model->vertices, (size_t{model->vertexcount} + 1) * 3);
    append(&text, "vn %u:", model->normalcount);
    if (model->normals)
        appendFloats(&text, model->normals, (size_t{model->normalcount} + 1) * 3);
    append(&text, "vt %u:", model->uvcount);
    if (model->uvs)
        appendFloats(&text, model->uvs, (size_t{model->uvcount} + 1) * 2);
    append(&text, "facets %u %d\n", model->facetnormcount, model->facetnorms != nullptr);
    for (uint32_t t = 0; t < model->trianglecount; t++) {
        const VyrTriangle& c = model->triangles[t];
        append(&text, "f %u/%u/%u %u/%u/%u %u/%u/%u %u\n", c.vertexidx[0], c.uvidx[0], c.normalidx[0],
               c.vertexidx[1], c.uvidx[1], c.normalidx[1], c.vertexidx[2], c.uvidx[2], c.normalidx[2], c.facetidx);
    }
    for (uint32_t m = 0; m < model->materialcount; m++) {
        const VyrMaterial& material = model->materials[m];
        text += "newmtl " + std::string(material.name) + ":" + describeMaterial(material, true);
    }
    // Groups and their triangles are printed in stored order, so a read that only reorders them
    // gives different text.
    for (const VyrGroup* group = model->groups; group; group = group->next) {
        text += "g " + std::string(group->name);
        append(&text, ": material %u:", group->material);
        for (uint32_t i = 0; i < group->trianglecount; i++)
            append(&text, " %u", group->triangleidx[i]);
        text += "\n";
    }
    appendRuns(&text, "material runs", model->materialruns, model->materialruncount);
    appendRuns(&text, "object runs", model->objectruns, model->objectruncount);
    appendRuns(&text, "smoothing runs", model->smoothingruns, model->smoothingruncount);
    text += "colours:";
    if (model->colors)
        appendFloats(&text, model->colors, (size_t{model->vertexcount} + 1) * 3);
    else
        text += " none\n";
    append(&text, "segments %u %d:", model->segmentcount, model->segments != nullptr);
    for (uint32_t i = 0; i < model->segmentcount; i++) {
        const VyrSegment& segment = model->segments[i];
        append(&text, " %u/%u-%u/%u", segment.vertexidx[0], segment.uvidx[0], segment.vertexidx[1], segment.uvidx[1]);
    }
    append(&text, "\npoints %u %d:", model->pointcount, model->points != nullptr);
    for (uint32_t i = 0; i < model->pointcount; i++)
        append(&text, " %u", model->points[i]);
    text += "\n";
    append(&text, "objects %u %d:", model->objectcount, model->objects != nullptr);
    // The count is printed even when the names are null, so the loop has to test the pointer as
    // well.
    for (uint32_t o = 0; model->objects && o < model->objectcount; o++)
        text += " [" + std::string(model->objects[o]) + "]";
    text += "\n";
    return text;
}

} // namespace vyrfuzz
