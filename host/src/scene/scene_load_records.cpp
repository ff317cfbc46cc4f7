// Creating the records of a planned scene file, and then settling them with
// their owners, or abandoning them all when the file does not load.
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <nlohmann/json.hpp>

#include "message_value.h"
#include "scene_classes.h"
#include "scene_load.h"

using nlohmann::json;

namespace scenefile {

namespace {

// Keeps the first reason a step failed.
bool Fail(LoadState& st, const std::string& what) {
  if (st.error.empty()) st.error = what;
  return false;
}

std::string RecordPlace(const LoadState& st, std::size_t i) {
  return MessageValue(st.file) + ": record " + std::to_string(i);
}

std::string RecordPlace(const LoadState& st, std::size_t i, ReferenceTarget* t) {
  return RecordPlace(st, i) + " (" + NameOf(t) + ")";
}

// Makes every record through its class descriptor, with the loading flag.
bool MakeRecords(const ScenePlan& plan, const SceneClassLookup& lookup, LoadState& st, LoadHolder& holder) {
  const std::size_t n = plan.records.size();
  st.objects.assign(n, nullptr);
  st.readByRef.assign(n, false);
  st.reads.assign(n, {});
  for (std::size_t i = 0; i < n; ++i) {
    const RecordPlan& p = plan.records[i];
    const std::string place = RecordPlace(st, i);
    ClassDesc* desc = lookup ? lookup(p.superClass, p.classId) : nullptr;
    if (desc == nullptr) desc = FindSceneClass(p.superClass, p.classId);
    if (desc == nullptr) return Fail(st, place + ": unknown class " + ClassText(p.superClass, p.classId));
    void* made = desc->CreateInstance(TRUE);
    auto* t = made != nullptr ? dynamic_cast<ReferenceTarget*>(static_cast<Animatable*>(made)) : nullptr;
    if (t == nullptr) {
      if (made != nullptr) static_cast<Animatable*>(made)->DeleteThis();
      return Fail(st, place + ": the class " + ClassText(p.superClass, p.classId) + " made no object");
    }
    st.objects[i] = t;
    holder.ReplaceReference(static_cast<int>(i), t, FALSE);
    if (t->SuperClassIdentity() != p.superClass || t->ClassIdentity() != p.classId)
      return Fail(st, place + ": the class " + ClassText(p.superClass, p.classId) + " made an object of another class");
  }
  return true;
}

// Restores the reference slots. Each class is asked first whether a slot
// may hold what the file puts there (also the slots the file leaves as the
// class made them), so that no object meets a target of the wrong kind.
bool RestoreReferences(const ScenePlan& plan, LoadState& st) {
  for (std::size_t i = 0; i < plan.records.size(); ++i) {
    ReferenceTarget* t = st.objects[i];
    const auto& refs = plan.records[i].refs;
    if (static_cast<long long>(refs.size()) > t->NumRefs() && !t->SetNumRefs(static_cast<int>(refs.size()))) {
      return Fail(st, RecordPlace(st, i, t) + ": " + std::to_string(refs.size()) + " references saved, the class has " +
                          std::to_string(t->NumRefs()));
    }
    if (static_cast<long long>(refs.size()) > t->NumRefs())
      return Fail(st, RecordPlace(st, i, t) + ": " + std::to_string(refs.size()) + " references saved, the class has " +
                          std::to_string(t->NumRefs()));
    for (int j = 0; j < t->NumRefs(); ++j) {
      const std::size_t slot = static_cast<std::size_t>(j);
      const bool saved = slot < refs.size();
      ReferenceTarget* target = !saved ? t->GetReference(j)
                                : refs[slot] < 0 ? nullptr
                                                 : st.objects[static_cast<std::size_t>(refs[slot])];
      CStr expected;
      if (t->AcceptsReference(j, target, expected)) continue;
      std::string held = "nothing";
      if (target != nullptr)
        held = saved ? "record " + std::to_string(refs[slot]) + " (" + NameOf(target) + ")" : "its own " + NameOf(target);
      return Fail(st, RecordPlace(st, i, t) + ": reference " + std::to_string(j) + " holds " + held +
                          "; the class takes " + (expected.empty() ? std::string("something else") : expected) + " there");
    }
    for (std::size_t j = 0; j < refs.size(); ++j) {
      ReferenceTarget* target = refs[j] < 0 ? nullptr : st.objects[static_cast<std::size_t>(refs[j])];
      if (t->ReplaceReference(static_cast<int>(j), target, TRUE) != REF_SUCCEED)
        return Fail(st, RecordPlace(st, i, t) + ": reference " + std::to_string(j) + " cannot be restored");
    }
  }
  return true;
}

bool RestoreAppData(const ScenePlan& plan, LoadState& st) {
  for (std::size_t i = 0; i < plan.records.size(); ++i) {
    for (const auto& c : plan.records[i].chunks) {
      void* block = std::malloc(c.data.empty() ? 1 : c.data.size());
      if (block == nullptr) return Fail(st, MessageValue(st.file) + ": out of memory");
      if (!c.data.empty()) std::memcpy(block, c.data.data(), c.data.size());
      st.objects[i]->AddAppDataChunk(c.classId, c.superClass, c.subId, static_cast<DWORD>(c.data.size()), block);
    }
  }
  return true;
}

// Each class's own fields; what a record refers to comes later in the file,
// so loading from the end gives targets before their makers.
bool LoadFields(const ScenePlan& plan, LoadState& st) {
  static const json kEmpty = json::object();
  for (std::size_t k = plan.records.size(); k-- > 0;) {
    ReferenceTarget* t = st.objects[k];
    const json& fields = plan.records[k].fields != nullptr ? *plan.records[k].fields : kEmpty;
    const IOResult r = LoadRecordFields(st, t, fields, k, RecordPlace(st, k, t));
    if (r != IO_OK || !st.error.empty()) return Fail(st, RecordPlace(st, k, t) + ": its class could not load it");
  }
  return true;
}

}  // namespace

bool CreateRecords(const ScenePlan& plan, const SceneClassLookup& lookup, LoadState& st, LoadHolder& holder) {
  return MakeRecords(plan, lookup, st, holder) && RestoreReferences(plan, st) && RestoreAppData(plan, st) &&
         LoadFields(plan, st) && RunPostLoadCallbacks(st);
}

// A record in a reference slot of something the root reaches is
// owned by that slot; the root, and a record no such slot holds but a class
// read through ReadRef, are owned by whoever has them (the caller, that
// class). The rest belongs to no one and is freed.
//
// What the root reaches is worked out on the slots as they are now (a
// callback may have replaced some), through every target on the way, and
// through what a reached record read by reference. Records that are freed
// may still hold kept ones (a record nothing reaches can hold the root);
// so they are released first, while the holder still holds everything
// kept, and the kept ones after, the owned ones without deletion.
void Settle(LoadState& st, LoadHolder& holder, std::size_t rootId) {
  const std::size_t n = st.objects.size();
  // Records deleted meanwhile (replaced by a callback) have emptied their
  // holder slot; only the live ones are looked at.
  std::map<ReferenceTarget*, std::size_t> recordOf;
  for (std::size_t i = 0; i < n; ++i)
    if (ReferenceTarget* t = holder.GetReference(static_cast<int>(i))) recordOf[t] = i;
  std::vector<bool> inReachedSlot(n, false);
  std::vector<ReferenceTarget*> todo;
  std::set<ReferenceTarget*> seen;
  auto visit = [&](ReferenceTarget* t, bool viaSlot) {
    if (t == nullptr) return;
    auto it = recordOf.find(t);
    if (viaSlot && it != recordOf.end()) inReachedSlot[it->second] = true;
    if (seen.insert(t).second) todo.push_back(t);
  };
  visit(holder.GetReference(static_cast<int>(rootId)), false);
  while (!todo.empty()) {
    ReferenceTarget* t = todo.back();
    todo.pop_back();
    for (int j = 0; j < t->NumRefs(); ++j) visit(t->GetReference(j), true);
    auto it = recordOf.find(t);
    if (it != recordOf.end())
      for (std::size_t r : st.reads[it->second]) visit(holder.GetReference(static_cast<int>(r)), false);
  }
  std::vector<bool> keep(n, false), owned(n, false);
  for (std::size_t i = 0; i < n; ++i) {
    owned[i] = i == rootId || (!inReachedSlot[i] && st.readByRef[i]);
    keep[i] = owned[i] || inReachedSlot[i];
  }
  for (std::size_t i = 0; i < n; ++i)
    if (!keep[i] && holder.GetReference(static_cast<int>(i)) != nullptr)
      holder.ReplaceReference(static_cast<int>(i), nullptr, TRUE);
  for (std::size_t i = 0; i < n; ++i)
    if (holder.GetReference(static_cast<int>(i)) != nullptr)
      holder.ReplaceReference(static_cast<int>(i), nullptr, owned[i] ? FALSE : TRUE);
}

void Abandon(LoadState& st, LoadHolder*& holder) {
  st.callbacks.clear();
  // Drop every reference first (what only a constructor made goes now),
  // then let the holder release the records in file order, makers before
  // what they own.
  // The holder's slots, not st.objects: a record deleted meanwhile has
  // emptied its slot.
  for (int i = 0; i < holder->NumRefs(); ++i)
    if (ReferenceTarget* t = holder->GetReference(i)) t->DeleteAllRefsFromMe();
  for (int i = 0; i < holder->NumRefs(); ++i) holder->ReplaceReference(i, nullptr, TRUE);
  delete holder;
  holder = nullptr;
  st.objects.clear();
}

}  // namespace scenefile
