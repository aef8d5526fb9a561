/*
 * ventrel_idup.h - IDUP interface of the Ventrel toolkit (libvtr8oxleidup_64.so,
 * libvtr7oxleidup_64.so).
 *
 * GSS-API types follow the C bindings of RFC 2744, IDUP calls RFC 2479. The
 * library is loaded at run time; callers bind every entry point into a table of
 * the function-pointer types declared at the end of this file. Do not include a
 * system GSS-API header beside this one: the types would clash.
 *
 * Conventions:
 *  - Every call with a minor status writes it (0 on success). vtroxle_* calls
 *    return a minor code as their result, 0 for success.
 *  - Text inputs are read from exactly `length` bytes and end at the first NUL
 *    among them.
 *  - Releases accept a null pointer or a pointer to null and null the handle.
 *  - Buffers returned by the library are released with gss_release_buffer.
 */
#ifndef VENTREL_IDUP_H
#define VENTREL_IDUP_H

#include <stddef.h>
#include <stdint.h>
#include <time.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Types ---------------------------------------------------------------- */

typedef uint32_t OM_uint32;

typedef struct gss_buffer_desc_struct {
    size_t length;
    void *value;
} gss_buffer_desc, *gss_buffer_t;

/* elements: the DER contents octets of the object identifier */
typedef struct gss_OID_desc_struct {
    OM_uint32 length;
    void *elements;
} gss_OID_desc, *gss_OID;

typedef struct gss_OID_set_desc_struct {
    size_t count;
    gss_OID elements;
} gss_OID_set_desc, *gss_OID_set;

/* Opaque handles. A wrong or released handle gives minor OXLE_INVALID_HANDLE. */
typedef struct vtr_name_s *gss_name_t;          /* a name                       */
typedef struct vtr_idup_cred_s *gss_cred_id_t;  /* IDUP credential (signer)     */
typedef struct vtr_cred_s *oxle_cred_id_t;      /* toolkit credential           */
typedef struct vtr_env_s *idup_env_t;           /* IDUP environment             */
typedef struct vtr_token_s *vtroxle_token_t;    /* open PKCS#11 token           */
typedef struct vtr_name_set_s *idup_name_set_t; /* set of recipient names       */

typedef struct idup_se_protect_options_struct {
    OM_uint32 protect_operation; /* VTR_PROTECT_SIGN or VTR_PROTECT_SIGN_ENCRYPT */
    OM_uint32 sign_qop_alg;      /* VTR_QOP_SIGN_*                               */
    OM_uint32 enc_qop_alg;       /* VTR_QOP_ENC_*, 0 for signing only            */
} idup_se_protect_options;

typedef struct idup_target_info_struct {
    idup_name_set_t targ_names; /* the recipients */
} idup_target_info;

/* Protection information of an unprotected token. */
typedef struct idup_se_pidu_information_struct {
    idup_se_protect_options *protect_options; /* type and QoPs of the token      */
    gss_buffer_t originator_name;             /* signer's subject, UTF-8         */
    struct tm signing_time;                   /* UTC, tm_isdst 0                 */
    void *reserved;                           /* private to the library          */
} idup_se_pidu_information;

/* ---- Major status (RFC 2744) ---------------------------------------------- */

#define GSS_S_COMPLETE                 0u
#define GSS_S_BAD_MECH                 65536u
#define GSS_S_BAD_NAME                 131072u
#define GSS_S_BAD_NAMETYPE             196608u
#define GSS_S_BAD_SIG                  393216u
#define GSS_S_NO_CRED                  458752u
#define GSS_S_DEFECTIVE_TOKEN          589824u
#define GSS_S_FAILURE                  851968u
#define GSS_S_BAD_QOP                  917504u
#define GSS_S_CALL_INACCESSIBLE_READ   16777216u
#define GSS_S_CALL_INACCESSIBLE_WRITE  33554432u

#define GSS_C_INDEFINITE   0xFFFFFFFFu

