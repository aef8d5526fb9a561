// Entry points of the optional credential attributes.
#include "attributes.h"
#include "buffers.h"
#include "cred.h"
#include "entry.h"
#include "ventrel_idup.h"

namespace {

// Runs body on the credential's attribute store (minor 11 for a bad handle)
// inside the common entry frame. The call holds a reference to the
// credential: another thread may abolish it meanwhile.
template <class Body>
int withAttrs(const char *entry, oxle_cred_id_t cred, Body &&body) {
  return vtrCallCode(entry, [&]() -> int {
    std::shared_ptr<vtr_cred_s> c = vtrHandleFind<vtr_cred_s>(cred);
    return c ? body(c->attrs) : static_cast<int>(OXLE_INVALID_HANDLE);
  });
}

}  // namespace

extern "C" int vtroxle_cred_get_int(oxle_cred_id_t cred, int attr, int32_t *value) {
  return withAttrs("vtroxle_cred_get_int", cred, [&](VtrAttrs *attrs) { return vtrAttrsGetInt(attrs, attr, value); });
}

extern "C" int vtroxle_cred_set_int(oxle_cred_id_t cred, int attr, int32_t value) {
  return withAttrs("vtroxle_cred_set_int", cred, [&](VtrAttrs *attrs) { return vtrAttrsSetInt(attrs, attr, value); });
}

extern "C" int vtroxle_cred_get_bool(oxle_cred_id_t cred, int attr, int *value) {
  return withAttrs("vtroxle_cred_get_bool", cred,
                   [&](VtrAttrs *attrs) { return vtrAttrsGetBool(attrs, attr, value); });
}

extern "C" int vtroxle_cred_set_bool(oxle_cred_id_t cred, int attr, int value) {
  return withAttrs("vtroxle_cred_set_bool", cred,
                   [&](VtrAttrs *attrs) { return vtrAttrsSetBool(attrs, attr, value); });
}

// A new text buffer whose length counts the trailing NUL; length 0 and a
// null value when there is no text.
extern "C" int vtroxle_cred_get_buf(oxle_cred_id_t cred, int attr, gss_buffer_t value) {
  return withAttrs("vtroxle_cred_get_buf", cred, [&](VtrAttrs *attrs) -> int {
    if (value == nullptr) return OXLE_BAD_PARAMETER;
    value->length = 0;
    value->value = nullptr;
    std::string text;
    int rc = vtrAttrsGetText(attrs, attr, &text);
    if (rc == 0 && !text.empty()) vtrBufferSet(value, text.c_str(), text.size() + 1);
    return rc;
  });
}

extern "C" int vtroxle_cred_set_buf(oxle_cred_id_t cred, int attr, const gss_buffer_t value) {
  return withAttrs("vtroxle_cred_set_buf", cred, [&](VtrAttrs *attrs) -> int {
    if (value == nullptr) return OXLE_BAD_PARAMETER;
    return vtrAttrsSetText(attrs, attr, value->value, value->length);
  });
}
