// Unprotect: a token verified and, when encrypted, decrypted, with what it
// says about its protection.
#include <stdlib.h>
#include <string.h>

#include "core/idup/svxodAlgorithms.h"
#include "core/idup/svxodBuffer.h"
#include "core/idup/svxodProtect.h"
#include "core/idup/svxodTrace.h"
#include "core/idup/svxodValidationLog.h"

namespace {

// True when bytes other than zeros follow the first zero byte of the name:
// its text would end before the name does.
bool goesOnAfterZero(const char *text, size_t n, size_t length)
{
    for (size_t i = n; i < length; i++)
        if (text[i] != '\0')
            return true;
    return false;
}

// The signer's name, cut to the field when longer (and marked so); a name
// that goes on after a zero byte is marked cut as well, so that its text
// never stands for the whole name.
void copyOriginator(const idup_se_pidu_information *pidu, SvxodProtectionInfo *info)
{
    const gss_buffer_t name = pidu->originator_name;
    if (name == nullptr || name->length == 0 || name->value == nullptr) {
        SVXOD_TRACE(1, "\nWarning: orignator_name was not set.\n");
        return;
    }
    const char *text = static_cast<const char *>(name->value);
    size_t n = strnlen(text, name->length);
    if (goesOnAfterZero(text, n, name->length)) {
        SVXOD_TRACE(1, "\nThe originator name holds a zero byte after %lu characters: %.*s\n", (unsigned long)n,
                    (int)n, text);
        info->originatorCut = 1;
    }
    if (n > SVXOD_DN_MAX) {
        SVXOD_TRACE(1, "\nThe originator name of %lu characters is cut to %d: %.*s\n", (unsigned long)n,
                    SVXOD_DN_MAX, (int)n, text);
        n = SVXOD_DN_MAX;
        info->originatorCut = 1;
    }
    memcpy(info->originatorDN, text, n);
}

// Protection type and algorithms as engine codes.
void copyProtection(const idup_se_pidu_information *pidu, SvxodProtectionInfo *info)
{
    const idup_se_protect_options *o = pidu->protect_options;
    OM_uint32 type = o != nullptr ? o->protect_operation : 0;
    info->qop = SVXOD_QOP_NONE;
    info->signAlg = SVXOD_ENC_NONE;
    info->encAlg = SVXOD_SIGN_NONE;
    if (type != VTR_PROTECT_SIGN && type != VTR_PROTECT_SIGN_ENCRYPT) {
        SVXOD_TRACE(1, "\nWarning: sign_qop_alg has unsupported value of %d\n", (int)type);
        return;
    }
    info->qop = SVXOD_QOP_INTEGRITY;
    if (!svxodSignCodeOf(o->sign_qop_alg, &info->signAlg))
        SVXOD_TRACE(1, "\nWarning: sign_qop_alg has unsupported value of %d\n", (int)o->sign_qop_alg);
    if (type == VTR_PROTECT_SIGN_ENCRYPT) {
        info->qop = SVXOD_QOP_PRIVACY;
        if (!svxodEncCodeOf(o->enc_qop_alg, &info->encAlg))
            SVXOD_TRACE(1, "\nWarning: enc_qop_alg has unsupported value of %d\n", (int)o->enc_qop_alg);
    }
}

void fillInfo(const idup_se_pidu_information *pidu, SvxodProtectionInfo *info)
{
    memset(info, 0, sizeof *info);
    copyOriginator(pidu, info);
    copyProtection(pidu, info);
    info->signingTime = pidu->signing_time;
    if (RK_TRACE_ON(vxo_svc_handle, RK_VXO_IDUP, 9)) {
        char time[128];
        if (strftime(time, sizeof time, "%c", &info->signingTime) == 0)
            time[0] = '\0';
        SVXOD_TRACE(9, "\nPIDU_Information: DN=%s, qop=%d, sign=%d, enc=%d, time=%s\n", info->originatorDN,
                    (int)info->qop, (int)info->signAlg, (int)info->encAlg, time);
    }
}

// Whether the clear data was encrypted in the token: only then is it a
// secret, wiped from the toolkit's buffer once copied (an unknown type is
// taken for one).
bool wasEncrypted(const idup_se_pidu_information *pidu)
{
    const idup_se_protect_options *o = pidu->protect_options;
    return o == nullptr || o->protect_operation != VTR_PROTECT_SIGN;
}

void releasePidu(idup_se_pidu_information **pidu)
{
    OM_uint32 minor = 0;
    if (svxodOxleIdup.idup_se_release_pidu_information(&minor, pidu) != 0)
        SVXOD_TRACE(1, "\nFailed to release PIDU_Information, minor status %lu\n", (unsigned long)minor);
}

// The toolkit's verdict and the revocation checks: 0 or the reason.
int32_t unprotect(SvxodCredentials *credentials, const void *token, int32_t tokenLength, int32_t flags,
                  idup_se_pidu_information *pidu, gss_buffer_t out)
{
    gss_buffer_desc in{static_cast<size_t>(tokenLength), const_cast<void *>(token)};
    OM_uint32 minor = 0;
    SVXOD_TRACE_CALL("idup_se_singlebuffer_unprotect");
    OM_uint32 status =
        svxodOxleIdup.idup_se_singlebuffer_unprotect(credentials->environment, &in, nullptr, &minor, out, pidu);
    SVXOD_TRACE_RESULT("idup_se_singlebuffer_unprotect", status, minor);
    // The attributes describe this thread's operation: read them now.
    int unknown = 0;
    const bool log = (flags & SVXOD_UNPROTECT_LOG) != 0;
    if (log)
        svxodLogRevocation(credentials->toolkitCredential);
    svxodLogUnknown(credentials->toolkitCredential, flags, &unknown);
    if (status == 0 && !(unknown && (flags & SVXOD_UNPROTECT_REJECT) != 0))
        return 0;
    SVXOD_TRACE(1, "\nFailed to unprotect message.\n");
    RK_MESSAGE(vxo_svc_handle, RK_VXO_IDUP, KLVDO2010E, (int)status, (int)minor);
    svxodLogUnprotectReason(credentials->toolkitCredential, minor, log);
    return SVXOD_REASON_SECURITY;
}

} // namespace

