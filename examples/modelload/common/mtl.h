// The MTL statements and texture map options beyond a material's base fields (name, Ka, Kd, Ks,
// Ns): one table each, which the reader reads by and the writer writes by, so that what is written
// reads back the same.
#ifndef VYR_MTL_H
#define VYR_MTL_H

#include "vyr.h"

#include <cstddef>

namespace vyr {

// A new material's values: the format's defaults, nothing given; its name is null.
extern const VyrMaterial kDefaultMaterial;
extern const VyrTextureMap kDefaultMap;

enum StatementKind {
    SCALAR,       // one number into the float at field
    COLOUR,       // r [g b] into the three floats at field, g and b copying r when not given
    TRANSMISSION, // Tf in its three forms
    OPACITY,      // d [-halo] f
    TRANSPARENCY, // Tr f: the opacity 1 - f
    INTEGER,      // one integer into the int32_t at field
    MAP,          // options and a file name into maps[slot]
    REFLECTION    // the same into the slot its -type names
};

struct MtlStatement {
    const char* keyword;
    StatementKind kind;
    uint32_t given; // the VYR_GIVEN_ bit it sets; 0 for maps, which are given by their path
    size_t field;   // offset into VyrMaterial, for SCALAR, COLOUR and INTEGER
    int slot;       // the VyrMapSlot of a MAP
};

// In the order the writer writes them; a field or slot that several keywords set is written with
// the first of them.
extern const MtlStatement kMtlStatements[];
extern const size_t kMtlStatementCount;
// The entry of keyword, matched exactly, or null.
const MtlStatement* findStatement(const char* keyword);

enum OptionKind {
    ON_OFF,   // on or off into the bool at field
    NUMBERS,  // 1 to count numbers into the floats at field; the others keep their default
    CHANNEL,  // one of r g b m l z into the char at field
    WHOLE,    // one integer into the int32_t at field
    TYPE      // a word of kMapTypes into the VyrMapType at field; a reflection's chooses its slot instead
};

struct MapOption {
    const char* name;
    OptionKind kind;
    uint32_t given; // the VYR_OPTION_ bit it sets
    size_t field;   // offset into VyrTextureMap
    int count;      // NUMBERS: at most this many
};

// In the order the writer writes them.
extern const MapOption kMapOptions[];
extern const size_t kMapOptionCount;

// The words of -type, by VyrMapType: a reflection's slot is VYR_MAP_REFL_SPHERE + its type.
static_assert(VYR_MAP_COUNT - VYR_MAP_REFL_SPHERE == VYR_MAP_TYPE_COUNT, "one reflection slot per -type");
extern const char* const kMapTypes[VYR_MAP_TYPE_COUNT];

template <typename T>
T* fieldAt(void* record, size_t offset)
{
    return reinterpret_cast<T*>(static_cast<char*>(record) + offset);
}
template <typename T>
const T* fieldAt(const void* record, size_t offset)
{
    return reinterpret_cast<const T*>(static_cast<const char*>(record) + offset);
}

} // namespace vyr

#endif
