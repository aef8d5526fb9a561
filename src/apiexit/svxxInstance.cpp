// The exit runs once per process. A second copy of it, loaded for another
// stanza (its threaded twin, another installed build, a copy of the file),
// has statics of its own and would see, and protect, every call again. So
// every copy exports two plain functions that tell whether it started and
// for which stanza, and a copy about to start asks those of every other
// object loaded in the process; while another copy started (or is
// starting), it does not start and the connect fails.
#include "apiexit/svxx.h"

#include <dlfcn.h>
#include <link.h>
#include <pthread.h>

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "util/rkvxsvc/rk_svc.h"

namespace {

enum { kIdle = 0, kStarting = 1, kStarted = 2 };

// Claims of this copy, one at a time: a claim reads the other copies.
pthread_mutex_t claimMutex = PTHREAD_MUTEX_INITIALIZER;
// Sequentially consistent: of two copies claiming at once, at least one
// sees the other's kStarting.
std::atomic<int> state{kIdle};
// How messages name a copy: "stanza NAME (FILE)".
typedef char InstanceName[VX_EXIT_INFO_NAME_LENGTH + PATH_MAX + 16];
// This copy as the other copies see it: written once, before state first
// leaves kIdle, and never after, so that they may read it once they see
// the state.
InstanceName instanceName;

using StateFunc = int (*)(void);
using NameFunc = const char *(*)(void);

// The stanza of the exit parameters (blank padded; a block before version
// 2 has none) and the file of this copy.
void nameInstance(const VXAXP *pExitParms, InstanceName name)
{
    size_t n = 0;
    if (pExitParms->Version >= VXAXP_VERSION_2) {
        n = sizeof pExitParms->ExitInfoName;
        while (n > 0 && pExitParms->ExitInfoName[n - 1] == ' ')
            n--;
    }
    Dl_info info;
    const char *file = dladdr(reinterpret_cast<void *>(&svxxInstanceState), &info) != 0 &&
                               info.dli_fname != nullptr
                           ? info.dli_fname
                           : "?";
    snprintf(name, sizeof(InstanceName), "stanza %.*s (%s)", static_cast<int>(n),
             n > 0 ? pExitParms->ExitInfoName : "", file);
}

int collectObject(struct dl_phdr_info *info, size_t, void *objects)
{
    // The program itself (no name) is no exit module.
    if (info->dlpi_name != nullptr && info->dlpi_name[0] != '\0')
        static_cast<std::vector<std::string> *>(objects)->push_back(info->dlpi_name);
    return 0;
}

// The name of another copy of the exit that started or is starting, or
// null. The objects are listed first and opened after: the loader's list
// is not to be held while opening.
const char *otherInstance()
{
    std::vector<std::string> objects;
    dl_iterate_phdr(collectObject, &objects);
    for (const std::string &object : objects) {
        void *handle = dlopen(object.c_str(), RTLD_LAZY | RTLD_NOLOAD);
        if (handle == nullptr)
            continue;
        auto stateOf = reinterpret_cast<StateFunc>(dlsym(handle, "svxxInstanceState"));
        auto nameOf = reinterpret_cast<NameFunc>(dlsym(handle, "svxxInstanceName"));
        const char *name = nullptr;
        if (stateOf != nullptr && nameOf != nullptr && stateOf != &svxxInstanceState &&
            stateOf() != kIdle)
            name = nameOf();
        dlclose(handle);
        if (name != nullptr)
            return name;
    }
    return nullptr;
}

} // namespace

extern "C" {

// Protected: the copy's own references (its address compared above, the
// file dladdr finds) bind to its own definition, whatever copy came first.
__attribute__((visibility("protected"))) int svxxInstanceState(void)
{
    return state.load();
}

__attribute__((visibility("protected"))) const char *svxxInstanceName(void)
{
    return state.load() != kIdle ? instanceName : "";
}

int svxxStartOnce(const VXAXP *pExitParms, PVXLONG pCompCode, PVXLONG pReason)
{
    pthread_mutex_lock(&claimMutex);
    const char *other = nullptr;
    if (state.load() != kStarted) {
        static bool named = false;
        if (!named) {
            nameInstance(pExitParms, instanceName);
            named = true;
        }
        state.store(kStarting);
        other = otherInstance();
        state.store(other == nullptr ? kStarted : kIdle);
    }
    pthread_mutex_unlock(&claimMutex);
    if (other == nullptr)
        return 0;
    InstanceName self;
    nameInstance(pExitParms, self);
    RK_MESSAGE(vxm_svc_handle, RK_VXM_VXINIT, KLVDM1103E, self, other);
    *pCompCode = VXCC_FAILED;
    *pReason = VXRC_API_EXIT_LOAD_ERROR;
    return 2;
}

} // extern "C"
