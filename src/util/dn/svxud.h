/* Distinguished names: parsing into code-point pairs, comparison, the
 * toolkit's acceptance check, and the strict UTF-8 codec. */
#ifndef SVXUD_H
#define SVXUD_H

#include <stddef.h>
#include <stdint.h>

#include "util/collect/svxuList.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Reasons of svxudProcessDN. */
#define SVXUD_R_OK           0
#define SVXUD_R_UNACCEPTABLE 8
#define SVXUD_R_NO_MEMORY    11
#define SVXUD_R_NOT_UTF8     12
#define SVXUD_R_SYNTAX       13

/* Results of the UTF-8 codec. */
#define SVXUD_UTF8_OK        0
#define SVXUD_UTF8_MALFORMED (-1)
#define SVXUD_UTF8_BAD_LEAD  (-2)
#define SVXUD_UTF8_NO_ROOM   (-1)
#define SVXUD_UTF8_BAD_CODE  (-2)

/* One attribute: type and value, zero-terminated code-point strings owned by
 * the pair. */
typedef struct SvxudPair {
    uint32_t *type;
    uint32_t *value;
} SvxudPair;

/* A DN: an SvxuList of RDNs, each an SvxuList of SvxudPair. */
typedef SvxuList SvxudDn;

SvxudDn *svxudProcessDN(const char *dn, int *status, int *reason);
void svxudDestroyDN(SvxudDn **dn);
int svxudCompareDNs(const SvxudDn *a, const SvxudDn *b);
int svxudCompareDNStrings(const char *a, const char *b);
/* 1 when the toolkit accepts the DN: no control character, every RDN one
 * pair with an upper-case type, one of them CN. */
int svxudIsValidVentrelDNString(const char *dn);

uint32_t svxudStrlen(const uint32_t *s);

/* The length bytes of text without the white space (of the C library's
 * classification) that begins and ends them, as a DN is taken from a
 * command line or a command: *start is the first byte kept, the result the
 * number kept. */
size_t svxudTrimmedSpan(const char *text, size_t length, size_t *start);

int svxudDecodeUtf8(const unsigned char *in, size_t inLen, uint32_t *out,
                    size_t outCap, size_t *consumed, size_t *produced);
int svxudEncodeUtf8(const uint32_t *in, size_t inLen, unsigned char *out,
                    size_t outCap, size_t *consumed, size_t *produced);

#ifdef __cplusplus
}
#endif

#endif
