// Prints "<result> <length> <name>" for svxuGetProcName with the buffer
// length given as the first argument.
#include "util/sys/svxusys.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char **argv)
{
    uint32_t length = argc > 1 ? static_cast<uint32_t>(strtoul(argv[1], nullptr, 10)) : 64;
    std::vector<char> buffer(length + 1, 'X');
    int rc = svxuGetProcName(buffer.data(), &length);
    printf("%d %u %s\n", rc, length, rc == 0 ? buffer.data() : "");
    return 0;
}
