// Display and export texts of a policy. Each text is measured first and
// then written into one allocation, so its cost grows linearly with the
// number and length of the DNs.
#include "cmd/policy/svxtpDisplay.h"

#include "cmd/policy/svxtpParams.h"

#include <cstdlib>
#include <cstring>

namespace {

// Characters a display escapes, and those an export escapes inside double
// quotes for sh.
const char displaySpecials[] = "\"\\";
// Inside double quotes, sh still treats these four characters specially, so an export puts a
// backslash before each.
const char exportSpecials[] = "\"\\$`";

// Counts 2 bytes for a special character and 1 for any other, stopping once the limit is reached
// and capping the result at it; for example a"b gives 4. This matches what writeEscaped writes, so
// allocations are exact.
size_t escapedLength(const char *text, const char *specials, size_t limit)
{
    size_t length = 0;
    for (const char *c = text; *c != '\0' && length < limit; c++)
        length += strchr(specials, *c) != nullptr ? 2 : 1;
    return length < limit ? length : limit;
}

// Writes the escaped text, at most limit bytes of it; returns the end.
char *writeEscaped(char *out, const char *text, const char *specials, size_t limit)
{
    size_t written = 0;
    for (const char *c = text; *c != '\0' && written < limit; c++) {
        if (strchr(specials, *c) != nullptr) {
            out[written++] = '\\';
            // When the backslash fills the limit, the character it escapes is dropped; for example
            // a"b with limit 2 writes a\, so the output never exceeds the limit.
            if (written == limit)
                break;
        }
        out[written++] = *c;
    }
    return out + written;
}

// No terminator is written; each caller stores the '\0' after its last piece.
char *writeText(char *out, const char *text)
{
    size_t length = strlen(text);
    memcpy(out, text, length);
    return out + length;
}

bool isEmpty(char *const *dns)
{
    // A null list and a list whose first entry is null both count as empty.
    return dns == nullptr || dns[0] == nullptr;
}

// One DN option of an export line: " -a " or " -r ", then the quoted DN.
size_t dnOptionsLength(char *const *dns)
{
    // Each DN costs the 6 bytes of ` -a ""` plus its escaped length; " -r" is as long as " -a", so
    // one count serves both options.
    size_t length = 0;
    for (char *const *dn = dns; dn != nullptr && *dn != nullptr; dn++)
        length += strlen(" -a \"\"") + escapedLength(*dn, exportSpecials, SIZE_MAX);
    return length;
}

char *writeDnOptions(char *out, const char *option, char *const *dns)
{
    for (char *const *dn = dns; dn != nullptr && *dn != nullptr; dn++) {
        out = writeText(out, option);
        out = writeText(out, " \"");
        out = writeEscaped(out, *dn, exportSpecials, SIZE_MAX);
        *out++ = '"';
    }
    return out;
}

// The DN lists an export line writes: signers for quality 1 and 2,
// recipients for quality 2.
char *const *exportedSigners(const SvxopPolicy *policy)
{
    // Any other quality writes no signers.
    return policy->qop == SVXOP_QOP_INTEGRITY || policy->qop == SVXOP_QOP_PRIVACY
               ? policy->signerDNs
               : nullptr;
}

char *const *exportedRecipients(const SvxopPolicy *policy)
{
    return policy->qop == SVXOP_QOP_PRIVACY ? policy->recipientDNs : nullptr;
}

const char *firstUntyped(char *const *dns)
{
    for (char *const *dn = dns; dn != nullptr && *dn != nullptr; dn++)
        if (!svxtpIsValidDN(*dn))
            return *dn;
    return nullptr;
}

} // namespace

extern "C" {

const char *svxtpQopAsString(VXLONG qop)
{
    switch (qop) {
    case SVXOP_QOP_NONE: return "NONE";
    case SVXOP_QOP_INTEGRITY: return "INTEGRITY";
    case SVXOP_QOP_PRIVACY: return "PRIVACY";
    // Any value other than these three yields an empty string.
    default: return "";
    }
}

char *svxtpDnListText(char *const *dns)
{
    if (isEmpty(dns))
        return strdup("-");
    // One byte for the terminator, then 3 bytes of "\n  " per DN; for DNs a and b" this is
    // 1+3+1+3+3 = 11.
    size_t length = 1;
    for (char *const *dn = dns; *dn != nullptr; dn++)
        length += 3 + escapedLength(*dn, displaySpecials, SVXTP_DISPLAY_DN_LIMIT);
    char *text = static_cast<char *>(malloc(length));
    if (text == nullptr)
        return nullptr;
    char *out = text;
    for (char *const *dn = dns; *dn != nullptr; dn++) {
        out = writeText(out, "\n  ");
        out = writeEscaped(out, *dn, displaySpecials, SVXTP_DISPLAY_DN_LIMIT);
    }
    *out = '\0';
    return text;
}

void svxtpExportName(const SvxopPolicy *policy, char name[SVXOP_NAME_LENGTH + 1])
{
    // The name stops at its first blank or tab (the whole name when there is none) and is then
    // capped, so name needs room for SVXOP_NAME_LENGTH + 1 bytes.
    size_t length = strcspn(policy->policyName, " \t");
    if (length > SVXOP_NAME_LENGTH)
        length = SVXOP_NAME_LENGTH;
    memcpy(name, policy->policyName, length);
    name[length] = '\0';
}

char *svxtpExportLine(const char *qmgrName, const char *policyName,
                      const SvxopPolicy *policy)
{
    const char *sign = svxopSignAsString(policy->signAlg);
    const char *enc = svxopEncAsString(policy->encAlg);
    char *const *signers = exportedSigners(policy);
    char *const *recipients = exportedRecipients(policy);
    // The literal's 28 characters are exactly the fixed pieces written below; " -t 1" and " -t 0"
    // have the same length, so either fits.
    size_t length = strlen("poledit -m  -p  -s  -e  -t 0") + strlen(qmgrName) +
                    strlen(policyName) + strlen(sign) + strlen(enc) + dnOptionsLength(signers) +
                    dnOptionsLength(recipients) + 1;
    char *line = static_cast<char *>(malloc(length));
    if (line == nullptr)
        return nullptr;
    char *out = writeText(line, "poledit -m ");
    out = writeText(out, qmgrName);
    out = writeText(out, " -p ");
    out = writeText(out, policyName);
    out = writeText(out, " -s ");
    out = writeText(out, sign);
    out = writeDnOptions(out, " -a", signers);
    out = writeText(out, " -e ");
    out = writeText(out, enc);
    out = writeDnOptions(out, " -r", recipients);
    // Any tolerate value other than 1, including an unset -1, is written as 0.
    out = writeText(out, policy->tolerate == 1 ? " -t 1" : " -t 0");
    *out = '\0';
    return line;
}

const char *svxtpUntypedDn(const SvxopPolicy *policy, int *recipient)
{
    const char *dn = firstUntyped(exportedSigners(policy));
    *recipient = dn == nullptr;
    return dn != nullptr ? dn : firstUntyped(exportedRecipients(policy));
}

} // extern "C"
