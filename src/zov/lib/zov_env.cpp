// The environment as the text services see it (secure execution, the
// strings the setters keep), the operating system's code set, and the
// reading of candidate files.
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <langinfo.h>
#include <sys/auxv.h>
#include <sys/stat.h>
#include <unistd.h>

#include "zov/lib/zov_internal.h"

namespace {

int auxSecure() { return getauxval(AT_SECURE) != 0; }

zov_secure_probe_fn secureProbe = auxSecure;

// The "NAME=value" strings put into the environment by the setters.
char *kept[ZOV_ENV_SLOTS];

}  // namespace

extern "C" {

int zov_secure(void) { return secureProbe(); }

zov_secure_probe_fn zov_set_secure_probe(zov_secure_probe_fn probe) {
  zov_secure_probe_fn old = secureProbe;
  secureProbe = probe ? probe : auxSecure;
  return old;
}

int zov_env_put(int slot, const char *name, const char *value) {
  size_t nl = strlen(name), vl = strlen(value);
  char *s = static_cast<char *>(malloc(nl + vl + 2));
  if (!s) return -1;
  memcpy(s, name, nl);
  s[nl] = '=';
  memcpy(s + nl + 1, value, vl + 1);
  if (putenv(s) != 0) {
    free(s);
    return -1;
  }
  free(kept[slot]);
  kept[slot] = s;
  return 0;
}

const char *zov_env_get(const char *name, int slot) {
  const char *v = getenv(name);
  if (!v || !zov_secure()) return v;
  if (slot < 0 || slot >= ZOV_ENV_SLOTS || !kept[slot]) return nullptr;
  // Only the string a setter put there counts.
  return v == kept[slot] + strlen(name) + 1 ? v : nullptr;
}

void zov_env_release(void) {
  for (char *&s : kept) {
    if (!s) continue;
    char *eq = strchr(s, '=');
    *eq = '\0';
    const char *now = getenv(s);
    // The environment still points into the string: give it its own copy.
    if (now == eq + 1) setenv(s, eq + 1, 1);
    free(s);
    s = nullptr;
  }
}

void zov_os_codeset(char *buffer, size_t size) {
  if (size == 0) return;
  // Under secure execution the inherited locale variables do not count.
  if (!zov_secure()) setlocale(LC_ALL, "");
  const char *cs = nl_langinfo(CODESET);
  if (!cs || !*cs) cs = "ISO88591";
  size_t n = strnlen(cs, size - 1);
  memcpy(buffer, cs, n);
  buffer[n] = '\0';
}

unsigned char *zov_read_file(const char *path, size_t limit, size_t *size) {
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st;
  unsigned char *buf = nullptr;
  int err = EINVAL;
  if (fstat(fd, &st) != 0) {
    err = errno;
  } else if (!S_ISREG(st.st_mode) || st.st_size < 0 || uint64_t(st.st_size) > limit) {
    err = S_ISREG(st.st_mode) ? EFBIG : EINVAL;
  } else {
    size_t n = size_t(st.st_size), got = 0;
    buf = static_cast<unsigned char *>(malloc(n ? n : 1));
    err = ENOMEM;
    while (buf && got < n) {
      ssize_t r = read(fd, buf + got, n - got);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) {
        err = r < 0 ? errno : EIO;
        free(buf);
        buf = nullptr;
        break;
      }
      got += size_t(r);
    }
    if (buf) *size = n;
  }
  close(fd);
  if (!buf) errno = err;
  return buf;
}
}
