// The MTL reader: a counting pass sizes the material table, a filling pass sets its entries.
#include "base.h"
#include "files.h"
#include "mtl.h"
#include "numbers.h"
#include "readmtl.h"
#include "scan.h"
#include "statements.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using vyr::kDefaultMaterial;
using vyr::kLineSize;
using vyr::Scanner;

// Reads the rest of the line, line end included, however long, onto rest when given: a texture
// map's file name and a kept statement are whole, and no part of a long line is read as a statement
// of its own.
void readToLineEnd(Scanner* scanner, std::string* rest)
{
    char piece[kLineSize];
    for (;;) {
        size_t length = vyr::readLine(scanner, piece);
        if (rest)
            rest->append(piece, length);
        if (length < kLineSize - 1 || piece[length - 1] == '\n')
            return;
    }
}

std::string readRest(Scanner* scanner)
{
    std::string rest;
    readToLineEnd(scanner, &rest);
    return rest;
}

// A line whose keyword starts with n starts a material (newmtl, however it goes on), unless the
// keyword is a statement of the table, as norm is.
bool startsMaterial(const char* token)
{
    return token[0] == 'n' && !vyr::findStatement(token);
}

uint32_t countMaterials(Scanner* scanner)
{
    char token[kLineSize];
    uint32_t count = 1;
    while (vyr::readToken(scanner, token)) {
        readToLineEnd(scanner, nullptr);
        if (startsMaterial(token) && count < UINT32_MAX)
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

// ---- The statements of mtl.h: each reads its whole line, or changes nothing ----

// The words of a line, one after another.
struct Words {
    const std::string& line;
    size_t at;

    void skipBlanks()
    {
        while (at < line.size() && vyr::isBlank(static_cast<unsigned char>(line[at])))
            at++;
    }
    // Empty at the end of the line.
    std::string next()
    {
        skipBlanks();
        size_t start = at;
        while (at < line.size() && !vyr::isBlank(static_cast<unsigned char>(line[at])))
            at++;
        return line.substr(start, at - start);
    }
    bool atEnd()
    {
        skipBlanks();
        return at == line.size();
    }
    // The words left, as written between them; trailing blanks and the line end dropped.
    std::string rest()
    {
        skipBlanks();
        size_t end = line.size();
        while (end > at && vyr::isBlank(static_cast<unsigned char>(line[end - 1])))
            end--;
        return line.substr(at, end - at);
    }
};

// Whether word is one whole number by the scanner's rules.
bool floatOf(const std::string& word, float* value)
{
    Scanner scanner;
    vyr::startScanner(&scanner, vyr::MemoryFile{word.data(), word.size()}, word.size());
    float read;
    if (!vyr::readFloat(&scanner, &read) || vyr::peekChar(&scanner) != EOF)
        return false;
    *value = read;
    return true;
}

// Saturated to 32 bits.
bool integerOf(const std::string& word, int32_t* value)
{
    Scanner scanner;
    vyr::startScanner(&scanner, vyr::MemoryFile{word.data(), word.size()}, word.size());
    int64_t read;
    if (!vyr::readInteger(&scanner, &read) || vyr::peekChar(&scanner) != EOF)
        return false;
    *value = static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>(read, INT32_MIN), INT32_MAX));
    return true;
}

// Takes the next word when it is a number, else nothing.
bool nextFloat(Words* words, float* value)
{
    size_t before = words->at;
    if (floatOf(words->next(), value))
        return true;
    words->at = before;
    return false;
}

// Up to count numbers, at least one; those not given keep their value.
bool readNumbers(Words* words, float* values, int count)
{
    int read = 0;
    while (read < count && nextFloat(words, &values[read]))
        read++;
    return read > 0;
}

// r [g b], g and b copying r when not given.
bool readColourWords(Words* words, float* colour)
{
    float read[3];
    if (!nextFloat(words, &read[0]))
        return false;
    read[1] = read[2] = read[0];
    if (nextFloat(words, &read[1]) && !nextFloat(words, &read[2]))
        return false;
    std::memcpy(colour, read, sizeof read);
    return true;
}

bool readTransmission(Words* words, VyrMaterial* material)
{
    size_t before = words->at;
    std::string form = words->next();
    float transmission[3] = {1.0f, 1.0f, 1.0f};
    if (form == "spectral") {
        std::string file = words->next();
        float factor = 1.0f;
        if (file.empty() || (!words->atEnd() && !nextFloat(words, &factor)) || !words->atEnd())
            return false;
        char* copy = vyr::copyString(file.c_str());
        std::free(material->transmissionfile);
        material->transmissionfile = copy;
        material->transmissionform = VYR_COLOUR_SPECTRAL;
        for (float& component : material->transmission)
            component = factor;
        return true;
    }
    VyrColourForm colourForm = form == "xyz" ? VYR_COLOUR_XYZ : VYR_COLOUR_RGB;
    if (colourForm == VYR_COLOUR_RGB)
        words->at = before;
    if (!readColourWords(words, transmission) || !words->atEnd())
        return false;
    std::free(material->transmissionfile);
    material->transmissionfile = nullptr;
    material->transmissionform = colourForm;
    std::memcpy(material->transmission, transmission, sizeof transmission);
    return true;
}

