// The model record: group and material look-up, path helper, release.
#include "base.h"
#include "testhooks.h"
#include "modes.h"
#include "readmtl.h"

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vyr {

namespace {

// Shared body of fail and failFile, which own args and end it themselves. The first failure wins;
// later ones change neither the kind nor the text.
void failWith(Error* error, VyrLoadFailure kind, FILE* stream, const char* format, va_list args)
{
    if (error->failed)
        return;
    error->failed = true;
    error->kind = kind;
    error->stream = stream;
    va_list again;
    va_copy(again, args);
    int length = std::vsnprintf(nullptr, 0, format, args);
    // Growing the message can itself run out of memory. The exception comes from resize, before
    // again has been read, so the handler can still format from it, into the fixed shortMessage,
    // where a long text is cut to fit.
    try {
        error->message.resize(length > 0 ? static_cast<size_t>(length) : 0);
        std::vsnprintf(&error->message[0], error->message.size() + 1, format, again);
    } catch (const std::bad_alloc&) {
        error->message.clear();
        std::vsnprintf(error->shortMessage, sizeof error->shortMessage, format, again);
    }
    va_end(again);
}

} // namespace

void fail(Error* error, FILE* stream, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    failWith(error, VYR_LOAD_CONTENT_REFUSED, stream, format, args);
    va_end(args);
}

void failFile(Error* error, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    failWith(error, VYR_LOAD_FILE_FAILED, stderr, format, args);
    va_end(args);
}

// Reports through fail and then corrects the kind, which fail sets to VYR_LOAD_CONTENT_REFUSED.
void failOutOfMemory(Error* error, const char* function, const char* action, const char* path)
{
    // The same test inside failWith isn't enough: without this one, the assignment of kind below
    // would relabel an earlier failure as out of memory.
    if (error->failed)
        return;
    fail(error, stderr, "%s() failed: out of memory %s \"%s\".\n", function, action, path);
    error->kind = VYR_LOAD_OUT_OF_MEMORY;
    // An empty message means the text could not be stored. Only the pointers are kept here, so the
    // three strings must outlive the report made by errorForCaller or exitOnError.
    if (error->message.empty()) {
        // Printed piece by piece from these when it is needed, which needs no memory.
        error->outOfMemoryFunction = function;
        error->outOfMemoryAction = action;
        error->outOfMemoryPath = path;
    }
}

// Builds the failure text as a block the caller owns, from whichever form was stored: the full
// message, the short one or the three out-of-memory pieces. Null means either that nothing failed
// or that there was no memory for the text, so test error.failed to tell them apart.
char* errorForCaller(const Error& error)
{
    if (!error.failed)
        return nullptr;
    if (!error.outOfMemoryFunction && error.message.empty()) {
        try {
            return copyString(error.shortMessage);
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
    }
    if (!error.outOfMemoryFunction)
        return copyForCaller(error.message);
    // The first pass only measures; the added 1 makes room for the terminator.
    size_t size = std::snprintf(nullptr, 0, "%s() failed: out of memory %s \"%s\".\n", error.outOfMemoryFunction,
                                error.outOfMemoryAction, error.outOfMemoryPath) + size_t{1};
    char* line = allocationFails() ? nullptr : static_cast<char*>(std::malloc(size));
    if (line)
        std::snprintf(line, size, "%s() failed: out of memory %s \"%s\".\n", error.outOfMemoryFunction,
                      error.outOfMemoryAction, error.outOfMemoryPath);
    return line;
}

// Does nothing unless an error is recorded. Otherwise it prints whichever form of the text was
// stored, straight to the stream and without building a string, then ends the process with status
// 1.
void exitOnError(const Error& error)
{
    if (!error.failed)
        return;
    if (error.outOfMemoryFunction)
        std::fprintf(error.stream, "%s() failed: out of memory %s \"%s\".\n", error.outOfMemoryFunction,
                     error.outOfMemoryAction, error.outOfMemoryPath);
    else
        std::fputs(error.message.empty() ? error.shortMessage : error.message.c_str(), error.stream);
    std::fflush(error.stream);
    std::exit(1);
}

#ifdef VYR_FAULT_INJECTION
namespace {
uint64_t faultCountdown = 0; // allocations until the one that fails; 0: none will
uint64_t allocationsCounted = 0;
} // namespace

namespace faults {
// Arms a failure of the nth allocation from now: 1 fails the very next one, 0 disarms. The
// allocation count restarts as well.
void failAllocation(uint64_t n)
{
    faultCountdown = n;
    allocationsCounted = 0;
}
// True while an armed failure has not happened yet; after the nth allocation has failed it is
// false again.
bool pending()
{
    return faultCountdown != 0;
}
uint64_t allocations()
{
    return allocationsCounted;
}
} // namespace faults

namespace {
uint64_t countLimitInForce = UINT32_MAX;
}

uint64_t countLimit()
{
    return countLimitInForce;
}

void faults::setCountLimit(uint64_t limit)
{
    countLimitInForce = limit;
}

// Each call stands for one allocation attempt, so call it exactly once per attempt. Armed with 3,
// the countdown goes 2, 1, 0 and the third call returns true. The test against 0 comes first so
// that a finished countdown doesn't wrap around and later calls succeed.
bool allocationFails()
{
    allocationsCounted++;
    return faultCountdown != 0 && --faultCountdown == 0;
}
#endif

// Returns a zero-filled block to be released with free, and throws std::bad_alloc rather than
// returning null.
void* allocate(size_t count, size_t size)
{
    // calloc checks the product itself; a zero-sized request still gets a block of its own, so that
    // null always means failure.
    void* block = allocationFails() ? nullptr : std::calloc(count == 0 ? 1 : count, size == 0 ? 1 : size);
    if (!block)
        throw std::bad_alloc();
    return block;
}

// Gives back spare memory if it can. When realloc fails the old block is still valid and large
// enough, so it is returned instead and the caller needs no error path.
void* shrink(void* block, size_t count, size_t size)
{
    // A realloc to zero bytes may free the block, so an empty result keeps the block it has.
    if (count == 0 || size == 0)
        return block;
    void* smaller = allocationFails() ? nullptr : std::realloc(block, count * size);
    return smaller ? smaller : block;
}

// Resizes or throws. On a throw the old block is untouched and still the caller's to free. Bytes
// past the old size are not zeroed, unlike those from allocate.
void* grow(void* block, size_t count, size_t size)
{
    // Unlike calloc, realloc takes a ready product, so a product that would wrap to a small size
    // must be caught here.
    if (size != 0 && count > SIZE_MAX / size)
        throw std::bad_alloc();
    void* larger = allocationFails() ? nullptr : std::realloc(block, count * size);
    if (!larger)
        throw std::bad_alloc();
    return larger;
}

// Asks the kernel to map the pages of bytes from to to of the block for writing ahead of use.
// Returns true when that worked or no whole page lies in the range, and false when the call failed
// or the platform has no such request.
bool prefault(void* block, size_t from, size_t to)
{
#ifdef MADV_POPULATE_WRITE
    static const uintptr_t pageSize = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    uintptr_t start = reinterpret_cast<uintptr_t>(block) + from, end = reinterpret_cast<uintptr_t>(block) + to;
    // Rounds inward, so that only pages wholly inside the range are touched. With 4096-byte pages
    // and a page-aligned block, 100 to 10000 becomes 4096 to 8192. The masks rely on the page size
    // being a power of two.
    start = (start + pageSize - 1) & ~(pageSize - 1);
    end &= ~(pageSize - 1);
    return start >= end || madvise(reinterpret_cast<void*>(start), end - start, MADV_POPULATE_WRITE) == 0;
#else
    (void)block;
    (void)from;
    (void)to;
    return false;
#endif
}

char* copyString(const char* text)
{
    size_t size = std::strlen(text) + 1;
    char* copy = static_cast<char*>(allocate(size, 1));
    std::memcpy(copy, text, size);
    return copy;
}

// Turns an allocation failure into null, for callers that must not see an exception.
char* copyForCaller(const std::string& text)
{
    try {
        return copyString(text.c_str());
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void outOfMemory(const char* function)
{
    std::fprintf(stderr, "%s() failed: out of memory.\n", function);
    std::fflush(stderr);
    std::exit(1);
}

// Returns the group of that name, or links a new empty one at the head of the list. Throws
// std::bad_alloc with the model unchanged, because the group is linked and counted only once its
// name has been copied.
VyrGroup* obtainGroup(VyrModel* model, const char* name)
{
    if (VyrGroup* existing = vyrLookupGroup(model, name))
        return existing;
    VyrGroup* group = allocateArray<VyrGroup>(1);
    try {
        group->name = copyString(name);
    } catch (const std::bad_alloc&) {
        // Nothing else points to the group yet, so it would leak if the exception passed through
        // without this.
        std::free(group);
        throw;
    }
    group->next = model->groups;
    model->groups = group;
    model->groupcount++;
    return group;
}

// Everything up to and including the last slash: "a/b.obj" gives "a/", "b.obj" gives an empty
// string. The result can therefore be put before a name without adding a separator.
std::string directoryOf(const char* path)
{
    const char* lastSlash = std::strrchr(path, '/');
    return lastSlash ? std::string(path, lastSlash + 1) : std::string();
}

// A null objpath counts as having no directory, which leaves name as it is.
std::string libraryPath(const char* objpath, const char* name)
{
    return directoryOf(objpath ? objpath : "") + name;
}

char* pathDirectory(const char* path)
{
    return copyString(directoryOf(path).c_str());
}

// Clears the bits of mode that the model can't serve or that conflict, and returns the rest. The
// warnings are matched to the checks by index. A null warning switches its whole check off, so the
// bits it would have cleared stay set.
VyrMode reconcileMode(const VyrModel* model, VyrMode mode, const char* const (&warnings)[kModeChecks])
{
    struct Check {
        VyrMode fires;  // bits that must all be set
        bool missing;   // and the data they need is absent (always true for the pairs)
        VyrMode cleared;
    };
    const Check checks[kModeChecks] = {
        {VYR_FLAT_NORMALS, !model->facetnorms, VYR_FLAT_NORMALS},
        {VYR_SMOOTH_NORMALS, !model->normals, VYR_SMOOTH_NORMALS},
        {VYR_TEXCOORDS, !model->uvs, VYR_TEXCOORDS},
        {VYR_FLAT_NORMALS | VYR_SMOOTH_NORMALS, true, VYR_FLAT_NORMALS},
        {VYR_COLORS, !model->materials, VYR_COLORS},
        {VYR_MATERIALS, !model->materials, VYR_MATERIALS},
        {VYR_COLORS | VYR_MATERIALS, true, VYR_COLORS},
        {VYR_VERTEX_COLORS, !model->colors, VYR_VERTEX_COLORS},
        {VYR_VERTEX_COLORS | VYR_COLORS, true, VYR_COLORS},
    };
    // Later checks see what earlier ones cleared. With vertex colors, colors and materials all
    // requested and all present, check 6 drops colors, so check 8 doesn't fire and vertex colors
    // and materials both remain.
    for (int i = 0; i < kModeChecks; i++) {
        if (warnings[i] && (mode & checks[i].fires) == checks[i].fires && checks[i].missing) {
            report(stdout, "%s", warnings[i]);
            mode &= ~checks[i].cleared;
        }
    }
    return mode;
}

} // namespace vyr

VyrGroup* vyrLookupGroup(VyrModel* model, const char* name)
{
    VYR_ASSERT(model);
    for (VyrGroup* group = model->groups; group; group = group->next)
        if (std::strcmp(group->name, name) == 0)
            return group;
    return nullptr;
}

namespace {

// The order must follow the checks table in reconcileMode, which picks the text by index.
const char* const kModeWarnings[vyr::kModeChecks] = {
    "vyrDraw() warning: flat render mode requested with no facet normals defined.\n",
    "vyrDraw() warning: smooth render mode requested with no normals defined.\n",
    "vyrDraw() warning: texture render mode requested with no texture coordinates defined.\n",
    "vyrDraw() warning: flat render mode requested and smooth render mode requested (using smooth).\n",
    "vyrDraw() warning: color render mode requested with no materials defined.\n",
    "vyrDraw() warning: material render mode requested with no materials defined.\n",
    "vyrDraw() warning: color and material render mode requested using only material mode.\n",
    "vyrDraw() warning: vertex color render mode requested with no vertex colors defined.\n",
    "vyrDraw() warning: vertex color and color render mode requested using only vertex color mode.\n",
};

} // namespace

// Picks a mode from the data present. Smooth normals win over facet normals and VYR_COLORS is left
// out, so the result holds none of the conflicting pairs reconcileMode would warn about.
VyrMode vyrModelMode(const VyrModel* model)
{
    VYR_ASSERT(model);
    VyrMode mode = 0;
    if (model->normals)
        mode |= VYR_SMOOTH_NORMALS;
    else if (model->facetnorms)
        mode |= VYR_FLAT_NORMALS;
    if (model->uvs)
        mode |= VYR_TEXCOORDS;
    if (model->materials)
        mode |= VYR_MATERIALS;
    return mode;
}

// An opacity counts only if its given bit is set; otherwise the material is opaque whatever the
// field holds. An opacity of exactly 1 is opaque too.
bool vyrMaterialTranslucent(const VyrMaterial* material)
{
    VYR_ASSERT(material);
    return (material->given & VYR_GIVEN_OPACITY) && material->opacity < 1;
}

VyrMode vyrDrawMode(VyrModel* model, VyrMode mode)
{
    VYR_ASSERT(model);
    return vyr::reconcileMode(model, mode, kModeWarnings);
}

// A miss is reported on stdout and returns 0, which is also the index of the first material, so
// the caller can't tell the two apart by the value.
uint32_t vyrFindMaterial(VyrModel* model, const char* name)
{
    VYR_ASSERT(model);
    for (uint32_t i = 0; i < model->materialcount; i++)
        if (std::strcmp(model->materials[i].name, name) == 0)
            return i;
    vyr::report(stdout, "vyrFindMaterial():  can't find material \"%s\".\n", name);
    return 0;
}

VyrGroup* vyrObtainGroup(VyrModel* model, const char* name)
{
    return vyr::exitOnOutOfMemory("vyrObtainGroup", [&] { return vyr::obtainGroup(model, name); });
}

char* vyrPathDirectory(const char* path)
{
    return vyr::exitOnOutOfMemory("vyrPathDirectory", [&] { return vyr::pathDirectory(path); });
}

namespace {

// A directory cannot be an image, though it opens like a file on some systems.
bool isFileOnDisk(const std::string& path)
{
    struct stat status;
    // A path that can't be examined counts as no file.
    return stat(path.c_str(), &status) == 0 && !S_ISDIR(status.st_mode);
}

// The directory the model's material library is read from, up to its last '/'.
std::string libraryDirectory(const VyrModel* model)
{
    // Without a library name this comes out as the directory of the model file itself. The library
    // name may carry directories: "m/a.obj" with "lib/x.mtl" gives "m/lib/".
    const char* library = model->mtllib ? model->mtllib : "";
    return vyr::directoryOf(vyr::libraryPath(model->filepath, library).c_str());
}

// name as the model's library directory reads it: an absolute name as it is.
std::string besideLibrary(const VyrModel* model, const std::string& name)
{
    return name[0] == '/' ? name : libraryDirectory(model) + name;
}

} // namespace

char* vyrMaterialDirectory(const VyrModel* model)
{
    VYR_ASSERT(model);
    return vyr::exitOnOutOfMemory("vyrMaterialDirectory", [&] { return vyr::copyString(libraryDirectory(model).c_str()); });
}

// Finds the file for one of the material's maps and returns its path in a block the caller frees.
// Null means that the slot names no map or that no file was found under either spelling.
char* vyrMapPath(const VyrModel* model, const VyrMaterial* material, VyrMapSlot slot)
{
    VYR_ASSERT(model);
    VYR_ASSERT(material);
    VYR_ASSERT(unsigned(slot) < VYR_MAP_COUNT);
    const char* written = material->maps[slot].path;
    if (!written || !*written)
        return nullptr;
    return vyr::exitOnOutOfMemory("vyrMapPath", [&]() -> char* {
        // The name is tried as written first, since a backslash is an ordinary character in a
        // POSIX file name.
        std::string path = besideLibrary(model, written);
        if (isFileOnDisk(path))
            return vyr::copyString(path.c_str());
        // Files written on Windows name their maps with backslashes.
        std::string slashed = written;
        std::replace(slashed.begin(), slashed.end(), '\\', '/');
        // Without a backslash the second look-up would only repeat the first.
        if (slashed == written)
            return nullptr;
        // For example, "tex\wood.png" is now looked for as "tex/wood.png" in the library's
        // directory.
        path = besideLibrary(model, slashed);
        return isFileOnDisk(path) ? vyr::copyString(path.c_str()) : nullptr;
    });
}

// Releases the model and everything it owns, so no pointer taken from it, such as a group or a
// name, may be used afterwards.
void vyrFreeModel(VyrModel* model)
{
    VYR_ASSERT(model);
    // free(NULL) does nothing, so absent parts need no test of their own.
    std::free(model->filepath);
    std::free(model->mtllib);
    std::free(model->vertices);
    std::free(model->normals);
    std::free(model->uvs);
    std::free(model->facetnorms);
    std::free(model->triangles);
    vyr::freeMaterials(vyr::MaterialTable{model->materials, model->materialcount});
    while (VyrGroup* group = model->groups) {
        // Unlink before freeing: next is gone once the group is.
        model->groups = group->next;
        std::free(group->name);
        std::free(group->triangleidx);
        std::free(group);
    }
    std::free(model->materialruns);
    // The null test keeps the loop from reading a missing array when objectcount is not 0.
    for (uint32_t i = 0; model->objects && i < model->objectcount; i++)
        std::free(model->objects[i]);
    std::free(model->objects);
    std::free(model->objectruns);
    std::free(model->smoothingruns);
    std::free(model->colors);
    std::free(model->segments);
    std::free(model->points);
    std::free(model);
}

namespace {

// The value of the run that holds triangle: the last run starting at or before it, 0 before the
// first. Runs are in triangle order, so a binary search finds it.
uint32_t runValue(const VyrRun* runs, uint32_t count, uint32_t triangle)
{
    // Finds the first run starting after triangle; the one before it holds the triangle. With runs
    // starting at 10 and 20, triangle 12 stops at the second and takes the first's value, while
    // triangle 5 stops at the first and gets 0. No runs also gives 0.
    const VyrRun* after = std::upper_bound(runs, runs + count, triangle,
                                           [](uint32_t wanted, const VyrRun& run) { return wanted < run.first; });
    return after == runs ? 0 : (after - 1)->value;
}

// Searches the groups' lists one by one, so the cost grows with the number of listed triangles.
// The first group in list order wins, and a triangle in no group gets 0.
uint32_t listingGroupMaterial(const VyrModel* model, uint32_t triangle)
{
    for (const VyrGroup* group = model->groups; group; group = group->next)
        if (std::find(group->triangleidx, group->triangleidx + group->trianglecount, triangle) !=
            group->triangleidx + group->trianglecount)
            return group->material;
    return 0;
}

} // namespace

// Uses the material runs if the model has them and otherwise the group that lists the triangle.
// For all triangles at once, vyrTriangleMaterials gives the same answers without a search for
// each.
uint32_t vyrTriangleMaterial(const VyrModel* model, uint32_t triangle)
{
    VYR_ASSERT(model);
    VYR_ASSERT(triangle < model->trianglecount);
    if (!model->materialruns)
        return listingGroupMaterial(model, triangle);
    return runValue(model->materialruns, model->materialruncount, triangle);
}

uint32_t vyrDrawnMaterial(const VyrModel* model, const VyrGroup* group, uint32_t i)
{
    VYR_ASSERT(model);
    VYR_ASSERT(group);
    VYR_ASSERT(i < group->trianglecount);
    return vyr::drawnMaterial(model, *group, i);
}

// Writes one material index per triangle, so materials needs room for trianglecount entries. It
// may be null only when there are no triangles.
void vyrTriangleMaterials(const VyrModel* model, uint32_t* materials)
{
    VYR_ASSERT(model);
    VYR_ASSERT(materials || model->trianglecount == 0);
    uint32_t count = model->trianglecount;
    if (model->materialruns) {
        // Triangles before the first run keep this 0, as in runValue.
        std::fill(materials, materials + count, 0u);
        for (uint32_t i = 0; i < model->materialruncount; i++) {
            const VyrRun& run = model->materialruns[i];
            uint32_t end = i + 1 < model->materialruncount ? model->materialruns[i + 1].first : count;
            // A run may start or end past the last triangle. Clamping the end here, and the start
            // against it below, keeps the fill inside the array; a run wholly outside fills
            // nothing.
            end = std::min(end, count);
            std::fill(materials + std::min(run.first, end), materials + end, run.value);
        }
        return;
    }
    // Newest group first, as listingGroupMaterial looks: a triangle takes the first group that lists
    // it. No material index reaches the mark, since a table holds fewer than 2^32 - 1 entries.
    const uint32_t unlisted = UINT32_MAX;
    std::fill(materials, materials + count, unlisted);
    for (const VyrGroup* group = model->groups; group; group = group->next)
        for (uint32_t i = 0; i < group->trianglecount; i++) {
            uint32_t triangle = group->triangleidx[i];
            // Skips indices outside the model, and leaves a triangle already claimed by an earlier
            // group in the list as it is.
            if (triangle < count && materials[triangle] == unlisted)
                materials[triangle] = group->material;
        }
    // Triangles listed by no group get 0, the same as listingGroupMaterial returns.
    std::replace(materials, materials + count, unlisted, 0u);
}

// Triangles before the first object run, or in a model without any, belong to object 0.
uint32_t vyrTriangleObject(const VyrModel* model, uint32_t triangle)
{
    VYR_ASSERT(model);
    VYR_ASSERT(triangle < model->trianglecount);
    return runValue(model->objectruns, model->objectruncount, triangle);
}

// Gives 0 for a triangle that no smoothing run covers.
uint32_t vyrTriangleSmoothingGroup(const VyrModel* model, uint32_t triangle)
{
    VYR_ASSERT(model);
    VYR_ASSERT(triangle < model->trianglecount);
    return runValue(model->smoothingruns, model->smoothingruncount, triangle);
}
