// How a DN is taken from what an administrator gives: without the white
// space that begins and ends it. One rule for poledit's -a and -r and the
// command server's signer and recipient parameters.
#include "util/dn/svxud.h"

#include <cctype>

namespace {

bool isWhite(char c)
{
    return isspace(static_cast<unsigned char>(c)) != 0;
}

} // namespace

extern "C" size_t svxudTrimmedSpan(const char *text, size_t length, size_t *start)
{
    size_t first = 0;
    while (first < length && isWhite(text[first]))
        first++;
    while (length > first && isWhite(text[length - 1]))
        length--;
    *start = first;
    return length - first;
}
