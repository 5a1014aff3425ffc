// The one pass of a read on one thread, tried first: most files are read into growing arrays
// without counting them first (see readFast). Naming lines wait for the end of the pass, where they
// are replayed as the passes replay theirs; up to then nothing has been printed, so the read can
// still go back to the two passes.
#include "base.h"
#include "exact.h"
#include "files.h"
#include "growing.h"
#include "naming.h"
#include "passes.h"
#include "readfast.h"
#include "readobj.h"
#include "readonce.h"
#include "readsteps.h"
#include "scan.h"
#include "statements.h"
#include "testhooks.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <vector>

namespace vyr {

namespace {

// Owns what the one pass stores, until the model takes it.
struct OnceStore {
    OnePass pass = {};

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

// A vertex line that the fast path left for its numbers, read by the exact rules where they read it
// as the counting pass does, which skips it whole: the line is one line of the exact rules
// (skippedVertexLine), and their reading ends on it, with only blanks after. False when not.
bool readExactVertex(Scanner* scanner, uint64_t lineEnd, OnePass* pass)
{
    char token[kLineSize];
    readToken(scanner, token);
    if (!readVertexLine(scanner, vertexPlace(static_cast<unsigned char>(token[1])), pass))
        return false;
    // A cursor before the line's end has not left the window, which holds the line.
    uint64_t at = scanOffset(*scanner);
    if (at > lineEnd)
        return false;
    for (const char* c = scanner->cur; at < lineEnd; c++, at++)
        if (!isBlank(static_cast<unsigned char>(*c)))
            return false;
    scanner->cur += lineEnd - scanOffset(*scanner);
    return true;
}

// The statements to the end of the input; false when one of them sends the read back.
bool readStatementsOnce(Scanner* scanner, OnePass* pass, Progress* progress)
{
    for (int place = VERTEX; place <= NORMAL; place++)
        std::fill_n(append(&pass->entries[place], kEntrySize[place]), kEntrySize[place], 0.0f);
    char token[kLineSize];
    Pace pace = {progress, nullptr, scanner->size, 0, 0, 1};
    for (;;) {
        while (readFast(scanner, pass, UINT64_MAX))
            pace.update(*scanner);
        if (char kind = wholeNamingLine(scanner)) {
            readToken(scanner, token);
            readNamingLine(scanner, kind, pass);
            pace.update(*scanner);
            continue;
        }
        if (readOnceLastLine(scanner, pass))
            continue;
        uint64_t lineEnd = skippedVertexLine(scanner);
        if (lineEnd == 0)
            return peekChar(scanner) == EOF && !scanner->readFailed;
        if (!readExactVertex(scanner, lineEnd, pass))
            return false;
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
        if (total > countLimit() || static_cast<uint64_t>(pass.largest[place]) > total)
            return false;
    }
    return true;
}

// Each group's list from the runs of its triangles, numbered from 0 in the order of the segments.
void fillGroupLists(VyrModel* model, const std::vector<Segment>& segments)
{
    for (VyrGroup* group = model->groups; group; group = group->next)
        group->triangleidx = allocateMapped<uint32_t>(group->trianglecount);
    uint32_t triangle = 0;
    for (const Segment& segment : segments)
        for (uint32_t k = 0; k < segment.count; k++)
            segment.group->triangleidx[segment.start + k] = triangle++;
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

} // namespace

OnceResult readInOnePass(VyrModel* model, Scanner* scanner, const ReadSettings& settings,
                         const Files& files, Progress* progress, Error* error)
{
    OnceStore store;
    try {
        if (!readStatementsOnce(scanner, &store.pass, progress) || !totalsAgree(store.pass))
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
    CountedNames counted = {model, &files, settings.blockSize, {}, obtainGroup(model, "default")};
    std::vector<Segment> segments;
    if (!replayCounted(&counted, &pass->lines, pass->triangles.size, &segments, error))
        return ONCE_FAILED;
    counted.libraries.handTo(model);
    model->vertices = releasedEntries(pass, VERTEX, &model->vertexcount);
    model->uvs = releasedEntries(pass, TEXTURE, &model->uvcount);
    model->normals = releasedEntries(pass, NORMAL, &model->normalcount);
    model->trianglecount = static_cast<uint32_t>(pass->triangles.size);
    model->triangles = released(&pass->triangles);
    fillGroupLists(model, segments);
    FilledNames filled = {model, vyrLookupGroup(model, "default"), 0, {}};
    replayFilled(&filled, pass->lines);
    filled.runs.handTo(model);
    takeExtras(model, pass->extras, 1);
    return ONCE_READ;
}

} // namespace vyr
