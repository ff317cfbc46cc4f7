/*
 * Renders a saved scene either in this process or in several copies of this program, each started
 * with --worker and given an interleaved share of the frames. A worker reports frames, cells,
 * pixels, problems and its end as messages on a pipe, and its standard error comes back on a
 * second one. WorkerRender starts the copies, reads both pipes in Drain until the workers are
 * reaped, puts the pixels back in frame order for the videos, and judges the outcome in Conclude.
 * The message layout is shared by both sides, so Send and Handle have to change together.
 */
#include "render_jobs.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>

#include "contact_sheet.h"
#include "progress.h"
#include "rasteriser.h"
#include "render_output.h"
#include "video_output.h"

namespace {

// The channel a worker writes to: this descriptor in the worker.
constexpr int kChannelFd = 3;

// What a worker tells the render that started it. Each message is a header
// (type, then the payload's length, 32 bits each in the machine's order)
// and the payload.
enum MessageType : std::uint32_t {
  kFrameDone = 1,  // frame, images loaded
  kCell = 2,       // frame, width, height, RGB pixels: its contact-sheet cell
  kPixels = 3,     // frame, width, height, RGB pixels: the whole frame
  kProblem = 4,    // a line of the worker's report
  kEnd = 5,        // 1 or 0 (the render succeeded), then why it failed
};
// No message is longer: the largest frame's pixels and their header.
constexpr std::uint64_t kMaxMessage = std::uint64_t{3} * 8192 * 8192 + 64;

// One worker's share: number |index|, |index| + |count| and so on of the render's frames, counted
// from 1.
struct WorkerPart {
  int fd = kChannelFd;
  int index = 1;  // 1 to count
  int count = 1;
  bool cells = false;   // send each frame's contact-sheet cell
  bool pixels = false;  // send each frame's pixels (for a video)
};

// "FD:K/N:FLAGS", FLAGS of 's' (cells) and 'v' (pixels), or "-".
WorkerPart ParseWorkerPart(const std::string& text) {
  WorkerPart part;
  const std::size_t colon1 = text.find(':');
  // Each mark is looked for after the one before it. "3:2/4:sv" is descriptor 3, worker 2 of 4,
  // sending cells and pixels.
  const std::size_t slash = text.find('/', colon1 == std::string::npos ? 0 : colon1);
  const std::size_t colon2 = text.find(':', slash == std::string::npos ? 0 : slash);
  if (colon1 == std::string::npos || slash == std::string::npos || colon2 == std::string::npos)
    throw UsageError("--worker takes FD:K/N:FLAGS, not '" + text + "'");
  part.fd = ParseIntOption("--worker", text.substr(0, colon1), 3, 1023);
  // Read before the index, which it bounds: "3:5/4:-" is refused.
  part.count = ParseIntOption("--worker", text.substr(slash + 1, colon2 - slash - 1), 1, kMaxRenderJobs);
  part.index = ParseIntOption("--worker", text.substr(colon1 + 1, slash - colon1 - 1), 1, part.count);
  for (char c : text.substr(colon2 + 1)) {
    if (c == 's') {
      part.cells = true;
    } else if (c == 'v') {
      part.pixels = true;
    } else if (c != '-') {
      throw UsageError("--worker takes FD:K/N:FLAGS, not '" + text + "'");
    }
  }
  return part;
}

int ParseJobs(const ParsedArgs& args) {
  const std::string* jobs = args.Value("--jobs");
  // 0 stands for no --jobs; WorkerCount then goes by the processors.
  return jobs != nullptr ? ParseIntOption("--jobs", *jobs, 1, kMaxRenderJobs) : 0;
}

// --- signals ---

volatile std::sig_atomic_t g_stop = 0;
// Only sets the flag, as little else is allowed in a signal handler; Drain looks at it in its
// loop.
void OnStop(int) { g_stop = 1; }

// Ctrl-C and SIGTERM ask the render to stop, for as long as this lives.
class StopRequests {
 public:
  StopRequests() {
    g_stop = 0;
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = OnStop;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, &int_);
    sigaction(SIGTERM, &sa, &term_);
  }
  ~StopRequests() {
    sigaction(SIGINT, &int_, nullptr);
    sigaction(SIGTERM, &term_, nullptr);
  }
  StopRequests(const StopRequests&) = delete;
  StopRequests& operator=(const StopRequests&) = delete;

