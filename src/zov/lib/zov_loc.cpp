// Canonical locale and language names, the environment's locale name,
// locale handles and the NLSPATH accessors.
#include <cctype>
#include <clocale>
#include <cstdlib>
#include <cstring>

#include "zov/lib/zov_internal.h"
#include "zov/lib/zov_loc.h"

namespace {

// A table row: an exact, case-sensitive name and the canonical value it maps to.
struct NamePair {
    const char *name, *value;
};

constexpr NamePair kCanonicalLoc[] = {
    {"C", "C"}, {"american", "C"}, {"ar_AA", "ar"}, {"Ar_AA", "ar"},
    {"cz", "cs"}, {"japanese", "ja_JP"}, {"Jp_JP", "ja_JP"},
};

constexpr NamePair kCanonicalLang[] = {
    {"C", "C"}, {"en", "C"}, {"fr", "fr_FR"}, {"ja", "ja_JP"},
    {"pt", "pt_BR"}, {"pt_BR", "pt_BR"}, {"zh", "zh_CN"}, {"zh_TW", "zh_TW"},
};

// A linear search in table order: the first row whose name equals name wins, and nullptr comes
// back when none does.
template <size_t N>
const char *look_up(const NamePair (&table)[N], const char *name)
{
    for (const NamePair &p : table)
        if (std::strcmp(p.name, name) == 0)
            return p.value;
    return nullptr;
}

// Copies src cut to size - 1 bytes and terminated; nothing for size 0.
void copy_cut(char *buf, size_t size, const char *src)
{
    if (!size)
        return;
    // strnlen stops at size - 1, so a longer src is cut and the terminator always fits; "abcdef"
    // into size 4 gives "abc".
    size_t n = strnlen(src, size - 1);
    std::memcpy(buf, src, n);
    buf[n] = '\0';
}

bool alpha(char c) { return std::isalpha(static_cast<unsigned char>(c)); }
bool alnum(char c) { return std::isalnum(static_cast<unsigned char>(c)); }
char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }
char upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

// The canonical form of a name not in the table, from its first six
// characters, into out (7 bytes); the whole name when no rule applies.
const char *canonical_form(const char *name, char *out)
{
    // The buffer is zero-filled, so a name shorter than six bytes leaves NULs in the tail, and
    // s[6] is always a terminator.
    char s[7] = {};
    std::strncpy(s, name, 6);
    // A hyphen in third place is read as an underscore, so "en-us" then meets the xx_YY rule below
    // and gives "en_US".
    if (s[0] && s[1] && s[2] == '-')
        s[2] = '_';
    // Four letters and a digit give the first two and the next two joined by '_', with case kept;
    // "jaJP8" gives "ja_JP".
    if (alpha(s[0]) && alpha(s[1]) && alpha(s[2]) && alpha(s[3]) && std::isdigit(static_cast<unsigned char>(s[4]))) {
        const char r[] = {s[0], s[1], '_', s[2], s[3], '\0'};
        return std::memcpy(out, r, sizeof r), out;
    }
    // Two letters that end the name, or are followed by a non-alphanumeric such as '.', are
    // lowercased; "FR.UTF-8" gives "fr".
    if (alpha(s[0]) && alpha(s[1]) && s[2] != '_' && !alnum(s[2])) {
        const char r[] = {lower(s[0]), lower(s[1]), '\0'};
        return std::memcpy(out, r, sizeof r), out;
    }
    if (alpha(s[0]) && alpha(s[1]) && s[2] == '_' && alpha(s[3]) && alpha(s[4]) && !alnum(s[5])) {
        const char r[] = {lower(s[0]), lower(s[1]), '_', upper(s[3]), upper(s[4]), '\0'};
        return std::memcpy(out, r, sizeof r), out;
    }
    // This returns the full name, not its six-byte copy, so the caller's cut decides its length.
    return name;
}

} // namespace

extern "C" {

int zov_os_lang_name(char *buf, size_t size)
{
    // Under secure execution LANG is not read; an unset or empty value gives "C".
    const char *lang = zov_secure() ? nullptr : std::getenv("LANG");
    copy_cut(buf, size, lang && *lang ? lang : "C");
    return 0;
}

int zov_canonical_loc(const char *name, char *buf, size_t size)
{
    // The fixed table is tried before the rules, so "japanese" gives "ja_JP".
    const char *known = look_up(kCanonicalLoc, name);
    char form[7];
    copy_cut(buf, size, known ? known : canonical_form(name, form));
    return 0;
}

int zov_canonical_lang(const char *name, char *buf, size_t size)
{
    // Six bytes keep at most five characters, which is the xx_YY form.
    char loc[6];
    zov_canonical_loc(name, loc, sizeof loc);
    const char *lang = look_up(kCanonicalLang, loc);
    // An unmatched xx_YY falls back to its two-letter part: "en_US" finds "en" and gives "C",
    // while "de_DE" finds nothing and gives "de".
    if (!lang && loc[0] && loc[1] && loc[2] == '_') {
        loc[2] = '\0';
        lang = look_up(kCanonicalLang, loc);
    }
    copy_cut(buf, size, lang ? lang : loc);
    return 0;
}

zov_loc_handle *zov_loc_new(const char *name)
{
    zov_loc_handle *loc = static_cast<zov_loc_handle *>(std::calloc(1, sizeof(zov_loc_handle)));
    if (!loc)
        return nullptr;
    char lang[32];
    // A null name takes LANG, cut to 31 bytes.
    if (!name) {
        zov_os_lang_name(lang, sizeof lang);
        name = lang;
    }
    zov_canonical_loc(name, loc->name, sizeof loc->name);
    return loc;
}

int zov_loc_free(zov_loc_handle *loc)
{
    std::free(loc);
    return 0;
}

const char *zov_setlocale(int category, const char *name)
{
    if (!name)
        return std::setlocale(category, nullptr);
    // When the C library rejects the name, the category is set to "C" and that call's result is
    // returned.
    if (const char *set = std::setlocale(category, name))
        return set;
    return std::setlocale(category, "C");
}

const char *zov_get_nlspath(void)
{
    const char *v = zov_env_get("NLSPATH", ZOV_ENV_NLSPATH);
    return v ? v : "";
}

int zov_set_nlspath(const char *path)
{
    zov_env_put(ZOV_ENV_NLSPATH, "NLSPATH", path);
    return 0;
}

int zov_prepend_nlspath(const char *path)
{
    // Under secure execution an inherited value is not kept as the tail.
    const char *prev = zov_get_nlspath();
    size_t len = std::strlen(path), prev_len = std::strlen(prev);
    // The two extra bytes hold ':' and the terminator; with no previous value the result ends in
    // ':', so "/a" gives "/a:".
    char *value = static_cast<char *>(std::malloc(len + prev_len + 2));
    if (!value)
        return -1;
    std::memcpy(value, path, len);
    value[len] = ':';
    std::memcpy(value + len + 1, prev, prev_len + 1);
    // value already holds a copy of prev, which matters because zov_env_put frees the string the
    // slot kept, and prev can be that string.
    int r = zov_env_put(ZOV_ENV_NLSPATH, "NLSPATH", value) == 0 ? 0 : -1;
    std::free(value);
    return r;
}

} // extern "C"
