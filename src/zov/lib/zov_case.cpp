// Case mapping of UCS-2 characters and the case-insensitive comparisons.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "zov/lib/zov_str.h"
#include "zov/lib/zov_text_cs.h"

namespace {

// One rule of the upper-case mapping: the characters first..last (every
// step-th) map to themselves plus delta; the lower-case mapping is its
// exact inverse.
struct CaseRule {
    // The rule covers first, first+step, ... up to last; for example {0x0101, 0x012F, 2, -1} maps
    // U+0101 to U+0100 but leaves U+0102 alone.
    uint16_t first, last;
    uint8_t step;
    int16_t delta;
};

// The first rule whose range and stride fit wins, so the order of overlapping rules matters.
constexpr CaseRule kUpper[] = {
    {0x0061, 0x007A, 1, -32}, {0x00E0, 0x00F6, 1, -32}, {0x00F8, 0x00FE, 1, -32},
    {0x00FF, 0x00FF, 1, 0x0178 - 0x00FF}, {0x0101, 0x012F, 2, -1}, {0x0133, 0x0137, 2, -1},
    {0x013A, 0x0148, 2, -1}, {0x014B, 0x0177, 2, -1}, {0x017A, 0x017E, 2, -1},
    {0x0183, 0x0183, 1, -1}, {0x018C, 0x018C, 1, -1}, {0x01A1, 0x01A1, 1, -1},
    {0x01B0, 0x01B0, 1, -1}, {0x01CE, 0x01DC, 2, -1}, {0x01DF, 0x01ED, 2, -1},
    {0x03AC, 0x03AC, 1, 0x0386 - 0x03AC}, {0x03AD, 0x03AF, 1, -37}, {0x03B1, 0x03C1, 1, -32},
    {0x03C3, 0x03CB, 1, -32}, {0x03CC, 0x03CC, 1, 0x038C - 0x03CC}, {0x03CD, 0x03CE, 1, -63},
    {0x0430, 0x044F, 1, -32}, {0x0451, 0x045C, 1, -80}, {0x045E, 0x045F, 1, -80},
    {0x0491, 0x04BF, 2, -1}, {0x04C2, 0x04C6, 2, -1}, {0x04C8, 0x04C8, 1, -1},
    {0x04CA, 0x04CC, 2, -1}, {0x1E01, 0x1E95, 2, -1}, {0x1E9D, 0x1EF9, 2, -1},
    {0x1F00, 0x1F07, 1, 8}, {0x1F10, 0x1F15, 1, 8}, {0x1F20, 0x1F27, 1, 8}, {0x1F30, 0x1F37, 1, 8},
    {0x1F40, 0x1F45, 1, 8}, {0x1F51, 0x1F57, 2, 8}, {0x1F60, 0x1F67, 1, 8}, {0x1F70, 0x1F71, 1, 74},
    {0x1F72, 0x1F75, 1, 86}, {0x1F76, 0x1F77, 1, 100}, {0x1F7A, 0x1F7B, 1, 112},
    {0x1F7C, 0x1F7D, 1, 126}, {0x1F80, 0x1F87, 1, 8}, {0x1F90, 0x1F97, 1, 8}, {0x1FA0, 0x1FA7, 1, 8},
    {0x1FB0, 0x1FB1, 1, 8}, {0x1FB3, 0x1FB3, 1, 9}, {0x1FC3, 0x1FC3, 1, 9}, {0x1FD0, 0x1FD1, 1, 8},
    {0x1FE0, 0x1FE1, 1, 8}, {0x1FE5, 0x1FE5, 1, 7}, {0x1FF3, 0x1FF3, 1, 9}, {0xFF41, 0xFF5A, 1, -32},
};

// Maps c by the rules, forward (to capital) or inverse (to small).
zov_ucs2 map_case(zov_ucs2 c, bool to_upper)
{
    for (const CaseRule &r : kUpper) {
        // For the inverse, the rule's range is shifted by delta and delta is then subtracted. For
        // example, 'A' (0x41) falls in 0x41..0x5A of the first rule and gives 0x61, and U+0178
        // gives U+00FF.
        int from = to_upper ? 0 : r.delta;
        int first = r.first + from, last = r.last + from;
        if (c < first || c > last || (c - first) % r.step)
            continue;
        return static_cast<zov_ucs2>(c + (to_upper ? r.delta : -r.delta));
    }
    return c;
}

// Mapping tables of U+0000-U+01FF (deltas), built once from the rules.
struct LowTables {
    // Every delta below U+0200 fits int8_t; the largest is 121, between U+00FF and U+0178.
    int8_t upper[512];
    int8_t lower[512];
    LowTables()
    {
        for (int c = 0; c < 512; ++c) {
            upper[c] = static_cast<int8_t>(map_case(static_cast<zov_ucs2>(c), true) - c);
            lower[c] = static_cast<int8_t>(map_case(static_cast<zov_ucs2>(c), false) - c);
        }
    }
};

const LowTables &low_tables()
{
    // The local static is built on first use. C++ makes that initialisation happen once, even with
    // several threads.
    static const LowTables t;
    return t;
}

zov_ucs2 to_upper(zov_ucs2 c)
{
    // Characters below 512 come from the table; all others scan the rules.
    return c < 512 ? static_cast<zov_ucs2>(c + low_tables().upper[c]) : map_case(c, true);
}

zov_ucs2 to_lower(zov_ucs2 c)
{
    return c < 512 ? static_cast<zov_ucs2>(c + low_tables().lower[c]) : map_case(c, false);
}

// Maps a multibyte string in place, character by character.
char *map_string(zov_cs_handle h, char *s, zov_ucs2 (*map)(zov_ucs2))
{
    // A null string is returned as it is.
    if (!s)
        return s;
    h = zov_handle_or_default(h);
    bool ascii = zovtext::ascii_compatible(h);
    for (char *p = s; *p;) {
        unsigned char b = static_cast<unsigned char>(*p);
        // In an ASCII-compatible code set, bytes below 0x80 are mapped in place without decoding.
        if (ascii && b < 0x80) {
            *p++ = static_cast<char>(map(b));
            continue;
        }
        zov_ucs2 wc;
        // A decoding error leaves the rest of the string unmapped. A length of 0 is treated as 1,
        // so the loop always advances.
        int len = zov_mbtowc(h, &wc, p, zovtext::char_window(p));
        if (len < 0)
            break;
        if (len == 0)
            len = 1;
        zov_ucs2 m = map(wc);
        char out[8];
        zov_ucs2 back;
        // Written back only when the mapped character has an encoding of
        // the same length (not a substitute for one the code set lacks),
        // tried aside: a rejected try is not a substitution of the text.
        zov_cs trial = zov_scratch_of(h);
        // The round trip rejects a mapped character whose encoding differs in length or decodes to
        // something else, such as a substitute byte; the text then stays unchanged.
        if (m != wc && zov_wctomb(&trial, out, m) == len && zov_mbtowc(&trial, &back, out, len) == len
            && back == m)
            std::memcpy(p, out, len);
        p += len;
    }
    return s;
}

int byte_diff(const char *a, const char *b)
{
    // The bytes are compared as unsigned, so bytes of 0x80 and above sort after ASCII.
    return static_cast<unsigned char>(*a) - static_cast<unsigned char>(*b);
}

// The comparison of both; n of SIZE_MAX means unbounded. Each string is
// read with a shift state of its own.
int compare_nocase(zov_cs_handle h, const char *a, const char *b, size_t n)
{
    // A bound of 0 compares nothing, so the strings count as equal.
    if (n == 0)
        return 0;
    h = zov_handle_or_default(h);
    bool ascii = zovtext::ascii_compatible(h);
    zov_cs ha = zov_scratch_of(h), hb = zov_scratch_of(h);
    while (*a && *b) {
        unsigned char x = static_cast<unsigned char>(*a), y = static_cast<unsigned char>(*b);
        size_t step = 1;
        // When both bytes are ASCII in an ASCII-compatible code set, they are compared without
        // decoding.
        if (ascii && x < 0x80 && y < 0x80) {
            int d = to_lower(x) - to_lower(y);
            if (d)
                return d;
        } else {
            zov_ucs2 wa, wb;
            // Clipping the window to n keeps each decode inside the bound.
            int la = zov_mbtowc(&ha, &wa, a, std::min(n, zovtext::char_window(a)));
            int lb = zov_mbtowc(&hb, &wb, b, std::min(n, zovtext::char_window(b)));
            // If either character fails to decode, the raw bytes decide; equal bytes move on by
            // one.
            if (la > 0 && lb > 0) {
                int d = to_lower(wa) - to_lower(wb);
                if (d)
                    return d;
                step = static_cast<size_t>(la);
            } else if (int d = byte_diff(a, b)) {
                return d;
            }
        }
        // Once a step uses up the bound, the strings count as equal. With n = 2, "abX" and "ABY"
        // return 0 after 'b' and 'B' match.
        if (step >= n)
            return 0;
        n -= step;
        // Advancing stops at either terminator, so the loop condition then ends the comparison.
        for (size_t i = 0; i < step && *a && *b; ++i)
            ++a, ++b;
    }
    // When one string has ended, the byte difference puts the shorter string first.
    return byte_diff(a, b);
}

} // namespace

