// The reader's threads: how many, a loop that hands chunks of work to them, and the OBJ reader on
// them, which counts and fills chunks of the file apart and joins them in file order.
#include "base.h"
#include "files.h"
#include "naming.h"
#include "passes.h"
#include "polygons.h"
#include "readobj.h"
#include "readsteps.h"
#include "scan.h"
#include "statements.h"
#include "testhooks.h"
#include "threads.h"

#include <memory>
#include <vector>

#include <atomic>
#include <mutex>
#include <sched.h>
#include <cstdlib>
#include <system_error>
#include <thread>

namespace vyr {

void (*chunkMarkHook)(size_t chunk, size_t chunks, bool marked) = nullptr;

namespace {

// The cores this process may run on: an affinity mask (taskset, a container's CPU set) leaves fewer
// than the machine has, and threads beyond them only take turns.
unsigned usableCores()
{
#if defined(__linux__)
    cpu_set_t cores;
    if (sched_getaffinity(0, sizeof cores, &cores) == 0 && CPU_COUNT(&cores) > 0)
        return static_cast<unsigned>(CPU_COUNT(&cores));
#endif
    return std::thread::hardware_concurrency();
}

} // namespace

unsigned readerThreads(unsigned requested)
{
    if (requested > 0)
        return requested;
    // Digits only: strtoul would also take blanks and signs, and read "-1" as the largest number.
    const char* setting = std::getenv("VYR_THREADS");
    if (setting && *setting >= '0' && *setting <= '9') {
        char* end;
        unsigned long threads = std::strtoul(setting, &end, 10);
        if (*end == '\0' && threads > 0)
            return static_cast<unsigned>(std::min<unsigned long>(threads, kMaxReaderThreads));
    }
    return std::max(1u, std::min(usableCores(), kMaxReaderThreads));
}

void runChunks(size_t chunks, unsigned threads, const std::function<void(unsigned worker, size_t chunk)>& work)
{
    std::atomic<size_t> next{0};
    std::atomic<bool> outOfMemory{false};
    auto run = [&](unsigned worker) {
        try {
            for (size_t chunk; !outOfMemory && (chunk = next++) < chunks;)
                work(worker, chunk);
        } catch (const std::bad_alloc&) {
            outOfMemory = true;
        }
    };
    std::vector<std::thread> helpers;
    try {
        helpers.reserve(threads - 1);
        for (unsigned worker = 1; worker < threads; worker++)
            helpers.emplace_back(run, worker);
    } catch (const std::system_error&) {
        // Fewer threads than asked for: the chunks are shared among those that started.
    } catch (const std::bad_alloc&) {
    }
    run(0);
    for (std::thread& helper : helpers)
        helper.join();
    if (outOfMemory)
        throw std::bad_alloc();
}

namespace {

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

struct CountChunk {
    uint64_t from, to;      // its statements are those whose tokens start in [from, to)
    bool done;              // counted from begin; false when its thread could not open the input
    uint64_t begin, end;    // its first token, and the token after its last statement
    Counts counts;          // its naming lines' triangles counted from the chunk's start
    Error error;
    bool readFailed;
    // Set by the join: what the statements before it gave.
    uint32_t readBefore[3];
    uint32_t trianglesBefore;
    std::vector<Segment> segments; // the group current at begin, then one per group line
};

struct FillChunk {
    bool confirmed; // read exactly what its counting counted, to its end
    std::vector<NamingLine> lines;
    Error error;
    OwnedExtras extras;
};

void countChunk(CountChunk* chunk, Scanner* scanner, uint64_t start, const ReadSettings& settings, Pace* pace)
{
    chunk->error = Error{};
    chunk->counts = Counts{};
    chunk->counts.error = &chunk->error;
    chunk->done = seekScanner(scanner, start);
    chunk->begin = tokenOffset(scanner);
    readStatements(scanner, &chunk->counts, chunk->to, settings, pace);
    chunk->end = tokenOffset(scanner);
    chunk->readFailed = scanner->readFailed;
}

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
        size_t entryBytes = sizeof(float) * kEntrySize[place];
        if (arrays[place] && first < last)
            prefault(arrays[place], first * entryBytes, last * entryBytes);
    }
    prefault(model->triangles, counted.trianglesBefore * sizeof(VyrTriangle),
                  std::min<uint64_t>(counted.trianglesBefore + counted.counts.triangles, model->trianglecount) *
                      sizeof(VyrTriangle));
}

