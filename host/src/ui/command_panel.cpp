// The command panel: rollup dialogs of the creation and modification panels.
#include "command_panel.h"

#include <algorithm>
#include <cstring>

#include "platform/resources.h"
#include "platform/window.h"

RollupPanel::~RollupPanel() {
  // Each rollup's procedure hears WM_DESTROY, as when the panel is closed.
  while (!rollups_.empty()) DeleteRollupPage(rollups_.back().dialog);
  if (window_) DestroyHandlerWindow(window_);
}

HWND RollupPanel::GetHWnd() {
  if (!window_) window_ = CreateHandlerWindow([](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 0; });
  return window_;
}

HWND RollupPanel::AddRollupPage(HINSTANCE module, const char* dlgTemplate, DLGPROC proc, const char* title,
                                LPARAM param, DWORD flags) {
  const ResDialog* templ = FindDialogTemplate(module, dlgTemplate);
  if (!templ) return nullptr;
  HWND dialog = CreateDialogParam(module, dlgTemplate, GetHWnd(), proc, param);
  if (!dialog) return nullptr;
  RollupRecord record;
  record.title = title ? title : "";
  record.module = module;
  record.templateId = templ->id;
  record.dialog = dialog;
  record.open = (flags & APPENDROLL_CLOSED) == 0;
  rollups_.push_back(std::move(record));
  return dialog;
}

void RollupPanel::DeleteRollupPage(HWND dialog) {
  const int i = FindRollup(dialog);
  if (i < 0) return;
  // Removed from the list first: the procedure may look at the panel while
  // it handles WM_DESTROY.
  rollups_.erase(rollups_.begin() + i);
  if (IsWindow(dialog)) DestroyWindow(dialog);
}

int RollupPanel::FindRollup(HWND dialog) const {
  if (!dialog) return -1;
  for (std::size_t i = 0; i < rollups_.size(); ++i) {
    if (rollups_[i].dialog == dialog) return static_cast<int>(i);
  }
  return -1;
}

int RollupPanel::FindRollup(const char* title) const {
  if (!title) return -1;
  for (std::size_t i = 0; i < rollups_.size(); ++i) {
    if (rollups_[i].title == title) return static_cast<int>(i);
  }
  return -1;
}

std::vector<std::string> RollupPanel::Titles() const {
  std::vector<std::string> out;
  for (const RollupRecord& r : rollups_) out.push_back(r.title);
  return out;
}

void RollupPanel::SetRollupOpen(HWND dialog, bool open) {
  const int i = FindRollup(dialog);
  if (i >= 0) rollups_[static_cast<std::size_t>(i)].open = open;
}

bool RollupPanel::IsRollupOpen(HWND dialog) const {
  const int i = FindRollup(dialog);
  return i >= 0 && rollups_[static_cast<std::size_t>(i)].open;
}

CommandPanel& GetCommandPanel() {
  // Never destroyed: at process exit the window system its rollups live in
  // may already be gone.
  static CommandPanel* panel = new CommandPanel();
  return *panel;
}
