/*
 * Renders a job's frames to image files, videos and a contact sheet, and keeps render settings as
 * JSON on the scene's root node. RenderToFiles opens the videos, runs the render loop with the
 * writer's observer, then waits for queued files, gathers problems and completes videos and sheet,
 * in that order. The observer's callbacks do the work of each frame; they stop the loop by
 * returning false after recording an error text in the writer. The store and load functions for
 * the settings share one key and one set of names, so they have to change together.
 */
#include "scene_render.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <numeric>
#include <vector>

#include <nlohmann/json.hpp>

#include "bitmap.h"
#include "cli.h"
#include "contact_sheet.h"
#include "inode.h"
#include "interface.h"
#include "interval.h"
#include "message_value.h"
#include "progress.h"
#include "png_codec.h"
#include "frame_file_queue.h"
#include "frame_renderer.h"
#include "rasteriser.h"
#include "render_loop.h"
#include "render_output.h"
#include "render_report.h"
#include "video_output.h"

namespace {

// The identity of the host's render settings chunk on the scene's root node.
constexpr Class_ID kRenderSettingsClass(0x7A1E0100, 0x0B0E0100);
// Together with the class ID and the sub-ID this is the key under which the settings are stored
// and looked up. If one part changes, settings in scenes saved earlier are no longer found.
constexpr SClass_ID kRenderSettingsSuperClass = BASENODE_CLASS_ID;
constexpr DWORD kRenderSettingsSubId = 0;

// The type a signal handler may portably write. The handler does nothing but set it; the frame and
// node callbacks of FrameWriter poll it.
volatile std::sig_atomic_t g_interrupted = 0;

void OnInterrupt(int) { g_interrupted = 1; }

// Ctrl-C asks the render to stop after the request under way; the loop then
// gives every object its render end.
class InterruptGuard {
 public:
  InterruptGuard() {
    // Cleared before the handlers go in, so that an interrupt of an earlier render in this process
    // does not stop this one.
    g_interrupted = 0;
    struct sigaction sa;
    // Zeroing also leaves sa_flags at 0, without SA_RESTART, so a blocking system call may return
    // early with EINTR when a signal arrives.
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = OnInterrupt;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, &before_);
    sigaction(SIGTERM, &sa, &beforeTerm_);
  }
  ~InterruptGuard() {
    // Puts back what the constructor found, for both signals. A copy of the guard would do this a
    // second time, which is why copying is ruled out.
    sigaction(SIGINT, &before_, nullptr);
    sigaction(SIGTERM, &beforeTerm_, nullptr);
  }
  InterruptGuard(const InterruptGuard&) = delete;
  InterruptGuard& operator=(const InterruptGuard&) = delete;

 private:
  struct sigaction before_;
  struct sigaction beforeTerm_;
};

// Writes the frames the host's frame renderer draws, and the videos.
class FrameWriter {
 public:
  // Connects the renderer's callbacks to this object. They capture |this|, so the writer must stay
  // where it was built, and |job| is held by reference and has to outlive it.
  FrameWriter(const RenderJob& job, RenderSummary* summary, FrameListener* listener)
      : job_(job), summary_(summary), listener_(listener),
        renderer_(job.background, FrameSampling{job.samples, job.transparent}) {
    // Progress and sheet stay null when the job does not ask for them, and later uses test the
    // pointer.
    if (job.showProgress) progress_ = std::make_unique<RenderProgress>(FrameCount(job), isatty(STDERR_FILENO) != 0);
    if (!job.sheet.empty()) {
      sheet_ = std::make_unique<ContactSheet>(FrameCount(job), job.width, job.height, job.lastFrame);
    }
    // Boxes raised between frames are taken off first; otherwise the next node's request would be
    // credited with them.
    renderer_.onFrameBegins = [this](int) { report_.TakeLooseMessages(); };
    renderer_.onNodeEvaluated = [this](INode* node) { report_.NodeEvaluated(node); };
    renderer_.onNode = [this](const RenderedNode& n) {
      report_.NodeRendered(n);
      // Requests made for a shadow light are reported but add nothing to the image count.
      // Otherwise each map with a bitmap counts once: three maps, one of them without, add 2 to
      // the frame.
      if (n.shadowLight == nullptr) {
        for (const RenderedMap& m : n.maps) imagesByFrame_[n.frame] += m.bitmap != nullptr ? 1 : 0;
      }
      if (progress_) progress_->Tick();
      // Not interrupted gives true at once; else Stop records the reason and its false ends the
      // loop.
      return !g_interrupted || Stop("the render was interrupted");
    };
    renderer_.onFrame = [this](int frame, const FrameImage& image) {
      // Writing comes first, so a frame that fails reaches neither the sheet, the counts nor the
      // listener.
      if (!Write(frame, image)) return false;
      // The frame number is turned into a cell index: with first frame 1 and step 4, frame 9
      // becomes (9 - 1) / 4 = 2, the third cell.
      if (sheet_) sheet_->Add((frame - job_.firstFrame) / job_.frameStep, frame, image);
      // The next frame's requests may have begun: each frame counts its own.
      const auto counted = imagesByFrame_.find(frame);
      const int images = counted != imagesByFrame_.end() ? counted->second : 0;
      // The entry is dropped once used, so the map holds only frames still under way. A frame
      // without an entry counts 0 images.
      if (counted != imagesByFrame_.end()) imagesByFrame_.erase(counted);
      summary_->imagesLoaded += images;
      ++summary_->framesWritten;
      if (listener_ != nullptr) {
        std::string why;
        // The frame is already in the summary at this point; a listener that refuses it stops the
        // render with its own text as the error.
        if (!listener_->FrameRendered(frame, image, images, &why)) return Stop(why);
      }
      if (progress_) progress_->Update(summary_->framesWritten, summary_->imagesLoaded);
      return !g_interrupted || Stop("the render was interrupted");
    };
  }

