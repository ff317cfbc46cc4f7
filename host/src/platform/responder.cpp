/*
 * Holds the scripted answers for message boxes and dialogs, and the log of what was answered. An
 * answer is parsed from text, queued, and later taken out by the first box whose caption fits; the
 * box then adds a record to the log, which can be formatted as text. The queue and the log are
 * process-wide and independent: clearing one leaves the other as it was.
 */
#include "platform/responder.h"

#include <cctype>
#include <cstdlib>
#include <deque>
#include <sstream>

#include "platform/dialog.h"
#include "responder_impl.h"

namespace {

std::deque<ResponderAnswer>& Queue() {
  static std::deque<ResponderAnswer> queue;
  return queue;
}

std::vector<ResponderRecord>& Log() {
  static std::vector<ResponderRecord> log;
  return log;
}

struct ButtonWord {
  const char* name;
  int id;
};

const ButtonWord kButtons[] = {
    {"OK", IDOK},         {"Cancel", IDCANCEL}, {"Abort", IDABORT}, {"Retry", IDRETRY},
    {"Ignore", IDIGNORE}, {"Yes", IDYES},       {"No", IDNO},
};

// Ignores case. Both strings must end together, so "Can" does not match "Cancel".
bool SameWord(const std::string& a, const char* b) {
  std::size_t i = 0;
  for (; i < a.size() && b[i] != '\0'; ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return i == a.size() && b[i] == '\0';
}

bool ParseInt(const std::string& s, long* v) {
  // strtol stops at the terminator of an empty string too, which would otherwise pass the end
  // check as 0.
  if (s.empty()) return false;
  char* end = nullptr;
  *v = std::strtol(s.c_str(), &end, 10);
  return *end == '\0';
}

// Splits the text form into words at blanks and ';', keeping quoted texts
// (with \" and \\ escapes) inside their word.
bool Words(const std::string& text, std::vector<std::string>* words, std::string* error) {
  std::string word;
  bool quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (quoted) {
      // The backslash is dropped and the next character taken as it is, so an escaped quote does
      // not close the text.
      if (c == '\\' && i + 1 < text.size()) {
        word += text[++i];
      } else if (c == '"') {
        quoted = false;
        // The quotes stay in the word, so that the parser can tell a quoted "5" from the number 5.
        word += c;
      } else {
        word += c;
      }
    } else if (c == '"') {
      quoted = true;
      word += c;
    } else if (c == ' ' || c == '\t' || c == ';' || c == '\n' || c == '\r') {
      if (!word.empty()) words->push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  if (quoted) {
    *error = "a quoted text is not closed";
    return false;
  }
  if (!word.empty()) words->push_back(word);
  return true;
}

}  // namespace

std::string ButtonName(int id) {
  for (const ButtonWord& b : kButtons) {
    if (b.id == id) return b.name;
  }
  return std::to_string(id);
}

// Reads words that are each a button name, a button number or "set" followed by <id>=<value>. For
// example, set 12="a b"; ok gives one change, text "a b" for id 12, and the button IDOK. The
// result is built apart and assigned only at the end, so on failure *answer is unchanged; on
// success all of it is replaced, its caption included, so a caption has to be set afterwards.
bool ParseResponderAnswer(const std::string& text, ResponderAnswer* answer, std::string* error) {
  std::string ignored;
  if (error == nullptr) error = &ignored;
  ResponderAnswer out;
  std::vector<std::string> words;
  if (!Words(text, &words, error)) return false;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& w = words[i];
    if (SameWord(w, "set")) {
      if (i + 1 >= words.size()) {
        *error = "\"set\" needs <id>=<value>";
        return false;
      }
      const std::string& spec = words[++i];
      // Splits at the first '=', so the value may itself contain more of them.
      std::size_t eq = spec.find('=');
      long id = 0;
      if (eq == std::string::npos || !ParseInt(spec.substr(0, eq), &id) || id < -1 || id > 65535) {
        *error = "\"" + spec + "\" is not <id>=<value>";
        return false;
      }
      ControlChange change;
      change.id = static_cast<int>(id);
      std::string value = spec.substr(eq + 1);
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
        change.text = value.substr(1, value.size() - 2);
        if (change.text.empty()) {
          *error = "an empty text cannot be set in \"" + spec + "\"";
          return false;
        }
      } else {
        char* end = nullptr;
        change.value = std::strtod(value.c_str(), &end);
        // As in ParseInt, an empty value has to be refused separately, because strtod leaves end
        // at its terminator.
        if (value.empty() || *end != '\0') {
          *error = "\"" + value + "\" is neither a number nor a quoted text";
          return false;
        }
      }
      out.changes.push_back(change);
      continue;
    }
    int button = 0;
    for (const ButtonWord& b : kButtons) {
      if (SameWord(w, b.name)) button = b.id;
    }
    long number = 0;
    // Numbers are tried only when no name matched. 0 is excluded because it stands for "no button"
    // here and in the answer.
    if (button == 0 && ParseInt(w, &number) && number > 0 && number <= 65535) button = static_cast<int>(number);
    if (button == 0) {
      *error = "\"" + w + "\" is neither a button nor \"set\"";
      return false;
    }
    if (out.button != 0) {
      *error = "an answer presses one button; \"" + w + "\" is a second";
      return false;
    }
    out.button = button;
  }
  *answer = out;
  return true;
}

void QueueResponderAnswer(const ResponderAnswer& answer) { Queue().push_back(answer); }
void ClearResponderAnswers() { Queue().clear(); }
std::size_t PendingResponderAnswers() { return Queue().size(); }

const std::vector<ResponderRecord>& GetResponderLog() { return Log(); }
void ClearResponderLog() { Log().clear(); }

// Searches from the oldest answer. One without a caption fits any box, so when queued ahead of a
// captioned answer it is used first, even by the box that the later one names. Each answer serves
// once.
ResponderAnswer TakeResponderAnswer(const std::string& caption, bool* scripted) {
  for (auto it = Queue().begin(); it != Queue().end(); ++it) {
    if (!it->caption.empty() && it->caption != caption) continue;
    *scripted = true;
    // Copied before the erase, which destroys the queued element and invalidates the iterator;
    // returning at once keeps the loop from using it again.
    ResponderAnswer a = *it;
    Queue().erase(it);
    return a;
  }
  *scripted = false;
  return ResponderAnswer{};
}

std::size_t BeginResponderRecord(const ResponderRecord& record) {
  Log().push_back(record);
  return Log().size() - 1;
}

// A later append may move the records, so keep the index rather than the reference. An index
// outside the log, such as one from before a clear, makes at() throw std::out_of_range.
ResponderRecord& ResponderRecordAt(std::size_t index) { return Log().at(index); }

// A message box record prints its text and button; a dialog record also lists its actions in order
// and its result, which can differ from the button.
std::string FormatResponderRecord(const ResponderRecord& r) {
  std::ostringstream o;
  if (r.kind == ResponderRecord::Kind::MessageBox) {
    o << "message box \"" << r.caption << "\": \"" << r.text << "\" -> " << ButtonName(r.button);
  } else {
    o << "dialog " << r.type << " \"" << r.caption << "\" [" << r.text << "]";
    for (const std::string& a : r.actions) o << "; " << a;
    o << " -> " << ButtonName(r.button) << ", result " << r.result;
  }
  o << (r.scripted ? " (scripted)" : " (default)");
  for (const std::string& n : r.notes) o << "; note: " << n;
  return o.str();
}

std::string FormatResponderLog() {
  std::string out;
  for (const ResponderRecord& r : Log()) out += FormatResponderRecord(r) + "\n";
  return out;
}
