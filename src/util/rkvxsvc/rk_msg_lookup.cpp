// Lookup of message texts: the catalogue of the id's component in the
// process locale, else the message tables, else the unknown-message text;
// explanations of ids and status values.
#include "util/rkvxsvc/rk_msg.h"

#include "util/rkvxsvc/rkvxsvc.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

pthread_once_t lookupOnce = PTHREAD_ONCE_INIT;
bool catalogues = true; // SVC_NOXPGCAT unset or 0
const char kNope[] = "?NOPE?";

void initLookup()
{
    const char *value = getenv("SVC_NOXPGCAT");
    catalogues = value == nullptr || strtol(value, nullptr, 10) == 0;
    rk_svc_nls_init(nullptr);
}

// Holds rk_msg_g_mutex with cancellation disabled.
struct LookupLock {
    LookupLock()
    {
        rk_msg__init_mutex();
        pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &old);
        rk_msg__lock();
    }
    ~LookupLock()
    {
        rk_msg__unlock();
        pthread_setcancelstate(old, nullptr);
    }
    LookupLock(const LookupLock &) = delete;
    LookupLock &operator=(const LookupLock &) = delete;
    int old = PTHREAD_CANCEL_ENABLE;
};

// The entry's text of the id in a code set, or null (status 15).
const char *catalogueRead(rk_msg_cat_entry *entry, uint32_t id, zov_cs_handle cs, uint32_t *status)
{
    const char *text = zov_catgets(entry->cat, 1, static_cast<int>(id & entry->mask), kNope, cs);
    if (text == nullptr || strcmp(text, kNope) == 0) {
        *status = RK_MSG_S_NOT_IN_CAT;
        return nullptr;
    }
    *status = 0;
    return text;
}

// Catalogue text in the process locale and a code set; under the mutex.
const char *processCatalogueText(uint32_t id, zov_cs_handle cs, uint32_t *status)
{
    rk_msg_cat_entry *entry = rk_msg__cat_open(id, nullptr, 0, status);
    return entry != nullptr ? catalogueRead(entry, id, cs, status) : nullptr;
}

// The tables' text (copy); status 0, 8, or 9 without memory.
char *tableText(uint32_t id, uint32_t *status)
{
    char *text = rk_msg__text(id, status);
    if (text == nullptr)
        *status = RK_MSG_S_NO_COPY_MEMORY;
    return text;
}

// "%s (%s / %s)" or "status 0x%8.8lx (%s / %s)" from a looked-up text.
void explain(uint32_t id, char *(*lookup)(uint32_t, uint32_t *), char *buffer, int32_t *status)
{
    if (status != nullptr)
        *status = -1;
    char tech[4];
    char comp[4];
    rk_msg__inq_tech(id, tech);
    rk_msg__inq_comp(id, comp);
    const char *shownTech = strcmp(tech, "dce") == 0 ? "rk" : tech;
    uint32_t found = 0;
    char *text = lookup(id, &found);
    if (text != nullptr && found == 0) {
        snprintf(buffer, 1024, "%s (%s / %s)", text, shownTech, comp);
        if (status != nullptr)
            *status = 0;
    } else {
        snprintf(buffer, 1024, "status 0x%8.8lx (%s / %s)", static_cast<unsigned long>(id),
                 shownTech, comp);
    }
    free(text);
}

// Length of the longest prefix of text within limit bytes that ends after
// a whole single-byte character (cuts no multibyte character).
size_t cutAtCharacter(const char *text, size_t limit)
{
    size_t cut = 0;
    for (size_t i = 0; i < limit && text[i] != '\0'; i++)
        if (static_cast<unsigned char>(text[i]) < 0x80)
            cut = i + 1;
    return cut;
}

// The ISV form: the catalogue text, and message 1 of the component in
// parentheses when it fits.
void explainIsv(uint32_t id, char *buffer, int32_t *status)
{
    LookupLock lock;
    uint32_t st = 0;
    rk_msg_cat_entry *entry = rk_msg__cat_open(id, nullptr, 0, &st);
    const char *text = entry != nullptr ? catalogueRead(entry, id, nullptr, &st) : nullptr;
    if (text == nullptr) {
        snprintf(buffer, 1024, "status 0x%8.8lx", static_cast<unsigned long>(id));
        return;
    }
    size_t n = strlen(text);
    if (n > 1023)
        n = cutAtCharacter(text, 1023);
    memcpy(buffer, text, n);
    buffer[n] = '\0';
    const char *component = catalogueRead(entry, (id & ~16383u) | 1u, nullptr, &st);
    if (component != nullptr && n + strlen(component) + 3 <= 1023)
        snprintf(buffer + n, 1024 - n, " (%s)", component);
    if (status != nullptr)
        *status = 0;
}

} // namespace

