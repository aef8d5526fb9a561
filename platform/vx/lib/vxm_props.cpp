/*
 * Keeps message handles in one process-wide table guarded by a mutex. Each handle holds a
 * descriptor and a bit mask of the descriptor fields that have been given a value. kFields maps
 * each property name suffix to the field's offset, size and type in VXMD, so setting, inquiring
 * and merging all work on raw bytes by table index. Setting a property overwrites the field with
 * padding and then the value, and sets its bit. Refreshing from a got message sets every bit, and
 * an inquiry answers only for fields whose bit is set. A put merges the new and original handles
 * field by field through vxm_md_from_handles.
 */
#include "vxm_props.h"

#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "vxm_internal.h"

namespace vxm {

namespace {

// One descriptor field reachable as a property: its name after the prefix, its byte offset and
// size in VXMD, and the only property type accepted for it.
struct PropField {
  const char *name;
  size_t offset;
  size_t length;
  VXLONG type;
};

#define VXM_FIELD(f, t) {#f, offsetof(VXMD, f), sizeof(VXMD::f), t}
// An entry's position here is its bit in setMask, so reordering entries changes which bit each
// field uses. With 27 entries, every bit fits in the 32-bit mask.
const PropField kFields[] = {
    VXM_FIELD(Report, VXTYPE_INT32),          VXM_FIELD(MsgType, VXTYPE_INT32),
    VXM_FIELD(Expiry, VXTYPE_INT32),          VXM_FIELD(Feedback, VXTYPE_INT32),
    VXM_FIELD(Encoding, VXTYPE_INT32),        VXM_FIELD(CodedCharSetId, VXTYPE_INT32),
    VXM_FIELD(Format, VXTYPE_STRING),         VXM_FIELD(Priority, VXTYPE_INT32),
    VXM_FIELD(Persistence, VXTYPE_INT32),     VXM_FIELD(MsgId, VXTYPE_BYTE_STRING),
    VXM_FIELD(CorrelId, VXTYPE_BYTE_STRING),  VXM_FIELD(BackoutCount, VXTYPE_INT32),
    VXM_FIELD(ReplyToQ, VXTYPE_STRING),       VXM_FIELD(ReplyToQMgr, VXTYPE_STRING),
    VXM_FIELD(UserIdentifier, VXTYPE_STRING), VXM_FIELD(AccountingToken, VXTYPE_BYTE_STRING),
    VXM_FIELD(ApplIdentityData, VXTYPE_STRING), VXM_FIELD(PutApplType, VXTYPE_INT32),
    VXM_FIELD(PutApplName, VXTYPE_STRING),    VXM_FIELD(PutDate, VXTYPE_STRING),
    VXM_FIELD(PutTime, VXTYPE_STRING),        VXM_FIELD(ApplOriginData, VXTYPE_STRING),
    VXM_FIELD(GroupId, VXTYPE_BYTE_STRING),   VXM_FIELD(MsgSeqNumber, VXTYPE_INT32),
    VXM_FIELD(Offset, VXTYPE_INT32),          VXM_FIELD(MsgFlags, VXTYPE_INT32),
    VXM_FIELD(OriginalLength, VXTYPE_INT32),
};
#undef VXM_FIELD
constexpr size_t kFieldCount = sizeof kFields / sizeof kFields[0];

// Bit i of setMask is set once kFields[i] has been given a value on this handle.
struct MsgHandleState {
  VXMD md;
  uint32_t setMask = 0;
};

struct HandleTable {
  std::mutex mutex;
  std::map<VXHMSG, MsgHandleState> handles;
  // Handle numbers start at 1 and only grow, so create never hands out a deleted handle's number
  // again.
  VXHMSG next = 1;
};

HandleTable &handles() {
  static HandleTable *t = new HandleTable;  // lives until process exit
  return *t;
}

// A new handle starts with an all-zero descriptor and no field marked set.
MsgHandleState initial_state() {
  MsgHandleState s;
  memset(&s.md, 0, sizeof s.md);
  return s;
}

// The name must begin with the prefix, and the rest must equal a field name exactly, case
// included. The prefix followed by "Priority" yields index 7. The prefix alone, or the prefix
// followed by "priority", yields null.
const PropField *find_field(const std::string &name, size_t *index) {
  const std::string prefix = VXPROP_MD_PREFIX;
  if (name.compare(0, prefix.size(), prefix) != 0) return nullptr;
  for (size_t i = 0; i < kFieldCount; ++i) {
    if (name.compare(prefix.size(), std::string::npos, kFields[i].name) == 0) {
      *index = i;
      return &kFields[i];
    }
  }
  return nullptr;
}

/* The property name of a variable-length string; false when unusable. */
bool charv_name(PVXCHARV v, std::string *name) {
  // The text comes from VSPtr when it is given, else from VSOffset bytes past the start of the
  // structure itself. A length of VXVS_NULL_TERMINATED reads up to the first zero byte, and any
  // other negative length is refused.
  if (v == nullptr) return false;
  const char *p = static_cast<const char *>(v->VSPtr);
  if (p == nullptr && v->VSOffset > 0) p = reinterpret_cast<const char *>(v) + v->VSOffset;
  if (p == nullptr) return false;
  if (v->VSLength == VXVS_NULL_TERMINATED)
    *name = p;
  else if (v->VSLength >= 0)
    name->assign(p, static_cast<size_t>(v->VSLength));
  else
    return false;
  return true;
}

unsigned char *field_ptr(VXMD &md, const PropField &f) {
  return reinterpret_cast<unsigned char *>(&md) + f.offset;
}

}  // namespace

// Only tells the value apart from the two reserved handle values; it does not look in the table.
bool vxm_msg_handle_usable(VXHMSG h) { return h != VXHM_NONE && h != VXHM_UNUSABLE_HMSG; }

bool vxm_msg_handle_exists(VXHMSG h) {
  std::lock_guard<std::mutex> g(handles().mutex);
  return handles().handles.count(h) != 0;
}

bool vxm_msg_handle_refresh(VXHMSG h, const VXMD &md) {
  std::lock_guard<std::mutex> g(handles().mutex);
  auto it = handles().handles.find(h);
  if (it == handles().handles.end()) return false;
  it->second.md = md;
  // Sets all kFieldCount low bits, so every field of a got message answers an inquiry.
  it->second.setMask = (1u << kFieldCount) - 1;
  return true;
}

void vxm_md_from_handles(VXHMSG original, VXHMSG newHandle, VXMD *out) {
  // The result starts from the default descriptor at version 2, which any field set on neither
  // handle keeps.
  VXMD def = VXMD_DEFAULT;
  def.Version = VXMD_VERSION_2;
  *out = def;
  std::lock_guard<std::mutex> g(handles().mutex);
  auto lookup = [](VXHMSG h) -> const MsgHandleState * {
    if (!vxm_msg_handle_usable(h)) return nullptr;
    auto it = handles().handles.find(h);
    return it == handles().handles.end() ? nullptr : &it->second;
  };
  // The new handle comes first, so for each field its value wins over the original's. An unusable
  // or unknown handle contributes nothing.
  const MsgHandleState *sources[] = {lookup(newHandle), lookup(original)};
  for (size_t i = 0; i < kFieldCount; ++i) {
    for (const MsgHandleState *src : sources) {
      if (src == nullptr || (src->setMask & (1u << i)) == 0) continue;
      memcpy(field_ptr(*out, kFields[i]),
             reinterpret_cast<const unsigned char *>(&src->md) + kFields[i].offset,
             kFields[i].length);
      break;
    }
  }
}

void vxm_create_msg_handle(VXHCONN hconn, PVXCMHO opts, PVXHMSG pHmsg, PVXLONG pCC,
                           PVXLONG pRC) {
  ConnRef c = vxm_conn_acquire(hconn);
  if (!c) return vxm_set_codes(pCC, pRC, VXCC_FAILED, VXRC_HCONN_ERROR);
  if (opts == nullptr || memcmp(opts->StrucId, VXCMHO_STRUC_ID, 4) != 0)
    return vxm_set_codes(pCC, pRC, VXCC_FAILED, VXRC_OPTIONS_ERROR);
  if (pHmsg == nullptr) return vxm_set_codes(pCC, pRC, VXCC_FAILED, VXRC_HMSG_ERROR);
  if (!vxm_call_begin(*c.get(), "CRTMH", "", pCC, pRC)) return;
  std::lock_guard<std::mutex> g(handles().mutex);
  // The table stays locked from taking the number to storing the state, so two creates cannot take
  // the same number.
  VXHMSG h = handles().next++;
  handles().handles[h] = initial_state();
  *pHmsg = h;
  vxm_set_codes(pCC, pRC, VXCC_OK, VXRC_NONE);
}

void vxm_delete_msg_handle(VXHCONN hconn, PVXHMSG pHmsg, PVXDMHO opts, PVXLONG pCC,
                           PVXLONG pRC) {
  ConnRef c = vxm_conn_acquire(hconn);
  if (!c) return vxm_set_codes(pCC, pRC, VXCC_FAILED, VXRC_HCONN_ERROR);
  if (opts == nullptr || memcmp(opts->StrucId, VXDMHO_STRUC_ID, 4) != 0)
    return vxm_set_codes(pCC, pRC, VXCC_FAILED, VXRC_OPTIONS_ERROR);
  if (!vxm_call_begin(*c.get(), "DLTMH", "", pCC, pRC)) return;
  std::lock_guard<std::mutex> g(handles().mutex);
  // A null pointer, or a number not in the table, fails with VXRC_HMSG_ERROR. On success the
  // caller's variable is reset to VXHM_NONE.
  if (pHmsg == nullptr || handles().handles.erase(*pHmsg) == 0)
    return vxm_set_codes(pCC, pRC, VXCC_FAILED, VXRC_HMSG_ERROR);
  *pHmsg = VXHM_NONE;
  vxm_set_codes(pCC, pRC, VXCC_OK, VXRC_NONE);
}

void vxm_set_msg_property(VXHCONN hconn, VXHMSG hmsg, PVXSMPO opts, PVXCHARV name, PVXPD pd,
                          VXLONG type, VXLONG len, VXPTR value, PVXLONG pCC, PVXLONG pRC) {
  ConnRef c = vxm_conn_acquire(hconn);
  if (!c) return vxm_set_codes(pCC, pRC, VXCC_FAILED, VXRC_HCONN_ERROR);
  if (!vxm_call_begin(*c.get(), "SETMP", "", pCC, pRC)) return;
  if (opts == nullptr || memcmp(opts->StrucId, VXSMPO_STRUC_ID, 4) != 0 || pd == nullptr)
    return vxm_set_codes(pCC, pRC, VXCC_FAILED, VXRC_OPTIONS_ERROR);
  std::string propName;
  size_t index = 0;
  const PropField *f = charv_name(name, &propName) ? find_field(propName, &index) : nullptr;
  if (f == nullptr) return vxm_set_codes(pCC, pRC, VXCC_FAILED, VXRC_PROPERTY_NAME_ERROR);
  // The given type must equal the field's declared type; no conversion is attempted.
  if (type != f->type) return vxm_set_codes(pCC, pRC, VXCC_FAILED, VXRC_PROPERTY_TYPE_ERROR);
  // An INT32 value must be exactly 4 bytes. A string or byte string may be shorter than its field
  // but not longer, so a 30-byte string for a 28-byte field is refused. A length of 0 leaves only
  // padding in the field.
  if (len < 0 || (len > 0 && value == nullptr) ||
      (type == VXTYPE_INT32 ? len != 4 : static_cast<size_t>(len) > f->length))
    return vxm_set_codes(pCC, pRC, VXCC_FAILED, VXRC_PROPERTY_VALUE_TOO_BIG);
  std::lock_guard<std::mutex> g(handles().mutex);
  auto it = handles().handles.find(hmsg);
  if (it == handles().handles.end())
    return vxm_set_codes(pCC, pRC, VXCC_FAILED, VXRC_HMSG_ERROR);
  unsigned char *dst = field_ptr(it->second.md, *f);
  /* Character fields are blank padded, byte fields zero padded. */
  memset(dst, f->type == VXTYPE_STRING ? ' ' : 0, f->length);
  if (len > 0) memcpy(dst, value, static_cast<size_t>(len));
  // The bit is set only after the bytes are written, so a failed set leaves the field still
  // unavailable to an inquiry.
  it->second.setMask |= 1u << index;
  vxm_set_codes(pCC, pRC, VXCC_OK, VXRC_NONE);
}

void vxm_inq_msg_property(VXHCONN hconn, VXHMSG hmsg, PVXIMPO opts, PVXCHARV name, PVXPD pd,
                          PVXLONG pType, VXLONG len, VXPTR value, PVXLONG pDataLength,
                          PVXLONG pCC, PVXLONG pRC) {
  (void)pd;
  ConnRef c = vxm_conn_acquire(hconn);
  if (!c) return vxm_set_codes(pCC, pRC, VXCC_FAILED, VXRC_HCONN_ERROR);
  if (!vxm_call_begin(*c.get(), "INQMP", "", pCC, pRC, pDataLength)) return;
  if (opts == nullptr || memcmp(opts->StrucId, VXIMPO_STRUC_ID, 4) != 0)
    return vxm_set_codes(pCC, pRC, VXCC_FAILED, VXRC_OPTIONS_ERROR);
  if (pType == nullptr || pDataLength == nullptr || len < 0 || (len > 0 && value == nullptr))
    return vxm_set_codes(pCC, pRC, VXCC_FAILED, VXRC_BUFFER_ERROR);
  std::string propName;
  size_t index = 0;
  // An unknown name is not refused until after the handle lookup, so an unknown handle reports
  // VXRC_HMSG_ERROR first.
  const PropField *f = charv_name(name, &propName) ? find_field(propName, &index) : nullptr;
  std::lock_guard<std::mutex> g(handles().mutex);
  auto it = handles().handles.find(hmsg);
  if (it == handles().handles.end())
    return vxm_set_codes(pCC, pRC, VXCC_FAILED, VXRC_HMSG_ERROR);
  /* A field never set on the handle is as absent as an unknown property. */
  if (f == nullptr || (it->second.setMask & (1u << index)) == 0)
    return vxm_set_codes(pCC, pRC, VXCC_FAILED, VXRC_PROPERTY_NOT_AVAILABLE);
  const unsigned char *src = field_ptr(it->second.md, *f);
  size_t n = f->length;
  /* A character value ends before its trailing zero bytes. */
  if (f->type == VXTYPE_STRING)
    while (n > 0 && src[n - 1] == 0) --n;
  // With a 12-byte value and len 8, 8 bytes are copied, the data length reports 12, and the call
  // ends with a warning.
  size_t copy = n < static_cast<size_t>(len) ? n : static_cast<size_t>(len);
  if (copy > 0) memcpy(value, src, copy);
  *pType = f->type;
  *pDataLength = static_cast<VXLONG>(n);
  if (copy < n) return vxm_set_codes(pCC, pRC, VXCC_WARNING, VXRC_PROPERTY_VALUE_TOO_BIG);
  vxm_set_codes(pCC, pRC, VXCC_OK, VXRC_NONE);
}

}  // namespace vxm
