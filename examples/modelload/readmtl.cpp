// The MTL reader: a counting pass sizes the material table, a filling pass sets its entries.
#include "cores.h"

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

// A table being read, released unless it is handed over: an allocation may fail half way.
struct Table {
    vyr::MaterialTable table;

    explicit Table(uint32_t size) : table{vyr::allocateArray<VyrMaterial>(size), size}
    {
        for (uint32_t i = 0; i < size; i++)
            table.materials[i] = kDefaultMaterial;
        try {
            table.materials[0].name = vyr::copyString("default");
        } catch (const std::bad_alloc&) {
            // A constructor that throws gets no destructor call.
            std::free(table.materials);
            throw;
        }
    }
    ~Table() { vyr::freeMaterials(table); }
    Table(const Table&) = delete;
    Table& operator=(const Table&) = delete;

    // The first named entries; entries past them have no name, so the shorter count loses nothing.
    vyr::MaterialTable handOver(uint32_t named)
    {
        vyr::MaterialTable handed{table.materials, named};
        table = vyr::MaterialTable{nullptr, 0};
        return handed;
    }
};

vyr::OpenResult readTable(const std::string& path, const vyr::Files& files, size_t blockSize,
                          vyr::MaterialTable* table)
{
    Scanner scanner;
    vyr::OpenResult opened = vyr::openScanner(&scanner, path.c_str(), files.access, nullptr, blockSize);
    if (opened != vyr::OPENED)
        return opened;
    uint32_t count = countMaterials(&scanner);
    if (scanner.readFailed || !vyr::rewindScanner(&scanner))
        return vyr::CANNOT_OPEN;
    Table read(count);
    uint32_t named = fillMaterials(&scanner, read.table.materials, count);
    if (scanner.readFailed)
        return vyr::CANNOT_OPEN;
    *table = read.handOver(named);
    return vyr::OPENED;
}

} // namespace

namespace vyr {

void freeMaterials(const MaterialTable& table)
{
    if (!table.materials)
        return;
    for (uint32_t i = 0; i < table.count; i++)
        std::free(table.materials[i].name);
    std::free(table.materials);
}

MaterialTable defaultMaterials()
{
    return Table(1).handOver(1);
}

bool readMaterialTable(const char* objpath, const char* name, const Files& files, size_t blockSize,
                       MaterialTable* table, Error* error)
{
    *table = MaterialTable{nullptr, 0};
    std::string path = directoryOf(objpath ? objpath : "") + name;
    OpenResult read = readTable(path, files, blockSize, table);
    if (read == OPENED)
        return true;
    const char* format = read == NOT_REREADABLE
                             ? "can't read material file \"%s\": the reader needs a regular file it can read twice"
                             : "can't open material file \"%s\"";
    std::string reason(std::snprintf(nullptr, 0, format, path.c_str()), '\0');
    std::snprintf(&reason[0], reason.size() + 1, format, path.c_str());
    if (!files.mtlOptional) {
        fail(error, stderr, "vyrReadMTL() failed: %s.\n", reason.c_str());
        return false;
    }
    report(stdout, "vyrReadMTL() warning: %s; using the default material.\n", reason.c_str());
    return true;
}

bool readMtl(VyrModel* model, const char* name, const Files& files, size_t blockSize, Error* error)
{
    MaterialTable table;
    if (!readMaterialTable(model->filepath, name, files, blockSize, &table, error))
        return false;
    if (!table.materials && model->materials)
        return true;
    if (!table.materials)
        table = defaultMaterials();
    freeMaterials(MaterialTable{model->materials, model->materialcount});
    model->materials = table.materials;
    model->materialcount = table.count;
    // A group may name a material of the table replaced, beyond the new one's end, where drawing and
    // writing would read past it: such a group takes the default.
    for (VyrGroup* group = model->groups; group; group = group->next)
        if (group->material >= model->materialcount)
            group->material = 0;
    return true;
}

} // namespace vyr

void vyrReadMTL(VyrModel* model, const char* name)
{
    VYR_ASSERT(model);
    vyr::Error error = {};
    try {
        vyr::readMtl(model, name, vyr::Files{}, vyr::kBlockSize, &error);
    } catch (const std::bad_alloc&) {
        vyr::failOutOfMemory(&error, "vyrReadMTL", "reading", name);
    }
    vyr::exitOnError(error);
}
