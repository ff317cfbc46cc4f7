// Rendering frames in minihost: the host's render loop with its rasteriser,
// each frame written through the writer its output name's extension chooses
// (render_output.h: ".png" through the host's PNG writer, ".ovl", ".jpg" and
// ".jpeg" through the reader plug-in's writer, several frames under numbered
// names) or encoded into one video (".mp4", ".webm"), an optional contact
// sheet, progress on standard error (progress.h), and a stop on Ctrl-C that
// still ends the render (so the objects put their maps back and leave no
// proxy files).
#pragma once

#include <string>
#include <vector>

#include "color.h"
#include "rasteriser.h"

class INode;

// The limits of every render: frames 0 to kMaxRenderFrame, images of 1 to
// kMaxRenderSide pixels a side. The --frames and --size options, a script's
// "render" and the settings a saved scene keeps are all held to them.
constexpr int kMaxRenderFrame = 100000;
constexpr int kMaxRenderSide = 8192;
// The samples a side of a pixel a render takes unless told otherwise
// (--samples, a script's or a saved scene's "samples"); 1 to
// kMaxFrameSamples.
constexpr int kDefaultRenderSamples = 2;

struct RenderJob {
  INode* camera = nullptr;
  int width = 640;
  int height = 480;
  int firstFrame = 0;
  int lastFrame = 0;
  int frameStep = 1;  // a shard renders every frameStep-th frame
  // Frames or a video (render_output.h); empty: the frames go to the
  // listener alone.
  std::string output;
  // Also a video of the frames (.mp4 or .webm), or empty.
  std::string video;
  Color background = Color(0, 0, 0);
  // Frames with straight alpha over nothing instead of the background
  // (PNG frames only).
  bool transparent = false;
  int samples = kDefaultRenderSamples;  // samples x samples a pixel
  std::string sheet;  // a contact sheet of every frame (PNG), or empty
  // Whether frames get numbered names: a render of several frames, also
  // when only part of its range is rendered now.
  bool numbered = false;
  bool showProgress = true;  // the progress display on standard error
};

// The frames of a render as they are finished, besides the files it writes
// (a worker's channel to the render that started it).
class FrameListener {
 public:
  virtual ~FrameListener() = default;
  // Frame |frame| is rendered and written where the job writes it (a PNG
  // frame handed to the writer thread, whose file is complete when the
  // render returns); |imagesLoaded| counts the images its maps loaded. False
  // ends the render, with |error| saying why.
  virtual bool FrameRendered(int frame, const FrameImage& image, int imagesLoaded, std::string* error) = 0;
};

// What a render did.
struct RenderSummary {
  int framesWritten = 0;
  int imagesLoaded = 0;  // bitmaps the maps held after their requests
  double seconds = 0;
  // What the render could not show (RenderReport), one line each: maps
  // whose image did not load and message boxes the plug-ins raised.
  std::vector<std::string> problems;
};

// The name frame |frame| of |job| is written to: the numbered name when the
// job is numbered, the output itself otherwise.
std::string FrameFileName(const RenderJob& job, int frame);

// Renders |job|. False, with |error| naming the frame and the fault, when a
// frame cannot be written or the render was stopped; frames written before
// stay. PNG frames are written on a thread of their own while the next
// frame is drawn (frame_file_queue.h); every one is complete, or its
// failure reported, when this returns.
bool RenderToFiles(const RenderJob& job, RenderSummary* summary, std::string* error,
                   FrameListener* listener = nullptr);

// The frames |job| renders: (lastFrame - firstFrame) / frameStep + 1.
int FrameCount(const RenderJob& job);

// The scene's frame rate as a fraction: ticks a second over ticks a frame,
// reduced.
void SceneFrameRate(int* numerator, int* denominator);

// The render settings a saved scene keeps with its root node, so that
// `minihost render SCENE` renders what `minihost run` set up.
void StoreRenderSettings(const RenderJob& job, const std::string& cameraName);
// What LoadRenderSettings found.
enum class StoredRenderSettings { kNone, kRead, kRefused };
// Reads them back into |job| and |cameraName|: kNone when the scene keeps
// none. kRefused, with |error| naming the setting and its fault, when they
// cannot be read or are not settings a render can use: frames outside 0 to
// kMaxRenderFrame or backwards and sides outside 1 to kMaxRenderSide are
// refused with the messages of the --frames and --size options, as well as
// a camera or output that is no text, a background that is neither three
// numbers from 0 to 1 nor null (transparent) and samples that are not a
// whole number from 1 to kMaxFrameSamples. Scenes saved before samples
// were kept render with kDefaultRenderSamples.
StoredRenderSettings LoadRenderSettings(RenderJob* job, std::string* cameraName, std::string* error);
