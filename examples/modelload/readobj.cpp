// The OBJ reader: a counting pass sizes every array, a filling pass stores the numbers, triangles,
// group lists and group materials. On one thread, one pass into growing arrays is tried first; a
// file that it cannot show to read as the two passes read it goes back to them.
#include "reader.h"
#include "threads.h"
#include "testhooks.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <deque>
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

// One line read (at most kLineSize - 1 bytes) without its last byte, whatever that is: the line end
// when the line has one, else the last byte read; and the carriage return before a line end, which
// files with CR LF line ends would otherwise put into every name.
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

// Progress over the passes: with two, the first is the first half.
// On threads, each adds what it has scanned to scanned, and thread 0 shows the sum.
struct Pace {
    vyr::Progress* progress;         // null: not the thread that shows it
    std::atomic<uint64_t>* scanned;  // null: on one thread, where the scanner's offset tells
    uint64_t size;
    int pass;
    uint64_t last;                   // the offset at the last update
    int passes = 2;

    void update(const Scanner& scanner)
    {
        uint64_t offset = vyr::scanOffset(scanner);
        uint64_t done = offset;
        if (scanned) {
            done = (*scanned += offset > last ? offset - last : 0);
            last = offset;
        }
        if (progress && size > 0)
            progress->update((pass + std::min(1.0, double(done) / double(size))) / passes);
    }
};

