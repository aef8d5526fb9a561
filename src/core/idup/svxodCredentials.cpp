// The process credentials: acquisition from a key database or a PKCS#11
// token, the IDUP environment, release, and the diagnosis of a key database
// the toolkit refused.
#include "core/idup/svxodCredentials.h"

#include "core/idup/svxod.h"
#include "core/idup/svxodTrace.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The handles acquired so far; released in reverse on failure.
struct Acquired {
    vtroxle_token_t token = nullptr;
    oxle_cred_id_t toolkitCredential = nullptr;
    gss_cred_id_t idupCredential = nullptr;
};

bool given(const char *text)
{
    return text != nullptr && text[0] != '\0';
}

gss_buffer_desc textBuffer(const char *text, size_t extra)
{
    return gss_buffer_desc{strlen(text) + extra, const_cast<char *>(text)};
}

// Closes the token: 0, or the toolkit's result (KLVDO2015E written).
int closeToken(vtroxle_token_t token)
{
    SVXOD_TRACE_CALL("vtroxle_close_pkcs11token");
    int rc = svxodOxleIdup.vtroxle_close_pkcs11token(token);
    SVXOD_TRACE_RESULT("vtroxle_close_pkcs11token", rc, 0);
    if (rc != 0)
        RK_MESSAGE(vxo_svc_handle, RK_VXO_IDUP, KLVDO2015E, rc);
    return rc;
}

void abolishToolkitCredential(oxle_cred_id_t *credential)
{
    OM_uint32 minor = 0;
    SVXOD_TRACE_CALL("oxle_abolish_creds");
    OM_uint32 status = svxodOxleIdup.oxle_abolish_creds(&minor, credential);
    SVXOD_TRACE_RESULT("oxle_abolish_creds", status, minor);
    if (status != 0)
        SVXOD_TRACE(1, "Failed to abolish OXLE credentials.\n");
}

// The name of the key database's certificate: "K\nlabel" (no terminator
// counted), the empty name without a key database.
bool keyDatabaseName(const char *keyDatabase, const char *label, size_t labelLength, gss_buffer_desc *name)
{
    *name = gss_buffer_desc{0, nullptr};
    if (!given(keyDatabase))
        return true;
    const size_t kdbLength = strlen(keyDatabase);
    char *bytes = static_cast<char *>(malloc(kdbLength + 1 + labelLength + 1));
    if (bytes == nullptr)
        return false;
    memcpy(bytes, keyDatabase, kdbLength);
    bytes[kdbLength] = '\n';
    memcpy(bytes + kdbLength + 1, label, labelLength);
    bytes[kdbLength + 1 + labelLength] = '\0';
    *name = gss_buffer_desc{kdbLength + 1 + labelLength, bytes};
    return true;
}

// name + extension in a new buffer, or null (KLVDO0500E written).
char *joinPath(const char *name, const char *extension)
{
    const size_t n = strlen(name), e = strlen(extension);
    char *path = static_cast<char *>(malloc(n + e + 1));
    if (path == nullptr) {
        RK_MESSAGE(vxo_svc_handle, 0, KLVDO0500E);
        return nullptr;
    }
    memcpy(path, name, n);
    memcpy(path + n, extension, e + 1);
    return path;
}

// The toolkit reads a key database only from a regular file that group and
// others may not write, and a stash file only from a regular file of the
// process's user that group and others may not access. When K + extension,
// which opens, is not such a file: true, with the extension and the cause in
// insert (".sth (mode 644: open to group or others)").
bool refusedByItsMode(const char *k, const char *extension, mode_t forbidden, bool ownerOnly, char *insert,
                      size_t size)
{
    char *path = joinPath(k, extension);
    if (path == nullptr)
        return false;
    struct stat st;
    const bool looked = stat(path, &st) == 0;
    free(path);
    if (!looked)
        return false;
    const unsigned long mode = st.st_mode & 07777;
    if (!S_ISREG(st.st_mode))
        snprintf(insert, size, "%s (not a regular file)", extension);
    else if ((st.st_mode & forbidden) != 0)
        snprintf(insert, size, "%s (mode %03lo: open to group or others)", extension, mode);
    else if (ownerOnly && st.st_uid != geteuid())
        snprintf(insert, size, "%s (owned by user %ld, not by this process's user %ld)", extension,
                 static_cast<long>(st.st_uid), static_cast<long>(geteuid()));
    else
        return false;
    return true;
}

} // namespace

