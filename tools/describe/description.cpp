// The one description of a model as JSON, and the steps vyr info's text shares with it.
#include "description.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>

using Json = nlohmann::ordered_json;

namespace {

// A float held as the double of the same value: describedText writes it as the float's shortest text.
Json number(float value)
{
    // The widening is exact, so the narrowing cast in appendText gets back the same float. It also
    // makes the value a JSON float, the one type appendText formats itself.
    return static_cast<double>(value);
}

// values must hold at least count floats, since nothing here checks the length.
Json numbers(const float* values, int count)
{
    Json array = Json::array();
    for (int i = 0; i < count; i++)
        array.push_back(number(values[i]));
    return array;
}

// A null pointer becomes JSON null, because building a Json string from one would read through it.
// Json copies the characters, so the caller may free its string afterwards.
Json text(const char* string)
{
    return string ? Json(string) : Json(nullptr);
}

// How many triangles have each value of a run table, triangles before the first run counting for 0.
std::map<uint32_t, uint32_t> trianglesPerValue(const VyrRun* runs, uint32_t count, uint32_t trianglecount)
{
    std::map<uint32_t, uint32_t> totals;
    // With no runs the whole model counts for 0. For 10 triangles and the runs (first 2, value 5)
    // and (first 6, value 0), before is 2 and the result is 0: 6, 5: 4.
    uint32_t before = count ? runs[0].first : trianglecount;
    if (before)
        totals[0] += before;
    // A run lasts until the next one starts, the last until trianglecount. The runs must be in
    // ascending order of first, or the unsigned subtraction wraps. Adding rather than assigning
    // lets a value return in a later run.
    for (uint32_t i = 0; i < count; i++)
        totals[runs[i].value] += (i + 1 < count ? runs[i + 1].first : trianglecount) - runs[i].first;
    return totals;
}

Json counts(const VyrModel& model)
{
    // ordered_json keeps keys in the order given here, so this is also their order in the text. An
    // optional array that is null counts as 0 whatever its count field says, and colours have no
    // count of their own because there is one per vertex.
    return {{"vertices", model.vertexcount},
            {"normals", model.normals ? model.normalcount : 0},
            {"texcoords", model.uvs ? model.uvcount : 0},
            {"facetnormals", model.facetnorms ? model.facetnormcount : 0},
            {"triangles", model.trianglecount},
            {"groups", model.groupcount},
            {"materials", model.materialcount},
            {"objects", model.objects ? model.objectcount : 0},
            {"smoothinggroups", smoothingGroups(model).size()},
            {"colors", model.colors ? model.vertexcount : 0},
            {"segments", model.segmentcount},
            {"points", model.pointcount}};
}

Json groups(const VyrModel& model)
{
    Json described = Json::array();
    for (const VyrGroup* group : groupsInFileOrder(model))
        described.push_back({{"name", group->name},
                             {"triangles", group->trianglecount},
                             {"material", text(groupMaterialName(model, *group))},
                             {"facematerials", faceMaterials(model, *group)}});
    return described;
}

Json objects(const VyrModel& model)
{
    Json described = Json::array();
    // The totals share their index with model.objects, so an object without triangles is still
    // listed, with 0.
    std::vector<uint32_t> triangles = objectTriangles(model);
    for (uint32_t i = 0; i < triangles.size(); i++)
        described.push_back({{"name", model.objects[i]}, {"triangles", triangles[i]}});
    return described;
}

Json smoothing(const VyrModel& model)
{
    Json described = Json::array();
    for (const auto& entry : smoothingGroups(model))
        described.push_back({{"group", entry.first}, {"triangles", entry.second}});
    return described;
}

// The options a map statement gave, by their names, in the order of their bits.
Json optionNames(uint32_t given)
{
    Json names = Json::array();
    // Shifting bit 31 left gives 0, and the test of bit stops the loop there; without it, a given
    // with its top bit set would never end. For given = 5 the bits 1 and 4 are looked up and 2 is
    // passed over. A set bit without a name is left out here but still shows in the number under
    // "given".
    for (uint32_t bit = 1; bit && bit <= given; bit <<= 1)
        if ((given & bit) && vyrMapOptionName(bit))
            names.push_back(vyrMapOptionName(bit));
    return names;
}

// A map's file is the one the library finds for it (vyrMapPath), relative as the model's path is.
Json textureMap(const VyrModel& model, const VyrMaterial& material, VyrMapSlot slot)
{
    const VyrTextureMap& map = material.maps[slot];
    // The returned path is this function's to free, and text copies it into the Json before the
    // pointer goes out of scope. A null result gives "file" null and "exists" false.
    std::unique_ptr<char, decltype(&std::free)> file(vyrMapPath(&model, &material, slot), &std::free);
    return {{"keyword", vyrMapKeyword(slot)},
            {"path", map.path},
            {"file", text(file.get())},
            {"exists", file != nullptr},
            {"given", map.given},
            {"options", optionNames(map.given)},
            {"blendu", map.blendu},
            {"blendv", map.blendv},
            {"colourcorrect", map.colourcorrect},
            {"clamp", map.clamp},
            {"channel", std::string(map.channel ? 1 : 0, map.channel)},
            {"boost", number(map.boost)},
            {"bumpmultiplier", number(map.bumpmultiplier)},
            {"range", numbers(map.range, 2)},
            {"offset", numbers(map.offset, 3)},
            {"scale", numbers(map.scale, 3)},
            {"turbulence", numbers(map.turbulence, 3)},
            {"resolution", map.resolution},
            {"type", vyrMapTypeName(map.type)}};
}

// The keyword a Tf line names its form by; the switch over the whole enum lets the compiler warn of
// a form added to the library and not here.
const char* colourFormName(VyrColourForm form)
{
    switch (form) {
    case VYR_COLOUR_XYZ: return "xyz";
    case VYR_COLOUR_SPECTRAL: return "spectral";
    // Leaving by break lets a value outside the enum end as "rgb" too, so that every path returns
    // a string.
    case VYR_COLOUR_RGB: break;
    }
    return "rgb";
}

Json material(const VyrModel& model, const VyrMaterial& material)
{
    Json maps = Json::array();
    // Only slots with a path are described, in slot order, so a position in "maps" is not a slot
    // number; the keyword tells them apart.
    for (int slot = 0; slot < VYR_MAP_COUNT; slot++)
        if (material.maps[slot].path)
            maps.push_back(textureMap(model, material, VyrMapSlot(slot)));
    Json extra = Json::array();
    for (uint32_t i = 0; i < material.extracount; i++)
        extra.push_back(material.extra[i]);
    return {{"name", material.name},
            {"diffuse", numbers(material.diffuse, 4)},
            {"ambient", numbers(material.ambient, 4)},
            {"specular", numbers(material.specular, 4)},
            {"emission", numbers(material.emission, 3)},
            {"transmission", numbers(material.transmission, 3)},
            {"shininess", number(material.shininess)},
            {"exponent", number(material.exponent)},
            {"refraction", number(material.refraction)},
            {"opacity", number(material.opacity)},
            {"sharpness", number(material.sharpness)},
            {"roughness", number(material.roughness)},
            {"metallic", number(material.metallic)},
            {"sheen", number(material.sheen)},
            {"clearcoat", number(material.clearcoat)},
            {"clearcoatroughness", number(material.clearcoatroughness)},
            {"anisotropy", number(material.anisotropy)},
            {"anisotropyrotation", number(material.anisotropyrotation)},
            {"given", material.given},
            {"translucent", vyrMaterialTranslucent(&material)},
            {"illum", material.illum},
            {"halo", material.halo},
            {"transmissionform", colourFormName(material.transmissionform)},
            {"transmissionfile", text(material.transmissionfile)},
            {"maps", maps},
            {"extra", extra}};
}

} // namespace

