// The render's progress display, on a clock of the test's own: the lines a
// log gets (each tenth of the frames, every 30 s while none is done, the
// last frame) with their figures, and the bar a terminal redraws.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "progress.h"

namespace {

class Captured {
 public:
  Captured() : file_(std::tmpfile()) {}
  ~Captured() { std::fclose(file_); }
  std::FILE* file() { return file_; }
  std::string Text() {
    std::fflush(file_);
    std::rewind(file_);
    std::string text;
    for (int c; (c = std::fgetc(file_)) != EOF;) text += static_cast<char>(c);
    return text;
  }

 private:
  std::FILE* file_;
};

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0, end;
  while ((end = text.find('\n', start)) != std::string::npos) {
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

TEST(RenderProgress, ALogGetsALineEachTenthOfTheFramesWithItsFigures) {
  struct Case {
    int frames;
    std::vector<int> linesAt;  // the frames done when a line is written
  };
  for (const Case& c : {Case{36, {4, 8, 11, 15, 18, 22, 26, 29, 33, 36}}, Case{3, {1, 2, 3}},
                        Case{20, {2, 4, 6, 8, 10, 12, 14, 16, 18, 20}}, Case{1, {1}}}) {
    SCOPED_TRACE(c.frames);
    Captured out;
    double now = 100;
    RenderProgress progress(c.frames, false, out.file(), [&] { return now; });
    std::vector<int> at;
    for (int done = 1; done <= c.frames; ++done) {
      now += 0.5;  // two frames a second
      const std::size_t before = Lines(out.Text()).size();
      progress.Update(done, done * 3L);
      if (Lines(out.Text()).size() > before) at.push_back(done);
    }
    progress.End();
    EXPECT_EQ(at, c.linesAt);
    const std::vector<std::string> lines = Lines(out.Text());
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "rendering: " + std::to_string(c.frames) + "/" + std::to_string(c.frames) + " frames (100%), " +
                                RenderProgress::Duration(c.frames * 0.5) + " elapsed, 2.00 frames/s, 0:00 left, " +
                                std::to_string(c.frames * 3) + " images loaded");
    EXPECT_EQ(out.Text().find('\r'), std::string::npos) << "no terminal control in a log";
  }
}

TEST(RenderProgress, ALogGetsALineEvery30SecondsWhileNoTenthIsDone) {
  Captured out;
  double now = 0;
  RenderProgress progress(1000, false, out.file(), [&] { return now; });
  progress.Tick();
  EXPECT_EQ(out.Text(), "") << "nothing before 30 s";
  now = 29.9;
  progress.Tick();
  EXPECT_EQ(out.Text(), "");
  now = 30;
  progress.Tick();
  EXPECT_EQ(out.Text(), "rendering: 0/1000 frames (0%), 0:30 elapsed, 0.0 frames/s, -:-- left, 0 images loaded\n");
  // A frame done 40 s in: not a tenth, and only 10 s after the last line.
  now = 40;
  progress.Update(1, 7);
  EXPECT_EQ(Lines(out.Text()).size(), 1u);
  now = 60;
  progress.Update(2, 9);
  ASSERT_EQ(Lines(out.Text()).size(), 2u);
  EXPECT_EQ(Lines(out.Text())[1], "rendering: 2/1000 frames (0%), 1:00 elapsed, 0.03 frames/s, 8:19:00 left, 9 images loaded");
  now = 89;
  progress.Tick();
  EXPECT_EQ(Lines(out.Text()).size(), 2u) << "30 s from the last line, not from the last tick";
  now = 90;
  progress.Tick();
  EXPECT_EQ(Lines(out.Text()).size(), 3u);
}

TEST(RenderProgress, ATerminalRedrawsOneLineWithTheBarAndTheFigures) {
  Captured out;
  double now = 0;
  RenderProgress progress(4, true, out.file(), [&] { return now; });
  now = 2;
  progress.Update(1, 10);
  EXPECT_EQ(out.Text(),
            "\rrendering [#######.......................] 1/4 frames  0:02 elapsed  0.50 frames/s  0:06 left  10 images "
            "loaded\033[K");
  // Ticks move the elapsed time on, once a second at most.
  now = 2.5;
  progress.Tick();
  const std::size_t drawn = out.Text().size();
  now = 3;
  progress.Tick();
  EXPECT_GT(out.Text().size(), drawn);
  EXPECT_NE(out.Text().find("0:03 elapsed"), std::string::npos);
  // Another line written in between takes the bar off first.
  progress.Clear();
  EXPECT_EQ(out.Text().substr(out.Text().size() - 4), "\r\033[K");
  now = 8;
  progress.Update(4, 40);
  progress.End();
  const std::string text = out.Text();
  EXPECT_EQ(text.substr(text.rfind('\r')),
            "\rrendering [##############################] 4/4 frames  0:08 elapsed  0.50 frames/s  0:00 left  40 images "
            "loaded\033[K\n");
  EXPECT_EQ(Lines(text).size(), 1u) << "one line, ended once";
}

TEST(RenderProgress, DurationsReadAsAClockDoes) {
  struct Case {
    double seconds;
    const char* text;
  };
  for (const Case& c : {Case{0, "0:00"}, Case{-3, "0:00"}, Case{7.4, "0:07"}, Case{59.6, "1:00"}, Case{754, "12:34"},
                        Case{3723, "1:02:03"}, Case{360000, "100:00:00"}}) {
    EXPECT_EQ(RenderProgress::Duration(c.seconds), c.text) << c.seconds;
  }
}

}  // namespace
