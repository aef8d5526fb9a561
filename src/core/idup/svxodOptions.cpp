// Per-object protection options: protection type, qualities of protection
// and, for an open for output under privacy, the recipients.
#include <stdlib.h>
#include <string.h>

#include "core/idup/svxodAlgorithms.h"
#include "core/idup/svxodProtect.h"
#include "core/idup/svxodTrace.h"

namespace {

// Toolkit results that add KLVDO2031E after the import failure message.
const int kValidationFailed[] = {OXLE_CERT_NOT_VALID, OXLE_SIGNER_NOT_VALID};

// Imports the certificate of one recipient into the toolkit credential and
// adds it to the name set.
bool addRecipient(SvxodCredentials *credentials, idup_target_info *target, const char *dn, OM_uint32 *count)
{
    // Quoting can double a value's length; the quotes and the NUL need 3.
    size_t size = 2 * strlen(dn) + 3;
    // For example, dn "CN=a" (4 bytes) gets an 11-byte buffer.
    char *normalised = static_cast<char *>(malloc(size));
    if (normalised == nullptr) {
        RK_MESSAGE(vxm_svc_handle, 0, KLVDM1001E);
        return false;
    }
    bool ok = false;
    // Fails when dn does not parse or its text does not fit in size.
    if (normaliseDNString(normalised, dn, size) != 0) {
        SVXOD_TRACE(1, "\nFailed to normalise DN recipient's DN string: %s\n", dn);
        RK_MESSAGE(vxo_svc_handle, RK_VXO_IDUP, KLVDO2008E, dn, 0);
    } else {
        // The length excludes the NUL.
        gss_buffer_desc text{strlen(normalised), normalised};
        gss_name_t name = GSS_C_NO_NAME;
        SVXOD_TRACE_CALL("vtroxle_import_recipient_cert");
        // Looks the certificate up by DN for the toolkit credential and returns a name handle for
        // it.
        int result = svxodOxleIdup.vtroxle_import_recipient_cert(credentials->toolkitCredential, &text, nullptr,
                                                                 nullptr, nullptr, nullptr, &name);
        SVXOD_TRACE_RESULT("vtroxle_import_recipient_cert", result, 0);
        if (result != 0) {
            RK_MESSAGE(vxo_svc_handle, RK_VXO_IDUP, KLVDO2008E, normalised, result);
            SVXOD_TRACE(1, "\nvtroxle_import_recipient_cert for \"%s\" failed, result: %d\n", normalised, result);
            for (int v : kValidationFailed)
                if (result == v)
                    RK_MESSAGE(vxo_svc_handle, RK_VXO_IDUP, KLVDO2031E);
        } else {
            OM_uint32 minor = 0, ignored = 0;
            SVXOD_TRACE_CALL("idup_add_name_set_member");
            // The same count goes to every call; makeTarget refuses the target when it is still 0
            // after the loop.
            OM_uint32 status = svxodOxleIdup.idup_add_name_set_member(target->targ_names, name, &minor, count);
            SVXOD_TRACE_RESULT("idup_add_name_set_member", status, minor);
            // The name is released whether or not it joined the set.
            svxodOxleIdup.gss_release_name(&ignored, &name);
            if (status != 0) {
                RK_MESSAGE(vxo_svc_handle, RK_VXO_IDUP, KLVDO2009E, dn, (int)status, (int)minor);
                SVXOD_TRACE(1, "\nFailed to add \"%s\" to the list.\n", dn);
            }
            ok = status == 0;
        }
    }
    free(normalised);
    return ok;
}

// The recipients of a privacy policy: encryption QoP and target.
bool makeTarget(const SvxodProtectionInfo *info, SvxodCredentials *credentials, SvxodProtectionOptions *block)
{
    // An unknown encryption code fails before anything is allocated.
    if (!svxodEncQop(info->encAlg, &block->options->enc_qop_alg)) {
        RK_MESSAGE(vxo_svc_handle, RK_VXO_IDUP, KLVDO2006E, (int)info->encAlg);
        return false;
    }
    OM_uint32 minor = 0;
    SVXOD_TRACE_CALL("idup_alloc_target_info");
    // The target is allocated before the recipients are checked, so on failure it stays in the
    // block for the caller's releaseObjects.
    block->target = svxodOxleIdup.idup_alloc_target_info(&minor);
    SVXOD_TRACE_RESULT("idup_alloc_target_info", block->target == nullptr, minor);
    // A non-zero minor status also counts as failure, even when a target came back.
    if (block->target == nullptr || minor != 0) {
        SVXOD_TRACE(1, "\nFailed to allocate target_info.\n");
        RK_MESSAGE(vxo_svc_handle, RK_VXO_IDUP, KLVDO2001E, "target_info", (int)minor);
        return false;
    }
    // A null list and a list whose first entry is null are refused alike.
    if (info->recipients == nullptr || info->recipients[0] == nullptr) {
        RK_MESSAGE(vxo_svc_handle, RK_VXO_IDUP, KLVDO2007E);
        SVXOD_TRACE(1, "\nRecipients is a null pointer or an empty list\n");
        return false;
    }
    if (credentials == nullptr) {
        SVXOD_TRACE(1, "\nNo credentials to import the recipients with\n");
        return false;
    }
    OM_uint32 count = 0;
    // Stops at the first recipient that fails; those already added stay in the target and are
    // released with the block.
    for (char **dn = info->recipients; *dn != nullptr; dn++)
        if (!addRecipient(credentials, block->target, *dn, &count))
            return false;
    if (count == 0)
        return false;
    SVXOD_TRACE(9, "\nAdded #%d recipients to the list\n", (int)count);
    return true;
}

bool makeOptions(const SvxodProtectionInfo *info, SvxodCredentials *credentials, SvxodProtectionOptions *block,
                 int output)
{
    OM_uint32 minor = 0;
    SVXOD_TRACE_CALL("idup_se_alloc_protect_options");
    // Stored in the block even on failure, so the caller's cleanup releases it.
    block->options = svxodOxleIdup.idup_se_alloc_protect_options(&minor);
    SVXOD_TRACE_RESULT("idup_se_alloc_protect_options", block->options == nullptr, minor);
    if (block->options == nullptr || minor != 0) {
        SVXOD_TRACE(1, "\nFailed to allocate protect_options.\n");
        RK_MESSAGE(vxo_svc_handle, RK_VXO_IDUP, KLVDO2001E, "IDUP_Protect_Options", (int)minor);
        return false;
    }
    idup_se_protect_options *o = block->options;
    // Privacy signs and encrypts; any other quality only signs.
    o->protect_operation = info->qop == SVXOD_QOP_PRIVACY ? VTR_PROTECT_SIGN_ENCRYPT : VTR_PROTECT_SIGN;
    // Stays 0 unless makeTarget sets the encryption QoP.
    o->enc_qop_alg = 0;
    if (!svxodSignQop(info->signAlg, &o->sign_qop_alg)) {
        RK_MESSAGE(vxo_svc_handle, RK_VXO_IDUP, KLVDO2005E, (int)info->signAlg);
        return false;
    }
    // Only an output open under privacy needs recipients; otherwise credentials is not used and
    // may be null.
    if (output != 0 && info->qop == SVXOD_QOP_PRIVACY)
        return makeTarget(info, credentials, block);
    return true;
}

// Releases one toolkit object of a block and clears its handle; with warn,
// a refused release is a warning naming it, else a trace.
template <class T>
void releaseOne(T **handle, OM_uint32 (*release)(OM_uint32 *, T **), const char *name, bool warn)
{
    OM_uint32 minor = 0;
    // Released only when present; the handle is cleared either way.
    if (*handle != nullptr && release(&minor, handle) != 0) {
        if (warn)
            RK_MESSAGE(vxo_svc_handle, RK_VXO_IDUP, KLVDO2002W, name, (int)minor);
        else
            SVXOD_TRACE(1, "\nFailed to release %s.\n", name);
    }
    *handle = nullptr;
}

void releaseObjects(SvxodProtectionOptions *block, bool warn)
{
    // The target is released before the options.
    releaseOne(&block->target, svxodOxleIdup.idup_release_target_info, "target_info", warn);
    releaseOne(&block->options, svxodOxleIdup.idup_se_release_protect_options, "prot_options", warn);
}

} // namespace