Extents extentsOf(const VyrModel& model)
{
    Extents extents;
    vyrBounds(&model, extents.minimum, extents.maximum);
    for (int axis = 0; axis < 3; axis++) {
        extents.size[axis] = extents.maximum[axis] - extents.minimum[axis];
        // This is the middle of the bounding box, not the mean of the vertices: from -1 to 3 the
        // size is 4 and the centre 1.
        extents.centre[axis] = (extents.maximum[axis] + extents.minimum[axis]) / 2;
    }
    return extents;
}

std::vector<const VyrGroup*> groupsInFileOrder(const VyrModel& model)
{
    // The linked list runs opposite to the file, hence the reversal. The pointers refer to groups
    // inside the model and are valid only as long as it is.
    std::vector<const VyrGroup*> groups;
    for (const VyrGroup* group = model.groups; group; group = group->next)
        groups.push_back(group);
    std::reverse(groups.begin(), groups.end());
    return groups;
}

const char* groupMaterialName(const VyrModel& model, const VyrGroup& group)
{
    return model.materials ? model.materials[group.material].name : nullptr;
}

// Names the materials the group's triangles are drawn with, in order of first use, or nothing when
// the group's own material already tells it all. With group.material 2, triangles drawn only with
// 2 give an empty list, only with 3 the name of 3, and with both the two names.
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

