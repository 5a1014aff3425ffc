#include "fuzz.h"

#include <cstring>

namespace vyrfuzz {

Input splitInput(const uint8_t* data, size_t size)
{
    const char* text = reinterpret_cast<const char*>(data);
    const size_t length = sizeof kSeparator - 1;
    for (size_t at = 0; at + length <= size; at++)
        if (std::memcmp(text + at, kSeparator, length) == 0)
            return {{text, at}, {text + at + length, size - at - length}, true};
    return {{text, size}, {nullptr, 0}, false};
}

size_t blockSizeFor(size_t size)
{
    static const size_t sizes[] = {1, 2, 3, 7, 16, 61, vyr::kBlockSize};
    return sizes[size % (sizeof sizes / sizeof sizes[0])];
}

} // namespace vyrfuzz
