// The responder: the stand-in for the user in front of every modal dialog
// and message box. The host application queues scripted answers; each box
// or modal dialog, in the order they are shown, takes the next one. With the
// queue empty the answer is the default: OK for a dialog, the first button
// (OK or Yes) for a message box. Every box and dialog is logged with its
// caption, its text and the answer, so a run shows what a user would have
// seen and done.
#pragma once

#include <string>
#include <vector>

#include "platform/controls.h"

// One scripted answer: for a dialog, the control changes to make (in order)
// and then the button to press; for a message box only the button counts.
// button 0 means the default. An answer with a caption is kept for the first
// box or dialog of that caption; one without answers whatever comes next.
struct ResponderAnswer {
  std::vector<ControlChange> changes;
  int button = 0;
  std::string caption;
};

// Parses an answer from its text form: words separated by blanks or ';'.
//   "OK" "Cancel" "Yes" "No" "Abort" "Retry" "Ignore" (any case), or a
//   button id number: the button;
//   "set <id>=<number>" or "set <id>=\"<text>\"": a control change.
// Example: set 1003=30; set 1005=10; OK
// Returns false with |error| set for text it cannot read.
bool ParseResponderAnswer(const std::string& text, ResponderAnswer* answer, std::string* error);

// One control of a dialog as the user saw it when the answer was given:
// its text, and its value where it has one (a trackbar's position, a check
// box's state, a list's selection, a spinner's value).
struct ControlSnapshot {
  int id = 0;
  ControlKind kind = static_cast<ControlKind>(0);
  std::string text;
  bool hasValue = false;
  double value = 0.0;
};

// The controls of |dialog| with an id, in template order, as a user sees
// them now: what the log keeps of a dialog at the moment of the answer, and
// what a host application shows of a panel's rollups.
std::vector<ControlSnapshot> SnapshotDialogControls(HWND dialog);

// What one shown box or dialog was.
struct ResponderRecord {
  enum class Kind { MessageBox, Dialog };
  Kind kind = Kind::MessageBox;
  std::string caption;
  std::string text;    // a message box's text; a dialog's control texts, " | " between
  UINT type = 0;       // message box type (MB_...); dialogs: template id
  // The window the box or dialog was owned by (null for none), as given by
  // the caller; kept for comparison only, it may have been destroyed since.
  HWND owner = nullptr;
  int button = 0;      // the button pressed
  INT_PTR result = 0;  // what the caller got back
  bool scripted = false;              // the answer came from the queue
  std::vector<std::string> actions;   // control changes made, in order
  std::vector<std::string> notes;     // refused changes, forced endings, ...
  // Dialogs: every control with an id, in template order, after the
  // scripted changes and just before the button was pressed.
  std::vector<ControlSnapshot> answeredState;
};

// Queues an answer behind those already queued.
void QueueResponderAnswer(const ResponderAnswer& answer);
// Drops every queued answer.
void ClearResponderAnswers();
// Answers still queued.
std::size_t PendingResponderAnswers();

// Everything shown so far, in the order shown.
const std::vector<ResponderRecord>& GetResponderLog();
void ClearResponderLog();

// A readable line of a record, e.g.
//   message box "ambrel": "No content available to load!" -> OK
std::string FormatResponderRecord(const ResponderRecord& record);
// Every record, one line each.
std::string FormatResponderLog();

// The name of a button id ("OK", "Cancel", "Yes", ...; the number otherwise).
std::string ButtonName(int id);
