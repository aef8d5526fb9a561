// Keystore readers: keystore.conf's provider lists, key lookups and the cms,
// pkcs11, ocsp and crl records.
#include "core/usermap/svxou.h"

#include "core/usermap/svxuc.h"
#include "util/rkvxsvc/rk_svc.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <unistd.h>

namespace {

// Traces under the usermap component: level 1 for failures, level 9 for optional keys that are
// absent.
#define SVXOU_TRACE(level, format, ...) \
    RK_TRACE(vxo_svc_handle, RK_VXO_USERMAP, level, format, ##__VA_ARGS__)

// Keys whose values are secrets: a file holding one must be the user's own
// and closed to group and others.
const char *const kSecretKeys[] = {"pkcs11.token_pin", "crl.ldap.pass"};

// Runs on the whole parsed file, before any provider filter, so the full keys such as
// "pkcs11.token_pin" match. Returns true at the first secret key found.
bool holdsSecret(SvxuList *list)
{
    for (const char *key : kSecretKeys)
        if (list->listFindIf2Const(list, svxucFindKey, key) != nullptr)
            return true;
    return false;
}

// Why a file holding a secret is refused, after its path, for the insert of
// KLVDO2500E; false when the file is the user's own (or root's) and closed
// to group and others.
bool unsafeForSecrets(const char *path, const struct stat &st, char *insert, size_t size)
{
    // Only the permission bits, for the message: a mode of 0100640 prints as "640".
    const unsigned long mode = st.st_mode & 0777;
    // Ownership is checked first. A file owned by the real user, the effective user or root passes
    // this test; any other owner refuses it even when its mode is closed.
    if (st.st_uid != getuid() && st.st_uid != geteuid() && st.st_uid != 0)
        snprintf(insert, size, "%s (it holds a PIN or password but belongs to user %ld)", path,
                 static_cast<long>(st.st_uid));
    else if ((st.st_mode & (S_IRGRP | S_IROTH)) != 0)
        snprintf(insert, size, "%s (it holds a PIN or password but mode %03lo lets group or others read it)",
                 path, mode);
    else
        return false;
    return true;
}

// The errno text is fetched only when there is an errno and level-1 tracing is on.
void traceReadError(const char *path, int err)
{
    SVXOU_TRACE(1, "Cannot read config file '%s'\n", path);
    if (err != 0 && RK_TRACE_ON(vxo_svc_handle, RK_VXO_USERMAP, 1)) {
        char text[256];
        SVXOU_TRACE(1, "errno '%d': %s\n", err, strerror_r(err, text, sizeof text));
    }
}

// Reads and parses the file into a new list: 0, 14 or 15 (message written).
int readList(const char *path, SvxuList **out)
{
    char *text = nullptr;
    int err = 0;
    struct stat st;
    // The stat comes from the same read as the text, so the ownership check below concerns the
    // file actually read.
    int rc = svxucReadConfigFileStat(path, &text, &err, &st);
    if (rc != SVXUC_OK) {
        RK_MESSAGE(vxo_svc_handle, RK_VXO_USERMAP, KLVDO2500E, path);
        traceReadError(path, err);
        return SVXOU_UNREADABLE;
    }
    SvxuList *list = SvxuListCreate();
    // A list that cannot be created is reported as unparsable (14), not as a status of its own.
    rc = list != nullptr ? svxucParseConfigFile(text, list) : SVXUC_UNPARSABLE;
    // The raw text may hold a PIN or password, so it is wiped before it is freed, whether or not
    // parsing worked.
    explicit_bzero(text, strlen(text));
    free(text);
    if (rc != SVXUC_OK) {
        RK_MESSAGE(vxo_svc_handle, RK_VXO_USERMAP, KLVDO2501E);
        SVXOU_TRACE(1, "Cannot parse config file\n");
        svxucFreeConfigList(list);
        return SVXOU_UNPARSABLE;
    }
    // Room for the path plus up to 96 characters of explanation; snprintf cuts anything longer.
    char insert[SVXUC_PATH_SIZE + 96];
    // Runs only after parsing, because only the keys show whether the file holds a secret. A file
    // without secret keys is used whatever its owner or mode.
    if (holdsSecret(list) && unsafeForSecrets(path, st, insert, sizeof insert)) {
        RK_MESSAGE(vxo_svc_handle, RK_VXO_USERMAP, KLVDO2500E, insert);
        SVXOU_TRACE(1, "Cannot use config file %s\n", insert);
        svxucFreeConfigList(list);
        return SVXOU_UNREADABLE;
    }
    *out = list;
    return SVXOU_OK;
}

// A path that must be absolute: 0, or 18 with KLVDO2504E.
int checkAbsolute(const char *key, const char *value)
{
    // Only a leading '/' counts. "lib/x.so" and an empty value both give 18.
    if (value[0] == '/')
        return SVXOU_OK;
    RK_MESSAGE(vxo_svc_handle, RK_VXO_USERMAP, KLVDO2504E, value);
    SVXOU_TRACE(1, "The value of '%s' key is not an absolute path.\n", key);
    return SVXOU_BAD_KEYS;
}

// How a record field is read from its key.
enum FieldKind {
    TEXT,      // char[size], cleared when absent
    PATH,      // TEXT that must be an absolute path
    INTEGER,   // int32, absent value given
    LOGICAL,   // int32 0 or 1, absent value given
    TRISTATE,  // int32 SVXOU_TRI_*
    UNKNOWN,   // int32 SVXOU_UNKNOWN_*
    SIGNATURE  // INTEGER of -1..2
};

// Describes one record member by its byte offset, so that one table-driven reader can fill any
// record type. size is used only by text kinds, absent only by number kinds.
struct Field {
    const char *key;
    FieldKind kind;
    size_t offset;
    size_t size;      // of a text field
    int32_t absent;   // value of an absent number
};

// The size is the member's declared array size, taken by sizeof on an unevaluated expression. The
// absent value 0 is not used for text.
#define TEXT_FIELD(key, kind, record, member) \
    {key, kind, offsetof(record, member), sizeof(static_cast<record *>(nullptr)->member), 0}
#define NUMBER_FIELD(key, kind, record, member, absent) {key, kind, offsetof(record, member), 0, absent}

// Table order fixes each field's bit in the given mask: enable 0, url 1, proxy host 2, unknown 4.
// This must match the OCSP_* indices below.
const Field kOcspFields[] = {
    NUMBER_FIELD("enable", TRISTATE, SvxouOcspConfig, enable, SVXOU_TRI_NOT_GIVEN),
    TEXT_FIELD("url", TEXT, SvxouOcspConfig, url),
    TEXT_FIELD("http.proxy.host", TEXT, SvxouOcspConfig, proxyHost),
    NUMBER_FIELD("http.proxy.port", INTEGER, SvxouOcspConfig, proxyPort, -1),
    NUMBER_FIELD("unknown", UNKNOWN, SvxouOcspConfig, unknown, SVXOU_UNKNOWN_NOT_SET),
    NUMBER_FIELD("nonce.generation", LOGICAL, SvxouOcspConfig, nonceGeneration, -1),
    NUMBER_FIELD("nonce.check", LOGICAL, SvxouOcspConfig, nonceCheck, -1),
    NUMBER_FIELD("nonce.size", INTEGER, SvxouOcspConfig, nonceSize, -1),
    NUMBER_FIELD("http.get", LOGICAL, SvxouOcspConfig, retrieveWithGet, -1),
    NUMBER_FIELD("max_response_size", INTEGER, SvxouOcspConfig, maxResponseSize, -1),
    NUMBER_FIELD("cache_size", INTEGER, SvxouOcspConfig, cacheSize, -1),
    NUMBER_FIELD("timeout", INTEGER, SvxouOcspConfig, timeout, -1),
    NUMBER_FIELD("signature", SIGNATURE, SvxouOcspConfig, signature, -1),
    NUMBER_FIELD("log", LOGICAL, SvxouOcspConfig, log, 0),
};

// The LDAP server's keys, read before the rest: without a host, port,
// version, user and password mean nothing.
const Field kCrlServerFields[] = {
    NUMBER_FIELD("cdp", TRISTATE, SvxouCrlConfig, cdp, SVXOU_TRI_NOT_GIVEN),
    TEXT_FIELD("ldap.host", TEXT, SvxouCrlConfig, ldapHost),
    NUMBER_FIELD("ldap.port", INTEGER, SvxouCrlConfig, ldapPort, -1),
    TEXT_FIELD("ldap.user", TEXT, SvxouCrlConfig, ldapUser),
    TEXT_FIELD("ldap.pass", TEXT, SvxouCrlConfig, ldapPassword),
    NUMBER_FIELD("ldap.version", INTEGER, SvxouCrlConfig, ldapVersion, -1),
};

// Read after the server fields, so their bits start at 6; ldap.library is bit 6 and
// http.cache_size is bit 13.
const Field kCrlOtherFields[] = {
    TEXT_FIELD("ldap.library", PATH, SvxouCrlConfig, ldapLibrary),
    NUMBER_FIELD("ldap.cache_lifetime", INTEGER, SvxouCrlConfig, ldapCacheLifetime, -1),
    NUMBER_FIELD("ldap.cache_size", INTEGER, SvxouCrlConfig, ldapCacheSize, -1),
    TEXT_FIELD("http.proxy.host", TEXT, SvxouCrlConfig, proxyHost),
    NUMBER_FIELD("http.proxy.port", INTEGER, SvxouCrlConfig, proxyPort, -1),
    NUMBER_FIELD("http.max_response_size", INTEGER, SvxouCrlConfig, maxResponseSize, -1),
    NUMBER_FIELD("http.timeout", INTEGER, SvxouCrlConfig, timeout, -1),
    NUMBER_FIELD("http.cache_size", INTEGER, SvxouCrlConfig, httpCacheSize, -1),
};

// Read last, at bit 14, after the reserved field is cleared.
const Field kCrlLogField[] = {
    NUMBER_FIELD("log", LOGICAL, SvxouCrlConfig, log, 0),
};

// Optional key: absence returns 1 and leaves *out unchanged, for readField to set. Matching
// ignores letter case, so "warn" gives 3. Any other word gives 18.
int readUnknown(SvxuList *list, const char *key, int32_t *out)
{
    // A value of 50 or more characters gives 14 before any word is compared.
    char word[50] = "";
    int rc = svxouGetUniqKeyValue(list, key, word, sizeof word, 1);
    if (rc != SVXOU_OK)
        return rc;
    static const struct {
        const char *word;
        int32_t value;
    } kWords[] = {{"REJECT", SVXOU_UNKNOWN_REJECT}, {"ACCEPT", SVXOU_UNKNOWN_ACCEPT}, {"WARN", SVXOU_UNKNOWN_WARN}};
    for (const auto &w : kWords) {
        if (strcasecmp(word, w.word) == 0) {
            *out = w.value;
            return SVXOU_OK;
        }
    }
    SVXOU_TRACE(1, "OCSP UNKNOWN key has incorrect value.\n");
    return SVXOU_BAD_KEYS;
}

// Reads one optional field into record: 0 given, 1 absent (the field holds
// its absent value), else the failing status.
int readField(SvxuList *list, const Field &f, void *record)
{
    // The member's address, found from the record start and the table offset. number is written
    // only for number kinds.
    char *at = static_cast<char *>(record) + f.offset;
    int32_t *number = reinterpret_cast<int32_t *>(at);
    int rc = SVXOU_OK;
    switch (f.kind) {
    case TEXT:
    case PATH:
        // The field's own size is the limit, so an overlong value fails with 14 instead of being
        // cut.
        rc = svxouGetUniqKeyValue(list, f.key, at, static_cast<int32_t>(f.size), 1);
        if (rc == SVXOU_OK && f.kind == PATH)
            rc = checkAbsolute(f.key, at);
        break;
    case INTEGER:
    case SIGNATURE:
        rc = svxouGetUniqIntegerKeyValue(list, f.key, number, 1);
        // Out of -1..2 gives 18: a value of 3 is refused after being stored in the field.
        if (rc == SVXOU_OK && f.kind == SIGNATURE && (*number < -1 || *number > 2)) {
            SVXOU_TRACE(1, "Wrong OCSP SIGNATURE value\n");
            rc = SVXOU_BAD_KEYS;
        }
        break;
    case LOGICAL:
        rc = svxouGetUniqLogicalKeyValue(list, f.key, number, 1);
        break;
    case TRISTATE:
        // Logical 1 becomes 2 (ON) and 0 becomes 1 (OFF), so 0 keeps meaning "not given".
        rc = svxouGetUniqLogicalKeyValue(list, f.key, number, 1);
        if (rc == SVXOU_OK)
            *number = *number ? SVXOU_TRI_ON : SVXOU_TRI_OFF;
        break;
    case UNKNOWN:
        rc = readUnknown(list, f.key, number);
        break;
    }
    // Only absence resets the field. Other failures leave whatever the reader wrote or left there.
    if (rc == SVXOU_ABSENT) {
        SVXOU_TRACE(9, "Optional %s key not set. Skipping it.\n", f.key);
        if (f.kind == TEXT || f.kind == PATH)
            memset(at, 0, f.size);
        else
            *number = f.absent;
    }
    return rc;
}

// Reads the fields in order, noting each one given in *given (bit i for
// fields[i], from bit first on): 0, or the first failing status.
template <size_t N>
int readFields(SvxuList *list, const Field (&fields)[N], void *record, uint32_t *given, unsigned first)
{
    // Stops at the first failing status, so later fields keep the caller's zeroes. first + i must
    // stay below 32; the CRL tables use bits up to 14.
    for (size_t i = 0; i < N; i++) {
        int rc = readField(list, fields[i], record);
        if (rc == SVXOU_OK)
            *given |= 1u << (first + i);
        else if (rc != SVXOU_ABSENT)
            return rc;
    }
    return SVXOU_OK;
}

uint32_t bit(unsigned index)
{
    return 1u << index;
}

// Indices of the fields that decide whether a record is usable.
enum { OCSP_ENABLE = 0, OCSP_URL = 1, OCSP_PROXY_HOST = 2, OCSP_UNKNOWN = 4 };
// Bit positions in kCrlServerFields.
enum { CRL_CDP = 0, CRL_LDAP_HOST = 1 };

// Reads mandatory keys into their fields in order; the first failure ends it.
struct Mandatory {
    const char *key;
    char *field;
    // Buffer size including the terminator; a value must be shorter.
    int32_t size;
    bool path;
};

template <size_t N>
int readMandatory(SvxuList *list, const Mandatory (&keys)[N])
{
    // Mandatory keys are read with optional 0, so an absent key gives 18 with KLVDO2503E. Entries
    // marked as paths must also be absolute.
    for (const Mandatory &m : keys) {
        int rc = svxouGetUniqKeyValue(list, m.key, m.field, m.size, 0);
        if (rc == SVXOU_OK && m.path)
            rc = checkAbsolute(m.key, m.field);
        if (rc != SVXOU_OK)
            return rc;
    }
    return SVXOU_OK;
}

} // namespace

// *list is cleared first, so every failing status leaves it null. The path comes from
// svxucGetConfigFilePath with the environment variable and default file name. The parsed file is
// narrowed to the provider's prefix, and an empty result is freed and reported as 10.
extern "C" int svxouGetProviderList(SvxuList **list, const char *provider)
{
    RK_TRACE_ENTRY(vxo_svc_handle, RK_VXO_USERMAP, 8);
    int rc = SVXOU_BAD_ARGUMENT;
    if (list != nullptr)
        *list = nullptr;
    if (list != nullptr && provider != nullptr && provider[0] != '\0') {
        char path[SVXUC_PATH_SIZE] = "";
        svxucGetConfigFilePath(path, SVXOU_CONF_ENV, SVXOU_CONF_FILE);
        rc = readList(path, list);
        if (rc == SVXOU_OK) {
            svxucFilterPrefix(*list, provider);
            if ((*list)->count == 0) {
                svxucFreeConfigList(*list);
                *list = nullptr;
                rc = SVXOU_NO_PROVIDER;
            }
        }
    }
    // Exit is traced at level 1 for real failures, and at level 8 for success or 10, a provider
    // with no keys.
    RK_TRACE_EXIT_STATUS(vxo_svc_handle, RK_VXO_USERMAP, rc != 0 && rc != SVXOU_NO_PROVIDER ? 1 : 8, rc);
    return rc;
}

extern "C" int svxouGetUniqKeyValue(SvxuList *list, const char *key, char *value, int32_t size, int optional)
{
    // size must be at least 1, because even an empty value needs its terminator.
    if (list == nullptr || key == nullptr || key[0] == '\0' || value == nullptr || size < 1) {
        SVXOU_TRACE(1, "Incorrect arguments\n");
        return SVXOU_BAD_ARGUMENT;
    }
    // Matches are counted before anything is taken, so a duplicate key is reported as 18 instead
    // of the first match being used.
    uint32_t count = list->listCountIf2Const(list, svxucFindKey, key);
    if (count > 1) {
        RK_MESSAGE(vxo_svc_handle, RK_VXO_USERMAP, KLVDO2502E, key);
        SVXOU_TRACE(1, "Config file contains more than one '%s' entry\n", key);
        return SVXOU_BAD_KEYS;
    }
    if (count == 0) {
        if (optional) {
            SVXOU_TRACE(9, "Config file does not contain '%s' entry\n", key);
            return SVXOU_ABSENT;
        }
        RK_MESSAGE(vxo_svc_handle, RK_VXO_USERMAP, KLVDO2503E, key);
        return SVXOU_BAD_KEYS;
    }
    // Exactly one item matches at this point.
    const char *found =
        static_cast<SvxucConfigItem *>(list->listFindIf2Const(list, svxucFindKey, key)->element)->value;
    // A value cut to its field would name another file, host or password.
    if (strlen(found) >= static_cast<size_t>(size)) {
        RK_MESSAGE(vxo_svc_handle, RK_VXO_USERMAP, KLVDO2501E);
        SVXOU_TRACE(1, "The value of '%s' key is longer than %ld characters.\n", key, static_cast<long>(size - 1));
        return SVXOU_UNPARSABLE;
    }
    // Copies the terminator too. The length check guarantees the fit: with size 50, a value of 49
    // characters copies 50 bytes.
    memcpy(value, found, strlen(found) + 1);
    return SVXOU_OK;
}

extern "C" int svxouGetUniqLogicalKeyValue(SvxuList *list, const char *key, int32_t *value, int optional)
{
    // A value of 50 or more characters gives 14, not 2.
    char text[50] = "";
    int rc = svxouGetUniqKeyValue(list, key, text, sizeof text, optional);
    if (rc != SVXOU_OK)
        return rc;
    // Upper-casing in place makes matching ignore case: "yes" becomes "YES" and gives 1.
    for (char *c = text; *c != '\0'; c++)
        *c = static_cast<char>(toupper(static_cast<unsigned char>(*c)));
    static const char *const kTrue[] = {"ON", "YES", "TRUE", "1"};
    static const char *const kFalse[] = {"OFF", "NO", "FALSE", "0"};
    // The true and false words at each index are tested together. The result is 1 only when the
    // text equals the true word.
    for (int i = 0; i < 4; i++) {
        if (strcmp(text, kTrue[i]) == 0 || strcmp(text, kFalse[i]) == 0) {
            *value = strcmp(text, kTrue[i]) == 0;
            return SVXOU_OK;
        }
    }
    SVXOU_TRACE(1, "The value of '%s' key is not of logical type.\n", key);
    // Text that is not logical gives 2 (no message), not 18.
    return SVXOU_BAD_ARGUMENT;
}

extern "C" int svxouGetUniqIntegerKeyValue(SvxuList *list, const char *key, int32_t *value, int optional)
{
    // A value of 20 or more characters gives 14 before conversion.
    char text[20] = "";
    int rc = svxouGetUniqKeyValue(list, key, text, sizeof text, optional);
    // An absent optional key stores 0 and returns 1; readField then replaces the 0 with the
    // field's absent value.
    if (rc == SVXOU_ABSENT)
        *value = 0;
    if (rc != SVXOU_OK)
        return rc;
    // errno is cleared so that ERANGE can only come from this strtol. With no end pointer,
    // trailing text is ignored: "12abc" reads 12, "abc" reads 0.
    errno = 0;
    long number = strtol(text, nullptr, 10);
    // Stored as 32 bits: a larger number would silently become another one.
    if (errno == ERANGE || number < INT32_MIN || number > INT32_MAX) {
        RK_MESSAGE(vxo_svc_handle, RK_VXO_USERMAP, KLVDO2501E);
        SVXOU_TRACE(1, "The value of '%s' key is out of range.\n", key);
        return SVXOU_UNPARSABLE;
    }
    *value = static_cast<int32_t>(number);
    return SVXOU_OK;
}

extern "C" int svxouGetCmsConfig(SvxouCmsConfig *config)
{
    // Both keys are mandatory. keystore must be an absolute path; certificate can be any text that
    // fits.
    RK_TRACE_ENTRY(vxo_svc_handle, RK_VXO_USERMAP, 6);
    SvxuList *list = nullptr;
    int rc = svxouGetProviderList(&list, "cms");
    if (rc == SVXOU_OK) {
        const Mandatory keys[] = {
            {"keystore", config->keystore, sizeof config->keystore, true},
            {"certificate", config->certificate, sizeof config->certificate, false},
        };
        rc = readMandatory(list, keys);
    }
    svxucFreeConfigList(list);
    RK_TRACE_EXIT_STATUS(vxo_svc_handle, RK_VXO_USERMAP, 6, rc);
    return rc;
}

// All four keys are mandatory, and only library must be absolute. The PIN is copied into the
// record, so the caller wipes it.
extern "C" int svxouGetPkcs11Config(SvxouPkcs11Config *config)
{
    RK_TRACE_ENTRY(vxo_svc_handle, RK_VXO_USERMAP, 6);
    SvxuList *list = nullptr;
    int rc = svxouGetProviderList(&list, "pkcs11");
    if (rc == SVXOU_OK) {
        const Mandatory keys[] = {
            {"library", config->library, sizeof config->library, true},
            {"certificate", config->certificate, sizeof config->certificate, false},
            {"token", config->token, sizeof config->token, false},
            {"token_pin", config->tokenPin, sizeof config->tokenPin, false},
        };
        rc = readMandatory(list, keys);
    }
    if (rc == SVXOU_OK) {
        rc = svxouGetUniqKeyValue(list, "secondary_keystore", config->secondaryKeystore,
                                  sizeof config->secondaryKeystore, 1);
        // An absent secondary keystore is not an error: the field is zeroed and the status turned
        // to 0. A given one must be absolute.
        if (rc == SVXOU_ABSENT) {
            SVXOU_TRACE(9, "Optional PKCS #11 secondary_keystore key not set\n");
            memset(config->secondaryKeystore, 0, sizeof config->secondaryKeystore);
            rc = SVXOU_OK;
        } else if (rc == SVXOU_OK) {
            rc = checkAbsolute("secondary_keystore", config->secondaryKeystore);
        }
    }
    // Set whatever the status, even when reading failed.
    config->reserved = 0;
    svxucFreeConfigList(list);
    RK_TRACE_EXIT_STATUS(vxo_svc_handle, RK_VXO_USERMAP, 6, rc);
    return rc;
}

// Each OCSP field is optional, but giving any field other than unknown requires at least one of
// enable, url or proxy host. Only "timeout" (bit 11) gives 18; only "unknown" (bit 4) passes.
extern "C" int svxouGetOcspConfig(SvxouOcspConfig *config)
{
    RK_TRACE_ENTRY(vxo_svc_handle, RK_VXO_USERMAP, 6);
    SvxuList *list = nullptr;
    int rc = svxouGetProviderList(&list, "ocsp");
    uint32_t given = 0;
    if (rc == SVXOU_OK)
        rc = readFields(list, kOcspFields, config, &given, 0);
    const uint32_t server = bit(OCSP_ENABLE) | bit(OCSP_URL) | bit(OCSP_PROXY_HOST);
    if (rc == SVXOU_OK && (given & ~bit(OCSP_UNKNOWN)) != 0 && (given & server) == 0) {
        SVXOU_TRACE(1, "Missing mandatory OCSP keys \n");
        rc = SVXOU_BAD_KEYS;
    }
    svxucFreeConfigList(list);
    RK_TRACE_EXIT_STATUS(vxo_svc_handle, RK_VXO_USERMAP, 6, rc);
    return rc;
}

// The server fields are read first. With an empty or absent ldap.host, the port, version, user and
// password are reset, but their bits stay set in given. The remaining fields follow from bit 6,
// then log. A record that has any field but neither cdp nor ldap.host is refused.
extern "C" int svxouGetCrlConfig(SvxouCrlConfig *config)
{
    RK_TRACE_ENTRY(vxo_svc_handle, RK_VXO_USERMAP, 6);
    SvxuList *list = nullptr;
    int rc = svxouGetProviderList(&list, "crl");
    uint32_t given = 0;
    if (rc == SVXOU_OK)
        rc = readFields(list, kCrlServerFields, config, &given, 0);
    // Without a host the other server values mean nothing, so the credentials are wiped instead of
    // kept.
    if (rc == SVXOU_OK && config->ldapHost[0] == '\0') {
        config->ldapPort = -1;
        config->ldapVersion = -1;
        explicit_bzero(config->ldapUser, sizeof config->ldapUser);
        explicit_bzero(config->ldapPassword, sizeof config->ldapPassword);
    }
    // The first bit for kCrlOtherFields: 6, the number of server fields.
    const unsigned others = sizeof kCrlServerFields / sizeof kCrlServerFields[0];
    if (rc == SVXOU_OK)
        rc = readFields(list, kCrlOtherFields, config, &given, others);
    if (rc == SVXOU_OK) {
        memset(config->reserved, 0, sizeof config->reserved);
        rc = readFields(list, kCrlLogField, config, &given,
                        others + sizeof kCrlOtherFields / sizeof kCrlOtherFields[0]);
    }
    // For example, only "crl.http.timeout" (bit 12) gives 18. A given ldap.host passes even when
    // its value is empty, because only its bit is tested.
    if (rc == SVXOU_OK && given != 0 && (given & (bit(CRL_CDP) | bit(CRL_LDAP_HOST))) == 0) {
        SVXOU_TRACE(1, "CRL configuration is not usable.\n");
        rc = SVXOU_BAD_KEYS;
    }
    svxucFreeConfigList(list);
    RK_TRACE_EXIT_STATUS(vxo_svc_handle, RK_VXO_USERMAP, 6, rc);
    return rc;
}
