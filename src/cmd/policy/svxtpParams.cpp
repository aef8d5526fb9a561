// The shared option parser of the policy commands.
#include "cmd/policy/svxtpParams.h"

#include "core/policy/svxop.h"
#include "util/dn/svxud.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace {

char *qmgrName;
char *policyName;
char *errorQueueName;
int32_t signAlgo = -1;
int32_t encAlgo = -1;
int32_t audit = -1;
int32_t qop = -1;
int32_t removeFlag = -1;
int32_t exportFlag = -1;
int32_t tolerateFlag = -1;
SvxuList *recipients;
SvxuList *signers;
SvxuList *queues;

struct Keyword {
    const char *name;
    int32_t code;
};

// Tried in this order; encryption keywords match as prefixes of the value.
const Keyword encKeywords[] = {
    {"NONE", SVXOP_ENC_NONE},     {"RC2", SVXOP_ENC_RC2},       {"DES", SVXOP_ENC_DES},
    {"3DES", SVXOP_ENC_3DES},     {"AES128", SVXOP_ENC_AES128}, {"AES256", SVXOP_ENC_AES256},
};
const Keyword signKeywords[] = {
    {"NONE", SVXOP_SIGN_NONE},     {"MD5", SVXOP_SIGN_MD5},       {"SHA1", SVXOP_SIGN_SHA1},
    {"SHA256", SVXOP_SIGN_SHA256}, {"SHA384", SVXOP_SIGN_SHA384}, {"SHA512", SVXOP_SIGN_SHA512},
};

// Where the walk is: the argument vector and the current position.
struct Walk {
    int argc;
    char **argv;
    int pos;
    int *errorCode;
};

bool begins(const char *text, const char *prefix)
{
    return strncmp(text, prefix, strlen(prefix)) == 0;
}

// The value after the option, or null when there is none or it begins
// with a hyphen.
char *valueOf(const Walk &w)
{
    if (w.pos + 1 >= w.argc || w.argv[w.pos + 1][0] == '-')
        return nullptr;
    return w.argv[w.pos + 1];
}

// Each recogniser returns the number of arguments it consumed, 0 when it
// does not accept the argument at the walk's position.
int takeName(const Walk &w, char **slot)
{
    char *value = valueOf(w);
    if (value == nullptr || *slot != nullptr)
        return 0;
    *slot = strdup(value);
    return *slot != nullptr ? 2 : 0;
}

// A DN of a list is one allocation: the trimmed DN, then the DN as typed
// (svxtpTypedDn), so that a message quotes what the user typed.
int takeDn(const Walk &w, SvxuList *list)
{
    char *value = valueOf(w);
    if (value == nullptr)
        return 0;
    const size_t typed = strlen(value);
    size_t start = 0;
    const size_t length = svxudTrimmedSpan(value, typed, &start);
    char *copy = static_cast<char *>(malloc(length + 1 + typed + 1));
    if (copy == nullptr)
        return 0;
    memcpy(copy, value + start, length);
    copy[length] = '\0';
    memcpy(copy + length + 1, value, typed + 1);
    // The argument itself is trimmed too.
    memcpy(value, copy, length + 1);
    if (list->listPushBack(list, copy) == nullptr) {
        free(copy);
        return 0;
    }
    return 2;
}

int takeKeyword(const Walk &w, int32_t *slot, const Keyword *keywords, size_t count,
                bool prefix, int badCode)
{
    const char *value = valueOf(w);
    if (value == nullptr || *slot != -1)
        return 0;
    for (size_t i = 0; i < count; i++) {
        bool match = prefix ? begins(value, keywords[i].name)
                            : strcmp(value, keywords[i].name) == 0;
        if (match) {
            *slot = keywords[i].code;
            return 2;
        }
    }
    *w.errorCode = badCode;
    return 0;
}

int takeTolerate(const Walk &w)
{
    const char *value = valueOf(w);
    if (value == nullptr || tolerateFlag != -1)
        return 0;
    if (value[0] != '0' && value[0] != '1') {
        *w.errorCode = SVXTP_ERR_TOLERATE;
        return 0;
    }
    tolerateFlag = value[0] - '0';
    return 2;
}

int takeRemove(const Walk &)
{
    if (removeFlag != -1)
        return 0;
    removeFlag = 1;
    return 1;
}

int takeExport(const Walk &)
{
    exportFlag = 1;
    return 1;
}