// Fills the chunk's part of the arrays through the segments its counting found; its naming lines
// wait for the join.
void fillChunk(FillChunk* chunk, Scanner* scanner, const CountChunk& counted, VyrModel* model,
               const ReadSettings& settings, Pace* pace, const std::atomic<uint32_t>* storedByOthers)
{
    prefaultChunk(model, counted);
    chunk->confirmed = seekScanner(scanner, counted.begin);
    Fill fill = startFill(model, counted.readBefore, counted.trianglesBefore, &chunk->extras.lists, scanner, &chunk->error);
    fill.readBefore = counted.readBefore[VERTEX];
    fill.storedByOthers = storedByOthers;
    fill.segments = &counted.segments;
    enterSegment(&fill, counted.segments[0]);
    bool read = chunk->confirmed && readStatements(scanner, &fill, counted.to, settings, pace, true);
    const uint64_t counts[] = {counted.counts.vertices, counted.counts.uvs, counted.counts.normals};
    for (int place = VERTEX; place <= NORMAL; place++)
        read = read && fill.read[place] - counted.readBefore[place] == counts[place];
    chunk->confirmed = read && fill.currentSegment + 1 == counted.segments.size() && !scanner->readFailed &&
                       fill.triangles - counted.trianglesBefore == counted.counts.triangles &&
                       tokenOffset(scanner) == counted.end;
    chunk->lines = std::move(fill.lines);
}

// The chunks filled so far, and the vertices stored by those before the first chunk not filled,
// which the faces of any chunk may be checked against at once. A chunk that failed or read other
// than it counted never counts as filled: it is filled again after the threads, with every chunk
// after it and their faces, so the vertices from it on are stored only then.
struct FilledChunks {
    std::mutex lock;
    std::vector<bool> filled;
    size_t before = 0; // every chunk below is filled
    std::atomic<uint32_t> storedVertices{0};

    // Marks the chunk done, filled when it read as it counted; the vertices stored when every chunk
    // up to it is filled, else 0.
    uint32_t finish(size_t chunk, bool readAsCounted, const std::vector<CountChunk>& chunks)
    {
        std::lock_guard<std::mutex> hold(lock);
        filled[chunk] = readAsCounted;
        while (before < filled.size() && filled[before])
            before++;
        uint32_t stored = before < chunks.size() ? chunks[before].readBefore[VERTEX] : UINT32_MAX;
        storedVertices.store(stored, std::memory_order_release);
        return before > chunk ? stored : 0;
    }
};