#define GSS_C_NO_NAME        ((gss_name_t)0)
#define GSS_C_NO_BUFFER      ((gss_buffer_t)0)
#define GSS_C_NO_OID         ((gss_OID)0)
#define GSS_C_NO_OID_SET     ((gss_OID_set)0)
#define GSS_C_NO_CREDENTIAL  ((gss_cred_id_t)0)

/* ---- Minor status ---------------------------------------------------------- */

#define OXLE_MEMORY_FAILURE          1u  /* memory allocation failure             */
#define OXLE_INVALID_NAME            3u  /* name is invalid                       */
#define OXLE_VENTREL_ERROR           4u  /* other toolkit error                   */
#define OXLE_BAD_QOP_ALG             7u  /* bad quality of protection algorithm   */
#define OXLE_BAD_SIGN_ALG            8u  /* bad quality of signing algorithm      */
#define OXLE_BAD_PARAMETER          10u  /* bad input parameter                   */
#define OXLE_INVALID_HANDLE         11u  /* wrong or released handle              */
#define OXLE_NO_PRIVATE_KEY_ENTRY   12u  /* entry without private key             */
#define OXLE_BAD_ENTRY_TYPE         13u  /* entry of a kind not usable (non-RSA)  */
#define OXLE_DATABASE_ERROR         14u  /* key database or stash not usable      */
#define OXLE_BAD_CONTENT_TYPE       20u  /* token of another content type         */
#define OXLE_BAD_CONTENT_ENC_ALG    21u  /* unknown content-encryption algorithm  */
#define OXLE_MECH_NOT_SUPPORTED     24u  /* mechanism / name type OID not ours    */
#define OXLE_NO_DECRYPT_CERT        27u  /* no RecipientInfo for our certificate  */
#define OXLE_BAD_DIGEST_ALG         28u  /* unsupported digest algorithm          */
#define OXLE_ENV_CANNOT_SIGN        30u  /* private key not usable for signing    */
#define OXLE_NAME_NOT_FOUND         32u  /* no such entry                         */
#define OXLE_NO_SIGNER              33u  /* token without signer                  */
#define OXLE_MULTIPLE_SIGNERS       34u  /* more than one signer                  */
#define OXLE_BAD_NAMETYPE           36u  /* name type OID not valid               */
#define OXLE_ENV_CANNOT_DECRYPT     42u  /* private key not usable for decryption */
#define OXLE_DECRYPT_FAILED         43u  /* unable to decrypt                     */
#define OXLE_INVALID_PKCS7          44u  /* no signed attributes / signing time   */
#define OXLE_ENCRYPT_FAILED         47u  /* message encryption error              */
#define OXLE_TOKEN_NOT_PRESENT      50u  /* no PKCS#11 token with that label      */
#define OXLE_TOKEN_PIN_INVALID      52u  /* bad or locked PIN                     */
#define OXLE_PKCS11_NOT_LOADED      53u  /* module not loadable / relative path   */
#define OXLE_DECODING_ERROR         54u  /* not DER                               */
#define OXLE_SIGN_FAILED            55u  /* error during signing                  */
#define OXLE_VERIFY_FAILED          56u  /* bad signature or digest               */
#define OXLE_RECIPIENT_NOT_FOUND    57u  /* no certificate for the recipient DN   */
#define OXLE_CERT_NO_PRIVATE_KEY    58u  /* token certificate without key         */
#define OXLE_CERT_BAD_DATE          59u  /* certificate outside its dates         */
#define OXLE_CERT_NOT_VALID         60u  /* recipient failed validation           */
#define OXLE_SIGNER_NOT_VALID       62u  /* signer failed validation              */

/* ---- Protection types and qualities of protection ------------------------- */

#define VTR_PROTECT_SIGN           1u
#define VTR_PROTECT_SIGN_ENCRYPT   3u