  // Opens the videos the job writes, before anything renders.
  bool OpenVideos() {
    // The rate is passed on as a fraction, which keeps rates that are not whole numbers exact.
    int num = 0, den = 0;
    SceneFrameRate(&num, &den);
    std::string why;
    if (IsVideoOutputName(job_.output)) {
      frameVideo_ = std::make_unique<VideoWriter>();
      if (!frameVideo_->Open(job_.output, job_.width, job_.height, num, den, &why)) return Stop(why);
    }
    if (!job_.video.empty()) {
      extraVideo_ = std::make_unique<VideoWriter>();
      if (!extraVideo_->Open(job_.video, job_.width, job_.height, num, den, &why)) return Stop(why);
    }
    return true;
  }

  // Completes the videos of a render that ended well; the sheet too.
  bool Finish() {
    std::string why;
    // Either writer may be null. The sheet comes after both, so a video that fails to close leaves
    // it unwritten.
    for (VideoWriter* video : {frameVideo_.get(), extraVideo_.get()}) {
      if (video != nullptr && !video->Finish(&why)) return Stop(why);
    }
    if (!sheet_) return true;
    if (sheet_->Write(job_.sheet, &why)) return true;
    return Stop("the contact sheet: " + why);
  }

  // Waits for the PNG frames still being written. False, with the render's
  // error naming the frame, when one could not be written.
  bool EndFrameFiles() {
    FrameFileQueue::Failure failure;
    // No queue means no PNG frame was handed over, which is success. FrameFileFailed returns
    // false, so the chain is true only when nothing failed.
    return !frameFiles_ || frameFiles_->Finish(&failure) || FrameFileFailed(failure);
  }

  RenderObserver* Observer() { return &renderer_; }
  const std::string& Error() const { return error_; }
  void EndProgress() const {
    if (progress_) progress_->End();
  }
  // What the render could not show, once it has ended.
  std::vector<std::string> Problems() {
    // Boxes raised after the last node request, for instance at the render end, have to be taken
    // before the lines are read.
    report_.TakeLooseMessages();
    return report_.Lines();
  }

 private:
  bool Stop(const std::string& why) {
    // The first error wins: what follows from it, such as a later interruption, does not replace
    // the cause.
    if (error_.empty()) error_ = why;
    return false;
  }

