// Protect: one buffer signed, or signed and encrypted, into a new token.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "core/idup/svxodBuffer.h"
#include "core/idup/svxodProtect.h"
#include "core/idup/svxodTrace.h"

namespace {

// The toolkit refuses SHA-2 with this status and minor status.
bool lacksSha2(OM_uint32 status, OM_uint32 minor) { return status == GSS_S_BAD_QOP && minor == OXLE_BAD_QOP_ALG; }

// Every code from SVXOD_SIGN_SHA256 to SVXOD_SIGN_SHA512 inclusive counts as SHA-2, so the SHA-2
// codes must stay contiguous in that range.
bool isSha2(int32_t code) { return code >= SVXOD_SIGN_SHA256 && code <= SVXOD_SIGN_SHA512; }

// A status other than the toolkit's QOP-algorithm refusal gives KLVDO2005E with the numeric
// algorithm. That refusal gives KLVDO2026E naming the algorithm only when a SHA-2 one was asked
// for; otherwise no message is issued.
void reportFailure(OM_uint32 status, OM_uint32 minor, int32_t signAlg)
{
    if (!lacksSha2(status, minor))
        RK_MESSAGE(vxo_svc_handle, RK_VXO_IDUP, KLVDO2005E, (int)signAlg);
    else if (isSha2(signAlg))
        RK_MESSAGE(vxo_svc_handle, RK_VXO_IDUP, KLVDO2026E, svxodSignAsString(signAlg));
}

} // namespace

extern "C" int svxodProtectMessage(SvxodCredentials *credentials, const SvxodProtectionInfo *info,
                                   const SvxodProtectionOptions *options, const void *data, int32_t length,
                                   unsigned char **token, int32_t *tokenLength, int32_t *compCode, int32_t *reason)
{
    SVXOD_TRACE_ENTRY(6);
    // Every early branch (toolkit unbound, illegal parameters, toolkit failure) completes with
    // this security reason; only svxodTakeBuffer's result replaces it.
    int32_t why = SVXOD_REASON_SECURITY;
    if (!svxodToolkitBound()) {
        RK_MESSAGE(vxo_svc_handle, RK_VXO_IDUP, KLVDO2027E);
    } else if (credentials == nullptr || data == nullptr || length <= 0 || info == nullptr || options == nullptr ||
               options->options == nullptr || token == nullptr || tokenLength == nullptr) {
        SVXOD_TRACE(1, "\nIllegal parameters\n");
    } else {
        // The input descriptor points straight at the caller's data; const_cast only fits the
        // non-const descriptor field. The output starts empty for the toolkit to fill.
        gss_buffer_desc in{static_cast<size_t>(length), const_cast<void *>(data)}, out{0, nullptr};
        OM_uint32 minor = 0, ignored = 0;
        SVXOD_TRACE_CALL("idup_se_singlebuffer_protect");
        OM_uint32 status = svxodOxleIdup.idup_se_singlebuffer_protect(credentials->environment, options->options,
                                                                      options->target, &in, &minor, &out, &ignored);
        SVXOD_TRACE_RESULT("idup_se_singlebuffer_protect", status, minor);
        if (status != 0)
            reportFailure(status, minor, info->signAlg);
        else
            why = svxodTakeBuffer(&out, "OutputBuffer", token, tokenLength, false);
    }
    // why and the caller's code pointers go to svxodComplete, whose result is the return value on
    // every path.
    int rc = svxodComplete(why, compCode, reason);
    SVXOD_TRACE_EXIT_STATUS(6, rc);
    return rc;
}
