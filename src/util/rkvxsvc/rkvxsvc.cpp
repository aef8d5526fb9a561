// Code-set and locale set-up of the serviceability layer: names once per
// process, text-services objects once per thread.
#include "util/rkvxsvc/rkvxsvc.h"

#include "util/rkvxsvc/rk_svc.h"
#include "util/rkvxsvc/rkvx_printf.h"

#include <pthread.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

pthread_once_t lcpKeyOnce = PTHREAD_ONCE_INIT;
pthread_once_t localeKeyOnce = PTHREAD_ONCE_INIT;
pthread_once_t nlsOnce = PTHREAD_ONCE_INIT;
pthread_mutex_t initLock = PTHREAD_MUTEX_INITIALIZER;
pthread_key_t LCPKey;
pthread_key_t localeKey;
zov_cs_handle processLcp = nullptr;
char localeName[512];
zov_loc_handle *processLocale = nullptr;
thread_local int inRecord = 0;

// A failure of the process-wide set-up, reported after the once-control
// has ended (a message written inside it would come back here).
char pendingCall[45];
unsigned pendingCode;
bool pending = false;

// KLVDU0500E with the failed call and its code, unless the thread is
// writing a record (the message would wait for the mutex it holds).
void reportFailure(const char *call, unsigned code)
{
    if (rk_svc__in_record())
        return;
    RK_MESSAGE(vxu_svc_handle, RK_VXU_VXGENERAL, KLVDU0500E, call, code);
}

void reportPending()
{
    pthread_mutex_lock(&initLock);
    bool report = pending;
    pending = false;
    pthread_mutex_unlock(&initLock);
    if (report)
        reportFailure(pendingCall, pendingCode);
}

// Under initLock: keeps the first failure for reportPending.
void setPending(const char *call, unsigned code)
{
    if (pending)
        return;
    snprintf(pendingCall, sizeof pendingCall, "%s", call);
    pendingCode = code;
    pending = true;
}

// The code set name of the process's local code page while the C library
// runs in the C or POSIX locale; empty in any other locale or when the
// name was set by the program.
char cLocaleCodeSet[32];

// Under initLock: keeps the name the system gave when its locale is C or
// POSIX.
void noteCLocale(const char *name)
{
    const char *ctype = setlocale(LC_CTYPE, nullptr);
    if (ctype != nullptr && (strcmp(ctype, "C") == 0 || strcmp(ctype, "POSIX") == 0))
        snprintf(cLocaleCodeSet, sizeof cLocaleCodeSet, "%s", name);
}

// The code page object of the name. The C locale's code set has no table:
// the OS handle, the text services' own default there, serves it.
zov_cs_handle newCodePage(const char *name)
{
    if (cLocaleCodeSet[0] != '\0' && strcmp(name, cLocaleCodeSet) == 0)
        return zov_cs_new_or_os(name);
    return zov_cs_new(name);
}

void newCodePageCall(char (&call)[45])
{
    rkvx_snprintf(call, sizeof call, "zov_cs_new(%s)", rkvx_svc_local_code_page_name);
}

// The local code page name and process object, where missing.
void initLCP()
{
    pthread_mutex_lock(&initLock);
    if (processLcp == nullptr) {
        char name[32];
        int rc = rkvx_svc_local_code_page_name == nullptr ? zov_os_cs_name(name, sizeof name) : 0;
        if (rc != 0)
            setPending("zov_os_cs_name()", static_cast<unsigned>(rc));
        else if (rkvx_svc_local_code_page_name == nullptr) {
            rkvx_svc_local_code_page_name = strdup(name);
            noteCLocale(name);
        }
        if (rkvx_svc_local_code_page_name != nullptr) {
            processLcp = newCodePage(rkvx_svc_local_code_page_name);
            if (processLcp == nullptr) {
                char call[45];
                newCodePageCall(call);
                setPending(call, 0);
            }
        }
    }
    pthread_mutex_unlock(&initLock);
}

