// Algorithm codes of the policy and of the protection engine, both ways.
#include "core/intercpt/svxialg.h"

#include "core/idup/svxodCodes.h"
#include "core/policy/svxop.h"
#include "util/rkvxsvc/rk_svc.h"

namespace {

struct Pair {
    int32_t policy;
    int32_t engine;
};

const Pair kSign[] = {
    {SVXOP_SIGN_NONE, SVXOD_SIGN_NONE},     {SVXOP_SIGN_MD5, SVXOD_SIGN_MD5},
    {SVXOP_SIGN_SHA1, SVXOD_SIGN_SHA1},     {SVXOP_SIGN_SHA256, SVXOD_SIGN_SHA256},
    {SVXOP_SIGN_SHA384, SVXOD_SIGN_SHA384}, {SVXOP_SIGN_SHA512, SVXOD_SIGN_SHA512},
};

const Pair kEnc[] = {
    {SVXOP_ENC_NONE, SVXOD_ENC_NONE},     {SVXOP_ENC_RC2, SVXOD_ENC_RC2},
    {SVXOP_ENC_DES, SVXOD_ENC_DES},       {SVXOP_ENC_3DES, SVXOD_ENC_3DES},
    {SVXOP_ENC_AES128, SVXOD_ENC_AES128}, {SVXOP_ENC_AES256, SVXOD_ENC_AES256},
};

// One family of codes: its table, and what an unknown code gives.
struct Family {
    const Pair *table;
    size_t size;
    const char *trace;
    void (*report)(int32_t code);
};

const Family kSignFamily = {kSign, sizeof kSign / sizeof kSign[0], "\nWrong signature algorithm name\n",
                            [](int32_t code) { RK_MESSAGE(vxm_svc_handle, RK_VXM_UTILITY, KLVDM1329E, (int)code); }};
const Family kEncFamily = {kEnc, sizeof kEnc / sizeof kEnc[0], "\nWrong encryption algorithm name\n",
                           [](int32_t code) { RK_MESSAGE(vxm_svc_handle, RK_VXM_UTILITY, KLVDM1330E, (int)code); }};

// One direction of one family: the partner of code, else the NONE code of
// the target side (the first row), a trace and a message.
int translate(const Family &f, int32_t Pair::*from, int32_t Pair::*to, int32_t code, int32_t *out)
{
    for (size_t i = 0; i < f.size; i++) {
        if (f.table[i].*from == code) {
            *out = f.table[i].*to;
            return 0;
        }
    }
    *out = f.table[0].*to;
    RK_TRACE(vxm_svc_handle, RK_VXM_UTILITY, 1, "%s", f.trace);
    f.report(code);
    return 2;
}

} // namespace

extern "C" int svxiSignAlgToIdup(int32_t policyCode, int32_t *engineCode)
{
    return translate(kSignFamily, &Pair::policy, &Pair::engine, policyCode, engineCode);
}

extern "C" int svxiEncAlgToIdup(int32_t policyCode, int32_t *engineCode)
{
    return translate(kEncFamily, &Pair::policy, &Pair::engine, policyCode, engineCode);
}

extern "C" int svxiIdupAlgToSign(int32_t engineCode, int32_t *policyCode)
{
    return translate(kSignFamily, &Pair::engine, &Pair::policy, engineCode, policyCode);
}

extern "C" int svxiIdupAlgToEnc(int32_t engineCode, int32_t *policyCode)
{
    return translate(kEncFamily, &Pair::engine, &Pair::policy, engineCode, policyCode);
}