extern "C" int svxodUnProtectMessage(SvxodCredentials *credentials, const void *token, int32_t tokenLength,
                                     unsigned char **clear, int32_t *clearLength, int32_t flags,
                                     SvxodProtectionInfo *info, int32_t *compCode, int32_t *reason)
{
    SVXOD_TRACE_ENTRY(6);
    int32_t why = SVXOD_REASON_SECURITY;
    OM_uint32 minor = 0;
    idup_se_pidu_information *pidu = nullptr;
    if (!svxodToolkitBound()) {
        RK_MESSAGE(vxo_svc_handle, RK_VXO_IDUP, KLVDO2027E);
    } else if (credentials == nullptr || token == nullptr || tokenLength <= 0 || clear == nullptr ||
               clearLength == nullptr) {
        SVXOD_TRACE(1, "\nIllegal parameters\n");
    } else if ((pidu = svxodOxleIdup.idup_se_alloc_pidu_information(&minor)) == nullptr) {
        SVXOD_TRACE(1, "\nFailed to allocate PIDU_Information\n");
        RK_MESSAGE(vxo_svc_handle, RK_VXO_IDUP, KLVDO2001E, "IDUP_PIDU_Information", (int)minor);
        why = SVXOD_REASON_RESOURCE;
    } else {
        gss_buffer_desc out{0, nullptr};
        why = unprotect(credentials, token, tokenLength, flags, pidu, &out);
        if (why != 0) {
            svxodDropBuffer(&out, true, nullptr);
        } else {
            if (info != nullptr)
                fillInfo(pidu, info);
            else
                SVXOD_TRACE(2, "\nWarning: SvxodProtectionInfo is NULL\n");
            why = svxodTakeBuffer(&out, nullptr, clear, clearLength, wasEncrypted(pidu));
        }
        releasePidu(&pidu);
    }
    int rc = svxodComplete(why, compCode, reason);
    SVXOD_TRACE_EXIT_STATUS(6, rc);
    return rc;
}
