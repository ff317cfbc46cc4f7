// References, dependents, notification and remapping.
#include "ref.h"

#include <algorithm>
#include <set>

namespace {

// Removes the first match only. The lists hold one entry per reference, so taking A out of {A, B,
// A} leaves {B, A}, and the second reference still counts. A false result means that p was not
// listed.
template <typename T>
bool EraseOne(std::vector<T*>& v, T* p) {
  auto it = std::find(v.begin(), v.end(), p);
  if (it == v.end()) return false;
  v.erase(it);
  return true;
}

// Keeps the first of each duplicate, in order. The result is a copy, so a caller can walk it while
// the original list changes.
template <typename T>
std::vector<T*> Unique(const std::vector<T*>& v) {
  std::vector<T*> out;
  for (T* p : v)
    if (std::find(out.begin(), out.end(), p) == out.end()) out.push_back(p);
  return out;
}

// Whether |goal| can be reached from |from| through reference slots.
bool Reaches(ReferenceTarget* from, ReferenceMaker* goal) {
  std::vector<ReferenceMaker*> todo{from};
  // Entries are marked when they are queued, so an object shared by several paths is expanded once
  // and a loop in the graph cannot keep the search running.
  std::set<ReferenceMaker*> seen{from};
  while (!todo.empty()) {
    ReferenceMaker* m = todo.back();
    todo.pop_back();
    // The starting object counts as reached, so a maker asking to refer to itself is reported as a
    // cycle too.
    if (m == goal) return true;
    const int n = m->NumRefs();
    for (int i = 0; i < n; ++i) {
      ReferenceMaker* r = m->GetReference(i);
      if (r != nullptr && seen.insert(r).second) todo.push_back(r);
    }
  }
  return false;
}

}  // namespace

// Works from held_ rather than from the reference slots, because the derived class that stores the
// slots is already destroyed here. Each held_ entry is matched by one entry in the target's
// dependents_. A target held twice loses one entry per pass and is deleted on the second, if
// nobody else uses it.
ReferenceMaker::~ReferenceMaker() {
  dying_ = true;
  // One at a time: a target that still lists this maker cannot be deleted
  // by the cascade of an earlier release, and a target deleted by someone
  // else meanwhile removes itself from held_.
  while (!held_.empty()) {
    ReferenceTarget* t = held_.back();
    held_.pop_back();
    EraseOne(t->dependents_, static_cast<ReferenceMaker*>(this));
    // Both sides are unlinked before the delete, so the target's destructor does not call back
    // into this half-destroyed maker. dying_ prevents a second delete of a target whose destructor
    // is already running.
    if (t->dependents_.empty() && !t->dying_) t->DeleteThis();
  }
}

// Drops a single registration. The target lives on while another slot or another maker is still
// listed in its dependents_.
void ReferenceMaker::Release(ReferenceTarget* target, bool deleteUnreferenced) {
  // A pointer a class stored without going through ReplaceReference was
  // never registered; it is left to that class.
  if (!EraseOne(held_, target)) return;
  EraseOne(target->dependents_, this);
  if (deleteUnreferenced && target->dependents_.empty() && !target->dying_) target->DeleteThis();
}

// A REF_FAIL leaves the slot and both lists as they were. Example for the order below: A refers to
// B, B refers to C, and A's slot is changed from B to C. C gets A as a dependent first, so when B
// is deleted and lets go of C, C is still in use and survives.
RefResult ReferenceMaker::ReplaceReference(int which, RefTargetHandle newTarget, BOOL delOld) {
  if (which < 0 || which >= NumRefs()) return REF_FAIL;
  RefTargetHandle old = GetReference(which);
  if (old == newTarget) return REF_SUCCEED;
  if (newTarget != nullptr && Reaches(newTarget, this)) return REF_FAIL;
  // Register the new target before releasing the old one: the new target
  // may be reachable only through the old one.
  if (newTarget != nullptr) {
    newTarget->dependents_.push_back(this);
    held_.push_back(newTarget);
  }
  SetReference(which, newTarget);
  if (old != nullptr) Release(old, delOld != FALSE);
  return REF_SUCCEED;
}

RefResult ReferenceMaker::DeleteAllRefsFromMe() {
  // An empty slot costs nothing, since ReplaceReference returns early when old and new are equal.
  for (int i = 0; i < NumRefs(); ++i) ReplaceReference(i, nullptr, TRUE);
  return REF_SUCCEED;
}

