/*
 * Turns caller buffers into name handles: a key-database name K with a label, or a bare token
 * label. Each is made as a shared vtr_name_s and entered in the handle registry under the name
 * magic, which gss_release_name checks before dropping it.
 */
#include "names.h"

#include <memory>

#include "buffers.h"
#include "entry.h"
#include "oids.h"

namespace {

gss_name_t newName(std::shared_ptr<vtr_name_s> name) { return vtrHandleNew(std::move(name)); }

}  // namespace

extern "C" {

OM_uint32 gss_import_name(OM_uint32 *minor, const gss_buffer_t name, const gss_OID name_type, gss_name_t *out) {
  return vtrCall("gss_import_name", minor, [&](OM_uint32 &m) -> OM_uint32 {
    if (name == GSS_C_NO_BUFFER) return vtrFail(m, GSS_S_CALL_INACCESSIBLE_READ, OXLE_BAD_PARAMETER);
    if (out == nullptr) return vtrFail(m, GSS_S_CALL_INACCESSIBLE_WRITE, OXLE_BAD_PARAMETER);
    // A null name type counts as the key-database label type; any other type is refused before the
    // buffer is read.
    if (name_type != GSS_C_NO_OID && !vtrOidIs(name_type, VTR_OID_KDB_LABEL_NAMETYPE))
      return vtrFail(m, GSS_S_BAD_NAMETYPE, OXLE_BAD_NAMETYPE);
    // "K\nlabel": key database name, LF, label.
    const std::string text = vtrBufferText(name);
    const size_t lf = text.find('\n');
    // Splits at the first LF: "db\na" gives K "db" and label "a". K may be empty, but the label
    // may not.
    if (lf == std::string::npos || lf + 1 == text.size()) return vtrFail(m, GSS_S_BAD_NAME, OXLE_INVALID_NAME);
    auto n = std::make_shared<vtr_name_s>();
    n->kind = vtr_name_s::KDB_LABEL;
    n->kdb = text.substr(0, lf);
    n->label = text.substr(lf + 1);
    *out = newName(std::move(n));
    return GSS_S_COMPLETE;
  });
}

// The second argument is ignored; any non-empty text becomes the label.
int vtroxle_import_name(const gss_buffer_t label, void *, gss_name_t *out) {
  return vtrCallCode("vtroxle_import_name", [&]() -> int {
    if (out == nullptr) return OXLE_BAD_PARAMETER;
    const std::string text = vtrBufferText(label);
    if (text.empty()) return OXLE_INVALID_NAME;
    auto n = std::make_shared<vtr_name_s>();
    n->kind = vtr_name_s::TOKEN_LABEL;
    n->label = text;
    *out = newName(std::move(n));
    return 0;
  });
}

OM_uint32 gss_release_name(OM_uint32 *minor, gss_name_t *name) {
  return vtrReleaseCall("gss_release_name", minor, name, vtr_name_s::kMagic);
}

}  // extern "C"
