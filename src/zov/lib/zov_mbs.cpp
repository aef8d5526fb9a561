// String functions over the multibyte strings of a code set: each steps by
// whole characters, so a byte inside a character is never taken for a
// character of its own.
#include <cstdlib>
#include <cstring>

#include "zov/lib/zov_str.h"
#include "zov/lib/zov_text_cs.h"

namespace {

// Bytes of the character at p (at least 1; 0 at the NUL), never looking
// past the string's end.
size_t char_len(zov_cs_handle h, const char *p)
{
    if (!*p)
        return 0;
    int n = zov_mblen(h, p, zovtext::char_window(p));
    return n < 1 ? 1 : static_cast<size_t>(n);
}

// Whether the set holds a character of the same bytes as [c, c + len).
bool in_set(zov_cs_handle h, const char *set, const char *c, size_t len)
{
    for (const char *s = set; *s;) {
        size_t l = char_len(h, s);
        if (l == len && std::memcmp(s, c, len) == 0)
            return true;
        s += l;
    }
    return false;
}

// Bytes of the leading characters that are (in == true) or are not in set.
size_t span(zov_cs_handle h, const char *s, const char *set, bool in)
{
    h = zov_handle_or_default(h);
    const char *p = s;
    while (*p) {
        size_t l = char_len(h, p);
        if (in_set(h, set, p, l) != in)
            break;
        p += l;
    }
    return static_cast<size_t>(p - s);
}

// Converts src to UCS-2 and back into at most n bytes of whole characters;
// false when a character does not convert or memory runs out.
bool copy_whole_characters(zov_cs_handle h, char *dst, const char *src, size_t n)
{
    size_t len = std::strlen(src);
    zov_ucs2 *w = static_cast<zov_ucs2 *>(std::malloc((len + 1) * sizeof(zov_ucs2)));
    if (!w)
        return false;
    size_t units = 0;
    bool ok = true;
    zov_mbtowc(h, nullptr, nullptr, 0);
    for (const char *p = src; *p && ok;) {
        int l = zov_mbtowc(h, &w[units], p, zovtext::char_window(p));
        ok = l > 0;
        if (ok) {
            ++units;
            p += l;
        }
    }
    w[units] = 0;
    ok = ok && zov_wcstombs(h, dst, w, n) >= 0;
    std::free(w);
    return ok;
}

} // namespace

extern "C" {

char *zov_strchr(zov_cs_handle h, const char *s, int c)
{
    h = zov_handle_or_default(h);
    for (const char *p = s;; p += char_len(h, p)) {
        if (*p == static_cast<char>(c))
            return const_cast<char *>(p);
        if (!*p)
            return nullptr;
    }
}

char *zov_strrchr(zov_cs_handle h, const char *s, int c)
{
    h = zov_handle_or_default(h);
    char *last = nullptr;
    for (char *p = zov_strchr(h, s, c); p; p = zov_strchr(h, p + char_len(h, p), c)) {
        last = p;
        if (!*p)
            break;
    }
    return last;
}

size_t zov_strnlen(zov_cs_handle h, const char *s, size_t n)
{
    h = zov_handle_or_default(h);
    size_t used = 0;
    while (s[used]) {
        size_t l = char_len(h, s + used);
        if (used + l > n)
            break;
        used += l;
    }
    return used;
}

char *zov_strncpy(zov_cs_handle h, char *dst, const char *src, size_t n)
{
    h = zov_handle_or_default(h);
    if (zovtext::single_byte(h))
        return std::strncpy(dst, src, n);
    size_t len = std::strlen(src);
    if (len < n)
        return static_cast<char *>(std::memcpy(dst, src, len + 1));
    if (!copy_whole_characters(h, dst, src, n))
        std::strncpy(dst, src, n);
    return dst;
}

char *zov_strncat(zov_cs_handle h, char *dst, const char *src, size_t n)
{
    zov_strncpy(h, dst + std::strlen(dst), src, n);
    return dst;
}

size_t zov_strspn(zov_cs_handle h, const char *s, const char *set) { return span(h, s, set, true); }
size_t zov_strcspn(zov_cs_handle h, const char *s, const char *set) { return span(h, s, set, false); }

char *zov_strpbrk(zov_cs_handle h, const char *s, const char *set)
{
    const char *p = s + span(h, s, set, false);
    return *p ? const_cast<char *>(p) : nullptr;
}

char *zov_strtok(zov_cs_handle h, char *s, const char *delim, char **save)
{
    h = zov_handle_or_default(h);
    char *p = s ? s : *save;
    if (!p)
        return nullptr;
    p += span(h, p, delim, true);
    if (!*p) {
        *save = p;
        return nullptr;
    }
    char *end = p + span(h, p, delim, false);
    if (*end) {
        size_t l = char_len(h, end);
        *end = '\0';
        *save = end + l;
    } else {
        *save = end;
    }
    return p;
}

char *zov_strstr(zov_cs_handle h, const char *haystack, const char *needle)
{
    h = zov_handle_or_default(h);
    size_t nlen = std::strlen(needle);
    if (!nlen)
        return const_cast<char *>(haystack);
    // Each try starts on a character: one character after the last start.
    for (const char *p = haystack; *p; p += char_len(h, p))
        if (std::strncmp(p, needle, nlen) == 0)
            return const_cast<char *>(p);
    return nullptr;
}

int zov_mbsbtype(zov_cs_handle h, const char *s, size_t n)
{
    h = zov_handle_or_default(h);
    size_t at = 0;
    while (s[at]) {
        int raw = zov_mblen(h, s + at, zovtext::char_window(s + at));
        size_t l = raw < 1 ? 1 : static_cast<size_t>(raw);
        if (n < at + l) {
            if (n > at)
                return 2;
            return raw < 1 ? -1 : l == 1 ? 0 : 1;
        }
        at += l;
    }
    return -1;
}

int zov_ismbs1st(zov_cs_handle h, const char *s, const char *pos)
{
    return pos >= s && zov_mbsbtype(h, s, static_cast<size_t>(pos - s)) == 1;
}

} // extern "C"