// Each round takes one maker, clears all its slots that point here and strips every entry between
// the two, so a maker with several references is told once. The message goes out last, when its
// slots already read null. The derived parts of this object are gone by then, so the receiver can
// use the pointer to identify the target but not as its former class.
ReferenceTarget::~ReferenceTarget() {
  dying_ = true;
  while (!dependents_.empty()) {
    ReferenceMaker* m = dependents_.back();
    const int n = m->NumRefs();
    for (int i = 0; i < n; ++i)
      if (m->GetReference(i) == this) m->SetReference(i, nullptr);
    while (EraseOne(m->held_, static_cast<ReferenceTarget*>(this))) {
    }
    while (EraseOne(dependents_, m)) {
    }
    PartID part = PART_ALL;
    m->NotifyRefChanged(FOREVER, this, part, REFMSG_TARGET_DELETED);
  }
}

void ReferenceTarget::BaseClone(ReferenceTarget* from, ReferenceTarget* to, RemapDir& remap) {
  if (from != nullptr && to != nullptr) remap.AddEntry(from, to);
}

std::vector<ReferenceMaker*> ReferenceTarget::Dependents() const { return Unique(dependents_); }

namespace {

// Depth first, with seen shared by the whole walk, so a dependent reached by two paths is visited
// once. DEP_ENUM_HALT unwinds every level through the true result. A result other than halt or
// continue skips what lies above that dependent, and its siblings are still visited.
bool EnumFrom(ReferenceTarget* t, DependentEnumProc* proc, std::set<ReferenceMaker*>& seen) {
  for (ReferenceMaker* dep : t->Dependents()) {
    if (!seen.insert(dep).second) continue;
    const int r = proc->proc(dep);
    if (r == DEP_ENUM_HALT) return true;
    if (r == DEP_ENUM_CONTINUE && dep->IsRefTarget() && EnumFrom(static_cast<ReferenceTarget*>(dep), proc, seen))
      return true;
  }
  return false;
}

void NotifyFrom(ReferenceTarget* t, const Interval& changeInt, PartID partID, RefMessage message, SClass_ID sclass,
                bool propagate, RefTargetHandle hTarg, std::set<ReferenceMaker*>& told) {
  for (ReferenceMaker* dep : t->Dependents()) {
    if (told.count(dep) != 0) continue;
    // A dependent of another class is passed over together with everything above it, and is not
    // entered in told.
    if (sclass != NOTIFY_ALL && dep->SuperClassIdentity() != sclass) continue;
    told.insert(dep);
    // A separate copy for each dependent: a change made to it travels up that branch but does not
    // reach the siblings.
    PartID part = partID;
    const RefResult r = dep->NotifyRefChanged(changeInt, hTarg != nullptr ? hTarg : t, part, message);
    // hTarg replaces the sender for the first level only. Further up, each dependent is told about
    // the object it refers to directly.
    if (r != REF_STOP && propagate && dep->IsRefTarget())
      NotifyFrom(static_cast<ReferenceTarget*>(dep), changeInt, part, message, sclass, propagate, nullptr, told);
  }
}

}  // namespace

int ReferenceTarget::EnumDependents(DependentEnumProc* proc) {
  if (proc == nullptr) return 0;
  std::set<ReferenceMaker*> seen;
  return EnumFrom(this, proc, seen) ? 1 : 0;
}

RefResult ReferenceTarget::NotifyDependents(Interval changeInt, PartID partID, RefMessage message, SClass_ID sclass,
                                            BOOL propagate, RefTargetHandle hTarg) {
  std::set<ReferenceMaker*> told;
  told.insert(this);  // a cycle back to the sender ends here
  NotifyFrom(this, changeInt, partID, message, sclass, propagate != FALSE, hTarg, told);
  return REF_SUCCEED;
}

RefTargetHandle RemapDir::FindMapping(RefTargetHandle from) {
  if (!remembers_) return nullptr;
  auto it = map_.find(from);
  return it == map_.end() ? nullptr : it->second;
}

void RemapDir::AddEntry(RefTargetHandle from, RefTargetHandle to) {
  if (remembers_ && from != nullptr) map_[from] = to;
}

// An object that was copied before yields the same copy again, so two references to one object
// still share one object after cloning. A directory that does not remember makes a new copy on
// each call.
RefTargetHandle RemapDir::CloneRef(RefTargetHandle target) {
  if (target == nullptr) return nullptr;
  if (RefTargetHandle found = FindMapping(target)) return found;
  RefTargetHandle copy = target->Clone(*this);
  // Clone may have entered the pair itself through BaseClone, and such an entry is kept.
  if (copy != nullptr && FindMapping(target) == nullptr) AddEntry(target, copy);
  return copy;
}

RemapDir& NoRemap() {
  // One instance can be shared by all callers because it stores no entries.
  static RemapDir none(false);
  return none;
}

// The caller owns the directory and has to delete it.
RemapDir* NewRemapDir() { return new RemapDir(true); }
