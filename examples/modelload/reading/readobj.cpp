// The OBJ reader's entry and its two passes on one thread: one pass into growing arrays is tried
// first (readonce.cpp); a file that it cannot show to read as the two passes read it goes back to
// them: a counting pass sizes every array, a filling pass stores the numbers, triangles and group
// lists, and each replays its naming lines (naming.cpp). Large files are read on threads
// (readthreads.cpp).
#include "base.h"
#include "files.h"
#include "growing.h"
#include "naming.h"
#include "passes.h"
#include "polygons.h"
#include "readobj.h"
#include "readonce.h"
#include "readsteps.h"
#include "scan.h"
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
    // The names stand in the order in which finishCounting lists its counts, texture coordinates
    // before normals; a change to one order must be made in the other, or the message names the
    // wrong kind.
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

// Turns the totals of a counting pass into the model's 32-bit counts, which allocateArrays then
// sizes by. The libraries are handed over before the check, so the model has them even when a
// count is too large.
bool finishCounting(VyrModel* model, const Counts& counts, Libraries* libraries, Error* error)
{
    libraries->handTo(model);
    const uint64_t all[] = {counts.vertices, counts.uvs, counts.normals, counts.triangles};
    if (!countsFit(model, all, error))
        return false;
    // The check above has bounded each total, so these casts lose nothing.
    model->vertexcount = static_cast<uint32_t>(counts.vertices);
    model->normalcount = static_cast<uint32_t>(counts.normals);
    model->uvcount = static_cast<uint32_t>(counts.uvs);
    model->trianglecount = static_cast<uint32_t>(counts.triangles);
    return true;
}

// Indices count from 1, so each numbered array has one element more than its count and element 0
// stands unused: 8 vertices take 27 floats, and vertex 8 lies at floats 24 to 26. Widening to
// size_t before adding 1 keeps the sum from wrapping at 32 bits.
void allocateArrays(VyrModel* model, std::vector<uint32_t>* capacities)
{
    model->vertices = allocateArray<float>(3 * (size_t{model->vertexcount} + 1));
    if (model->normalcount > 0)
        model->normals = allocateArray<float>(3 * (size_t{model->normalcount} + 1));
    if (model->uvcount > 0)
        model->uvs = allocateArray<float>(2 * (size_t{model->uvcount} + 1));
    model->triangles = allocateArray<VyrTriangle>(model->trianglecount);
    // Each group's counted triangles are saved in list order before the loop below sets them to
    // zero. From then on trianglecount says how many are stored, and enterGroup finds the limit in
    // capacities by the group's position.
    for (VyrGroup* group = model->groups; group; group = group->next)
        capacities->push_back(group->trianglecount);
    for (VyrGroup* group = model->groups; group; group = group->next) {
        group->triangleidx = allocateArray<uint32_t>(group->trianglecount);
        group->trianglecount = 0;
    }
}

// The lists are emptied once released, so that no pointer to freed memory stays in them.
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

// Copies the items behind those already there, so joining parts in file order keeps file order.
// Vertex numbers inside the items are not shifted here, and from keeps its own arrays, which its
// owner still has to free.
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
        // A vertex without a colour of its own is white. With 4 vertices, 15 floats are set to 1,
        // and a colour for vertex 2 then replaces floats 6 to 8; of two colours for the same
        // vertex the later one stays.
        size_t floats = 3 * (size_t{model->vertexcount} + 1);
        model->colors = allocateArray<float>(floats);
        std::fill_n(model->colors, floats, 1.0f);
        for (size_t i = 0; i < extras.colours.size; i++)
            std::copy_n(extras.colours.data[i].rgb, 3, model->colors + 3 * size_t{extras.colours.data[i].vertex});
    }
    model->segments = arrayOf(extras.segments, &model->segmentcount);
    model->points = arrayOf(extras.points, &model->pointcount);
}

// read and triangles say how much of the file lies before the point where this fill starts, all
// zero for a fill of the whole file. The caller still has to set capacities before enterGroup, or
// the segments, since neither is set here.
Fill startFill(VyrModel* model, const uint32_t (&read)[3], uint32_t triangles, Extras* extras, Scanner* scanner,
               Error* error)
{
    Fill fill;
    fill.model = model;
    std::copy_n(read, 3, fill.read);
    fill.triangles = triangles;
    fill.extras = extras;
    fill.scanner = scanner;
    fill.error = error;
    return fill;
}

// Makes group the one that receives triangles, going on behind those it already has: a group with
// 5 of its 12 stored gets filled 5 and room 12, so a name that comes back later in the file
// overwrites nothing. The group must be in the model's list, as the walk has no other end, and the
// list must keep the order it had when capacities was made.
void enterGroup(Fill* fill, VyrGroup* group)
{
    leaveGroup(fill);
    size_t position = 0;
    for (VyrGroup* at = fill->model->groups; at != group; at = at->next)
        position++;
    fill->currentGroup = group;
    fill->list = group->triangleidx;
    fill->filled = group->trianglecount;
    fill->room = (*fill->capacities)[position];
}

// While a group is current its number of stored triangles is kept up to date only in fill->filled,
// so it has to be written back before another group is entered and at the end of the pass.
void leaveGroup(Fill* fill)
{
    if (fill->currentGroup)
        fill->currentGroup->trianglecount = fill->filled;
}

