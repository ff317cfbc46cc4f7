#include "scene_render.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <nlohmann/json.hpp>

#include "bitmap.h"
#include "cli.h"
#include "inode.h"
#include "interface.h"
#include "message_value.h"
#include "platform/window.h"
#include "png_codec.h"
#include "frame_renderer.h"
#include "rasteriser.h"
#include "render_loop.h"
#include "render_report.h"

namespace {

// The identity of the host's render settings chunk on the scene's root node.
constexpr Class_ID kRenderSettingsClass(0x7A1E0100, 0x0B0E0100);
constexpr SClass_ID kRenderSettingsSuperClass = BASENODE_CLASS_ID;
constexpr DWORD kRenderSettingsSubId = 0;

volatile std::sig_atomic_t g_interrupted = 0;

void OnInterrupt(int) { g_interrupted = 1; }

// Ctrl-C asks the render to stop after the request under way; the loop then
// gives every object its render end.
class InterruptGuard {
 public:
  InterruptGuard() {
    g_interrupted = 0;
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = OnInterrupt;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, &before_);
    sigaction(SIGTERM, &sa, &beforeTerm_);
  }
  ~InterruptGuard() {
    sigaction(SIGINT, &before_, nullptr);
    sigaction(SIGTERM, &beforeTerm_, nullptr);
  }
  InterruptGuard(const InterruptGuard&) = delete;
  InterruptGuard& operator=(const InterruptGuard&) = delete;

 private:
  struct sigaction before_;
  struct sigaction beforeTerm_;
};

// Frames scaled down into one picture, row by row.
class ContactSheet {
 public:
  ContactSheet(int frames, int width, int height) {
    columns_ = std::max(1, std::min(frames, 6));
    const int rows = (frames + columns_ - 1) / columns_;
    scale_ = std::max(1, (width + kCellWidth - 1) / kCellWidth);
    cellW_ = std::max(1, width / scale_);
    cellH_ = std::max(1, height / scale_);
    sheetW_ = columns_ * (cellW_ + kGap) + kGap;
    sheetH_ = rows * (cellH_ + kGap) + kGap;
    pixels_.assign(static_cast<std::size_t>(sheetW_) * sheetH_ * 3, 255);
  }

  void Add(int index, const FrameImage& frame) {
    const int cx = kGap + (index % columns_) * (cellW_ + kGap);
    const int cy = kGap + (index / columns_) * (cellH_ + kGap);
    for (int y = 0; y < cellH_; ++y) {
      for (int x = 0; x < cellW_; ++x) {
        // The mean of the scale x scale pixels the cell pixel stands for.
        int sum[3] = {0, 0, 0}, n = 0;
        for (int dy = 0; dy < scale_; ++dy) {
          for (int dx = 0; dx < scale_; ++dx) {
            const int sx = x * scale_ + dx, sy = y * scale_ + dy;
            if (sx >= frame.width || sy >= frame.height) continue;
            const std::uint8_t* p = frame.At(sx, sy);
            for (int c = 0; c < 3; ++c) sum[c] += p[c];
            ++n;
          }
        }
        std::uint8_t* out = &pixels_[(static_cast<std::size_t>(cy + y) * sheetW_ + cx + x) * 3];
        for (int c = 0; c < 3; ++c) out[c] = static_cast<std::uint8_t>(n > 0 ? sum[c] / n : 0);
      }
    }
  }

  bool Write(const std::string& path, std::string* error) const {
    return WritePngFile(path.c_str(), pixels_.data(), static_cast<std::uint32_t>(sheetW_),
                        static_cast<std::uint32_t>(sheetH_), 3, error);
  }

 private:
  static constexpr int kCellWidth = 200;
  static constexpr int kGap = 4;
  int columns_, scale_, cellW_, cellH_, sheetW_, sheetH_;
  std::vector<std::uint8_t> pixels_;
};

// A bar on standard error while frames are rendered, when it is a terminal,
// that also moves with the rows the image readers decode (their progress
// messages reach it through the bitmap manager's progress window).
class Progress {
 public:
  explicit Progress(int frames) : frames_(frames), shown_(isatty(STDERR_FILENO) != 0) {
    if (!shown_) return;
    window_ = CreateHandlerWindow([this](HWND, UINT message, WPARAM, LPARAM) -> LRESULT {
      if (message == kDecodeProgressMessage) {
        ++rows_;
        if (rows_ % 512 == 0) Show();
      }
      return 0;
    });
    TheManager->SetProgressWindow(window_);
  }
  ~Progress() {
    if (window_ == nullptr) return;
    TheManager->SetProgressWindow(nullptr);
    DestroyHandlerWindow(window_);
  }
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  void Frame(int done) {
    done_ = done;
    Show();
  }
  void End() const {
    if (shown_) std::fputc('\n', stderr);
  }

