// DN parsing and comparison of arbitrary input: the input is split at its
// first newline into two DN strings; both are parsed and compared both ways
// (comparison must be symmetric, a DN equals itself), and each is checked
// for the toolkit.
#include "util/dn/svxud.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

void checkOne(const std::string &s)
{
    int status = -1;
    int reason = -1;
    SvxudDn *dn = svxudProcessDN(s.c_str(), &status, &reason);
    if ((dn != nullptr) != (status == 0) || (status == 0) != (reason == 0))
        abort();
    if (dn != nullptr && svxudCompareDNs(dn, dn) != 0)
        abort();
    svxudDestroyDN(&dn);
    svxudIsValidVentrelDNString(s.c_str());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string input(reinterpret_cast<const char *>(data), size);
    input = input.substr(0, input.find('\0'));
    size_t nl = input.find('\n');
    std::string a = input.substr(0, nl);
    std::string b = nl == std::string::npos ? a : input.substr(nl + 1);
    checkOne(a);
    checkOne(b);
    if (svxudCompareDNStrings(a.c_str(), b.c_str()) != svxudCompareDNStrings(b.c_str(), a.c_str()))
        abort();
    return 0;
}