 private:
  struct sigaction int_;
  struct sigaction term_;
};

// --- the channel ---

bool WriteAll(int fd, const void* data, std::size_t size) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  while (size > 0) {
    // A pipe may take only a part of the data, and a signal may cut a call short; neither is an
    // error, so the loop goes on from where it was.
    const ssize_t n = ::write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool Send(int fd, MessageType type, const std::vector<std::int32_t>& numbers, const void* bytes = nullptr,
          std::size_t size = 0) {
  // The length covers the numbers and the bytes: a 2x2 picture is 3 * 4 + 12 = 24.
  const std::uint32_t header[2] = {type, static_cast<std::uint32_t>(numbers.size() * 4 + size)};
  return WriteAll(fd, header, sizeof header) &&
         (numbers.empty() || WriteAll(fd, numbers.data(), numbers.size() * 4)) &&
         (size == 0 || WriteAll(fd, bytes, size));
}

// |number| is the result, 1 or 0, in kEnd and a mere filler in kProblem, so both have their text
// at offset 4.
bool SendText(int fd, MessageType type, std::int32_t number, const std::string& text) {
  return Send(fd, type, {number}, text.data(), text.size());
}

// Tells the starting process about each frame a worker finishes.
class ChannelListener : public FrameListener {
 public:
  explicit ChannelListener(const WorkerPart& part) : part_(part) {}
  bool FrameRendered(int frame, const FrameImage& image, int imagesLoaded, std::string* error) override {
    bool ok = true;
    if (part_.cells) {
      const FrameImage cell = ContactSheet::Cell(image);
      ok = Send(part_.fd, kCell, {frame, cell.width, cell.height}, cell.rgb.data(), cell.rgb.size());
    }
    if (ok && part_.pixels) ok = Send(part_.fd, kPixels, {frame, image.width, image.height}, image.rgb.data(), image.rgb.size());
    // Sent last, so a frame counts as done only once its pixels were taken: while they wait for
    // their turn, this message waits behind them.
    ok = ok && Send(part_.fd, kFrameDone, {frame, imagesLoaded});
    // With SIGPIPE ignored, a closed pipe shows up here as a failed write.
    if (!ok) *error = "the render that started this worker is gone";
    return ok;
  }

 private:
  WorkerPart part_;
};

// --- the starting process's side ---

struct Worker {
  pid_t pid = -1;
  int channel = -1;  // read ends, -1 once closed
  int messages = -1;
  std::vector<std::uint8_t> in;  // what the channel gave, not yet taken
  std::string lines;             // what the worker wrote, up to its next line end
  bool held = false;             // a frame of its is waiting for its turn in the video
  bool ended = false;            // it sent its end
  bool ok = false;
  std::string error;
  int status = 0;
  // Once set, the pid may belong to another process and must not be signalled.
  bool reaped = false;
};

// The frames of |job| in order, as a video needs them.
struct FrameOrder {
  int next, step, last;
};

std::string ProgramPath() {
  char path[PATH_MAX + 1] = {};
  // readlink adds no terminating zero, so the string is made from the returned length; a failure
  // gives an empty one.
  const ssize_t n = ::readlink("/proc/self/exe", path, PATH_MAX);
  return n > 0 ? std::string(path, static_cast<std::size_t>(n)) : std::string();
}

class WorkerRender {
 public:
  // |job| is kept by reference and must outlive this object. A step below 1 becomes 1, as the step
  // is divided by and moves the order forward.
  WorkerRender(const RenderJob& job, RenderSummary* summary)
      : job_(job), summary_(summary), order_{job.firstFrame, std::max(1, job.frameStep), job.lastFrame} {}

  bool Run(const std::vector<std::string>& command, int count, std::string* error) {
    if (job_.showProgress) progress_ = std::make_unique<RenderProgress>(FrameCount(job_), isatty(STDERR_FILENO) != 0);
    if (!job_.sheet.empty()) sheet_ = std::make_unique<ContactSheet>(FrameCount(job_), job_.width, job_.height, job_.lastFrame);
    // The sheet and the videos must exist before Start, which tells the workers what to send by
    // looking at them.
    if (!OpenVideos(error)) return false;
    const StopRequests stops;
    std::fprintf(stderr, "rendering %d frames in %d worker processes\n", FrameCount(job_), count);
    // Some workers may run already when one cannot be started; they are stopped, read out and
    // reaped before returning.
    if (!Start(command, count, error)) {
      Stop();
      Drain();
      return false;
    }
    Drain();
    if (progress_) progress_->End();
    return Conclude(error);
  }

 private:
  bool OpenVideos(std::string* error) {
    int num = 0, den = 0;
    SceneFrameRate(&num, &den);
    // The output counts only when it is itself a video; both it and |video| may be given, and each
    // gets its own writer.
    for (const std::string& path : {IsVideoOutputName(job_.output) ? job_.output : std::string(), job_.video}) {
      if (path.empty()) continue;
      videos_.push_back(std::make_unique<VideoWriter>());
      if (!videos_.back()->Open(path, job_.width, job_.height, num, den, error)) return false;
    }
    return true;
  }

  bool Start(const std::vector<std::string>& command, int count, std::string* error) {
    const std::string program = ProgramPath();
    if (program.empty()) {
      *error = "cannot find this program to start the workers";
      return false;
    }
    std::string flags = std::string(sheet_ ? "s" : "") + (videos_.empty() ? "" : "v");
    if (flags.empty()) flags = "-";
    workers_.resize(static_cast<std::size_t>(count));
    for (int k = 0; k < count; ++k) {
      std::vector<std::string> args = {program};
      args.insert(args.end(), command.begin(), command.end());
      // After "--" everything is an operand: the part goes in front of it.
      auto dashes = std::find(args.begin(), args.end(), std::string("--"));
      const std::string part = std::to_string(kChannelFd) + ":" + std::to_string(k + 1) + "/" + std::to_string(count) + ":" + flags;
      // insert makes the old iterator invalid and returns the new one, so --worker lands just
      // before its value: "... --worker 3:1/4:v -- scene".
      dashes = args.insert(dashes, part);
      args.insert(dashes, "--worker");
      // Built before the fork, as the child should not allocate. The pointers lead into |args|,
      // which must stay unchanged until execv.
      std::vector<char*> argv;
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      int channel[2], messages[2];
      // An end inherited elsewhere would keep the pipe open after its worker ended and hide the
      // end of file; close-on-exec prevents that.
      if (::pipe2(channel, O_CLOEXEC) != 0) {
        *error = std::string("cannot start the workers: ") + std::strerror(errno);
        return false;
      }
      if (::pipe2(messages, O_CLOEXEC) != 0) {
        *error = std::string("cannot start the workers: ") + std::strerror(errno);
        ::close(channel[0]);
        ::close(channel[1]);
        return false;
      }
      const pid_t parent = ::getpid();
      const pid_t pid = ::fork();
      if (pid == 0) {
        // Only calls that are safe between fork and exec.
        ::dup2(channel[1], kChannelFd);
        ::dup2(messages[1], STDERR_FILENO);
        ::close_range(kChannelFd + 1, ~0U, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // The parent may have ended before the death signal was set up; then its pid no longer
        // matches and no signal would come.
        if (::getppid() != parent) ::_exit(1);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
      }
      ::close(channel[1]);
      ::close(messages[1]);
      if (pid < 0) {
        *error = std::string("cannot start the workers: ") + std::strerror(errno);
        ::close(channel[0]);
        ::close(messages[0]);
        return false;
      }
      Worker& w = workers_[static_cast<std::size_t>(k)];
      // Set only after a successful fork: entries left at -1 are passed over by Stop, Reap and
      // Drain.
      w.pid = pid;
      w.channel = channel[0];
      w.messages = messages[0];
      ::fcntl(w.channel, F_SETFL, O_NONBLOCK);
      ::fcntl(w.messages, F_SETFL, O_NONBLOCK);
    }
    return true;
  }

  // Asks every worker still running to stop, as Ctrl-C does, and drops the
  // frames held for the video.
  void Stop() {
    stopping_ = true;
    lastStop_ = RenderProgress::SteadySeconds();
    for (Worker& w : workers_) {
      // A pid of -1 would signal every process this one may reach, and a reaped pid may be in use
      // again.
      if (w.pid > 0 && !w.reaped) ::kill(w.pid, SIGINT);
      // Lets the channel be read again, so a worker blocked on a full pipe can go on to its end.
      w.held = false;
    }
    held_.clear();
  }

  void Fail(const std::string& why) {
    // The first reason is kept; later ones may only be results of the stopping.
    if (firstError_.empty()) firstError_ = why;
    if (!stopping_) Stop();
  }

  // Reads everything the workers say until they have all ended.
  void Drain() {
    for (;;) {
      std::vector<pollfd> fds;
      std::vector<std::pair<Worker*, bool>> owners;  // the worker, and whether it is the channel
      for (Worker& w : workers_) {
        // The channel of a held worker is left unread. Its pipe fills and its writes block, so a
        // fast worker cannot pile up frames here while a slow one is awaited.
        if (w.channel >= 0 && !w.held) {
          fds.push_back({w.channel, POLLIN, 0});
          owners.push_back({&w, true});
        }
        if (w.messages >= 0) {
          fds.push_back({w.messages, POLLIN, 0});
          owners.push_back({&w, false});
        }
      }
      Reap();
      bool running = false;
      // A worker is over only when it is reaped and both its pipes are closed; entries never
      // started count as over.
      for (const Worker& w : workers_) running = running || (w.pid > 0 && !w.reaped) || w.channel >= 0 || w.messages >= 0;
      if (!running) break;
      if (fds.empty()) {
        // With frames held, the one they wait for cannot come any more: its
        // worker ended without sending it. Otherwise the workers that
        // closed their pipes are about to be reaped.
        bool held = false;
        for (const Worker& w : workers_) held = held || w.held;
        if (held && !stopping_) Fail("a worker ended before it sent frame " + std::to_string(order_.next));
        ::usleep(10000);
        continue;
      }
      // The timeout lets stop requests and the progress line be served when no worker says
      // anything for a while.
      const int n = ::poll(fds.data(), fds.size(), 250);
      if (g_stop && !stopping_) {
        interrupted_ = true;
        Stop();
      }
      // A worker that started its render late takes Ctrl-C only then.
      if (stopping_ && RenderProgress::SteadySeconds() - lastStop_ >= 1.0) Stop();
      if (n > 0) {
        for (std::size_t i = 0; i < fds.size(); ++i) {
          // A hang-up counts too: the read then finds the end of file and closes the pipe.
          if (fds[i].revents == 0) continue;
          if (owners[i].second) {
            ReadChannel(*owners[i].first);
          } else {
            ReadMessages(*owners[i].first);
          }
        }
      }
      // Workers whose frame had its turn go on with what they sent since.
      for (bool moved = true; moved;) {
        // One worker's frame can release a worker earlier in the list, so the passes go on until
        // no buffer changes.
        moved = false;
        for (Worker& w : workers_) {
          const std::size_t before = w.in.size();
          if (!w.held && before >= 8) TakeMessages(w);
          moved = moved || w.in.size() != before;
        }
      }
      if (progress_) progress_->Tick();
    }
    for (Worker& w : workers_) {
      if (!w.lines.empty()) PrintLine(w.lines);
    }
  }

  void Reap() {
    for (Worker& w : workers_) {
      // Waited for only after both pipes are closed, so its last words are read first.
      if (w.pid <= 0 || w.reaped || w.channel >= 0 || w.messages >= 0) continue;
      int status = 0;
      const pid_t r = ::waitpid(w.pid, &status, WNOHANG);
      if (r == w.pid) {
        w.reaped = true;
        w.status = status;
      } else if (r < 0 && errno == ECHILD) {
        w.reaped = true;
      }
    }
  }

  // A worker's line, unless another worker said the same: every worker
  // meets what the render start shows, which one render shows once.
  void PrintLine(const std::string& line) {
    if (!linesSeen_.insert(line).second) return;
    if (progress_) progress_->Clear();
    std::fprintf(stderr, "%s\n", line.c_str());
  }

  void ReadMessages(Worker& w) {
    char buffer[4096];
    for (;;) {
      const ssize_t n = ::read(w.messages, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
      if (n <= 0) {
        ::close(w.messages);
        w.messages = -1;
        return;
      }
      w.lines.append(buffer, static_cast<std::size_t>(n));
      std::size_t end;
      while ((end = w.lines.find('\n')) != std::string::npos) {
        PrintLine(w.lines.substr(0, end));
        w.lines.erase(0, end + 1);
      }
    }
  }

  void ReadChannel(Worker& w) {
    std::uint8_t buffer[1 << 16];
    // At most 64 reads of 64 KiB, 4 MiB, a turn, so one busy worker does not keep the others
    // waiting.
    for (int reads = 0; reads < 64 && !w.held; ++reads) {
      const ssize_t n = ::read(w.channel, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
      if (n <= 0) {
        ::close(w.channel);
        w.channel = -1;
        break;
      }
      w.in.insert(w.in.end(), buffer, buffer + n);
      TakeMessages(w);
    }
    TakeMessages(w);
  }

  // Handles the complete messages |w| sent, up to a frame that must wait.
  void TakeMessages(Worker& w) {
    std::size_t at = 0;
    while (!w.held && w.in.size() - at >= 8) {
      std::uint32_t header[2];
      std::memcpy(header, &w.in[at], sizeof header);
      // Tested before waiting for the payload: a garbled length could otherwise make the buffer
      // grow without a message ever being complete.
      if (header[1] > kMaxMessage) {
        Fail("a worker sent a message that cannot be read");
        w.in.clear();
        return;
      }
      if (w.in.size() - at - 8 < header[1]) break;
      // Handle reads straight from |in|, so nothing it calls may change that buffer.
      Handle(w, header[0], &w.in[at + 8], header[1]);
      at += 8 + header[1];
    }
    w.in.erase(w.in.begin(), w.in.begin() + static_cast<std::ptrdiff_t>(at));
  }

  static std::int32_t Number(const std::uint8_t* p, int i) {
    std::int32_t v;
    // Copied, because the payload may start at an address not aligned for 32-bit reads.
    std::memcpy(&v, p + 4 * i, 4);
    return v;
  }

  // A frame's pixels from a payload of frame, width, height, RGB.
  bool Picture(const std::uint8_t* p, std::uint32_t size, FrameImage* image) const {
    if (size < 12) return false;
    image->width = Number(p, 1);
    image->height = Number(p, 2);
    // The sides must account for exactly the bytes that came: 4x2 needs 24 after the 12 of the
    // three numbers. In 64 bits even the two largest 32-bit sides times 3 do not overflow.
    if (image->width < 1 || image->height < 1 ||
        std::uint64_t{3} * static_cast<std::uint64_t>(image->width) * static_cast<std::uint64_t>(image->height) != size - 12)
      return false;
    image->rgb.assign(p + 12, p + size);
    return true;
  }

  void Handle(Worker& w, std::uint32_t type, const std::uint8_t* p, std::uint32_t size) {
    const int frame = size >= 4 ? Number(p, 0) : 0;
    switch (type) {
      case kFrameDone:
        if (size < 8) break;
        ++summary_->framesWritten;
        summary_->imagesLoaded += Number(p, 1);
        if (progress_) progress_->Update(summary_->framesWritten, summary_->imagesLoaded);
        break;
      case kCell: {
        FrameImage cell;
        // The slot counts frames from the first: with first 10 and step 5, frame 20 goes to slot
        // 2. Cells need no waiting, as each has its own place.
        if (sheet_ && Picture(p, size, &cell)) sheet_->Place((frame - job_.firstFrame) / order_.step, frame, cell);
        break;
      }
      case kPixels: {
        if (stopping_) break;
        FrameImage image;
        if (!Picture(p, size, &image) || image.width != job_.width || image.height != job_.height) {
          Fail("a worker sent a frame of another size");
          break;
        }
        // Too early: with two workers frame 2 may come before frame 1. It is kept, and its
        // worker's channel is not read until its turn.
        if (frame != order_.next) {
          held_[frame] = {&w, std::move(image)};
          w.held = true;
          break;
        }
        Encode(image);
        // The frames that waited for this one.
        for (auto it = held_.find(order_.next); it != held_.end() && !stopping_; it = held_.find(order_.next)) {
          Worker* owner = it->second.first;
          const FrameImage next = std::move(it->second.second);
          // Taken out before Encode, whose failure clears |held_| through Stop; the iterator and a
          // picture still in the map would be gone.
          held_.erase(it);
          // What it sent since is taken by the loop in Drain, not here.
          owner->held = false;
          Encode(next);
        }
        break;
      }
      case kProblem: {
        const std::string line(reinterpret_cast<const char*>(p) + 4, size >= 4 ? size - 4 : 0);
        if (problemsSeen_.insert(line).second) summary_->problems.push_back(line);
        break;
      }
      case kEnd:
        w.ended = true;
        w.ok = frame == 1;
        w.error.assign(reinterpret_cast<const char*>(p) + 4, size >= 4 ? size - 4 : 0);
        // While stopping, a worker's failure is expected and gives no new reason.
        if (!w.ok && !stopping_) Fail(w.error);
        break;
      default:
        Fail("a worker sent a message of an unknown kind");
    }
  }

  void Encode(const FrameImage& image) {
    std::string why;
    for (auto& video : videos_) {
      if (!video->AddFrame(image.rgb.data(), &why)) {
        Fail(why);
        return;
      }
    }
    // Moves on only when every video took the frame.
    order_.next += order_.step;
  }

  bool Conclude(std::string* error) {
    // Reasons by rank: the first failure, then an interruption, then a worker without a good end,
    // then a missing frame. The videos and the sheet are completed only when none of them applies.
    std::string why = firstError_;
    if (why.empty() && interrupted_) why = "the render was interrupted";
    for (std::size_t k = 0; k < workers_.size() && why.empty(); ++k) {
      const Worker& w = workers_[k];
      // Both are needed: a worker that exits without its end message has not finished, whatever
      // its status.
      if (w.ended && w.ok) continue;
      const std::string name = "worker " + std::to_string(k + 1) + "/" + std::to_string(workers_.size());
      if (w.ended) {
        why = w.error;
      } else if (WIFSIGNALED(w.status)) {
        why = name + " was ended by signal " + std::to_string(WTERMSIG(w.status)) + " (" + strsignal(WTERMSIG(w.status)) + ")";
      } else {
        why = name + " stopped with exit status " + std::to_string(WEXITSTATUS(w.status)) + " before it finished";
      }
    }
    // With frames 1, 4, 7, 10 the order stands at 13 after the last; anything up to 10 names the
    // frame still missing.
    if (why.empty() && !videos_.empty() && order_.next <= order_.last) why = "the video is missing frame " + std::to_string(order_.next);
    for (auto& video : videos_) {
      if (why.empty() && !video->Finish(&why)) break;
    }
    if (why.empty() && sheet_ && !sheet_->Write(job_.sheet, &why)) why = "the contact sheet: " + why;
    if (why.empty()) return true;
    *error = why;
    return false;
  }

  const RenderJob& job_;
  RenderSummary* summary_;
  FrameOrder order_;
  // Sized once in Start; |held_| keeps pointers to its elements, so it must not grow afterwards.
  std::vector<Worker> workers_;
  std::unique_ptr<RenderProgress> progress_;
  std::unique_ptr<ContactSheet> sheet_;
  std::vector<std::unique_ptr<VideoWriter>> videos_;
  std::map<int, std::pair<Worker*, FrameImage>> held_;  // frames waiting for their turn in the video
  std::set<std::string> problemsSeen_;
  std::set<std::string> linesSeen_;
  std::string firstError_;
  bool stopping_ = false;
  bool interrupted_ = false;
  double lastStop_ = 0;
};

// The CPU quota of this process's control group (cgroup v2 "cpu.max" of it
// and of the groups above it), as whole processors; 0 when none is set.
int CpuQuota() {
  std::ifstream groups("/proc/self/cgroup");
  std::string line, path;
  while (std::getline(groups, line)) {
    // The version 2 hierarchy has the line "0::/path"; without one there is no quota to read.
    if (line.rfind("0::", 0) == 0) path = line.substr(3);
  }
  if (path.empty()) return 0;
  int quota = 0;
  for (;;) {
    std::ifstream max("/sys/fs/cgroup" + path + "/cpu.max");
    std::string limit;
    double period = 0;
    if (max >> limit >> period && limit != "max" && period > 0) {
      // Rounded up: "150000 100000" is 1.5 processors and gives 2. "max" means no limit.
      const double share = std::strtod(limit.c_str(), nullptr) / period;
      const int cpus = std::max(1, static_cast<int>(std::ceil(share)));
      // A limit on a group above also binds, so the smallest one counts.
      quota = quota == 0 ? cpus : std::min(quota, cpus);
    }
    if (path.empty() || path == "/") break;
    const std::size_t slash = path.find_last_of('/');
    // Goes one group up: "/a/b", "/a", then "/", which is the last.
    path = slash == std::string::npos || slash == 0 ? std::string("/") : path.substr(0, slash);
  }
  return quota;
}

// A worker stops from its first moment when asked: until its render has
// begun (and answers Ctrl-C itself), a request is kept here.
volatile std::sig_atomic_t g_workerStop = 0;
void OnWorkerStop(int) { g_workerStop = 1; }

}  // namespace

void CheckRenderExtras(const ParsedArgs& args) {
  ParseJobs(args);
  if (const std::string* w = args.Value("--worker")) {
    ParseWorkerPart(*w);
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = OnWorkerStop;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    // A write to a closed pipe has to fail with an error that can be reported, not end the worker
    // by a signal.
    signal(SIGPIPE, SIG_IGN);
  }
}

void CheckRenderJob(const ParsedArgs& args, const RenderJob& job) {
  if (job.transparent) {
    for (const std::string* out : {&job.output, &job.video}) {
      const std::string problem = out->empty() ? std::string() : TransparentOutputProblem(*out);
      if (!problem.empty()) {
        throw UsageError(std::string(args.Has("--transparent") ? "--transparent" : "the scene's transparent background") +
                         ": the output '" + *out + "': " + problem);
      }
    }
  }
  if (args.Has("--shard") && IsVideoOutputName(job.output)) {
    throw UsageError("--shard: the output '" + job.output +
                     "' is a video, which shards cannot share; render the shards' frames and join them with "
                     "'minihost join FRAMES... -o VIDEO'");
  }
}

int UsableProcessors() {
  int count = 0;
  // EINVAL means the mask is too small for this machine, so sizes of 1024, 4096, 16384 and 65536
  // processors are tried until one fits.
  for (int size = 1024; size <= 65536 && count == 0; size *= 4) {
    cpu_set_t* set = CPU_ALLOC(size);
    if (set == nullptr) break;
    const std::size_t bytes = CPU_ALLOC_SIZE(size);
    CPU_ZERO_S(bytes, set);
    if (sched_getaffinity(0, bytes, set) == 0) {
      count = CPU_COUNT_S(bytes, set);
    } else if (errno != EINVAL) {
      CPU_FREE(set);
      break;
    }
    CPU_FREE(set);
  }
  if (count <= 0) count = static_cast<int>(std::max(1L, sysconf(_SC_NPROCESSORS_ONLN)));
  const int quota = CpuQuota();
  if (quota > 0) count = std::min(count, quota);
  return std::max(1, count);
}

bool IsRenderWorker(const ParsedArgs& args) { return args.Has("--worker"); }

int RunRenderWorker(RenderJob job, const ParsedArgs& args) {
  const WorkerPart part = ParseWorkerPart(*args.Value("--worker"));
  // Shares interleave: with frames 1 to 10 by 2 and part 2/3 the first is 3 and the step 6, so
  // this worker renders 3 and 9.
  job.firstFrame += (part.index - 1) * job.frameStep;
  job.frameStep *= part.count;
  job.sheet.clear();
  job.video.clear();
  job.showProgress = false;
  // A video is encoded by the starting process, from the pixels sent.
  if (IsVideoOutputName(job.output)) job.output.clear();
  // The machine's processors are shared among the workers.
  SetDrawingThreadLimit(static_cast<unsigned>(std::max(1, UsableProcessors() / part.count)));
  RenderSummary summary;
  std::string error;
  bool ok = true;
  // A stop asked for while the host was starting is honoured here, as no render has seen it.
  if (g_workerStop) {
    ok = false;
    error = "the render was interrupted";
  } else if (job.firstFrame <= job.lastFrame) {
    ChannelListener listener(part);
    ok = RenderToFiles(job, &summary, &error, &listener);
  }
  for (const std::string& line : summary.problems) SendText(part.fd, kProblem, 0, line);
  // Sent for an empty share and for a failed render too: without it Conclude takes the worker as
  // unfinished.
  SendText(part.fd, kEnd, ok ? 1 : 0, error);
  return ok ? kExitOk : kExitFailed;
}

std::vector<std::string> WorkerCommand(const GlobalOptions& global, const std::vector<std::string>& options,
                                       const std::vector<std::string>& operands) {
  std::vector<std::string> command;
  if (global.home) command.insert(command.end(), {"--home", *global.home});
  if (global.plugins) command.insert(command.end(), {"--plugins", *global.plugins});
  if (global.verbose) command.push_back("-v");
  command.push_back("render");
  command.insert(command.end(), options.begin(), options.end());
  // Keeps an operand that begins with a dash from being read as an option, and marks where Start
  // puts --worker.
  command.push_back("--");
  command.insert(command.end(), operands.begin(), operands.end());
  return command;
}

std::vector<std::string> WorkerCommandOf(const ParsedArgs& args) {
  std::vector<std::string> options;
  // These are the starting process's own; a sheet is asked of the workers through the 's' flag
  // instead.
  const std::set<std::string> own = {"--jobs", "--sheet", "--worker"};
  for (const auto& [name, values] : args.allValues) {
    if (own.count(name) != 0) continue;
    for (const std::string& value : values) options.insert(options.end(), {name, value});
  }
  for (const auto& [name, given] : args.switches) {
    if (given && own.count(name) == 0) options.push_back(name);
  }
  return WorkerCommand(args.global, options, args.operands);
}

// No more workers than frames, and at least one: without --jobs, 3 frames on 8 processors take 3.
int WorkerCount(int jobs, int frames) { return std::max(1, std::min(frames, jobs > 0 ? jobs : UsableProcessors())); }

bool RenderInWorkers(const RenderJob& job, const std::vector<std::string>& command, int workers,
                     RenderSummary* summary, std::string* error) {
  const auto start = std::chrono::steady_clock::now();
  *summary = RenderSummary{};
  std::string why;
  const bool ok = WorkerRender(job, summary).Run(command, workers, &why);
  summary->seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!ok && error != nullptr) *error = why;
  return ok;
}

bool RenderSavedScene(const RenderJob& job, const ParsedArgs& args, RenderSummary* summary, std::string* error) {
  const int workers = WorkerCount(ParseJobs(args), FrameCount(job));
  // A single worker would only add a process, so the render runs here.
  if (workers <= 1) return RenderToFiles(job, summary, error);
  return RenderInWorkers(job, WorkerCommandOf(args), workers, summary, error);
}
