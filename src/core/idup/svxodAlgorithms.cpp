// Engine algorithm codes: their toolkit quality-of-protection values and
// names.
#include "core/idup/svxodProtect.h"

#include "core/idup/svxodAlgorithms.h"

namespace {

struct Algorithm {
    int32_t code;
    OM_uint32 qop;
    const char *name;
};

const Algorithm kSign[] = {
    {SVXOD_SIGN_NONE, 0, "NONE"},
    {SVXOD_SIGN_MD5, VTR_QOP_SIGN_MD5, "MD5"},
    {SVXOD_SIGN_SHA1, VTR_QOP_SIGN_SHA1, "SHA1"},
    {SVXOD_SIGN_SHA256, VTR_QOP_SIGN_SHA256, "SHA256"},
    {SVXOD_SIGN_SHA384, VTR_QOP_SIGN_SHA384, "SHA384"},
    {SVXOD_SIGN_SHA512, VTR_QOP_SIGN_SHA512, "SHA512"},
};

const Algorithm kEnc[] = {
    {SVXOD_ENC_NONE, 0, "NONE"},
    {SVXOD_ENC_RC2, VTR_QOP_ENC_RC2, "RC2"},
    {SVXOD_ENC_DES, VTR_QOP_ENC_DES, "DES"},
    {SVXOD_ENC_3DES, VTR_QOP_ENC_3DES, "3DES"},
    {SVXOD_ENC_AES128, VTR_QOP_ENC_AES128, "AES128"},
    {SVXOD_ENC_AES256, VTR_QOP_ENC_AES256, "AES256"},
};

// Encryption QoPs a token may carry, older values included.
const Algorithm kEncOfToken[] = {
    {SVXOD_ENC_3DES, 0x100, ""},           {SVXOD_ENC_DES, 0x200, ""},
    {SVXOD_ENC_RC2, VTR_QOP_ENC_RC2, ""},  {SVXOD_ENC_DES, VTR_QOP_ENC_DES, ""},
    {SVXOD_ENC_3DES, VTR_QOP_ENC_3DES, ""}, {SVXOD_ENC_AES128, VTR_QOP_ENC_AES128, ""},
    {SVXOD_ENC_AES256, VTR_QOP_ENC_AES256, ""},
};

template <size_t N>
const Algorithm *byCode(const Algorithm (&table)[N], int32_t code)
{
    for (const Algorithm &a : table)
        if (a.code == code)
            return &a;
    return nullptr;
}

template <size_t N>
bool qopOf(const Algorithm (&table)[N], int32_t code, OM_uint32 *qop)
{
    const Algorithm *a = byCode(table, code);
    // A zero QoP counts as none, so each NONE row (QoP 0) and each unknown code give false, and
    // *qop is then left unchanged.
    if (a == nullptr || a->qop == 0)
        return false;
    *qop = a->qop;
    return true;
}

template <size_t N>
bool codeOf(const Algorithm (&table)[N], OM_uint32 qop, int32_t *code)
{
    for (const Algorithm &a : table) {
        // The qop != 0 test keeps a token QoP of 0 from matching the NONE row. The first matching
        // row wins, and in kEncOfToken several QoPs lead to the same engine code.
        if (a.qop == qop && qop != 0) {
            *code = a.code;
            return true;
        }
    }
    return false;
}

template <size_t N>
const char *nameOf(const Algorithm (&table)[N], int32_t code)
{
    const Algorithm *a = byCode(table, code);
    // A code missing from the table gives "NOT DEFINED". For example, svxodSignAsString(200) scans
    // kSign, finds no row with code 200 and returns that text.
    return a != nullptr ? a->name : "NOT DEFINED";
}

} // namespace

bool svxodSignQop(int32_t code, OM_uint32 *qop) { return qopOf(kSign, code, qop); }
bool svxodEncQop(int32_t code, OM_uint32 *qop) { return qopOf(kEnc, code, qop); }
bool svxodSignCodeOf(OM_uint32 qop, int32_t *code) { return codeOf(kSign, qop, code); }
// Decoding goes through kEncOfToken, so the older QoPs a token may carry still decode. Encoding
// (svxodEncQop) only ever gives kEnc values.
bool svxodEncCodeOf(OM_uint32 qop, int32_t *code) { return codeOf(kEncOfToken, qop, code); }

// These are C-callable and give the same names as kSign and kEnc, so an encryption code passed to
// the signing lookup reads as "NOT DEFINED".
extern "C" const char *svxodSignAsString(int32_t code) { return nameOf(kSign, code); }
extern "C" const char *svxodEncAsString(int32_t code) { return nameOf(kEnc, code); }
