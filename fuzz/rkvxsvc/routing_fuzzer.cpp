// Routing texts and routing files from arbitrary input. The first byte
// chooses: the rest as a routing text, or as a routing file whose
// values for a few names are then opened. File names are kept inside a
// scratch directory (no '/'), so nothing outside it is created or moved.
// Every block must hold only routes of known types, and closing it must
// leave it empty.
#include "util/rkvxsvc/rk_svc.h"
#include "util/rkvxsvc/rk_svc_route.h"

#include "../scratch_dir.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// The scratch directory, the current directory from the first call on.
std::string scratch()
{
    static const std::string dir = [] {
        const std::string &made = fuzzScratchDir("rk_routing_fuzz");
        if (chdir(made.c_str()) != 0)
            abort();
        return made;
    }();
    return dir;
}

void openAndCheck(const char *spec)
{
    rk_svc_route_block block = {0, 0, nullptr};
    uint32_t status = 0;
    rk_svc__lock();
    rk_svc__open_routes(&block, RK_DEST_DISCARD, spec, &status);
    for (int32_t i = 0; i < block.count; i++)
        if (block.routes[i]->type < RK_DEST_DISCARD || block.routes[i]->type > RK_DEST_DYNAMIC)
            abort();
    rk_svc__close_routes(&block);
    if (block.count != 0)
        abort();
    rk_svc__unlock();
    free(block.routes);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string dir = scratch();
    if (size == 0)
        return 0;
    std::string text(reinterpret_cast<const char *>(data) + 1, size - 1);
    if (text.find('/') != std::string::npos)
        return 0;
    if (data[0] & 1) {
        openAndCheck(text.c_str());
        return 0;
    }
    std::string path = dir + "/routing";
    FILE *f = fopen(path.c_str(), "w");
    if (f == nullptr)
        abort();
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
    setenv("RK_SVC_ROUTING_FILE", path.c_str(), 1);
    for (const char *name : {"ERROR", "NOTICE_VERBOSE", "vxm", "x"}) {
        char *value = rk_svc__linefor(name);
        if (value != nullptr)
            openAndCheck(value);
        free(value);
    }
    return 0;
}
