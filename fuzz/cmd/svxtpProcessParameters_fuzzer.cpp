// The policy commands' option parser over argument vectors made of the
// input's NUL-separated pieces: no crash, no leak, and every value unset
// again after disposal.
#include "cmd/policy/svxtpParams.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::vector<std::string> pieces = {"polshow"};
    std::string piece;
    for (size_t i = 0; i < size; i++) {
        if (data[i] == '\0') {
            pieces.push_back(piece);
            piece.clear();
        } else {
            piece += static_cast<char>(data[i]);
        }
    }
    if (!piece.empty())
        pieces.push_back(piece);
    std::vector<char *> argv;
    for (std::string &p : pieces)
        argv.push_back(&p[0]);
    argv.push_back(nullptr);
    int errorCode = 0;
    int result = svxtpProcessParameters(static_cast<int>(pieces.size()), argv.data(), &errorCode);
    if (result != 0 && result != -1)
        abort();
    if (errorCode > -1 || errorCode < -4 || (result == 0 && errorCode != -1))
        abort();
    svxtpDisposeParams();
    if (svxtpGetQmgr() != nullptr || svxtpGetSignerList() != nullptr || svxtpGetSignAlgo() != -1)
        abort();
    return 0;
}
