// Short name of the running program, from its command line.
#include "util/sys/svxusys.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

const size_t kCmdlineMax = 8192;

} // namespace

// Needs a buffer of at least one byte. *length gives its size, including the terminator, and comes
// back as the characters copied. A name cut short still returns 0.
extern "C" int svxuGetProcName(char *buffer, uint32_t *length)
{
    if (buffer == nullptr || length == nullptr || *length == 0)
        return 2;
    FILE *f = fopen("/proc/self/cmdline", "r");
    if (f == nullptr) {
        int err = errno;
        fprintf(stderr, "%s-%d: Could not get /proc/self/cmdline, errno %d (%s) \n", __FILE__,
                __LINE__, err, strerror(err));
        fflush(stderr);
        return 2;
    }
    char cmdline[kCmdlineMax] = {0};
    size_t got = fread(cmdline, 1, sizeof cmdline - 1, f);
    fclose(f);
    // The file separates arguments with NULs, so strrchr and strlen below see only the first one,
    // the program path.
    cmdline[got < sizeof cmdline ? got : sizeof cmdline - 1] = '\0';
    const char *slash = strrchr(cmdline, '/');
    const char *name = slash != nullptr ? slash + 1 : cmdline;
    size_t n = strlen(name);
    if (n > SVXU_PROC_NAME_MAX)
        n = SVXU_PROC_NAME_MAX;
    // Example: "/opt/bin/agent" with *length 4 keeps "age" and sets *length to 3.
    if (n > *length - 1)
        n = *length - 1;
    memcpy(buffer, name, n);
    buffer[n] = '\0';
    *length = static_cast<uint32_t>(n);
    return 0;
}