// 1 when name + extension opens for reading, else 0 with the error number of
// the failed open. Opened without waiting, so that a pipe in place of the
// file cannot hang the diagnosis.
extern "C" int svxodIsFileAccessible(const char *name, const char *extension, int *err)
{
    if (name == nullptr || extension == nullptr || err == nullptr)
        return 1;
    char *path = joinPath(name, extension);
    if (path == nullptr)
        return 1;
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    *err = fd < 0 ? errno : 0;
    if (fd < 0)
        SVXOD_TRACE(1, "Error accessing a file: %s %d\n", path, *err);
    else
        close(fd);
    free(path);
    return fd >= 0;
}

// Explains why the toolkit refused the key database from its files: 1 when
// a message was written or no key database was named, 0 when its files look
// usable. Files that open but whose kind, mode or owner the toolkit refuses
// are named with the cause after their extension.
extern "C" int svxodLogKeystoreAccessError(OM_uint32 minor, const gss_buffer_desc *keyDatabase)
{
    SVXOD_TRACE(8, "Diagnosing key database access, minor %lu\n", static_cast<unsigned long>(minor));
    if (keyDatabase == nullptr || keyDatabase->value == nullptr)
        return 1;
    const char *k = static_cast<const char *>(keyDatabase->value);
    int err = 0;
    char insert[160];
    if (!svxodIsFileAccessible(k, ".kdb", &err)) {
        if (err == ENOENT) {
            const char *ext = strstr(k, ".kdb");
            int ignored = 0;
            if (ext == nullptr || ext[4] != '\0')
                RK_MESSAGE(vxo_svc_handle, RK_VXO_IDUP, KLVDO2019E, k, ".kdb");
            else if (svxodIsFileAccessible(k, "", &ignored))
                RK_MESSAGE(vxo_svc_handle, RK_VXO_IDUP, KLVDO2017E, k, ".kdb");
            else
                RK_MESSAGE(vxo_svc_handle, RK_VXO_IDUP, KLVDO2018E, k, ".kdb");
        } else if (err == EACCES) {
            RK_MESSAGE(vxo_svc_handle, RK_VXO_IDUP, KLVDO2020E, k, ".kdb");
        } else {
            RK_MESSAGE(vxo_svc_handle, RK_VXO_IDUP, KLVDO2021E, k, ".kdb", err);
        }
        return 1;
    }
    if (refusedByItsMode(k, ".kdb", S_IWGRP | S_IWOTH, false, insert, sizeof insert)) {
        RK_MESSAGE(vxo_svc_handle, RK_VXO_IDUP, KLVDO2020E, k, insert);
        return 1;
    }
    if (svxodIsFileAccessible(k, ".sth", &err)) {
        if (!refusedByItsMode(k, ".sth", S_IRWXG | S_IRWXO, true, insert, sizeof insert))
            return 0;
        RK_MESSAGE(vxo_svc_handle, RK_VXO_IDUP, KLVDO2023E, k, insert);
        return 1;
    }
    if (err == ENOENT)
        RK_MESSAGE(vxo_svc_handle, RK_VXO_IDUP, KLVDO2022E, k, ".sth");
    else if (err == EACCES)
        RK_MESSAGE(vxo_svc_handle, RK_VXO_IDUP, KLVDO2023E, k, ".sth");
    else
        RK_MESSAGE(vxo_svc_handle, RK_VXO_IDUP, KLVDO2021E, k, ".sth", err);
    return 1;
}