extern "C" {

// The locale argument is not used; the mapping is the same for every locale.
zov_ucs2 zov_towupper(zov_loc_handle *, zov_ucs2 c) { return to_upper(c); }
zov_ucs2 zov_towlower(zov_loc_handle *, zov_ucs2 c) { return to_lower(c); }

zov_ucs2 *zov_wcsupper(zov_loc_handle *, zov_ucs2 *s)
{
    // A null string is tolerated and returned unchanged.
    for (zov_ucs2 *p = s; p && *p; ++p)
        *p = to_upper(*p);
    return s;
}

zov_ucs2 *zov_wcslower(zov_loc_handle *, zov_ucs2 *s)
{
    for (zov_ucs2 *p = s; p && *p; ++p)
        *p = to_lower(*p);
    return s;
}

char *zov_strupper(zov_cs_handle h, zov_loc_handle *, char *s) { return map_string(h, s, to_upper); }
char *zov_strlower(zov_cs_handle h, zov_loc_handle *, char *s) { return map_string(h, s, to_lower); }

int zov_stricmp(zov_cs_handle h, zov_loc_handle *, const char *a, const char *b)
{
    return compare_nocase(h, a, b, SIZE_MAX);
}

int zov_strnicmp(zov_cs_handle h, zov_loc_handle *, const char *a, const char *b, size_t n)
{
    return compare_nocase(h, a, b, n);
}

int zov_wcsnicmp(zov_loc_handle *, const zov_ucs2 *a, const zov_ucs2 *b, size_t n)
{
    if (n == 0)
        return 0;
    // Because of the pre-decrement, the loop checks at most n-1 pairs, and the final line compares
    // the nth. With n = 1 the loop never runs and only the first pair is compared.
    for (; --n && *a && *b && to_lower(*a) == to_lower(*b); ++a, ++b) {
    }
    // At a terminator the raw difference decides, not the case-mapped one.
    if (!*a || !*b)
        return *a - *b;
    return to_lower(*a) - to_lower(*b);
}

int zov_wcsicmp(zov_loc_handle *loc, const zov_ucs2 *a, const zov_ucs2 *b)
{
    // SIZE_MAX serves as an unbounded length.
    return zov_wcsnicmp(loc, a, b, SIZE_MAX);
}

} // extern "C"
