// The OBJ reader's entry: on one thread, one pass into growing arrays is tried first; a file that it
// cannot show to read as the two passes read it goes back to them: a counting pass sizes every
// array, a filling pass stores the numbers, triangles, group lists and group materials. Large files
// are read on threads (readthreads.cpp).
#include "passes.h"
#include "testhooks.h"
#include "threads.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace vyr {

namespace {

// Counts past what a 32-bit field holds end the read, naming the kind.
bool countsFit(const VyrModel* model, const uint64_t (&counts)[4], Error* error)
{
    const char* const kinds[] = {"vertices", "texture coordinates", "normals", "triangles"};
    for (int kind = 0; kind < 4; kind++)
        if (counts[kind] > countLimit()) {
            fail(error, stderr, "vyrReadOBJ() failed: \"%s\": more than %llu %s.\n", model->filepath,
                      static_cast<unsigned long long>(countLimit()), kinds[kind]);
            return false;
        }
    return true;
}

} // namespace

bool finishCounting(VyrModel* model, const Counts& counts, Libraries* libraries, Error* error)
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

void allocateArrays(VyrModel* model, std::vector<uint32_t>* capacities)
{
    model->vertices = allocateArray<float>(3 * (size_t{model->vertexcount} + 1));
    if (model->normalcount > 0)
        model->normals = allocateArray<float>(3 * (size_t{model->normalcount} + 1));
    if (model->uvcount > 0)
        model->uvs = allocateArray<float>(2 * (size_t{model->uvcount} + 1));
    model->triangles = allocateArray<VyrTriangle>(model->trianglecount);
    for (VyrGroup* group = model->groups; group; group = group->next)
        capacities->push_back(group->trianglecount);
    for (VyrGroup* group = model->groups; group; group = group->next) {
        group->triangleidx = allocateArray<uint32_t>(group->trianglecount);
        group->trianglecount = 0;
    }
}

VyrGroup* groupLine(VyrModel* model, const char* name, uint32_t material)
{
    VyrGroup* group = vyrLookupGroup(model, name);
    if (group)
        group->material = material;
    return group;
}

uint32_t materialLine(VyrModel* model, const char* name, VyrGroup* group, FaceRuns* runs, uint64_t triangle)
{
    uint32_t material = vyrFindMaterial(model, name);
    group->material = material;
    runs->set(FaceRuns::MATERIAL, triangle, material);
    runs->materialLines = true;
    return material;
}

void freeExtras(Extras* extras)
{
    std::free(extras->colours.data);
    std::free(extras->segments.data);
    std::free(extras->points.data);
    std::free(extras->polygons.data);
    *extras = {};
}

namespace {

template <typename T>
void appendAll(Growing<T>* into, const Growing<T>& from)
{
    if (from.size > 0)
        std::copy_n(from.data, from.size, append(into, from.size));
}

// The items of list as a new array for the model, or null for none.
template <typename T>
T* arrayOf(const Growing<T>& list, uint32_t* count)
{
    *count = 0;
    if (list.size == 0)
        return nullptr;
    T* array = allocateArray<T>(list.size);
    std::copy_n(list.data, list.size, array);
    *count = static_cast<uint32_t>(list.size);
    return array;
}

} // namespace

void joinExtras(Extras* into, const Extras& from)
{
    appendAll(&into->colours, from.colours);
    appendAll(&into->segments, from.segments);
    appendAll(&into->points, from.points);
    appendAll(&into->polygons, from.polygons);
}

void takeExtras(VyrModel* model, const Extras& extras, unsigned threads)
{
    splitConcaveFaces(model, extras.polygons, threads);
    if (extras.colours.size > 0) {
        size_t floats = 3 * (size_t{model->vertexcount} + 1);
        model->colors = allocateArray<float>(floats);
        std::fill_n(model->colors, floats, 1.0f);
        for (size_t i = 0; i < extras.colours.size; i++)
            std::copy_n(extras.colours.data[i].rgb, 3, model->colors + 3 * size_t{extras.colours.data[i].vertex});
    }
    model->segments = arrayOf(extras.segments, &model->segmentcount);
    model->points = arrayOf(extras.points, &model->pointcount);
}

