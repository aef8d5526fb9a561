// The exit chain of a qm.ini from arbitrary text (an administrator edits the
// file by hand): the reader accepts a chain only when every exit names a
// function and a module, and never reads past the text.
#include <stdint.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "vxm_exit.h"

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
  } else if (error.empty()) {
    abort();
  }
  return 0;
}
