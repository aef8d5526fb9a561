// Formats a fuzz target may hand to a printf engine together with the
// arguments A192 passes: every index a format can use stays among them.
#ifndef FUZZ_RKVXSVC_FORMAT_BOUNDS_H
#define FUZZ_RKVXSVC_FORMAT_BOUNDS_H

#include <string>

// At most 16 directives and explicit positions up to 16: any index used is
// then at most 16 + 3 x 16. Numbers stay below 10000 so that rendering
// stays quick.
inline bool bounded(const std::string &f)
{
    int percents = 0;
    for (size_t i = 0; i < f.size(); i++) {
        if (f[i] == '%')
            percents++;
        if (f[i] >= '0' && f[i] <= '9' && (i == 0 || f[i - 1] < '0' || f[i - 1] > '9')) {
            size_t j = i;
            long n = 0;
            // The whole run counts: a long one must not pass as its first digits.
            for (; j < f.size() && f[j] >= '0' && f[j] <= '9'; j++)
                n = n < 100000 ? n * 10 + (f[j] - '0') : n;
            if ((j < f.size() && f[j] == '$' && n > 16) || n > 9999)
                return false;
        }
    }
    return percents <= 16;
}

// 192 argument slots of one value (a long double takes two).
#define A8(p) p, p, p, p, p, p, p, p
#define A64(p) A8(p), A8(p), A8(p), A8(p), A8(p), A8(p), A8(p), A8(p)
#define A192(p) A64(p), A64(p), A64(p)

#endif
