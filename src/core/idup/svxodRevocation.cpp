// OCSP and CRL settings: each value given in keystore.conf becomes a
// credential attribute of the toolkit credential.
#include "core/idup/svxodCredentials.h"

#include "core/idup/svxod.h"
#include "core/idup/svxodTrace.h"

#include <cstddef>

namespace {

// Reasons that initSettings stores through *reason; 0 means every given setting was applied.
const int32_t kReasonUnexpected = 2195;
const int32_t kReasonNotAuthorized = 2035;
const int32_t kReasonSecurityError = 2063;
const int32_t kReasonNotTurnedOn = 2321;
const int32_t kReasonNotSupported = 2497;

// How a record field becomes an attribute.
enum Kind {
    ENABLE,   // tri-state: on sets true, off sets false
    DISABLE,  // tri-state: on sets false, off sets true
    LOGICAL,  // -1 not given, else the value
    INTEGER,  // -1 not given, else the value
    BUFFER    // empty not given, else the whole field
};

// One table row: where a field lies in the config record, how it is read, which credential
// attribute it sets and the attribute's name for traces.
struct Setting {
    Kind kind;
    size_t offset;
    size_t size; // of a BUFFER field
    vtroxle_cred_attr attribute;
    const char *name;
};

// Numeric rows get size 0, as apply reads them as an int32_t; #attr turns the attribute into the
// text traced on success or failure.
#define NUMBER(kind, record, member, attr) {kind, offsetof(record, member), 0, attr, #attr}
// sizeof on a member reached through a null pointer is unevaluated, so nothing is dereferenced;
// the size is the whole fixed-size field.
#define FIELD(record, member, attr) \
    {BUFFER, offsetof(record, member), sizeof(static_cast<record *>(nullptr)->member), attr, #attr}

// Rows are applied in this order, and the first refusal stops the walk, so rows before it stay set
// on the credential.
const Setting kOcsp[] = {
    NUMBER(ENABLE, SvxouOcspConfig, enable, OCSP_ENABLE),
    FIELD(SvxouOcspConfig, url, OCSP_URL),
    FIELD(SvxouOcspConfig, proxyHost, OCSP_PROXY_SERVER_NAME),
    NUMBER(INTEGER, SvxouOcspConfig, proxyPort, OCSP_PROXY_SERVER_PORT),
    NUMBER(LOGICAL, SvxouOcspConfig, nonceGeneration, OCSP_NONCE_GENERATION_ENABLE),
    NUMBER(LOGICAL, SvxouOcspConfig, nonceCheck, OCSP_NONCE_CHECK_ENABLE),
    NUMBER(INTEGER, SvxouOcspConfig, nonceSize, OCSP_NONCE_SIZE),
    NUMBER(LOGICAL, SvxouOcspConfig, retrieveWithGet, OCSP_RETRIEVE_VIA_GET),
    NUMBER(INTEGER, SvxouOcspConfig, maxResponseSize, OCSP_MAX_RESPONSE_SIZE),
    NUMBER(INTEGER, SvxouOcspConfig, cacheSize, OCSP_CLIENT_CACHE_SIZE),
    NUMBER(INTEGER, SvxouOcspConfig, timeout, OCSP_TIMEOUT),
};

// cdp is a DISABLE row: ON clears URI_CDP_DISABLE (CDP used), OFF sets it.
const Setting kCrl[] = {
    NUMBER(DISABLE, SvxouCrlConfig, cdp, URI_CDP_DISABLE),
    NUMBER(INTEGER, SvxouCrlConfig, ldapVersion, LDAP_SERVER_VERSION),
    FIELD(SvxouCrlConfig, ldapHost, LDAP_SERVER),
    NUMBER(INTEGER, SvxouCrlConfig, ldapPort, LDAP_SERVER_PORT),
    FIELD(SvxouCrlConfig, ldapUser, LDAP_USER),
    FIELD(SvxouCrlConfig, ldapPassword, LDAP_USER_PW),
    FIELD(SvxouCrlConfig, ldapLibrary, LDAP_DRIVER_PATH),
    NUMBER(INTEGER, SvxouCrlConfig, ldapCacheLifetime, CRL_CACHE_ENTRY_LIFETIME),
    NUMBER(INTEGER, SvxouCrlConfig, ldapCacheSize, CRL_CACHE_SIZE),
    FIELD(SvxouCrlConfig, proxyHost, HTTP_PROXY_SERVER_NAME),
    NUMBER(INTEGER, SvxouCrlConfig, proxyPort, HTTP_PROXY_SERVER_PORT),
    NUMBER(INTEGER, SvxouCrlConfig, maxResponseSize, HTTP_CDP_MAX_RESPONSE_SIZE),
    NUMBER(INTEGER, SvxouCrlConfig, timeout, HTTP_CDP_TIMEOUT),
    NUMBER(INTEGER, SvxouCrlConfig, httpCacheSize, HTTP_CRL_CACHE_SIZE),
};

// Sets one attribute when its value is given: 1 not given, 0 set, 2 refused.
int apply(oxle_cred_id_t credential, const Setting &s, const void *record)
{
    // at points into the record at this row's offset; the record type is known only through the
    // table.
    const char *at = static_cast<const char *>(record) + s.offset;
    // BUFFER fields are text, so no int32_t is read from them.
    const int32_t number = s.kind == BUFFER ? 0 : *reinterpret_cast<const int32_t *>(at);
    int rc = 0;
    switch (s.kind) {
    case ENABLE:
    case DISABLE:
        if (number == SVXOU_TRI_NOT_GIVEN)
            return 1;
        // The attribute is true when the value is ON for an ENABLE row or not ON for a DISABLE
        // row. Example: DISABLE with OFF gives (false == false), which is true.
        rc = svxodOxleIdup.vtroxle_cred_set_bool(credential, s.attribute, (number == SVXOU_TRI_ON) == (s.kind == ENABLE));
        break;
    case LOGICAL:
        if (number == -1)
            return 1;
        // Any value other than -1 is passed on as is, without range checks.
        rc = svxodOxleIdup.vtroxle_cred_set_bool(credential, s.attribute, number);
        break;
    case INTEGER:
        if (number == -1)
            return 1;
        rc = svxodOxleIdup.vtroxle_cred_set_int(credential, s.attribute, number);
        break;
    case BUFFER: {
        // An empty first character means not given, even if later bytes are non-zero.
        if (at[0] == '\0')
            return 1;
        // The whole field, the text followed by its NULs.
        gss_buffer_desc field{s.size, const_cast<char *>(at)};
        // The length is the field size, not the text length, so trailing NULs are passed too.
        rc = svxodOxleIdup.vtroxle_cred_set_buf(credential, s.attribute, &field);
        break;
    }
    }
    // Any non-zero toolkit result counts as a refusal; the attribute name is traced and
    // initSettings stops.
    if (rc != 0) {
        SVXOD_TRACE(2, "Failed to set %s\n", s.name);
        return 2;
    }
    SVXOD_TRACE(1, "Succesfully set %s\n", s.name);
    return 0;
}

// The common frame of both settings; switchedOff tells whether the record
// turns the mechanism off without naming a server.
template <size_t N>
int initSettings(SvxodCredentials *credentials, const void *record, bool switchedOff, const char *offTrace,
                 const Setting (&settings)[N], int32_t *reason)
{
    // Without a reason pointer nothing else is checked or reported beyond the trace.
    if (reason == nullptr) {
        SVXOD_TRACE(1, "Illegal parameters: pReason is NULL\n");
        return 2;
    }
    if (record == nullptr) {
        SVXOD_TRACE(1, "Illegal parameters\n");
        *reason = kReasonUnexpected;
        return 2;
    }
    // A switched-off mechanism returns 1 with reason 2321 before the credentials are checked, so
    // it needs no credential.
    if (switchedOff) {
        SVXOD_TRACE(1, "%s\n", offTrace);
        *reason = kReasonNotTurnedOn;
        return 1;
    }
    if (credentials == nullptr || credentials->toolkitCredential == nullptr) {
        *reason = kReasonNotAuthorized;
        return 2;
    }
    // Without the six credential-attribute operations none of the rows could be applied.
    if (svxodIsOxleCrlSupported() != 0) {
        RK_MESSAGE(vxo_svc_handle, RK_VXO_IDUP, KLVDO2029E);
        *reason = kReasonNotSupported;
        return 2;
    }
    *reason = 0;
    for (const Setting &s : settings) {
        if (apply(credentials->toolkitCredential, s, record) == 2) {
            *reason = kReasonSecurityError;
            return 2;
        }
    }
    // A record with no value given still returns 0.
    return 0;
}

} // namespace

// Returns 0 only when all six optional credential-attribute entries were bound; the first null one
// is traced and gives 2.
extern "C" int svxodIsOxleCrlSupported(void)
{
    // Entries are cast to const void * so one loop checks function pointers of different types.
    const struct {
        const void *entry;
        const char *name;
    } entries[] = {
        {reinterpret_cast<const void *>(svxodOxleIdup.vtroxle_cred_get_int), "vtroxle_cred_get_int"},
        {reinterpret_cast<const void *>(svxodOxleIdup.vtroxle_cred_set_int), "vtroxle_cred_set_int"},
        {reinterpret_cast<const void *>(svxodOxleIdup.vtroxle_cred_get_bool), "vtroxle_cred_get_bool"},
        {reinterpret_cast<const void *>(svxodOxleIdup.vtroxle_cred_set_bool), "vtroxle_cred_set_bool"},
        {reinterpret_cast<const void *>(svxodOxleIdup.vtroxle_cred_get_buf), "vtroxle_cred_get_buf"},
        {reinterpret_cast<const void *>(svxodOxleIdup.vtroxle_cred_set_buf), "vtroxle_cred_set_buf"},
    };
    for (const auto &e : entries) {
        if (e.entry == nullptr) {
            SVXOD_TRACE(1, "%s not found\n", e.name);
            return 2;
        }
    }
    return 0;
}

extern "C" int svxodInitOcsp(SvxodCredentials *credentials, const SvxouOcspConfig *config, int32_t *reason)
{
    SVXOD_TRACE_ENTRY(6);
    // Off only when enable is explicitly OFF and no URL is given. Enable not given with an empty
    // URL still applies the other rows. A null config gives false, so initSettings reports it as
    // illegal.
    const bool off = config != nullptr && config->enable == SVXOU_TRI_OFF && config->url[0] == '\0';
    int rc = initSettings(credentials, config, off, "OCSP not turned on", kOcsp, reason);
    SVXOD_TRACE_EXIT_STATUS(6, rc);
    return rc;
}

extern "C" int svxodInitCrl(SvxodCredentials *credentials, const SvxouCrlConfig *config, int32_t *reason)
{
    SVXOD_TRACE_ENTRY(6);
    // Same rule as OCSP: CDP explicitly OFF and no LDAP host; an LDAP host given keeps CRL on even
    // with CDP off.
    const bool off = config != nullptr && config->cdp == SVXOU_TRI_OFF && config->ldapHost[0] == '\0';
    int rc = initSettings(credentials, config, off, "CRL not turned on", kCrl, reason);
    SVXOD_TRACE_EXIT_STATUS(6, rc);
    return rc;
}
