// Application-data chunks of animatables.
#include "animatable.h"

#include <algorithm>
#include <cstdlib>

namespace {

bool Same(const AppDataChunk& c, Class_ID cid, SClass_ID sid, DWORD sbid) {
  return c.classID == cid && c.superClassID == sid && c.subID == sbid;
}

}  // namespace

Animatable::~Animatable() { ClearAllAppData(); }

// Takes over data, which must come from malloc because it is released with free. A second chunk
// under the same three ids replaces the first; null data with a nonzero length is ignored.
void Animatable::AddAppDataChunk(Class_ID cid, SClass_ID sid, DWORD sbid, DWORD len, void* data) {
  if (data == nullptr && len != 0) return;
  for (AppDataChunk& c : appData_) {
    if (Same(c, cid, sid, sbid)) {
      // Adding the same block again, perhaps with a new length, must not free it.
      if (c.data != data) std::free(c.data);
      c.length = len;
      c.data = data;
      return;
    }
  }
  appData_.push_back(AppDataChunk{cid, sid, sbid, len, data});
}

// The result points into appData_ itself, which still owns the data; callers must not free it.
AppDataChunk* Animatable::GetAppDataChunk(Class_ID cid, SClass_ID sid, DWORD sbid) {
  for (AppDataChunk& c : appData_)
    if (Same(c, cid, sid, sbid)) return &c;
  return nullptr;
}

BOOL Animatable::RemoveAppDataChunk(Class_ID cid, SClass_ID sid, DWORD sbid) {
  auto it = std::find_if(appData_.begin(), appData_.end(),
                         [&](const AppDataChunk& c) { return Same(c, cid, sid, sbid); });
  if (it == appData_.end()) return FALSE;
  std::free(it->data);
  appData_.erase(it);
  return TRUE;
}

void Animatable::ClearAllAppData() {
  for (AppDataChunk& c : appData_) std::free(c.data);
  appData_.clear();
}