namespace {

// Opens the token and adds its keys to the credential: 0 or 2. With only
// part of library, token label and PIN given nothing is opened (2); with
// none of them there is no token (0).
int openToken(const char *library, const char *tokenLabel, const char *pin, Acquired *a)
{
    const bool all = given(library) && given(tokenLabel) && given(pin);
    if (!all) {
        if (!given(library) && !given(tokenLabel) && !given(pin))
            return 0;
        RK_MESSAGE(vxo_svc_handle, RK_VXO_IDUP, KLVDO2011W);
        return 2;
    }
    gss_buffer_desc lib = textBuffer(library, 1), tok = textBuffer(tokenLabel, 1), pinBuf = textBuffer(pin, 0);
    SVXOD_TRACE_CALL("vtroxle_open_pkcs11token");
    int rc = svxodOxleIdup.vtroxle_open_pkcs11token(&lib, &tok, &pinBuf, &a->token);
    SVXOD_TRACE_RESULT("vtroxle_open_pkcs11token", rc, 0);
    if (rc != 0) {
        RK_MESSAGE(vxo_svc_handle, RK_VXO_IDUP, KLVDO2012E, rc);
        SVXOD_TRACE(1, "Failed to open PKCS #11 token.\n");
        a->token = nullptr;
        return 2;
    }
    SVXOD_TRACE_CALL("vtroxle_add_pkcs11token_to_creds");
    rc = svxodOxleIdup.vtroxle_add_pkcs11token_to_creds(a->toolkitCredential, a->token);
    SVXOD_TRACE_RESULT("vtroxle_add_pkcs11token_to_creds", rc, 0);
    if (rc != 0) {
        RK_MESSAGE(vxo_svc_handle, RK_VXO_IDUP, KLVDO2013E, rc);
        return 2;
    }
    return 0;
}

// The name of the signing identity: the token's label, or the key
// database's "K\nlabel". 0 or 2.
int importName(const char *keyDatabase, const char *label, size_t labelLength, bool token, gss_name_t *name,
               gss_buffer_desc *nameBuffer)
{
    if (token) {
        char *copy = static_cast<char *>(malloc(labelLength + 1));
        if (copy == nullptr) {
            RK_MESSAGE(vxo_svc_handle, 0, KLVDO0500E);
            return 2;
        }
        memcpy(copy, label, labelLength);
        copy[labelLength] = '\0';
        *nameBuffer = gss_buffer_desc{labelLength + 1, copy};
        SVXOD_TRACE_CALL("vtroxle_import_name");
        int rc = svxodOxleIdup.vtroxle_import_name(nameBuffer, nullptr, name);
        SVXOD_TRACE_RESULT("vtroxle_import_name", rc, 0);
        if (rc != 0)
            RK_MESSAGE(vxo_svc_handle, RK_VXO_IDUP, KLVDO2025E, rc);
        return rc != 0 ? 2 : 0;
    }
    if (!keyDatabaseName(keyDatabase, label, labelLength, nameBuffer)) {
        RK_MESSAGE(vxo_svc_handle, 0, KLVDO0500E);
        return 2;
    }
    OM_uint32 minor = 0;
    SVXOD_TRACE_CALL("gss_import_name");
    OM_uint32 status = svxodOxleIdup.gss_import_name(&minor, nameBuffer,
                                                     svxodOxleIdup.OXLEGetOID(VTR_OID_KDB_LABEL_NAMETYPE), name);
    SVXOD_TRACE_RESULT("gss_import_name", status, minor);
    return status != 0 ? 2 : 0;
}

} // namespace

