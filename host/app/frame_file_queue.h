// PNG frame files written on a thread of their own: while the writer thread
// compresses and writes frame k, the render requests and draws frame k+1.
//
// A frame is handed on with a copy of its pixels; at most |waiting| frames
// wait besides the one being written, and a frame handed on while they do
// waits for room, so the memory a render holds stays that of a few frames
// however slow the disk. Frames are written in the order handed on, each
// through the host's PNG codec, which writes a new file beside the name and
// renames it over the name only when complete: a frame that fails leaves
// nothing under its name.
//
// The first frame that cannot be written ends the queue's work: the frames
// still waiting and every one handed on later are dropped, as a render that
// stops there would not have drawn them, and the failure is answered by the
// next Put and by Finish. Only the writer thread runs the codec; the bitmap
// manager and everything else of the host stay on the caller's thread.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bitmap.h"

// One frame's file: its name and its pixels.
struct FrameFile {
  int frame = 0;
  std::string path;
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;    // width * height * 3 bytes, top row first
  std::vector<std::uint8_t> alpha;  // straight alpha a pixel; empty: opaque
};

// Writes |file| as the host's PNG writer writes a bitmap of that frame: RGB
// for an opaque frame (an output described as BMM_TRUE_24), RGBA with the
// frame's alpha otherwise (BMM_TRUE_32 with that alpha), the same bytes
// either way. False, with |error| as the bitmap manager would record the
// writer's report (code, message, file), when it cannot be written.
bool WriteFrameFile(const FrameFile& file, BitmapIOError* error);

class FrameFileQueue {
 public:
  using Writer = std::function<bool(const FrameFile&, BitmapIOError*)>;

  // A frame that could not be written, and why.
  struct Failure {
    int frame = 0;
    BitmapIOError error;
  };

  // Starts the writer thread. |waiting| (at least 1) frames may wait while
  // one is written; |writer| writes each (tests put their own in). Where no
  // thread can be started, Put writes each frame itself.
  explicit FrameFileQueue(std::size_t waiting = 1, Writer writer = WriteFrameFile);
  // Finishes, its answer dropped: the thread never outlives the queue.
  ~FrameFileQueue();
  FrameFileQueue(const FrameFileQueue&) = delete;
  FrameFileQueue& operator=(const FrameFileQueue&) = delete;

  // Hands |file| on to be written, after waiting for room. False, with
  // |failure|, when a frame handed on earlier could not be written; |file|
  // is then dropped.
  bool Put(FrameFile file, Failure* failure);
  // Waits until every frame handed on is written or dropped and ends the
  // thread. False, with |failure| (when not null), when one could not be
  // written. Later calls answer the same.
  bool Finish(Failure* failure);
  // The frames whose files are complete.
  int Written() const;

 private:
  void Run();
  bool WriteHere(FrameFile file, Failure* failure);

  const std::size_t waiting_;
  const Writer writer_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<FrameFile> frames_;  // waiting, oldest first
  bool ending_ = false;
  bool failed_ = false;
  Failure failure_;
  int written_ = 0;
  std::thread thread_;  // last: it starts once the state above is made
};
