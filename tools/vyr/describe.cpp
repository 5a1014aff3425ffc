// What vyr info says of a model, as text or as JSON: the tool prints it, and the Python binding
// hands the same JSON to vyr.batch.
#include "describe.h"
#include "maps.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

using Json = nlohmann::ordered_json;

namespace {

// The box around the vertices (vyrBounds: NaN coordinates skipped), its size and its centre.
struct Extents {
    float minimum[3];
    float maximum[3];
    float size[3];
    float centre[3];
};

Extents extentsOf(const VyrModel& model)
{
    Extents extents;
    vyrBounds(&model, extents.minimum, extents.maximum);
    for (int axis = 0; axis < 3; axis++) {
        extents.size[axis] = extents.maximum[axis] - extents.minimum[axis];
        extents.centre[axis] = (extents.maximum[axis] + extents.minimum[axis]) / 2;
    }
    return extents;
}

// The shortest text that reads back as the same float, in plain or exponent form, whichever is
// shorter: 0.8f prints as 0.8, not 0.800000012, and 20 as 20.
std::string shortest(float value)
{
    char text[32];
    std::to_chars_result end = std::to_chars(text, text + sizeof text, value);
    return std::string(text, end.ptr);
}

std::string shortest(const float* values, int count)
{
    std::string text;
    for (int i = 0; i < count; i++)
        text += (i ? " " : "") + shortest(values[i]);
    return text;
}

// Each float as the double nearest its shortest text, which nlohmann then writes in its own form
// (20 as 20.0; the text output keeps shortest's form). The float itself will not do: as a double,
// 0.8f is 0.800000011920929; and in a document whose numbers are floats, nlohmann's float formatting
// writes 1e7f as 1e+07 rather than 10000000.0 and 1.5e10f as 1.5000001e+10, so that about one float
// in eight would print otherwise.
Json numbers(const float* values, int count)
{
    Json array = Json::array();
    for (int i = 0; i < count; i++)
        array.push_back(std::strtod(shortest(values[i]).c_str(), nullptr));
    return array;
}

// The groups in the order the file first named them (the model keeps them newest first).
std::vector<const VyrGroup*> groupsInFileOrder(const VyrModel& model)
{
    std::vector<const VyrGroup*> groups;
    for (const VyrGroup* group = model.groups; group; group = group->next)
        groups.insert(groups.begin(), group);
    return groups;
}

// Without a material library the model has no table, and a group no material.
const char* materialName(const VyrModel& model, const VyrGroup& group)
{
    return model.materials ? model.materials[group.material].name : nullptr;
}

// How many triangles have each value of a run table, triangles before the first run counting for 0.
std::map<uint32_t, uint32_t> trianglesPerValue(const VyrRun* runs, uint32_t count, uint32_t trianglecount)
{
    std::map<uint32_t, uint32_t> totals;
    uint32_t before = count ? runs[0].first : trianglecount;
    if (before)
        totals[0] += before;
    for (uint32_t i = 0; i < count; i++)
        totals[runs[i].value] += (i + 1 < count ? runs[i + 1].first : trianglecount) - runs[i].first;
    return totals;
}

// The smoothing groups other than 0 (off), in number order, with their triangles.
std::map<uint32_t, uint32_t> smoothingGroups(const VyrModel& model)
{
    std::map<uint32_t, uint32_t> groups =
        trianglesPerValue(model.smoothingruns, model.smoothingruncount, model.trianglecount);
    groups.erase(0);
    return groups;
}

// The triangles of each object, in table order.
std::vector<uint32_t> objectTriangles(const VyrModel& model)
{
    std::vector<uint32_t> triangles(model.objectcount);
    for (const auto& entry : trianglesPerValue(model.objectruns, model.objectruncount, model.trianglecount))
        triangles.at(entry.first) = entry.second;
    return triangles;
}

// The names of the materials a group's faces are in, in the order they come, where they are not
// all the group's own; empty otherwise.
std::vector<const char*> faceMaterials(const VyrModel& model, const VyrGroup& group)
{
    std::vector<uint32_t> seen;
    if (!model.materials)
        return {};
    for (uint32_t i = 0; i < group.trianglecount; i++) {
        uint32_t material = vyrDrawnMaterial(&model, &group, i);
        if (std::find(seen.begin(), seen.end(), material) == seen.end())
            seen.push_back(material);
    }
    if (seen.empty() || (seen.size() == 1 && seen[0] == group.material))
        return {};
    std::vector<const char*> names;
    for (uint32_t material : seen)
        names.push_back(model.materials[material].name);
    return names;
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

// ---- What a model or a material has beyond the base record, shown only where it is ----

// A count shown only where the model has what it counts.
struct OptionalCount {
    const char* label; // in the text
    const char* key;   // in the JSON document's counts
    uint32_t count;
};

// Colours (one per vertex), segments and points.
std::vector<OptionalCount> linesAndColours(const VyrModel& model)
{
    std::vector<OptionalCount> counts;
    if (model.colors)
        counts.push_back({"vertex colours", "colors", model.vertexcount});
    if (model.segments)
        counts.push_back({"segments", "segments", model.segmentcount});
    if (model.points)
        counts.push_back({"points", "points", model.pointcount});
    return counts;
}

// A statement's value as the text shows it, and the fields the JSON document gives it.
struct ShownValue {
    std::string text;
    Json fields;
};

ShownValue floatsShown(const char* key, const float* values, int count)
{
    Json value = numbers(values, count);
    return {shortest(values, count), {{key, count == 1 ? value[0] : value}}};
}

ShownValue transmissionShown(const VyrMaterial& material)
{
    switch (material.transmissionform) {
    case VYR_COLOUR_XYZ: {
        ShownValue shown = floatsShown("transmission", material.transmission, 3);
        shown.fields["transmissionform"] = "xyz";
        return {"xyz " + shown.text, shown.fields};
    }
    case VYR_COLOUR_SPECTRAL: {
        // The factor stands in all three.
        ShownValue shown = floatsShown("transmission", material.transmission, 3);
        const char* file = material.transmissionfile ? material.transmissionfile : "";
        shown.fields["transmissionform"] = "spectral";
        shown.fields["transmissionfile"] = file;
        return {"spectral \"" + std::string(file) + "\" " + shortest(material.transmission[0]), shown.fields};
    }
    default:
        return floatsShown("transmission", material.transmission, 3);
    }
}

ShownValue opacityShown(const VyrMaterial& material)
{
    ShownValue shown = floatsShown("opacity", &material.opacity, 1);
    if (!material.halo)
        return shown;
    shown.fields["halo"] = true;
    return {"-halo " + shown.text, shown.fields};
}

// The statements of VyrMaterial.given, labelled with their MTL keyword in the text and named after
// the record's fields in the JSON document.
const struct GivenValue {
    uint32_t bit;
    const char* keyword;
    ShownValue (*show)(const VyrMaterial&);
} kGivenValues[] = {
    {VYR_GIVEN_EMISSION, "Ke", [](const VyrMaterial& m) { return floatsShown("emission", m.emission, 3); }},
    {VYR_GIVEN_TRANSMISSION, "Tf", transmissionShown},
    {VYR_GIVEN_REFRACTION, "Ni", [](const VyrMaterial& m) { return floatsShown("refraction", &m.refraction, 1); }},
    {VYR_GIVEN_OPACITY, "d", opacityShown},
    {VYR_GIVEN_ILLUM, "illum",
     [](const VyrMaterial& m) { return ShownValue{std::to_string(m.illum), {{"illum", m.illum}}}; }},
    {VYR_GIVEN_SHARPNESS, "sharpness", [](const VyrMaterial& m) { return floatsShown("sharpness", &m.sharpness, 1); }},
    {VYR_GIVEN_ROUGHNESS, "Pr", [](const VyrMaterial& m) { return floatsShown("roughness", &m.roughness, 1); }},
    {VYR_GIVEN_METALLIC, "Pm", [](const VyrMaterial& m) { return floatsShown("metallic", &m.metallic, 1); }},
    {VYR_GIVEN_SHEEN, "Ps", [](const VyrMaterial& m) { return floatsShown("sheen", &m.sheen, 1); }},
    {VYR_GIVEN_CLEARCOAT, "Pc", [](const VyrMaterial& m) { return floatsShown("clearcoat", &m.clearcoat, 1); }},
    {VYR_GIVEN_CLEARCOATROUGHNESS, "Pcr",
     [](const VyrMaterial& m) { return floatsShown("clearcoatroughness", &m.clearcoatroughness, 1); }},
    {VYR_GIVEN_ANISOTROPY, "aniso", [](const VyrMaterial& m) { return floatsShown("anisotropy", &m.anisotropy, 1); }},
    {VYR_GIVEN_ANISOTROPYROTATION, "anisor",
     [](const VyrMaterial& m) { return floatsShown("anisotropyrotation", &m.anisotropyrotation, 1); }},
};

// A map of a material and the image file its path names, if any.
struct MapImage {
    VyrMapSlot slot;
    const char* path; // as written in the MTL file
    std::optional<std::filesystem::path> found;
};

std::vector<MapImage> mapImages(const VyrModel& model, const VyrMaterial& material)
{
    std::vector<MapImage> images;
    for (int slot = 0; slot < VYR_MAP_COUNT; slot++)
        if (const char* path = material.maps[slot].path)
            images.push_back({VyrMapSlot(slot), path, findMapImage(model, material, VyrMapSlot(slot))});
    return images;
}

void printLinesAndColours(const VyrModel& model)
{
    for (const OptionalCount& count : linesAndColours(model))
        printLine(count.label, std::to_string(count.count));
}

// Lines under a material's own: its given values, then its maps.
void printMaterialDetails(const VyrModel& model, const VyrMaterial& material)
{
    for (const GivenValue& value : kGivenValues)
        if (material.given & value.bit)
            printLine("  " + std::string(value.keyword), value.show(material).text);
    for (const MapImage& image : mapImages(model, material))
        printLine("  " + std::string(vyrMapKeyword(image.slot)),
                  "\"" + std::string(image.path) + "\", " +
                      (image.found ? "found \"" + image.found->string() + "\"" : "not found"));
}

void describeLinesAndColours(Json& counts, const VyrModel& model)
{
    for (const OptionalCount& count : linesAndColours(model))
        counts[count.key] = count.count;
}

void describeMaterialDetails(Json& described, const VyrModel& model, const VyrMaterial& material)
{
    for (const GivenValue& value : kGivenValues)
        if (material.given & value.bit)
            described.update(value.show(material).fields);
    std::vector<MapImage> images = mapImages(model, material);
    if (images.empty())
        return;
    described["maps"] = Json::array();
    for (const MapImage& image : images) {
        Json map = {{"slot", vyrMapKeyword(image.slot)}, {"path", image.path}, {"exists", image.found.has_value()}};
        if (image.found)
            map["found"] = image.found->string();
        described["maps"].push_back(map);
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
    printLinesAndColours(model);
    if (model.vertexcount == 0) {
        printLine("extents", "none");
    } else {
        Extents extents = extentsOf(model);
        printLine("extents", shortest(extents.minimum, 3) + " to " + shortest(extents.maximum, 3));
        printLine("size", shortest(extents.size, 3));
        printLine("centre", shortest(extents.centre, 3));
    }
    for (const VyrGroup* group : groupsInFileOrder(model)) {
        const char* material = materialName(model, *group);
        std::vector<const char*> faces = faceMaterials(model, *group);
        printLine("group \"" + std::string(group->name) + "\"",
                  std::to_string(group->trianglecount) + " triangles, " +
                      (material ? "material \"" + std::string(material) + "\"" : "no material"));
        // A line of its own, so that the group's line reads as it always has.
        if (!faces.empty())
            printLine("  its faces in", quotedList(faces));
    }
    if (model.objects) {
        std::vector<uint32_t> triangles = objectTriangles(model);
        for (uint32_t i = 0; i < model.objectcount; i++)
            printLine("object \"" + std::string(model.objects[i]) + "\"", std::to_string(triangles[i]) + " triangles");
    }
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

Json describeModel(const std::string& path, const VyrModel& model)
{
    Json file;
    file["file"] = path;
    file["counts"] = {{"vertices", model.vertexcount}, {"normals", model.normalcount},
                      {"texcoords", model.uvcount},    {"triangles", model.trianglecount},
                      {"groups", model.groupcount},    {"materials", model.materialcount}};
    if (model.objects)
        file["counts"]["objects"] = model.objectcount;
    if (model.smoothingruns)
        file["counts"]["smoothinggroups"] = smoothingGroups(model).size();
    describeLinesAndColours(file["counts"], model);
    if (model.vertexcount == 0) {
        file["extents"] = nullptr;
        file["centre"] = nullptr;
    } else {
        Extents extents = extentsOf(model);
        file["extents"] = {{"min", numbers(extents.minimum, 3)}, {"max", numbers(extents.maximum, 3)},
                           {"size", numbers(extents.size, 3)}};
        file["centre"] = numbers(extents.centre, 3);
    }
    file["groups"] = Json::array();
    for (const VyrGroup* group : groupsInFileOrder(model)) {
        const char* material = materialName(model, *group);
        Json described = {{"name", group->name},
                          {"triangles", group->trianglecount},
                          {"material", material ? Json(material) : Json(nullptr)}};
        std::vector<const char*> faces = faceMaterials(model, *group);
        if (!faces.empty())
            described["facematerials"] = faces;
        file["groups"].push_back(described);
    }
    if (model.objects) {
        std::vector<uint32_t> triangles = objectTriangles(model);
        file["objects"] = Json::array();
        for (uint32_t i = 0; i < model.objectcount; i++)
            file["objects"].push_back({{"name", model.objects[i]}, {"triangles", triangles[i]}});
    }
    if (model.smoothingruns) {
        file["smoothinggroups"] = Json::array();
        for (const auto& entry : smoothingGroups(model))
            file["smoothinggroups"].push_back({{"group", entry.first}, {"triangles", entry.second}});
    }
    file["materials"] = Json::array();
    for (uint32_t i = 0; i < model.materialcount; i++) {
        const VyrMaterial& material = model.materials[i];
        file["materials"].push_back({{"name", material.name},
                                     {"diffuse", numbers(material.diffuse, 4)},
                                     {"ambient", numbers(material.ambient, 4)},
                                     {"specular", numbers(material.specular, 4)},
                                     {"shininess", numbers(&material.shininess, 1)[0]}});
        describeMaterialDetails(file["materials"].back(), model, material);
    }
    return file;
}