extern "C" int svxodInitializeProtectionSettings(const SvxodProtectionInfo *info, SvxodCredentials *credentials,
                                                 SvxodProtectionOptions **options, int output)
{
    SVXOD_TRACE_ENTRY(6);
    int rc = 2;
    // Cleared first so that every failure leaves *options null.
    if (options != nullptr)
        *options = nullptr;
    // Without a bound toolkit nothing may call through the table.
    if (!svxodToolkitBound()) {
        RK_MESSAGE(vxo_svc_handle, RK_VXO_IDUP, KLVDO2027E);
    } else if (info == nullptr || options == nullptr) {
        SVXOD_TRACE(1, "\nIllegal parameters\n");
    } else {
        // calloc leaves both handles null, so releaseObjects skips whatever was never allocated.
        SvxodProtectionOptions *block = static_cast<SvxodProtectionOptions *>(calloc(1, sizeof *block));
        if (block == nullptr) {
            RK_MESSAGE(vxm_svc_handle, 0, KLVDM1001E);
        } else if (makeOptions(info, credentials, block, output)) {
            *options = block;
            rc = 0;
        } else {
            // Cleanup after a failed build warns, while svxodReleaseOptions only traces.
            releaseObjects(block, true);
            free(block);
        }
    }
    SVXOD_TRACE_EXIT_STATUS(6, rc);
    return rc;
}

extern "C" void svxodReleaseOptions(SvxodProtectionOptions **options)
{
    SVXOD_TRACE_ENTRY(6);
    if (options != nullptr && *options != nullptr) {
        // Unbound, the toolkit's objects went with it.
        if (svxodToolkitBound())
            releaseObjects(*options, false);
        // The block is freed whether or not the toolkit is still bound.
        free(*options);
        *options = nullptr;
    }
    SVXOD_TRACE_EXIT(6);
}