void FaceRuns::set(Kind kind, uint64_t triangle, uint32_t value)
{
    std::vector<VyrRun>& stretch = runs[kind];
    uint32_t first = static_cast<uint32_t>(triangle);
    if (!stretch.empty() && stretch.back().first == first)
        stretch.pop_back();
    uint32_t current = stretch.empty() ? 0 : stretch.back().value;
    if (value != current)
        stretch.push_back({first, value});
}

void FaceRuns::objectLine(uint64_t triangle, const char* name)
{
    if (objects.empty() && triangle > 0) {
        objects.emplace_back();
        objectIndex.emplace("", 0);
    }
    auto found = objectIndex.emplace(name, static_cast<uint32_t>(objects.size())).first;
    if (found->second == objects.size())
        objects.emplace_back(name);
    set(OBJECT, triangle, found->second);
}

namespace {

// The runs that faces joined: those set after the last face give way.
VyrRun* copyRuns(const std::vector<VyrRun>& stretch, uint32_t triangles, uint32_t* count)
{
    size_t joined = stretch.size();
    while (joined > 0 && stretch[joined - 1].first >= triangles)
        joined--;
    *count = 0;
    if (joined == 0)
        return nullptr;
    VyrRun* copy = allocateArray<VyrRun>(joined);
    std::copy(stretch.begin(), stretch.begin() + joined, copy);
    *count = static_cast<uint32_t>(joined);
    return copy;
}

} // namespace

void FaceRuns::handTo(VyrModel* model) const
{
    model->materialruns = copyRuns(runs[MATERIAL], model->trianglecount, &model->materialruncount);
    if (materialLines && !model->materialruns)
        model->materialruns = allocateArray<VyrRun>(0);
    model->objectruns = copyRuns(runs[OBJECT], model->trianglecount, &model->objectruncount);
    model->smoothingruns = copyRuns(runs[SMOOTHING], model->trianglecount, &model->smoothingruncount);
    if (objects.empty())
        return;
    // Counted before the names are copied, so that the model frees those made when one fails.
    model->objects = allocateArray<char*>(objects.size());
    model->objectcount = static_cast<uint32_t>(objects.size());
    for (size_t i = 0; i < objects.size(); i++)
        model->objects[i] = copyString(objects[i].c_str());
}

bool fillToEnd(Scanner* scanner, Filling* filling, const ReadSettings& settings, Progress* progress)
{
    FillLines lines;
    FillSink<FillLines> sink = {filling, &lines};
    Pace pace = {progress, nullptr, scanner->size, 1, 0};
    if (!readStatements(scanner, &sink, UINT64_MAX, settings, &pace))
        return false;
    filling->leaveGroup();
    filling->fill.model->trianglecount = filling->fill.triangles;
    return true;
}

bool cannotOpen(const char* path, Error* error)
{
    failFile(error, "vyrReadOBJ() failed: can't open data file \"%s\".\n", path);
    return false;
}

