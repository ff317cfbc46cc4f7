// Host diagnostics: DebugPrint writes to the host log, and the fatal
// assertion assert1 stops the process naming the file and line.
#pragma once

#include <cstddef>
#include <string>

// Formats like printf and appends the text to the host log; also writes it
// to standard error when echoing is on (HostLogSetEcho, or the environment
// variable OVL_DEBUG_STDERR set to a value other than "0" at start).
void DebugPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The host log keeps the most recent text DebugPrint wrote, up to
// kHostLogLimit bytes (older text is dropped first, so a long render cannot
// grow it without bound). Safe to call from any thread.
constexpr std::size_t kHostLogLimit = 1 << 20;

// Everything the log holds now.
std::string HostLogText();
// Empties the log.
void HostLogClear();
// Turns echoing to standard error on or off.
void HostLogSetEcho(bool echo);
// Additionally appends every later DebugPrint text to the file at |path|
// ("" stops it). Returns false when the file cannot be opened for appending.
bool HostLogSetFile(const std::string& path);

// Reports a failed assertion (host log and standard error) and aborts.
[[noreturn]] void HostAssertFailure(const char* file, int line, const char* expression);

// A fatal assertion: when |expr| is false the process stops with
// "Assertion failed: <expr>, file <file>, line <line>".
#define assert1(expr) ((expr) ? static_cast<void>(0) : HostAssertFailure(__FILE__, __LINE__, #expr))
