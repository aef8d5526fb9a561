// What the string functions ask of a code set: the kind of its converter.
#ifndef ZOV_TEXT_CS_H
#define ZOV_TEXT_CS_H

#include <cstring>

#include "zov/lib/zov_internal.h"

namespace zovtext {

// Types in which every byte below 0x80 is the character of that value.
inline bool ascii_compatible(zov_cs_handle h)
{
    unsigned t = zov_handle_or_default(h)->type;
    return t == ZOV_CS_ASCII_SBCS || t == ZOV_CS_ASCII_DBCS || t == ZOV_CS_ASCII_MBCS || t == ZOV_CS_UTF8
        || t == ZOV_CS_GB18030;
}

// Types of one byte per character.
inline bool single_byte(zov_cs_handle h)
{
    unsigned t = zov_handle_or_default(h)->type;
    return t == ZOV_CS_ASCII_SBCS || t == ZOV_CS_EBCDIC_SBCS;
}

// The bytes a character at p may take: at most four, never the terminator
// or what follows it.
inline size_t char_window(const char *p)
{
    return strnlen(p, 4);
}

} // namespace zovtext

#endif
