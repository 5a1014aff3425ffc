/*
 * Asks the library for a model's material directory and map images, and turns the C strings it
 * hands back into filesystem paths.
 */
#include "maps.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <new>
#include <system_error>

std::filesystem::path materialDirectory(const VyrModel& model)
{
    // The returned path copies the text before std::free releases it; parent_path turns "a/b/"
    // into "a/b".
    std::unique_ptr<char, decltype(&std::free)> directory(vyrMaterialDirectory(&model), &std::free);
    // Without the last '/', as a directory is named.
    return std::filesystem::path(directory.get()).parent_path();
}

std::optional<std::filesystem::path> findMapImage(const VyrModel& model, const VyrMaterial& material, VyrMapSlot slot)
{
    std::unique_ptr<char, decltype(&std::free)> found(vyrMapPath(&model, &material, slot), &std::free);
    if (!found)
        return std::nullopt;
    return std::filesystem::path(found.get());
}
