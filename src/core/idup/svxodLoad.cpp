// Toolkit version and directory, loading of the threads library and of the
// toolkit's IDUP library, and unloading.
#include <dlfcn.h>
#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include <qguard_paths.h>

#include "core/idup/svxodBind.h"
#include "core/idup/svxodTrace.h"

namespace {

// Toolkit library handle kept from a successful loadLibrary until svxodDestroy closes it; a failed
// svxodLoadVentrel sets it back to null.
void *savedHandle = nullptr;
// Threads library handle from svxodLoadPrereqs; svxodDestroy closes it after the toolkit library.
void *pthreadHandle = nullptr;

const char kThreadsLibrary[] = "libpthread.so.0";

// The version is 8 or 7 after a load, -1 after a failed load and 0 after svxodDestroy.
void setVersion(int32_t version)
{
    // Release ordering: a reader that loads the version with acquire ordering also sees every
    // write this thread made before the store.
    __atomic_store_n(&svxodOxleIdup.version, version, __ATOMIC_RELEASE);
}

// Appends text to the path buffer; false when it does not fit.
bool append(char *path, const char *text)
{
    // The text fits only if a NUL still follows it: used 10 and n 5 need 16 bytes, so a size of 15
    // fails and 16 passes.
    size_t used = strlen(path), n = strlen(text);
    if (used + n >= SVXOD_PATH_SIZE)
        return false;
    // Copies n + 1 bytes so the NUL of text ends the path.
    memcpy(path + used, text, n + 1);
    return true;
}

// Version and directory from VXZSP_VENTREL_LOCATION and
// VXZSP_VENTREL_VERSION; the location must be an absolute path.
int fromEnvironment(const char *location, char *dir, int *version8)
{
    // secure_getenv gives null in a secure-execution process, so there the version falls back to
    // 8.
    const char *version = secure_getenv("VXZSP_VENTREL_VERSION");
    // Unset or empty means version 8, the same default that svxodInitialize starts from.
    if (version == nullptr || version[0] == '\0') {
        SVXOD_TRACE(9, "\nVXZSP_VENTREL_VERSION not set, the version defaults to 8\n");
        *version8 = 1;
    } else if (strcmp(version, "7") == 0 || strcmp(version, "8") == 0) {
        *version8 = version[0] == '8';
    } else {
        // Only "7" and "8" are accepted; any other value, such as "9" or "8.0", is refused with
        // the variable's name and value.
        RK_MESSAGE(vxo_svc_handle, RK_VXO_IDUP, KLVDO2036E, "VXZSP_VENTREL_VERSION", version);
        return 2;
    }
    // Besides being absolute, the location must be shorter than SVXOD_PATH_SIZE so that strcpy and
    // its NUL fit in dir.
    if (location[0] != '/' || strlen(location) >= SVXOD_PATH_SIZE) {
        RK_MESSAGE(vxo_svc_handle, RK_VXO_IDUP, KLVDO2036E, "VXZSP_VENTREL_LOCATION", location);
        return 2;
    }
    strcpy(dir, location);
    return 0;
}

// Version and directory by the way the exit bound the queuing calls; *dir
// stays empty for the version's default directory.
int fromProcessMode(int32_t processMode, const char *qmName, void *valueQueryRef, char *dir, int *version8)
{
    // LIBRARY_NO_MP always means 7. LIBRARY means 8 when svxodShouldAlternate is non-zero for the
    // queue manager. IEP means 8 in the directory that the queue manager reports. These modes
    // leave dir empty except for IEP.
    switch (processMode) {
    case SVXOD_MODE_LIBRARY_NO_MP:
        *version8 = 0;
        return 0;
    case SVXOD_MODE_LIBRARY:
        *version8 = svxodShouldAlternate(qmName);
        return 0;
    case SVXOD_MODE_IEP:
        *version8 = 1;
        if (svxodGetVtrLocation(valueQueryRef, dir, SVXOD_PATH_SIZE - 1) != 0)
            return 2;
        if (dir[0] != '/') {
            SVXOD_TRACE(1, "\nThe queue manager's Ventrel location is not an absolute path: %s\n", dir);
            RK_MESSAGE(vxo_svc_handle, RK_VXO_IDUP, KLVDO2035E);
            return 2;
        }
        return 0;
    // An unknown mode fails without a message.
    default:
        return 2;
    }
}

// Loads and binds the library at path; KLVDO2000E or KLVDO2027E on failure.
int loadLibrary(const char *path)
{
    // RTLD_NOW resolves every symbol here instead of at the first call. RTLD_GLOBAL makes the
    // symbols visible to libraries loaded later.
    void *handle = dlopen(path, RTLD_NOW | RTLD_GLOBAL);
    if (handle == nullptr) {
        const char *error = dlerror();
        RK_MESSAGE(vxo_svc_handle, RK_VXO_IDUP, KLVDO2000E, path, error != nullptr ? error : "");
        return 2;
    }
    // On failure the handle is closed and savedHandle is left as it was.
    if (svxodResolveSymbols(handle) != 0) {
        RK_MESSAGE(vxo_svc_handle, RK_VXO_IDUP, KLVDO2027E);
        dlclose(handle);
        return 2;
    }
    savedHandle = handle;
    return 0;
}

} // namespace