bool failToOpen(OpenResult opened, const char* path, Error* error)
{
    if (opened == NOT_REREADABLE) {
        failFile(error, "vyrReadOBJ() failed: can't read \"%s\": the reader needs a regular file it can read twice.\n",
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

namespace {

// Counts through the statements to the end; the libraries are read as their lines come.
bool countPass(VyrModel* model, Scanner* scanner, const ReadSettings& settings, const Files& files,
               Progress* progress, Error* error)
{
    Libraries libraries;
    CountLines lines = {model, &libraries, &files, settings.blockSize};
    Counting<CountLines> counting = {{0, 0, 0, 0, &obtainGroup(model, "default")->trianglecount}, &lines, error};
    Pace pace = {progress, nullptr, scanner->size, 0, 0};
    return readStatements(scanner, &counting, UINT64_MAX, settings, &pace) &&
           finishCounting(model, counting.counts, &libraries, error);
}

bool fillPass(VyrModel* model, Scanner* scanner, const ReadSettings& settings,
              const std::vector<uint32_t>& capacities, Progress* progress, Error* error)
{
    FaceRuns runs;
    OwnedExtras extras;
    Filling filling = {{model, {0, 0, 0}, 0, nullptr, 0, 0, &extras.lists, false, 0, nullptr}, scanner, error, &capacities, nullptr, 0, &runs};
    filling.enterGroup(vyrLookupGroup(model, "default"));
    if (!fillToEnd(scanner, &filling, settings, progress))
        return false;
    runs.handTo(model);
    takeExtras(model, extras.lists, 1);
    return true;
}

// Tried first on one thread: most files are read without counting them first (see readFast).
// Naming lines wait for the end of the pass, where the groups are made as the counting pass makes
// them, the libraries read and the materials looked up in file order, as the passes do it. Up to
// then nothing has been printed, so the read can still go back.

enum OnceResult { ONCE_READ, ONCE_FAILED, ONCE_UNSURE };

// A naming line, kept for its effect at the end.
struct NamingLine {
    char kind;          // 'g', 'm', 'u', 'o' or 's'
    std::string name;   // but 's'
    uint64_t triangles; // the triangles stored before it
    VyrGroup* group;    // 'g': its group, once the groups are made
    uint32_t value;     // 's': the smoothing group
};

// Owns what the one pass stores, until the model takes it.
struct OnceStore {
    OnePass pass = {};
    std::vector<NamingLine> lines;

    OnceStore() = default;
    OnceStore(const OnceStore&) = delete;
    OnceStore& operator=(const OnceStore&) = delete;
    ~OnceStore()
    {
        for (Growing<float>& entries : pass.entries)
            std::free(entries.data);
        std::free(pass.triangles.data);
        freeExtras(&pass.extras);
    }
};

// The one pass as a sink of the exact rules' naming lines, the only statements it hands them: each
// is kept for the end of the pass.
struct OnceNaming {
    OnceStore* store;

    bool keep(char kind, const char* name, uint32_t value = 0)
    {
        store->lines.push_back({kind, name, store->pass.triangles.size, nullptr, value});
        return true;
    }
    bool group(const char* name) { return keep('g', name); }
    bool library(const char* name) { return keep('m', name); }
    bool material(const char* name) { return keep('u', name); }
    bool object(const char* name) { return keep('o', name); }
    bool smoothing(uint32_t group) { return keep('s', "", group); }
};

// The statements to the end of the input; false when one of them sends the read back.
bool readStatementsOnce(Scanner* scanner, OnceStore* store, Progress* progress)
{
    for (int place = VERTEX; place <= NORMAL; place++)
        std::fill_n(append(&store->pass.entries[place], kEntrySize[place]), kEntrySize[place], 0.0f);
    char token[kLineSize];
    OnceNaming naming = {store};
    Pace pace = {progress, nullptr, scanner->size, 0, 0, 1};
    for (;;) {
        while (readFast(scanner, &store->pass, UINT64_MAX))
            pace.update(*scanner);
        char kind = wholeNamingLine(scanner);
        if (kind == 0 && (readOnceLastLine(scanner, &store->pass) || readOnceExactVertex(scanner, &store->pass)))
            continue;
        if (kind == 0)
            return peekChar(scanner) == EOF && !scanner->readFailed;
        readToken(scanner, token);
        readNamingLine(scanner, kind, &naming);
        pace.update(*scanner);
    }
}

// Whether the totals let every stored number stand: each names an entry of an array that the model
// has, and every count fits its field. Otherwise the two passes read the file and report it.
bool totalsAgree(const OnePass& pass)
{
    if (pass.triangles.size > countLimit())
        return false;
    for (int place = VERTEX; place <= NORMAL; place++) {
        uint64_t total = entriesRead(pass, place);
        if (total > countLimit() ||
            (pass.given[place] && (total == 0 || static_cast<uint64_t>(pass.largest[place]) > total)))
            return false;
    }
    return true;
}

// The libraries of the library lines, in file order, as the counting pass reads them.
bool readLibraries(VyrModel* model, const OnceStore& store, const Files& files, size_t blockSize, Error* error)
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
    VyrGroup* current = obtainGroup(model, "default");
    uint64_t start = 0;
    for (NamingLine& line : store->lines) {
        if (line.kind != 'g')
            continue;
        runs.push_back({current, start, line.triangles});
        current = line.group = obtainGroup(model, line.name.c_str());
        start = line.triangles;
    }
    runs.push_back({current, start, model->trianglecount});
    for (const Run& run : runs)
        run.group->trianglecount += static_cast<uint32_t>(run.end - run.start);
    for (VyrGroup* group = model->groups; group; group = group->next) {
        group->triangleidx = allocateMapped<uint32_t>(group->trianglecount);
        group->trianglecount = 0;
    }
    for (const Run& run : runs)
        for (uint64_t triangle = run.start; triangle < run.end; triangle++)
            run.group->triangleidx[run.group->trianglecount++] = static_cast<uint32_t>(triangle);
}

// The group, material, object and smoothing lines in file order, as the filling pass takes them.
void takeMaterials(VyrModel* model, const OnceStore& store)
{
    VyrGroup* current = vyrLookupGroup(model, "default");
    uint32_t material = 0;
    FaceRuns runs;
    for (const NamingLine& line : store.lines) {
        if (line.kind == 'g') {
            line.group->material = material;
            current = line.group;
        } else if (line.kind == 'u') {
            material = materialLine(model, line.name.c_str(), current, &runs, line.triangles);
        } else if (line.kind == 'o') {
            runs.objectLine(line.triangles, line.name.c_str());
        } else if (line.kind == 's') {
            runs.set(FaceRuns::SMOOTHING, line.triangles, line.value);
        }
    }
    runs.handTo(model);
}

template <typename T>
void fit(Growing<T>* array)
{
    if (array->data) {
        array->data = static_cast<T*>(shrink(array->data, array->size, sizeof(T)));
        array->capacity = array->size;
        array->mapped = std::min(array->mapped, array->size);
    }
}

// The array for the model; an empty one as the passes allocate it.
template <typename T>
T* released(Growing<T>* array)
{
    T* data = array->data ? array->data : allocateArray<T>(0);
    *array = {};
    return data;
}

// The entries of a place, as the passes allocate them: none for a kind without entries, save the
// vertices, which always have their entry 0.
float* releasedEntries(OnePass* pass, int place, uint32_t* count)
{
    *count = static_cast<uint32_t>(entriesRead(*pass, place));
    return *count > 0 || place == VERTEX ? released(&pass->entries[place]) : nullptr;
}

OnceResult readInOnePass(VyrModel* model, Scanner* scanner, const ReadSettings& settings,
                         const Files& files, Progress* progress, Error* error)
{
    OnceStore store;
    try {
        if (!readStatementsOnce(scanner, &store, progress) || !totalsAgree(store.pass))
            return ONCE_UNSURE;
    } catch (const std::bad_alloc&) {
        // Growing arrays may need more than counted ones: the two passes try with those.
        return ONCE_UNSURE;
    }
    OnePass* pass = &store.pass;
    // At their final sizes before the libraries are read, as the passes have them then.
    for (Growing<float>& entries : pass->entries)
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
    takeExtras(model, pass->extras, 1);
    return ONCE_READ;
}

VyrModel* newModel(const char* path)
{
    VyrModel* model = allocateArray<VyrModel>(1);
    // Freed with it should the copy fail.
    std::unique_ptr<VyrModel, void (*)(VyrModel*)> owned(model, vyrFreeModel);
    model->filepath = copyString(path);
    return owned.release();
}

} // namespace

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
        uint64_t chunkSize;
        unsigned threads = threadsFor(settings, scanner.size, &chunkSize);
        if (threads > 1)
            return readOnThreads(path, files, settings, threads, chunkSize, model.get(), &scanner, &progress, error)
                       ? model.release()
                       : nullptr;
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
        bool read = countPass(model.get(), &scanner, settings, files, &progress, error) &&
                    readToEnd(scanner, path, error) && (rewindScanner(&scanner) || cannotOpen(path, error));
        std::vector<uint32_t> capacities;
        if (read) {
            allocateArrays(model.get(), &capacities);
            read = fillPass(model.get(), &scanner, settings, capacities, &progress, error) &&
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
