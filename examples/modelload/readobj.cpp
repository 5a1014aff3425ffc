// The OBJ reader: a counting pass sizes every array, a filling pass stores the numbers, triangles,
// group lists and group materials.
#include "internal.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>

namespace {

using vyr::Corner;
using vyr::Error;
using vyr::Form;
using vyr::FORM_VERTEX;
using vyr::FORM_VERTEX_NORMAL;
using vyr::FORM_VERTEX_TEXTURE;
using vyr::FORM_VERTEX_TEXTURE_NORMAL;
using vyr::kLineSize;
using vyr::NORMAL;
using vyr::Scanner;
using vyr::TEXTURE;
using vyr::VERTEX;

const char* const kPlaceNames[] = {"vertex", "texture coordinate", "normal"};

// A place after a slash is empty when a blank or the end follows the slash: its number would
// otherwise be taken from the next corner.
bool placeEmpty(Scanner* scanner)
{
    int c = vyr::peekChar(scanner);
    return c == EOF || vyr::isBlank(c);
}

// Reads a corner as "%d", "%d/%d", "%d/%d/%d" or "%d//%d" would, handing each number to
// pass->keep(place, number, corner) as soon as it is read, so that an error names the number's line.
// A place left empty ends the corner there ("1/ " is the vertex 1 alone). Returns how many numbers
// were read, 0 when the first fails, or -1 when keep fails.
template <typename Pass>
int readPlaces(Scanner* scanner, Form form, Pass* pass, Corner* corner)
{
    int read = 0;
    auto take = [&](int place) {
        int64_t number;
        if (!vyr::readInteger(scanner, &number))
            return false;
        read = pass->keep(place, number, corner) ? read + 1 : -1;
        return read > 0;
    };
    auto slash = [&] { return vyr::readExpected(scanner, '/') && !placeEmpty(scanner); };
    if (!take(VERTEX) || form == FORM_VERTEX || !slash())
        return read;
    if (form == FORM_VERTEX_NORMAL) {
        if (vyr::readExpected(scanner, '/') && !placeEmpty(scanner))
            take(NORMAL);
        return read;
    }
    if (!take(TEXTURE) || form == FORM_VERTEX_TEXTURE || !slash())
        return read;
    take(NORMAL);
    return read;
}

// readPlaces, then the empty places that follow the corner's numbers ("2/2/" in the v/t form): they
// belong to the corner. When anything but a blank follows them, the face ends after this corner
// (*last set), as it ends at a slash that no number follows.
template <typename Pass>
int readCorner(Scanner* scanner, Form form, Pass* pass, Corner* corner, bool* last)
{
    int read = readPlaces(scanner, form, pass, corner);
    if (read > 0 && vyr::peekChar(scanner) == '/') {
        while (vyr::readExpected(scanner, '/')) {
        }
        *last = !placeEmpty(scanner);
    }
    return read;
}

// The terminating zero stops a number or a slash as the end of the text would, and lets the last
// number of the text end inside the window, on the short path.
template <typename Pass>
int readCornerOf(const char* text, Form form, Pass* pass, Corner* corner)
{
    Scanner scanner;
    vyr::startScanner(&scanner, vyr::MemoryFile{text, std::strlen(text) + 1}, kLineSize);
    return readPlaces(&scanner, form, pass, corner);
}

// Keeps the numbers by place, for reading a corner before its form is known.
struct Recorder {
    int64_t numbers[3];
    bool keep(int place, int64_t number, Corner*)
    {
        numbers[place] = number;
        return true;
    }
};

// Reads the first corner of a face from its token, which decides the face's form. The forms
// "%d/%d" and "%d" read a prefix of what "%d/%d/%d" reads, so one reading tells them apart and
// gives their numbers. Returns as readCorner does.
template <typename Pass>
int readFirstCorner(const char* token, Form* form, Pass* pass, Corner* corner)
{
    // A plain loop: the library's substring search costs more than the short token.
    for (const char* at = token; *at; at++)
        if (at[0] == '/' && at[1] == '/') {
            *form = FORM_VERTEX_NORMAL;
            return readCornerOf(token, *form, pass, corner);
        }
    Recorder recorder;
    Corner ignored;
    int read = readCornerOf(token, FORM_VERTEX_TEXTURE_NORMAL, &recorder, &ignored);
    *form = read == 3 ? FORM_VERTEX_TEXTURE_NORMAL : read == 2 ? FORM_VERTEX_TEXTURE : FORM_VERTEX;
    if (*form == FORM_VERTEX)
        read = std::min(read, 1);
    for (int place = VERTEX; place < read; place++)
        if (!pass->keep(place, recorder.numbers[place], corner))
            return -1;
    return read;
}

// A place of the form that no number of the face has filled yet holds the 0 it keeps. It goes
// through keep as if read, so that it is refused where its kind has an array: it names no entry.
template <typename Pass>
bool keepUnread(Form form, Pass* pass, Corner* corner)
{
    for (int place = VERTEX; place <= NORMAL; place++)
        if (vyr::formGives(form, place) && corner->index[place] == 0 && !pass->keep(place, 0, corner))
            return false;
    return true;
}

// Reads the face after its f token and hands its fan of triangles to pass, which has keep (above)
// and triangle(a, b, c). A number that fails to read leaves its place as the face's last number read
// there, 0 before the first. False when keep fails.
template <typename Pass>
bool readFace(Scanner* scanner, Pass* pass)
{
    char first[kLineSize]; // whatever token follows, the next line's keyword included
    vyr::readToken(scanner, first);
    Form form;
    Corner kept = {};
    if (readFirstCorner(first, &form, pass, &kept) < 0 || !keepUnread(form, pass, &kept))
        return false;
    Corner hub = kept;
    bool last = false;
    if (readCorner(scanner, form, pass, &kept, &last) < 0)
        return false;
    Corner second = kept;
    if (!last && readCorner(scanner, form, pass, &kept, &last) < 0)
        return false;
    pass->triangle(hub, second, kept);
    while (!last) {
        Corner previous = kept;
        int read = readCorner(scanner, form, pass, &kept, &last);
        if (read <= 0)
            return read == 0;
        pass->triangle(hub, previous, kept);
    }
    return true;
}

// One line read without its last character: the line end, when the line has one, and the carriage
// return before it, which files with CR LF line ends would otherwise put into every name.
const char* groupName(Scanner* scanner, char* line)
{
    size_t length = vyr::readLine(scanner, line);
    bool crlf = length >= 2 && line[length - 1] == '\n' && line[length - 2] == '\r';
    if (length > 0)
        line[length - 1] = '\0';
    if (crlf)
        line[length - 2] = '\0';
    return line;
}

// Needs no numbers, only the triangles.
struct Counting {
    vyr::Counts counts;

