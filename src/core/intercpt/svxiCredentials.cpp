// The process credentials and their OCSP and CRL settings: acquired at the
// first protected open, tried again at the next one after a failure, never
// released; and each protected connection's unprotect flags.
#include "core/intercpt/svxiCredentials.h"

#include "core/idup/svxodProtect.h"
#include "core/usermap/svxou.h"
#include "util/rkvxsvc/rk_svc.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <pthread.h>
#include <string.h>

namespace {

#define SVXI_TRACE(level, format, ...) \
    RK_TRACE(vxm_svc_handle, RK_VXM_VXOPEN, level, format, ##__VA_ARGS__)

const VXLONG kReasonNotAuthorized = 2035;
const VXLONG kReasonSecurityError = 2063;

struct Credentials {
    int ready;                   // 1 once acquired
    SvxodCredentials *handles;   // written once under the mutex, read after
};

Credentials credentials;
int setUpComplete;               // 1 once the OCSP and CRL settings are applied
int32_t ocspUnknown;             // SVXOU_UNKNOWN_* of the applied OCSP settings
int32_t crlLogLevel;             // largest "log" of the applied settings
SvxodProtectionInfo ownSigner;   // the signer name of this process's messages
int ownSignerKnown;              // 1 once ownSigner holds it
pthread_once_t credsInitOnce = PTHREAD_ONCE_INIT;
pthread_mutex_t svxiCredsMutex;
int credsMutexInitialized;

void initCredsMutex()
{
    pthread_mutex_init(&svxiCredsMutex, nullptr);
    credsMutexInitialized = 1;
}

// A record holding a PIN or password: wiped when it goes.
template <typename Record>
struct Wiped {
    Record record{};
    ~Wiped() { explicit_bzero(&record, sizeof record); }
};

int acquire(const char *keystore, const char *label, const char *library, const char *token, const char *pin,
            const char *secondary)
{
    SvxodCredentials *made = nullptr;
    int rc = svxodGetCredentials(keystore, label, library, token, pin, secondary, &made);
    if (rc == 0)
        __atomic_store_n(&credentials.handles, made, __ATOMIC_RELEASE);
    return rc;
}

// Acquires the credentials from the token or, without pkcs11 keys, from the
// key database; sets the ready flag on success.
void svxiGetCredentials()
{
    credentials.ready = 0;
    // Records of several kilobytes, kept off the stack of the caller's thread.
    auto p11 = std::make_unique<Wiped<SvxouPkcs11Config>>();
    int rc = svxouGetPkcs11Config(&p11->record);
    if (rc == SVXOU_OK) {
        const SvxouPkcs11Config &p = p11->record;
        SVXI_TRACE(9,
                   "PKCS#11 mapping performed: library is %s, token label is %s, certificate label is %s, "
                   "secondary keystore is %s\n",
                   p.library, p.token, p.certificate, p.secondaryKeystore);
        rc = acquire(SVXOD_PKCS11_KEYSTORE, p.certificate, p.library, p.token, p.tokenPin, p.secondaryKeystore);
    } else if (rc == SVXOU_UNPARSABLE || rc == SVXOU_UNREADABLE) {
        SVXI_TRACE(1, "Parsing error on keystore.conf. Not trying other security providers.\n");
        return;
    } else if (rc == SVXOU_BAD_KEYS) {
        SVXI_TRACE(1, "Errors in pkcs11 provider configuration. Not trying other security providers.\n");
        return;
    } else {
        SVXI_TRACE(1, "PKCS#11 mapping not found, trying CMS\n");
        auto cms = std::make_unique<Wiped<SvxouCmsConfig>>();
        rc = svxouGetCmsConfig(&cms->record);
        if (rc != SVXOU_OK) {
            // Neither provider: the administrator learns which key to add.
            if (rc == SVXOU_NO_PROVIDER)
                RK_MESSAGE(vxo_svc_handle, RK_VXO_USERMAP, KLVDO2503E, "cms.keystore");
            SVXI_TRACE(1, "CMS mapping failed\n");
            return;
        }
        SVXI_TRACE(9, "CMS mapping performed %s %s\n", cms->record.keystore, cms->record.certificate);
        rc = acquire(cms->record.keystore, cms->record.certificate, nullptr, nullptr, nullptr, nullptr);
    }
    if (rc != 0) {
        SVXI_TRACE(1, "Failed to initialize crypto engine\n");
        return;
    }
    SVXI_TRACE(1, "Credentials initialized successfully\n");
    credentials.ready = 1;
}

// The frame of both revocation steps: read the record (no keys: nothing to
// do), apply it to the credentials and, when the mechanism is on, keep what
// the unprotect flags need. 0 or the failing status.
template <typename Record>
int applySettings(int (*read)(Record *), int (*apply)(SvxodCredentials *, const Record *, int32_t *),
                  void (*keep)(const Record &), const char *what, uint32_t configFailed, uint32_t enableFailed)
{
    auto wiped = std::make_unique<Wiped<Record>>();
    int rc = read(&wiped->record);
    if (rc == SVXOU_NO_PROVIDER) {
        SVXI_TRACE(1, "No %s configuration found.\n", what);
        return 0;
    }
    if (rc != SVXOU_OK) {
        SVXI_TRACE(1, "%s configuration is incorrect.\n", what);
        rk_svc_printf_withfile(vxm_svc_handle, __FILE__, __LINE__, "", RK_VXM_GENERAL, RK_SVC_ERROR, configFailed);
        return rc;
    }
    int32_t reason = 0;
    rc = apply(credentials.handles, &wiped->record, &reason);
    if (rc == 2) {
        SVXI_TRACE(1, "failed to enable %s\n", what);
        rk_svc_printf_withfile(vxm_svc_handle, __FILE__, __LINE__, "", RK_VXM_GENERAL, RK_SVC_ERROR, enableFailed);
        return 2;
    }
    if (rc == 0)
        keep(wiped->record);
    return 0;
}

void raiseLogLevel(int32_t log)
{
    if (log > crlLogLevel)
        crlLogLevel = log;
}

void keepOcsp(const SvxouOcspConfig &r)
{
    ocspUnknown = r.unknown;
    raiseLogLevel(r.log);
}

void keepCrl(const SvxouCrlConfig &r)
{
    raiseLogLevel(r.log);
}

int svxiInitOcsp()
{
    return applySettings(svxouGetOcspConfig, svxodInitOcsp, keepOcsp, "OCSP", KLVDM1006E, KLVDM1008E);
}

int svxiInitCrl()
{
    return applySettings(svxouGetCrlConfig, svxodInitCrl, keepCrl, "CRL", KLVDM1007E, KLVDM1009E);
}

// The unprotect flags of a connection from the applied settings.
void setUnprotectFlags(ConnContext *pConn, int32_t unknown, int32_t logLevel)
{
    if (unknown == SVXOU_UNKNOWN_REJECT) {
        pConn->unprotectFlags |= SVXI_UNPROTECT_REJECT_OCSP_UNKNOWN;
        SVXI_TRACE(1, "Setting OCSP status UNKNOWN to DENY\n");
    } else if (unknown == SVXOU_UNKNOWN_WARN) {
        pConn->unprotectFlags |= SVXI_UNPROTECT_WARN_OCSP_UNKNOWN;
        SVXI_TRACE(1, "Setting OCSP status UNKNOWN to WARN\n");
    } else {
        pConn->unprotectFlags &= ~(SVXI_UNPROTECT_WARN_OCSP_UNKNOWN | SVXI_UNPROTECT_REJECT_OCSP_UNKNOWN);
        SVXI_TRACE(1, "default: Setting OCSP status UNKNOWN to ACCEPT\n");
    }
    if (logLevel != 0)
        pConn->unprotectFlags |= SVXI_UNPROTECT_VALIDATION_LOG;
}

// The signer name a getter's toolkit reports for this process's messages:
// that of a probe signed and verified with the process credentials. 0 or 2.
int probeOwnSigner(int32_t signAlg, SvxodProtectionInfo *own)
{
    SvxodProtectionInfo info;
    memset(&info, 0, sizeof info);
    info.qop = SVXOD_QOP_INTEGRITY;
    info.signAlg = signAlg;
    SvxodProtectionOptions *options = nullptr;
    if (svxodInitializeProtectionSettings(&info, credentials.handles, &options, 0) != 0)
        return 2;
    static const char kProbe[] = "signer";
    unsigned char *token = nullptr, *clear = nullptr;
    int32_t tokenLength = 0, clearLength = 0, cc = 0, reason = 0;
    int rc = svxodProtectMessage(credentials.handles, &info, options, kProbe, sizeof kProbe - 1, &token,
                                 &tokenLength, &cc, &reason);
    svxodReleaseOptions(&options);
    if (rc == 0)
        rc = svxodUnProtectMessage(credentials.handles, token, tokenLength, &clear, &clearLength, 0, own, &cc,
                                   &reason);
    free(token);
    free(clear);
    return rc;
}

} // namespace

extern "C" int svxiGetOwnSigner(int32_t signAlg, SvxodProtectionInfo *own)
{
    pthread_once(&credsInitOnce, initCredsMutex);
    pthread_mutex_lock(&svxiCredsMutex);
    int rc = 2;
    if (!credentials.ready) {
        SVXI_TRACE(1, "No credentials to sign with\n");
    } else if (ownSignerKnown || (rc = probeOwnSigner(signAlg, &ownSigner)) == 0) {
        ownSignerKnown = 1;
        *own = ownSigner;
        rc = 0;
    }
    pthread_mutex_unlock(&svxiCredsMutex);
    return rc;
}

extern "C" int svxiSetUpProtectedOpen(ConnContext *pConn, PVXLONG pReason)
{
    RK_TRACE_ENTRY(vxm_svc_handle, RK_VXM_VXOPEN, 6);
    pthread_once(&credsInitOnce, initCredsMutex);
    pthread_mutex_lock(&svxiCredsMutex);
    if (!credentials.ready)
        svxiGetCredentials();
    if (credentials.ready && !setUpComplete && svxiInitOcsp() == 0 && svxiInitCrl() == 0)
        setUpComplete = 1;
    const int ready = credentials.ready, complete = setUpComplete;
    const int32_t unknown = ocspUnknown, logLevel = crlLogLevel;
    pthread_mutex_unlock(&svxiCredsMutex);
    int rc = 2;
    if (!ready) {
        *pReason = kReasonNotAuthorized;
    } else if (!complete) {
        *pReason = kReasonSecurityError;
    } else {
        setUnprotectFlags(pConn, unknown, logLevel);
        rc = 0;
    }
    RK_TRACE_EXIT_STATUS(vxm_svc_handle, RK_VXM_VXOPEN, 6, rc);
    return rc;
}

extern "C" SvxodCredentials *svxiGetProcessCredentials(void)
{
    return __atomic_load_n(&credentials.handles, __ATOMIC_ACQUIRE);
}

extern "C" void svxiDestroyCredsMutex(void)
{
    if (credsMutexInitialized) {
        pthread_mutex_destroy(&svxiCredsMutex);
        credsMutexInitialized = 0;
    }
}