bool readOpacity(Words* words, VyrMaterial* material)
{
    size_t before = words->at;
    bool halo = words->next() == "-halo";
    if (!halo)
        words->at = before;
    float opacity;
    if (!nextFloat(words, &opacity) || !words->atEnd())
        return false;
    material->opacity = opacity;
    material->halo = halo;
    return true;
}

bool readTransparency(Words* words, VyrMaterial* material)
{
    float transparency;
    if (!nextFloat(words, &transparency) || !words->atEnd())
        return false;
    material->opacity = 1.0f - transparency;
    material->halo = false;
    return true;
}

bool readOnOff(Words* words, bool* value)
{
    std::string word = words->next();
    if (word != "on" && word != "off")
        return false;
    *value = word == "on";
    return true;
}

bool readChannel(Words* words, char* channel)
{
    std::string word = words->next();
    if (word.size() != 1 || !std::strchr("rgbmlz", word[0]))
        return false;
    *channel = word[0];
    return true;
}

bool readMapType(Words* words, VyrMapType* type)
{
    std::string word = words->next();
    for (int i = 0; i < VYR_MAP_TYPE_COUNT; i++)
        if (word == vyr::kMapTypes[i]) {
            *type = VyrMapType(i);
            return true;
        }
    return false;
}

bool readReflectionType(Words* words, int* slot)
{
    VyrMapType type;
    if (!readMapType(words, &type))
        return false;
    *slot = VYR_MAP_REFL_SPHERE + type;
    return true;
}

const vyr::MapOption* findOption(const std::string& name)
{
    for (size_t i = 0; i < vyr::kMapOptionCount; i++)
        if (name == vyr::kMapOptions[i].name)
            return &vyr::kMapOptions[i];
    return nullptr;
}

bool readOptionValues(Words* words, const vyr::MapOption& option, VyrTextureMap* map)
{
    switch (option.kind) {
    case vyr::ON_OFF: return readOnOff(words, vyr::fieldAt<bool>(map, option.field));
    case vyr::NUMBERS: return readNumbers(words, vyr::fieldAt<float>(map, option.field), option.count);
    case vyr::CHANNEL: return readChannel(words, vyr::fieldAt<char>(map, option.field));
    case vyr::WHOLE: return integerOf(words->next(), vyr::fieldAt<int32_t>(map, option.field));
    case vyr::TYPE: return readMapType(words, vyr::fieldAt<VyrMapType>(map, option.field));
    }
    return false;
}

// Into map, marked given there; a reflection's -type chooses its slot instead and stays off its map,
// whose slot says it.
bool readOption(Words* words, const vyr::MapOption& option, bool reflection, VyrTextureMap* map, int* slot)
{
    if (option.kind == vyr::TYPE && reflection)
        return readReflectionType(words, slot);
    if (!readOptionValues(words, option, map))
        return false;
    map->given |= option.given;
    return true;
}

// Options, then the file name: the rest of the line from the first word that is not an option.
bool readMap(Words* words, const vyr::MtlStatement& statement, VyrMaterial* material)
{
    VyrTextureMap map = vyr::kDefaultMap;
    int slot = statement.slot;
    for (;;) {
        size_t before = words->at;
        const vyr::MapOption* option = findOption(words->next());
        if (!option) {
            words->at = before;
            break;
        }
        if (!readOption(words, *option, statement.kind == vyr::REFLECTION, &map, &slot))
            return false;
    }
    std::string path = words->rest();
    if (path.empty())
        return false;
    map.path = vyr::copyString(path.c_str());
    std::free(material->maps[slot].path);
    material->maps[slot] = map;
    return true;
}

bool readStatement(const std::string& line, const vyr::MtlStatement& statement, VyrMaterial* material)
{
    Words words{line, 0};
    switch (statement.kind) {
    case vyr::SCALAR: {
        float value;
        if (!nextFloat(&words, &value) || !words.atEnd())
            return false;
        *vyr::fieldAt<float>(material, statement.field) = value;
        return true;
    }
    case vyr::COLOUR: {
        float colour[3];
        if (!readColourWords(&words, colour) || !words.atEnd())
            return false;
        std::memcpy(vyr::fieldAt<float>(material, statement.field), colour, sizeof colour);
        return true;
    }
    case vyr::INTEGER: {
        int32_t value;
        if (!integerOf(words.next(), &value) || !words.atEnd())
            return false;
        *vyr::fieldAt<int32_t>(material, statement.field) = value;
        return true;
    }
    case vyr::TRANSMISSION: return readTransmission(&words, material);
    case vyr::OPACITY: return readOpacity(&words, material);
    case vyr::TRANSPARENCY: return readTransparency(&words, material);
    case vyr::MAP:
    case vyr::REFLECTION: return readMap(&words, statement, material);
    }
    return false;
}

// ---- Kept statements ----

