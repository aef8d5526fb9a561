// Process start-up of the interceptor, the toolkit binding, the process mode
// and the clean-up at unload.
#include "core/intercpt/svxi.h"
#include "core/intercpt/svxiCredentials.h"

#include "core/idup/svxod.h"
#include "core/policy/svxop.h"
#include "util/config/svxoc.h"
#include "util/rkvxsvc/rk_svc.h"
#include "util/rkvxsvc/rkvx_startup.h"
#include "util/sys/svxusys.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>

namespace {

// Runs svxiCommonInitWorker once per process, before the first lock of either mutex, whichever of
// svxiCommonInit and svxiInitIdup is called first.
pthread_once_t commonInitOnce = PTHREAD_ONCE_INIT;
pthread_mutex_t initMutex;
pthread_mutex_t initIdupMutex;
// Records whether the mutex was created, so svxiDoCleanup destroys only a created mutex and
// destroys it once.
int initMutexInitialized;
int initIdupMutexInitialized;
// Set only after startUp succeeds, so a failed start-up leaves it 0 and the next svxiCommonInit
// runs every step again.
int initialized;
// Set after the first svxodInitialize call, whatever it returned, so a failure is never retried.
int idupInitialized;
// The cached result that the first call and every later caller of svxiInitIdup get.
int idupResult;
// Accessed with relaxed atomics, so any thread may set or read it without taking a mutex.
VXLONG vxVersion = SVXI_VX_LOADED_NO_MP;

// The build's time and date, compiled in.
const char kBuildTime[] = __TIME__;
const char kBuildDate[] = __DATE__;

void svxiCommonInitWorker()
{
    initMutexInitialized = pthread_mutex_init(&initMutex, nullptr) == 0;
    initIdupMutexInitialized = pthread_mutex_init(&initIdupMutex, nullptr) == 0;
}

void failLine(const char *line)
{
    fputs(line, stderr);
}

// Steps of the start-up after the mutex; true when the process is ready.
bool startUp()
{
    char optPath[SVXOC_PATH_MAX];
    char varPath[SVXOC_PATH_MAX];
    if (svxocGetOptPath(optPath, sizeof optPath) != 0) {
        failLine("Cannot determine installation opt path, exiting\n");
        return false;
    }
    if (svxocGetVarPath(varPath, sizeof varPath) != 0) {
        failLine("Cannot determine installation var path, exiting\n");
        return false;
    }
    if (rkvxPrepareZov(optPath) != 0 || rkvxPrepareNlsPath(optPath) != 0) {
        failLine("Cannot set ZOVDIR, exiting\n");
        return false;
    }
    char procName[1024];
    uint32_t length = sizeof procName;
    // Only a return of 2 stops start-up; any other return goes on with whatever procName holds.
    if (svxuGetProcName(procName, &length) == 2) {
        fprintf(stderr, "%s-%d: Cannot determine process name, exiting \n", __FILE__, __LINE__);
        return false;
    }
    uint32_t status = 0;
    // The var path taken above is passed on here, so the path steps must run first; a nonzero
    // status fails the start-up.
    rkvx_svc_initialize(varPath, "config/routing", procName, 1, &status);
    if (status != 0) {
        failLine("Cannot initialize serviceability, exiting\n");
        return false;
    }
    svxopInit();
    RK_MESSAGE_ATTR(vxm_svc_handle, RK_VXM_VXINIT, RK_SVC_NOTICE_VERBOSE, KLVDM1100I);
    RK_MESSAGE_ATTR(vxm_svc_handle, RK_VXM_VXINIT, RK_SVC_NOTICE_VERBOSE, KLVDM1101I,
                    kBuildTime, kBuildDate);
    // The environment is read once, at start-up; svxiRfhCcsidCanBeZero keeps that answer.
    svxiRfhCcsidCanBeZero = canRfhCcsidBeZero();
    RK_MESSAGE(vxm_svc_handle, RK_VXM_VXINIT, KLVDM1102I);
    return true;
}

} // namespace

extern "C" {

int svxiRfhCcsidCanBeZero;

int svxiCommonInit(PVXLONG pCompCode, PVXLONG pReason)
{
    pthread_once(&commonInitOnce, svxiCommonInitWorker);
    pthread_mutex_lock(&initMutex);
    if (!initialized) {
        if (startUp())
            initialized = 1;
        // Runs after a failed start-up as well as a successful one, so the start-up's error lines
        // reach stderr at once.
        fflush(stderr);
    }
    int ready = initialized;
    *pCompCode = ready ? VXCC_OK : VXCC_FAILED;
    *pReason = ready ? VXRC_NONE : VXRC_API_EXIT_ERROR;
    pthread_mutex_unlock(&initMutex);
    // For example, when the var path cannot be found the call returns 1 with VXCC_FAILED and
    // VXRC_API_EXIT_ERROR, and a later call retries.
    return ready ? 0 : 1;
}

int svxiInitIdup(const VXCHAR *qmgrName48, void *toolkitAnchor)
{
    pthread_once(&commonInitOnce, svxiCommonInitWorker);
    pthread_mutex_lock(&initIdupMutex);
    if (!idupInitialized) {
        // Uses the mode current at the first call, so svxiSetVxVersion must run before it to take
        // effect; the arguments of later calls are ignored.
        idupResult = svxodInitialize(svxiGetVxVersion(), qmgrName48, toolkitAnchor);
        idupInitialized = 1;
    }
    int result = idupResult;
    pthread_mutex_unlock(&initIdupMutex);
    return result;
}

void svxiSetVxVersion(VXLONG mode)
{
    __atomic_store_n(&vxVersion, mode, __ATOMIC_RELAXED);
}

VXLONG svxiGetVxVersion(void)
{
    return __atomic_load_n(&vxVersion, __ATOMIC_RELAXED);
}

int canRfhCcsidBeZero(void)
{
    // secure_getenv gives null in a secure-execution process, so there the check is never switched
    // off; only the exact value "1" switches it off.
    const char *value = secure_getenv("AVX_NO_CHECK_RFH_CCSID");
    return value != nullptr && value[0] == '1' && value[1] == '\0';
}

void svxiDoCleanup(void)
{
    if (initialized) {
        uint32_t status = 0;
        rkvx_svc_cleanup(&status);
        // Cleared even when the clean-up reports a nonzero status, so the serviceability clean-up
        // is not run a second time.
        initialized = 0;
        if (status != 0)
            fprintf(stderr, "svxiDoCleanup:rkvx_svc_cleanup returned %ld \n",
                    static_cast<long>(status));
    }
    if (initMutexInitialized) {
        pthread_mutex_destroy(&initMutex);
        initMutexInitialized = 0;
    }
    if (initIdupMutexInitialized) {
        pthread_mutex_destroy(&initIdupMutex);
        initIdupMutexInitialized = 0;
    }
    svxiDestroyCredsMutex();
    svxodDestroy();
}

} // extern "C"
