// The shortest text of a float through std::to_chars, which the glTF writer uses and the WebAssembly
// build's standard library lacks for floating point: there it is the library's own shortest text
// (floattext.h). Included before the writer's sources in the web build alone.
#ifndef VYR_WEB_FLOATCHARS_H
#define VYR_WEB_FLOATCHARS_H

#include "floattext.h"

#include <charconv>

#if !defined(__cpp_lib_to_chars)
namespace std {
inline to_chars_result to_chars(char* first, char* last, float value)
{
    return {vyr::putGeneral(first, last, value, vyr::shortestPrecision(value)), errc()};
}
} // namespace std
#endif

#endif
