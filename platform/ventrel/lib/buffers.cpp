/*
 * Converts between caller gss buffers and library-owned memory. Incoming buffers are read up to
 * their first NUL. Outgoing data is registered in the handle table under VTR_MAGIC_BUFFER, so
 * gss_release_buffer can recognise it and free it through the deleter chosen by its kind.
 */
#include "buffers.h"

#include <openssl/crypto.h>

#include <cstring>
#include <memory>
#include <new>

#include "entry.h"
#include "objects.h"

std::string vtrBufferText(const gss_buffer_t buf) {
  if (buf == nullptr || buf->value == nullptr || buf->length == 0) return std::string();
  const char *p = static_cast<const char *>(buf->value);
  const void *nul = std::memchr(p, 0, buf->length);
  return std::string(p, nul != nullptr ? static_cast<const char *>(nul) - p : buf->length);
}

void vtrBufferAdopt(gss_buffer_t out, char *data, size_t len, size_t capacity, VtrBufferKind kind) {
  std::shared_ptr<void> owner;
  // Secret buffers are cleansed across the whole capacity, not just len, before they are freed.
  if (kind == VTR_BUFFER_SECRET)
    owner.reset(data, [capacity](void *v) { OPENSSL_clear_free(v, capacity); });
  else
    owner.reset(data, [](void *v) { OPENSSL_free(v); });
  // This needs capacity > len; the NUL lets callers read the value as a C string.
  data[len] = '\0';
  vtrHandleAdd(VTR_MAGIC_BUFFER, std::move(owner));
  out->length = len;
  out->value = data;
}

void vtrBufferSet(gss_buffer_t out, const void *data, size_t len) {
  out->length = 0;
  out->value = nullptr;
  if (len == 0) return;
  // The extra byte is for the NUL that vtrBufferAdopt writes.
  char *p = static_cast<char *>(OPENSSL_malloc(len + 1));
  if (p == nullptr) throw std::bad_alloc();
  std::memcpy(p, data, len);
  vtrBufferAdopt(out, p, len, len + 1, VTR_BUFFER_SECRET);
}

bool vtrBufferRelease(gss_buffer_t buf) {
  if (vtrHandleTake(buf->value, VTR_MAGIC_BUFFER) == nullptr) return false;
  buf->length = 0;
  buf->value = nullptr;
  return true;
}

extern "C" OM_uint32 gss_release_buffer(OM_uint32 *minor, gss_buffer_t buffer) {
  return vtrCall("gss_release_buffer", minor, [&](OM_uint32 &m) -> OM_uint32 {
    // A null buffer or null value counts as already released.
    if (buffer == GSS_C_NO_BUFFER || buffer->value == nullptr) return GSS_S_COMPLETE;
    if (!vtrBufferRelease(buffer)) return vtrFail(m, GSS_S_FAILURE, OXLE_INVALID_HANDLE);
    return GSS_S_COMPLETE;
  });
}
