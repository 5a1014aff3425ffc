// The readers and writers without their fatal exits, as the public entry points share them: each
// returns its result and leaves the error in an Error for its caller to print or hand over.
#ifndef VYR_CORES_H
#define VYR_CORES_H

#include "scan.h"
#include "base.h"

namespace vyr {

// The writers without the process exit: false, with error set, when a file could not be written;
// any earlier file of the same name is then left as it was.
bool writeObj(VyrModel* model, const char* filename, VyrMode mode, Error* error);
bool writeMtl(VyrModel* model, const char* objpath, const char* mtlname, Error* error);

// Drawing and writing reconcile a mode with the model by the same checks, in this order, each with
// its caller's own line: flat normals without facet normals, smooth normals without normals,
// texture coordinates without them, flat with smooth (smooth wins), colours without materials,
// materials without them, colours with materials (materials win), vertex colours without colours,
// vertex colours with colours (vertex colours win). Each check that fires reports its line
// (standard output) and clears one bit; the later checks see what the earlier ones left. A caller
// to whom a check means nothing (the writer writes no colours) gives it no line: it is not made.
constexpr int kModeChecks = 9;
VyrMode reconcileMode(const VyrModel* model, VyrMode mode, const char* const (&warnings)[kModeChecks]);


// Where the readers take their files from: the disk (Files{}), or an application's callbacks; the
// OBJ file may be memory seen directly, which reads as fast as a file and on threads too.
struct Files {
    const VyrFileAccess* access; // null: the disk
    const MemoryFile* obj;       // not null: the OBJ file is this memory, whatever its path
    bool mtlOptional;            // a library that cannot be read is a warning, not a fatal error
};

// An access whose open answers every path with text (null: no path opens), as vyrLoadOBJFromMemory
// gives its one material library to every mtllib line. text must outlive the access's files.
VyrFileAccess textAccess(const MemoryFile* text);


// The OBJ reader without its fatal exit: the model, or null with error filled and everything
// released. blockSize is the scanner's window (kBlockSize; tests make it tiny to cross boundaries).
VyrModel* readObj(const char* path, const Files& files, size_t blockSize, Error* error);

// How an OBJ file is read. The fast path and the threads give the same model, messages and status
// as the exact rules alone, whatever the settings; tests compare them.
struct ReadSettings {
    size_t blockSize;  // the scanner's window (kBlockSize; tests make it tiny to cross boundaries)
    bool exact;        // every statement through the exact rules, none through the fast path
    unsigned threads;  // 0: as readerThreads(0) says (VYR_THREADS, else the cores this process may run on)
    size_t chunkSize;  // bytes per thread's share; 0: chosen from the file size (tests make it tiny)
    bool onePass = true;          // on one thread, first try the one pass (readfast.cpp)
    bool* readInOnePass = nullptr; // when given: set to whether the one pass gave the result
};

// readObj (above) with settings of its own.
VyrModel* readObj(const char* path, const Files& files, const ReadSettings& settings, Error* error);

// A material table: count entries, each with a malloc'ed name, or none (materials null).
struct MaterialTable {
    VyrMaterial* materials;
    uint32_t count;
};
void freeMaterials(const MaterialTable& table);
// The table of the default material alone.
MaterialTable defaultMaterials();

// Reads the table of library name, looked for beside objpath, into *table. A library that cannot be
// read is a fatal error (false, error filled) or, with files.mtlOptional, a warning that leaves
// *table empty (true).
bool readMaterialTable(const char* objpath, const char* name, const Files& files, size_t blockSize,
                       MaterialTable* table, Error* error);

// The MTL reader without its fatal exit: replaces model->materials with the table of name, looked
// for beside model->filepath; false with error filled when the library cannot be read, and then the
// model keeps its earlier table. An optional library that cannot be read leaves the earlier table,
// or gives the default material alone when there was none.
bool readMtl(VyrModel* model, const char* name, const Files& files, size_t blockSize, Error* error);

} // namespace vyr

#endif