int takeQmgr(const Walk &w) { return takeName(w, &qmgrName); }
int takePolicy(const Walk &w) { return takeName(w, &policyName); }
int takeErrorQueue(const Walk &w) { return takeName(w, &errorQueueName); }
int takeRecipient(const Walk &w) { return takeDn(w, recipients); }
int takeSigner(const Walk &w) { return takeDn(w, signers); }
int takeEncAlgo(const Walk &w)
{
    return takeKeyword(w, &encAlgo, encKeywords, sizeof encKeywords / sizeof encKeywords[0],
                       true, SVXTP_ERR_ENC_ALGO);
}
int takeSignAlgo(const Walk &w)
{
    return takeKeyword(w, &signAlgo, signKeywords, sizeof signKeywords / sizeof signKeywords[0],
                       false, SVXTP_ERR_SIGN_ALGO);
}

// The options in the order they are tried. An argument is recognised as an
// option when it begins with the option's characters, so "-remove X" is -r
// with the value X and "-export X" is -e with the value X.
const struct {
    const char *option;
    int (*take)(const Walk &w);
} recognisers[] = {
    {"-m", takeQmgr},        {"-p", takePolicy},      {"-r", takeRecipient},
    {"-a", takeSigner},      {"-e", takeEncAlgo},     {"-s", takeSignAlgo},
    {"-v", takeErrorQueue},  {"-t", takeTolerate},    {"-remove", takeRemove},
    {"-export", takeExport},
};

// Arguments consumed at the walk's position, 0 when no option accepts it.
int step(const Walk &w)
{
    for (const auto &r : recognisers) {
        if (!begins(w.argv[w.pos], r.option))
            continue;
        int consumed = r.take(w);
        if (consumed > 0)
            return consumed;
    }
    return 0;
}

void freeList(SvxuList **list)
{
    if (*list == nullptr)
        return;
    (*list)->listDestroyAll(*list, 1, nullptr);
    free(*list);
    *list = nullptr;
}

void freeName(char **name)
{
    free(*name);
    *name = nullptr;
}

bool createLists()
{
    for (SvxuList **list : {&recipients, &signers, &queues})
        if (*list == nullptr && (*list = SvxuListCreate()) == nullptr)
            return false;
    return true;
}

} // namespace

extern "C" {

int svxtpProcessParameters(int argc, char **argv, int *errorCode)
{
    *errorCode = SVXTP_ERR_SYNTAX;
    if (!createLists())
        return -1;
    Walk w = {argc, argv, 1, errorCode};
    while (w.pos < argc) {
        int consumed = step(w);
        if (consumed == 0)
            return -1;
        w.pos += consumed;
    }
    *errorCode = SVXTP_ERR_SYNTAX;
    return 0;
}

void svxtpDisposeParams(void)
{
    freeList(&recipients);
    freeList(&signers);
    freeList(&queues);
    freeName(&qmgrName);
    freeName(&policyName);
    freeName(&errorQueueName);
    for (int32_t *value : {&signAlgo, &encAlgo, &audit, &qop, &removeFlag, &exportFlag,
                           &tolerateFlag})
        *value = -1;
}

const char *svxtpGetQmgr(void) { return qmgrName; }
const char *svxtpGetPname(void) { return policyName; }
const char *svxtpGetErrorQueue(void) { return errorQueueName; }
int32_t svxtpGetSignAlgo(void) { return signAlgo; }
int32_t svxtpGetEncAlgo(void) { return encAlgo; }
int32_t svxtpGetAudit(void) { return audit; }
int32_t svxtpGetQop(void) { return qop; }
int32_t svxtpGetRemoveFlag(void) { return removeFlag; }
int32_t svxtpGetExportFlag(void) { return exportFlag; }
int32_t svxtpGetTolerateFlag(void) { return tolerateFlag; }
SvxuList *svxtpGetRecipientList(void) { return recipients; }
SvxuList *svxtpGetSignerList(void) { return signers; }
SvxuList *svxtpGetQueueList(void) { return queues; }
const char *svxtpTypedDn(const char *listedDn) { return listedDn + strlen(listedDn) + 1; }

int svxtpIsValidVXName(const char *name, int maxLength)
{
    if (name == nullptr)
        return 0;
    int length = 0;
    for (const char *c = name; *c != '\0'; c++, length++) {
        if (length >= maxLength)
            return 0;
        if (!svxopIsNameCharacter(*c))
            return 0;
    }
    return 1;
}

int svxtpIsValidQueueManagerName(const char *name)
{
    return svxtpIsValidVXName(name, SVXOP_NAME_LENGTH);
}

int svxtpIsValidPolicyName(const char *name)
{
    return svxtpIsValidVXName(name, SVXOP_NAME_LENGTH);
}

int svxtpIsValidDN(const char *dn)
{
    if (dn == nullptr || strnlen(dn, SVXTP_MAX_DN_LENGTH + 1) > SVXTP_MAX_DN_LENGTH)
        return 0;
    return svxudIsValidVentrelDNString(dn) ? 1 : 0;
}

} // extern "C"