// Always returns 0; snprintf cuts the path short when size is too small.
extern "C" int svxodGetDefaultVentrelLocation(int version8, char *buffer, size_t size)
{
    snprintf(buffer, size, "%s/lib64", version8 ? QG_VENTREL_V8_DIR : QG_VENTREL_V7_DIR);
    return 0;
}

extern "C" int svxodLoadPrereqs(void)
{
    SVXOD_TRACE_ENTRY(8);
    int rc = 0;
    // The threads library is opened globally before the toolkit library that depends on it.
    pthreadHandle = dlopen(kThreadsLibrary, RTLD_NOW | RTLD_GLOBAL);
    if (pthreadHandle == nullptr) {
        const char *error = dlerror();
        RK_MESSAGE(vxo_svc_handle, RK_VXO_IDUP, KLVDO2000E, kThreadsLibrary, error != nullptr ? error : "");
        rc = 2;
    }
    SVXOD_TRACE_EXIT_STATUS(8, rc);
    return rc;
}

extern "C" int svxodLoadVentrel(const char *dir, int version8)
{
    SVXOD_TRACE_ENTRY(8);
    char path[SVXOD_PATH_SIZE] = "";
    // With dir the path is dir + "/lib64"; without it the default directory, which already ends in
    // /lib64.
    bool fits = true;
    if (dir != nullptr)
        fits = append(path, dir) && append(path, "/lib64");
    else
        svxodGetDefaultVentrelLocation(version8, path, sizeof path);
    // The threads library is opened even when the directory did not fit; the length is checked
    // only after it.
    int rc = svxodLoadPrereqs();
    if (rc == 0) {
        // For example, dir "/opt/v" and version 8 give "/opt/v/lib64/libvtr8oxleidup_64.so".
        fits = fits && append(path, version8 ? "/libvtr8oxleidup_64.so" : "/libvtr7oxleidup_64.so");
        if (!fits) {
            // A path that is too long is reported with the part that fit and the ENAMETOOLONG
            // text.
            RK_MESSAGE(vxo_svc_handle, RK_VXO_IDUP, KLVDO2000E, path, strerror(ENAMETOOLONG));
            rc = 2;
        } else {
            rc = loadLibrary(path);
        }
    }
    if (rc == 0) {
        setVersion(version8 ? 8 : 7);
    } else {
        savedHandle = nullptr;
        setVersion(-1);
    }
    SVXOD_TRACE_EXIT_STATUS(8, rc);
    return rc;
}

extern "C" int svxodInitialize(int32_t processMode, const char *qmName, void *valueQueryRef)
{
    SVXOD_TRACE_ENTRY(8);
    char dir[SVXOD_PATH_SIZE] = "";
    int version8 = 1;
    // A non-empty VXZSP_VENTREL_LOCATION takes precedence, and the process mode is then not
    // consulted at all.
    const char *location = secure_getenv("VXZSP_VENTREL_LOCATION");
    int rc = location != nullptr && location[0] != '\0'
                 ? fromEnvironment(location, dir, &version8)
                 : fromProcessMode(processMode, qmName, valueQueryRef, dir, &version8);
    if (rc == 0)
        rc = svxodLoadVentrel(dir[0] != '\0' ? dir : nullptr, version8);
    SVXOD_TRACE_EXIT_STATUS(8, rc);
    return rc;
}

extern "C" void svxodDestroy(void)
{
    SVXOD_TRACE_ENTRY(8);
    // Nothing may call through the table once the library goes.
    setVersion(0);
    svxodClearTable();
    if (savedHandle != nullptr)
        dlclose(savedHandle);
    // The threads library is closed last, the reverse of the load order.
    if (pthreadHandle != nullptr)
        dlclose(pthreadHandle);
    savedHandle = nullptr;
    pthreadHandle = nullptr;
    SVXOD_TRACE_EXIT(8);
}