#define VTR_QOP_SIGN_MD5       0x200u
#define VTR_QOP_SIGN_SHA1      0x300u
#define VTR_QOP_SIGN_SHA256    0x400u
#define VTR_QOP_SIGN_SHA384    0x500u
#define VTR_QOP_SIGN_SHA512    0x600u

#define VTR_QOP_ENC_RC2        0x300u
#define VTR_QOP_ENC_DES        0x400u
#define VTR_QOP_ENC_3DES       0x500u
#define VTR_QOP_ENC_AES128     0x700u
#define VTR_QOP_ENC_AES256     0x800u

/* OXLEGetOID indexes */
#define VTR_OID_KDB_LABEL_NAMETYPE 1 /* names "K\nlabel"; oxle_establish_creds */
#define VTR_OID_IDUP_MECH          7 /* the IDUP mechanism                     */

/* ---- Credential attributes --------------------------------------------------- */

typedef enum vtroxle_cred_attr {
    OCSP_URL                        = 221,
    OCSP_PROXY_SERVER_NAME          = 223,
    OCSP_PROXY_SERVER_PORT          = 312,
    OCSP_ENABLE                     = 426,
    OCSP_NONCE_CHECK_ENABLE         = 427,
    OCSP_NONCE_GENERATION_ENABLE    = 428,
    OCSP_NONCE_SIZE                 = 324,
    OCSP_RETRIEVE_VIA_GET           = 435,
    OCSP_MAX_RESPONSE_SIZE          = 315,
    OCSP_CLIENT_CACHE_SIZE          = 326,
    OCSP_TIMEOUT                    = 318,
    URI_CDP_DISABLE                 = 429,
    LDAP_SERVER_VERSION             = 314,
    LDAP_SERVER                     = 209,
    LDAP_SERVER_PORT                = 303,
    LDAP_USER                       = 210,
    LDAP_USER_PW                    = 211,
    LDAP_DRIVER_PATH                = 219,
    CRL_CACHE_ENTRY_LIFETIME        = 308,
    CRL_CACHE_SIZE                  = 309,
    HTTP_PROXY_SERVER_NAME          = 225,
    HTTP_PROXY_SERVER_PORT          = 317,
    HTTP_CDP_MAX_RESPONSE_SIZE      = 316,
    HTTP_CDP_TIMEOUT                = 319,
    HTTP_CRL_CACHE_SIZE             = 327,
    VALIDATION_LOG                  = 248, /* per thread: last operation's checks */
    UNKNOWNREVOCATIONSTATUS_SUBJECT = 224, /* per thread: undetermined subjects   */
    VALIDATIONFAIL_SUBJECT          = 235  /* per thread: first failing subject   */
} vtroxle_cred_attr;

/* ---- Entry points ------------------------------------------------------------- */

/* names, buffers, OID sets */
gss_OID   OXLEGetOID(int index);
OM_uint32 gss_import_name(OM_uint32 *minor, const gss_buffer_t name, const gss_OID name_type, gss_name_t *out);
int       vtroxle_import_name(const gss_buffer_t label, void *reserved, gss_name_t *out);
OM_uint32 gss_release_name(OM_uint32 *minor, gss_name_t *name);
OM_uint32 gss_create_empty_oid_set(OM_uint32 *minor, gss_OID_set *set);
OM_uint32 gss_release_oid_set(OM_uint32 *minor, gss_OID_set *set);
OM_uint32 gss_release_buffer(OM_uint32 *minor, gss_buffer_t buffer);

/* credentials, token, environment */
OM_uint32 oxle_establish_creds(const gss_buffer_t kdb, const gss_buffer_t password, const gss_OID oid, OM_uint32 *minor,
                               oxle_cred_id_t *cred);
OM_uint32 oxle_abolish_creds(OM_uint32 *minor, oxle_cred_id_t *cred);
int       vtroxle_open_pkcs11token(const gss_buffer_t library, const gss_buffer_t token_label, const gss_buffer_t pin,
                                   vtroxle_token_t *token);
