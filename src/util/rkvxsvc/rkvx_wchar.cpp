// Wide characters of the printf engine in a code set's multibyte form.
// Until the text services provide their converters every code set writes
// UTF-8; a lone surrogate cannot be represented.
#include "util/rkvxsvc/rkvx_printf.h"

extern "C" int rkvx_wctomb(rkvx_codeset codeset, char *out, uint16_t wc)
{
    (void)codeset;
    if (wc < 0x80) {
        out[0] = static_cast<char>(wc);
        return 1;
    }
    if (wc < 0x800) {
        out[0] = static_cast<char>(0xC0 | (wc >> 6));
        out[1] = static_cast<char>(0x80 | (wc & 0x3F));
        return 2;
    }
    if (wc >= 0xD800 && wc <= 0xDFFF)
        return -1;
    out[0] = static_cast<char>(0xE0 | (wc >> 12));
    out[1] = static_cast<char>(0x80 | ((wc >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (wc & 0x3F));
    return 3;
}