    bool keep(int, int64_t, Corner*) { return true; }

    void triangle(const Corner&, const Corner&, const Corner&)
    {
        counts.triangles++;
        (*counts.groupTriangles)++;
    }
};

// The libraries that mtllib lines name. Each line replaces the model's table, and only the filling
// pass looks names up, so the model ends with the table of the last line whose library could be
// read. Each distinct name is read once, at its first line, where its error or warning belongs: a
// file may name one library a million times.
struct Libraries {
    std::unordered_map<std::string, vyr::MaterialTable> tables; // empty for an optional one unread
    vyr::MaterialTable* last = nullptr; // the last line's table that could be read; elements stay put
    bool anyUnread = false;

    Libraries() = default;
    Libraries(const Libraries&) = delete;
    Libraries& operator=(const Libraries&) = delete;
    ~Libraries()
    {
        for (auto& entry : tables)
            vyr::freeMaterials(entry.second);
    }

    bool use(const VyrModel* model, const char* name, const vyr::Files& files, size_t blockSize, Error* error)
    {
        auto found = tables.find(name);
        if (found == tables.end()) {
            found = tables.emplace(name, vyr::MaterialTable{nullptr, 0}).first;
            if (!vyr::readMaterialTable(model->filepath, name, files, blockSize, &found->second, error))
                return false;
        }
        if (found->second.materials)
            last = &found->second;
        else
            anyUnread = true;
        return true;
    }

