/*
 * Collects restore records into named steps and moves those steps between an undo and a redo
 * stack. Put gathers records while a hold is open, and the close that brings the nesting level
 * back to zero turns them into one step. Undo runs a step's records backwards and Redo runs them
 * forwards, both with suspended_ raised.
 */
#include "hold.h"

Hold theHold;

void Hold::Begin() {
  ++level_;
  ++begins_;
}

void Hold::End() { Close(""); }

void Hold::Accept(const char* name) { Close(name != nullptr ? name : ""); }

// Only the outermost close makes a step, so its name wins: Begin, Begin, Accept("a"), Accept("b")
// leaves one step called "b".
void Hold::Close(const char* name) {
  if (level_ == 0) return;
  ++ends_;
  if (--level_ > 0) return;
  suspended_ = 0;
  if (open_.empty()) return;
  UndoStep step;
  step.name = name;
  step.records = std::move(open_);
  open_.clear();
  undo_.push_back(std::move(step));
  if (undo_.size() > kUndoLimit) undo_.erase(undo_.begin());
  // A new change makes the undone steps unreachable.
  redo_.clear();
}

void Hold::Cancel() {
  // Records are unwound with recording off, so the restore does not record.
  ++suspended_;
  for (auto it = open_.rbegin(); it != open_.rend(); ++it) (*it)->Restore(0);
  open_.clear();
  level_ = 0;
  suspended_ = 0;
}

void Hold::Put(RestoreObj* record) {
  // Ownership is taken before the test, so a record that is turned away is deleted here.
  std::unique_ptr<RestoreObj> owned(record);
  if (!owned || !Holding()) return;
  open_.push_back(std::move(owned));
}

std::vector<std::string> Hold::RecordDescriptions() const {
  std::vector<std::string> texts;
  texts.reserve(open_.size());
  for (const auto& r : open_) texts.push_back(r->Description());
  return texts;
}

bool Hold::Undo() {
  if (level_ > 0 || undo_.empty()) return false;
  UndoStep step = std::move(undo_.back());
  undo_.pop_back();
  ++suspended_;
  for (auto it = step.records.rbegin(); it != step.records.rend(); ++it) (*it)->Restore(1);
  --suspended_;
  redo_.push_back(std::move(step));
  return true;
}

bool Hold::Redo() {
  if (level_ > 0 || redo_.empty()) return false;
  UndoStep step = std::move(redo_.back());
  redo_.pop_back();
  ++suspended_;
  for (auto& r : step.records) r->Redo();
  --suspended_;
  undo_.push_back(std::move(step));
  return true;
}

void Hold::ClearAll() {
  open_.clear();
  undo_.clear();
  redo_.clear();
  level_ = suspended_ = begins_ = ends_ = 0;
}
