// Handles handed out by the library. Every object the caller holds is entered
// in one registry under its pointer and a magic number of its type, so a
// wrong, foreign or released handle is recognised without touching its memory
// (minor OXLE_INVALID_HANDLE, never a crash). Objects refer to one another by
// shared_ptr, so handles may be released in any order.
#ifndef VENTREL_OBJECTS_H
#define VENTREL_OBJECTS_H

#include <cstdint>
#include <memory>

enum VtrMagic : uint32_t {
  VTR_MAGIC_NAME = 0x564e414d,      // gss_name_t
  VTR_MAGIC_NAME_SET = 0x564e5354,  // idup_name_set_t
  VTR_MAGIC_CRED = 0x56435244,      // oxle_cred_id_t
  VTR_MAGIC_IDUP_CRED = 0x56494443, // gss_cred_id_t
  VTR_MAGIC_ENV = 0x56454e56,       // idup_env_t
  VTR_MAGIC_TOKEN = 0x56544f4b,     // vtroxle_token_t
  VTR_MAGIC_BUFFER = 0x56425546,    // value of a returned gss_buffer_desc
  VTR_MAGIC_OID_SET = 0x564f4944,   // gss_OID_set
  VTR_MAGIC_OPTIONS = 0x564f5054,   // idup_se_protect_options
  VTR_MAGIC_TARGET = 0x56544754,    // idup_target_info
  VTR_MAGIC_PIDU = 0x56504944       // idup_se_pidu_information
};

// Enters obj under its own address; returns that address (throws bad_alloc).
void *vtrHandleAdd(VtrMagic magic, std::shared_ptr<void> obj);
// The object of a live handle of this type, or null.
std::shared_ptr<void> vtrHandleGet(const void *handle, VtrMagic magic);
// Removes a live handle of this type and returns its object, or null.
std::shared_ptr<void> vtrHandleTake(const void *handle, VtrMagic magic);
// Number of live handles (the fault variant reports it to tests).
long vtrHandleCount();

template <class T>
T *vtrHandleNew(std::shared_ptr<T> obj) {
  return static_cast<T *>(vtrHandleAdd(T::kMagic, std::move(obj)));
}
template <class T>
std::shared_ptr<T> vtrHandleFind(const void *handle) {
  return std::static_pointer_cast<T>(vtrHandleGet(handle, T::kMagic));
}
template <class T>
std::shared_ptr<T> vtrHandleRelease(const void *handle) {
  return std::static_pointer_cast<T>(vtrHandleTake(handle, T::kMagic));
}

#endif
