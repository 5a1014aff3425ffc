// The MTL reader without its fatal exit (readmtl.cpp): material tables, read for the OBJ reader's
// library lines and for vyrReadMTL, the error left in an Error for the caller.
#ifndef VYR_READMTL_H
#define VYR_READMTL_H

#include "base.h"
#include "files.h"

#include <cstddef>
#include <cstdint>

namespace vyr {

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