    // What the lines leave in the model, as vyrReadMTL line by line would.
    void handTo(VyrModel* model)
    {
        vyr::MaterialTable table = vyr::MaterialTable{nullptr, 0};
        if (last) {
            table = *last;
            *last = vyr::MaterialTable{nullptr, 0};
        } else if (anyUnread) {
            table = vyr::defaultMaterials();
        }
        model->materials = table.materials;
        model->materialcount = table.count;
    }
};

// Counts past what a 32-bit field holds end the read, naming the kind.
bool countsFit(const VyrModel* model, const uint64_t (&counts)[4], Error* error)
{
    const char* const kinds[] = {"vertices", "texture coordinates", "normals", "triangles"};
    for (int kind = 0; kind < 4; kind++)
        if (counts[kind] > vyr::countLimit()) {
            vyr::fail(error, stderr, "vyrReadOBJ() failed: \"%s\": more than %llu %s.\n", model->filepath,
                      static_cast<unsigned long long>(vyr::countLimit()), kinds[kind]);
            return false;
        }
    return true;
}

// Progress over both passes: the first is the first half.
void showProgress(vyr::Progress* progress, const Scanner& scanner, int pass)
{
    if (scanner.size > 0)
        progress->update((pass + double(vyr::scanOffset(scanner)) / double(scanner.size)) / 2);
}

// The counting pass over the statements from the cursor, up to the first whose token starts at or
// after stop (UINT64_MAX: all). lines takes the group and library lines, whose effects depend on
// the lines before them in the whole file. False when the pass fails.
template <typename Lines>
bool countStatements(Scanner* scanner, Counting* counting, Lines* lines, uint64_t stop,
                     const vyr::ReadSettings& settings, vyr::Progress* progress, Error* error)
{
    char token[kLineSize];
    char line[kLineSize];
    for (;;) {
        if (!settings.exact)
            vyr::countFast(scanner, &counting->counts, stop);
        if (stop != UINT64_MAX && vyr::tokenOffset(scanner) >= stop)
            return true;
        if (!vyr::readToken(scanner, token))
            return true;
        if (progress)
            showProgress(progress, *scanner, 0);
        switch (token[0]) {
        case 'v':
            if (token[1] == '\0') {
                counting->counts.vertices++;
            } else if (token[1] == 'n') {
                counting->counts.normals++;
            } else if (token[1] == 't') {
                counting->counts.uvs++;
            } else {
                vyr::fail(error, stdout, "vyrFirstPass(): Unknown token \"%s\".\n", token);
                return false;
            }
            vyr::skipLine(scanner);
            break;
        case 'f':
            readFace(scanner, counting);
            break;
        case 'g':
            counting->counts.groupTriangles = lines->group(groupName(scanner, line));
            break;
        case 'm':
            vyr::readLine(scanner, line);
            if (!lines->library(vyr::lineName(line), error))
                return false;
            break;
        default:
            vyr::skipLine(scanner);
        }
    }
}

// Group and library lines as they come, in file order.
struct CountLines {
    VyrModel* model;
    Libraries* libraries;
    const vyr::Files* files;
    size_t blockSize;

    uint32_t* group(const char* name) { return &vyr::obtainGroup(model, name)->trianglecount; }

    bool library(const char* name, Error* error)
    {
        std::free(model->mtllib);
        model->mtllib = nullptr;
        model->mtllib = vyr::copyString(name);
        return libraries->use(model, name, *files, blockSize, error);
    }
};

// What the counting pass found, once every statement has been counted.
bool finishCounting(VyrModel* model, const vyr::Counts& counts, Libraries* libraries, Error* error)
{
    libraries->handTo(model);
    const uint64_t all[] = {counts.vertices, counts.uvs, counts.normals, counts.triangles};
    if (!countsFit(model, all, error))
        return false;
    model->vertexcount = static_cast<uint32_t>(counts.vertices);
    model->normalcount = static_cast<uint32_t>(counts.normals);
    model->uvcount = static_cast<uint32_t>(counts.uvs);
    model->trianglecount = static_cast<uint32_t>(counts.triangles);
    return true;
}

bool vyrFirstPass(VyrModel* model, Scanner* scanner, const vyr::ReadSettings& settings, const vyr::Files& files,
                  vyr::Progress* progress, Error* error)
{
    Counting counting;
    counting.counts = {0, 0, 0, 0, &vyr::obtainGroup(model, "default")->trianglecount};
    Libraries libraries;
    CountLines lines = {model, &libraries, &files, settings.blockSize};
    return countStatements(scanner, &counting, &lines, UINT64_MAX, settings, progress, error) &&
           finishCounting(model, counting.counts, &libraries, error);
}

// Every array at its counted size, zero-filled so that entry 0 and the index kinds a face does not
// give are 0. The group lists' sizes go into capacities, in list order, since the filling pass
// counts each group's triangles again.
void allocateArrays(VyrModel* model, std::vector<uint32_t>* capacities)
{
    model->vertices = vyr::allocateArray<float>(3 * (size_t{model->vertexcount} + 1));
    if (model->normalcount > 0)
        model->normals = vyr::allocateArray<float>(3 * (size_t{model->normalcount} + 1));
    if (model->uvcount > 0)
        model->uvs = vyr::allocateArray<float>(2 * (size_t{model->uvcount} + 1));
    model->triangles = vyr::allocateArray<VyrTriangle>(model->trianglecount);
    for (VyrGroup* group = model->groups; group; group = group->next)
        capacities->push_back(group->trianglecount);
    for (VyrGroup* group = model->groups; group; group = group->next) {
        group->triangleidx = vyr::allocateArray<uint32_t>(group->trianglecount);
        group->trianglecount = 0;
    }
}

struct Filling {
    vyr::Fill fill;
    Scanner* scanner;
    Error* error;
    const std::vector<uint32_t>* capacities;
    VyrGroup* group;
    uint32_t material;

