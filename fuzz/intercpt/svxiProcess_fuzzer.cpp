// The processing of a got message over arbitrary message bytes, with a
// stand-in protection engine: a token "OK" + quality + signature code +
// encryption code + clear bytes unprotects to those clear bytes, anything
// else fails. Checked: result 0 or 2 with completion code 0, 1 or 2 only,
// the message bytes never changed, nothing read past the message (ASan),
// and the application's buffer never written past its length.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "core/intercpt/svxiCredentials.h"
#include "core/intercpt/svxiProcess.h"
#include "core/vx/svxom.h"
#include "fake_convert.h"

// These definitions give the processing no process credentials and fixed algorithm names, so it
// runs with no key material and its texts about signature and encryption are always the same.
extern "C" SvxodCredentials *svxiGetProcessCredentials(void) { return nullptr; }
extern "C" const char *svxodSignAsString(int32_t) { return "SIGN"; }
extern "C" const char *svxodEncAsString(int32_t) { return "ENC"; }

extern "C" int svxodUnProtectMessage(SvxodCredentials *, const void *token, int32_t tokenLength,
                                     unsigned char **clear, int32_t *clearLength, int32_t,
                                     SvxodProtectionInfo *info, int32_t *compCode, int32_t *reason)
{
    // The token is treated as bytes: "OK" in its first two bytes, three code bytes, then the clear
    // bytes. Any shorter token or other prefix fails with a security error and result 2.
    const unsigned char *t = static_cast<const unsigned char *>(token);
    if (tokenLength < 5 || memcmp(t, "OK", 2) != 0) {
        *compCode = VXCC_FAILED;
        *reason = VXRC_SECURITY_ERROR;
        return 2;
    }
    // Each code byte is reduced into a small range: quality 0 to 2, signature 100 to 106,
    // encryption 200 to 206. For example t[3] = 9 gives signAlg 102, so input alone decides
    // whether these values match the object's policy.
    info->qop = t[2] % 3;
    info->signAlg = 100 + t[3] % 7;
    info->encAlg = 200 + t[4] % 7;
    strcpy(info->originatorDN, "CN=alice,O=Test,C=XX");
    *clearLength = tokenLength - 5;
    *clear = static_cast<unsigned char *>(malloc(*clearLength > 0 ? (size_t)*clearLength : 1));
    // A 7-byte token "OK" + 3 code bytes + "hi" yields clearLength 2. A token of exactly 5 bytes
    // yields a zero-length clear part, and the malloc of at least 1 byte keeps the pointer
    // non-null.
    memcpy(*clear, t + 5, (size_t)*clearLength);
    *compCode = VXCC_OK;
    *reason = VXRC_NONE;
    return 0;
}

namespace {

// Every single put succeeds without doing anything, so a message sent to an error or dead-letter
// queue never fails the run.
void acceptPut1(VXHCONN, PVXOD, PVXMD, PVXPMO, VXLONG, VXPTR, PVXLONG pCompCode, PVXLONG pReason)
{
    *pCompCode = VXCC_OK;
    *pReason = VXRC_NONE;
}

// These bytes are filled with 0xA5 right after the application's appLength bytes; a changed byte
// means a write past the buffer.
const size_t kGuard = 16; // bytes behind the application's buffer that must stay

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Byte 0 holds flags, byte 1 the application buffer length (0 to 255), and the rest is the
    // message.
    if (size < 2)
        return 0;
    _DL_VXXCNVC = fakeConvert;
    _DL_VXPUT1 = acceptPut1;
    const uint8_t flags = data[0];
    const VXLONG appLength = data[1];
    data += 2;
    size -= 2;
    VXBYTE *message = static_cast<VXBYTE *>(malloc(size > 0 ? size : 1));
    memcpy(message, data, size);
    VXBYTE *app = static_cast<VXBYTE *>(malloc((size_t)appLength + kGuard));
    memset(app, 0xA5, (size_t)appLength + kGuard);

    ConnContext context;
    memset(&context, 0, sizeof context);
    strcpy(context.qmgrName, "QM");
    strcpy(context.dlqName, "DLQ");
    context.qmgrCcsid = kFakeQmgrCcsid;
    // Flag bits: 0x10 accepts truncation, 0x1 asks for privacy with AES-256 rather than integrity
    // alone, 0x2 sets tolerate, 0x4 marks an RFH2 header, 0x8 adds removed to the mode.
    context.getGmo.Options = (flags & 0x10) ? VXGMO_ACCEPT_TRUNCATED_MSG : 0;
    SvxiObject object;
    memset(&object, 0, sizeof object);
    strcpy(object.objectName, "Q");
    strcpy(object.policy.errorQueueName, "EQ");
    object.policy.qop = (flags & 0x1) ? SVXOP_QOP_PRIVACY : SVXOP_QOP_INTEGRITY;
    object.policy.signAlg = SVXOP_SIGN_SHA256;
    object.policy.encAlg = (flags & 0x1) ? SVXOP_ENC_AES256 : SVXOP_ENC_NONE;
    object.policy.tolerate = (flags >> 1) & 1;
    VXAXP exitParms;
    memset(&exitParms, 0, sizeof exitParms);
    VXMD md = VXMD_DEFAULT;
    memcpy(md.Format, (flags & 0x4) ? VXFMT_RF_HEADER_2 : VXFMT_NONE, VX_FORMAT_LENGTH);
    // The descriptor's CCSID is the queue manager's, so the convert function copies rather than
    // fails.
    md.CodedCharSetId = kFakeQmgrCcsid;
    PVXMD pmd = &md;
    VXGMO gmo = VXGMO_DEFAULT;
    gmo.Version = VXGMO_VERSION_3;
    gmo.Options = context.getGmo.Options;
    VXLONG mode = (flags & 0x8) ? SVXI_MODE_GOT | SVXI_MODE_REMOVED : SVXI_MODE_GOT;
    VXLONG dataLength = (VXLONG)size;
    VXLONG cc = VXCC_OK, reason = VXRC_NONE;
    // Starting at -1 makes a call that never sets the flag fail the check after it.
    int clearFlag = -1;
    SvxiBuffer appBuffer = {app, appLength};
    SvxiBuffer msgBuffer = {message, (VXLONG)size};
    int result = svxiProcess(mode, &exitParms, 1, &pmd, &gmo, appBuffer, &dataLength, msgBuffer, &object,
                             &context, &clearFlag, &cc, &reason);
    if (memcmp(message, data, size) != 0)
        abort();
    if (result != 0 && result != 2)
        abort();
    // Result 2 must go with a failed completion code, and result 0 with OK or warning.
    if (cc < VXCC_OK || cc > VXCC_FAILED || (result == 2) != (cc == VXCC_FAILED))
        abort();
    if (clearFlag != 0 && clearFlag != 1)
        abort();
    for (size_t i = 0; i < kGuard; i++)
        if (app[appLength + i] != 0xA5)
            abort();
    // On success the reported length must fit the application buffer: appLength 10 with dataLength
    // 12 aborts.
    if (result == 0 && cc == VXCC_OK && (dataLength < 0 || dataLength > appLength))
        abort();
    free(app);
    free(message);
    return 0;
}