 private:
  // The reader plug-in's per-row message while it decodes an image.
  static constexpr UINT kDecodeProgressMessage = 1312;

  void Show() const {
    if (!shown_) return;
    const int width = 30;
    const int filled = frames_ > 0 ? done_ * width / frames_ : width;
    std::fprintf(stderr, "\rrendering [%.*s%*s] %d/%d frames, %lu rows decoded", filled,
                 "##############################", width - filled, "", done_, frames_, rows_);
    std::fflush(stderr);
  }

  int frames_;
  bool shown_;
  int done_ = 0;
  unsigned long rows_ = 0;
  HWND window_ = nullptr;
};

int FrameCount(const RenderJob& job) { return (job.lastFrame - job.firstFrame) / std::max(1, job.frameStep) + 1; }

// Writes the frames the host's frame renderer draws.
class FrameWriter {
 public:
  FrameWriter(const RenderJob& job, RenderSummary* summary)
      : job_(job), summary_(summary), progress_(FrameCount(job)), renderer_(job.background) {
    if (!job.sheet.empty()) sheet_ = std::make_unique<ContactSheet>(FrameCount(job), job.width, job.height);
    renderer_.onFrameBegins = [this](int) { report_.TakeLooseMessages(); };
    renderer_.onNode = [this](const RenderedNode& n) {
      report_.NodeRendered(n);
      if (n.shadowLight == nullptr) {
        for (const RenderedMap& m : n.maps) summary_->imagesLoaded += m.bitmap != nullptr ? 1 : 0;
      }
      return !g_interrupted || Stop("the render was interrupted");
    };
    renderer_.onFrame = [this](int frame, const FrameImage& image) {
      if (!Write(frame, image)) return false;
      if (sheet_) sheet_->Add((frame - job_.firstFrame) / job_.frameStep, image);
      ++summary_->framesWritten;
      progress_.Frame(summary_->framesWritten);
      return !g_interrupted || Stop("the render was interrupted");
    };
  }

  RenderObserver* Observer() { return &renderer_; }

  bool WriteSheet() {
    if (!sheet_) return true;
    std::string why;
    if (sheet_->Write(job_.sheet, &why)) return true;
    error_ = "the contact sheet: " + why;
    return false;
  }

  const std::string& Error() const { return error_; }
  void EndProgress() const { progress_.End(); }
  // What the render could not show, once it has ended.
  std::vector<std::string> Problems() {
    report_.TakeLooseMessages();
    return report_.Lines();
  }

 private:
  bool Stop(const std::string& why) {
    error_ = why;
    return false;
  }

  bool Write(int frame, const FrameImage& image) {
    Bitmap map(TheManager);
    map.SetStorage(BMMCreateStorage(TheManager, BMM_TRUE_32));
    BitmapInfo info;
    info.SetWidth(static_cast<WORD>(image.width));
    info.SetHeight(static_cast<WORD>(image.height));
    if (map.Storage() == nullptr || !map.Storage()->Allocate(&info, TheManager, BMM_OPEN_W))
      return Stop("frame " + std::to_string(frame) + ": no memory for the image");
    std::vector<BMM_Color_64> row(static_cast<std::size_t>(image.width));
    for (int y = 0; y < image.height; ++y) {
      for (int x = 0; x < image.width; ++x) {
        const std::uint8_t* p = image.At(x, y);
        row[x] = {static_cast<WORD>(p[0] * 257), static_cast<WORD>(p[1] * 257), static_cast<WORD>(p[2] * 257), 0xFFFF};
      }
      map.PutPixels(0, y, image.width, row.data());
    }
    info.SetName(job_.output.c_str());
    info.SetType(BMM_TRUE_32);
    TheManager->ClearLastError();
    const BMMRES result = TheManager->Write(&map, &info, job_.numbered ? frame : BMM_SINGLEFRAME_NUMBER);
    if (result == BMMRES_SUCCESS) return true;
    std::string text = TheManager->LastErrorText();
    if (text.empty()) text = BMMResultText(result);
    return Stop("frame " + std::to_string(frame) + ": " + MessageAbout(FrameFileName(job_, frame), text));
  }