// The counting pass over the statements from the cursor, up to the first whose token starts at or
// after stop (UINT64_MAX: all). lines takes the group and library lines, whose effects depend on
// the lines before them in the whole file. False when the pass fails.
template <typename Lines>
bool countStatements(Scanner* scanner, Counting* counting, Lines* lines, uint64_t stop,
                     const vyr::ReadSettings& settings, Pace* pace, Error* error)
{
    char token[kLineSize];
    char line[kLineSize];
    for (;;) {
        while (!settings.exact && vyr::countFast(scanner, &counting->counts, stop))
            pace->update(*scanner);
        if (stop != UINT64_MAX && vyr::tokenOffset(scanner) >= stop)
            return true;
        if (!vyr::readToken(scanner, token))
            return true;
        pace->update(*scanner);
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
    Pace pace = {progress, nullptr, scanner->size, 0, 0};
    return countStatements(scanner, &counting, &lines, UINT64_MAX, settings, &pace, error) &&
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
        if (vyr::resolveIndex(vyr::indexRange(fill), place, number, &corner->index[place]))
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
                    const vyr::ReadSettings& settings, Pace* pace)
{
    VyrModel* model = filling->fill.model;
    uint32_t* read = filling->fill.read;
    char token[kLineSize];
    char line[kLineSize];
    for (;;) {
        while (!settings.exact && vyr::fillFast(scanner, &filling->fill, stop))
            pace->update(*scanner);
        if (stop != UINT64_MAX && vyr::tokenOffset(scanner) >= stop)
            return true;
        if (!vyr::readToken(scanner, token))
            return true;
        pace->update(*scanner);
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
    Pace pace = {progress, nullptr, scanner->size, 1, 0};
    if (!fillStatements(scanner, filling, &lines, UINT64_MAX, settings, &pace))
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

// ---- Reading in one pass ----
// Tried first on one thread: most files are read without counting them first (see readOnceFast).
// Group, library and material lines wait for the end of the pass, where the groups are made as the
// counting pass makes them, the libraries read and the materials looked up in file order, as the
// passes do it. Up to then nothing has been printed, so the read can still go back.

enum OnceResult { ONCE_READ, ONCE_FAILED, ONCE_UNSURE };

// A group, library or material line, kept for its effect at the end.
struct NamingLine {
    char kind;          // 'g', 'm' or 'u'
    std::string name;
    uint64_t triangles; // 'g': the triangles stored before it
    VyrGroup* group;    // 'g': its group, once the groups are made
};

// Owns what the one pass stores, until the model takes it.
struct OnceStore {
    vyr::OnePass pass = {};
    std::vector<NamingLine> lines;

    OnceStore() = default;
    OnceStore(const OnceStore&) = delete;
    OnceStore& operator=(const OnceStore&) = delete;
    ~OnceStore()
    {
        for (vyr::Growing<float>& entries : pass.entries)
            std::free(entries.data);
        std::free(pass.triangles.data);
    }
};

// The statements to the end of the input; false when one of them sends the read back.
bool readStatementsOnce(Scanner* scanner, OnceStore* store, vyr::Progress* progress)
{
    for (int place = VERTEX; place <= NORMAL; place++)
        std::fill_n(vyr::append(&store->pass.entries[place], vyr::kEntrySize[place]), vyr::kEntrySize[place], 0.0f);
    char token[kLineSize];
    char line[kLineSize];
    Pace pace = {progress, nullptr, scanner->size, 0, 0, 1};
    for (;;) {
        while (vyr::readOnceFast(scanner, &store->pass))
            pace.update(*scanner);
        char kind = vyr::wholeNamingLine(scanner);
        if (kind == 0 && (vyr::readOnceLastLine(scanner, &store->pass) || vyr::readOnceExactVertex(scanner, &store->pass)))
            continue;
        if (kind == 0)
            return vyr::peekChar(scanner) == EOF && !scanner->readFailed;
        vyr::readToken(scanner, token);
        const char* name;
        if (kind == 'g') {
            name = groupName(scanner, line);
        } else {
            vyr::readLine(scanner, line);
            name = vyr::lineName(line);
        }
        store->lines.push_back({kind, name, store->pass.triangles.size, nullptr});
    }
}

// Whether the totals let every stored number stand: each names an entry of an array that the model
// has, and every count fits its field. Otherwise the two passes read the file and report it.
bool totalsAgree(const vyr::OnePass& pass)
{
    if (pass.triangles.size > vyr::countLimit())
        return false;
    for (int place = VERTEX; place <= NORMAL; place++) {
        uint64_t total = vyr::entriesRead(pass, place);
        if (total > vyr::countLimit() ||
            (pass.given[place] && (total == 0 || static_cast<uint64_t>(pass.largest[place]) > total)))
            return false;
    }
    return true;
}

// The libraries of the library lines, in file order, as the counting pass reads them.
bool readLibraries(VyrModel* model, const OnceStore& store, const vyr::Files& files, size_t blockSize, Error* error)
{
    Libraries libraries;
    CountLines lines = {model, &libraries, &files, blockSize};
    for (const NamingLine& line : store.lines)
        if (line.kind == 'm' && !lines.library(line.name.c_str(), error))
            return false;
    libraries.handTo(model);
    return true;
}

// The groups of the group lines, made in file order, each with the triangles up to the next line.
void makeGroups(VyrModel* model, OnceStore* store)
{
    struct Run {
        VyrGroup* group;
        uint64_t start, end;
    };
    std::vector<Run> runs;
    VyrGroup* current = vyr::obtainGroup(model, "default");
    uint64_t start = 0;
    for (NamingLine& line : store->lines) {
        if (line.kind != 'g')
            continue;
        runs.push_back({current, start, line.triangles});
        current = line.group = vyr::obtainGroup(model, line.name.c_str());
        start = line.triangles;
    }
    runs.push_back({current, start, model->trianglecount});
    for (const Run& run : runs)
        run.group->trianglecount += static_cast<uint32_t>(run.end - run.start);
    for (VyrGroup* group = model->groups; group; group = group->next) {
        group->triangleidx = vyr::allocateMapped<uint32_t>(group->trianglecount);
        group->trianglecount = 0;
    }
    for (const Run& run : runs)
        for (uint64_t triangle = run.start; triangle < run.end; triangle++)
            run.group->triangleidx[run.group->trianglecount++] = static_cast<uint32_t>(triangle);
}

// The group and material lines in file order, as the filling pass takes them.
void takeMaterials(VyrModel* model, const OnceStore& store)
{
    VyrGroup* current = vyrLookupGroup(model, "default");
    uint32_t material = 0;
    for (const NamingLine& line : store.lines) {
        if (line.kind == 'g') {
            line.group->material = material;
            current = line.group;
        } else if (line.kind == 'u') {
            material = materialLine(model, line.name.c_str(), current);
        }
    }
}

template <typename T>
void fit(vyr::Growing<T>* array)
{
    if (array->data) {
        array->data = static_cast<T*>(vyr::shrink(array->data, array->size, sizeof(T)));
        array->capacity = array->size;
        array->mapped = std::min(array->mapped, array->size);
    }
}

// The array for the model; an empty one as the passes allocate it.
template <typename T>
T* released(vyr::Growing<T>* array)
{
    T* data = array->data ? array->data : vyr::allocateArray<T>(0);
    *array = {};
    return data;
}

// The entries of a place, as the passes allocate them: none for a kind without entries, save the
// vertices, which always have their entry 0.
float* releasedEntries(vyr::OnePass* pass, int place, uint32_t* count)
{
    *count = static_cast<uint32_t>(vyr::entriesRead(*pass, place));
    return *count > 0 || place == VERTEX ? released(&pass->entries[place]) : nullptr;
}

OnceResult readInOnePass(VyrModel* model, Scanner* scanner, const vyr::ReadSettings& settings,
                         const vyr::Files& files, vyr::Progress* progress, Error* error)
{
    OnceStore store;
    try {
        if (!readStatementsOnce(scanner, &store, progress) || !totalsAgree(store.pass))
            return ONCE_UNSURE;
    } catch (const std::bad_alloc&) {
        // Growing arrays may need more than counted ones: the two passes try with those.
        return ONCE_UNSURE;
    }
    vyr::OnePass* pass = &store.pass;
    // At their final sizes before the libraries are read, as the passes have them then.
    for (vyr::Growing<float>& entries : pass->entries)
        fit(&entries);
    fit(&pass->triangles);
    if (!readLibraries(model, store, files, settings.blockSize, error))
        return ONCE_FAILED;
    model->vertices = releasedEntries(pass, VERTEX, &model->vertexcount);
    model->uvs = releasedEntries(pass, TEXTURE, &model->uvcount);
    model->normals = releasedEntries(pass, NORMAL, &model->normalcount);
    model->trianglecount = static_cast<uint32_t>(pass->triangles.size);
    model->triangles = released(&pass->triangles);
    makeGroups(model, &store);
    takeMaterials(model, store);
    return ONCE_READ;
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

// ---- Reading on threads ----
// The file is cut into chunks at line starts. Each chunk is counted on its own from its first
// token, as the counting pass would count it from there; the results join in file order, where a
// chunk whose first token is not where the statements before it really end (a long line cut into
// tokens, a face reading its numbers on the next line, a continued line) is counted again from
// there. Each chunk is then filled at the offsets the counts give. A chunk whose filling cannot be
// shown to read what its counting counted (a vertex line that the exact rules read: the passes
// read those differently) ends the threads' part: one thread fills the rest from there.

// Files smaller than this are read on one thread: starting threads would cost more than they save.
constexpr uint64_t kThreadedFrom = 4 << 20;
constexpr uint64_t kMinChunk = 1 << 20;
constexpr uint64_t kMaxChunk = 64 << 20;
// Chunk boundaries are looked for with small windows.
constexpr size_t kProbeBlock = 4096;

// A group, library or material line of a chunk, kept for its effect in file order.
struct LineEvent {
    char kind;          // 'g', or 'm' (counting) or 'u' (filling)
    std::string name;
    uint32_t triangles; // counting: those after a group line, up to the next one of the chunk
};

// Triangles of one group in a row, and where they go in its list.
struct Segment {
    VyrGroup* group;
    uint32_t start;
    uint32_t count;
};

struct CountChunk {
    uint64_t from, to;      // its statements are those whose tokens start in [from, to)
    bool done;              // counted from begin; false when its thread could not open the input
    uint64_t begin, end;    // its first token, and the token after its last statement
    vyr::Counts counts;
    uint32_t leadTriangles; // before its first group line
    std::deque<LineEvent> lines;
    Error error;
    bool readFailed;
    // Set by the join: what the statements before it gave.
    uint32_t readBefore[3];
    uint32_t trianglesBefore;
    std::vector<Segment> segments; // the group current at begin, then one per group line
};

struct FillChunk {
    bool confirmed; // read exactly what its counting counted, to its end
    std::deque<LineEvent> lines;
    Error error;
};

struct ChunkCountLines {
    CountChunk* chunk;

    uint32_t* group(const char* name)
    {
        chunk->lines.push_back({'g', name, 0});
        return &chunk->lines.back().triangles;
    }

    bool library(const char* name, Error*)
    {
        chunk->lines.push_back({'m', name, 0});
        return true;
    }
};

void countChunk(CountChunk* chunk, Scanner* scanner, uint64_t start, const vyr::ReadSettings& settings, Pace* pace)
{
    chunk->lines.clear();
    chunk->error = Error{};
    chunk->leadTriangles = 0;
    chunk->done = vyr::seekScanner(scanner, start);
    Counting counting;
    counting.counts = {0, 0, 0, 0, &chunk->leadTriangles};
    ChunkCountLines lines = {chunk};
    chunk->begin = vyr::tokenOffset(scanner);
    countStatements(scanner, &counting, &lines, chunk->to, settings, pace, &chunk->error);
    chunk->counts = counting.counts;
    chunk->end = vyr::tokenOffset(scanner);
    chunk->readFailed = scanner->readFailed;
}

void enterSegment(Filling* filling, const Segment& segment)
{
    filling->fill.list = segment.group->triangleidx;
    filling->fill.filled = segment.start;
    filling->fill.room = segment.start + segment.count;
}

// The chunk's group lines move on through the segments its counting found; material lines wait
// for the join. A vertex line of the exact rules stops the chunk unconfirmed.
struct ChunkFillLines {
    FillChunk* chunk;
    const std::vector<Segment>* segments;
    size_t segment;

    bool entry()
    {
        chunk->confirmed = false;
        return false;
    }

    bool group(Filling* filling, const char* name)
    {
        chunk->lines.push_back({'g', name, 0});
        if (++segment == segments->size()) {
            chunk->confirmed = false;
            return false;
        }
        enterSegment(filling, (*segments)[segment]);
        return true;
    }

    void material(Filling*, const char* name) { chunk->lines.push_back({'u', name, 0}); }
};

// Maps the pages of the model's arrays that the chunk fills, on the chunk's thread (see prefault).
void prefaultChunk(const VyrModel* model, const CountChunk& counted)
{
    float* arrays[] = {model->vertices, model->uvs, model->normals};
    const uint64_t counts[] = {model->vertexcount, model->uvcount, model->normalcount};
    const uint64_t read[] = {counted.counts.vertices, counted.counts.uvs, counted.counts.normals};
    for (int place = VERTEX; place <= NORMAL; place++) {
        // Entries past the array's count are read and dropped.
        uint64_t first = counted.readBefore[place] + 1;
        uint64_t last = std::min(first + read[place], counts[place] + 1);
        size_t entryBytes = sizeof(float) * vyr::kEntrySize[place];
        if (arrays[place] && first < last)
            vyr::prefault(arrays[place], first * entryBytes, last * entryBytes);
    }
    vyr::prefault(model->triangles, counted.trianglesBefore * sizeof(VyrTriangle),
                  std::min<uint64_t>(counted.trianglesBefore + counted.counts.triangles, model->trianglecount) *
                      sizeof(VyrTriangle));
}

void fillChunk(FillChunk* chunk, Scanner* scanner, const CountChunk& counted, VyrModel* model,
               const std::vector<uint32_t>& capacities, const vyr::ReadSettings& settings, Pace* pace)
{
    prefaultChunk(model, counted);
    chunk->confirmed = vyr::seekScanner(scanner, counted.begin);
    Filling filling = {{model, {counted.readBefore[0], counted.readBefore[1], counted.readBefore[2]},
                        counted.trianglesBefore, nullptr, 0, 0},
                       scanner, &chunk->error, &capacities, nullptr, 0};
    enterSegment(&filling, counted.segments[0]);
    ChunkFillLines lines = {chunk, &counted.segments, 0};
    bool read = chunk->confirmed && fillStatements(scanner, &filling, &lines, counted.to, settings, pace);
    const uint64_t counts[] = {counted.counts.vertices, counted.counts.uvs, counted.counts.normals};
    for (int place = VERTEX; place <= NORMAL; place++)
        read = read && filling.fill.read[place] - counted.readBefore[place] == counts[place];
    chunk->confirmed = read && lines.segment + 1 == counted.segments.size() && !scanner->readFailed &&
                       filling.fill.triangles - counted.trianglesBefore == counted.counts.triangles &&
                       vyr::tokenOffset(scanner) == counted.end;
}

struct Threaded {
    const char* path;
    const vyr::Files* files;
    const vyr::ReadSettings* settings;
    unsigned threads;
    uint64_t size;
    std::vector<std::unique_ptr<Scanner>> scanners; // one per thread, opened by it when it starts
    std::vector<CountChunk> chunks;
    std::atomic<uint64_t> scanned{0};

    // The thread's scanner, or null when the input cannot be opened again.
    Scanner* scannerOf(unsigned worker)
    {
        if (!scanners[worker]) {
            std::unique_ptr<Scanner> scanner(new Scanner);
            if (vyr::openScanner(scanner.get(), path, files->access, files->obj, settings->blockSize) != vyr::OPENED)
                return nullptr;
            scanners[worker] = std::move(scanner);
        }
        return scanners[worker].get();
    }

    // Runs work on every chunk; the calling thread shows the progress of pass.
    void run(int pass, vyr::Progress* progress, const std::function<void(Scanner*, Pace*, size_t)>& work)
    {
        scanned = 0;
        vyr::runChunks(chunks.size(), threads, [&](unsigned worker, size_t chunk) {
            Pace pace = {worker == 0 ? progress : nullptr, &scanned, size, pass, chunks[chunk].from};
            if (Scanner* scanner = scannerOf(worker)) {
                work(scanner, &pace, chunk);
                pace.update(*scanner);
            }
        });
    }
};

void cutIntoChunks(Threaded* threaded, Scanner* probe, uint64_t size, uint64_t chunkSize)
{
    size_t count = static_cast<size_t>((size + chunkSize - 1) / chunkSize);
    std::vector<uint64_t> starts = {0};
    for (size_t k = 1; k < count; k++) {
        uint64_t start = vyr::lineStartAfter(probe, k * chunkSize, kProbeBlock * 16);
        if (start > starts.back() && start < size)
            starts.push_back(start);
    }
    threaded->chunks.resize(starts.size());
    for (size_t k = 0; k < starts.size(); k++) {
        threaded->chunks[k].from = starts[k];
        threaded->chunks[k].to = k + 1 < starts.size() ? starts[k + 1] : UINT64_MAX;
    }
}

// Joins the counted chunks in file order, counting again the ones that started at the wrong place.
bool joinCounts(Threaded* threaded, VyrModel* model, Scanner* scanner, Error* error)
{
    Libraries libraries;
    CountLines lines = {model, &libraries, threaded->files, threaded->settings->blockSize};
    VyrGroup* current = vyr::obtainGroup(model, "default");
    vyr::Counts total = {0, 0, 0, 0, nullptr};
    Pace quiet = {nullptr, nullptr, 0, 0, 0};
    uint64_t expected = 0;
    for (CountChunk& chunk : threaded->chunks) {
        // The first chunk starts where the file does, wherever its first token is.
        if (!chunk.done || (chunk.from > 0 && chunk.begin != expected))
            countChunk(&chunk, scanner, expected, *threaded->settings, &quiet);
        const uint64_t before[] = {total.vertices, total.uvs, total.normals};
        for (int place = VERTEX; place <= NORMAL; place++)
            chunk.readBefore[place] = static_cast<uint32_t>(before[place]);
        chunk.trianglesBefore = static_cast<uint32_t>(total.triangles);
        chunk.segments.assign(1, Segment{current, current->trianglecount, chunk.leadTriangles});
        current->trianglecount += chunk.leadTriangles;
        for (const LineEvent& line : chunk.lines) {
            if (line.kind == 'm') {
                if (!lines.library(line.name.c_str(), error))
                    return false;
                continue;
            }
            current = vyr::obtainGroup(model, line.name.c_str());
            chunk.segments.push_back(Segment{current, current->trianglecount, line.triangles});
            current->trianglecount += line.triangles;
        }
        total.vertices += chunk.counts.vertices;
        total.uvs += chunk.counts.uvs;
        total.normals += chunk.counts.normals;
        total.triangles += chunk.counts.triangles;
        if (chunk.error.failed) {
            *error = chunk.error;
            return false;
        }
        if (chunk.readFailed)
            return cannotOpen(threaded->path, error);
        expected = chunk.end;
    }
    return finishCounting(model, total, &libraries, error);
}

// Zeroes everything the chunks from chunk on may have stored, and sets every group's list count
// to what the chunks before it stored, for one thread to fill on from there.
void restartAt(Threaded* threaded, VyrModel* model, size_t chunk, const std::vector<uint32_t>& capacities)
{
    const CountChunk& from = threaded->chunks[chunk];
    float* arrays[] = {model->vertices, model->uvs, model->normals};
    const uint32_t counts[] = {model->vertexcount, model->uvcount, model->normalcount};
    const int sizes[] = {3, 2, 3};
    for (int place = VERTEX; place <= NORMAL; place++)
        if (arrays[place] && from.readBefore[place] < counts[place])
            std::memset(arrays[place] + (size_t{from.readBefore[place]} + 1) * sizes[place], 0,
                        sizeof(float) * sizes[place] * (counts[place] - from.readBefore[place]));
    std::memset(model->triangles + from.trianglesBefore, 0,
                sizeof(VyrTriangle) * (model->trianglecount - from.trianglesBefore));
    for (VyrGroup* group = model->groups; group; group = group->next)
        group->trianglecount = 0;
    for (size_t k = 0; k < chunk; k++)
        for (const Segment& segment : threaded->chunks[k].segments)
            segment.group->trianglecount += segment.count;
    size_t position = 0;
    for (VyrGroup* group = model->groups; group; group = group->next, position++)
        std::memset(group->triangleidx + group->trianglecount, 0,
                    sizeof(uint32_t) * (capacities[position] - group->trianglecount));
}

// Fills the chunks on threads and joins them in file order: their material and group lines take
// effect, and the first error wins; from the first chunk not confirmed on, one thread fills.
bool fillOnThreads(Threaded* threaded, VyrModel* model, Scanner* scanner, const std::vector<uint32_t>& capacities,
                   vyr::Progress* progress, Error* error)
{
    std::vector<FillChunk> fills(threaded->chunks.size());
    threaded->run(1, progress, [&](Scanner* own, Pace* pace, size_t chunk) {
        fillChunk(&fills[chunk], own, threaded->chunks[chunk], model, capacities, *threaded->settings, pace);
    });
    VyrGroup* current = vyrLookupGroup(model, "default");
    uint32_t material = 0;
    for (size_t k = 0; k < fills.size(); k++) {
        const FillChunk& fill = fills[k];
        if (!fill.confirmed && !fill.error.failed) {
            const CountChunk& from = threaded->chunks[k];
            restartAt(threaded, model, k, capacities);
            Filling filling = {{model, {from.readBefore[0], from.readBefore[1], from.readBefore[2]},
                                from.trianglesBefore, nullptr, 0, 0},
                               scanner, error, &capacities, nullptr, material};
            filling.enterGroup(current);
            return (vyr::seekScanner(scanner, from.begin) || cannotOpen(threaded->path, error)) &&
                   fillToEnd(scanner, &filling, *threaded->settings, progress) &&
                   readToEnd(*scanner, threaded->path, error);
        }
        for (const LineEvent& line : fill.lines) {
            if (line.kind == 'u') {
                material = materialLine(model, line.name.c_str(), current);
            } else if (VyrGroup* group = groupLine(model, line.name.c_str(), material)) {
                current = group;
            }
        }
        if (fill.error.failed) {
            *error = fill.error;
            return false;
        }
    }
    size_t position = 0;
    for (VyrGroup* group = model->groups; group; group = group->next, position++)
        group->trianglecount = capacities[position];
    return true;
}

// The threads a read of size bytes uses, and the size of their chunks; 1 for a read on one thread.
unsigned threadsFor(const vyr::ReadSettings& settings, uint64_t size, uint64_t* chunkSize)
{
    unsigned threads = vyr::readerThreads(settings.threads);
    *chunkSize = settings.chunkSize;
    if (*chunkSize == 0) {
        if (size < kThreadedFrom)
            return 1;
        *chunkSize = std::max(kMinChunk, std::min(kMaxChunk, size / (uint64_t{threads} * 4)));
    }
    uint64_t chunks = (size + *chunkSize - 1) / *chunkSize;
    return settings.exact ? 1 : static_cast<unsigned>(std::min<uint64_t>(threads, chunks));
}

// Both passes on threads; the model's arrays are allocated in between.
bool readOnThreads(Threaded* threaded, VyrModel* model, Scanner* scanner, uint64_t chunkSize,
                   std::vector<uint32_t>* capacities, vyr::Progress* progress, Error* error)
{
    {
        Scanner probe;
        if (vyr::openScanner(&probe, threaded->path, threaded->files->access, threaded->files->obj,
                             std::min(kProbeBlock, std::max<size_t>(threaded->settings->blockSize, 1))) != vyr::OPENED)
            return cannotOpen(threaded->path, error);
        cutIntoChunks(threaded, &probe, threaded->size, chunkSize);
    }
    threaded->scanners.resize(threaded->threads);
    threaded->run(0, progress, [&](Scanner* own, Pace* pace, size_t chunk) {
        countChunk(&threaded->chunks[chunk], own, threaded->chunks[chunk].from, *threaded->settings, pace);
    });
    if (!joinCounts(threaded, model, scanner, error))
        return false;
    allocateArrays(model, capacities);
    return fillOnThreads(threaded, model, scanner, *capacities, progress, error);
}

VyrModel* newModel(const char* path)
{
    VyrModel* model = vyr::allocateArray<VyrModel>(1);
    // Freed with it should the copy fail.
    std::unique_ptr<VyrModel, void (*)(VyrModel*)> owned(model, vyrFreeModel);
    model->filepath = vyr::copyString(path);
    return owned.release();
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
        OpenResult opened = openScanner(&scanner, path, files.access, files.obj, settings.blockSize);
        if (opened != OPENED) {
            failToOpen(opened, path, error);
            return nullptr;
        }
        std::unique_ptr<VyrModel, void (*)(VyrModel*)> model(newModel(path), vyrFreeModel);
        std::vector<uint32_t> capacities;
        uint64_t chunkSize;
        unsigned threads = threadsFor(settings, scanner.size, &chunkSize);
        if (threads > 1) {
            Threaded threaded = {path, &files, &settings, threads, scanner.size, {}, {}};
            return readOnThreads(&threaded, model.get(), &scanner, chunkSize, &capacities, &progress, error)
                       ? model.release()
                       : nullptr;
        }
        if (settings.onePass && !settings.exact) {
            OnceResult once = readInOnePass(model.get(), &scanner, settings, files, &progress, error);
            if (settings.readInOnePass)
                *settings.readInOnePass = once != ONCE_UNSURE;
            if (once != ONCE_UNSURE)
                return once == ONCE_READ ? model.release() : nullptr;
            progress.continueInRest();
            model.reset(newModel(path));
            if (!rewindScanner(&scanner)) {
                cannotOpen(path, error);
                return nullptr;
            }
        }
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
