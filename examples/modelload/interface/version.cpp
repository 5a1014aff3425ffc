// The version of the library, from the header's macros, so that a program can tell which shared
// library it runs against.
#include "vyr.h"

uint32_t vyrVersion(void)
{
    return uint32_t(VYR_VERSION_MAJOR) << 16 | uint32_t(VYR_VERSION_MINOR) << 8 | uint32_t(VYR_VERSION_PATCH);
}