void initLocaleName()
{
    pthread_mutex_lock(&initLock);
    if (localeName[0] == '\0') {
        memset(localeName, 0, sizeof localeName);
        zov_os_lang_name(localeName, sizeof localeName - 1);
        if (processLocale == nullptr)
            processLocale = zov_loc_new(localeName);
    }
    pthread_mutex_unlock(&initLock);
}

// The key's value is a code set or this marker for "made, but none".
char noCodePage;

void freeCodePage(void *cs)
{
    if (cs != &noCodePage)
        zov_cs_free(static_cast<zov_cs_handle>(cs));
}

void freeLocale(void *loc)
{
    zov_loc_free(static_cast<zov_loc_handle *>(loc));
}

void initLCPKey()
{
    initLCP();
    pthread_key_create(&LCPKey, freeCodePage);
}

void initLocaleKey()
{
    initLocaleName();
    pthread_key_create(&localeKey, freeLocale);
}

void makeUtf8()
{
    if (rk_svc_cs_utf8 == nullptr)
        rk_svc_cs_utf8 = zov_cs_new(rk_svc_utf8_cs);
}

} // namespace

extern "C" {

char *rkvx_svc_local_code_page_name = nullptr;
zov_cs_handle rkvx_svc_utf8_cs = nullptr;
zov_cs_handle rk_svc_cs_utf8 = nullptr;
const char rk_svc_utf8_cs[] = "UTF8";

int rkvxsvc_init(void)
{
    initLCP();
    reportPending();
    pthread_mutex_lock(&initLock);
    localeName[0] = '\0';
    pthread_mutex_unlock(&initLock);
    initLocaleName();
    pthread_mutex_lock(&initLock);
    if (rkvx_svc_utf8_cs == nullptr)
        rkvx_svc_utf8_cs = zov_cs_new("UTF8");
    pthread_mutex_unlock(&initLock);
    return 0;
}

zov_cs_handle rkvxsvc_get_local_code_page(void)
{
    pthread_once(&lcpKeyOnce, initLCPKey);
    reportPending();
    void *held = pthread_getspecific(LCPKey);
    if (held == &noCodePage)
        return nullptr;
    if (held != nullptr)
        return static_cast<zov_cs_handle>(held);
    zov_cs_handle cs = nullptr;
    if (rkvx_svc_local_code_page_name != nullptr)
        cs = newCodePage(rkvx_svc_local_code_page_name);
    // Stored first, so that the report below finds the thread set up.
    pthread_setspecific(LCPKey, cs != nullptr ? static_cast<void *>(cs) : &noCodePage);
    if (cs == nullptr && rkvx_svc_local_code_page_name != nullptr) {
        char call[45];
        newCodePageCall(call);
        reportFailure(call, 0);
    }
    return cs;
}

zov_cs_handle rkvxsvc_get_utf8_code_page(void)
{
    return rkvx_svc_utf8_cs;
}

zov_loc_handle *rkvxsvc_get_locale(void)
{
    pthread_once(&localeKeyOnce, initLocaleKey);
    void *held = pthread_getspecific(localeKey);
    if (held != nullptr)
        return static_cast<zov_loc_handle *>(held);
    zov_loc_handle *loc = zov_loc_new(rkvxsvc_get_locale_name());
    if (loc != nullptr)
        pthread_setspecific(localeKey, loc);
    return loc;
}

const char *rkvxsvc_get_locale_name(void)
{
    initLocaleName();
    return localeName;
}

void rk_svc_nls_init(uint32_t *status)
{
    pthread_once(&nlsOnce, makeUtf8);
    if (status != nullptr)
        *status = 0;
}

void rk_get_path(void)
{
}

int rk_fennick_common_directory_init(void)
{
    return 1;
}

void rk_svc__set_in_record(int inside)
{
    inRecord = inside;
}

int rk_svc__in_record(void)
{
    return inRecord;
}

} // extern "C"
