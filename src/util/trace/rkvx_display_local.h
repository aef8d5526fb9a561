// Helpers shared by the trace displays.
#ifndef RKVX_DISPLAY_LOCAL_H
#define RKVX_DISPLAY_LOCAL_H

#include "util/trace/rkvx_display.h"

#include <cstdint>
#include <string>

namespace rkvxdisplay {

// An address as the displays print it with "%.8x": its low 32 bits.
inline unsigned address(const void *p)
{
    return static_cast<unsigned>(reinterpret_cast<uintptr_t>(p));
}

// A value the call returns, read at display time; 0 when absent.
template <typename T>
inline int valueAt(const T *p)
{
    return p != nullptr ? static_cast<int>(*p) : 0;
}

// Hex digits of a byte string.
inline std::string hex(const VXBYTE *bytes, size_t length)
{
    std::string out(2 * length + 1, '\0');
    out.resize(pmr_format_vxbyte(&out[0], bytes, length));
    return out;
}

// The records of a distribution list or of put-message options: at the
// pointer, else at the structure's address plus the offset; none when
// neither is set.
inline const unsigned char *records(const void *base, VXPTR pointer, VXLONG offset)
{
    if (pointer != nullptr)
        return static_cast<const unsigned char *>(pointer);
    if (offset != 0)
        return static_cast<const unsigned char *>(base) + offset;
    return nullptr;
}

// True when a display at this level is wanted.
inline bool wanted(rk_svc_handle handle, uint32_t subcomp, uint32_t level)
{
    return RK_TRACE_ON(handle, subcomp, level);
}

// True when a structure display is wanted and has a structure to show;
// an absent structure shows its none-text instead.
inline bool toShow(rk_svc_handle handle, uint32_t subcomp, uint32_t level, const void *structure,
                   const char *noneText)
{
    if (!wanted(handle, subcomp, level))
        return false;
    if (structure == nullptr) {
        rk_svc__debug(handle, subcomp, level, "%s", noneText);
        return false;
    }
    return true;
}

} // namespace rkvxdisplay

#endif
