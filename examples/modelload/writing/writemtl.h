// What the OBJ writer shares with the MTL writer (writemtl.cpp): the file header, the material
// file's name and path, and the material file itself, which vyrWriteOBJ writes beside the OBJ file.
#ifndef VYR_WRITEMTL_H
#define VYR_WRITEMTL_H

#include "base.h"
#include "outfile.h"

#include <cstddef>
#include <string>

namespace vyr {

// The MTL writer's message for a file it cannot open, with the path as its one argument.
extern const char* const mtlOpenFailure;

// The header lines after each file's first, the same for the OBJ and the MTL file.
inline constexpr char headerTail[] = "#  \n"
                                     "#  VYR library\n"
                                     "#  vyr\n"
                                     "#  See README.md of the vyr library\n"
                                     "#  MIT License\n"
                                     "#  \n";

// How much of a name one line can hold: up to its first line end, less a CR right before it. Names
// read from a file never hold one; a caller's would end the line early and make the rest statements
// of their own.
size_t lineOf(const char* name);
// A material library name comes from an outside file, and the material file must stay beside the OBJ
// file: an absolute name or one that climbs with ".." keeps only its last component. Null when that
// component names no file ("/", "..", "x/").
const char* safeMaterialName(const char* name);
// The material file's path: mtlname in objpath's directory.
std::string materialPath(const char* objpath, const char* mtlname);
// Writes the whole material file; it replaces the old one only when the caller commits it.
bool writeMaterials(VyrModel* model, OutputFile& out, Error* error);

} // namespace vyr

#endif