struct Threaded {
    const char* path;
    const Files* files;
    const ReadSettings* settings;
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
            if (openScanner(scanner.get(), path, files->access, files->obj, settings->blockSize) != OPENED)
                return nullptr;
            scanners[worker] = std::move(scanner);
        }
        return scanners[worker].get();
    }

    // Runs work on every chunk; the calling thread shows the progress of pass.
    void run(int pass, Progress* progress, const std::function<void(Scanner*, Pace*, size_t)>& work)
    {
        scanned = 0;
        runChunks(chunks.size(), threads, [&](unsigned worker, size_t chunk) {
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
        uint64_t start = lineStartAfter(probe, k * chunkSize, kProbeBlock * 16);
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
    CountedNames names = {model, threaded->files, threaded->settings->blockSize, {}, obtainGroup(model, "default")};
    Counts total;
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
        chunk.segments.clear();
        if (!replayCounted(&names, &chunk.counts.lines, chunk.counts.triangles, &chunk.segments, error))
            return false;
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
    return finishCounting(model, total, &names.libraries, error);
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
                   Progress* progress, Error* error)
{
    std::vector<FillChunk> fills(threaded->chunks.size());
    FilledChunks filled;
    filled.filled.assign(fills.size(), false);
    threaded->run(1, progress, [&](Scanner* own, Pace* pace, size_t chunk) {
        FillChunk* fill = &fills[chunk];
        fillChunk(fill, own, threaded->chunks[chunk], model, *threaded->settings, pace, &filled.storedVertices);
        // The faces left for the end, while the chunk's triangles are at hand, where their vertices
        // are stored: no other thread writes the chunk's triangles.
        if (chunkMarkHook)
            chunkMarkHook(chunk, fills.size(), false);
        uint32_t stored = filled.finish(chunk, fill->confirmed && !fill->error.failed, threaded->chunks);
        if (chunkMarkHook)
            chunkMarkHook(chunk, fills.size(), true);
        if (stored > 0)
            splitStoredFaces(model, &fill->extras.lists.polygons, stored);
    });
    FilledNames names = {model, vyrLookupGroup(model, "default"), 0, {}};
    OwnedExtras extras; // the chunks' in file order
    for (size_t k = 0; k < fills.size(); k++) {
        const FillChunk& fill = fills[k];
        if (!fill.confirmed && !fill.error.failed) {
            const CountChunk& from = threaded->chunks[k];
            restartAt(threaded, model, k, capacities);
            Fill rest = startFill(model, from.readBefore, from.trianglesBefore, &extras.lists, scanner, error);
            rest.capacities = &capacities;
            enterGroup(&rest, names.group);
            bool read = (seekScanner(scanner, from.begin) || cannotOpen(threaded->path, error)) &&
                        fillToEnd(scanner, &rest, *threaded->settings, progress) &&
                        readToEnd(*scanner, threaded->path, error);
            replayFilled(&names, rest.lines);
            if (read) {
                names.runs.handTo(model);
                takeExtras(model, extras.lists, threaded->threads);
            }
            return read;
        }
        replayFilled(&names, fill.lines);
        if (fill.error.failed) {
            *error = fill.error;
            return false;
        }
        joinExtras(&extras.lists, fill.extras.lists);
    }
    size_t position = 0;
    for (VyrGroup* group = model->groups; group; group = group->next, position++)
        group->trianglecount = capacities[position];
    names.runs.handTo(model);
    takeExtras(model, extras.lists, threaded->threads);
    return true;
}

// Both passes on threads; the model's arrays are allocated in between.
bool readChunks(Threaded* threaded, VyrModel* model, Scanner* scanner, uint64_t chunkSize,
                std::vector<uint32_t>* capacities, Progress* progress, Error* error)
{
    {
        Scanner probe;
        if (openScanner(&probe, threaded->path, threaded->files->access, threaded->files->obj,
                             std::min(kProbeBlock, std::max<size_t>(threaded->settings->blockSize, 1))) != OPENED)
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

} // namespace

unsigned threadsFor(const ReadSettings& settings, uint64_t size, uint64_t* chunkSize)
{
    unsigned threads = readerThreads(settings.threads);
    *chunkSize = settings.chunkSize;
    if (*chunkSize == 0) {
        if (size < kThreadedFrom)
            return 1;
        *chunkSize = std::max(kMinChunk, std::min(kMaxChunk, size / (uint64_t{threads} * 4)));
    }
    uint64_t chunks = (size + *chunkSize - 1) / *chunkSize;
    return settings.exact ? 1 : static_cast<unsigned>(std::min<uint64_t>(threads, chunks));
}


bool readOnThreads(const char* path, const Files& files, const ReadSettings& settings, unsigned threads,
                   uint64_t chunkSize, VyrModel* model, Scanner* scanner, Progress* progress, Error* error)
{
    Threaded threaded = {path, &files, &settings, threads, scanner->size, {}, {}};
    std::vector<uint32_t> capacities;
    return readChunks(&threaded, model, scanner, chunkSize, &capacities, progress, error);
}

} // namespace vyr
