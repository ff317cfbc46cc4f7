// The steps of loading a scene file, shared by the files that take them:
// plan (check the document and every record before anything is made),
// create (make the records, restore their slots, data and fields, run the
// post-load callbacks), settle (hand what loaded to its owners) or abandon
// (free everything made from a file that did not load).
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ioapi.h"
#include "ref.h"
#include "scene_io.h"

namespace scenefile {

struct PendingCallback {
  std::unique_ptr<PostLoadCallback> cb;
  std::size_t record;
  std::size_t order;
};

// What one load knows: the file, the object each record made, what classes
// read by reference, the callbacks they registered and the first error.
struct LoadState {
  std::string file;
  std::vector<ReferenceTarget*> objects;
  std::vector<bool> readByRef;  // a class took the record through ReadRef
  std::vector<std::vector<std::size_t>> reads;  // per record, the records its class read through ReadRef
  std::vector<PendingCallback> callbacks;
  std::string error;
  int version = kSceneFileVersion;
};

// The parts of one record, checked before anything is made.
struct RecordPlan {
  SClass_ID superClass = 0;
  Class_ID classId;
  std::vector<long long> refs;  // -1: empty slot
  struct Chunk {
    Class_ID classId;
    SClass_ID superClass;
    DWORD subId;
    std::vector<unsigned char> data;
  };
  std::vector<Chunk> chunks;
  const nlohmann::json* fields = nullptr;
};

// The whole file, checked: its frame rate, its root and every record.
struct ScenePlan {
  int ticksPerFrame = 160;
  std::size_t rootId = 0;
  std::vector<RecordPlan> records;
};

// Holds every animatable made from the file while it loads, so that none is
// freed before the load decides what stays.
class LoadHolder : public ReferenceMaker {
 public:
  explicit LoadHolder(std::size_t n) : slots_(n, nullptr) {}
  int NumRefs() override { return static_cast<int>(slots_.size()); }
  RefTargetHandle GetReference(int i) override { return slots_[static_cast<std::size_t>(i)]; }
  SClass_ID SuperClassIdentity() override { return 0; }

 protected:
  void SetReference(int i, RefTargetHandle t) override { slots_[static_cast<std::size_t>(i)] = t; }

 private:
  std::vector<ReferenceTarget*> slots_;
};

// Plan: checks the document's own fields, each record and that references
// form no cycle, and sets |st.version|. False, with |st.error| naming the
// file and the place, for a document that cannot load.
bool PlanScene(const nlohmann::json& doc, LoadState& st, ScenePlan& plan);

// Create: makes every record of |plan| (through |lookup| first, then the
// host's list), held by |holder|, restores the reference slots and the
// application data, loads each record's fields (targets before their
// makers) and runs the post-load callbacks. False, with |st.error| set, at
// the first failure; the caller then abandons what was made.
bool CreateRecords(const ScenePlan& plan, const SceneClassLookup& lookup, LoadState& st, LoadHolder& holder);

// Loads record |record|'s |fields| into |t| through a JSON ILoad; a failure
// of the class leaves its reason in |st.error|.
IOResult LoadRecordFields(LoadState& st, ReferenceTarget* t, const nlohmann::json& fields, std::size_t record,
                          std::string place);

// Runs the callbacks the classes registered, by priority, then in
// registration order, and empties the list; false at the first that fails.
bool RunPostLoadCallbacks(LoadState& st);

// Settle: hands the records of a file that loaded to their owners and
// empties |holder| (the caller deletes it).
void Settle(LoadState& st, LoadHolder& holder, std::size_t rootId);

// Abandon: frees everything made from a file that did not load, the holder
// with it.
void Abandon(LoadState& st, LoadHolder*& holder);

}  // namespace scenefile
