// The process-wide table of the bound toolkit and its symbol binding.
#include <dlfcn.h>
#include <stddef.h>
#include <string.h>

#include "core/idup/svxodBind.h"
#include "core/idup/svxodTrace.h"

// Process-wide entries filled by svxodResolveSymbols; svxodToolkitBound judges the binding by its
// version member alone.
SvxodOxleIdupTable svxodOxleIdup;

namespace {

// A symbol name and the byte offset of the table entry that receives its address.
struct Symbol {
    const char *name;
    size_t offset; // of the entry in SvxodOxleIdupTable
};

// #name is both the looked-up symbol and, through offsetof, the entry of the same name.
#define SVXOD_SYMBOL(name) {#name, offsetof(SvxodOxleIdupTable, name)}

// In the order they are looked up; the first missing one fails the binding.
const Symbol kMandatory[] = {
    SVXOD_SYMBOL(OXLEGetOID),
    SVXOD_SYMBOL(oxle_abolish_creds),
    SVXOD_SYMBOL(oxle_establish_creds),
    SVXOD_SYMBOL(vtroxle_add_pkcs11token_algorithm),
    SVXOD_SYMBOL(vtroxle_add_pkcs11token_to_creds),
    SVXOD_SYMBOL(vtroxle_close_pkcs11token),
    SVXOD_SYMBOL(vtroxle_import_name),
    SVXOD_SYMBOL(vtroxle_import_recipient_cert),
    SVXOD_SYMBOL(vtroxle_open_pkcs11token),
    SVXOD_SYMBOL(gss_create_empty_oid_set),
    SVXOD_SYMBOL(gss_import_name),
    SVXOD_SYMBOL(gss_release_buffer),
    SVXOD_SYMBOL(gss_release_cred),
    SVXOD_SYMBOL(gss_release_name),
    SVXOD_SYMBOL(gss_release_oid_set),
    SVXOD_SYMBOL(idup_abolish_env),
    SVXOD_SYMBOL(idup_acquire_cred_with_auth),
    SVXOD_SYMBOL(idup_add_name_set_member),
    SVXOD_SYMBOL(idup_alloc_target_info),
    SVXOD_SYMBOL(idup_establish_env),
    SVXOD_SYMBOL(idup_release_target_info),
    SVXOD_SYMBOL(idup_se_alloc_pidu_information),
    SVXOD_SYMBOL(idup_se_alloc_protect_options),
    SVXOD_SYMBOL(idup_se_release_pidu_information),
    SVXOD_SYMBOL(idup_se_release_protect_options),
    SVXOD_SYMBOL(idup_se_singlebuffer_protect),
    SVXOD_SYMBOL(idup_se_singlebuffer_unprotect),
};

// Credential attributes: a missing one leaves its entry null.
const Symbol kOptional[] = {
    SVXOD_SYMBOL(vtroxle_cred_get_int),
    SVXOD_SYMBOL(vtroxle_cred_set_int),
    SVXOD_SYMBOL(vtroxle_cred_get_bool),
    SVXOD_SYMBOL(vtroxle_cred_set_bool),
    SVXOD_SYMBOL(vtroxle_cred_get_buf),
    SVXOD_SYMBOL(vtroxle_cred_set_buf),
};

#undef SVXOD_SYMBOL

// Looks the symbol up and stores it (null when missing) in its entry.
bool bind(void *handle, const Symbol &s)
{
    // The address is copied in by byte offset, so entries of any function-pointer type are filled
    // by one routine. It writes sizeof(void *) bytes, so each entry must be pointer-sized.
    void *address = dlsym(handle, s.name);
    memcpy(reinterpret_cast<char *>(&svxodOxleIdup) + s.offset, &address, sizeof address);
    if (address == nullptr)
        SVXOD_TRACE(9, "Unable to find symbol \"%s\" in the library.", s.name);
    return address != nullptr;
}

} // namespace

extern "C" void svxodClearTable(void)
{
    // Zeroes every member from oxle_establish_creds to the end of the table; members laid out
    // before it keep their values.
    const size_t first = offsetof(SvxodOxleIdupTable, oxle_establish_creds);
    memset(reinterpret_cast<char *>(&svxodOxleIdup) + first, 0, sizeof svxodOxleIdup - first);
}

extern "C" int svxodResolveSymbols(void *handle)
{
    SVXOD_TRACE_ENTRY(8);
    int rc = 0;
    // The first missing mandatory symbol clears the table and gives 2; the optional symbols are
    // then not looked up.
    for (const Symbol &s : kMandatory) {
        if (!bind(handle, s)) {
            svxodClearTable();
            rc = 2;
            break;
        }
    }
    // Optional symbols never fail the binding; a missing one leaves its entry null, which
    // svxodIsOxleCrlSupported detects.
    if (rc == 0)
        for (const Symbol &s : kOptional)
            bind(handle, s);
    SVXOD_TRACE_EXIT_STATUS(8, rc);
    return rc;
}

extern "C" int svxodToolkitBound(void)
{
    // The version is read with acquire ordering. Only 7 or 8 counts as bound, so any other value,
    // including the zero of an untouched global table, means unbound.
    int32_t version = __atomic_load_n(&svxodOxleIdup.version, __ATOMIC_ACQUIRE);
    return version == 7 || version == 8;
}
