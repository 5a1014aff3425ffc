// The tables of mtl.h.
#include "mtl.h"
#include "base.h"

#include <cstring>
#include <string>
#include <vector>

namespace vyr {

// The values are positional, so they must follow the order of VyrTextureMap's fields.
// DefaultMaterial copies this into each slot during start-up, so it has to stay defined above
// kDefaultMaterial.
const VyrTextureMap kDefaultMap = {
    nullptr, 0, true, true, false, false, 0, 0.0f, 1.0f, {0.0f, 1.0f}, {0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f},
    {0.0f, 0.0f, 0.0f}, 0, VYR_MAP_TYPE_SPHERE};

namespace {

// Every slot of a new material holds kDefaultMap.
struct DefaultMaterial {
    VyrMaterial material;
    DefaultMaterial()
    {
        // Value-initialised first, so that fields not assigned below, such as emission, roughness
        // and metallic, still hold a definite value.
        material = VyrMaterial{};
        material.name = nullptr;
        const float diffuse[4] = {0.8f, 0.8f, 0.8f, 1.0f};
        const float ambient[4] = {0.2f, 0.2f, 0.2f, 1.0f};
        const float specular[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        // Arrays can't be assigned, hence the copies. Each sizeof measures the local array, four
        // floats, so the member must have room for that many.
        std::memcpy(material.diffuse, diffuse, sizeof diffuse);
        std::memcpy(material.ambient, ambient, sizeof ambient);
        std::memcpy(material.specular, specular, sizeof specular);
        material.shininess = 65.0f;
        // 65 / 128 * 1000, exactly: the exponent that gives the default shininess.
        material.exponent = 507.8125f;
        for (float& component : material.transmission)
            component = 1.0f;
        material.transmissionform = VYR_COLOUR_RGB;
        material.refraction = 1.0f;
        material.opacity = 1.0f;
        material.illum = -1;
        material.sharpness = 60.0f;
        for (VyrTextureMap& map : material.maps)
            map = kDefaultMap;
    }
};

} // namespace

// Filled by a constructor at start-up, so another source file's static initialisers must not count
// on it being ready.
const VyrMaterial kDefaultMaterial = DefaultMaterial().material;

// The kind decides which of the last two columns counts: Ni stores a float at the offset of
// refraction, while a map row uses its slot and leaves the offset 0. The 0 offsets of Tf, d and Tr
// are placeholders, not positions. Row order matters where rows share a target: d stands before
// Tr, and bump before its two longer spellings.
const MtlStatement kMtlStatements[] = {
    {"Ke", COLOUR, VYR_GIVEN_EMISSION, offsetof(VyrMaterial, emission), 0},
    {"Tf", TRANSMISSION, VYR_GIVEN_TRANSMISSION, 0, 0},
    {"Ni", SCALAR, VYR_GIVEN_REFRACTION, offsetof(VyrMaterial, refraction), 0},
    {"d", OPACITY, VYR_GIVEN_OPACITY, 0, 0},
    {"Tr", TRANSPARENCY, VYR_GIVEN_OPACITY, 0, 0},
    {"illum", INTEGER, VYR_GIVEN_ILLUM, offsetof(VyrMaterial, illum), 0},
    {"sharpness", SCALAR, VYR_GIVEN_SHARPNESS, offsetof(VyrMaterial, sharpness), 0},
    {"Pr", SCALAR, VYR_GIVEN_ROUGHNESS, offsetof(VyrMaterial, roughness), 0},
    {"Pm", SCALAR, VYR_GIVEN_METALLIC, offsetof(VyrMaterial, metallic), 0},
    {"Ps", SCALAR, VYR_GIVEN_SHEEN, offsetof(VyrMaterial, sheen), 0},
    {"Pc", SCALAR, VYR_GIVEN_CLEARCOAT, offsetof(VyrMaterial, clearcoat), 0},
    {"Pcr", SCALAR, VYR_GIVEN_CLEARCOATROUGHNESS, offsetof(VyrMaterial, clearcoatroughness), 0},
    {"aniso", SCALAR, VYR_GIVEN_ANISOTROPY, offsetof(VyrMaterial, anisotropy), 0},
    {"anisor", SCALAR, VYR_GIVEN_ANISOTROPYROTATION, offsetof(VyrMaterial, anisotropyrotation), 0},
    {"map_Ka", MAP, 0, 0, VYR_MAP_KA},
    {"map_Kd", MAP, 0, 0, VYR_MAP_KD},
    {"map_Ks", MAP, 0, 0, VYR_MAP_KS},
    {"map_Ns", MAP, 0, 0, VYR_MAP_NS},
    {"map_d", MAP, 0, 0, VYR_MAP_D},
    {"map_Ke", MAP, 0, 0, VYR_MAP_KE},
    {"bump", MAP, 0, 0, VYR_MAP_BUMP},
    {"map_Bump", MAP, 0, 0, VYR_MAP_BUMP},
    {"map_bump", MAP, 0, 0, VYR_MAP_BUMP},
    {"disp", MAP, 0, 0, VYR_MAP_DISP},
    {"decal", MAP, 0, 0, VYR_MAP_DECAL},
    {"norm", MAP, 0, 0, VYR_MAP_NORM},
    {"map_Pr", MAP, 0, 0, VYR_MAP_PR},
    {"map_Pm", MAP, 0, 0, VYR_MAP_PM},
    {"map_Ps", MAP, 0, 0, VYR_MAP_PS},
    {"refl", REFLECTION, 0, 0, VYR_MAP_REFL_SPHERE},
};
// Taken here, where the array's size is known; the header declares it without one.
const size_t kMtlStatementCount = sizeof kMtlStatements / sizeof kMtlStatements[0];

// A linear search with case significant: map_Bump and map_bump each need their own row, and
// map_BUMP finds nothing. The result points into the static table, so it is not to be freed.
const MtlStatement* findStatement(const char* keyword)
{
    for (const MtlStatement& statement : kMtlStatements)
        if (std::strcmp(statement.keyword, keyword) == 0)
            return &statement;
    return nullptr;
}

// For NUMBERS rows the last column must not exceed the floats the field holds: 2 for range, 3 for
// offset, scale and turbulence.
const MapOption kMapOptions[] = {
    // First, where a reflection's -type stands.
    {"-type", TYPE, VYR_OPTION_TYPE, offsetof(VyrTextureMap, type), 0},
    {"-blendu", ON_OFF, VYR_OPTION_BLENDU, offsetof(VyrTextureMap, blendu), 0},
    {"-blendv", ON_OFF, VYR_OPTION_BLENDV, offsetof(VyrTextureMap, blendv), 0},
    {"-boost", NUMBERS, VYR_OPTION_BOOST, offsetof(VyrTextureMap, boost), 1},
    {"-bm", NUMBERS, VYR_OPTION_BM, offsetof(VyrTextureMap, bumpmultiplier), 1},
    {"-cc", ON_OFF, VYR_OPTION_CC, offsetof(VyrTextureMap, colourcorrect), 0},
    {"-clamp", ON_OFF, VYR_OPTION_CLAMP, offsetof(VyrTextureMap, clamp), 0},
    {"-imfchan", CHANNEL, VYR_OPTION_IMFCHAN, offsetof(VyrTextureMap, channel), 0},
    {"-mm", NUMBERS, VYR_OPTION_MM, offsetof(VyrTextureMap, range), 2},
    {"-o", NUMBERS, VYR_OPTION_O, offsetof(VyrTextureMap, offset), 3},
    {"-s", NUMBERS, VYR_OPTION_S, offsetof(VyrTextureMap, scale), 3},
    {"-t", NUMBERS, VYR_OPTION_T, offsetof(VyrTextureMap, turbulence), 3},
    {"-texres", WHOLE, VYR_OPTION_TEXRES, offsetof(VyrTextureMap, resolution), 0},
};
const size_t kMapOptionCount = sizeof kMapOptions / sizeof kMapOptions[0];

// Indexed by VyrMapType, so the order must match that enum. A word left out would leave a null
// pointer at the end.
const char* const kMapTypes[VYR_MAP_TYPE_COUNT] = {"sphere",    "cube_top",  "cube_bottom", "cube_front",
                                                   "cube_back", "cube_left", "cube_right"};

} // namespace vyr

const char* vyrMapKeyword(VyrMapSlot slot)
{
    // The cast turns a negative slot into a huge number, so one comparison checks both ends.
    VYR_ASSERT(unsigned(slot) < VYR_MAP_COUNT);
    // Made once from the tables, the first keyword of a slot winning, as the writer writes it.
    static const std::vector<std::string> keywords = vyr::exitOnOutOfMemory("vyrMapKeyword", [] {
        std::vector<std::string> table(VYR_MAP_COUNT);
        // Walking backwards lets earlier rows overwrite later ones: map_bump is stored first, then
        // map_Bump, then bump, which stays. The test comes before the decrement, so the unsigned
        // index reaches 0 without wrapping inside the body.
        for (size_t i = vyr::kMtlStatementCount; i-- > 0;) {
            const vyr::MtlStatement& statement = vyr::kMtlStatements[i];
            if (statement.kind == vyr::MAP)
                table[statement.slot] = statement.keyword;
            // The one refl row fills a slot per type: type 1 puts "refl -type cube_top" at
            // VYR_MAP_REFL_SPHERE + 1. For other kinds the condition fails at once.
            for (int type = 0; statement.kind == vyr::REFLECTION && type < VYR_MAP_TYPE_COUNT; type++)
                table[VYR_MAP_REFL_SPHERE + type] = std::string(statement.keyword) + " -type " + vyr::kMapTypes[type];
        }
        return table;
    });
    // The static table never changes once built, so the pointer stays good between calls and the
    // caller must not free it.
    return keywords[slot].c_str();
}

const char* vyrMapTypeName(VyrMapType type)
{
    VYR_ASSERT(unsigned(type) < VYR_MAP_TYPE_COUNT);
    return vyr::kMapTypes[type];
}