    bool keep(int place, int64_t number, Corner* corner)
    {
        if (vyr::resolveIndex(fill, place, number, &corner->index[place]))
            return true;
        const VyrModel* model = fill.model;
        const uint32_t counts[] = {model->vertexcount, model->uvcount, model->normalcount};
        // The number has just been read, so the scanner is still on its line.
        uint32_t line = vyr::lineAt(scanner, vyr::scanOffset(*scanner));
        vyr::fail(error, stderr, "vyrReadOBJ() failed: \"%s\", line %u: %s index %lld out of range 1 to %u.\n",
                  model->filepath, line, kPlaceNames[place], static_cast<long long>(number), counts[place]);
        return false;
    }

    void triangle(const Corner& a, const Corner& b, const Corner& c) { vyr::storeTriangle(&fill, a, b, c); }

    // The group's list is filled on from where it stands.
    void enterGroup(VyrGroup* entered)
    {
        leaveGroup();
        size_t position = 0;
        for (VyrGroup* at = fill.model->groups; at != entered; at = at->next)
            position++;
        group = entered;
        fill.list = group->triangleidx;
        fill.filled = group->trianglecount;
        fill.room = (*capacities)[position];
    }

    void leaveGroup()
    {
        if (group)
            group->trianglecount = fill.filled;
    }
};

// Reads size numbers into the next entry of array; an entry beyond count is read and dropped.
// Reading stops at the first number that fails, leaving it and the later ones 0.
void readEntry(Scanner* scanner, float* array, int size, uint32_t count, uint32_t* read)
{
    float surplus[3];
    float* entry = vyr::nextEntry(array, size, count, read, surplus);
    for (int i = 0; i < size; i++)
        if (!vyr::readFloat(scanner, &entry[i]))
            return;
}

// The filling pass over the statements from the cursor, up to the first whose token starts at or
// after stop (UINT64_MAX: all). lines takes the group and material lines, and is asked before a
// vertex line that the fast path did not read. False when the pass fails or lines stops it.
template <typename Lines>
bool fillStatements(Scanner* scanner, Filling* filling, Lines* lines, uint64_t stop,
                    const vyr::ReadSettings& settings, vyr::Progress* progress)
{
    VyrModel* model = filling->fill.model;
    uint32_t* read = filling->fill.read;
    char token[kLineSize];
    char line[kLineSize];
    for (;;) {
        if (!settings.exact)
            vyr::fillFast(scanner, &filling->fill, stop);
        if (stop != UINT64_MAX && vyr::tokenOffset(scanner) >= stop)
            return true;
        if (!vyr::readToken(scanner, token))
            return true;
        if (progress)
            showProgress(progress, *scanner, 1);
        switch (token[0]) {
        case 'v':
            if ((token[1] == '\0' || token[1] == 'n' || token[1] == 't') && !lines->entry())
                return false;
            if (token[1] == '\0')
                readEntry(scanner, model->vertices, 3, model->vertexcount, &read[VERTEX]);
            else if (token[1] == 'n')
                readEntry(scanner, model->normals, 3, model->normalcount, &read[NORMAL]);
            else if (token[1] == 't')
                readEntry(scanner, model->uvs, 2, model->uvcount, &read[TEXTURE]);
            else
                vyr::skipLine(scanner);
            break;
        case 'f':
            if (!readFace(scanner, filling))
                return false;
            break;
        case 'g':
            if (!lines->group(filling, groupName(scanner, line)))
                return false;
            break;
        case 'u':
            vyr::readLine(scanner, line);
            lines->material(filling, vyr::lineName(line));
            break;
        default:
            vyr::skipLine(scanner);
        }
    }
}

// A group line of the filling pass: the group, when the counting pass made it, takes the current
// material. A name only this pass meets has no group; the current one stays.
VyrGroup* groupLine(VyrModel* model, const char* name, uint32_t material)
{
    VyrGroup* group = vyrLookupGroup(model, name);
    if (group)
        group->material = material;
    return group;
}

// A usemtl line: the material, looked up in file order, notice and all, and the current group's.
uint32_t materialLine(VyrModel* model, const char* name, VyrGroup* group)
{
    uint32_t material = vyrFindMaterial(model, name);
    group->material = material;
    return material;
}

// Group and material lines as they come, in file order.
struct FillLines {
    bool entry() { return true; }