int       vtroxle_add_pkcs11token_to_creds(oxle_cred_id_t cred, vtroxle_token_t token);
int       vtroxle_close_pkcs11token(vtroxle_token_t token);
OM_uint32 idup_acquire_cred_with_auth(gss_name_t name, oxle_cred_id_t auth, OM_uint32 time_req, const gss_OID mech,
                                      int usage, OM_uint32 *minor, gss_cred_id_t *cred, gss_OID_set *actual_mechs,
                                      gss_buffer_t info, OM_uint32 *time_rec);
OM_uint32 gss_release_cred(OM_uint32 *minor, gss_cred_id_t *cred);
OM_uint32 idup_establish_env(gss_cred_id_t cred, const gss_OID mech, void *policies, OM_uint32 time_req, void *reserved,
                             OM_uint32 *minor, idup_env_t *env, gss_OID *actual_mech, OM_uint32 *time_rec,
                             gss_OID_set *ret_services, const gss_OID_set req_services);
OM_uint32 idup_abolish_env(OM_uint32 *minor, idup_env_t *env);
int       vtroxle_add_pkcs11token_algorithm(idup_env_t env, vtroxle_token_t token);

/* protect */
idup_se_protect_options *idup_se_alloc_protect_options(OM_uint32 *minor);
OM_uint32 idup_se_release_protect_options(OM_uint32 *minor, idup_se_protect_options **opts);
idup_target_info *idup_alloc_target_info(OM_uint32 *minor);
OM_uint32 idup_release_target_info(OM_uint32 *minor, idup_target_info **target);
int       vtroxle_import_recipient_cert(oxle_cred_id_t cred, const gss_buffer_t dn, void *r1, void *r2, void *r3,
                                        void *r4, gss_name_t *name);
OM_uint32 idup_add_name_set_member(idup_name_set_t set, gss_name_t name, OM_uint32 *minor, OM_uint32 *count);
OM_uint32 idup_se_singlebuffer_protect(idup_env_t env, const idup_se_protect_options *opts,
                                       const idup_target_info *target, const gss_buffer_t in, OM_uint32 *minor,
                                       gss_buffer_t out, OM_uint32 *ignored);

/* unprotect */
idup_se_pidu_information *idup_se_alloc_pidu_information(OM_uint32 *minor);
OM_uint32 idup_se_release_pidu_information(OM_uint32 *minor, idup_se_pidu_information **pidu);
OM_uint32 idup_se_singlebuffer_unprotect(idup_env_t env, const gss_buffer_t token, void *reserved, OM_uint32 *minor,
                                         gss_buffer_t out, idup_se_pidu_information *pidu);

/* optional: credential attributes (not in version 7) */
int vtroxle_cred_get_int(oxle_cred_id_t cred, int attr, int32_t *value);
int vtroxle_cred_set_int(oxle_cred_id_t cred, int attr, int32_t value);
int vtroxle_cred_get_bool(oxle_cred_id_t cred, int attr, int *value);
int vtroxle_cred_set_bool(oxle_cred_id_t cred, int attr, int value);
int vtroxle_cred_get_buf(oxle_cred_id_t cred, int attr, gss_buffer_t value);
int vtroxle_cred_set_buf(oxle_cred_id_t cred, int attr, const gss_buffer_t value);

/* ---- Function-pointer types, one per entry point --------------------------- */

typedef gss_OID (*OXLEGetOID_fn)(int);
typedef OM_uint32 (*gss_import_name_fn)(OM_uint32 *, const gss_buffer_t, const gss_OID, gss_name_t *);
typedef int (*vtroxle_import_name_fn)(const gss_buffer_t, void *, gss_name_t *);
typedef OM_uint32 (*gss_release_name_fn)(OM_uint32 *, gss_name_t *);
typedef OM_uint32 (*gss_create_empty_oid_set_fn)(OM_uint32 *, gss_OID_set *);
typedef OM_uint32 (*gss_release_oid_set_fn)(OM_uint32 *, gss_OID_set *);
typedef OM_uint32 (*gss_release_buffer_fn)(OM_uint32 *, gss_buffer_t);
typedef OM_uint32 (*oxle_establish_creds_fn)(const gss_buffer_t, const gss_buffer_t, const gss_OID, OM_uint32 *,
                                             oxle_cred_id_t *);
