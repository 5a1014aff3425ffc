#include "maps.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <new>
#include <system_error>

namespace {

// By VyrMapSlot.
const char* const kMapKeywords[VYR_MAP_COUNT] = {
    "map_Ka", "map_Kd", "map_Ks", "map_Ns", "map_d", "map_Ke", "bump", "disp", "decal", "norm", "map_Pr",
    "map_Pm", "map_Ps", "refl sphere", "refl cube_top", "refl cube_bottom", "refl cube_front",
    "refl cube_back", "refl cube_left", "refl cube_right",
};

} // namespace

const char* mapKeyword(VyrMapSlot slot)
{
    return kMapKeywords[slot];
}

std::filesystem::path materialDirectory(const VyrModel& model)
{
    std::unique_ptr<char, decltype(&std::free)> directory(vyrPathDirectory(model.filepath), &std::free);
    if (!directory)
        throw std::bad_alloc();
    // Joined as text, as the reader joins them: an absolute mtllib name does not leave the OBJ's directory.
    std::string library = directory.get() + std::string(model.mtllib ? model.mtllib : "");
    return std::filesystem::path(library).parent_path();
}

std::optional<std::filesystem::path> findMapImage(const VyrModel& model, const VyrMaterial& material, VyrMapSlot slot)
{
    std::unique_ptr<char, decltype(&std::free)> found(vyrMapPath(&model, &material, slot), &std::free);
    if (!found)
        return std::nullopt;
    return std::filesystem::path(found.get());
}
