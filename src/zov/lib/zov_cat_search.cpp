// The search of a catalogue through the NLSPATH templates: each template
// expanded for the locale, its two-letter language, its canonical language
// and "C", in that order.
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "zov/lib/zov_cat_internal.h"
#include "zov/lib/zov_internal.h"
#include "zov/lib/zov_loc.h"

namespace zovcat {
namespace {

// Longest expansion tried; a longer one is skipped, never cut.
constexpr size_t MAX_PATH_BYTES = 1023;
constexpr size_t LOCALE_BYTES = 32;

// The templates of the search: NLSPATH split at ';' and ':', a ':' that is
// a template's second character (a drive letter) staying in it.
std::vector<std::string> split_templates(const std::string &all)
{
    std::vector<std::string> out;
    std::string cur;
    for (char c : all) {
        if (c == ';' || (c == ':' && cur.size() != 1)) {
            out.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    out.push_back(cur);
    return out;
}

// Expands one template for a locale; false when the result is too long.
bool expand(const std::string &tmpl, const char *name, const std::string &loc, std::string *out)
{
    size_t us = loc.find('_'), dot = loc.find('.');
    std::string language = loc.substr(0, us != std::string::npos ? us : dot);
    size_t tdot = us == std::string::npos ? us : loc.find('.', us + 1);
    std::string territory = us == std::string::npos ? "" : loc.substr(us + 1, tdot == std::string::npos ? tdot : tdot - us - 1);
    std::string codeset = dot == std::string::npos ? "" : loc.substr(dot + 1);
    out->clear();
    for (size_t i = 0; i < tmpl.size(); ++i) {
        if (tmpl[i] != '%' || i + 1 == tmpl.size()) {
            *out += tmpl[i];
            continue;
        }
        char k = tmpl[++i];
        switch (k) {
        case 'L': *out += loc; break;
        case 'N': *out += name; break;
        case 'l': *out += language; break;
        case 't': *out += territory; break;
        case 'c': *out += codeset; break;
        default: *out += '%'; *out += k;
        }
        if (out->size() > MAX_PATH_BYTES)
            return false;
    }
    return out->size() <= MAX_PATH_BYTES;
}

// A locale name fit for a path, else "C".
std::string path_locale(const char *name)
{
    return safe_locale_name(name) ? name : "C";
}

} // namespace

bool safe_locale_name(const char *name)
{
    if (!*name || *name == '.' || std::strstr(name, ".."))
        return false;
    for (const char *p = name; *p; ++p)
        if (!std::isalnum(static_cast<unsigned char>(*p)) && !std::strchr("_-.@", *p))
            return false;
    return true;
}

std::vector<std::string> candidate_paths(const char *name, int flags, const char *locale)
{
    char canon[LOCALE_BYTES], lang[LOCALE_BYTES];
    zov_canonical_loc(locale, canon, sizeof canon);
    zov_canonical_lang(locale, lang, sizeof lang);
    std::vector<std::string> locales{path_locale(canon)};
    if (std::strlen(canon) > 2 && !(flags & ZOV_CAT_NO_TWO_LETTER))
        locales.push_back(path_locale(std::string(canon, 2).c_str()));
    if (std::strcmp(lang, canon) != 0 && !(flags & ZOV_CAT_NO_LANGUAGE))
        locales.push_back(path_locale(lang));
    if (!(flags & ZOV_CAT_NO_C))
        locales.push_back("C");

    std::string all = zov_get_nlspath();
    if (all.empty()) {
        if (zov_secure())
            return {};   // no current-directory fallback
        all = "%N.cat";
    }
    std::vector<std::string> paths;
    std::string path;
    for (const std::string &t : split_templates(all))
        for (const std::string &loc : locales)
            if (expand(t, name, loc, &path))
                paths.push_back(path);
    return paths;
}

} // namespace zovcat