// Limits the fill to one stretch of the group's list: start 40 and count 10 fill entries 40 to 49,
// with room 50. The group's own trianglecount is neither read nor changed.
void enterSegment(Fill* fill, const Segment& segment)
{
    fill->list = segment.group->triangleidx;
    fill->filled = segment.start;
    fill->room = segment.start + segment.count;
}

bool Fill::group(const char* name)
{
    // Kept with the number of triangles stored so far, so that the replay after the pass knows
    // where among the faces the line stood.
    keepNamingLine(&lines, 'g', name, triangles);
    if (segments) {
        // Segments are taken in order, one for each group line; a line beyond the last one stops
        // the pass.
        if (++currentSegment == segments->size())
            return false;
        enterSegment(this, (*segments)[currentSegment]);
    } else if (VyrGroup* named = vyrLookupGroup(model, name)) {
        enterGroup(this, named);
    }
    return true;
}

// place 0 is the vertex, 1 the texture coordinate and 2 the normal. The line number is worked out
// from the scanner's offset only here, so reading need not count lines for it. The result is false
// in every case, for the caller to return.
bool Fill::outOfRange(int place, int64_t number)
{
    const uint32_t counts[] = {model->vertexcount, model->uvcount, model->normalcount};
    uint32_t line = lineAt(scanner, scanOffset(*scanner));
    fail(error, stderr, "vyrReadOBJ() failed: \"%s\", line %u: %s index %lld out of range 1 to %u.\n", model->filepath,
         line, kPlaceNames[place], static_cast<long long>(number), counts[place]);
    return false;
}

bool fillToEnd(Scanner* scanner, Fill* fill, const ReadSettings& settings, Progress* progress)
{
    Pace pace = {progress, nullptr, scanner->size, 1, 0};
    if (!readStatements(scanner, fill, UINT64_MAX, settings, &pace))
        return false;
    leaveGroup(fill);
    // The model ends with the number of triangles stored, which replaces the number counted.
    fill->model->trianglecount = fill->triangles;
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

// Counts through the statements to the end, then replays their naming lines. The pass's error is
// its own until then: a library line before it is read first, and fails first.
bool countPass(VyrModel* model, Scanner* scanner, const ReadSettings& settings, const Files& files,
               Progress* progress, Error* error)
{
    Error failed = {};
    Counts counts;
    counts.error = &failed;
    Pace pace = {progress, nullptr, scanner->size, 0, 0};
    bool read = readStatements(scanner, &counts, UINT64_MAX, settings, &pace);
    CountedNames names = {model, &files, settings.blockSize, {}, obtainGroup(model, "default")};
    // The replay also runs after a failed pass, and its own error wins, because the lines it
    // replays stood before the place where the pass stopped.
    if (!replayCounted(&names, &counts.lines, counts.triangles, nullptr, error))
        return false;
    if (!read) {
        *error = failed;
        return false;
    }
    return finishCounting(model, counts, &names.libraries, error);
}

// Fills the arrays to the end, then replays the naming lines, also of a pass that failed: their
// notices come before its error, as in file order.
bool fillPass(VyrModel* model, Scanner* scanner, const ReadSettings& settings,
              const std::vector<uint32_t>& capacities, Progress* progress, Error* error)
{
    OwnedExtras extras;
    Fill fill = startFill(model, {0, 0, 0}, 0, &extras.lists, scanner, error);
    // enterGroup reads capacities, so they have to be set first. Faces before the first group line
    // go to the default group, which countPass obtained.
    fill.capacities = &capacities;
    enterGroup(&fill, vyrLookupGroup(model, "default"));
    bool read = fillToEnd(scanner, &fill, settings, progress);
    FilledNames names = {model, vyrLookupGroup(model, "default"), 0, {}};
    replayFilled(&names, fill.lines);
    if (!read)
        return false;
    names.runs.handTo(model);
    takeExtras(model, extras.lists, 1);
    return true;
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
        // Owns the model until a successful end releases it, so each failing return and each
        // exception frees what has been built.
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
            // Both a finished read and a definite error end here; only an unsure result goes on to
            // the two passes.
            if (once != ONCE_UNSURE)
                return once == ONCE_READ ? model.release() : nullptr;
            progress.continueInRest();
            // The tried pass may have left parts in the model, so the two passes start with a new
            // one and from the start of the file.
            model.reset(newModel(path));
            if (!rewindScanner(&scanner)) {
                cannotOpen(path, error);
                return nullptr;
            }
        }
        // A read failure can look like the end of the file and leave the counts short, so it is
        // checked before any array is sized from them. The rewind comes last, when the counts are
        // known to hold.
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
        // Unwinding has already freed the model and closed the inner scope, so only the error is
        // left to fill.
        failOutOfMemory(error, "vyrReadOBJ", "reading", path);
        return nullptr;
    }
}

} // namespace vyr

VyrModel* vyrReadOBJ(const char* path)
{
    // readObj has released its own objects by the time it returns, and only then is an error
    // turned into the fatal exit.
    vyr::Error error = {};
    VyrModel* model = vyr::readObj(path, vyr::Files{}, vyr::kBlockSize, &error);
    vyr::exitOnError(error);
    return model;
}