std::map<uint32_t, uint32_t> smoothingGroups(const VyrModel& model)
{
    std::map<uint32_t, uint32_t> groups =
        trianglesPerValue(model.smoothingruns, model.smoothingruncount, model.trianglecount);
    // The value 0 stands for triangles in no smoothing group, including those before the first
    // run, so it is not reported as a group.
    groups.erase(0);
    return groups;
}

std::vector<uint32_t> objectTriangles(const VyrModel& model)
{
    if (!model.objects)
        return {};
    std::vector<uint32_t> triangles(model.objectcount);
    // Triangles before the first run are credited to object 0. Objects no run mentions keep the 0
    // the vector starts with, and at throws if a run names an index not below objectcount.
    for (const auto& entry : trianglesPerValue(model.objectruns, model.objectruncount, model.trianglecount))
        triangles.at(entry.first) = entry.second;
    return triangles;
}

Json describeModel(const std::string& file, const VyrModel& model)
{
    Json described = {{"file", file}, {"mtllib", text(model.mtllib)}, {"counts", counts(model)}};
    // Without vertices there is no box to measure. Both keys are still written, as null, so a
    // reader finds the same keys for every model.
    if (model.vertexcount == 0) {
        described["extents"] = nullptr;
        described["centre"] = nullptr;
    } else {
        Extents extents = extentsOf(model);
        described["extents"] = {{"min", numbers(extents.minimum, 3)},
                                {"max", numbers(extents.maximum, 3)},
                                {"size", numbers(extents.size, 3)}};
        described["centre"] = numbers(extents.centre, 3);
    }
    described["groups"] = groups(model);
    described["objects"] = objects(model);
    described["smoothinggroups"] = smoothing(model);
    // Set before the loop so that a model without materials gives an empty array rather than no
    // key.
    described["materials"] = Json::array();
    for (uint32_t i = 0; i < model.materialcount; i++)
        described["materials"].push_back(material(model, model.materials[i]));
    return described;
}

namespace {

// nlohmann writes a double with the fewest digits that read back as that double, which for the double
// of a float are often more than the float needs (0.8f as 0.800000011920929): the numbers are
// written here, the rest by nlohmann.
void appendText(std::string* text, const Json& value, int indent, int depth)
{
    // A negative indent puts everything on one line. Otherwise members sit one level deeper than
    // their closing bracket: with indent 2 at depth 1, they start after 4 spaces and the bracket
    // after 2.
    const std::string lineStart = indent < 0 ? "" : "\n" + std::string(size_t(indent) * size_t(depth + 1), ' ');
    const std::string lineEnd = indent < 0 ? "" : "\n" + std::string(size_t(indent) * size_t(depth), ' ');
    if (value.is_number_float()) {
        float number = static_cast<float>(value.get<double>());
        char shortest[16];
        // JSON has no NaN or infinity. NaN becomes null, while 1e999 is a valid JSON number too
        // large for a double, which keeps the sign and the fact of the overflow.
        if (std::isnan(number))
            *text += "null";
        else if (std::isinf(number))
            *text += number < 0 ? "-1e999" : "1e999";
        else
            text->append(shortest, vyrFloatText(number, shortest));
    } else if (value.is_object() && !value.empty()) {
        *text += '{';
        // Keys go through dump for their quotes and escapes. The replace handler substitutes bytes
        // that are not valid UTF-8, where the default would throw. Empty objects and arrays skip
        // these branches and are dumped as a bare pair of brackets.
        for (auto entry = value.begin(); entry != value.end(); ++entry) {
            *text += (entry == value.begin() ? "" : ",") + lineStart;
            *text += Json(entry.key()).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
            *text += indent < 0 ? ":" : ": ";
            appendText(text, entry.value(), indent, depth + 1);
        }
        *text += lineEnd + '}';
    } else if (value.is_array() && !value.empty()) {
        *text += '[';
        for (size_t i = 0; i < value.size(); i++) {
            *text += (i ? "," : "") + lineStart;
            appendText(text, value[i], indent, depth + 1);
        }
        *text += lineEnd + ']';
    } else {
        *text += value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }
}

} // namespace

// A negative indent gives compact text, 0 gives line breaks without spaces. No newline follows the
// last bracket.
std::string describedText(const Json& description, int indent)
{
    std::string text;
    appendText(&text, description, indent, 0);
    return text;
}