typedef OM_uint32 (*oxle_abolish_creds_fn)(OM_uint32 *, oxle_cred_id_t *);
typedef int (*vtroxle_open_pkcs11token_fn)(const gss_buffer_t, const gss_buffer_t, const gss_buffer_t,
                                           vtroxle_token_t *);
typedef int (*vtroxle_add_pkcs11token_to_creds_fn)(oxle_cred_id_t, vtroxle_token_t);
typedef int (*vtroxle_close_pkcs11token_fn)(vtroxle_token_t);
typedef OM_uint32 (*idup_acquire_cred_with_auth_fn)(gss_name_t, oxle_cred_id_t, OM_uint32, const gss_OID, int,
                                                    OM_uint32 *, gss_cred_id_t *, gss_OID_set *, gss_buffer_t,
                                                    OM_uint32 *);
typedef OM_uint32 (*gss_release_cred_fn)(OM_uint32 *, gss_cred_id_t *);
typedef OM_uint32 (*idup_establish_env_fn)(gss_cred_id_t, const gss_OID, void *, OM_uint32, void *, OM_uint32 *,
                                           idup_env_t *, gss_OID *, OM_uint32 *, gss_OID_set *, const gss_OID_set);
typedef OM_uint32 (*idup_abolish_env_fn)(OM_uint32 *, idup_env_t *);
typedef int (*vtroxle_add_pkcs11token_algorithm_fn)(idup_env_t, vtroxle_token_t);
typedef idup_se_protect_options *(*idup_se_alloc_protect_options_fn)(OM_uint32 *);
typedef OM_uint32 (*idup_se_release_protect_options_fn)(OM_uint32 *, idup_se_protect_options **);
typedef idup_target_info *(*idup_alloc_target_info_fn)(OM_uint32 *);
typedef OM_uint32 (*idup_release_target_info_fn)(OM_uint32 *, idup_target_info **);
typedef int (*vtroxle_import_recipient_cert_fn)(oxle_cred_id_t, const gss_buffer_t, void *, void *, void *, void *,
                                                gss_name_t *);
typedef OM_uint32 (*idup_add_name_set_member_fn)(idup_name_set_t, gss_name_t, OM_uint32 *, OM_uint32 *);
typedef OM_uint32 (*idup_se_singlebuffer_protect_fn)(idup_env_t, const idup_se_protect_options *,
                                                     const idup_target_info *, const gss_buffer_t, OM_uint32 *,
                                                     gss_buffer_t, OM_uint32 *);
typedef idup_se_pidu_information *(*idup_se_alloc_pidu_information_fn)(OM_uint32 *);
typedef OM_uint32 (*idup_se_release_pidu_information_fn)(OM_uint32 *, idup_se_pidu_information **);
typedef OM_uint32 (*idup_se_singlebuffer_unprotect_fn)(idup_env_t, const gss_buffer_t, void *, OM_uint32 *,
                                                       gss_buffer_t, idup_se_pidu_information *);
typedef int (*vtroxle_cred_get_int_fn)(oxle_cred_id_t, int, int32_t *);
typedef int (*vtroxle_cred_set_int_fn)(oxle_cred_id_t, int, int32_t);
typedef int (*vtroxle_cred_get_bool_fn)(oxle_cred_id_t, int, int *);
typedef int (*vtroxle_cred_set_bool_fn)(oxle_cred_id_t, int, int);
typedef int (*vtroxle_cred_get_buf_fn)(oxle_cred_id_t, int, gss_buffer_t);
typedef int (*vtroxle_cred_set_buf_fn)(oxle_cred_id_t, int, const gss_buffer_t);

#ifdef __cplusplus
}
#endif

#endif /* VENTREL_IDUP_H */
