// A message the command server got, as the exit after the get sees it:
// recognised as a policy command, then parsed into a request. The first
// eight bytes choose the get's codes and the data length; the rest is the
// buffer. No read may leave the buffer, only the parse reasons of a policy
// command may come out, an accepted name is a policy name (or the listing's
// empty one), an accepted create or change stored every parameter it
// carried (name, signers, recipients, algorithms, toleration, version),
// wherever in its bytes they sat, each string converted from its CCSID
// (strings of CCSID 819 convert, those of any other CCSID but 0 and 1208
// are refused), and bytes past the data length change nothing.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "apiexit/svxxcmd.h"
#include "util/dn/svxud.h"

namespace {

struct Outcome {
    int recognised = 0, rc = -1;
    VXLONG reason = 0, command = 0, sign = 0, enc = 0, tolerate = 0, version = 0;
    std::string name;
    std::vector<std::string> signers, recipients;
    bool operator==(const Outcome &o) const
    {
        return recognised == o.recognised && rc == o.rc && reason == o.reason &&
               command == o.command && sign == o.sign && enc == o.enc &&
               tolerate == o.tolerate && version == o.version && name == o.name &&
               signers == o.signers && recipients == o.recipients;
    }
};

std::vector<std::string> dns(char *const *array)
{
    std::vector<std::string> out;
    for (char *const *dn = array; dn != nullptr && *dn != nullptr; dn++)
        out.push_back(*dn);
    return out;
}

VXLONG word(const unsigned char *p, size_t at)
{
    VXLONG v;
    memcpy(&v, p + at, sizeof v);
    return v;
}

int64_t padded(int64_t n)
{
    return (n + 3) / 4 * 4;
}

// The request's code set: strings of CCSID 0 are in UTF-8; those of CCSID
// 819 (Latin-1) convert, every byte exactly.
std::string latin1ToUtf8(const char *text, size_t length)
{
    std::string out;
    for (size_t i = 0; i < length; i++) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

int convertLatin1(void *, VXLONG ccsid, const char *text, VXLONG length, char **pOut,
                  VXLONG *pOutLength)
{
    if (ccsid != VXCCSI_ISO8859_1)
        return VXRC_NOT_CONVERTED;
    const std::string utf8 = latin1ToUtf8(text, static_cast<size_t>(length));
    *pOut = static_cast<char *>(malloc(utf8.size() + 1));
    memcpy(*pOut, utf8.data(), utf8.size());
    *pOutLength = static_cast<VXLONG>(utf8.size());
    return 0;
}

const SvxxCodeSet kCodeSet = {VXCCSI_UTF8, convertLatin1, nullptr};

// The text of a string structure an accepted request took: in UTF-8 (its
// CCSID 0 or 1208, else 819) and without its padding.
std::string textOf(const unsigned char *p)
{
    const char *raw = reinterpret_cast<const char *>(p) + 20;
    const VXLONG ccsid = word(p, 12);
    std::string text = ccsid == VXCCSI_ISO8859_1
                           ? latin1ToUtf8(raw, static_cast<size_t>(word(p, 16)))
                           : std::string(raw, static_cast<size_t>(word(p, 16)));
    if (ccsid != VXCCSI_Q_MGR && ccsid != VXCCSI_UTF8 && ccsid != VXCCSI_ISO8859_1)
        abort();
    return text.substr(0, svxopUnpaddedLength(text.data(), text.size()));
}

// The length a structure of a PCF type takes for its content, read from
// the left bytes there are; -1 for a type PCF does not define or content
// it cannot hold.
int64_t takes(const unsigned char *p, int64_t left)
{
    unsigned char f[24] = {};
    memcpy(f, p, static_cast<size_t>(left < 24 ? left : 24));
    const int64_t a = word(f, 12), b = word(f, 16), c = word(f, 20);
    switch (word(f, 0)) {
    case VXCFT_INTEGER: return 16;
    case VXCFT_INTEGER_FILTER: return 20;
    case VXCFT_GROUP: return 16;
    case VXCFT_INTEGER_LIST: return a < 0 ? -1 : 16 + 4 * a;
    case VXCFT_BYTE_STRING: return a < 0 ? -1 : 16 + padded(a);
    case VXCFT_STRING: return b < 0 ? -1 : 20 + padded(b);
    case VXCFT_BYTE_STRING_FILTER: return b < 0 ? -1 : 20 + padded(b);
    case VXCFT_STRING_FILTER: return c < 0 ? -1 : 24 + padded(c);
    case VXCFT_STRING_LIST: return b < 0 || c < 0 ? -1 : 24 + padded(b * c);
    default: return -1;
    }
}

// What a create or change carries, read on its own: the structures one
// after the other from the header on. An accepted request's structures
// each take exactly their length and end at its end, so that no byte is
// outside them (slack, after the count, in a type PCF does not define);
// every name, signer and recipient is a string, every algorithm,
// toleration and version an integer.
Outcome carried(const unsigned char *buffer, VXLONG length)
{
    Outcome o;
    for (int64_t at = VXCFH_STRUC_LENGTH; at < length;) {
        const unsigned char *p = buffer + at;
        const int64_t n = takes(p, length - at);
        if (n < 12 || n > length - at || word(p, 4) != n)
            abort();
        const VXLONG type = word(p, 0), id = word(p, 8);
        switch (id) {
        case VXCA_POLICY_NAME:
        case VXCA_SIGNER_DN:
        case VXCA_RECIPIENT_DN: {
            if (type != VXCFT_STRING)
                abort();
            const std::string text = textOf(p);
            if (id == VXCA_POLICY_NAME) {
                o.name = text;
                break;
            }
            if (memchr(text.data(), '\0', text.size()) != nullptr)
                abort();
            size_t start = 0;
            const size_t kept = svxudTrimmedSpan(text.data(), text.size(), &start);
            (id == VXCA_SIGNER_DN ? o.signers : o.recipients).push_back(text.substr(start, kept));
            break;
        }
        case VXIA_SIGNATURE_ALGORITHM:
        case VXIA_ENCRYPTION_ALGORITHM:
        case VXIA_TOLERATE_FLAG:
        case VXIA_POLICY_VERSION:
            if (type != VXCFT_INTEGER)
                abort();
            (id == VXIA_SIGNATURE_ALGORITHM    ? o.sign
             : id == VXIA_ENCRYPTION_ALGORITHM ? o.enc
             : id == VXIA_TOLERATE_FLAG        ? o.tolerate
                                               : o.version) = word(p, 12);
            break;
        default:
            break;
        }
        at += n;
    }
    return o;
}

Outcome run(VXLONG cc, VXLONG reason, const unsigned char *bytes, VXLONG bufferLength,
            VXLONG dataLength)
{
    // A buffer of exactly its length, so that any read past it is caught.
    void *buffer = malloc(bufferLength > 0 ? static_cast<size_t>(bufferLength) : 1);
    memcpy(buffer, bytes, static_cast<size_t>(bufferLength));
    VXAXC context;
    memset(&context, 0, sizeof context);
    context.Environment = VXXE_COMMAND_SERVER;
    Outcome o;
    o.recognised = svxxIsCommandMessage(cc, reason, &context, buffer, bufferLength, dataLength);
    if (o.recognised) {
        SvxxCommandRequest request;
        memset(&request, 0, sizeof request);
        VXLONG length = dataLength < bufferLength ? dataLength : bufferLength;
        o.rc = svxxParsePcf(buffer, length, &kCodeSet, &request, &o.reason);
        if (o.rc == 0 && o.reason != 0)
            abort();
        static const VXLONG kReasons[] = {
            VXRCCF_COMMAND_FAILED,       VXRCCF_POLICY_NAME_MISSING, VXRCCF_SIGNATURE_ALG_ERROR,
            VXRCCF_ENCRYPTION_ALG_ERROR, VXRCCF_RECIPIENT_DN_MISSING, VXRC_SECURITY_ERROR,
            VXRCCF_CFH_TYPE_ERROR,       VXRCCF_CFH_PARM_COUNT_ERROR, VXRCCF_CFIN_LENGTH_ERROR,
            VXRCCF_CFST_LENGTH_ERROR,    VXRCCF_CFSL_LENGTH_ERROR,   VXRCCF_PARM_ID_ERROR,
            VXRC_NOT_CONVERTED};
        if (o.rc != 0 && std::find(std::begin(kReasons), std::end(kReasons), o.reason) ==
                             std::end(kReasons))
            abort();
        if (memchr(request.policyName, '\0', sizeof request.policyName) == nullptr)
            abort();
        const size_t nameLength = strlen(request.policyName);
        if (o.rc == 0 && !svxopIsValidPolicyName(request.policyName, nameLength) &&
            !(request.command == SVXX_CMD_INQUIRE_ALL && nameLength == 0))
            abort();
        o.command = request.command;
        o.name = request.policyName;
        o.version = request.policyVersion;
        if (request.policy != nullptr) {
            o.sign = request.policy->signAlg;
            o.enc = request.policy->encAlg;
            o.tolerate = request.policy->tolerate;
            o.signers = dns(request.policy->signerDNs);
            o.recipients = dns(request.policy->recipientDNs);
        }
        if (o.rc == 0 && (request.command == VXCMD_CREATE_PROT_POLICY ||
                          request.command == VXCMD_CHANGE_PROT_POLICY)) {
            const Outcome c = carried(static_cast<const unsigned char *>(buffer), length);
            if (c.name != o.name || c.signers != o.signers || c.recipients != o.recipients ||
                c.sign != o.sign || c.enc != o.enc || c.tolerate != o.tolerate ||
                c.version != o.version)
                abort();
        }
        svxxFreeRequest(&request);
    }
    free(buffer);
    return o;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 8 || size > (1 << 20))
        return 0;
    static const VXLONG kCodes[][2] = {
        {VXCC_OK, VXRC_NONE},
        {VXCC_WARNING, VXRC_TRUNCATED_MSG_ACCEPTED},
        {VXCC_WARNING, VXRC_FORMAT_ERROR},
        {VXCC_FAILED, VXRC_TRUNCATED_MSG_FAILED},
    };
    const VXLONG *codes = kCodes[data[0] % 4];
    const VXLONG bufferLength = static_cast<VXLONG>(size - 8);
    // Data length: mostly within the buffer, sometimes beyond it.
    uint32_t raw;
    memcpy(&raw, data + 4, sizeof raw);
    const VXLONG dataLength = static_cast<VXLONG>(raw % (static_cast<uint32_t>(bufferLength) + 64));
    const unsigned char *bytes = data + 8;
    Outcome first = run(codes[0], codes[1], bytes, bufferLength, dataLength);
    if (dataLength < bufferLength) {
        std::vector<unsigned char> other(bytes, bytes + bufferLength);
        for (VXLONG i = dataLength; i < bufferLength; i++)
            other[static_cast<size_t>(i)] ^= 0xA5;
        if (!(run(codes[0], codes[1], other.data(), bufferLength, dataLength) == first))
            abort();
    }
    if (first.name.size() > 48)
        abort();
    return 0;
}
