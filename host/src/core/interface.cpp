#include "interface.h"

#include <cmath>
#include <filesystem>
#include <system_error>

#include "hold.h"
#include "core/node_events.h"
#include "module_loader.h"
#include "platform/window.h"


namespace {

// The largest directory code the interface keeps.
constexpr int kMaxDirCode = 64;
// RedrawLog keeps the most recent calls only.
constexpr std::size_t kRedrawLogLimit = 256;

// The core interface once made, until it is destroyed: nodes freed after it
// (at process exit) have nobody to tell.
Interface* g_core = nullptr;

std::string WorkingDirectory() {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::current_path(ec);
  return ec ? std::string(".") : p.string();
}

}  // namespace

Interface::Interface() : dirs_(kMaxDirCode + 1), dirSet_(kMaxDirCode + 1, false) {
  // The loader must outlive the interface: the scene the interface frees at
  // exit holds objects whose code lives in plug-in modules. A function-local
  // static finished first is destroyed last.
  TheModuleLoader();
}

Interface::~Interface() {
  ReleaseScene();
  DestroyHandlerWindow(ownWindow_);
  if (g_core == this) g_core = nullptr;
}

const char* Interface::GetDir(int which) {
  if (which < 0 || which > kMaxDirCode) return "";
  if (!dirSet_[which]) {
    dirs_[which] = WorkingDirectory();
    // Readers of the host's own ini file append its name to this text
    // directly, so the host's directory ends in the separator.
    if (which == APP_HOSTROOT_DIR && (dirs_[which].empty() || dirs_[which].back() != kPathSeparator))
      dirs_[which] += kPathSeparator;
    dirSet_[which] = true;
  }
  return dirs_[which].c_str();
}

void Interface::SetDir(int which, const std::string& path) {
  if (which < 0 || which > kMaxDirCode) return;
  dirs_[which] = path;
  dirSet_[which] = true;
}

HWND Interface::GetMainHWnd() {
  if (mainWindow_ != nullptr) return mainWindow_;
  if (ownWindow_ == nullptr) {
    ownWindow_ = CreateHandlerWindow([](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 0; });
  }
  return ownWindow_;
}

void Interface::SetMainHWnd(HWND window) { mainWindow_ = window; }

void Interface::RedrawViews(TimeValue t, DWORD flags) {
  if (redraws_.size() >= kRedrawLogLimit) redraws_.erase(redraws_.begin());
  redraws_.push_back({t, flags, theHold.Holding() != 0});
}

float Interface::SnapAngle(float angle, BOOL fastSnap, BOOL forceSnap) const {
  (void)fastSnap;
  if (!angleSnap_ && !forceSnap) return angle;
  const double step = snapStepDegrees_ * 3.14159265358979323846 / 180.0;
  return static_cast<float>(std::round(angle / step) * step);
}

void Interface::SetSnapAngle(float degrees) {
  if (degrees > 0.0f && std::isfinite(degrees)) snapStepDegrees_ = degrees;
}

INode* Interface::GetSelNode(int i) const {
  if (i < 0 || i >= static_cast<int>(selection_.size())) return nullptr;
  return selection_[static_cast<std::size_t>(i)];
}

void Interface::SelectNode(INode* node, int clearSel) {
  if (node == nullptr) return;
  if (clearSel) {
    const bool only = selection_.size() == 1 && selection_[0] == node;
    if (!only) ClearNodeSelection();
  }
  for (INode* n : selection_) {
    if (n == node) return;
  }
  selection_.push_back(node);
}

void Interface::DeselectNode(INode* node) {
  for (auto it = selection_.begin(); it != selection_.end(); ++it) {
    if (*it == node) {
      selection_.erase(it);
      return;
    }
  }
}

void Interface::ClearNodeSelection() { selection_.clear(); }

Interface* GetCOREInterface() {
  static Interface ip;
  g_core = &ip;
  return &ip;
}

void NotifyNodeDeleted(INode* node) {
  if (g_core != nullptr) g_core->NodeDeleted(node);
}
