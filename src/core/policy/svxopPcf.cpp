// PCF encoding of policies and of the policy index.
#include "core/policy/svxopPcf.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "core/policy/svxopBuild.h"
#include "util/rkvxsvc/rk_svc.h"

namespace {

#define SVXOP_TRACE(level, format, ...) \
    RK_TRACE(vxo_svc_handle, RK_VXO_POLICY, level, format, ##__VA_ARGS__)

// Traces a public routine's exit and passes its status through. The reason is read only when rc is
// nonzero, and traced as 0 on success, so on failure pReason must point to a value. Failures trace
// at level 1 and successes at level 8.
int done(const char *name, int rc, const PVXLONG pReason)
{
    RK_TRACE(vxo_svc_handle, RK_VXO_POLICY, rc != 0 ? 1 : 8,
             "\nCII EXIT %s with status:  0x%8.8lx\n", name,
             (unsigned long)(rc != 0 ? *pReason : 0));
    return rc;
}

// Every writer and reader reports through a reason output.
bool reasonMissing(const VXLONG *pReason)
{
    // The public readers and writers call this before anything else. With no place to store a
    // reason, they return 2 at once and skip the exit trace, because done would dereference the
    // pointer.
    if (pReason != nullptr)
        return false;
    SVXOP_TRACE(2, "\npReason is null\n");
    return true;
}

// Reads a VXLONG at any byte offset of a buffer. memcpy has no alignment requirement, so
// parameters packed at arbitrary offsets in a received message can be read this way.
VXLONG fieldAt(const void *structure, size_t offset)
{
    VXLONG value;
    memcpy(&value, static_cast<const char *>(structure) + offset, sizeof value);
    return value;
}

// Rounds up to the next multiple of 4. For example, 5 becomes 8, 8 stays 8 and 0 stays 0.
VXLONG roundUp4(size_t n)
{
    return static_cast<VXLONG>((n + 3) & ~static_cast<size_t>(3));
}

/* ---- writing ---------------------------------------------------------- */

// Each DN as a string of its length rounded up to a multiple of 4; the
// padding is blanks, or zero bytes for the command format.
int addDNs(PFCmessage *m, char *const *dns, VXLONG parameter, bool zeroPad,
           PVXLONG pReason)
{
    // Stops at a null array or its null terminator. In the command format (zeroPad) it also stops
    // at the first empty string, so any later DNs are not sent.
    for (char *const *dn = dns; dn != nullptr && *dn != nullptr; dn++) {
        if (zeroPad && **dn == '\0')
            break;
        size_t len = strlen(*dn);
        VXLONG rounded = roundUp4(len);
        // Both the raw and the rounded length must fit. For example, a 1021-character DN rounds to
        // 1024 and is accepted, while 1025 characters is rejected with the string-length reason.
        if (len > SVXOP_MAX_DN_LENGTH || rounded > SVXOP_MAX_DN_LENGTH) {
            SVXOP_TRACE(2, "\n%s DN exceeds VX_DISTINGUISHED_NAME_LENGTH.\n",
                        parameter == VXCA_RECIPIENT_DN ||
                                parameter == SVXOP_PARM_RECIPIENT_DN
                            ? "Recipient"
                            : "Signer");
            *pReason = VXRCCF_CFST_STRING_LENGTH_ERR;
            return 2;
        }
        PVXCFST s = nullptr;
        // The structure is built with the rounded length as its string length, so the stored DN
        // carries up to 3 bytes of padding. copyDNs later removes trailing blanks.
        if (svxomPcfString(*dn, rounded, parameter, &s, pReason) != 0)
            return 2;
        // The padding after the DN, addressed from the structure's start.
        if (zeroPad)
            memset(reinterpret_cast<char *>(s) + VXCFST_STRUC_LENGTH_FIXED + len, 0,
                   static_cast<size_t>(rounded) - len);
        // Appends the structure to the message. A failure here leaves the reason set by
        // svxopAddBuilt.
        if (svxopAddBuilt(m, s, pReason) != 0)
            return 2;
    }
    return 0;
}

// Serialises a built message with the stored header into a new
// zero-filled buffer.
int serialise(PFCmessage *m, void **ppBuffer, PVXLONG pLength, PVXLONG pReason)
{
    // Rewrites the header with the parameter count the message already holds, so the serialised
    // header always carries the values svxopValidatePcfHeader accepts.
    svxopInitPcfHeader(m->header, m->header->ParameterCount);
    return svxopMessageToBuffer(m, 1, nullptr, 0, ppBuffer, pLength, pReason);
}

// Runs a writer's body over a new message and serialises what it built.
template <typename Body>
int writeMessage(void **ppBuffer, PVXLONG pLength, PVXLONG pReason, Body body)
{
    // Without a message nothing can be built, so the body never runs and the reason is the
    // out-of-memory one.
    PFCmessage *m = svxomCreatePcfMessage();
    if (m == nullptr) {
        svxopNoMemory(pReason);
        return 2;
    }
    // The result is the body's status or, if the body succeeded, the serialisation status. The
    // message is cleared and freed on every path, including a failed body.
    int rc = body(m);
    if (rc == 0)
        rc = serialise(m, ppBuffer, pLength, pReason);
    svxomInitializePcfMessage(m);
    svxomFreePcfMessage(m);
    return rc;
}

int writerArgs(void **ppBuffer, PVXLONG pLength, const void *source,
               PVXLONG pReason)
{
    // Only the first missing argument is reported, checked in order: buffer pointer, then length
    // pointer, then source record.
    if (ppBuffer == nullptr)
        *pReason = VXRC_BUFFER_ERROR;
    else if (pLength == nullptr)
        *pReason = VXRC_BUFFER_LENGTH_ERROR;
    else if (source == nullptr)
        *pReason = VXRC_UNEXPECTED_ERROR;
    else
        return 0;
    return 2;
}

/* ---- reading ---------------------------------------------------------- */

enum Shape { FIXED, STRING, LIST };

// How one parameter of a stored message is accepted.
struct Rule {
    // The parameter identifier looked for at byte 8 of each structure.
    VXLONG id;
    const char *name;
    Shape shape;
    // A FIXED structure must have exactly this StrucLength. STRING and LIST structures must be at
    // least this long, because their variable part follows.
    VXLONG length;        // exact (FIXED) or least StrucLength
    VXLONG lengthReason;  // StrucLength wrong
    // A nonzero value rejects a second occurrence with this reason. Zero collects every occurrence
    // into Taken.repeats.
    VXLONG repeatReason;  // second occurrence; 0: repeats allowed
};

// What a reader has taken from the buffer: one copy per rule (repeated
// parameters in a list of copies).
struct Taken {
    // Indexed by a rule's position in its rule array, so each array holds at most 16 rules. The
    // IX_ and PX_ enums must list the rules in array order.
    void *copy[16];
    SvxuList *repeats[16];
    // The number of occurrences read. For a non-repeatable rule this never exceeds 1.
    int seen[16];
};

const Rule *findRule(const Rule *rules, size_t n, VXLONG id)
{
    // A linear search that returns the first rule with the identifier, or null so walk can reject
    // unknown parameters.
    for (size_t i = 0; i < n; i++)
        if (rules[i].id == id)
            return &rules[i];
    return nullptr;
}

// The lengths inside a variable structure must stay inside it (64-bit).
VXLONG innerLengthReason(const unsigned char *p, const Rule *r, VXLONG strucLength)
{
    if (r->shape == STRING) {
        // For a string, the StringLength at byte 16 must fit after the fixed part. For example, a
        // StrucLength of fixed+48 accepts a StringLength of 0 to 48.
        int64_t sl = fieldAt(p, 16);
        if (sl < 0 || sl > int64_t(strucLength) - VXCFST_STRUC_LENGTH_FIXED)
            return VXRCCF_CFST_LENGTH_ERROR;
    } else if (r->shape == LIST) {
        // For a string list, Count is at byte 16 and each string's length at byte 20. With Count 2
        // and StringLength 96, the structure must be at least fixed+192 bytes long.
        int64_t count = fieldAt(p, 16);
        int64_t sl = fieldAt(p, 20);
        if (count < 0 || sl < 0 ||
            VXCFSL_STRUC_LENGTH_FIXED + count * sl > strucLength)
            return VXRCCF_CFSL_LENGTH_ERROR;
    }
    return 0;
}

// Checks one structure at offset and copies it (svxopPCFgenericCopy).
int svxopPCFgenericCopy(const unsigned char *buffer, VXLONG length,
                        const Rule *r, size_t slot, int64_t *offset,
                        Taken *taken, PVXLONG pReason)
{
    // walk has made sure at least 12 bytes remain here, so the StrucLength at byte 4 can be read.
    const unsigned char *p = buffer + *offset;
    VXLONG strucLength = fieldAt(p, 4);
    // The repeat check comes first, so a duplicate is reported as a duplicate even if it is also
    // malformed.
    if (taken->seen[slot] && r->repeatReason != 0) {
        *pReason = r->repeatReason;
        return 2;
    }
    if (r->shape == FIXED ? strucLength != r->length : strucLength < r->length) {
        SVXOP_TRACE(2, "\nPCF StrucLength wrong, %s not read\n", r->name);
        *pReason = r->lengthReason;
        return 2;
    }
    // Checked before the inner lengths and before copying, so no byte past the buffer's end is
    // read or copied.
    if (*offset + strucLength > length) {
        SVXOP_TRACE(2, "\nPCF buffer too small, %s not read\n", r->name);
        *pReason = VXRC_BUFFER_LENGTH_ERROR;
        return 2;
    }
    VXLONG inner = innerLengthReason(p, r, strucLength);
    if (inner != 0) {
        SVXOP_TRACE(2, "\nPCF StrucLength wrong, %s not read\n", r->name);
        *pReason = inner;
        return 2;
    }
    // Each accepted structure is copied whole into its own allocation. The copies belong to Taken
    // until freeTaken releases them.
    void *copy = malloc(static_cast<size_t>(strucLength));
    if (copy == nullptr) {
        svxopNoMemory(pReason);
        return 2;
    }
    memcpy(copy, p, static_cast<size_t>(strucLength));
    if (r->repeatReason != 0) {
        taken->copy[slot] = copy;
    } else {
        // The list for a repeatable parameter is created on its first occurrence only.
        if (taken->repeats[slot] == nullptr)
            taken->repeats[slot] = SvxuListCreate();
        if (taken->repeats[slot] == nullptr ||
            taken->repeats[slot]->listPushBack(taken->repeats[slot], copy) ==
                nullptr) {
            // The copy is released here because no list holds it. Earlier copies stay in Taken and
            // are freed by freeTaken.
            free(copy);
            svxopNoMemory(pReason);
            return 2;
        }
    }
    // seen and the offset advance only after a successful copy. A failure leaves the walk where
    // the bad structure begins.
    taken->seen[slot]++;
    *offset += strucLength;
    return 0;
}

// Walks the parameters after the header; stops after maxRead (0: all).
int walk(const void *buffer, VXLONG length, const Rule *rules, size_t nRules,
         int maxRead, Taken *taken, PVXLONG pReason)
{
    const unsigned char *b = static_cast<const unsigned char *>(buffer);
    // Parameters begin right after the fixed header that readHeader has already checked.
    int64_t offset = VXCFH_STRUC_LENGTH;
    int read = 0;
    // Each step needs the 12 bytes up to and including the parameter identifier. Fewer than 12
    // trailing bytes end the walk without an error.
    while ((maxRead == 0 || read < maxRead) && offset + 12 <= length) {
        // The identifier sits at byte 8 of every structure, whatever its type.
        const Rule *r = findRule(rules, nRules, fieldAt(b + offset, 8));
        if (r == nullptr) {
            *pReason = VXRCCF_PARM_ID_ERROR;
            return 2;
        }
        // The slot is the rule's index in its array, derived by pointer subtraction.
        if (svxopPCFgenericCopy(b, length, r, r - rules, &offset, taken,
                                pReason) != 0)
            return 2;
        // Counts parameters read, so the index reader stops after its expected 3 even when more
        // bytes follow.
        read++;
    }
    return 0;
}

// Safe to run on any Taken initialised to zero, since free ignores null and unused lists are null.
void freeTaken(Taken *taken)
{
    for (size_t i = 0; i < 16; i++) {
        free(taken->copy[i]);
        if (taken->repeats[i] != nullptr) {
            // Each list is emptied with its own destroy call, then the list allocation itself is
            // released.
            taken->repeats[i]->listDestroyAll(taken->repeats[i], 1, nullptr);
            free(taken->repeats[i]);
        }
    }
}

// First checks of both readers: arguments, header, least length.
int readHeader(const void *buffer, VXLONG length, const void *out,
               VXLONG expectedCount, PVXLONG pReason)
{
    // Arguments are checked before any byte of the buffer is read. Only the first problem found is
    // reported.
    if (buffer == nullptr)
        *pReason = VXRC_BUFFER_ERROR;
    else if (length <= 0)
        *pReason = VXRC_BUFFER_LENGTH_ERROR;
    else if (out == nullptr)
        *pReason = VXRC_UNEXPECTED_ERROR;
    else if (length < VXCFH_STRUC_LENGTH)
        *pReason = VXRCCF_CFH_LENGTH_ERROR;
    else {
        VXCFH header;
        // The header is copied into a local before being validated, so an unaligned buffer is read
        // through memcpy only.
        memcpy(&header, buffer, sizeof header);
        if (svxopValidatePcfHeader(&header, expectedCount, pReason) != 0)
            return 2;
        // A buffer must extend past the header plus the first 12 bytes of a parameter. A
        // header-only message, or one exactly header+12 bytes long, is rejected.
        if (length <= VXCFH_STRUC_LENGTH + 12) {
            SVXOP_TRACE(2, "\nPCF buffer too small\n");
            *pReason = VXRC_BUFFER_LENGTH_ERROR;
            return 2;
        }
        return 0;
    }
    return 2;
}

// Returns true and sets the missing-parameter reason when the slot was never filled.
bool svxopTraceMissingParm(const Taken *taken, size_t slot, const char *name, PVXLONG pReason)
{
    if (taken->seen[slot])
        return false;
    SVXOP_TRACE(2, "\ndid not find %s\n", name);
    *pReason = VXRCCF_PARM_MISSING;
    return true;
}

// Only valid for a slot that was read and holds an integer structure. Callers check the required
// slots, or seen for optional counts, before calling this.
VXLONG intValue(const Taken *taken, size_t slot)
{
    return static_cast<const VXCFIN *>(taken->copy[slot])->Value;
}

// A parameter a reader cannot do without, and its name in the trace.
struct Required {
    // Must be the slot of a rule in the array passed alongside it to readMessage.
    size_t slot;
    const char *name;
};

// The steps both readers share: header and least length, the walk over the
// parameters (at most the expected count when there is one), the required
// parameters, then fill over what was taken. The copies are freed in every
// case.
template <typename Fill>
int readMessage(const void *buffer, VXLONG length, const void *out,
                VXLONG expectedCount, const Rule *rules, size_t nRules,
                const Required *required, size_t nRequired, PVXLONG pReason,
                Fill fill)
{
    // A header failure, including a warning status of 1, returns 2 before anything is allocated.
    if (readHeader(buffer, length, out, expectedCount, pReason) != 0)
        return 2;
    // Zero-initialising Taken makes the copy and repeat slots null and every seen count 0, which
    // freeTaken and the required checks rely on.
    Taken taken = {};
    // An expected count above 0 caps the walk. With 0, every parameter up to the end of the buffer
    // is read.
    int rc = walk(buffer, length, rules, nRules,
                  expectedCount > 0 ? static_cast<int>(expectedCount) : 0, &taken,
                  pReason);
    // Required parameters are checked only when the walk succeeded. The first missing one sets the
    // reason.
    for (size_t i = 0; rc == 0 && i < nRequired; i++)
        if (svxopTraceMissingParm(&taken, required[i].slot, required[i].name, pReason))
            rc = 2;
    if (rc == 0)
        rc = fill(&taken);
    // fill copies out what it keeps, so every copy is released here whether the walk, the checks
    // or fill failed.
    freeTaken(&taken);
    return rc;
}

// The entries must stay in the order of IX_VERSION, IX_MAPPING and IX_ERROR_QUEUE. None of them
// may repeat.
const Rule kIndexRules[] = {
    {SVXOP_INDEX_PARM_VERSION, "Version", FIXED, VXCFIN_STRUC_LENGTH,
     VXRCCF_CFIN_LENGTH_ERROR, VXRCCF_CFIN_DUPLICATE_PARM},
    {SVXOP_INDEX_PARM_MAPPING, "QueueNamePolicyMapping", LIST,
     VXCFSL_STRUC_LENGTH_FIXED, VXRCCF_CFSL_LENGTH_ERROR,
     VXRCCF_CFSL_DUPLICATE_PARM},
    {SVXOP_INDEX_PARM_ERROR_QUEUE, "ErrorQueueName", STRING,
     VXCFST_STRUC_LENGTH_FIXED, VXRCCF_CFST_LENGTH_ERROR,
     VXRCCF_CFST_DUPLICATE_PARM},
};
enum { IX_VERSION, IX_MAPPING, IX_ERROR_QUEUE };

// The entries must stay in PX_ enum order. SignerDN and RecipientDN have repeatReason 0, so every
// occurrence is kept in a list. The order of parameters in the buffer does not matter.
const Rule kPolicyRules[] = {
    {SVXOP_PARM_VERSION, "Version", FIXED, VXCFIN_STRUC_LENGTH,
     VXRCCF_CFIN_LENGTH_ERROR, VXRCCF_CFIN_DUPLICATE_PARM},
    {SVXOP_PARM_POLICY_NAME, "PolicyName", STRING, VXCFST_STRUC_LENGTH_FIXED,
     VXRCCF_CFST_LENGTH_ERROR, VXRCCF_CFST_DUPLICATE_PARM},
    {SVXOP_PARM_SIGN_ALGORITHM, "SignAlgorithm", FIXED, VXCFIN_STRUC_LENGTH,
     VXRCCF_CFIN_LENGTH_ERROR, VXRCCF_CFIN_DUPLICATE_PARM},
    {SVXOP_PARM_ENCRYPTION_ALGORITHM, "EncryptionAlgorithm", FIXED,
     VXCFIN_STRUC_LENGTH, VXRCCF_CFIN_LENGTH_ERROR, VXRCCF_CFIN_DUPLICATE_PARM},
    {SVXOP_PARM_AUDIT_SETTINGS, "AuditSettings", FIXED, VXCFIN_STRUC_LENGTH,
     VXRCCF_CFIN_LENGTH_ERROR, VXRCCF_CFIN_DUPLICATE_PARM},
    {SVXOP_PARM_TOLERATE_FLAG, "TolerationFlag", FIXED, VXCFIN_STRUC_LENGTH,
     VXRCCF_CFIN_LENGTH_ERROR, VXRCCF_CFIN_DUPLICATE_PARM},
    {SVXOP_PARM_SIGNER_DN_COUNT, "SignerDNCount", FIXED, VXCFIN_STRUC_LENGTH,
     VXRCCF_CFIN_LENGTH_ERROR, VXRCCF_CFIN_DUPLICATE_PARM},
    {SVXOP_PARM_SIGNER_DN, "SignerDN", STRING, VXCFST_STRUC_LENGTH_FIXED,
     VXRCCF_CFST_LENGTH_ERROR, 0},
    {SVXOP_PARM_RECIPIENT_DN_COUNT, "RecipientDNCount", FIXED,
     VXCFIN_STRUC_LENGTH, VXRCCF_CFIN_LENGTH_ERROR, VXRCCF_CFIN_DUPLICATE_PARM},
    {SVXOP_PARM_RECIPIENT_DN, "RecipientDN", STRING, VXCFST_STRUC_LENGTH_FIXED,
     VXRCCF_CFST_LENGTH_ERROR, 0},
};
enum {
    PX_VERSION, PX_NAME, PX_SIGN, PX_ENC, PX_AUDIT, PX_TOLERATE,
    PX_SIGNER_COUNT, PX_SIGNER, PX_RECIPIENT_COUNT, PX_RECIPIENT
};

// Replaces trailing blanks by zero bytes, never the first character.
void svxopRemovePaddingsFromPcfString(char *text, size_t length)
{
    // For example, "CN=A   " with length 7 becomes "CN=A" followed by zeros. An all-blank string
    // keeps its first blank.
    while (length > 1 && text[length - 1] == ' ')
        text[--length] = '\0';
}

// A new DN array with a zero-terminated copy of every string structure.
int copyDNs(SvxuList *strings, char ***out, PVXLONG pReason)
{
    // A missing list gives n = 0, and the result is an array holding only its null terminator.
    size_t n = strings != nullptr ? strings->count : 0;
    // One extra zeroed slot terminates the array with null, which svxopGetArraySize counts up to.
    char **dns = static_cast<char **>(calloc(n + 1, sizeof(char *)));
    if (dns == nullptr) {
        svxopNoMemory(pReason);
        return 2;
    }
    *out = dns;
    size_t i = 0;
    for (SvxuListNode *node = strings ? strings->head : nullptr; node != nullptr;
         node = node->next, i++) {
        const VXCFST *s = static_cast<const VXCFST *>(node->element);
        // One extra zeroed byte terminates the copied string.
        dns[i] = static_cast<char *>(calloc(1, static_cast<size_t>(s->StringLength) + 1));
        if (dns[i] == nullptr) {
            svxopNoMemory(pReason);
            return 2;
        }
        memcpy(dns[i], s->String, static_cast<size_t>(s->StringLength));
        svxopRemovePaddingsFromPcfString(dns[i], static_cast<size_t>(s->StringLength));
    }
    return 0;
}

// Accepts both letter cases and returns -1 for anything else.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

SvxopMapping *newMappingFromEntry(const char *entry)
{
    // calloc zeroes the whole mapping, so each copied field is followed by a terminating zero in
    // its extra byte.
    SvxopMapping *m = static_cast<SvxopMapping *>(calloc(1, sizeof(SvxopMapping)));
    if (m != nullptr) {
        // An entry is the queue name field followed directly by the correlation identifier in
        // hexadecimal text, both copied as they are stored.
        memcpy(m->queueName, entry, SVXOP_NAME_LENGTH);
        memcpy(m->hexCorrelId, entry + SVXOP_NAME_LENGTH, 2 * VX_CORREL_ID_LENGTH);
    }
    return m;
}

int fillIndex(const Taken *taken, SvxopIndex *index, PVXLONG pReason)
{
    // Both copies are present because readMessage checked the required slots before calling fill.
    const VXCFSL *list = static_cast<const VXCFSL *>(taken->copy[IX_MAPPING]);
    const VXCFST *eq = static_cast<const VXCFST *>(taken->copy[IX_ERROR_QUEUE]);
    if (list->Type != VXCFT_STRING_LIST) {
        SVXOP_TRACE(1, "\nwrong mapping list Type\n");
        *pReason = VXRCCF_CFH_TYPE_ERROR;
        return 2;
    }
    // Every entry must have the fixed mapping length. Together with the inner-length check this
    // keeps every entry inside the copied list.
    if (list->StringLength != SVXOP_MAPPING_LENGTH) {
        *pReason = VXRCCF_CFSL_STRING_LENGTH_ERR;
        return 2;
    }
    if (list->Count > SVXOP_MAX_MAPPINGS) {
        *pReason = VXRCCF_CFSL_COUNT_ERROR;
        return 2;
    }
    if (eq->StringLength != SVXOP_NAME_LENGTH) {
        *pReason = VXRCCF_CFST_STRING_LENGTH_ERR;
        return 2;
    }
    // The error queue name is copied at its full fixed length and terminated at the extra byte.
    memcpy(index->errorQueueName, eq->String, SVXOP_NAME_LENGTH);
    index->errorQueueName[SVXOP_NAME_LENGTH] = '\0';
    // Attached to the index before any entry is added. If a later step fails, the list and its
    // entries belong to the index, to be freed with svxopFreeIndexMappings.
    index->mappingList = SvxuListCreate();
    if (index->mappingList == nullptr) {
        svxopNoMemory(pReason);
        return 2;
    }
    const char *entries = reinterpret_cast<const char *>(list) + VXCFSL_STRUC_LENGTH_FIXED;
    for (VXLONG i = 0; i < list->Count; i++) {
        SvxopMapping *m = newMappingFromEntry(entries + int64_t(i) * SVXOP_MAPPING_LENGTH);
        if (m == nullptr ||
            index->mappingList->listPushBack(index->mappingList, m) == nullptr) {
            // Freeing is needed only when the push failed; free ignores a null mapping.
            free(m);
            svxopNoMemory(pReason);
            return 2;
        }
    }
    // The version is set last, then the whole index is validated, so a version other than 1 fails
    // after everything else was filled.
    index->version = intValue(taken, IX_VERSION);
    return svxopValidateIndex(index, pReason);
}

int fillPolicy(const Taken *taken, SvxopPolicy *p, PVXLONG pReason)
{
    const VXCFST *name = static_cast<const VXCFST *>(taken->copy[PX_NAME]);
    p->version = intValue(taken, PX_VERSION);
    // Zeroing first makes a shorter name end in zero bytes. A longer one is cut to the name
    // length.
    memset(p->policyName, 0, sizeof p->policyName);
    VXLONG n = name->StringLength < SVXOP_NAME_LENGTH ? name->StringLength
                                                      : SVXOP_NAME_LENGTH;
    memcpy(p->policyName, name->String, static_cast<size_t>(n));
    p->signAlg = intValue(taken, PX_SIGN);
    p->encAlg = intValue(taken, PX_ENC);
    p->auditSetting = intValue(taken, PX_AUDIT);
    p->tolerate = intValue(taken, PX_TOLERATE);
    // Derived from the two algorithms read, not from the buffer.
    p->qop = svxopDeriveQop(p->signAlg, p->encAlg);
    if (copyDNs(taken->repeats[PX_SIGNER], &p->signerDNs, pReason) != 0 ||
        copyDNs(taken->repeats[PX_RECIPIENT], &p->recipientDNs, pReason) != 0)
        return 2;
    // The counts are optional. An absent count is 0, which svxopValidatePolicy does not compare
    // against the DN arrays.
    VXLONG signers = taken->seen[PX_SIGNER_COUNT] ? intValue(taken, PX_SIGNER_COUNT) : 0;
    VXLONG recipients =
        taken->seen[PX_RECIPIENT_COUNT] ? intValue(taken, PX_RECIPIENT_COUNT) : 0;
    return svxopValidatePolicy(p, recipients, signers, pReason);
}

} // namespace

extern "C" void svxopInitPcfHeader(VXCFH *header, VXLONG count)
{
    // These are exactly the values svxopValidatePcfHeader accepts.
    header->Type = VXCFT_USER;
    header->StrucLength = VXCFH_STRUC_LENGTH;
    header->Version = VXCFH_VERSION_3;
    header->Command = VXCMD_NONE;
    header->MsgSeqNumber = 1;
    header->Control = VXCFC_LAST;
    header->CompCode = VXCC_OK;
    header->Reason = VXRC_NONE;
    header->ParameterCount = count;
}

extern "C" VXLONG svxopGetArraySize(char *const *array)
{
    VXLONG n = 0;
    // A null array counts as 0 entries.
    while (array != nullptr && array[n] != nullptr)
        n++;
    return n;
}

extern "C" void svxopInitIndex(SvxopIndex *index)
{
    index->version = SVXOP_INDEX_VERSION;
    index->mappingList = nullptr;
    // The error queue name is all blanks up to the name length, then zero-terminated.
    memset(index->errorQueueName, ' ', SVXOP_NAME_LENGTH);
    index->errorQueueName[SVXOP_NAME_LENGTH] = '\0';
}

extern "C" void svxopFreeIndexMappings(SvxopIndex *index)
{
    // Does nothing without a list. Clearing the pointer afterwards makes a second call do nothing
    // as well.
    if (index->mappingList == nullptr)
        return;
    index->mappingList->listDestroyAll(index->mappingList, 1, nullptr);
    free(index->mappingList);
    index->mappingList = nullptr;
}

extern "C" int svxopStringToHex(const unsigned char *bytes, char *text, size_t n)
{
    static const char digits[] = "0123456789abcdef";
    // Writes 2n characters and no terminator. For example, the byte 0x3A becomes "3a".
    for (size_t i = 0; i < n; i++) {
        text[2 * i] = digits[bytes[i] >> 4];
        text[2 * i + 1] = digits[bytes[i] & 0x0f];
    }
    return 0;
}

extern "C" int svxopHexToString(const char *text, unsigned char *bytes, size_t n)
{
    // Every one of the 2n characters is checked before any byte is written, so bad text leaves
    // bytes unchanged. For example, "3A" gives 0x3a (58).
    for (size_t i = 0; i < 2 * n; i++)
        if (hexValue(text[i]) < 0)
            return 2;
    for (size_t i = 0; i < n; i++)
        bytes[i] = static_cast<unsigned char>(16 * hexValue(text[2 * i]) +
                                              hexValue(text[2 * i + 1]));
    return 0;
}

// A per-element callback for svxomPcfList. It writes one mapping entry at the context's cursor and
// moves the cursor by entryLength.
extern "C" void svxopCopyMappingToBuffer(void *element, void *context)
{
    const SvxopMapping *m = static_cast<const SvxopMapping *>(element);
    SvxomCopyContext *c = static_cast<SvxomCopyContext *>(context);
    memcpy(c->cursor, m->queueName, SVXOP_NAME_LENGTH);
    // Runs the copied name field through svxomPadWithBlanks, so a name stored with zero padding
    // goes out blank padded.
    svxomPadWithBlanks(c->cursor, SVXOP_NAME_LENGTH);
    memcpy(c->cursor + SVXOP_NAME_LENGTH, m->hexCorrelId, 2 * VX_CORREL_ID_LENGTH);
    c->cursor += c->entryLength;
    c->written++;
}

extern "C" int svxopValidatePcfHeader(const VXCFH *h, VXLONG expectedCount,
                                      PVXLONG pReason)
{
    VXLONG reason = 0;
    // Only the first mismatch is reported. Versions above 3 are accepted.
    if (h->Type != VXCFT_USER)
        reason = VXRCCF_CFH_TYPE_ERROR;
    else if (h->StrucLength != VXCFH_STRUC_LENGTH)
        reason = VXRCCF_CFH_LENGTH_ERROR;
    else if (h->Version < VXCFH_VERSION_3)
        reason = VXRCCF_CFH_VERSION_ERROR;
    else if (h->Command != VXCMD_NONE)
        reason = VXRCCF_CFH_COMMAND_ERROR;
    else if (h->MsgSeqNumber != 1)
        reason = VXRCCF_CFH_MSG_SEQ_NUMBER_ERR;
    else if (h->Control != VXCFC_LAST)
        reason = VXRCCF_CFH_CONTROL_ERROR;
    if (reason != 0) {
        *pReason = reason;
        return 2;
    }
    // A structurally sound header can still report failure. A warning returns 1 and anything else
    // returns 2, with the header's own reason.
    if (h->CompCode != VXCC_OK) {
        SVXOP_TRACE(1, "\nPCF header contains CompCode indicating failure\n");
        // A failure must not be reported with reason 0.
        *pReason = h->Reason != 0 ? h->Reason : VXRC_UNEXPECTED_ERROR;
        return h->CompCode == VXCC_WARNING ? 1 : 2;
    }
    // An expected count below 1 skips the count check, as svxopPolicyFromPcf requires.
    if (expectedCount >= 1 && h->ParameterCount != expectedCount) {
        *pReason = VXRCCF_CFH_PARM_COUNT_ERROR;
        return 2;
    }
    return 0;
}

extern "C" int svxopValidateIndex(const SvxopIndex *index, PVXLONG pReason)
{
    // A missing index and an index without a mapping list are reported the same way.
    if (index == nullptr || index->mappingList == nullptr) {
        *pReason = VXRCCF_COMMAND_FAILED;
        return 2;
    }
    if (index->version != SVXOP_INDEX_VERSION) {
        *pReason = VXRCCF_STRUCTURE_VERSION_ERROR;
        return 2;
    }
    return 0;
}

extern "C" int svxopValidatePolicy(const SvxopPolicy *p,
                                   VXLONG expectedRecipients,
                                   VXLONG expectedSigners, PVXLONG pReason)
{
    const char *why = nullptr;
    // Algorithm, DN and flag failures keep this reason. Only a null policy and a wrong version
    // change it.
    VXLONG reason = VXRC_SECURITY_ERROR;
    // Sign algorithms 0, 1, 2, 4, 5 and 6 are accepted, and 3 is not.
    bool validSign = p != nullptr &&
                     (p->signAlg == 0 || p->signAlg == 1 || p->signAlg == 2 ||
                      (p->signAlg >= 4 && p->signAlg <= 6));
    // Only the first failing rule is traced and reported, so the order of these tests decides
    // which reason a caller sees.
    if (p == nullptr) {
        why = "policy is NULL";
        reason = VXRCCF_COMMAND_FAILED;
    } else if (p->version != SVXOP_POLICY_VERSION) {
        why = "unsupported version number";
        reason = VXRCCF_STRUCTURE_VERSION_ERROR;
    } else if (!validSign) {
        why = "unsupported sign algorithm";
    } else if (p->encAlg < 0 || p->encAlg > SVXOP_ENC_AES256) {
        why = "unsupported encryption algorithm";
    } else if (p->encAlg != 0 && p->signAlg == 0) {
        why = "wrong algorithm specified";
    } else if (p->encAlg != 0 && svxopGetArraySize(p->recipientDNs) == 0) {
        why = "no recipients specified";
    } else if (p->encAlg != 0 && expectedRecipients > 0 &&
               svxopGetArraySize(p->recipientDNs) != expectedRecipients) {
        why = "wrong recipients number";
    } else if (expectedSigners > 0 &&
               svxopGetArraySize(p->signerDNs) != expectedSigners) {
        why = "wrong signers number";
    } else if (p->tolerate != 0 && p->tolerate != 1) {
        why = "Value of tollerate flag was incorrect";
    }
    if (why == nullptr)
        return 0;
    SVXOP_TRACE(2, "\n%s\n", why);
    *pReason = reason;
    return 2;
}

extern "C" int svxopIndexToPcf(const SvxopIndex *index, void **ppBuffer,
                               PVXLONG pLength, PVXLONG pReason)
{
    RK_TRACE_ENTRY(vxo_svc_handle, RK_VXO_POLICY, 8);
    if (reasonMissing(pReason))
        return 2;
    // The index is validated before a message is built, so no buffer is produced for an index
    // without a list or with another version.
    if (writerArgs(ppBuffer, pLength, index, pReason) != 0 ||
        svxopValidateIndex(index, pReason) != 0)
        return done(__func__, 2, pReason);
    int rc = writeMessage(ppBuffer, pLength, pReason, [&](PFCmessage *m) {
        // Stays null unless svxomPcfList assigns it, so the free on failure is harmless either
        // way.
        PVXCFSL list = nullptr;
        if (svxopAddInt(m, SVXOP_INDEX_PARM_VERSION, index->version, pReason) != 0)
            return 2;
        int listRc = svxomPcfList(index->mappingList, SVXOP_MAX_MAPPINGS,
                                  SVXOP_MAPPING_LENGTH, SVXOP_INDEX_PARM_MAPPING,
                                  svxopCopyMappingToBuffer, &list, pReason);
        if (listRc != 0) {
            free(list);
            return 2;
        }
        if (svxopAddBuilt(m, list, pReason) != 0)
            return 2;
        // The error queue name is written at its full fixed length, blanks included.
        return svxopAddString(m, index->errorQueueName, SVXOP_NAME_LENGTH,
                         SVXOP_INDEX_PARM_ERROR_QUEUE, pReason);
    });
    return done(__func__, rc, pReason);
}

extern "C" int svxopPolicyToPcf(const SvxopPolicy *policy, void **ppBuffer,
                                PVXLONG pLength, PVXLONG pReason)
{
    RK_TRACE_ENTRY(vxo_svc_handle, RK_VXO_POLICY, 8);
    if (reasonMissing(pReason))
        return 2;
    // Validated with expected counts of 0, so counts are not compared. The count parameters below
    // are taken from the arrays themselves.
    if (writerArgs(ppBuffer, pLength, policy, pReason) != 0 ||
        svxopValidatePolicy(policy, 0, 0, pReason) != 0)
        return done(__func__, 2, pReason);
    int rc = writeMessage(ppBuffer, pLength, pReason, [&](PFCmessage *m) {
        const SvxopPolicy *p = policy;
        // A NONE record's name is zero padded: it is stored blank padded.
        char name[SVXOP_NAME_LENGTH];
        // Works on a local copy, so the caller's record keeps its zero padding.
        memcpy(name, p->policyName, SVXOP_NAME_LENGTH);
        svxomPadWithBlanks(name, SVXOP_NAME_LENGTH);
        // The && chain stops at the first failure and keeps the reason that step set. The count
        // parameters are written before their DN lists.
        bool ok =
            svxopAddInt(m, SVXOP_PARM_VERSION, p->version, pReason) == 0 &&
            svxopAddString(m, name, SVXOP_NAME_LENGTH, SVXOP_PARM_POLICY_NAME,
                      pReason) == 0 &&
            svxopAddInt(m, SVXOP_PARM_SIGN_ALGORITHM, p->signAlg, pReason) == 0 &&
            svxopAddInt(m, SVXOP_PARM_ENCRYPTION_ALGORITHM, p->encAlg, pReason) == 0 &&
            svxopAddInt(m, SVXOP_PARM_AUDIT_SETTINGS, p->auditSetting, pReason) == 0 &&
            svxopAddInt(m, SVXOP_PARM_TOLERATE_FLAG, p->tolerate, pReason) == 0 &&
            svxopAddInt(m, SVXOP_PARM_SIGNER_DN_COUNT, svxopGetArraySize(p->signerDNs),
                   pReason) == 0 &&
            addDNs(m, p->signerDNs, SVXOP_PARM_SIGNER_DN, false, pReason) == 0 &&
            svxopAddInt(m, SVXOP_PARM_RECIPIENT_DN_COUNT,
                   svxopGetArraySize(p->recipientDNs), pReason) == 0 &&
            addDNs(m, p->recipientDNs, SVXOP_PARM_RECIPIENT_DN, false,
                   pReason) == 0;
        return ok ? 0 : 2;
    });
    return done(__func__, rc, pReason);
}

extern "C" int svxopIndexFromPcf(const void *buffer, VXLONG length,
                                 SvxopIndex *index, PVXLONG pReason)
{
    RK_TRACE_ENTRY(vxo_svc_handle, RK_VXO_POLICY, 8);
    if (reasonMissing(pReason))
        return 2;
    // Each of the three index parameters must appear exactly once, since repeats are rejected and
    // the walk stops after 3.
    static const Required required[] = {{IX_VERSION, "Index.Version"},
                                        {IX_MAPPING, "Index.Mapping"},
                                        {IX_ERROR_QUEUE, "Index.ErrorQueue"}};
    // An expected count of 3 both checks the header's ParameterCount and limits the walk to three
    // parameters.
    int rc = readMessage(buffer, length, index, 3, kIndexRules, 3, required, 3,
                         pReason, [&](const Taken *taken) {
                             return fillIndex(taken, index, pReason);
                         });
    return done(__func__, rc, pReason);
}

extern "C" int svxopPolicyFromPcf(const void *buffer, VXLONG length,
                                  SvxopPolicy *policy, PVXLONG pReason)
{
    RK_TRACE_ENTRY(vxo_svc_handle, RK_VXO_POLICY, 8);
    if (reasonMissing(pReason))
        return 2;
    // The DN counts and DN lists are optional.
    static const Required required[] = {
        {PX_VERSION, "Version"},       {PX_NAME, "PolicyName"},
        {PX_SIGN, "SignAlgorithm"},    {PX_ENC, "EncryptionAlgorithm"},
        {PX_AUDIT, "AuditSettings"},   {PX_TOLERATE, "TolerationFlag"}};
    const size_t n = sizeof kPolicyRules / sizeof kPolicyRules[0];
    // An expected count of 0 skips the header's count check and reads parameters up to the end of
    // the buffer.
    int rc = readMessage(buffer, length, policy, 0, kPolicyRules, n, required, 6,
                         pReason, [&](const Taken *taken) {
                             return fillPolicy(taken, policy, pReason);
                         });
    return done(__func__, rc, pReason);
}

extern "C" int svxopBuildPcfFromPolicy(const SvxopPolicy *p, PFCmessage *m)
{
    RK_TRACE_ENTRY(vxo_svc_handle, RK_VXO_POLICY, 8);
    VXLONG reason = 0;
    // Reset first so that only the parameters added here describe the result.
    m->header->CompCode = VXCC_OK;
    m->header->Reason = VXRC_NONE;
    // Blank-padded like the stored format. The DN lists below are zero padded and stop at the
    // first empty DN.
    char name[SVXOP_NAME_LENGTH];
    memcpy(name, p->policyName, SVXOP_NAME_LENGTH);
    svxomPadWithBlanks(name, SVXOP_NAME_LENGTH);
    bool ok =
        svxopAddString(m, name, SVXOP_NAME_LENGTH, VXCA_POLICY_NAME, &reason) == 0 &&
        svxopAddInt(m, VXIA_SIGNATURE_ALGORITHM, p->signAlg, &reason) == 0 &&
        svxopAddInt(m, VXIA_ENCRYPTION_ALGORITHM, p->encAlg, &reason) == 0 &&
        addDNs(m, p->signerDNs, VXCA_SIGNER_DN, true, &reason) == 0 &&
        addDNs(m, p->recipientDNs, VXCA_RECIPIENT_DN, true, &reason) == 0 &&
        svxopAddInt(m, VXIA_TOLERATE_FLAG, p->tolerate, &reason) == 0 &&
        svxopAddInt(m, VXIA_POLICY_VERSION, p->version, &reason) == 0;
    // On any failure every parameter is removed, so the caller never receives a partly built
    // message.
    if (!ok)
        svxomClearParams(m);
    // The reason is kept locally and only traced. The caller receives 0 or 2.
    RK_TRACE_EXIT_STATUS(vxo_svc_handle, RK_VXO_POLICY, ok ? 8 : 1, reason);
    return ok ? 0 : 2;
}
