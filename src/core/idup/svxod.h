/* Protection engine: the cryptographic toolkit's entry-point table and its
 * binding (toolkit location, loading and unloading).
 *
 * Every part of the engine calls the toolkit only through svxodOxleIdup, and
 * only while svxodToolkitBound() says the table is bound. */
#ifndef SVXOD_H
#define SVXOD_H

#include <stdint.h>

#include "ventrel_idup.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Length of the queue-manager name field (blank padded). */
#define SVXOD_QM_NAME_LENGTH 48

/* Process modes: how the exit bound the queuing calls. */
#define SVXOD_MODE_LIBRARY       0 /* loaded library with message-property calls */
#define SVXOD_MODE_IEP           1 /* the queue manager's entry-point block      */
#define SVXOD_MODE_LIBRARY_NO_MP 2 /* loaded library without them                */

/* The bound toolkit. version: 7 or 8 once bound, -1 after a failed load, 0
 * before any load and after unbinding. The mandatory entries are all set
 * when bound; an optional one (vtroxle_cred_*) may be null. */
typedef struct SvxodOxleIdupTable {
    int32_t version;
    oxle_establish_creds_fn oxle_establish_creds;
    oxle_abolish_creds_fn oxle_abolish_creds;
    gss_release_cred_fn gss_release_cred;
    gss_import_name_fn gss_import_name;
    gss_release_name_fn gss_release_name;
    gss_release_buffer_fn gss_release_buffer;
    gss_create_empty_oid_set_fn gss_create_empty_oid_set;
    gss_release_oid_set_fn gss_release_oid_set;
    idup_establish_env_fn idup_establish_env;
    idup_abolish_env_fn idup_abolish_env;
    idup_se_singlebuffer_protect_fn idup_se_singlebuffer_protect;
    idup_se_singlebuffer_unprotect_fn idup_se_singlebuffer_unprotect;
    idup_acquire_cred_with_auth_fn idup_acquire_cred_with_auth;
    idup_se_alloc_protect_options_fn idup_se_alloc_protect_options;
    idup_se_release_protect_options_fn idup_se_release_protect_options;
    idup_se_alloc_pidu_information_fn idup_se_alloc_pidu_information;
    idup_se_release_pidu_information_fn idup_se_release_pidu_information;
    idup_add_name_set_member_fn idup_add_name_set_member;
    idup_alloc_target_info_fn idup_alloc_target_info;
    idup_release_target_info_fn idup_release_target_info;
    OXLEGetOID_fn OXLEGetOID;
    vtroxle_open_pkcs11token_fn vtroxle_open_pkcs11token;
    vtroxle_close_pkcs11token_fn vtroxle_close_pkcs11token;
    vtroxle_import_name_fn vtroxle_import_name;
    vtroxle_import_recipient_cert_fn vtroxle_import_recipient_cert;
    vtroxle_add_pkcs11token_to_creds_fn vtroxle_add_pkcs11token_to_creds;
    vtroxle_add_pkcs11token_algorithm_fn vtroxle_add_pkcs11token_algorithm;
    vtroxle_cred_get_int_fn vtroxle_cred_get_int;
    vtroxle_cred_set_int_fn vtroxle_cred_set_int;
    vtroxle_cred_get_bool_fn vtroxle_cred_get_bool;
    vtroxle_cred_set_bool_fn vtroxle_cred_set_bool;
    vtroxle_cred_get_buf_fn vtroxle_cred_get_buf;
    vtroxle_cred_set_buf_fn vtroxle_cred_set_buf;
} SvxodOxleIdupTable;

extern SvxodOxleIdupTable svxodOxleIdup;

/* Chooses the toolkit version and directory (environment, process mode, the
 * queuing product's configuration files, the queue manager's value query),
 * loads the toolkit and binds svxodOxleIdup. qmName: the 48-character name
 * field, blank padded (all blanks: no name), or null. valueQueryRef: the
 * reserved pointer of the queue manager's entry-point block, or null.
 * Returns 0 when bound, 2 when not. Once per process, under the caller's
 * lock. */
int svxodInitialize(int32_t processMode, const char *qmName, void *valueQueryRef);

/* Unbinds: clears the table (version 0), then closes the toolkit and the
 * threads library, each only if open. */
void svxodDestroy(void);

/* The toolkit directory from the queue manager's value query 41, reached
 * through the guarded walk from valueQueryRef; buffer is cleared to size
 * first. Returns 0 or 2 (message KLVDO2035E). */
int svxodGetVtrLocation(void *valueQueryRef, char *buffer, int16_t size);

/* 1 when the table is bound (version 7 or 8), else 0. */
int svxodToolkitBound(void);

#ifdef __cplusplus
}
#endif

#endif