  // Sends a frame to each place the job names. The extra video always gets it; after that the
  // output is one of a video, nothing, a PNG file for the queue, or another format written at once
  // by the bitmap manager.
  bool Write(int frame, const FrameImage& image) {
    std::string why;
    if (extraVideo_ && !extraVideo_->AddFrame(image.rgb.data(), &why)) return Stop(why);
    // A video output ends the work here, with no image file beside it.
    if (frameVideo_) return frameVideo_->AddFrame(image.rgb.data(), &why) || Stop(why);
    if (job_.output.empty()) return true;
    OutputKind kind = OutputKind::kPng;
    // If the kind cannot be told, the frame falls through to the bitmap manager, whose own result
    // then decides.
    if (OutputKindOf(job_.output, &kind, &why) && kind == OutputKind::kPng) return QueueFrameFile(frame, image);
    Bitmap map(TheManager);
    map.SetStorage(BMMCreateStorage(TheManager, BMM_TRUE_32));
    BitmapInfo info;
    info.SetWidth(static_cast<WORD>(image.width));
    info.SetHeight(static_cast<WORD>(image.height));
    if (map.Storage() == nullptr || !map.Storage()->Allocate(&info, TheManager, BMM_OPEN_W))
      return Stop("frame " + std::to_string(frame) + ": no memory for the image");
    std::vector<BMM_Color_64> row(static_cast<std::size_t>(image.width));
    const bool alpha = !image.alpha.empty();
    for (int y = 0; y < image.height; ++y) {
      for (int x = 0; x < image.width; ++x) {
        const std::uint8_t* p = image.At(x, y);
        // Multiplying by 257 spreads 8 bits over the full 16: 0 stays 0, 128 becomes 32896 and 255
        // becomes 65535. Without an alpha plane the pixel is fully opaque.
        const WORD a = alpha ? static_cast<WORD>(image.alpha[static_cast<std::size_t>(y) * image.width + x] * 257) : 0xFFFF;
        row[x] = {static_cast<WORD>(p[0] * 257), static_cast<WORD>(p[1] * 257), static_cast<WORD>(p[2] * 257), a};
      }
      map.PutPixels(0, y, image.width, row.data());
    }
    info.SetName(job_.output.c_str());
    info.SetType(BMM_TRUE_32);
    // Clears the text of any earlier failure, so that what LastErrorText gives below belongs to
    // this write. If the write fails without leaving a text, the result code's general wording is
    // used.
    TheManager->ClearLastError();
    const BMMRES result = TheManager->Write(&map, &info, job_.numbered ? frame : BMM_SINGLEFRAME_NUMBER);
    if (result == BMMRES_SUCCESS) return true;
    std::string text = TheManager->LastErrorText();
    if (text.empty()) text = BMMResultText(result);
    return Stop("frame " + std::to_string(frame) + ": " + MessageAbout(FrameFileName(job_, frame), text));
  }

  // PNG frames are the host's own writer's, which needs nothing of the
  // user-interface thread: each is handed with a copy of its pixels to the
  // writer thread (frame_file_queue.h), which writes the bytes the bitmap
  // manager's PNG writer would, while the next frame is drawn. A failure
  // comes back with a later frame or at the end (EndFrameFiles), in the
  // manager's words; it is the render's error, before one that came after.
  bool QueueFrameFile(int frame, const FrameImage& image) {
    char numbered[kMaxPath] = {};
    // The name is built before anything is copied or queued, so a name that cannot be numbered
    // fails at this very frame.
    if (job_.numbered && !BMMCreateNumberedFilename(job_.output.c_str(), frame, numbered)) {
      const BitmapIOError error{BMMRES_NUMBEREDFILENAMEERROR, BMMResultText(BMMRES_NUMBEREDFILENAMEERROR), job_.output};
      return Stop("frame " + std::to_string(frame) + ": " + MessageAbout(job_.output, error.Text()));
    }
    FrameFile file;
    file.frame = frame;
    file.width = image.width;
    file.height = image.height;
    // The block covers each allocation: the path, both pixel copies and the queue itself, which is
    // created with the first PNG frame and so does not exist for other outputs.
    try {
      file.path = job_.numbered ? std::string(numbered) : job_.output;
      file.rgb = image.rgb;
      file.alpha = image.alpha;
      if (!frameFiles_) frameFiles_ = std::make_unique<FrameFileQueue>();
    } catch (const std::bad_alloc&) {
      return Stop("frame " + std::to_string(frame) + ": no memory for the image");
    }
    FrameFileQueue::Failure failure;
    return frameFiles_->Put(std::move(file), &failure) || FrameFileFailed(failure);
  }

  // A frame is counted when it is queued, so the count can run ahead: 5 counted while 3 files are
  // complete is set back to 3 here. Both callers have made sure that the queue exists.
  bool FrameFileFailed(const FrameFileQueue::Failure& failure) {
    // Only the frames whose files are complete count as written.
    summary_->framesWritten = frameFiles_->Written();
    // Assigned outright, where Stop would keep the first error: the failed file may belong to an
    // earlier frame than the error already recorded. The frame number is therefore the failure's,
    // not that of the frame being handed over.
    error_ = "frame " + std::to_string(failure.frame) + ": " + MessageAbout(failure.error.file, failure.error.Text());
    return false;
  }

