// Installation and data directories, fixed when the system is built.
#include "util/config/svxoc.h"

#include <qguard_paths.h>

#include <cstring>

namespace {

// Clears the first min(size, 8192) bytes before copying, so a failure leaves an empty text. A path
// of 10 characters needs size 11; with size 10, len >= size and the result is 2.
int copyPath(const char *path, char *buffer, uint32_t size)
{
    if (buffer == nullptr || size == 0)
        return 2;
    memset(buffer, 0, size < SVXOC_PATH_MAX ? size : SVXOC_PATH_MAX);
    size_t len = strlen(path);
    if (len >= size)
        return 2;
    memcpy(buffer, path, len + 1);
    return 0;
}

} // namespace

extern "C" int svxocGetOptPath(char *buffer, uint32_t size)
{
    return copyPath(QG_VXZSP_OPT_PATH, buffer, size);
}

extern "C" int svxocGetVarPath(char *buffer, uint32_t size)
{
    return copyPath(QG_VXZSP_VAR_PATH, buffer, size);
}
