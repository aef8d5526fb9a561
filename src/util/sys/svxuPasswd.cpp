// Home directory and login name of the user who runs the process, from the
// password database; and the security-identifier lookup, which has nothing
// to find on this platform.
#include "util/sys/svxusys.h"

#include "util/rkvxsvc/rk_svc.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <unistd.h>

namespace {

const long kDefaultPwdBufSize = 1024;
// Largest buffer tried when the entry does not fit (ERANGE).
const size_t kMaxPwdBufSize = 1 << 20;

// Buffer size for getpwuid_r: the system's suggestion, or 1024 when it has
// none (any result of 0 or less, or an error).
size_t getPwdBufSize()
{
    RK_TRACE_ENTRY(vxu_svc_handle, RK_VXU_VXSYS, 8);
    errno = 0;
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    if (size <= 0 || errno != 0) {
        RK_TRACE(vxu_svc_handle, RK_VXU_VXSYS, 9,
                 "sysconf error %ld errno = %d falling back to pwdBufSize 1024.\n", size, errno);
        size = kDefaultPwdBufSize;
    }
    RK_TRACE_EXIT(vxu_svc_handle, RK_VXU_VXSYS, 8);
    return static_cast<size_t>(size);
}

enum class Field { HomeDir, UserName };

// Copies the field with the caller's length as the bound: 0 when it fits
// with its terminator, 1 (length set to the field's length) when not.
int copyField(const char *field, char *buffer, uint32_t *length)
{
    size_t n = strlen(field);
    strncpy(buffer, field, *length);
    if (n >= *length) {
        *length = static_cast<uint32_t>(n);
        return 1;
    }
    return 0;
}

// Looks up the real user and copies one field of its entry; a buffer that
// is too small for the entry is doubled up to a limit.
int lookUpPasswd(Field field, char *buffer, uint32_t *length)
{
    RK_TRACE_ENTRY(vxu_svc_handle, RK_VXU_VXSYS, 8);
    int rc = 2;
    size_t size = getPwdBufSize();
    for (;;) {
        char *pwdBuf = static_cast<char *>(malloc(size));
        if (pwdBuf == nullptr) {
            RK_MESSAGE(vxm_svc_handle, 0, KLVDM1001E);
            break;
        }
        struct passwd pwd;
        struct passwd *entry = nullptr;
        int err = getpwuid_r(getuid(), &pwd, pwdBuf, size, &entry);
        if (err == ERANGE && size < kMaxPwdBufSize) {
            free(pwdBuf);
            size *= 2;
            continue;
        }
        if (err != 0 || entry == nullptr) {
            RK_MESSAGE(vxu_svc_handle, RK_VXU_VXSYS, KLVDU2000E);
            RK_TRACE(vxu_svc_handle, RK_VXU_VXSYS, 9, "getpwuid_r error %d \n", err);
        } else {
            rc = copyField(field == Field::HomeDir ? entry->pw_dir : entry->pw_name, buffer, length);
        }
        free(pwdBuf);
        break;
    }
    RK_TRACE_EXIT_STATUS(vxu_svc_handle, RK_VXU_VXSYS, rc == 2 ? 1 : 8, rc);
    return rc;
}

} // namespace

extern "C" int svxuGetHomeDir(char *buffer, uint32_t *length)
{
    if (buffer == nullptr || length == nullptr)
        return 2;
    return lookUpPasswd(Field::HomeDir, buffer, length);
}

extern "C" int svxuGetUserName(char *buffer, uint32_t *length)
{
    RK_TRACE_ENTRY(vxu_svc_handle, RK_VXU_VXSYS, 8);
    int rc = 2;
    if (buffer != nullptr && length != nullptr)
        rc = lookUpPasswd(Field::UserName, buffer, length);
    RK_TRACE_EXIT_STATUS(vxu_svc_handle, RK_VXU_VXSYS, rc == 2 ? 1 : 8, rc);
    return rc;
}

extern "C" int svxuLookUpSID(char *buffer, uint32_t size)
{
    RK_TRACE_ENTRY(vxu_svc_handle, RK_VXU_VXSYS, 8);
    if (buffer != nullptr)
        memset(buffer, 0, size);
    RK_TRACE_EXIT_STATUS(vxu_svc_handle, RK_VXU_VXSYS, 8, 0);
    return 0;
}
