// Animatable: the root of every object the host manages. It carries the
// class identity, the sub-animatables, editing of parameters, and the
// application-data chunks that plug-ins attach to any animatable.
#pragma once

#include <vector>

#include "maxtypes.h"
#include "strclass.h"

class Interface;
class ReferenceTarget;

// A block of application data: owned by the animatable it is attached to.
struct AppDataChunk {
  Class_ID classID;
  SClass_ID superClassID = 0;
  DWORD subID = 0;
  DWORD length = 0;
  void* data = nullptr;  // from malloc; freed with free() by the owner
};

// Flags of BeginEditParams / EndEditParams.
constexpr ULONG BEGIN_EDIT_CREATE = 1u << 0;
constexpr ULONG BEGIN_EDIT_MOTION = 1u << 1;
constexpr ULONG END_EDIT_REMOVEUI = 1u << 0;

class Animatable {
 public:
  Animatable() = default;
  Animatable(const Animatable&) = delete;
  Animatable& operator=(const Animatable&) = delete;
  // Frees every application-data chunk.
  virtual ~Animatable();

  // Deletes the object; the host calls this instead of delete.
  virtual void DeleteThis() { delete this; }

  // The class name shown to the user.
  virtual void ClassNameText(CStr& s) { s = "Animatable"; }
  virtual Class_ID ClassIdentity() { return Class_ID(0, 0); }
  virtual SClass_ID SuperClassIdentity() { return 0; }

  // Sub-animatables (the tracks shown below this one).
  virtual int NumSubs() { return 0; }
  virtual Animatable* SubAnim(int i) { (void)i; return nullptr; }
  virtual CStr SubAnimName(int i) { (void)i; return CStr(); }

  // Parameter editing in the command panel: the host calls BeginEditParams
  // when it opens the panel for this object and EndEditParams when it closes it.
  virtual void BeginEditParams(Interface* ip, ULONG flags, Animatable* prev) { (void)ip; (void)flags; (void)prev; }
  virtual void EndEditParams(Interface* ip, ULONG flags, Animatable* next) { (void)ip; (void)flags; (void)next; }

  // Property requests by identifier: answers 0 (not handled) by default.
  virtual int SetProperty(ULONG id, void* data) { (void)id; (void)data; return 0; }
  virtual void* GetProperty(ULONG id) { (void)id; return nullptr; }
  // Extension interfaces by identifier; null by default.
  virtual void* GetInterface(ULONG id) { (void)id; return nullptr; }

  // --- application data ---
  // Attaches |len| bytes at |data| under (cid, sid, sbid). |data| must come
  // from malloc; the animatable owns it from here on and frees it with free().
  // A chunk of the same identity is replaced (the old block is freed).
  // A null |data| with a non-zero length is refused (nothing is attached).
  void AddAppDataChunk(Class_ID cid, SClass_ID sid, DWORD sbid, DWORD len, void* data);
  // The chunk of that identity, or null. The animatable keeps ownership.
  AppDataChunk* GetAppDataChunk(Class_ID cid, SClass_ID sid, DWORD sbid);
  // Removes and frees the chunk; TRUE when there was one.
  BOOL RemoveAppDataChunk(Class_ID cid, SClass_ID sid, DWORD sbid);
  // Every chunk, in the order they were added.
  const std::vector<AppDataChunk>& AppDataChunks() const noexcept { return appData_; }
  // Removes and frees all chunks.
  void ClearAllAppData();

 private:
  std::vector<AppDataChunk> appData_;
};