// Establishes the toolkit credential, opens the token, imports the name and
// acquires the IDUP credential. 0, or 2 with nothing left acquired.
extern "C" int svxodAcquireIdupCredsWithAuth(const char *keyDatabase, const char *label, const char *library,
                                             const char *tokenLabel, const char *pin, vtroxle_token_t *token,
                                             oxle_cred_id_t *toolkitCredential, gss_cred_id_t *idupCredential)
{
    SVXOD_TRACE_ENTRY(8);
    Acquired a;
    const size_t labelLength = given(label) ? strlen(label) : 0;
    gss_buffer_desc kdb{0, nullptr}, nameBuffer{0, nullptr}, info{0, nullptr};
    gss_name_t name = GSS_C_NO_NAME;
    gss_OID_set mechanisms = GSS_C_NO_OID_SET;
    OM_uint32 minor = 0, timeRec = 0;
    int status = 2;
    do {
        if (given(keyDatabase)) {
            char *copy = strdup(keyDatabase);
            if (copy == nullptr) {
                RK_MESSAGE(vxo_svc_handle, 0, KLVDO0500E);
                break;
            }
            kdb = gss_buffer_desc{strlen(copy), copy};
        }
        SVXOD_TRACE_CALL("oxle_establish_creds");
        OM_uint32 major = svxodOxleIdup.oxle_establish_creds(kdb.value != nullptr ? &kdb : GSS_C_NO_BUFFER,
                                                             GSS_C_NO_BUFFER,
                                                             svxodOxleIdup.OXLEGetOID(VTR_OID_KDB_LABEL_NAMETYPE),
                                                             &minor, &a.toolkitCredential);
        SVXOD_TRACE_RESULT("oxle_establish_creds", major, minor);
        if (major != 0) {
            SVXOD_TRACE(1, "Failed to establish credentials.\n");
            if (!svxodLogKeystoreAccessError(minor, &kdb))
                RK_MESSAGE(vxo_svc_handle, RK_VXO_IDUP, KLVDO2024E, static_cast<int>(minor));
            a.toolkitCredential = nullptr;
            break;
        }
        if (openToken(library, tokenLabel, pin, &a) != 0)
            break;
        if (importName(keyDatabase, label, labelLength, a.token != nullptr, &name, &nameBuffer) != 0)
            break;
        SVXOD_TRACE_CALL("idup_acquire_cred_with_auth");
        major = svxodOxleIdup.idup_acquire_cred_with_auth(name, a.toolkitCredential, GSS_C_INDEFINITE,
                                                          svxodOxleIdup.OXLEGetOID(VTR_OID_IDUP_MECH), 0, &minor,
                                                          &a.idupCredential, &mechanisms, &info, &timeRec);
        SVXOD_TRACE_RESULT("idup_acquire_cred_with_auth", major, minor);
        if (major != 0) {
            if (!svxodLogKeystoreAccessError(minor, &kdb))
                RK_MESSAGE(vxo_svc_handle, RK_VXO_IDUP, KLVDO2016E, given(label) ? label : "",
                           given(keyDatabase) ? keyDatabase : "", static_cast<int>(minor));
            a.idupCredential = nullptr;
            break;
        }
        status = 0;
    } while (false);
    if (status != 0) {
        if (a.token != nullptr)
            closeToken(a.token);
        a.token = nullptr;
        if (a.toolkitCredential != nullptr)
            abolishToolkitCredential(&a.toolkitCredential);
    }
    free(kdb.value);
    if (name != GSS_C_NO_NAME)
        svxodOxleIdup.gss_release_name(&minor, &name);
    free(nameBuffer.value);
    if (mechanisms != GSS_C_NO_OID_SET)
        svxodOxleIdup.gss_release_oid_set(&minor, &mechanisms);
    if (info.length > 0)
        svxodOxleIdup.gss_release_buffer(&minor, &info);
    *token = a.token;
    *toolkitCredential = a.toolkitCredential;
    *idupCredential = a.idupCredential;
    SVXOD_TRACE_EXIT_STATUS(8, status);
    return status;
}

// The environment in which every protect and unprotect of the credentials
// runs: 0 or 2.
extern "C" int svxodEstablishIdupEnv(gss_cred_id_t idupCredential, vtroxle_token_t token, idup_env_t *environment)
{
    SVXOD_TRACE_ENTRY(8);
    OM_uint32 minor = 0;
    gss_OID_set empty = GSS_C_NO_OID_SET;
    SVXOD_TRACE_CALL("gss_create_empty_oid_set");
    OM_uint32 status = svxodOxleIdup.gss_create_empty_oid_set(&minor, &empty);
    SVXOD_TRACE_RESULT("gss_create_empty_oid_set", status, minor);
    if (status == 0) {
        SVXOD_TRACE_CALL("idup_establish_env");
        status = svxodOxleIdup.idup_establish_env(idupCredential, GSS_C_NO_OID, nullptr, 3600, nullptr, &minor,
                                                  environment, nullptr, nullptr, nullptr, empty);
        SVXOD_TRACE_RESULT("idup_establish_env", status, minor);
        OM_uint32 ignored = 0;
        svxodOxleIdup.gss_release_oid_set(&ignored, &empty);
    }
    if (status == 0 && token != nullptr) {
        SVXOD_TRACE_CALL("vtroxle_add_pkcs11token_algorithm");
        int rc = svxodOxleIdup.vtroxle_add_pkcs11token_algorithm(*environment, token);
        SVXOD_TRACE_RESULT("vtroxle_add_pkcs11token_algorithm", rc, 0);
        if (rc != 0)
            RK_MESSAGE(vxo_svc_handle, RK_VXO_IDUP, KLVDO2014E, rc);
    }
    const int result = status == 0 ? 0 : 2;
    SVXOD_TRACE_EXIT_STATUS(8, result);
    return result;
}

