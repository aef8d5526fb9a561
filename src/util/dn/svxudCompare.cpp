// Comparison of DNs and the cryptographic toolkit's acceptance check.
#include "util/dn/svxud.h"

#include <cctype>
#include <cstdlib>

namespace {

bool equalStrings(const uint32_t *a, const uint32_t *b)
{
    if (a == nullptr || b == nullptr)
        return a == b;
    for (; *a != 0 && *a == *b; a++, b++) {
    }
    return *a == *b;
}

bool equalPairs(const SvxudPair *a, const SvxudPair *b)
{
    return equalStrings(a->type, b->type) && equalStrings(a->value, b->value);
}

// Equal as multisets: each pair of the first is matched to a distinct equal
// pair of the second, so CN=a+CN=a never equals CN=a+OU=b.
bool equalRdns(SvxuList *a, SvxuList *b)
{
    if (a->count != b->count)
        return false;
    bool *used = static_cast<bool *>(calloc(b->count + 1, sizeof(bool)));
    if (used == nullptr)
        return false;
    bool equal = true;
    for (SvxuListNode *x = a->head; x != nullptr && equal; x = x->next) {
        bool matched = false;
        size_t k = 0;
        for (SvxuListNode *y = b->head; y != nullptr && !matched; y = y->next, k++) {
            if (!used[k] && equalPairs(static_cast<SvxudPair *>(x->element),
                                       static_cast<SvxudPair *>(y->element))) {
                used[k] = true;
                matched = true;
            }
        }
        equal = matched;
    }
    free(used);
    return equal;
}

bool isUpperCaseType(const uint32_t *type)
{
    if (type[0] == 0)
        return false;
    for (const uint32_t *c = type; *c != 0; c++)
        if (*c > 255 || !isalpha(static_cast<int>(*c)) || !isupper(static_cast<int>(*c)))
            return false;
    return true;
}

bool isCommonName(const uint32_t *type)
{
    return type[0] == 'C' && type[1] == 'N' && type[2] == 0;
}

// Every RDN a single pair with an upper-case type; one type exactly CN.
bool acceptableToToolkit(const SvxudDn *dn)
{
    bool hasCommonName = false;
    for (SvxuListNode *r = dn->head; r != nullptr; r = r->next) {
        SvxuList *rdn = static_cast<SvxuList *>(r->element);
        if (rdn->count != 1)
            return false;
        const SvxudPair *pair = static_cast<SvxudPair *>(rdn->head->element);
        if (!isUpperCaseType(pair->type))
            return false;
        hasCommonName = hasCommonName || isCommonName(pair->type);
    }
    return hasCommonName;
}

// A control character (C0, DEL, or C1 in UTF-8): a DN holding one would
// break the line it is written on (an export line, a log record).
bool holdsControlCharacter(const char *dn)
{
    for (const unsigned char *c = reinterpret_cast<const unsigned char *>(dn); *c != 0; c++)
        if (*c < 0x20 || *c == 0x7F || (*c == 0xC2 && c[1] >= 0x80 && c[1] <= 0x9F))
            return true;
    return false;
}

} // namespace

extern "C" int svxudCompareDNs(const SvxudDn *a, const SvxudDn *b)
{
    if (a == nullptr || b == nullptr || a->count != b->count)
        return -1;
    for (SvxuListNode *x = a->head, *y = b->head; x != nullptr; x = x->next, y = y->next)
        if (!equalRdns(static_cast<SvxuList *>(x->element), static_cast<SvxuList *>(y->element)))
            return -1;
    return 0;
}

extern "C" int svxudCompareDNStrings(const char *a, const char *b)
{
    if (a == nullptr || b == nullptr)
        return -1;
    SvxudDn *first = svxudProcessDN(a, nullptr, nullptr);
    SvxudDn *second = svxudProcessDN(b, nullptr, nullptr);
    int result = svxudCompareDNs(first, second);
    svxudDestroyDN(&first);
    svxudDestroyDN(&second);
    return result;
}

extern "C" int svxudIsValidVentrelDNString(const char *dn)
{
    if (dn == nullptr || dn[0] == '\0' || holdsControlCharacter(dn))
        return 0;
    SvxudDn *parsed = svxudProcessDN(dn, nullptr, nullptr);
    if (parsed == nullptr)
        return 0;
    int result = acceptableToToolkit(parsed) ? 1 : 0;
    svxudDestroyDN(&parsed);
    return result;
}
