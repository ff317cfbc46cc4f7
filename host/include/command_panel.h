// The host's command panel: the creation panel and the modification panel,
// each a list of rollups. A rollup is a modeless child dialog built from a
// module's dialog template, with a title and an open or closed state; the
// panel keeps them in the order they were added.
//
// The host application chooses which panel is current (SetMode) before it
// starts an object's parameter editing; rollups added through the command
// panel (and parameter maps, iparamm.h) go to the current panel.
#pragma once

#include <string>
#include <vector>

#include "platform/dialog.h"
#include "platform/types.h"

// Rollup flags of AddRollupPage and CreateCPParamMap.
constexpr DWORD APPENDROLL_CLOSED = 1;  // the rollup opens closed

// One rollup as the panel holds it.
struct RollupRecord {
  std::string title;
  HINSTANCE module = nullptr;
  UINT templateId = 0;
  HWND dialog = nullptr;
  bool open = true;
};

class RollupPanel {
 public:
  RollupPanel() = default;
  ~RollupPanel();
  RollupPanel(const RollupPanel&) = delete;
  RollupPanel& operator=(const RollupPanel&) = delete;

  // Builds the child dialog |dlgTemplate| (MAKEINTRESOURCE(id)) of |module|
  // with |proc| and |param| (WM_INITDIALOG's lParam) inside the panel and
  // appends it under |title|, closed when |flags| has APPENDROLL_CLOSED.
  // Returns the dialog, or null (nothing added) when the template is missing.
  HWND AddRollupPage(HINSTANCE module, const char* dlgTemplate, DLGPROC proc, const char* title,
                     LPARAM param = 0, DWORD flags = 0);
  // Destroys the rollup's dialog (its procedure gets WM_DESTROY) and removes
  // it. A window that is not a rollup of this panel is ignored.
  void DeleteRollupPage(HWND dialog);

  int NumRollups() const { return static_cast<int>(rollups_.size()); }
  // The i-th rollup from the top; i must be below NumRollups().
  const RollupRecord& Rollup(int i) const { return rollups_[static_cast<std::size_t>(i)]; }
  // The index of the rollup with |dialog| or the first one titled |title|; -1.
  int FindRollup(HWND dialog) const;
  int FindRollup(const char* title) const;
  // The titles from the top, for logs and tests.
  std::vector<std::string> Titles() const;

  // Opens or closes a rollup (as a user clicking its title bar).
  void SetRollupOpen(HWND dialog, bool open);
  bool IsRollupOpen(HWND dialog) const;

  // The window the rollup dialogs are children of (made on first use).
  HWND GetHWnd();

 private:
  std::vector<RollupRecord> rollups_;
  HWND window_ = nullptr;
};

enum class CommandPanelMode { Create, Modify };

class CommandPanel {
 public:
  RollupPanel& CreatePanel() { return create_; }
  RollupPanel& ModifyPanel() { return modify_; }
  // The panel new rollups go to: the creation panel unless set otherwise.
  CommandPanelMode GetMode() const { return mode_; }
  void SetMode(CommandPanelMode mode) { mode_ = mode; }
  RollupPanel& Current() { return mode_ == CommandPanelMode::Create ? create_ : modify_; }

 private:
  RollupPanel create_;
  RollupPanel modify_;
  CommandPanelMode mode_ = CommandPanelMode::Create;
};

// The host's one command panel.
CommandPanel& GetCommandPanel();
