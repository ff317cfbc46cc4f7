/*
 * Turns counts of finished frames and a clock into either a bar redrawn in place or occasional log
 * lines. Update stores the new counts, while Tick only notes that time has passed; both then
 * decide whether Draw or Log is due, and these two share the text made by Figures. The times of
 * the last draw and the last line limit how often Tick writes.
 */
#include "progress.h"

#include <chrono>
#include <cmath>

namespace {

constexpr double kLogInterval = 30.0;
constexpr int kBarWidth = 30;

}  // namespace

double RenderProgress::SteadySeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// clock_ is declared before start_, so it is already set when the start time is read from it.
RenderProgress::RenderProgress(int frames, bool terminal, std::FILE* out, Clock clock)
    : frames_(frames), terminal_(terminal), out_(out), clock_(std::move(clock)), start_(clock_()),
      lastLine_(start_) {}

std::string RenderProgress::Duration(double seconds) {
  // Rounded before it is split: 3599.6 s becomes 3600 and reads 1:00:00. Negative times count as
  // 0.
  const long s = seconds > 0 ? static_cast<long>(std::llround(seconds)) : 0;
  char text[32];
  if (s >= 3600) {
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
  } else {
    std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
  }
  return text;
}

std::string RenderProgress::Figures(const char* separator) const {
  const double elapsed = clock_() - start_;
  const double rate = elapsed > 0 && done_ > 0 ? done_ / elapsed : 0;
  char rateText[32];
  std::snprintf(rateText, sizeof rateText, rate > 0 && rate < 10 ? "%.2f" : "%.1f", rate);
  std::string text = Duration(elapsed) + " elapsed" + separator + rateText + " frames/s" + separator;
  // Without a finished frame there is no pace to divide by.
  text += rate > 0 ? Duration((frames_ - done_) / rate) + " left" : std::string("-:-- left");
  text += separator + std::to_string(images_) + (images_ == 1 ? " image" : " images") + " loaded";
  return text;
}

void RenderProgress::Draw() {
  lastDraw_ = clock_();
  const int filled = frames_ > 0 ? done_ * kBarWidth / frames_ : kBarWidth;
  // "\033[K" takes off what a longer line before left.
  std::fprintf(out_, "\rrendering [%s%s] %d/%d frames  %s\033[K", std::string(filled, '#').c_str(),
               std::string(kBarWidth - filled, '.').c_str(), done_, frames_, Figures("  ").c_str());
  std::fflush(out_);
  drawn_ = true;
}

void RenderProgress::Log() {
  lastLine_ = clock_();
  const int percent = frames_ > 0 ? done_ * 100 / frames_ : 100;
  std::fprintf(out_, "rendering: %d/%d frames (%d%%), %s\n", done_, frames_, percent, Figures(", ").c_str());
  std::fflush(out_);
}

void RenderProgress::Update(int done, long imagesLoaded) {
  const bool moved = done != done_;
  done_ = done;
  images_ = imagesLoaded;
  if (terminal_) {
    Draw();
    return;
  }
  if (!moved) return;
  // The tenths now done: frames * k / 10 frames, rounded up, for k = 1..10.
  bool due = false;
  // A jump over several tenths gives one line: of 36 frames, 12 done at once passes k = 1, 2 and 3
  // (120 >= 108) and leaves 4 next.
  while (nextTenth_ <= 10 && static_cast<long>(done_) * 10 >= static_cast<long>(frames_) * nextTenth_) {
    ++nextTenth_;
    due = true;
  }
  if (due || done_ == frames_ || clock_() - lastLine_ >= kLogInterval) Log();
}

void RenderProgress::Tick() {
  const double now = clock_();
  if (terminal_) {
    if (now - lastDraw_ >= 1.0) Draw();
  } else if (now - lastLine_ >= kLogInterval) {
    Log();
  }
}

void RenderProgress::Clear() {
  if (!terminal_ || !drawn_) return;
  std::fputs("\r\033[K", out_);
  drawn_ = false;
}

void RenderProgress::End() {
  if (terminal_ && drawn_) std::fputc('\n', out_);
  drawn_ = false;
}
