// What the fuzz targets share: the layout of an input that holds an OBJ and an MTL file, the
// scanner window each input is read through, and a model as text for comparing two reads.
#ifndef VYR_FUZZ_H
#define VYR_FUZZ_H

#include "scan.h"
#include "vyr.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace vyrfuzz {

// An OBJ input: the OBJ text, then, after the first occurrence of kSeparator, the text of the
// material library that every mtllib line of it opens. Without the separator no library opens.
constexpr char kSeparator[] = "--mtl--\n";

struct Input {
    vyr::MemoryFile obj;
    vyr::MemoryFile mtl;
    bool hasMtl;
};

Input splitInput(const uint8_t* data, size_t size);

// The scanner window for an input of size bytes: tiny windows, so that tokens and numbers straddle
// window ends, for most sizes; the library's own block size for the rest. Chosen from the size
// alone so that a replay reads an input exactly as the fuzzer did.
size_t blockSizeFor(size_t size);

// Everything a model holds, floats bit for bit and entry 0 included, as text: two reads of the same
// input must give the same text whatever window they used.
std::string describeModel(const VyrModel* model);
// Every field of a material but its name, floats bit for bit; the exponent, which the writer
// rewrites from the shininess, only when withExponent.
std::string describeMaterial(const VyrMaterial& material, bool withExponent);

} // namespace vyrfuzz

#endif
