// Password-database lookup of the running user, with the database call
// passed in so that tests can stand in for it.
#ifndef SVXU_PASSWD_H
#define SVXU_PASSWD_H

#include <pwd.h>
#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

typedef int (*SvxuGetpwuidFn)(uid_t uid, struct passwd *pwd, char *buf, size_t size,
                              struct passwd **result);

enum SvxuPasswdField { SVXU_PW_HOME_DIR, SVXU_PW_USER_NAME };

// Largest buffer tried when an entry does not fit (ERANGE).
#define SVXU_PWD_BUF_MAX (1u << 20)

// The buffer size for a sysconf suggestion and the errno after it: the
// suggestion, or 1024 when it is 0 or less or errno is set.
size_t svxuPwdBufSize(long suggested, int err);

// Looks up the real user with the given call and copies one field: 0 done,
// 1 truncated (length set to the field's length), 2 failed.
int svxuLookUpPasswd(SvxuGetpwuidFn getpwuid, enum SvxuPasswdField field, char *buffer,
                     uint32_t *length);

#endif
