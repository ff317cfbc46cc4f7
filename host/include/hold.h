// The undo hold: between theHold.Begin() and theHold.End() (or Accept) the
// host and plug-ins put restore records of what they change; the records of
// one outermost Begin..End become one undo step.
#pragma once

#include <memory>
#include <string>
#include <vector>

// What one change can undo and redo. Owned by the hold once put.
class RestoreObj {
 public:
  virtual ~RestoreObj() = default;
  // Puts back the state from before the change (|isUndo| 1 for a user undo,
  // 0 when a cancelled hold is unwound).
  virtual void Restore(int isUndo) = 0;
  // Makes the change again after Restore.
  virtual void Redo() = 0;
  // A short text saying what was changed.
  virtual std::string Description() { return "change"; }
};

// One finished undo step.
struct UndoStep {
  std::string name;  // the Accept name; "" after End
  std::vector<std::unique_ptr<RestoreObj>> records;
};

class Hold {
 public:
  Hold() = default;
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;

  // Opens a hold, or one more level of an open one.
  void Begin();
  // Closes one level. Closing the outermost level turns the records put
  // since its Begin into one undo step (none when nothing was put). Without
  // an open hold it does nothing.
  void End();
  // As End, naming the undo step.
  void Accept(const char* name);
  // Unwinds everything put since the outermost Begin (newest first), frees
  // it and closes every level.
  void Cancel();

  // Nonzero while a hold is open and not suspended: records may be put.
  int Holding() const { return level_ > 0 && suspended_ == 0 ? 1 : 0; }
  // Stops and resumes recording without closing the hold (nesting counts).
  void Suspend() { ++suspended_; }
  void Resume() { if (suspended_ > 0) --suspended_; }

  // Takes ownership of |record|. While not holding the record is freed at
  // once: there is nothing it belongs to.
  void Put(RestoreObj* record);

  // --- what the host and tests can see ---
  int NestLevel() const { return level_; }
  // The records of the open hold, oldest first.
  int RecordCount() const { return static_cast<int>(open_.size()); }
  std::vector<std::string> RecordDescriptions() const;
  // How often Begin and End/Accept were called since the hold was made (or
  // ClearAll). An End without an open hold is not counted.
  int BeginCount() const { return begins_; }
  int EndCount() const { return ends_; }

  // Finished steps, oldest first; at most kUndoLimit are kept.
  static constexpr std::size_t kUndoLimit = 100;
  int UndoCount() const { return static_cast<int>(undo_.size()); }
  const UndoStep* LastStep() const { return undo_.empty() ? nullptr : &undo_.back(); }
  // Undoes the newest step (records newest first); false when there is none
  // or a hold is open.
  bool Undo();
  // Redoes the step undone last; false when there is none or a hold is open.
  bool Redo();

  // Frees every record, open or finished, and resets the counts and levels.
  void ClearAll();

 private:
  void Close(const char* name);

  int level_ = 0;
  int suspended_ = 0;
  int begins_ = 0;
  int ends_ = 0;
  std::vector<std::unique_ptr<RestoreObj>> open_;
  std::vector<UndoStep> undo_;
  std::vector<UndoStep> redo_;
};

// The host's one undo hold.
extern Hold theHold;
