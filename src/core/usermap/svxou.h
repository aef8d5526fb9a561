/* Keystore readers: the records of keystore.conf (where the process's keys
 * come from, and its OCSP and CRL settings), each filled anew from the file
 * at every call.
 *
 * Status values: 0 done; 1 optional key absent; 2 bad arguments or a value
 * that is not logical; 10 no key of the provider; 14 file not parsable (or a
 * value too long for its field or out of range); 15 file not readable (or
 * holding a PIN or password that others may read); 18 a key given twice, a
 * mandatory key missing, an invalid value or combination, or a relative path
 * where an absolute one is needed.
 *
 * Records may hold a PIN or password: wipe them with explicit_bzero once
 * used. */
#ifndef SVXOU_H
#define SVXOU_H

#include <stdint.h>

#include "util/collect/svxuList.h"

#ifdef __cplusplus
extern "C" {
#endif

#define SVXOU_OK 0
#define SVXOU_ABSENT 1
#define SVXOU_BAD_ARGUMENT 2
#define SVXOU_NO_PROVIDER 10
#define SVXOU_UNPARSABLE 14
#define SVXOU_UNREADABLE 15
#define SVXOU_BAD_KEYS 18

#define SVXOU_CONF_ENV "VXS_KEYSTORE_CONF"
#define SVXOU_CONF_FILE "keystore.conf"

/* Logical values of the "enable" and "cdp" keys. */
#define SVXOU_TRI_NOT_GIVEN 0
#define SVXOU_TRI_OFF 1
#define SVXOU_TRI_ON 2

/* Values of the OCSP "unknown" key. */
#define SVXOU_UNKNOWN_NOT_SET 0
#define SVXOU_UNKNOWN_REJECT 1
#define SVXOU_UNKNOWN_ACCEPT 2
#define SVXOU_UNKNOWN_WARN 3

typedef struct SvxouCmsConfig {
    char keystore[1024];    /* key database path without its extension */
    char certificate[1024]; /* label of the certificate in it */
} SvxouCmsConfig;

typedef struct SvxouPkcs11Config {
    char certificate[1024];        /* certificate label on the token */
    char library[8192];            /* PKCS#11 library path */
    char token[1024];              /* token label */
    char tokenPin[1024];           /* the token's PIN */
    char secondaryKeystore[1024];  /* empty when not configured */
    int32_t reserved;
} SvxouPkcs11Config;

typedef struct SvxouOcspConfig {
    int32_t enable;              /* SVXOU_TRI_* */
    char url[1024];
    char proxyHost[256];
    int32_t proxyPort;           /* -1 when absent */
    int32_t unknown;             /* SVXOU_UNKNOWN_* */
    int32_t nonceGeneration;     /* 0, 1; -1 when absent */
    int32_t nonceCheck;          /* 0, 1; -1 when absent */
    int32_t nonceSize;           /* -1 when absent */
    int32_t retrieveWithGet;     /* 0, 1; -1 when absent */
    int32_t maxResponseSize;     /* -1 when absent */
    int32_t cacheSize;           /* -1 when absent */
    int32_t timeout;             /* -1 when absent */
    int32_t signature;           /* -1..2; -1 when absent */
    int32_t log;                 /* 0, 1; 0 when absent */
} SvxouOcspConfig;

typedef struct SvxouCrlConfig {
    int32_t cdp;                 /* SVXOU_TRI_* */
    int32_t ldapVersion;         /* -1 when absent */
    char ldapHost[256];
    int32_t ldapPort;            /* -1 when absent */
    char ldapUser[1024];
    char ldapPassword[256];
    char ldapLibrary[8192];
    int32_t ldapCacheLifetime;   /* -1 when absent */
    int32_t ldapCacheSize;       /* -1 when absent */
    char reserved[1024];
    char proxyHost[256];
    int32_t proxyPort;           /* -1 when absent */
    int32_t maxResponseSize;     /* -1 when absent */
    int32_t timeout;             /* -1 when absent */
    int32_t httpCacheSize;       /* -1 when absent */
    int32_t log;                 /* 0, 1; 0 when absent */
} SvxouCrlConfig;

/* The items of one provider, with "provider." cut from their keys. On every
 * status but 0 *list is null. */
int svxouGetProviderList(SvxuList **list, const char *provider);

/* The value of key, copied into value (size bytes; the value must be shorter
 * than the field). optional: an absent key gives 1 instead of 18 with a
 * message. */
int svxouGetUniqKeyValue(SvxuList *list, const char *key, char *value, int32_t size, int optional);
/* A logical value: 1 true ("ON", "YES", "TRUE", "1"), 0 false ("OFF", "NO",
 * "FALSE", "0"), any letter case; else 2. */
int svxouGetUniqLogicalKeyValue(SvxuList *list, const char *key, int32_t *value, int optional);
/* A decimal integer (text without a leading number reads as 0); an absent
 * optional key gives 0 and status 1. */
int svxouGetUniqIntegerKeyValue(SvxuList *list, const char *key, int32_t *value, int optional);

/* The records; each is zeroed by the caller. */
int svxouGetCmsConfig(SvxouCmsConfig *config);
int svxouGetPkcs11Config(SvxouPkcs11Config *config);
int svxouGetOcspConfig(SvxouOcspConfig *config);
int svxouGetCrlConfig(SvxouCrlConfig *config);

#ifdef __cplusplus
}
#endif

#endif
