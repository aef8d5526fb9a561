// The C library's wide string functions on zero-terminated UCS-2 strings.
#include "zov/lib/zov_str.h"

namespace {

// The terminator is never a member of set, so holds(set, 0) is false.
bool holds(const zov_ucs2 *set, zov_ucs2 c)
{
    for (; *set; ++set)
        if (*set == c)
            return true;
    return false;
}

// Counts leading units whose membership in set equals in: true gives the span of members, false
// the span of non-members. Either way it stops at the terminator.
size_t wspan(const zov_ucs2 *s, const zov_ucs2 *set, bool in)
{
    size_t n = 0;
    while (s[n] && holds(set, s[n]) == in)
        ++n;
    return n;
}

} // namespace

extern "C" {

size_t zov_wcslen(const zov_ucs2 *s)
{
    size_t n = 0;
    while (s[n])
        ++n;
    return n;
}

size_t zov_wcsnlen(const zov_ucs2 *s, size_t n)
{
    size_t i = 0;
    while (i < n && s[i])
        ++i;
    return i;
}

zov_ucs2 *zov_wcscpy(zov_ucs2 *dst, const zov_ucs2 *src)
{
    size_t i = 0;
    // The terminator is copied too, because the loop tests the value just assigned.
    while ((dst[i] = src[i]) != 0)
        ++i;
    return dst;
}

zov_ucs2 *zov_wcscat(zov_ucs2 *dst, const zov_ucs2 *src)
{
    zov_wcscpy(dst + zov_wcslen(dst), src);
    return dst;
}

// Pads with zeros up to n units. If src has n or more units before its terminator, dst is left
// unterminated.
zov_ucs2 *zov_wcsncpy(zov_ucs2 *dst, const zov_ucs2 *src, size_t n)
{
    size_t i = 0;
    for (; i < n && src[i]; ++i)
        dst[i] = src[i];
    for (; i < n; ++i)
        dst[i] = 0;
    return dst;
}

zov_ucs2 *zov_wcsncat(zov_ucs2 *dst, const zov_ucs2 *src, size_t n)
{
    zov_ucs2 *end = dst + zov_wcslen(dst);
    size_t i = 0;
    for (; i < n && src[i]; ++i)
        end[i] = src[i];
    // A terminator is always written after at most n appended units, so dst needs room for its
    // length plus n plus 1.
    end[i] = 0;
    return dst;
}

int zov_wcsncmp(const zov_ucs2 *a, const zov_ucs2 *b, size_t n)
{
    // Units are compared as values promoted to int. For example, 0x41 against 0x61 returns -32,
    // and a shorter string compares lower at its terminator.
    for (; n; --n, ++a, ++b)
        if (*a != *b || !*a)
            return *a - *b;
    return 0;
}

zov_ucs2 *zov_wcschr(const zov_ucs2 *s, zov_ucs2 c)
{
    for (;; ++s) {
        // Comparing before the end test lets c == 0 find the terminator itself.
        if (*s == c)
            return const_cast<zov_ucs2 *>(s);
        if (!*s)
            return nullptr;
    }
}

zov_ucs2 *zov_wcsrchr(const zov_ucs2 *s, zov_ucs2 c)
{
    const zov_ucs2 *last = nullptr;
    for (;; ++s) {
        if (*s == c)
            last = s;
        if (!*s)
            return const_cast<zov_ucs2 *>(last);
    }
}

size_t zov_wcsspn(const zov_ucs2 *s, const zov_ucs2 *set) { return wspan(s, set, true); }
size_t zov_wcscspn(const zov_ucs2 *s, const zov_ucs2 *set) { return wspan(s, set, false); }

zov_ucs2 *zov_wcspbrk(const zov_ucs2 *s, const zov_ucs2 *set)
{
    s += wspan(s, set, false);
    return *s ? const_cast<zov_ucs2 *>(s) : nullptr;
}

zov_ucs2 *zov_wcstok(zov_ucs2 *s, const zov_ucs2 *delim, zov_ucs2 **save)
{
    // A null s resumes from *save, and a null *save ends the walk.
    zov_ucs2 *p = s ? s : *save;
    if (!p)
        return nullptr;
    p += wspan(p, delim, true);
    if (!*p) {
        *save = p;
        return nullptr;
    }
    zov_ucs2 *end = p + wspan(p, delim, false);
    *save = *end ? end + 1 : end;
    *end = 0;
    return p;
}

zov_ucs2 *zov_wcswcs(const zov_ucs2 *haystack, const zov_ucs2 *needle)
{
    // An empty needle gives n = 0, which matches at once and returns haystack.
    size_t n = zov_wcslen(needle);
    for (const zov_ucs2 *p = haystack;; ++p) {
        if (zov_wcsncmp(p, needle, n) == 0)
            return const_cast<zov_ucs2 *>(p);
        if (!*p)
            return nullptr;
    }
}

} // extern "C"
