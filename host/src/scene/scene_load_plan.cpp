// Planning a scene file's load: the document's own fields, each record's
// class, reference slots, application data and fields, and that the
// references form no cycle, all checked before anything is made.
#include <string>
#include <utility>
#include <vector>
#include <nlohmann/json.hpp>

#include "interval.h"
#include "message_value.h"
#include "scene_load.h"
#include "scene_text.h"

using nlohmann::json;

namespace scenefile {

namespace {

// Turns the parsed document into a ScenePlan, refusing a malformed one before any object exists.
// The document's own fields are checked first, then each record is unpacked, and last the
// reference lists are walked for cycles, which relies on the record numbers having been
// range-checked. The first problem stops the work with a message in the shared LoadState and may
// leave the plan partly filled. The plan keeps pointers to each record's fields inside the
// document, so the document must outlive it.
bool ReadU32(const json& v, ULONG& out) {
  // Negative numbers and fractions are not stored as unsigned, so -1 and 1.0 are both refused.
  // 4294967296 is refused before the cast could narrow it.
  if (!v.is_number_unsigned() || v.get<unsigned long long>() > 0xFFFFFFFFULL) return false;
  out = static_cast<ULONG>(v.get<unsigned long long>());
  return true;
}

bool ReadClassId(const json& v, Class_ID& out) {
  ULONG a = 0, b = 0;
  // The size is tested before the elements are indexed, and |out| changes only when both halves
  // are valid.
  if (!v.is_array() || v.size() != 2 || !ReadU32(v[0], a) || !ReadU32(v[1], b)) return false;
  out = Class_ID(a, b);
  return true;
}

// Checks each record and takes its parts into |plans|.
bool PlanRecords(const json& records, LoadState& st, std::vector<RecordPlan>& plans) {
  const std::size_t n = records.size();
  plans.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    const json& r = records[i];
    const std::string place = MessageValue(st.file) + ": record " + std::to_string(i);
    auto fail = [&](const std::string& what) {
      st.error = place + ": " + what;
      return false;
    };
    if (!r.is_object()) return fail("expected a group of fields");
    // The id must equal the record's position, because references and the root find records by
    // position. Here and below, contains comes before each lookup, since indexing a const object
    // by an absent key is undefined.
    if (!r.contains("id") || !r["id"].is_number_unsigned() || r["id"].get<unsigned long long>() != i)
      return fail("field \"id\" must be " + std::to_string(i));
    RecordPlan& p = plans[i];
    if (!r.contains("classId") || !ReadClassId(r["classId"], p.classId))
      return fail("field \"classId\" must be two unsigned 32-bit numbers");
    if (!r.contains("superClassId") || !ReadU32(r["superClassId"], p.superClass))
      return fail("field \"superClassId\" must be an unsigned 32-bit number");
    if (r.contains("refs")) {
      const json& refs = r["refs"];
      if (!refs.is_array()) return fail("field \"refs\" must be a list");
      for (std::size_t j = 0; j < refs.size(); ++j) {
        // An entry may name any record but its own: with four records, record 1 may name 0, 2 or
        // 3.
        const json& e = refs[j];
        if (e.is_null()) {
          // An empty slot keeps its place, since the position in the list is the slot number: [2,
          // null, 5] becomes 2, -1, 5, and dropping the null would move 5 into slot 1.
          p.refs.push_back(-1);
        } else if (e.is_number_unsigned() && e.get<unsigned long long>() < n && e.get<unsigned long long>() != i) {
          p.refs.push_back(static_cast<long long>(e.get<unsigned long long>()));
        } else {
          return fail("field \"refs[" + std::to_string(j) + "]\": " + MessageValue(e.dump()) + " names no other record of the file");
        }
      }
    }
    if (r.contains("appData")) {
      const json& ad = r["appData"];
      if (!ad.is_array()) return fail("field \"appData\" must be a list");
      for (std::size_t j = 0; j < ad.size(); ++j) {
        const json& c = ad[j];
        const std::string where = "field \"appData[" + std::to_string(j) + "]\"";
        RecordPlan::Chunk chunk;
        // The order matters: is_object guards the lookups, and each contains guards the lookup
        // after it.
        if (!c.is_object() || !c.contains("classId") || !ReadClassId(c["classId"], chunk.classId) ||
            !c.contains("superClassId") || !ReadU32(c["superClassId"], chunk.superClass) || !c.contains("subId") ||
            !ReadU32(c["subId"], chunk.subId) || !c.contains("data") || !c["data"].is_string())
          return fail(where + " must have classId, superClassId, subId and data");
        // Decoding now means bad data is refused while there is still nothing to free.
        if (!Unbase64(c["data"].get<std::string>(), chunk.data)) return fail(where + ": data is not valid base64");
        p.chunks.push_back(std::move(chunk));
      }
    }
    if (r.contains("fields")) {
      if (!r["fields"].is_object()) return fail("field \"fields\" must be a group");
      // Points into the document rather than copying. Without "fields" it stays null, and the
      // record is loaded from an empty group.
      p.fields = &r["fields"];
    }
  }
  return true;
}

// References must not form a cycle: nothing in a cycle could ever be freed.
bool CheckNoCycle(const std::vector<RecordPlan>& plans, LoadState& st) {
  std::vector<int> mark(plans.size(), 0);  // 0 new, 1 on the path, 2 done
  // Each entry is a record and the index of its next reference to follow. Keeping the path here
  // rather than in recursion lets a long chain of records pass without exhausting the call stack.
  std::vector<std::pair<std::size_t, std::size_t>> stack;
  // Every record is tried as a start, so a cycle the root does not reach is found too.
  for (std::size_t start = 0; start < plans.size(); ++start) {
    if (mark[start] != 0) continue;
    stack.push_back({start, 0});
    mark[start] = 1;
    while (!stack.empty()) {
      // These refer into the stack's last entry and are not used after a pop or push, either of
      // which can invalidate them.
      auto& [rec, next] = stack.back();
      if (next == plans[rec].refs.size()) {
        mark[rec] = 2;
        stack.pop_back();
        continue;
      }
      // The index advances before any push, so the walk resumes at the following reference when it
      // returns to this record.
      const long long to = plans[rec].refs[next++];
      if (to < 0) continue;
      const auto t = static_cast<std::size_t>(to);
      // Only a record still on the path closes a cycle. With 0 to 1, 1 to 2 and 2 to 0, the error
      // names record 2 leading back to 0. If 0 and 1 both refer to 2, the second visit finds 2
      // done, which is allowed.
      if (mark[t] == 1) {
        st.error = MessageValue(st.file) + ": record " + std::to_string(rec) + ": its references lead back to record " +
                   std::to_string(t) + " (a reference cycle)";
        return false;
      }
      if (mark[t] == 0) {
        mark[t] = 1;
        stack.push_back({t, 0});
      }
    }
  }
  return true;
}

}  // namespace

