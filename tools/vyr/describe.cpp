// What vyr info prints of a model as text; vyr info --json gives the model's description
// (description.h), from whose steps this text is made.
#include "describe.h"
#include "description.h"
#include "maps.h"

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

std::string shortest(float value)
{
    char text[16];
    return std::string(text, vyrFloatText(value, text));
}

std::string shortest(const float* values, int count)
{
    std::string text;
    for (int i = 0; i < count; i++)
        text += (i ? " " : "") + shortest(values[i]);
    return text;
}

std::string quotedList(const std::vector<const char*>& names)
{
    std::string text;
    for (const char* name : names)
        text += (text.empty() ? "\"" : ", \"") + std::string(name) + "\"";
    return text;
}

void printLine(const std::string& label, const std::string& value)
{
    std::printf("  %-20s %s\n", label.c_str(), value.c_str());
}

// ---- What a model or a material has beyond its counts and colours, shown only where it is ----

// A count shown only where the model has what it counts.
struct OptionalCount {
    const char* label;
    uint32_t count;
};

// Colours (one per vertex), segments and points.
std::vector<OptionalCount> linesAndColours(const VyrModel& model)
{
    std::vector<OptionalCount> counts;
    if (model.colors)
        counts.push_back({"vertex colours", model.vertexcount});
    if (model.segments)
        counts.push_back({"segments", model.segmentcount});
    if (model.points)
        counts.push_back({"points", model.pointcount});
    return counts;
}

std::string transmissionShown(const VyrMaterial& material)
{
    switch (material.transmissionform) {
    case VYR_COLOUR_XYZ:
        return "xyz " + shortest(material.transmission, 3);
    case VYR_COLOUR_SPECTRAL: {
        // The factor stands in all three.
        const char* file = material.transmissionfile ? material.transmissionfile : "";
        return "spectral \"" + std::string(file) + "\" " + shortest(material.transmission[0]);
    }
    default:
        return shortest(material.transmission, 3);
    }
}

std::string opacityShown(const VyrMaterial& material)
{
    return (material.halo ? "-halo " : "") + shortest(material.opacity);
}

// The statements of VyrMaterial.given, labelled with their MTL keyword.
const struct GivenValue {
    uint32_t bit;
    const char* keyword;
    std::string (*show)(const VyrMaterial&);
} kGivenValues[] = {
    {VYR_GIVEN_EMISSION, "Ke", [](const VyrMaterial& m) { return shortest(m.emission, 3); }},
    {VYR_GIVEN_TRANSMISSION, "Tf", transmissionShown},
    {VYR_GIVEN_REFRACTION, "Ni", [](const VyrMaterial& m) { return shortest(m.refraction); }},
    {VYR_GIVEN_OPACITY, "d", opacityShown},
    {VYR_GIVEN_ILLUM, "illum", [](const VyrMaterial& m) { return std::to_string(m.illum); }},
    {VYR_GIVEN_SHARPNESS, "sharpness", [](const VyrMaterial& m) { return shortest(m.sharpness); }},
    {VYR_GIVEN_ROUGHNESS, "Pr", [](const VyrMaterial& m) { return shortest(m.roughness); }},
    {VYR_GIVEN_METALLIC, "Pm", [](const VyrMaterial& m) { return shortest(m.metallic); }},
    {VYR_GIVEN_SHEEN, "Ps", [](const VyrMaterial& m) { return shortest(m.sheen); }},
    {VYR_GIVEN_CLEARCOAT, "Pc", [](const VyrMaterial& m) { return shortest(m.clearcoat); }},
    {VYR_GIVEN_CLEARCOATROUGHNESS, "Pcr", [](const VyrMaterial& m) { return shortest(m.clearcoatroughness); }},
    {VYR_GIVEN_ANISOTROPY, "aniso", [](const VyrMaterial& m) { return shortest(m.anisotropy); }},
    {VYR_GIVEN_ANISOTROPYROTATION, "anisor", [](const VyrMaterial& m) { return shortest(m.anisotropyrotation); }},
};

// Lines under a material's own: its given values, then its maps.
void printMaterialDetails(const VyrModel& model, const VyrMaterial& material)
{
    for (const GivenValue& value : kGivenValues)
        if (material.given & value.bit)
            printLine("  " + std::string(value.keyword), value.show(material));
    for (int slot = 0; slot < VYR_MAP_COUNT; slot++) {
        const char* path = material.maps[slot].path;
        if (!path)
            continue;
        std::optional<std::filesystem::path> found = findMapImage(model, material, VyrMapSlot(slot));
        printLine("  " + std::string(vyrMapKeyword(VyrMapSlot(slot))),
                  "\"" + std::string(path) + "\", " + (found ? "found \"" + found->string() + "\"" : "not found"));
    }
}

} // namespace

void printDescription(const std::string& path, const VyrModel& model)
{
    std::printf("%s\n", path.c_str());
    printLine("vertices", std::to_string(model.vertexcount));
    printLine("normals", std::to_string(model.normalcount));
    printLine("texture coordinates", std::to_string(model.uvcount));
    printLine("triangles", std::to_string(model.trianglecount));
    printLine("groups", std::to_string(model.groupcount));
    printLine("materials", std::to_string(model.materialcount));
    if (model.objects)
        printLine("objects", std::to_string(model.objectcount));
    if (model.smoothingruns)
        printLine("smoothing groups", std::to_string(smoothingGroups(model).size()));
    for (const OptionalCount& count : linesAndColours(model))
        printLine(count.label, std::to_string(count.count));
    if (model.vertexcount == 0) {
        printLine("extents", "none");
    } else {
        Extents extents = extentsOf(model);
        printLine("extents", shortest(extents.minimum, 3) + " to " + shortest(extents.maximum, 3));
        printLine("size", shortest(extents.size, 3));
        printLine("centre", shortest(extents.centre, 3));
    }
    for (const VyrGroup* group : groupsInFileOrder(model)) {
        const char* material = groupMaterialName(model, *group);
        std::vector<const char*> faces = faceMaterials(model, *group);
        printLine("group \"" + std::string(group->name) + "\"",
                  std::to_string(group->trianglecount) + " triangles, " +
                      (material ? "material \"" + std::string(material) + "\"" : "no material"));
        // A line of its own, so that the group's line keeps its form whatever its faces are in.
        if (!faces.empty())
            printLine("  its faces in", quotedList(faces));
    }
    std::vector<uint32_t> triangles = objectTriangles(model);
    for (uint32_t i = 0; i < triangles.size(); i++)
        printLine("object \"" + std::string(model.objects[i]) + "\"", std::to_string(triangles[i]) + " triangles");
    for (const auto& entry : smoothingGroups(model))
        printLine("smoothing group " + std::to_string(entry.first), std::to_string(entry.second) + " triangles");
    for (uint32_t i = 0; i < model.materialcount; i++) {
        const VyrMaterial& material = model.materials[i];
        printLine("material \"" + std::string(material.name) + "\"",
                  "diffuse " + shortest(material.diffuse, 4) + ", ambient " + shortest(material.ambient, 4) +
                      ", specular " + shortest(material.specular, 4) + ", shininess " +
                      shortest(material.shininess));
        printMaterialDetails(model, material);
    }
}
