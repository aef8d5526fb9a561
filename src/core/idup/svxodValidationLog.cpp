// The toolkit's validation log, undetermined revocation statuses and failed
// validations of the calling thread's last operation.
#include "core/idup/svxodValidationLog.h"

#include "core/idup/svxodBuffer.h"
#include "core/idup/svxodCredentials.h"
#include "core/idup/svxodProtect.h"
#include "core/idup/svxodTrace.h"
#include "util/trace/rkvx_display.h"

namespace {

// Reads a text attribute and hands its text ("" when empty) to use; a read
// that fails is logged. False when the read failed.
template <class Use>
bool readText(oxle_cred_id_t credential, int attr, const char *attrName, const char *bufferName, Use use)
{
    // Starts empty so that the drop below has nothing to free when the toolkit fills nothing.
    gss_buffer_desc buffer{0, nullptr};
    SVXOD_TRACE_CALL("vtroxle_cred_get_buf");
    int status = svxodOxleIdup.vtroxle_cred_get_buf(credential, attr, &buffer);
    SVXOD_TRACE_RESULT("vtroxle_cred_get_buf", status, 0);
    // On a failed read use is never called; the failure is traced and reported with KLVDO2030E,
    // attribute name and status.
    if (status != 0) {
        SVXOD_TRACE(1, "\nFailed to read %s\n", attrName);
        RK_MESSAGE(vxo_svc_handle, RK_VXO_IDUP, KLVDO2030E, attrName, status);
    } else {
        char *text = static_cast<char *>(buffer.value);
        // The last byte is overwritten to force termination. Text of length 1 becomes "", and a
        // last character that was not a NUL is lost.
        if (buffer.length > 0)
            text[buffer.length - 1] = '\0';
        use(buffer.length > 0 ? text : "");
    }
    // The buffer is released on both paths, with false as its second argument.
    svxodDropBuffer(&buffer, false, bufferName);
    return status == 0;
}

} // namespace

// Without the credential-attribute operations nothing is read or traced.
void svxodLogRevocation(oxle_cred_id_t credential)
{
    if (svxodIsOxleCrlSupported() != 0)
        return;
    readText(credential, VALIDATION_LOG, "VALIDATION_LOG", "VALIDATION LOG buffer", [](const char *text) {
        if (text[0] != '\0')
            SVXOD_TRACE(9, "Ventrel VALIDATION_LOG: \n%s", text);
    });
}

void svxodLogUnknown(oxle_cred_id_t credential, int32_t flags, int *unknown)
{
    if (svxodIsOxleCrlSupported() != 0)
        return;
    // With neither WARN nor REJECT, *unknown is left untouched and only the acceptance is traced.
    if ((flags & (SVXOD_UNPROTECT_WARN | SVXOD_UNPROTECT_REJECT)) == 0) {
        SVXOD_TRACE(1, "\nUNKNOWN certificate will be accepted, if any\n");
        return;
    }
    // Under REJECT a status that cannot be read counts as undetermined.
    const bool read = readText(credential, UNKNOWNREVOCATIONSTATUS_SUBJECT, "UNKNOWNREVOCATIONSTATUS_SUBJECT",
                               "UNKNOWNREVOCATIONSTATUS_SUBJECT buffer", [&](const char *text) {
                                   // An empty subject list means no undetermined status, so
                                   // *unknown stays as the caller set it.
                                   if (text[0] == '\0')
                                       return;
                                   *unknown = 1;
                                   SVXOD_TRACE(9, "Ventrel certificates of UNKNOWN status: \n%s", text);
                                   // With both flags set, REJECT wins and the error KLVDO2034E is
                                   // issued instead of the warning.
                                   if ((flags & SVXOD_UNPROTECT_REJECT) != 0)
                                       RK_MESSAGE(vxo_svc_handle, RK_VXO_IDUP, KLVDO2034E, text);
                                   else
                                       RK_MESSAGE(vxo_svc_handle, RK_VXO_IDUP, KLVDO2033W, text);
                               });
    // A failed read sets *unknown only under REJECT; under WARN alone the read failure is only
    // reported.
    if (!read && (flags & SVXOD_UNPROTECT_REJECT) != 0)
        *unknown = 1;
}

void svxodLogCertValidationError(oxle_cred_id_t credential, OM_uint32 minor)
{
    // Only a signer-not-valid minor status has a failing subject to read.
    if (svxodIsOxleCrlSupported() != 0 || minor != OXLE_SIGNER_NOT_VALID)
        return;
    readText(credential, VALIDATIONFAIL_SUBJECT, "VALIDATIONFAIL_SUBJECT", "VALIDATIONFAIL_SUBJECT buffer",
             [](const char *text) {
                 // An empty subject list still reports the failure, with the message that names no
                 // subject.
                 if (text[0] != '\0')
                     RK_MESSAGE(vxo_svc_handle, RK_VXO_IDUP, KLVDO2032E, text);
                 else
                     RK_MESSAGE(vxo_svc_handle, RK_VXO_IDUP, KLVDO2031E);
             });
}

void svxodLogUnprotectReason(oxle_cred_id_t credential, OM_uint32 minor, bool log)
{
    // Without validation logging the attribute is not read, and the generic KLVDO2031E is issued
    // instead.
    if (minor == OXLE_SIGNER_NOT_VALID) {
        if (log)
            svxodLogCertValidationError(credential, minor);
        else
            RK_MESSAGE(vxo_svc_handle, RK_VXO_IDUP, KLVDO2031E);
        return;
    }
    // Minor status 0 gives no message here, and neither does a minor status for which
    // rkvx_display_oxle_reason returns no text.
    const char *text = minor != 0 ? rkvx_display_oxle_reason(minor) : nullptr;
    if (text != nullptr)
        RK_MESSAGE(vxo_svc_handle, RK_VXO_IDUP, KLVDO2037E, text);
}