  const RenderJob& job_;
  RenderSummary* summary_;
  FrameListener* listener_;
  std::unique_ptr<RenderProgress> progress_;
  FrameRenderer renderer_;
  RenderReport report_;
  std::unique_ptr<ContactSheet> sheet_;
  std::unique_ptr<VideoWriter> frameVideo_;  // the output itself is a video
  std::unique_ptr<VideoWriter> extraVideo_;  // a video beside the frames
  std::unique_ptr<FrameFileQueue> frameFiles_;  // PNG frames being written
  std::map<int, int> imagesByFrame_;            // images loaded for frames not yet handed on
  std::string error_;
};

}  // namespace

std::string FrameFileName(const RenderJob& job, int frame) {
  if (!job.numbered) return job.output;
  char numbered[kMaxPath] = {};
  // When no numbered name can be built the plain output name is returned, so an error message
  // still has a file to name.
  return BMMCreateNumberedFilename(job.output.c_str(), frame, numbered) ? std::string(numbered) : job.output;
}

// Frames 1 to 9 in steps of 4 give 8 / 4 + 1 = 3, and so do 0 to 9, where 9 / 4 rounds down to 2.
// A step of 0 counts as 1 to avoid dividing by zero; the last frame must not come before the
// first.
int FrameCount(const RenderJob& job) { return (job.lastFrame - job.firstFrame) / std::max(1, job.frameStep) + 1; }

void SceneFrameRate(int* numerator, int* denominator) {
  // Reduces ticks a second over ticks a frame to lowest terms: 4800 and 160 have the common
  // divisor 160 and give 30/1. The floor of 1 keeps the denominator from being zero.
  const int ticks = std::max(1, GetTicksPerFrame());
  const int common = std::gcd(TIME_TICKSPERSEC, ticks);
  *numerator = TIME_TICKSPERSEC / common;
  *denominator = ticks / common;
}

bool RenderToFiles(const RenderJob& job, RenderSummary* summary, std::string* error, FrameListener* listener) {
  const auto start = std::chrono::steady_clock::now();
  RenderSummary local;
  // A caller that wants no summary passes null and the local one is filled instead. It is reset in
  // either case, so figures from an earlier render do not add up.
  RenderSummary& s = summary != nullptr ? *summary : local;
  s = RenderSummary{};
  // Declared before the writer and so destroyed after it: the signals stay diverted until the
  // writer has been taken down.
  InterruptGuard interrupts;
  FrameWriter writer(job, &s, listener);
  if (!writer.OpenVideos()) {
    if (error != nullptr) *error = writer.Error();
    return false;
  }
  RenderSettings settings;
  settings.camera = job.camera;
  settings.width = job.width;
  settings.height = job.height;
  settings.firstFrame = job.firstFrame;
  settings.lastFrame = job.lastFrame;
  settings.frameStep = job.frameStep;
  std::string why;
  bool ok = RenderFrames(settings, writer.Observer(), &why);
  // The call stands on the left of && so that it also runs after a failed render; the queued files
  // must be waited for before the count and the error are final.
  ok = writer.EndFrameFiles() && ok;
  writer.EndProgress();
  // Gathered for a failed render too, as the caller prints them in both cases.
  s.problems = writer.Problems();
  // When a callback stopped the loop, the writer knows the actual reason, so its text goes before
  // the loop's.
  if (!ok && !writer.Error().empty()) why = writer.Error();
  // Videos and sheet are completed only for a render that went well to its end, and a failure here
  // still turns the result into false.
  if (ok && !writer.Finish()) {
    ok = false;
    why = writer.Error();
  }
  s.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!ok && error != nullptr) *error = why;
  return ok;
}

void StoreRenderSettings(const RenderJob& job, const std::string& cameraName) {
  nlohmann::json j = {{"camera", cameraName},
                      {"size", {job.width, job.height}},
                      {"frames", {job.firstFrame, job.lastFrame}},
                      {"output", job.output},
                      {"background", {job.background.r, job.background.g, job.background.b}},
                      {"samples", job.samples}};
  // A null background stands for transparency, and the colour is then not kept. LoadRenderSettings
  // reads null the same way.
  if (job.transparent) j["background"] = nullptr;
  const std::string text = j.dump();
  // The text is stored without a closing zero; its length goes with the chunk, and the loader
  // builds its string from pointer and length.
  void* block = std::malloc(text.size());
  if (block == nullptr) return;
  std::memcpy(block, text.data(), text.size());
  GetCOREInterface()->GetRootNode()->AddAppDataChunk(kRenderSettingsClass, kRenderSettingsSuperClass,
                                                     kRenderSettingsSubId, static_cast<DWORD>(text.size()), block);
}

