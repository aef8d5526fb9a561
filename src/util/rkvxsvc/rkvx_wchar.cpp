// Wide characters of the printf engine in a code set's multibyte form,
// converted by the text services (none: their default code set). A lone
// surrogate stands for no character and cannot be represented.
#include "util/rkvxsvc/rkvx_printf.h"

#include "zov/lib/zov_cs.h"

extern "C" int rkvx_wctomb(rkvx_codeset codeset, char *out, uint16_t wc)
{
    if (wc >= 0xD800 && wc <= 0xDFFF)
        return -1;
    zov_cs_handle cs = static_cast<zov_cs_handle>(const_cast<void *>(codeset));
    return zov_wctomb(cs, out, wc);
}
