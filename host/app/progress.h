// The progress of a render, on standard error.
//
// On a terminal: one line redrawn in place, a bar with the frames done, the
// time since the render began, the frames per second so far, the time left
// at that pace and the images the maps loaded:
//   rendering [#########.....................] 12/36 frames  0:04 elapsed  3.0 frames/s  0:08 left  240 images loaded
// Anywhere else (a farm's log, a file): a plain line each time another
// tenth of the frames is done, and every 30 seconds while none is, with the
// same figures:
//   rendering: 12/36 frames (33%), 0:04 elapsed, 3.0 frames/s, 0:08 left, 240 images loaded
// and always one for the last frame.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

class RenderProgress {
 public:
  // Seconds on a steady clock; tests give their own.
  using Clock = std::function<double()>;
  static double SteadySeconds();

  // For a render of |frames| frames, shown on |out| as on a terminal when
  // |terminal| is set. The render's time starts now.
  RenderProgress(int frames, bool terminal, std::FILE* out = stderr, Clock clock = SteadySeconds);
  RenderProgress(const RenderProgress&) = delete;
  RenderProgress& operator=(const RenderProgress&) = delete;

  // |done| frames are finished and |imagesLoaded| images were loaded.
  void Update(int done, long imagesLoaded);
  // Time passes with nothing finished: a log line falls due after 30 s, a
  // terminal's elapsed time moves on (at most once a second).
  void Tick();
  // Before other lines are written to the same stream: a terminal's bar is
  // taken off the line (the next Update or Tick draws it again).
  void Clear();
  // The render is over: a terminal's line is ended.
  void End();

  // "0:07", "12:34", "1:02:03".
  static std::string Duration(double seconds);

 private:
  std::string Figures(const char* separator) const;
  void Draw();
  void Log();

  int frames_;
  bool terminal_;
  std::FILE* out_;
  Clock clock_;
  double start_;
  int done_ = 0;
  long images_ = 0;
  int nextTenth_ = 1;       // a log line is due once this many tenths are done
  double lastLine_ = 0;     // when the last log line (or the start) was
  double lastDraw_ = -1;    // when the terminal's line was last drawn
  bool drawn_ = false;      // the terminal's line shows the bar
};
