// Run-time binding of the queuing calls: from the queue manager's
// entry-point block, or by loading the queuing library and its
// exit-services library once per process.
#include "apiexit/svxx.h"

#include "core/intercpt/svxi.h"
#include "core/vx/svxom.h"
#include "util/rkvxsvc/rk_svc.h"

#include <dlfcn.h>
#include <pthread.h>

#include <cstring>
#include <string>

namespace {

#define TRACE_INIT(level, ...) RK_TRACE(vxm_svc_handle, RK_VXM_VXINIT, level, __VA_ARGS__)

// Whatever the number of threads, loadVxmLibrary runs at most once per process.
pthread_once_t svxxInitOnce = PTHREAD_ONCE_INIT;
// Set to 1 only when both libraries opened and VXXEP was found.
int vxmLoaded;
// The handles are kept so that svxxDoCleanup can close them.
void *savedDlHandle;
void *savedDlHandleZf;
VXXEP_FN *ptrVXXEP;

const size_t kLoaderTextMax = 99;

// Slots are written without a lock by every initialisation that brings an
// entry-point block (all with the same values) and read by every call.
template <class F>
void storeSlot(F **slot, F *value)
{
    // A relaxed store is enough, because each writer stores the same values and only the atomicity
    // of each pointer matters.
    __atomic_store_n(slot, value, __ATOMIC_RELAXED);
}

// The dynamic loader's error text, cut to 99 characters.
std::string loaderText()
{
    // dlerror clears the error once it has been read, so each text is reported only once.
    const char *text = dlerror();
    std::string s = text != nullptr ? text : "dlerror didn't return any error";
    return s.substr(0, kLoaderTextMax);
}

void functionNotLoaded()
{
    TRACE_INIT(2, "An attempt to call VX API that is not available in the installed version of VX.\n");
}

// Substitutes for the message-property calls a loaded library lacks; they
// set no completion code or reason.
void setmpNotLoaded(VXHCONN, VXHMSG, PVXSMPO, PVXCHARV, PVXPD, VXLONG, VXLONG, VXPTR, PVXLONG,
                    PVXLONG)
{
    functionNotLoaded();
}

void inqmpNotLoaded(VXHCONN, VXHMSG, PVXIMPO, PVXCHARV, PVXPD, PVXLONG, VXLONG, VXPTR, PVXLONG,
                    PVXLONG, PVXLONG)
{
    functionNotLoaded();
}

void bindFromIep(const VXIEP *iep)
{
    // Every slot is taken from the block, including the message-property calls, with no
    // substitutes.
    TRACE_INIT(2, "using VXIEP");
    storeSlot(&_DL_VXCONN, iep->Conn);
    storeSlot(&_DL_VXPUT, iep->Put);
    storeSlot(&_DL_VXCMIT, iep->Cmit);
    storeSlot(&_DL_VXBACK, iep->Back);
    storeSlot(&_DL_VXOPEN, iep->Open);
    storeSlot(&_DL_VXPUT1, iep->Put1);
    storeSlot(&_DL_VXGET, iep->Get);
    storeSlot(&_DL_VXINQ, iep->Inq);
    storeSlot(&_DL_VXCLOSE, iep->Close);
    storeSlot(&_DL_VXDISC, iep->Disc);
    storeSlot(&_DL_VXSETMP, iep->Setmp);
    storeSlot(&_DL_VXINQMP, iep->Inqmp);
    storeSlot(&_DL_VXXDX, iep->Xdx);
    storeSlot(&_DL_VXXCNVC, iep->Xcnvc);
    svxiSetVxVersion(SVXI_VX_IEP);
}

// Resolves one name into its slot; a missing name leaves the slot null, or
// with a substitute the substitute.
template <class F>
void resolve(void *handle, const char *name, F **slot, F *substitute = nullptr)
{
    // Clears any stale error, so that loaderText reports the error of this lookup.
    dlerror();
    F *fn = reinterpret_cast<F *>(dlsym(handle, name));
    if (fn == nullptr && substitute != nullptr) {
        TRACE_INIT(9, "Symbol %s not loaded.\n", name);
        fn = substitute;
    } else if (fn == nullptr) {
        TRACE_INIT(9, "Couldn't load %s symbol - %s.\n", name, loaderText().c_str());
    }
    storeSlot(slot, fn);
}

void *openLibrary(const char *path)
{
    TRACE_INIT(9, "About to load library:%s\n", path);
    // RTLD_GLOBAL makes this library's symbols available for resolving libraries that are loaded
    // later.
    void *handle = dlopen(path, RTLD_LAZY | RTLD_GLOBAL);
    if (handle == nullptr)
        RK_MESSAGE_ATTR(vxm_svc_handle, RK_VXM_VXINIT, RK_SVC_FATAL, KLVDM1108E, path,
                        loaderText().c_str());
    return handle;
}

void loadVxmLibrary()
{
    // Reset before any step that can fail, so each early return leaves the failure recorded.
    vxmLoaded = 0;
    savedDlHandle = openLibrary(svxxVxmLibrary);
    if (savedDlHandle == nullptr)
        return;
    resolve(savedDlHandle, "VXCONN", &_DL_VXCONN);
    resolve(savedDlHandle, "VXPUT", &_DL_VXPUT);
    resolve(savedDlHandle, "VXCMIT", &_DL_VXCMIT);
    resolve(savedDlHandle, "VXBACK", &_DL_VXBACK);
    resolve(savedDlHandle, "VXOPEN", &_DL_VXOPEN);
    resolve(savedDlHandle, "VXPUT1", &_DL_VXPUT1);
    resolve(savedDlHandle, "VXGET", &_DL_VXGET);
    resolve(savedDlHandle, "VXINQ", &_DL_VXINQ);
    resolve(savedDlHandle, "VXCLOSE", &_DL_VXCLOSE);
    resolve(savedDlHandle, "VXDISC", &_DL_VXDISC);
    resolve(savedDlHandle, "VXSETMP", &_DL_VXSETMP, setmpNotLoaded);
    resolve(savedDlHandle, "VXINQMP", &_DL_VXINQMP, inqmpNotLoaded);
    resolve(savedDlHandle, "VXXDX", &_DL_VXXDX);
    resolve(savedDlHandle, "VXXCNVC", &_DL_VXXCNVC);
    // A library without VXSETMP shows as the substitute in its slot, and the recorded version then
    // says the message properties are missing.
    bool noProperties = __atomic_load_n(&_DL_VXSETMP, __ATOMIC_RELAXED) == setmpNotLoaded;
    svxiSetVxVersion(noProperties ? SVXI_VX_LOADED_NO_MP : SVXI_VX_LOADED);
    savedDlHandleZf = openLibrary(svxxVxmZfLibrary);
    if (savedDlHandleZf == nullptr)
        return;
    dlerror();
    ptrVXXEP = reinterpret_cast<VXXEP_FN *>(dlsym(savedDlHandleZf, "VXXEP"));
    if (ptrVXXEP == nullptr) {
        TRACE_INIT(9, "Couldn't load VXXEP symbol - %s.\n", loaderText().c_str());
        return;
    }
    // Reached only when both libraries opened and VXXEP resolved.
    vxmLoaded = 1;
    TRACE_INIT(9, "Libraries loaded\n");
}

void closeLibrary(void **handle)
{
    if (*handle == nullptr)
        return;
    // The handle is set to null after closing, so a second cleanup skips it.
    dlclose(*handle);
    *handle = nullptr;
}

} // namespace

extern "C" VXXEP_FN *svxxBindVx(VXHCONFIG hconfig)
{
    // hconfig is treated as an entry-point block when its first four bytes are the block's
    // structure id. The calls are then bound from the block, nothing is loaded, and the block's
    // XEP is returned.
    if (hconfig != nullptr && memcmp(hconfig, VXIEP_STRUC_ID, 4) == 0) {
        const VXIEP *iep = static_cast<const VXIEP *>(hconfig);
        bindFromIep(iep);
        return iep->XEP;
    }
    TRACE_INIT(2, "using loaded vxm");
    pthread_once(&svxxInitOnce, loadVxmLibrary);
    // pthread_once does not run the load again, so once a load has failed, every later call
    // without a block returns null.
    if (!vxmLoaded) {
        TRACE_INIT(2, "Failed to load vxm library %d, rc = %d\n", vxmLoaded, VXRC_API_EXIT_INIT_ERROR);
        return nullptr;
    }
    return ptrVXXEP;
}

extern "C" void svxxDoCleanup(void)
{
    closeLibrary(&savedDlHandle);
    closeLibrary(&savedDlHandleZf);
}
