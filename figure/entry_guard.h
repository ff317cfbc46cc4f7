// The boundary of ambrel.dlo: no exception leaves the module. Every
// operation the host calls (the object's overrides, the rollup procedure, the
// creation handler, the class descriptor's CreateInstance, the entry point)
// runs its work through GuardEntry, which turns an exception into the
// operation's failure answer and a line in the host log:
//
//   ambrel: <entry> failed: <what>
//
// Whatever the work had made by then is owned (smart pointers, references
// of the host), so nothing is left behind; the state it was changing is left
// as far as it got, which every later call of the plug-in accepts.
#pragma once

#include <exception>
#include <type_traits>
#include <utility>

// Writes the log line for |entry|; never throws.
void ReportFailedEntry(const char* entry, const char* what) noexcept;

// Answers |work|(), or |failure| when it throws.
template <typename Work>
std::invoke_result_t<Work&> GuardEntry(const char* entry, std::invoke_result_t<Work&> failure, Work&& work) noexcept {
  try {
    return std::forward<Work>(work)();
  } catch (const std::exception& e) {
    ReportFailedEntry(entry, e.what());
  } catch (...) {
    ReportFailedEntry(entry, "unknown exception");
  }
  return failure;
}

// The same for an operation that answers nothing.
template <typename Work>
void GuardEntry(const char* entry, Work&& work) noexcept {
  try {
    std::forward<Work>(work)();
  } catch (const std::exception& e) {
    ReportFailedEntry(entry, e.what());
  } catch (...) {
    ReportFailedEntry(entry, "unknown exception");
  }
}
