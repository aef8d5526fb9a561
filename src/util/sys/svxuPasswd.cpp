// Home directory and login name of the user who runs the process, from the
// password database; and the security-identifier lookup, which has nothing
// to find on this platform.
#include "util/sys/svxusys.h"

#include "util/rkvxsvc/rk_svc.h"
#include "util/sys/svxuPasswd.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

const long kDefaultPwdBufSize = 1024;

size_t getPwdBufSize()
{
    RK_TRACE_ENTRY(vxu_svc_handle, RK_VXU_VXSYS, 8);
    errno = 0;
    long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
    size_t size = svxuPwdBufSize(suggested, errno);
    RK_TRACE_EXIT(vxu_svc_handle, RK_VXU_VXSYS, 8);
    return size;
}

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

} // namespace

size_t svxuPwdBufSize(long suggested, int err)
{
    if (suggested > 0 && err == 0)
        return static_cast<size_t>(suggested);
    RK_TRACE(vxu_svc_handle, RK_VXU_VXSYS, 9,
             "sysconf error %ld errno = %d falling back to pwdBufSize 1024.\n", suggested, err);
    return kDefaultPwdBufSize;
}

// A buffer too small for the entry is doubled, never beyond SVXU_PWD_BUF_MAX.
int svxuLookUpPasswd(SvxuGetpwuidFn getpwuid, SvxuPasswdField field, char *buffer,
                     uint32_t *length)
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
        int err = getpwuid(getuid(), &pwd, pwdBuf, size, &entry);
        if (err == ERANGE && size < SVXU_PWD_BUF_MAX) {
            free(pwdBuf);
            size = size < SVXU_PWD_BUF_MAX / 2 ? size * 2 : SVXU_PWD_BUF_MAX;
            continue;
        }
        if (err != 0 || entry == nullptr) {
            RK_MESSAGE(vxu_svc_handle, RK_VXU_VXSYS, KLVDU2000E);
            RK_TRACE(vxu_svc_handle, RK_VXU_VXSYS, 9, "getpwuid_r error %d \n", err);
        } else {
            rc = copyField(field == SVXU_PW_HOME_DIR ? entry->pw_dir : entry->pw_name, buffer,
                           length);
        }
        free(pwdBuf);
        break;
    }
    RK_TRACE_EXIT_STATUS(vxu_svc_handle, RK_VXU_VXSYS, rc == 2 ? 1 : 8, rc);
    return rc;
}

extern "C" int svxuGetHomeDir(char *buffer, uint32_t *length)
{
    if (buffer == nullptr || length == nullptr)
        return 2;
    return svxuLookUpPasswd(getpwuid_r, SVXU_PW_HOME_DIR, buffer, length);
}

extern "C" int svxuGetUserName(char *buffer, uint32_t *length)
{
    RK_TRACE_ENTRY(vxu_svc_handle, RK_VXU_VXSYS, 8);
    int rc = 2;
    if (buffer != nullptr && length != nullptr)
        rc = svxuLookUpPasswd(getpwuid_r, SVXU_PW_USER_NAME, buffer, length);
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