  const RenderJob& job_;
  RenderSummary* summary_;
  Progress progress_;
  FrameRenderer renderer_;
  RenderReport report_;
  std::unique_ptr<ContactSheet> sheet_;
  std::string error_;
};

}  // namespace

std::string FrameFileName(const RenderJob& job, int frame) {
  if (!job.numbered) return job.output;
  char numbered[kMaxPath] = {};
  return BMMCreateNumberedFilename(job.output.c_str(), frame, numbered) ? std::string(numbered) : job.output;
}

bool RenderToFiles(const RenderJob& job, RenderSummary* summary, std::string* error) {
  const auto start = std::chrono::steady_clock::now();
  RenderSummary local;
  RenderSummary& s = summary != nullptr ? *summary : local;
  s = RenderSummary{};
  InterruptGuard interrupts;
  FrameWriter writer(job, &s);
  RenderSettings settings;
  settings.camera = job.camera;
  settings.width = job.width;
  settings.height = job.height;
  settings.firstFrame = job.firstFrame;
  settings.lastFrame = job.lastFrame;
  settings.frameStep = job.frameStep;
  std::string why;
  bool ok = RenderFrames(settings, writer.Observer(), &why);
  writer.EndProgress();
  s.problems = writer.Problems();
  if (!ok && !writer.Error().empty()) why = writer.Error();
  if (ok && !writer.WriteSheet()) {
    ok = false;
    why = writer.Error();
  }
  s.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!ok && error != nullptr) *error = why;
  return ok;
}

void StoreRenderSettings(const RenderJob& job, const std::string& cameraName) {
  const nlohmann::json j = {{"camera", cameraName},
                            {"size", {job.width, job.height}},
                            {"frames", {job.firstFrame, job.lastFrame}},
                            {"output", job.output},
                            {"background", {job.background.r, job.background.g, job.background.b}}};
  const std::string text = j.dump();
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
  // A pair of whole numbers in [min, max], checked as the options check theirs.
  auto pair = [&](const char* name, int min, int max, int* a, int* b) -> bool {
    const json* v = find(name);
    if (v == nullptr || !v->is_array() || v->size() != 2) {
      *error = setting(name) + " needs two whole numbers (" + std::to_string(min) + " to " + std::to_string(max) + ")";
      return false;
    }
    int* out[2] = {a, b};
    for (std::size_t k = 0; k < 2; ++k) {
      const json& e = (*v)[k];
      const bool whole = e.is_number_unsigned() ? e.get<unsigned long long>() <= static_cast<unsigned long long>(max)
                                                : e.is_number_integer();
      const long long n = whole ? e.get<long long>() : 0;
      if (!whole || n < min || n > max) {
        *error = WholeNumberMessage(setting(name), e.dump(), min, max);
        return false;
      }
      *out[k] = static_cast<int>(n);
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
  RenderJob read = *job;
  std::string camera;
  if (!text("camera", &camera) || !text("output", &read.output)) return StoredRenderSettings::kRefused;
  if (!pair("size", 1, kMaxRenderSide, &read.width, &read.height)) return StoredRenderSettings::kRefused;
  if (!pair("frames", 0, kMaxRenderFrame, &read.firstFrame, &read.lastFrame)) return StoredRenderSettings::kRefused;
  if (read.lastFrame < read.firstFrame) return refuse(setting("frames") + ": the last frame comes before the first");
  const json* b = find("background");
  float rgb[3] = {0, 0, 0};
  for (std::size_t k = 0; k < 3; ++k) {
    const bool ok = b != nullptr && b->is_array() && b->size() == 3 && (*b)[k].is_number() &&
                    (*b)[k].get<double>() >= 0.0 && (*b)[k].get<double>() <= 1.0;
    if (!ok) return refuse(setting("background") + " needs three numbers from 0 to 1");
    rgb[k] = (*b)[k].get<float>();
  }
  read.background = Color(rgb[0], rgb[1], rgb[2]);
  read.numbered = read.firstFrame != read.lastFrame;
  *job = read;
  *cameraName = camera;
  return StoredRenderSettings::kRead;
}
