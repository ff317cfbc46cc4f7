// How a message quotes a value that came from a user or a file: a path, a
// name, a text or a number as written. Every message of the scene loader and
// of minihost that shows such a value shows it through MessageValue, once,
// so that a line stays short and one line whatever the input holds.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The most bytes of a value a message shows.
constexpr std::size_t kMessageValueBytes = 200;

// |value| as a message shows it: control characters (a line end, a tab) are
// written as escapes ("\n", "\x01"); a value of up to kMessageValueBytes
// bytes so written is shown whole, a longer one is cut there (in front of the
// UTF-8 character the cut would split) and ends with "..." and its length
// ("... (52428800 bytes)").
std::string MessageValue(std::string_view value);

// A message about |value| (a file, say) made from |text|, which may begin
// with the value itself, once or more ("NAME: NAME: cannot open"), as
// messages passed on from one layer to the next do: the value once, through
// MessageValue, then the rest of |text| ("NAME: cannot open"); a long value
// further inside the rest is shortened there as well.
std::string MessageAbout(std::string_view value, std::string_view text);
