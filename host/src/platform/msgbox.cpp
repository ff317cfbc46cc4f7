/*
 * Answers message boxes at once, without waiting for a user: MessageBox takes a matching scripted
 * answer from the responder, checks its button against the set chosen by the type bits, and
 * otherwise presses the first of that set. Each call adds one finished record to the responder's
 * log.
 */
#include "platform/msgbox.h"

#include <vector>

#include "responder_impl.h"

namespace {

// The order matters, as the front entry is the default answer. An unlisted type gets OK alone, so
// the list is never empty.
std::vector<int> ButtonsOf(UINT type) {
  switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL: return {IDOK, IDCANCEL};
    case MB_ABORTRETRYIGNORE: return {IDABORT, IDRETRY, IDIGNORE};
    case MB_YESNOCANCEL: return {IDYES, IDNO, IDCANCEL};
    case MB_YESNO: return {IDYES, IDNO};
    case MB_RETRYCANCEL: return {IDRETRY, IDCANCEL};
    default: return {IDOK};
  }
}

}  // namespace

int MessageBox(HWND owner, const char* text, const char* caption, UINT type) {
  ResponderRecord r;
  r.kind = ResponderRecord::Kind::MessageBox;
  // The platform captions a box without a caption "Error".
  r.caption = caption != nullptr ? caption : "Error";
  bool scripted = false;
  ResponderAnswer answer = TakeResponderAnswer(r.caption, &scripted);
  r.text = text != nullptr ? text : "";
  r.type = type;
  r.owner = owner;
  r.scripted = scripted;
  std::vector<int> buttons = ButtonsOf(type);
  // The first button of every set is OK or Yes (or Abort/Retry), the
  // default a user reaches with Enter.
  r.button = buttons.front();
  if (answer.button != 0) {
    // A scripted IDCANCEL for an MB_YESNO box is not offered, so IDYES stands and a note records
    // the mismatch.
    bool offered = false;
    for (int b : buttons) offered = offered || b == answer.button;
    if (offered) {
      r.button = answer.button;
    } else {
      r.notes.push_back("scripted " + ButtonName(answer.button) + " is not a button of this box; answered " +
                        ButtonName(r.button));
    }
  }
  if (!answer.changes.empty()) r.notes.push_back("control changes of the answer do not apply to a message box");
  r.result = r.button;
  BeginResponderRecord(r);
  return r.button;
}