StoredRenderSettings LoadRenderSettings(RenderJob* job, std::string* cameraName, std::string* error) {
  using nlohmann::json;
  AppDataChunk* chunk = GetCOREInterface()->GetRootNode()->GetAppDataChunk(
      kRenderSettingsClass, kRenderSettingsSuperClass, kRenderSettingsSubId);
  if (chunk == nullptr || chunk->data == nullptr) return StoredRenderSettings::kNone;
  // With exceptions switched off, damaged text gives a discarded value. That is not an object
  // either, so the one test below covers both damage and JSON of another shape.
  const json j = json::parse(std::string(static_cast<const char*>(chunk->data), chunk->length), nullptr, false);
  auto refuse = [error](const std::string& what) {
    *error = what;
    return StoredRenderSettings::kRefused;
  };
  if (!j.is_object()) return refuse("the stored render settings cannot be read");
  auto setting = [](const char* name) { return std::string("stored render setting '") + name + "'"; };
  auto find = [&j](const char* name) -> const json* {
    const auto it = j.find(name);
    return it != j.end() ? &*it : nullptr;
  };
  // A whole number in [min, max], checked as the options check theirs.
  auto whole = [&](const char* name, const json& e, int min, int max, int* out) -> bool {
    // Unsigned values are compared with |max| before any conversion: 18446744073709551615 turned
    // straight into a signed number could pass for -1. A number written as 2.0 is no integer and
    // is refused.
    const bool isWhole = e.is_number_unsigned() ? e.get<unsigned long long>() <= static_cast<unsigned long long>(max)
                                                : e.is_number_integer();
    const long long n = isWhole ? e.get<long long>() : 0;
    if (!isWhole || n < min || n > max) {
      *error = WholeNumberMessage(setting(name), e.dump(), min, max);
      return false;
    }
    *out = static_cast<int>(n);
    return true;
  };
  // A pair of whole numbers in [min, max].
  auto pair = [&](const char* name, int min, int max, int* a, int* b) -> bool {
    const json* v = find(name);
    // A missing key, a value of another type and a list of the wrong length all get this one
    // message.
    if (v == nullptr || !v->is_array() || v->size() != 2) {
      *error = setting(name) + " needs two whole numbers (" + std::to_string(min) + " to " + std::to_string(max) + ")";
      return false;
    }
    int* out[2] = {a, b};
    for (std::size_t k = 0; k < 2; ++k) {
      if (!whole(name, (*v)[k], min, max, out[k])) return false;
    }
    return true;
  };
  auto text = [&](const char* name, std::string* out) -> bool {
    const json* v = find(name);
    if (v == nullptr || !v->is_string()) {
      *error = setting(name) + " needs a text";
      return false;
    }
    *out = v->get<std::string>();
    return true;
  };
  // Everything is read into a copy, and |job| and |cameraName| are assigned only at the end, so a
  // refusal leaves both untouched. Fields that the settings do not hold keep the caller's values.
  RenderJob read = *job;
  std::string camera;
  if (!text("camera", &camera) || !text("output", &read.output)) return StoredRenderSettings::kRefused;
  if (!pair("size", 1, kMaxRenderSide, &read.width, &read.height)) return StoredRenderSettings::kRefused;
  if (!pair("frames", 0, kMaxRenderFrame, &read.firstFrame, &read.lastFrame)) return StoredRenderSettings::kRefused;
  if (read.lastFrame < read.firstFrame) return refuse(setting("frames") + ": the last frame comes before the first");
  const json* b = find("background");
  float rgb[3] = {0, 0, 0};
  // Only an explicit null means transparent; a missing background fails in the loop below. For
  // null the loop is skipped and the colour stays black.
  read.transparent = b != nullptr && b->is_null();
  for (std::size_t k = 0; k < 3 && !read.transparent; ++k) {
    const bool ok = b != nullptr && b->is_array() && b->size() == 3 && (*b)[k].is_number() &&
                    (*b)[k].get<double>() >= 0.0 && (*b)[k].get<double>() <= 1.0;
    if (!ok) return refuse(setting("background") + " needs three numbers from 0 to 1, or null (transparent)");
    rgb[k] = (*b)[k].get<float>();
  }
  read.background = Color(rgb[0], rgb[1], rgb[2]);
  // Samples may be absent, in which case the default holds; a value that is present but out of
  // range, such as 0, is refused.
  read.samples = kDefaultRenderSamples;
  if (const json* n = find("samples"); n != nullptr && !whole("samples", *n, 1, kMaxFrameSamples, &read.samples))
    return StoredRenderSettings::kRefused;
  // Not stored but derived from the range, by the same rule RunRun uses for a script.
  read.numbered = read.firstFrame != read.lastFrame;
  *job = read;
  *cameraName = camera;
  return StoredRenderSettings::kRead;
}
