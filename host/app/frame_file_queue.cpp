/*
 * Writes rendered frames to PNG files on a background thread, so that rendering can go on
 * meanwhile. Put hands a frame to a bounded queue, Run takes frames out in order and passes them
 * to the writer, and Finish drains the queue and reports the outcome. The mutex guards the queue,
 * the flags, the count and the first failure, and is released while a file is written. One
 * condition variable serves both directions: room for Put and work for Run.
 */
#include "frame_file_queue.h"

#include <pthread.h>
#include <signal.h>

#include <exception>
#include <new>
#include <system_error>
#include <utility>

#include "png_codec.h"

bool WriteFrameFile(const FrameFile& file, BitmapIOError* error) {
  auto fail = [&](BMMRES code, const std::string& message) {
    *error = BitmapIOError{code, message, file.path};
    return false;
  };
  if (file.width <= 0 || file.height <= 0) return fail(BMMRES_ERRORTAKENCARE, "the image to write is empty");
  const std::size_t pixels = static_cast<std::size_t>(file.width) * static_cast<std::size_t>(file.height);
  // Rejects buffers that do not match the size before they are read: 480 x 270 needs 388800 bytes
  // of colour, and either no alpha or 129600 bytes of it.
  if (file.rgb.size() != pixels * 3 || (!file.alpha.empty() && file.alpha.size() != pixels))
    return fail(BMMRES_INTERNALERROR, BMMResultText(BMMRES_INTERNALERROR));
  const std::uint8_t* data = file.rgb.data();
  int channels = 3;
  std::vector<std::uint8_t> rgba;
  if (!file.alpha.empty()) {
    try {
      rgba.resize(pixels * 4);
    } catch (const std::bad_alloc&) {
      return fail(BMMRES_MEMORYERROR, BMMResultText(BMMRES_MEMORYERROR));
    }
    // The PNG writer takes one interleaved buffer, so the separate alpha plane is woven in as
    // every fourth byte.
    for (std::size_t i = 0; i < pixels; ++i) {
      rgba[4 * i] = file.rgb[3 * i];
      rgba[4 * i + 1] = file.rgb[3 * i + 1];
      rgba[4 * i + 2] = file.rgb[3 * i + 2];
      rgba[4 * i + 3] = file.alpha[i];
    }
    data = rgba.data();
    channels = 4;
  }
  std::string why;
  if (WritePngFile(file.path.c_str(), data, static_cast<std::uint32_t>(file.width),
                   static_cast<std::uint32_t>(file.height), channels, &why))
    return true;
  return fail(BMMRES_ERRORTAKENCARE, why);
}

FrameFileQueue::FrameFileQueue(std::size_t waiting, Writer writer)
    : waiting_(waiting < 1 ? 1 : waiting), writer_(std::move(writer)) {
  // The thread starts with every signal blocked, so that Ctrl-C and a
  // stop request reach the render's own thread, which ends the render.
  sigset_t all, before;
  sigfillset(&all);
  // A new thread inherits the mask of its creator, so the signals are blocked before it starts and
  // the caller's mask is put back afterwards.
  const bool masked = pthread_sigmask(SIG_SETMASK, &all, &before) == 0;
  try {
    thread_ = std::thread(&FrameFileQueue::Run, this);
  } catch (const std::system_error&) {
    // No thread to be had: Put writes each frame itself, as a render
    // without this queue would.
  }
  if (masked) pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

FrameFileQueue::~FrameFileQueue() { Finish(nullptr); }

// Blocks while |waiting_| frames are queued, which bounds the memory held; the frame being written
// is not counted. True means only that the frame was accepted when the thread runs, so a false
// result may report an earlier frame's failure.
bool FrameFileQueue::Put(FrameFile file, Failure* failure) {
  if (!thread_.joinable()) return WriteHere(std::move(file), failure);
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return failed_ || ending_ || frames_.size() < waiting_; });
  if (failed_) {
    if (failure != nullptr) *failure = failure_;
    return false;
  }
  if (ending_) return WriteHere(std::move(file), failure);
  frames_.push_back(std::move(file));
  changed_.notify_all();
  return true;
}

bool FrameFileQueue::WriteHere(FrameFile file, Failure* failure) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!failed_) {
    // The lock is not held during the slow write, so Written can still be called.
    lock.unlock();
    BitmapIOError error;
    const bool ok = writer_(file, &error);
    lock.lock();
    if (ok) {
      ++written_;
      return true;
    }
    failed_ = true;
    failure_ = Failure{file.frame, std::move(error)};
  }
  if (failure != nullptr) *failure = failure_;
  return false;
}

// Waits until the queued frames are written or one has failed. A further call, such as the
// destructor's, finds no thread to join and returns the same result.
bool FrameFileQueue::Finish(Failure* failure) {
  {
    // Set under the mutex so that Run cannot miss the wake-up between testing its condition and
    // going to sleep.
    std::lock_guard<std::mutex> lock(mutex_);
    ending_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
  std::lock_guard<std::mutex> lock(mutex_);
  if (failed_ && failure != nullptr) *failure = failure_;
  return !failed_;
}

int FrameFileQueue::Written() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return written_;
}

void FrameFileQueue::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return ending_ || !frames_.empty(); });
    if (frames_.empty()) return;  // ending, and every frame handed on is done
    FrameFile file = std::move(frames_.front());
    frames_.pop_front();
    changed_.notify_all();  // room for the next frame while this one is written
    lock.unlock();
    BitmapIOError error;
    bool ok = false;
    // An exception that left the thread function would end the process, so it becomes an ordinary
    // write failure.
    try {
      ok = writer_(file, &error);
    } catch (const std::exception& e) {
      error = BitmapIOError{BMMRES_INTERNALERROR, e.what(), file.path};
    }
    lock.lock();
    if (ok) {
      ++written_;
    } else if (!failed_) {
      failed_ = true;
      failure_ = Failure{file.frame, std::move(error)};
      // After the first failure the frames still queued are dropped, and that failure is the one
      // kept for Put and Finish.
      frames_.clear();
    }
    changed_.notify_all();
  }
}
