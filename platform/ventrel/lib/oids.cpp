/*
 * Supplies the library's two object identifiers and its OID sets. OXLEGetOID hands out static
 * descriptors, which vtrOidIs compares byte for byte with a caller's OID. Each set is a heap copy
 * registered as a handle and freed by freeOidSet once gss_release_oid_set drops the last
 * reference.
 */
#include "oids.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "entry.h"
#include "objects.h"

namespace {

// Under a UUID arc (2.25.147690549933208948060963552248666496868) of our own:
// .1 the name type of key-database labels, .7 the IDUP mechanism.
unsigned char kLabelNameType[] = {0x69, 0x81, 0xde, 0x9c, 0x95, 0x93, 0xd3, 0xb3, 0xea, 0xb1, 0xaf,
                                  0x8e, 0x90, 0xd6, 0xc1, 0xd7, 0xe1, 0xee, 0xbe, 0x64, 0x01};
unsigned char kIdupMech[] = {0x69, 0x81, 0xde, 0x9c, 0x95, 0x93, 0xd3, 0xb3, 0xea, 0xb1, 0xaf,
                             0x8e, 0x90, 0xd6, 0xc1, 0xd7, 0xe1, 0xee, 0xbe, 0x64, 0x07};
// OXLEGetOID returns these same addresses on every call; they are never copied or freed.
gss_OID_desc gLabelNameType = {sizeof kLabelNameType, kLabelNameType};
gss_OID_desc gIdupMech = {sizeof kIdupMech, kIdupMech};

// Frees only the first count copies, so a set whose construction threw part-way releases what was
// made.
void freeOidSet(gss_OID_set set) {
  for (size_t i = 0; i < set->count; ++i) std::free(set->elements[i].elements);
  std::free(set->elements);
  delete set;
}

}  // namespace

// The length is compared first, so memcmp reads no more of the caller's bytes than it holds.
bool vtrOidIs(const gss_OID oid, int index) {
  const gss_OID ours = OXLEGetOID(index);
  return oid != nullptr && ours != nullptr && oid->length == ours->length && oid->elements != nullptr &&
         std::memcmp(oid->elements, ours->elements, ours->length) == 0;
}

gss_OID_set vtrOidSetNew(const gss_OID_desc *members, size_t n) {
  // The set is owned from the start, so a bad_alloc below still frees it through freeOidSet.
  std::shared_ptr<gss_OID_set_desc> set(new gss_OID_set_desc{0, nullptr}, freeOidSet);
  if (n > 0) {
    set->elements = static_cast<gss_OID>(std::calloc(n, sizeof(gss_OID_desc)));
    if (set->elements == nullptr) throw std::bad_alloc();
  }
  for (size_t i = 0; i < n; ++i) {
    // A zero-length member still gets one byte, because malloc(0) may return null and be taken as
    // failure.
    void *copy = std::malloc(members[i].length > 0 ? members[i].length : 1);
    if (copy == nullptr) throw std::bad_alloc();
    std::memcpy(copy, members[i].elements, members[i].length);
    set->elements[i] = gss_OID_desc{members[i].length, copy};
    set->count = i + 1;
  }
  return static_cast<gss_OID_set>(vtrHandleAdd(VTR_MAGIC_OID_SET, std::move(set)));
}

extern "C" {

gss_OID OXLEGetOID(int index) {
  switch (index) {
    case VTR_OID_KDB_LABEL_NAMETYPE: return &gLabelNameType;
    case VTR_OID_IDUP_MECH: return &gIdupMech;
    default: return GSS_C_NO_OID;
  }
}

OM_uint32 gss_create_empty_oid_set(OM_uint32 *minor, gss_OID_set *set) {
  return vtrCall("gss_create_empty_oid_set", minor, [&](OM_uint32 &m) -> OM_uint32 {
    if (set == nullptr) return vtrFail(m, GSS_S_CALL_INACCESSIBLE_WRITE, OXLE_BAD_PARAMETER);
    *set = vtrOidSetNew(nullptr, 0);
    return GSS_S_COMPLETE;
  });
}

OM_uint32 gss_release_oid_set(OM_uint32 *minor, gss_OID_set *set) {
  return vtrReleaseCall("gss_release_oid_set", minor, set, VTR_MAGIC_OID_SET);
}

}  // extern "C"
