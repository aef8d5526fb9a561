// The scratch directory of a fuzz target's process: made at the first call
// under $TMPDIR (else /tmp), removed with all it holds when the process
// exits.
#ifndef FUZZ_SCRATCH_DIR_H
#define FUZZ_SCRATCH_DIR_H

#include <cstdlib>
#include <filesystem>
#include <string>

inline const std::string &fuzzScratchDir(const char *prefix)
{
    static std::string dir;
    if (dir.empty()) {
        const char *tmp = getenv("TMPDIR");
        std::string tmpl = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/" + prefix + ".XXXXXX";
        if (mkdtemp(&tmpl[0]) == nullptr)
            abort();
        dir = tmpl;
        atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(dir, ignored);
        });
    }
    return dir;
}

#endif