// Releases the IDUP credential and, only when that worked, the toolkit
// credential: the status of the release that failed, else 0.
extern "C" OM_uint32 svxodReleaseIdupCred(oxle_cred_id_t *toolkitCredential, gss_cred_id_t *idupCredential,
                                          OM_uint32 *minor)
{
    SVXOD_TRACE_CALL("gss_release_cred");
    OM_uint32 status = svxodOxleIdup.gss_release_cred(minor, idupCredential);
    SVXOD_TRACE_RESULT("gss_release_cred", status, *minor);
    if (status == 0) {
        SVXOD_TRACE_CALL("oxle_abolish_creds");
        status = svxodOxleIdup.oxle_abolish_creds(minor, toolkitCredential);
        SVXOD_TRACE_RESULT("oxle_abolish_creds", status, *minor);
    }
    return status;
}

namespace {

// Closes the token and releases both credentials (the environment is the
// caller's).
void releaseTokenAndCredentials(SvxodCredentials *c)
{
    if (c->token != nullptr && closeToken(c->token) == 0)
        c->token = nullptr;
    if (c->idupCredential != nullptr) {
        OM_uint32 minor = 0;
        OM_uint32 status = svxodReleaseIdupCred(&c->toolkitCredential, &c->idupCredential, &minor);
        if (status != 0)
            SVXOD_TRACE(1, "Can't release credential, reason %d (status %lu)\n", static_cast<int>(minor),
                        static_cast<unsigned long>(status));
    }
}

void abolishEnvironment(SvxodCredentials *c)
{
    if (c->environment == nullptr)
        return;
    OM_uint32 minor = 0;
    SVXOD_TRACE_CALL("idup_abolish_env");
    OM_uint32 status = svxodOxleIdup.idup_abolish_env(&minor, &c->environment);
    SVXOD_TRACE_RESULT("idup_abolish_env", status, minor);
    if (status != 0)
        RK_MESSAGE(vxo_svc_handle, RK_VXO_IDUP, KLVDO2004E, static_cast<int>(minor));
}

} // namespace

extern "C" int svxodReleaseCredentials(SvxodCredentials **credentials)
{
    SVXOD_TRACE_ENTRY(6);
    if (credentials != nullptr && *credentials != nullptr) {
        SvxodCredentials *c = *credentials;
        // Unbound, the toolkit's objects went with it: only the record is left.
        if (svxodToolkitBound()) {
            abolishEnvironment(c);
            releaseTokenAndCredentials(c);
        }
        free(c);
        *credentials = nullptr;
    }
    SVXOD_TRACE_EXIT_STATUS(6, 0);
    return 0;
}

extern "C" int svxodGetCredentials(const char *keystore, const char *label, const char *library,
                                   const char *tokenLabel, const char *pin, const char *secondaryKeystore,
                                   SvxodCredentials **credentials)
{
    SVXOD_TRACE_ENTRY(6);
    if (credentials == nullptr || !svxodToolkitBound()) {
        SVXOD_TRACE(1, "Acquire PKI creds failed: invalid function parameters\n");
        SVXOD_TRACE_EXIT_STATUS(6, 2);
        return 2;
    }
    const char *keyDatabase =
        keystore != nullptr && strcmp(keystore, SVXOD_PKCS11_KEYSTORE) == 0 ? secondaryKeystore : keystore;
    // The record first: without memory nothing is acquired.
    SvxodCredentials *made = static_cast<SvxodCredentials *>(calloc(1, sizeof *made));
    int rc = 2;
    if (made == nullptr) {
        RK_MESSAGE(vxo_svc_handle, 0, KLVDO0500E);
    } else {
        rc = svxodAcquireIdupCredsWithAuth(keyDatabase, label, library, tokenLabel, pin, &made->token,
                                           &made->toolkitCredential, &made->idupCredential);
        if (rc != 0) {
            RK_MESSAGE(vxo_svc_handle, RK_VXO_IDUP, KLVDO2003E, static_cast<unsigned long>(rc));
            SVXOD_TRACE(1, "Cannot acquire credentials from key database '%s', label '%s'\n",
                        given(keyDatabase) ? keyDatabase : "", given(label) ? label : "");
        } else if (svxodEstablishIdupEnv(made->idupCredential, made->token, &made->environment) != 0) {
            releaseTokenAndCredentials(made);
            rc = 2;
        }
        if (rc == 0)
            *credentials = made;
        else
            free(made);
    }
    SVXOD_TRACE_EXIT_STATUS(6, rc);
    return rc;
}
