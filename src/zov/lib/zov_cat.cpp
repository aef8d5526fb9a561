// Opening, reading and closing message catalogues.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <sys/stat.h>

#include "zov/lib/zov_cat_internal.h"
#include "zov/lib/zov_internal.h"

namespace {

using namespace zovcat;

// The catalogue at path: from the cache, else read and cached.
zov_cat *load_cat(const char *path, int flags)
{
    // Catalogues are cached by path. If the cache cannot take a new one, it is closed again and
    // ENOMEM is reported.
    if (zov_cat *cached = cache_find(path))
        return cached;
    zov_cat *cat = load_file(path, flags);
    if (cat && !cache_add(path, cat)) {
        close_catalogue(cat);
        errno = ENOMEM;
        return nullptr;
    }
    return cat;
}

bool exists(const std::string &path)
{
    struct stat st;
    // A path that is already cached counts as existing even without a stat.
    return cache_holds(path.c_str()) || stat(path.c_str(), &st) == 0;
}

// The locale whose catalogue is wanted when the caller gives none.
std::string environment_locale(int flags)
{
    // The environment is read only when the flag is set and zov_secure is false; LC_ALL takes
    // precedence over LC_MESSAGES. Otherwise the system language name is used.
    if ((flags & ZOV_CAT_LOCALE_ENV) && !zov_secure()) {
        if (const char *all = std::getenv("LC_ALL"))
            return all;
        if (const char *msgs = std::getenv("LC_MESSAGES"))
            return msgs;
    }
    char lang[32];
    zov_os_lang_name(lang, sizeof lang);
    return lang;
}

zov_cat *search(const char *name, int flags, zov_loc_handle *loc)
{
    // strnlen keeps the read inside loc->name even when it has no terminator.
    std::string locale = loc ? std::string(loc->name, strnlen(loc->name, sizeof loc->name))
                             : environment_locale(flags);
    // ENOENT is set in advance so that a search with no existing candidate reports it.
    errno = ENOENT;
    for (const std::string &path : candidate_paths(name, flags, locale.c_str()))
        if (exists(path))
            return load_cat(path.c_str(), flags);   // the first existing candidate ends the search
    return nullptr;
}

zov_cs_handle utf8_handle()
{
    // The UTF8 handle is created once and then compared by pointer.
    static zov_cs_handle utf8 = zov_cs_new("UTF8");
    return utf8;
}

} // namespace

extern "C" {

zov_cat *zov_catopen(const char *name, int flags, zov_loc_handle *loc)
{
    if (!name || !*name) {
        errno = ENOENT;
        return nullptr;
    }
    try {
        // A name with a slash or backslash is loaded as a path; any other name is searched for.
        if (std::strchr(name, '/') || std::strchr(name, '\\'))
            return load_cat(name, flags);
        return search(name, flags, loc);
    } catch (const std::bad_alloc &) {
        errno = ENOMEM;
        return nullptr;
    }
}

const char *zov_catgets(zov_cat *cat, int set_id, int msg_id, const char *def, zov_cs_handle h)
{
    zov_cat_msg *m = find_msg(find_set(cat, set_id), msg_id);
    if (!m)
        return def;
    // A null handle gets the stored default text, and the UTF8 handle gets the UTF-8 text. Any
    // other handle gets a conversion into the message's own scratch buffer of 2*length+1 bytes,
    // which the next such call rewrites.
    if (!h)
        return m->def;
    if (h == utf8_handle())
        return m->utf8;
    zov_from_utf8(h, m->utf8, -1, m->scratch, static_cast<int>(2 * std::strlen(m->utf8) + 1));
    return m->scratch;
}

int zov_catclose(zov_cat *cat)
{
    // Closing goes through the cache, which decides when the catalogue is really released.
    return cache_release(cat);
}

} // extern "C"
