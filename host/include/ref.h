// References and dependents. A ReferenceMaker refers to ReferenceTargets
// through numbered reference slots; every target knows its dependents (the
// makers that refer to it), is told of their changes through
// NotifyDependents, and is deleted once the last reference to it is removed.
//
// Ownership follows from this: a target that has been put into a slot is
// owned by the references to it. Removing the last one frees it at once, so
// a pointer taken from a slot before emptying the slot must not be deleted
// (or used) afterwards. A target that was never referenced belongs to
// whoever made it. Classes keep their slots only through ReplaceReference;
// a pointer stored any other way is not counted.
#pragma once

#include <map>
#include <vector>

#include "animatable.h"
#include "interval.h"

class ReferenceMaker;
class ReferenceTarget;
class RemapDir;
class ISave;
class ILoad;
using RefTargetHandle = ReferenceTarget*;
using RefMakerHandle = ReferenceMaker*;

enum RefResult { REF_FAIL = 0, REF_SUCCEED = 1, REF_DONTCARE = 2, REF_STOP = 3, REF_INVALID = 4 };
enum IOResult { IO_OK = 0, IO_END = 1, IO_ERROR = 2 };

using PartID = ULONG;
constexpr PartID PART_TOPO = 1u << 0;
constexpr PartID PART_GEOM = 1u << 1;
constexpr PartID PART_TEXMAP = 1u << 2;
constexpr PartID PART_MTL = 1u << 3;
constexpr PartID PART_DISPLAY = 1u << 4;
constexpr PartID PART_ALL = 0xFFF;

using RefMessage = ULONG;
constexpr RefMessage REFMSG_CHANGE = 0x13;
constexpr RefMessage REFMSG_TARGET_DELETED = 0x19;
constexpr RefMessage REFMSG_SUBANIM_STRUCTURE_CHANGED = 0x0F2;
constexpr RefMessage REFMSG_NODE_NAMECHANGE = 0x0F5;
constexpr RefMessage REFMSG_USER = 0x10000;

// The super-class filter of NotifyDependents that lets every dependent through.
constexpr SClass_ID NOTIFY_ALL = 0xFFFFFFF0;

// Answers of DependentEnumProc::proc.
constexpr int DEP_ENUM_CONTINUE = 0;  // go on, and into this dependent's dependents
constexpr int DEP_ENUM_HALT = 1;      // stop the whole enumeration
constexpr int DEP_ENUM_SKIP = 2;      // go on, but not into this dependent's dependents

// Visitor of EnumDependents.
class DependentEnumProc {
 public:
  virtual ~DependentEnumProc() = default;
  virtual int proc(ReferenceMaker* rmaker) = 0;
};

class ReferenceMaker : public Animatable {
 public:
  ReferenceMaker() = default;
  // Removes every reference this maker still holds; a target left without
  // dependents is deleted.
  ~ReferenceMaker() override;

  // --- the reference slots, implemented by each class ---
  virtual int NumRefs() { return 0; }
  virtual RefTargetHandle GetReference(int i) { (void)i; return nullptr; }
  // Asked by the scene loader, before it restores the reference slots, when
  // the file holds |n| slots and the new object has fewer. A class whose
  // number of references varies (a multi-material's sub-materials) grows to
  // |n| and answers true; the default answers false and the load fails.
  virtual bool SetNumRefs(int n) { return n <= NumRefs(); }
  // Asked by the scene loader for every reference slot of a loaded object,
  // before the slot is restored and before any Load runs: whether |target|
  // (null for an empty slot) is something slot |i| may hold. A class whose
  // slots take fixed kinds of targets answers false for anything else and
  // sets |expected| to what the slot takes ("a parameter block"); the file
  // is then refused, so that no object ever meets a slot of the wrong kind
  // or an empty one it needs. The default accepts every target.
  virtual bool AcceptsReference(int i, RefTargetHandle target, CStr& expected) {
    (void)i; (void)target; (void)expected;
    return true;
  }

  // Puts |newTarget| into slot |which| (null empties it) and registers this
  // maker as its dependent. The old target loses this dependent; with
  // |delOld| it is deleted when nothing refers to it any more. A slot out of
  // range, or a target that already refers to this maker (directly or
  // further down), gives REF_FAIL and changes nothing: a cycle of
  // references could never be freed.
  RefResult ReplaceReference(int which, RefTargetHandle newTarget, BOOL delOld = TRUE);
  // The same as ReplaceReference with deletion; the interval is accepted for
  // the callers' sake.
  RefResult MakeRefByID(Interval refInterval, int which, RefTargetHandle target) {
    (void)refInterval;
    return ReplaceReference(which, target, TRUE);
  }
  // Empties slot |i|; its target is deleted when nothing refers to it any more.
  RefResult DeleteReference(int i) { return ReplaceReference(i, nullptr, TRUE); }
  // Empties every slot (and releases every target this maker holds).
  RefResult DeleteAllRefsFromMe();

