/*
 * Allocates and releases the protect options, target information and PIDU records that callers
 * read and write directly, registering each with vtrHandleAdd under its own magic so the matching
 * release call and vtrPiduFind can recognise it. Each allocator runs its builder inside
 * vtrCallAlloc under its own name; the builder hands the new record to a shared_ptr with the right
 * deleter and returns the registered address. A target owns a separately registered name set,
 * which its deleter releases. A PIDU is registered under the address of its pub member, while the
 * shared ownership keeps the whole VtrPidu alive.
 */
#include "options.h"

#include <memory>

#include "entry.h"
#include "names.h"

namespace {

// Registers obj and returns its address (throws bad_alloc).
template <class T, class Deleter>
T *registerRecord(VtrMagic magic, T *obj, Deleter del) {
  // Wrapping obj first means del still runs if the shared_ptr's control block cannot be allocated.
  std::shared_ptr<T> owner(obj, del);
  return static_cast<T *>(vtrHandleAdd(magic, std::move(owner)));
}

void deleteTarget(idup_target_info *t) {
  // The name set is a handle of its own, so dropping the target must release it before freeing the
  // record.
  vtrHandleRelease<vtr_name_set_s>(t->targ_names);
  delete t;
}

}  // namespace

VtrPidu *vtrPiduFind(idup_se_pidu_information *pidu) {
  // The registry keeps the PIDU alive until the caller releases it; the
  // caller does not release a PIDU while an unprotect is filling it.
  if (vtrHandleGet(pidu, VTR_MAGIC_PIDU) == nullptr) return nullptr;
  // reserved was pointed at the enclosing VtrPidu at allocation, so this recovers the full record
  // from the public part.
  return static_cast<VtrPidu *>(pidu->reserved);
}

extern "C" {

idup_se_protect_options *idup_se_alloc_protect_options(OM_uint32 *minor) {
  return vtrCallAlloc<idup_se_protect_options>("idup_se_alloc_protect_options", minor, [&](OM_uint32 &) {
    return registerRecord(VTR_MAGIC_OPTIONS, new idup_se_protect_options{},
                          std::default_delete<idup_se_protect_options>());
  });
}

// Each release passes the magic its allocator registered under.
OM_uint32 idup_se_release_protect_options(OM_uint32 *minor, idup_se_protect_options **opts) {
  return vtrReleaseCall("idup_se_release_protect_options", minor, opts, VTR_MAGIC_OPTIONS);
}

idup_target_info *idup_alloc_target_info(OM_uint32 *minor) {
  return vtrCallAlloc<idup_target_info>("idup_alloc_target_info", minor, [&](OM_uint32 &) {
    // targ_names starts null, which is the value deleteTarget sees if creating the name set below
    // fails.
    auto *t = registerRecord(VTR_MAGIC_TARGET, new idup_target_info{nullptr}, deleteTarget);
    try {
      t->targ_names = vtrHandleNew(std::make_shared<vtr_name_set_s>());
    } catch (...) {
      // Unregisters the half-built target before rethrowing, so neither the caller nor the
      // registry is left with a target that has no name set.
      vtrHandleTake(t, VTR_MAGIC_TARGET);
      throw;
    }
    return t;
  });
}

OM_uint32 idup_release_target_info(OM_uint32 *minor, idup_target_info **target) {
  return vtrReleaseCall("idup_release_target_info", minor, target, VTR_MAGIC_TARGET);
}

idup_se_pidu_information *idup_se_alloc_pidu_information(OM_uint32 *minor) {
  return vtrCallAlloc<idup_se_pidu_information>("idup_se_alloc_pidu_information", minor, [&](OM_uint32 &) {
    // pub is a member of this record, so the caller's pointer and reserved both stay valid for as
    // long as this single ownership lives.
    std::shared_ptr<VtrPidu> owner(new VtrPidu{});
    owner->pub.reserved = owner.get();
    // Registered under the address the caller holds, owning the whole record.
    return static_cast<idup_se_pidu_information *>(
        vtrHandleAdd(VTR_MAGIC_PIDU, std::shared_ptr<void>(owner, &owner->pub)));
  });
}

OM_uint32 idup_se_release_pidu_information(OM_uint32 *minor, idup_se_pidu_information **pidu) {
  return vtrReleaseCall("idup_se_release_pidu_information", minor, pidu, VTR_MAGIC_PIDU);
}

}  // extern "C"