extern "C" {

void rk_msg__init_mutex(void)
{
    pthread_once(&lookupOnce, initLookup);
}

int rk_msg__catalogues_off(void)
{
    rk_msg__init_mutex();
    return catalogues ? 0 : 1;
}

char *rk_msg_get_msg(uint32_t id, uint32_t *status)
{
    rk_msg__init_mutex();
    if (catalogues) {
        LookupLock lock;
        // In the default code set of the text services.
        const char *text = processCatalogueText(id, nullptr, status);
        if (text != nullptr) {
            char *copy = strdup(text);
            *status = copy != nullptr ? 0 : RK_MSG_S_NO_COPY_MEMORY;
            return copy;
        }
    }
    return tableText(id, status);
}

char *rk_msg_get_msg_utf8(uint32_t id, uint32_t *status)
{
    char *text = rk_msg_get_locale_cat_msg(id, rkvxsvc_get_locale_name(), rk_svc_utf8_cs, 4, status);
    if (text != nullptr) {
        *status = 0;
        return text;
    }
    return tableText(id, status);
}

const char *rk_msg_get_cat_msg(uint32_t id, uint32_t *status)
{
    LookupLock lock;
    if (!catalogues) {
        *status = RK_MSG_S_NOT_IN_CAT;
        return nullptr;
    }
    return processCatalogueText(id, nullptr, status);
}

char *rk_msg_get_locale_cat_msg(uint32_t id, const char *locale, const char *codeset,
                                uint32_t level, uint32_t *status)
{
    static const int flags[] = {14, 12, 10, 8, 0};
    *status = 0;
    if (id == 0)
        return nullptr;
    if (level > 4) {
        *status = RK_MSG_S_BAD_FALLBACK;
        return nullptr;
    }
    rk_msg__init_mutex();
    zov_cs_handle made = nullptr;
    zov_cs_handle cs = nullptr;
    if (codeset == rk_svc_utf8_cs) {
        cs = rk_svc_cs_utf8;
    } else if (codeset != nullptr) {
        made = cs = zov_cs_new(codeset);
        if (cs == nullptr) {
            *status = RK_MSG_S_CAT_OPEN_FAILED;
            return nullptr;
        }
    }
    char *copy = nullptr;
    {
        LookupLock lock;
        rk_msg_cat_entry *entry = rk_msg__cat_open(id, locale, flags[level], status);
        const char *text = entry != nullptr ? catalogueRead(entry, id, cs, status) : nullptr;
        if (text != nullptr && (copy = strdup(text)) == nullptr)
            *status = RK_MSG_S_CAT_NO_MEMORY;
    }
    zov_cs_free(made);
    return copy;
}

rk_msg_cat_entry *rk_msg_cat_open(uint32_t id, uint32_t *status)
{
    LookupLock lock;
    return rk_msg__cat_open(id, nullptr, 0, status);
}

const char *rk_msg_cat_get_msg(rk_msg_cat_entry *entry, uint32_t id, uint32_t *status)
{
    LookupLock lock;
    return catalogueRead(entry, id, nullptr, status);
}

void rk_msg_cat_close(rk_msg_cat_entry *, uint32_t *status)
{
    *status = 0;
}

void rk_error_inq_text(uint32_t id, char *buffer, int32_t *status)
{
    uint32_t tech = RK_MSG_TECH(id);
    if (tech == 4 || tech == 5) {
        if (status != nullptr)
            *status = -1;
        explainIsv(id, buffer, status);
        return;
    }
    explain(id, rk_msg_get_msg, buffer, status);
}

void rk_error_inq_text_utf8(uint32_t id, char *buffer, int32_t *status)
{
    explain(id, rk_msg_get_msg_utf8, buffer, status);
}

} // extern "C"
