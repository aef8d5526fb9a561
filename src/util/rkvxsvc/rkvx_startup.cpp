// Service start-up and shut-down over the present back end: it registers
// the components; records go where the back end sends them.
#include "util/rkvxsvc/rkvx_startup.h"

#include "util/rkvxsvc/rk_svc.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// putenv keeps the string, so it is allocated and never freed.
int putAllocated(const std::string &assignment)
{
    char *text = strdup(assignment.c_str());
    if (text == nullptr)
        return 2;
    if (putenv(text) != 0) {
        free(text);
        return 2;
    }
    return 0;
}

} // namespace

extern "C" int rkvxPrepareZov(const char *optPath)
{
    return putAllocated(std::string("ZOVDIR=") + optPath + "/nls/ZOV");
}

extern "C" int rkvxPrepareNlsPath(const char *optPath)
{
    std::string catalogues = std::string(optPath) + "/nls/msg";
    const char *old = secure_getenv("NLSPATH");
    std::string current = old != nullptr ? old : "";
    if (current.find(catalogues) != std::string::npos)
        return 0;
    return putAllocated("NLSPATH=" + catalogues + "/%L/%N:" + catalogues + "/%L/%N.cat:" +
                        current);
}

extern "C" void rkvx_svc_initialize(const char *, const char *, const char *, int,
                                    uint32_t *status)
{
    rk_svc_init(0, status);
}

extern "C" void rkvx_svc_cleanup(uint32_t *status)
{
    rk_svc_handle *const handles[] = {&vxm_svc_handle, &vxt_svc_handle, &klv_svc_handle,
                                      &vxo_svc_handle, &vxu_svc_handle};
    for (rk_svc_handle *handle : handles) {
        if (*handle == nullptr)
            continue;
        uint32_t ignored = 0;
        rk_svc_unregister(*handle, &ignored);
        *handle = nullptr;
    }
    *status = 0;
}
