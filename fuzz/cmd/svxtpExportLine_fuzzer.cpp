// The export line over DNs made of the input's NUL-separated pieces: read
// back as sh would (wordexp without command substitution), it gives exactly
// the intended words, so no DN can run a command or change an argument;
// and a policy whose DNs poledit takes back is written on one line.
#include "cmd/policy/svxtpDisplay.h"

#include <wordexp.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::vector<std::string> dns;
    std::string piece;
    for (size_t i = 0; i <= size; i++) {
        if (i == size || data[i] == '\0') {
            dns.push_back(piece);
            piece.clear();
        } else {
            piece += static_cast<char>(data[i]);
        }
    }
    std::vector<char *> array;
    for (std::string &dn : dns)
        array.push_back(&dn[0]);
    array.push_back(nullptr);
    SvxopPolicy policy;
    svxopCreateCleanPolicy(&policy);
    policy.qop = SVXOP_QOP_PRIVACY;
    policy.signAlg = SVXOP_SIGN_SHA1;
    policy.encAlg = SVXOP_ENC_AES128;
    policy.signerDNs = array.data();
    policy.recipientDNs = array.data();
    char *line = svxtpExportLine("QM1", "Q1", &policy);
    if (line == nullptr)
        return 0;
    // A policy an export writes (none of its DNs refused) is one line.
    int recipient = 0;
    if (svxtpUntypedDn(&policy, &recipient) == nullptr && strchr(line, '\n') != nullptr)
        abort();
    std::vector<std::string> expected = {"poledit", "-m", "QM1", "-p", "Q1", "-s", "SHA1"};
    for (const std::string &dn : dns)
        expected.insert(expected.end(), {"-a", dn});
    expected.insert(expected.end(), {"-e", "AES128"});
    for (const std::string &dn : dns)
        expected.insert(expected.end(), {"-r", dn});
    expected.insert(expected.end(), {"-t", "0"});
    wordexp_t words;
    if (wordexp(line, &words, WRDE_NOCMD | WRDE_UNDEF) != 0)
        abort();
    if (words.we_wordc != expected.size())
        abort();
    for (size_t i = 0; i < expected.size(); i++)
        if (expected[i] != words.we_wordv[i])
            abort();
    wordfree(&words);
    free(line);
    return 0;
}