    bool group(Filling* filling, const char* name)
    {
        if (VyrGroup* group = groupLine(filling->fill.model, name, filling->material))
            filling->enterGroup(group);
        return true;
    }

    void material(Filling* filling, const char* name)
    {
        filling->material = materialLine(filling->fill.model, name, filling->group);
    }
};

// The filling pass from the cursor to the end, with filling as it stands.
bool fillToEnd(Scanner* scanner, Filling* filling, const vyr::ReadSettings& settings, vyr::Progress* progress)
{
    FillLines lines;
    if (!fillStatements(scanner, filling, &lines, UINT64_MAX, settings, progress))
        return false;
    filling->leaveGroup();
    filling->fill.model->trianglecount = filling->fill.triangles;
    return true;
}

bool vyrFillPass(VyrModel* model, Scanner* scanner, const vyr::ReadSettings& settings,
                 const std::vector<uint32_t>& capacities, vyr::Progress* progress, Error* error)
{
    Filling filling = {{model, {0, 0, 0}, 0, nullptr, 0, 0}, scanner, error, &capacities, nullptr, 0};
    filling.enterGroup(vyrLookupGroup(model, "default"));
    return fillToEnd(scanner, &filling, settings, progress);
}

bool cannotOpen(const char* path, Error* error)
{
    vyr::fail(error, stderr, "vyrReadOBJ() failed: can't open data file \"%s\".\n", path);
    return false;
}

bool failToOpen(vyr::OpenResult opened, const char* path, Error* error)
{
    if (opened == vyr::NOT_REREADABLE) {
        vyr::fail(error, stderr, "vyrReadOBJ() failed: can't read \"%s\": the reader needs a regular file it can read twice.\n",
                  path);
        return false;
    }
    return cannotOpen(path, error);
}

// A file that cannot be read to its end (a directory, say) counts as one that cannot be opened.
bool readToEnd(const Scanner& scanner, const char* path, Error* error)
{
    return !scanner.readFailed || cannotOpen(path, error);
}

} // namespace

namespace vyr {

VyrModel* readObj(const char* path, const Files& files, size_t blockSize, Error* error)
{
    return readObj(path, files, ReadSettings{blockSize, false, 0, 0}, error);
}

VyrModel* readObj(const char* path, const Files& files, const ReadSettings& settings, Error* error)
{
    Progress progress("vyrReadOBJ");
    try {
        Scanner scanner;
        OpenResult opened = openScanner(&scanner, path, files.inMemory, &files.obj, settings.blockSize);
        if (opened != OPENED) {
            failToOpen(opened, path, error);
            return nullptr;
        }
        std::unique_ptr<VyrModel, void (*)(VyrModel*)> model(allocateArray<VyrModel>(1), vyrFreeModel);
        model->filepath = copyString(path);
        std::vector<uint32_t> capacities;
        bool read = vyrFirstPass(model.get(), &scanner, settings, files, &progress, error) &&
                    readToEnd(scanner, path, error) && (rewindScanner(&scanner) || cannotOpen(path, error));
        if (read) {
            allocateArrays(model.get(), &capacities);
            read = vyrFillPass(model.get(), &scanner, settings, capacities, &progress, error) &&
                   readToEnd(scanner, path, error);
        }
        return read ? model.release() : nullptr;
    } catch (const std::bad_alloc&) {
        failOutOfMemory(error, "vyrReadOBJ", "reading", path);
        return nullptr;
    }
}

} // namespace vyr

VyrModel* vyrReadOBJ(const char* path)
{
    vyr::Error error = {};
    VyrModel* model = vyr::readObj(path, vyr::Files{}, vyr::kBlockSize, &error);
    vyr::exitOnError(error);
    return model;
}
