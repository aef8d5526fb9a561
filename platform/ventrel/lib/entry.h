// Common frame of every entry point: clears this thread's OpenSSL error
// queue, applies an injected fault (fault variant), and keeps C++ exceptions
// from crossing the C boundary (memory failure: minor OXLE_MEMORY_FAILURE).
#ifndef VENTREL_ENTRY_H
#define VENTREL_ENTRY_H

#include <openssl/err.h>

#include <new>

#include "objects.h"
#include "variant.h"
#include "ventrel_idup.h"

// A failed call: sets the minor code and returns the major status.
inline OM_uint32 vtrFail(OM_uint32 &minor, OM_uint32 status, OM_uint32 code) {
  minor = code;
  return status;
}

// For calls with a status and a minor-status output. body(OM_uint32 &minor)
// returns the status. A null minor pointer is an inaccessible output.
template <class Body>
OM_uint32 vtrCall(const char *entry, OM_uint32 *minor, Body &&body) {
  ERR_clear_error();
  if (minor == nullptr) return GSS_S_CALL_INACCESSIBLE_WRITE;
  *minor = 0;
  OM_uint32 status = 0;
  if (vtrFaultHit(entry, &status, minor)) return status;
  try {
    return body(*minor);
  } catch (const std::bad_alloc &) {
    *minor = OXLE_MEMORY_FAILURE;
  } catch (...) {
    *minor = OXLE_VENTREL_ERROR;
  }
  return GSS_S_FAILURE;
}

// For releases: a null pointer or a pointer to null is fine; a live handle of
// this type is taken out of the registry and the caller's pointer nulled.
template <class T>
OM_uint32 vtrReleaseCall(const char *entry, OM_uint32 *minor, T **handle, VtrMagic magic) {
  return vtrCall(entry, minor, [&](OM_uint32 &m) -> OM_uint32 {
    if (handle == nullptr || *handle == nullptr) return GSS_S_COMPLETE;
    if (vtrHandleTake(*handle, magic) == nullptr) return vtrFail(m, GSS_S_FAILURE, OXLE_INVALID_HANDLE);
    *handle = nullptr;
    return GSS_S_COMPLETE;
  });
}

// For vtroxle_* calls returning a minor code. body() returns the code.
template <class Body>
int vtrCallCode(const char *entry, Body &&body) {
  ERR_clear_error();
  OM_uint32 status = 0, minor = 0;
  if (vtrFaultHit(entry, &status, &minor)) return static_cast<int>(minor);
  try {
    return body();
  } catch (const std::bad_alloc &) {
    return OXLE_MEMORY_FAILURE;
  } catch (...) {
    return OXLE_VENTREL_ERROR;
  }
}

// For allocators returning an object or null. body(OM_uint32 &minor) returns
// the object.
template <class T, class Body>
T *vtrCallAlloc(const char *entry, OM_uint32 *minor, Body &&body) {
  ERR_clear_error();
  OM_uint32 status = 0, local = 0;
  OM_uint32 &m = minor != nullptr ? *minor : local;
  m = 0;
  if (vtrFaultHit(entry, &status, &m)) return nullptr;
  try {
    return body(m);
  } catch (const std::bad_alloc &) {
    m = OXLE_MEMORY_FAILURE;
  } catch (...) {
    m = OXLE_VENTREL_ERROR;
  }
  return nullptr;
}

#endif
