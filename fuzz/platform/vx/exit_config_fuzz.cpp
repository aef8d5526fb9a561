// The exit chain of a qm.ini from arbitrary text (an administrator edits the
// file by hand): the reader accepts a chain only when every exit names a
// function and a module and every line has its place, names the line of a
// refused one, and never reads past the text.
#include <stdint.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "vxm_exit.h"
#include "vxm_ini.h"

namespace {
/* The file the reader reads; removed when the process ends. */
struct TempFile {
  std::string path;
  TempFile() {
    char name[] = "/tmp/exit_config_fuzz.XXXXXX";
    int fd = mkstemp(name);
    if (fd >= 0) close(fd);
    path = name;
  }
  ~TempFile() { unlink(path.c_str()); }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static TempFile file;
  const std::string &path = file.path;
  FILE *f = fopen(path.c_str(), "wb");
  if (f == nullptr) return 0;
  fwrite(data, 1, size, f);
  fclose(f);
  vxm::ChainConfig cfg;
  std::string error;
  if (vxm::vxm_exit_read_config(path, &cfg, &error)) {
    for (const vxm::ExitConfig &e : cfg.exits)
      if (e.function.empty() || (e.module.empty() && e.moduleThreaded.empty())) abort();
    if (cfg.bindingMode < 0 || cfg.bindingMode > 2) abort();
    const std::string text(reinterpret_cast<const char *>(data), size);
    for (size_t pos = 0; pos <= text.size();) {
      size_t end = text.find('\n', pos);
      if (end == std::string::npos) end = text.size();
      std::string name, value;
      if (vxm::vxm_ini_parse_line(text.substr(pos, end - pos), &name, &value) == 3) abort();
      pos = end + 1;
    }
  } else if (error.empty() || error.compare(0, path.size(), path) != 0) {
    abort();
  }
  return 0;
}