bool PlanScene(const json& doc, LoadState& st, ScenePlan& plan) {
  auto top = [&](const std::string& what) {
    st.error = MessageValue(st.file) + ": " + what;
    return false;
  };
  if (!doc.is_object() || !doc.contains("format") || doc["format"] != "ovl-scene")
    return top("not a scene file (field \"format\" is not \"ovl-scene\")");
  if (!doc.contains("version") || !doc["version"].is_number_integer())
    return top("field \"version\" is missing or not an integer");
  const long long version = doc["version"].get<long long>();
  // A newer file gets its own message, apart from zero and negative numbers, which are refused
  // next as no version at all.
  if (version > kSceneFileVersion)
    return top("written by a later version (scene file version " + std::to_string(version) +
               "; this host reads up to version " + std::to_string(kSceneFileVersion) + ")");
  if (version < 1) return top("field \"version\": " + std::to_string(version) + " is not a scene file version");
  // The cast is exact, as the value is now within 1..kSceneFileVersion. Classes see it through
  // FileVersion.
  st.version = static_cast<int>(version);
  plan.ticksPerFrame = 160;
  if (doc.contains("ticksPerFrame")) {
    const json& t = doc["ticksPerFrame"];
    // Compared as unsigned before the cast to int, so a huge value cannot wrap into the range.
    if (!t.is_number_unsigned() || t.get<unsigned long long>() < 1 ||
        t.get<unsigned long long>() > static_cast<unsigned long long>(TIME_TICKSPERSEC))
      return top("field \"ticksPerFrame\" must be 1.." + std::to_string(TIME_TICKSPERSEC));
    plan.ticksPerFrame = static_cast<int>(t.get<unsigned long long>());
  }
  if (!doc.contains("records") || !doc["records"].is_array() || doc["records"].empty())
    return top("field \"records\" must be a list with at least the root");
  const json& records = doc["records"];
  // An empty list was refused above, so a valid root exists; LoadInto later indexes the objects
  // with it unchecked.
  if (!doc.contains("root") || !doc["root"].is_number_unsigned() ||
      doc["root"].get<unsigned long long>() >= records.size())
    return top("field \"root\" must name a record of the file");
  plan.rootId = static_cast<std::size_t>(doc["root"].get<unsigned long long>());
  // The cycle check indexes its marks by the planned references, so it may run only after
  // PlanRecords has proved them in range.
  return PlanRecords(records, st, plan.records) && CheckNoCycle(plan.records, st);
}

}  // namespace scenefile
