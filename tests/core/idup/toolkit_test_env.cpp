/*
 * Gives each toolkit-binding test a fresh start: SetUp initialises the message service and clears
 * the toolkit-location variables, and TearDown unbinds the toolkit. boundLibrary names the shared
 * object that the bound OXLEGetOID came from, or returns "" if nothing is bound, and variantDir
 * builds a directory under VENTREL_TOOLKITS_DIR.
 */
#include "toolkit_test_env.h"

#include <dlfcn.h>
#include <stdlib.h>

#include "util/rkvxsvc/rk_svc.h"

namespace {
const char *const kVariables[] = {"VXZSP_VENTREL_LOCATION", "VXZSP_VENTREL_VERSION", "AVX_SSL_ALT_VENTREL",
                                  "VXCLNTCF"};
}

void ToolkitBinding::SetUp()
{
    uint32_t status = 0;
    rk_svc_init(0, &status); // registers the components that messages name
    for (const char *v : kVariables)
        unsetenv(v);
}

void ToolkitBinding::TearDown() { svxodDestroy(); }

std::string boundLibrary()
{
    Dl_info info{};
    if (svxodOxleIdup.OXLEGetOID == nullptr ||
        dladdr(reinterpret_cast<void *>(svxodOxleIdup.OXLEGetOID), &info) == 0 || info.dli_fname == nullptr)
        return "";
    return info.dli_fname;
}

std::string variantDir(const char *variant) { return std::string(VENTREL_TOOLKITS_DIR) + "/" + variant; }