// The whole line without its line end; keyword is the token read, line what followed it.
void keepStatement(VyrMaterial* material, const char* keyword, const std::string& rest)
{
    // A token that begins with a NUL byte reads as no keyword: kept, the line would be written from
    // its rest, whose first word could then read back as a statement of its own.
    if (keyword[0] == '\0')
        return;
    std::string line = keyword + rest;
    if (!line.empty() && line.back() == '\n')
        line.pop_back();
    // Every CR before the line end, so that the line written back with its own line end reads the same.
    while (!line.empty() && line.back() == '\r')
        line.pop_back();
    uint32_t count = material->extracount;
    if (count == UINT32_MAX)
        return;
    // The array grows to each next power of two, so that many kept lines cost linear time.
    if ((count & (count - 1)) == 0) {
        char** grown = vyr::allocateArray<char*>(count ? size_t{count} * 2 : 1);
        if (count)
            std::memcpy(grown, material->extra, count * sizeof(char*));
        std::free(material->extra);
        material->extra = grown;
    }
    material->extra[count] = vyr::copyString(line.c_str());
    material->extracount = count + 1;
}

void keepRest(Scanner* scanner, VyrMaterial* material, const char* keyword)
{
    keepStatement(material, keyword, readRest(scanner));
}

// Releases what one material owns, the name aside.
void freeMaterialParts(VyrMaterial* material)
{
    std::free(material->transmissionfile);
    for (VyrTextureMap& map : material->maps)
        std::free(map.path);
    for (uint32_t i = 0; i < material->extracount; i++)
        std::free(material->extra[i]);
    std::free(material->extra);
}

// A material that belongs to no table: released with its parts.
struct Scratch {
    VyrMaterial material = kDefaultMaterial;
    Scratch() = default;
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    ~Scratch() { freeMaterialParts(&material); }
};

// Returns the number of entries named, "default" included: fewer than count when a name that the
// counting pass saw is, for this pass, inside a longer word. The table ends there, so that every
// entry has a name.
uint32_t fillMaterials(Scanner* scanner, VyrMaterial* materials, uint32_t count)
{
    // A name the counting pass did not see (it stood after the numbers of a K or N line) gets no
    // entry; its values land in this scratch entry.
    Scratch surplus;
    VyrMaterial* current = &materials[0];
    uint32_t next = 1;
    char token[kLineSize];
    char line[kLineSize];
    while (vyr::readToken(scanner, token)) {
        if (const vyr::MtlStatement* statement = vyr::findStatement(token)) {
            std::string rest = readRest(scanner);
            if (readStatement(rest, *statement, current))
                current->given |= statement->given;
            else
                keepStatement(current, token, rest);
            continue;
        }
        switch (token[0]) {
        case 'n':
            if (vyr::readLine(scanner, line) == kLineSize - 1 && line[kLineSize - 2] != '\n')
                readToLineEnd(scanner, nullptr);
            if (next < count) {
                current = &materials[next++];
                current->name = vyr::copyString(vyr::lineName(line));
            } else {
                current = &surplus.material;
            }
            break;
        case 'K':
            if (float* colour = colourOf(current, token[1]))
                readColour(scanner, colour);
            else
                keepRest(scanner, current, token);
            break;
        case 'N': {
            // A failed number leaves the shininess as it was rather than rescaling it again.
            float exponent;
            if (vyr::readFloat(scanner, &exponent)) {
                float fraction = static_cast<float>(exponent / 1000.0);
                current->shininess = static_cast<float>(fraction * 128.0);
                current->exponent = exponent;
            }
            break;
        }
        case '#':
            readToLineEnd(scanner, nullptr);
            break;
        default:
            keepRest(scanner, current, token);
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
    for (uint32_t i = 0; i < table.count; i++) {
        std::free(table.materials[i].name);
        freeMaterialParts(&table.materials[i]);
    }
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
    std::string path = libraryPath(objpath, name);
    OpenResult read = readTable(path, files, blockSize, table);
    if (read == OPENED)
        return true;
    const char* format = read == NOT_REREADABLE
                             ? "can't read material file \"%s\": the reader needs a regular file it can read twice"
                             : "can't open material file \"%s\"";
    std::string reason(std::snprintf(nullptr, 0, format, path.c_str()), '\0');
    std::snprintf(&reason[0], reason.size() + 1, format, path.c_str());
    if (!files.mtlOptional) {
        failFile(error, "vyrReadMTL() failed: %s.\n", reason.c_str());
        return false;
    }
    report(stdout, "vyrReadMTL() warning: %s; using the default material.\n", reason.c_str());
    return true;
}

namespace {

// As a group's, a face's material beyond the new table's end becomes the default; runs that then
// carry the value of the run before them join it, so that the runs stay as the reader makes them.
// The array stays, though it may then hold no run: the faces are still in their runs' materials,
// not in their groups'.
void defaultMissingFaceMaterials(VyrModel* model)
{
    uint32_t kept = 0, previous = 0;
    for (uint32_t r = 0; r < model->materialruncount; r++) {
        VyrRun run = model->materialruns[r];
        if (run.value >= model->materialcount)
            run.value = 0;
        if (run.value != previous)
            model->materialruns[kept++] = run;
        previous = run.value;
    }
    model->materialruncount = kept;
}

} // namespace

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
    defaultMissingFaceMaterials(model);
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
