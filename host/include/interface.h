// The core interface: the host services every plug-in reaches through
// GetCOREInterface() — directories, the main window, the current time, the
// active viewport, angle snap, the selection and the scene root.
#pragma once

#include <string>
#include <vector>

#include "maxtypes.h"

class ClassDesc;
class INode;
class Object;
class ViewExp;

// Directory codes of GetDir.
constexpr int APP_PLUGCFG_DIR = 9;   // plug-in configuration files
constexpr int APP_HOSTROOT_DIR = 15;  // the host's own directory (its ini file)

// Viewport redraw flags of RedrawViews.
constexpr DWORD REDRAW_BEGIN = 0;
constexpr DWORD REDRAW_NORMAL = 1;
constexpr DWORD REDRAW_END = 2;

// One RedrawViews call as the interface recorded it.
struct RedrawRecord {
  TimeValue time = 0;
  DWORD flags = 0;
  bool holdOpen = false;  // theHold was holding when the call was made
};

class Interface {
 public:
  Interface();
  ~Interface();
  Interface(const Interface&) = delete;
  Interface& operator=(const Interface&) = delete;

  // --- directories ---
  // The directory text for |which|. Codes the host application has not set
  // answer the process's working directory at the time of the first call,
  // for APP_HOSTROOT_DIR followed by the separator (readers append the ini
  // file's name to it directly; a host application sets that code ending in
  // the separator too); the text stays valid until SetDir changes that code.
  const char* GetDir(int which);
  // Set by the host application at start.
  void SetDir(int which, const std::string& path);

  // --- main window ---
  // The host's main window, the owner of the plug-ins' message boxes. The
  // interface makes a headless window of its own until the host sets one.
  HWND GetMainHWnd();
  void SetMainHWnd(HWND window);

  // --- time ---
  TimeValue GetTime() const { return time_; }
  void SetTime(TimeValue t) { time_ = t; }

  // --- viewports ---
  // The active viewport. Every call must be paired with ReleaseViewport;
  // the viewport stays owned by the interface.
  ViewExp* GetActiveViewport();
  void ReleaseViewport(ViewExp* viewport);
  // How many GetActiveViewport calls have not been released yet.
  int OpenViewportCount() const { return openViewports_; }

  // Redraws every viewport at |t| (a placement ends with RedrawViews(0,
  // REDRAW_NORMAL) inside an undo hold). The stand-in records the call.
  void RedrawViews(TimeValue t, DWORD flags = REDRAW_NORMAL);
  const std::vector<RedrawRecord>& RedrawLog() const { return redraws_; }
  void ClearRedrawLog() { redraws_.clear(); }

  // --- angle snap ---
  // With angle snap on (or |forceSnap|), |angle| (radians) rounded to the
  // nearest multiple of the snap step; otherwise |angle| unchanged. Off by
  // default; the step is 5 degrees until set.
  float SnapAngle(float angle, BOOL fastSnap = TRUE, BOOL forceSnap = FALSE) const;
  BOOL GetAngleSnapState() const { return angleSnap_; }
  void SetAngleSnapState(BOOL on) { angleSnap_ = on; }
  // The snap step in degrees; values <= 0 are ignored.
  float GetSnapAngle() const { return snapStepDegrees_; }
  void SetSnapAngle(float degrees);

  // --- selection ---
  // Nodes in the order they were selected.
  int GetSelNodeCount() const { return static_cast<int>(selection_.size()); }
  // The i-th selected node, or null for an index out of range.
  INode* GetSelNode(int i) const;
  // Selects |node| (null is ignored), first clearing the selection when
  // |clearSel| is set. Selecting a selected node keeps its place.
  void SelectNode(INode* node, int clearSel = 1);
  void DeselectNode(INode* node);
  void ClearNodeSelection();

  // --- scene ---
  // The root of the scene: every scene node is below it. Made on first use.
  INode* GetRootNode();
  // Frees every node of the scene (and what only they referred to) and
  // starts a new, empty one. Ends the selection.
  void ResetScene();
  // A new node for |obj| under the scene root, named |name| or, when that is
  // null, by the object's InitialNodeName. The scene owns it.
  INode* CreateObjectNode(Object* obj, const char* name = nullptr);
  // Frees |node| and its subtree (and what only they referred to). The root
  // and null are ignored.
  void DeleteNode(INode* node);
  // Puts |root| (a root node, for example one a scene loader re-created) in
  // place of the current root, which is freed with what only it referred to.
  // Null is ignored.
  void ReplaceRootNode(INode* root);

  // Saves the scene to |path| (scene_io.h). False, with |error| naming the
  // file and the fault, when it cannot; a file already at |path| is then
  // left as it was.
  bool SaveSceneFile(const std::string& path, std::string& error);
  // Loads the scene at |path| in place of the current one; classes are found
  // through the module loader (plug-in and host classes alike). False, with
  // |error| naming the file and the fault, when the file cannot be loaded or
  // its root is not a scene node; the current scene is then kept.
  bool LoadSceneFile(const std::string& path, std::string& error);

  // Whether anything reachable from the scene root through reference slots
  // is of one of |classes| (by super class and class identity).
  bool SceneHolds(const std::vector<ClassDesc*>& classes);

  // Called by INode when a node is freed, so no dangling pointer stays in
  // the selection or viewports.
  void NodeDeleted(INode* node);

 private:
  void ReleaseScene();  // scene.cpp

  std::vector<std::string> dirs_;
  std::vector<bool> dirSet_;
  HWND mainWindow_ = nullptr;
  HWND ownWindow_ = nullptr;
  TimeValue time_ = 0;
  ViewExp* viewport_ = nullptr;
  int openViewports_ = 0;
  std::vector<RedrawRecord> redraws_;
  BOOL angleSnap_ = FALSE;
  float snapStepDegrees_ = 5.0f;
  std::vector<INode*> selection_;
  class SceneHolder* scene_ = nullptr;
};

// The one core interface of the process.
Interface* GetCOREInterface();
