// Arrays of unknown final size that the reader grows as it reads, mapped a little ahead of what they
// hold.
#ifndef VYR_GROWING_H
#define VYR_GROWING_H

#include "base.h"

#include <algorithm>
#include <cstddef>

namespace vyr {

// An array of unknown final size, grown by doubling. Large blocks are mappings of their own, so the
// doubling moves no data and only the pages written, and those mapped a little ahead of them, are
// resident.
template <typename T>
struct Growing {
    T* data = nullptr;
    size_t size = 0;
    size_t capacity = 0;
    size_t mapped = 0; // entries append hands out without a test: those mapped ahead (see makeRoom)
};

// Bytes an array is mapped ahead of what it holds: little beside the model, many pages a call.
constexpr size_t kPrefaultAhead = 1 << 20;

// Makes room for count more items of array, and maps it ahead.
template <typename T>
__attribute__((noinline)) void makeRoom(Growing<T>* array, size_t count)
{
    if (array->capacity - array->size < count) {
        size_t capacity = std::max(array->size + count, std::max<size_t>(array->capacity * 2, 1024));
        array->data = static_cast<T*>(grow(array->data, capacity, sizeof(T)));
        array->capacity = capacity;
    }
    size_t mapped = std::min(array->capacity, array->size + count + kPrefaultAhead / sizeof(T));
    prefault(array->data, array->mapped * sizeof(T), mapped * sizeof(T));
    array->mapped = mapped;
}

// Room for count more items at the end of array; mapped never passes capacity, so one test tells
// whether the room is there.
template <typename T>
inline T* append(Growing<T>* array, size_t count)
{
    if (array->size + count > array->mapped)
        makeRoom(array, count);
    T* at = array->data + array->size;
    array->size += count;
    return at;
}

} // namespace vyr

#endif
