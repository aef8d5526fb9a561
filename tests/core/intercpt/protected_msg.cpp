/*
 * Builds the pieces of protected messages for the get-side tests: credentials acquired once per
 * process from a keystore.conf written for alice, a hand-made policy record, the RKVX header and
 * the engine token, and their concatenation. message calls header and then token. token signs with
 * the credentials that setUpCredentials acquired unless a signer is passed, so setUpCredentials
 * must succeed earlier in the same process. rfh2 and hex stand alone: rfh2 builds clear headers to
 * place in front of a message, and hex turns bytes into text for comparing browsed data.
 */
#include "protected_msg.h"

#include <stdlib.h>
#include <string.h>

#include <fstream>

#include "core/idup/svxodProtect.h"
#include "core/intercpt/svxialg.h"
#include "core/intercpt/svxiCredentials.h"
#include "core/intercpt/svxirkvx.h"
#include "engine_env.h"

namespace protected_msg {

bool setUpCredentials()
{
    // The toolkit must be bound before the credential setup below; a failed bind returns false and
    // leaves the environment untouched.
    if (!engine_test::bindToolkit())
        return false;
    // Static, so the directory and the keystore.conf inside it last for the rest of the process
    // while the environment variable keeps naming that file.
    static engine_test::TempDir dir;
    const std::string path = dir.path + "/keystore.conf";
    // The temporary stream is flushed and closed at the end of this statement, so the file is
    // complete before setenv and the setup read it.
    std::ofstream(path) << "cms.keystore=" << engine_test::pki().get("VTR_PKI_KDB_ALICE")
                        << "\ncms.certificate=alice\n";
    setenv("VXS_KEYSTORE_CONF", path.c_str(), 1);
    // A zeroed scratch context serves only this call; the function keeps nothing from it except
    // whether the setup returned 0.
    ConnContext context;
    memset(&context, 0, sizeof context);
    VXLONG reason = 0;
    return svxiSetUpProtectedOpen(&context, &reason) == 0;
}

SvxiObject object(VXLONG qop, VXLONG signAlg, VXLONG encAlg)
{
    // Zeroing leaves every field not set here as zero or null, including the handle, open options
    // and signer list; callers such as OpenedQueueQm::protect fill those in.
    SvxiObject o;
    memset(&o, 0, sizeof o);
    strcpy(o.openName, "APP.Q");
    strcpy(o.objectName, "APP.Q");
    strcpy(o.policy.policyName, "APP.Q");
    strcpy(o.policy.errorQueueName, "SYSTEM.PROTECTION.ERROR.QUEUE");
    o.policy.qop = qop;
    o.policy.signAlg = signAlg;
    o.policy.encAlg = encAlg;
    return o;
}

std::string header(const SvxiObject &object, size_t dataLength, const std::string &format)
{
    // Only the original format is replaced in the template; svxiBuildHeader fills in the rest for
    // this object and length at CCSID 1208. format must hold at least VX_FORMAT_LENGTH characters,
    // because exactly that many are copied.
    SvxiRkvxHeader h = svxiRkvxHeaderTemplate;
    memcpy(h.OrigFormat, format.data(), VX_FORMAT_LENGTH);
    VXLONG reason = 0;
    // A failed build gives an empty string rather than a partial header.
    if (svxiBuildHeader(1208, &object, static_cast<VXLONG>(dataLength), &h, &reason) != 0)
        return "";
    return std::string(reinterpret_cast<const char *>(&h), sizeof h);
}

std::string token(VXLONG qop, VXLONG signAlg, VXLONG encAlg, const std::string &data, SvxodCredentials *signer)
{
    // Static, so the DN is fetched only once; recipients points into this string, so the string
    // must outlive every use of the array.
    static std::string alice = engine_test::pki().get("VTR_PKI_ALICE_DN");
    char *recipients[] = {&alice[0], nullptr};
    SvxodProtectionInfo info{};
    info.qop = static_cast<int32_t>(qop);
    svxiSignAlgToIdup(static_cast<int32_t>(signAlg), &info.signAlg);
    svxiEncAlgToIdup(static_cast<int32_t>(encAlg), &info.encAlg);
    // Only privacy names a recipient; every other quality passes a null recipient list.
    info.recipients = qop == SVXOP_QOP_PRIVACY ? recipients : nullptr;
    SvxodCredentials *credentials = signer != nullptr ? signer : svxiGetProcessCredentials();
    SvxodProtectionOptions *options = nullptr;
    // On failure this returns before any output buffer exists, so there is nothing to free.
    if (svxodInitializeProtectionSettings(&info, credentials, &options, 1) != 0)
        return "";
    unsigned char *out = nullptr;
    int32_t length = 0, cc = 0, reason = 0;
    std::string result;
    // On failure result stays empty; out is freed either way, and freeing the still-null pointer
    // does nothing.
    if (svxodProtectMessage(credentials, &info, options, data.data(), static_cast<int32_t>(data.size()), &out,
                            &length, &cc, &reason) == 0)
        result.assign(reinterpret_cast<char *>(out), static_cast<size_t>(length));
    free(out);
    svxodReleaseOptions(&options);
    return result;
}

std::string message(const SvxiObject &object, const std::string &data, const std::string &format,
                    const std::string &headers, SvxodCredentials *signer)
{
    const std::string h = header(object, data.size(), format);
    // The token covers the data, or the header itself when the data is empty; for example,
    // message(object, "") yields headers + h + token(h).
    const std::string &covered = data.empty() ? h : data;
    return headers + h +
           token(object.policy.qop, object.policy.signAlg, object.policy.encAlg, covered, signer);
}

namespace {

// A 32-bit integer at offset at, in the byte order of encoding.
void putLong(std::string &b, size_t at, VXLONG value, VXLONG encoding)
{
    // The integer part of encoding chooses the byte order. With normal order the value 36 (0x24)
    // is written as 00 00 00 24; otherwise it is written as 24 00 00 00.
    bool big = (encoding & VXENC_INTEGER_MASK) == VXENC_INTEGER_NORMAL;
    for (size_t k = 0; k < 4; ++k)
        b[at + k] = static_cast<char>(static_cast<uint32_t>(value) >> (big ? 24 - 8 * k : 8 * k));
}

} // namespace

std::string rfh2(const std::string &format, VXLONG encoding, VXLONG ccsid)
{
    // A fixed 36-byte layout: the "RFH " identifier at 0, integers at 4, 8, 12, 16 and 32, the
    // format at 20..27, and bytes 28..31 left zero.
    std::string b(36, '\0');
    b.replace(0, 4, "RFH ");
    putLong(b, 4, 2, encoding);              // Version
    putLong(b, 8, 36, encoding);             // StrucLength
    // The data that follows is always described as native encoding, whatever encoding the header's
    // own integers use.
    putLong(b, 12, VXENC_NATIVE, encoding);  // Encoding of what follows
    putLong(b, 16, ccsid, encoding);         // CodedCharSetId of what follows
    b.replace(20, 8, format);
    putLong(b, 32, 1208, encoding);          // NameValueCCSID
    return b;
}

std::string hex(const std::string &bytes)
{
    // Each byte becomes two digits, high half first; for example, byte 0x3A becomes "3A".
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

} // namespace protected_msg
