// Time ranges and the frame rate.
#pragma once

#include "maxtypes.h"

// A closed range of time [start, end]. The empty interval (NEVER) has both
// ends at TIME_NegInfinity; FOREVER covers the whole time line.
class Interval {
 public:
  TimeValue start = TIME_NegInfinity;
  TimeValue end = TIME_NegInfinity;

  constexpr Interval() noexcept = default;
  // [s, e]; a range with e before s is empty.
  constexpr Interval(TimeValue s, TimeValue e) noexcept : start(s), end(e) {
    if (e < s) start = end = TIME_NegInfinity;
  }

  constexpr TimeValue Start() const noexcept { return start; }
  constexpr TimeValue End() const noexcept { return end; }
  constexpr void Set(TimeValue s, TimeValue e) noexcept { *this = Interval(s, e); }
  constexpr void SetStart(TimeValue s) noexcept { start = s; }
  constexpr void SetEnd(TimeValue e) noexcept { end = e; }
  constexpr void SetEmpty() noexcept { start = end = TIME_NegInfinity; }
  constexpr void SetInfinite() noexcept { start = TIME_NegInfinity; end = TIME_PosInfinity; }
  constexpr void SetInstant(TimeValue t) noexcept { start = end = t; }
  constexpr bool Empty() const noexcept { return start == TIME_NegInfinity && end == TIME_NegInfinity; }
  constexpr bool InInterval(TimeValue t) const noexcept { return !Empty() && start <= t && t <= end; }
  constexpr bool InInterval(const Interval& i) const noexcept {
    return !i.Empty() && InInterval(i.start) && InInterval(i.end);
  }
  // Intersection; disjoint ranges give the empty interval.
  constexpr Interval operator&(const Interval& i) const noexcept {
    if (Empty() || i.Empty()) return Interval();
    return Interval(start > i.start ? start : i.start, end < i.end ? end : i.end);
  }
  constexpr Interval& operator&=(const Interval& i) noexcept { return *this = *this & i; }
  constexpr bool operator==(const Interval& i) const noexcept { return start == i.start && end == i.end; }
  constexpr bool operator!=(const Interval& i) const noexcept { return !(*this == i); }
};

constexpr Interval FOREVER(TIME_NegInfinity, TIME_PosInfinity);
constexpr Interval NEVER;

// Ticks in one animation frame: 160 (30 frames a second) unless set.
int GetTicksPerFrame() noexcept;
// Sets the frame length; values below 1 or above TIME_TICKSPERSEC are ignored.
void SetTicksPerFrame(int ticks) noexcept;
// Frames per second at the current frame length.
inline int GetFrameRate() noexcept { return TIME_TICKSPERSEC / GetTicksPerFrame(); }
