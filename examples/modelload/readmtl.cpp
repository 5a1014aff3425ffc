// The MTL reader: a counting pass sizes the material table, a filling pass sets its entries.
#include "internal.h"

#include <cstdlib>
#include <string>

namespace {

using vyr::kLineSize;
using vyr::Scanner;

const VyrMaterial kDefaultMaterial = {nullptr, {0.8f, 0.8f, 0.8f, 1.0f}, {0.2f, 0.2f, 0.2f, 1.0f},
                                      {0.0f, 0.0f, 0.0f, 1.0f}, 65.0f};

uint32_t countMaterials(Scanner* scanner)
{
    char token[kLineSize];
    uint32_t count = 1;
    while (vyr::readToken(scanner, token)) {
        vyr::skipLine(scanner);
        if (token[0] == 'n' && count < UINT32_MAX)
            count++;
    }
    return count;
}

// Stops at the first number that fails to read, leaving it and the later fields unchanged.
void readColour(Scanner* scanner, float* colour)
{
    for (int i = 0; i < 3; i++)
        if (!vyr::readFloat(scanner, &colour[i]))
            return;
}

float* colourOf(VyrMaterial* material, char which)
{
    switch (which) {
    case 'a': return material->ambient;
    case 'd': return material->diffuse;
    case 's': return material->specular;
    default: return nullptr;
    }
}

// Returns the number of entries named, "default" included: fewer than count when a name that the
// counting pass saw is, for this pass, inside a longer word. The table ends there, so that every
// entry has a name.
uint32_t fillMaterials(Scanner* scanner, VyrMaterial* materials, uint32_t count)
{
    // A name the counting pass did not see (it stood after the numbers of a K or N line) gets no
    // entry; its values land in this scratch entry.
    VyrMaterial surplus = kDefaultMaterial;
    VyrMaterial* current = &materials[0];
    uint32_t next = 1;
    char token[kLineSize];
    char line[kLineSize];
    while (vyr::readToken(scanner, token)) {
        switch (token[0]) {
        case 'n':
            vyr::readLine(scanner, line);
            if (next < count) {
                current = &materials[next++];
                current->name = vyr::copyString(vyr::lineName(line));
            } else {
                current = &surplus;
            }
            break;
        case 'K':
            if (float* colour = colourOf(current, token[1]))
                readColour(scanner, colour);
            else
                vyr::skipLine(scanner);
            break;
        case 'N': {
            // A failed number leaves the shininess as it was rather than rescaling it again.
            float exponent;
            if (vyr::readFloat(scanner, &exponent)) {
                float fraction = static_cast<float>(exponent / 1000.0);
                current->shininess = static_cast<float>(fraction * 128.0);
            }
            break;
        }
        default:
            vyr::skipLine(scanner);
        }
    }
    return next;
}

void freeMaterials(VyrMaterial* materials, uint32_t count)
{
    for (uint32_t i = 0; i < count; i++)
        std::free(materials[i].name);
    std::free(materials);
}

// A table being read, released unless it is handed over: an allocation may fail half way.
struct Table {
    VyrMaterial* materials = nullptr;
    uint32_t count = 0;

    explicit Table(uint32_t size) : materials(vyr::allocateArray<VyrMaterial>(size)), count(size)
    {
        for (uint32_t i = 0; i < count; i++)
            materials[i] = kDefaultMaterial;
        materials[0].name = vyr::copyString("default");
    }
    ~Table()
    {
        if (materials)
            freeMaterials(materials, count);
    }
    Table(const Table&) = delete;
    Table& operator=(const Table&) = delete;

    // Replaces the model's table with the first named entries of this one.
    void handTo(VyrModel* model, uint32_t named)
    {
        if (model->materials)
            freeMaterials(model->materials, model->materialcount);
        model->materials = materials;
        model->materialcount = named;
        // Entries past named have no name, so releasing by the shorter count loses nothing.
        materials = nullptr;
    }
};

} // namespace

namespace vyr {

bool readMtl(VyrModel* model, const char* name, const Files& files, size_t blockSize, Error* error)
{
    std::string path = directoryOf(model->filepath ? model->filepath : "") + name;

    Scanner scanner;
    if (openScanner(&scanner, path.c_str(), files.inMemory, files.mtl, blockSize)) {
        uint32_t count = countMaterials(&scanner);
        if (!scanner.readFailed && rewindScanner(&scanner)) {
            Table table(count);
            uint32_t named = fillMaterials(&scanner, table.materials, count);
            if (!scanner.readFailed) {
                table.handTo(model, named);
                return true;
            }
        }
    }
    if (!files.mtlOptional) {
        fail(error, stderr, "vyrReadMTL() failed: can't open material file \"%s\".\n", path.c_str());
        return false;
    }
    report(stdout, "vyrReadMTL() warning: can't open material file \"%s\"; using the default material.\n",
           path.c_str());
    if (!model->materials)
        Table(1).handTo(model, 1);
    return true;
}

} // namespace vyr

void vyrReadMTL(VyrModel* model, const char* name)
{
    VYR_ASSERT(model);
    vyr::Error error = {};
    vyr::exitOnOutOfMemory("vyrReadMTL",
                           [&] { return vyr::readMtl(model, name, vyr::Files{}, vyr::kBlockSize, &error); });
    vyr::exitOnError(error);
}