  // Called on this maker when a target it refers to changed or is being
  // deleted (REFMSG_TARGET_DELETED, with the slot already emptied). REF_STOP
  // keeps the message from travelling further up.
  virtual RefResult NotifyRefChanged(const Interval& changeInt, RefTargetHandle hTarget, PartID& partID,
                                     RefMessage message) {
    (void)changeInt; (void)hTarget; (void)partID; (void)message;
    return REF_SUCCEED;
  }

  // The class's own fields in a scene file. References, application data
  // and parameter blocks are saved and restored by the host; Save and Load
  // only carry what the class keeps besides those.
  virtual IOResult Save(ISave* isave) { (void)isave; return IO_OK; }
  virtual IOResult Load(ILoad* iload) { (void)iload; return IO_OK; }

  virtual bool IsRefTarget() { return false; }

 protected:
  // Stores |target| in slot |i|; called by ReplaceReference and when a
  // target is deleted (with null). Classes store the pointer; they must not
  // call ReplaceReference from here.
  virtual void SetReference(int i, RefTargetHandle target) { (void)i; (void)target; }

 private:
  friend class ReferenceTarget;
  // The targets this maker has registered with, one entry per reference.
  std::vector<ReferenceTarget*> held_;
  // Set once destruction has begun: the object is never deleted a second
  // time by the release of a reference to it.
  bool dying_ = false;
  void Release(ReferenceTarget* target, bool deleteUnreferenced);
};

class ReferenceTarget : public ReferenceMaker {
 public:
  ReferenceTarget() = default;
  // Empties every slot that still refers to this target (each maker gets
  // REFMSG_TARGET_DELETED), then the maker side releases its own targets.
  ~ReferenceTarget() override;

  bool IsRefTarget() override { return true; }

  // A copy of this target and of what it refers to; |remap| records the
  // copies so that shared targets stay shared in the copy. The default
  // makes no copy (null).
  virtual ReferenceTarget* Clone(RemapDir& remap) { (void)remap; return nullptr; }
  // Records |from| -> |to| in |remap|. A class's Clone calls it once the copy exists.
  void BaseClone(ReferenceTarget* from, ReferenceTarget* to, RemapDir& remap);

  // Calls proc for every dependent, depth first: after a dependent answers
  // DEP_ENUM_CONTINUE its own dependents follow. Each maker is visited once.
  // Answers 1 when the enumeration was halted, else 0.
  int EnumDependents(DependentEnumProc* proc);
  // The makers that refer to this target, once each.
  std::vector<ReferenceMaker*> Dependents() const;
  // How many references point at this target.
  int RefCount() const noexcept { return static_cast<int>(dependents_.size()); }

  // Tells every dependent whose super class is |sclass| (NOTIFY_ALL: every
  // dependent) about a change: NotifyRefChanged(changeInt, hTarg or this,
  // partID, message). With |propagate| a dependent that is itself a target
  // and answered anything but REF_STOP passes the message on to its own
  // dependents. A maker is told at most once per call.
  RefResult NotifyDependents(Interval changeInt, PartID partID, RefMessage message, SClass_ID sclass = NOTIFY_ALL,
                             BOOL propagate = TRUE, RefTargetHandle hTarg = nullptr);

 private:
  friend class ReferenceMaker;
  std::vector<ReferenceMaker*> dependents_;  // one entry per reference
};

// Records the copies made during one clone so that a target reached twice
// is copied once. NoRemap() is the directory that records nothing: every
// CloneRef makes a new copy.
class RemapDir {
 public:
  RemapDir() = default;
  explicit RemapDir(bool remembers) : remembers_(remembers) {}
  virtual ~RemapDir() = default;
  RemapDir(const RemapDir&) = delete;
  RemapDir& operator=(const RemapDir&) = delete;

  // The copy recorded for |from|, or null.
  virtual RefTargetHandle FindMapping(RefTargetHandle from);
  virtual void AddEntry(RefTargetHandle from, RefTargetHandle to);
  // The recorded copy of |target|, else a new one (target->Clone(*this)).
  // Null gives null.
  virtual RefTargetHandle CloneRef(RefTargetHandle target);
  virtual void DeleteThis() { delete this; }

 private:
  bool remembers_ = true;
  std::map<ReferenceTarget*, ReferenceTarget*> map_;
};

// The process-wide directory that records nothing.
RemapDir& NoRemap();
// A new directory that records copies; the caller deletes it (DeleteThis).
RemapDir* NewRemapDir();
