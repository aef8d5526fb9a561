// A message the command server got, as the exit after the get sees it:
// recognised as a policy command, then parsed into a request. The first
// eight bytes choose the get's codes and the data length; the rest is the
// buffer. No read may leave the buffer, only the parse reasons of a policy
// command may come out, an accepted name is a policy name (or the listing's
// empty one), an accepted request holds every signer and recipient DN the
// message names (none passed over for its structure type), and bytes past
// the data length change nothing.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "apiexit/svxxcmd.h"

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

// The number of structures of the parameters whose identifier is id.
struct IdCount {
    VXLONG id;
    size_t count;
};

int countId(const void *structure, void *arg)
{
    VXLONG field[3];
    memcpy(field, structure, sizeof field[0] * 2);
    IdCount *c = static_cast<IdCount *>(arg);
    if (field[1] >= 12) {
        memcpy(&field[2], static_cast<const char *>(structure) + 8, sizeof field[2]);
        c->count += field[2] == c->id ? 1 : 0;
    }
    return 0;
}

size_t structuresOf(const void *buffer, VXLONG length, VXLONG id)
{
    IdCount c = {id, 0};
    svxomVisitParams(buffer, length, countId, &c);
    return c.count;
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
        o.rc = svxxParsePcf(buffer, length, &request, &o.reason);
        if (o.rc == 0 && o.reason != 0)
            abort();
        if (o.rc != 0 && o.reason != VXRCCF_COMMAND_FAILED &&
            o.reason != VXRCCF_POLICY_NAME_MISSING && o.reason != VXRCCF_SIGNATURE_ALG_ERROR &&
            o.reason != VXRCCF_ENCRYPTION_ALG_ERROR && o.reason != VXRCCF_RECIPIENT_DN_MISSING &&
            o.reason != VXRC_SECURITY_ERROR)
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
        if (o.rc == 0 && (structuresOf(buffer, length, VXCA_SIGNER_DN) != o.signers.size() ||
                          structuresOf(buffer, length, VXCA_RECIPIENT_DN) != o.recipients.size()))
            abort();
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
