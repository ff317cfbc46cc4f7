// What a render writes, chosen by the output name's extension (compared
// without regard to case):
//   .png          frames through the host's PNG writer
//   .jpg, .jpeg   frames through the writer of ovl.bmi, with its quality and
//                 smoothing: the JPEG datastream it writes for .ovl
//   .ovl          frames through the writer of ovl.bmi, as that plug-in's own
//                 extension (a JPEG datastream, not an OVL container)
//   .mp4          one video, H.264 in yuv420p
//   .webm         one video, VP9 (VP8 where the libraries have no VP9)
// Every command that renders checks its output with RenderOutputProblem
// before anything renders.
#pragma once

#include <string>

enum class OutputKind { kPng, kJpeg, kOvl, kMp4, kWebm };

// The kind of output |path| names; false, with |problem| saying what names
// are taken, for any other extension (or none).
bool OutputKindOf(const std::string& path, OutputKind* kind, std::string* problem);

inline bool IsVideoOutput(OutputKind kind) { return kind == OutputKind::kMp4 || kind == OutputKind::kWebm; }
bool IsVideoOutputName(const std::string& path);

// What is wrong with rendering frames of |width| x |height| pixels to
// |path|, or empty when nothing is: an extension no writer takes, or a
// frame size the video's encoding cannot hold (H.264 in yuv420p needs an
// even width and height).
std::string RenderOutputProblem(const std::string& path, int width, int height);

// What is wrong with writing frames with a transparent background to
// |path|, or empty when nothing is: only PNG frames keep an alpha channel.
std::string TransparentOutputProblem(const std::string& path);

// Throws UsageError ("<what> '<path>': <problem>") when RenderOutputProblem
// finds one.
void CheckRenderOutput(const std::string& what, const std::string& path, int width, int height);

// Makes the bitmap manager hand frames named .jpg or .jpeg to the writer of
// ovl.bmi (the owner of "ovl"), for writing only: nothing reads them back
// through it.
void AddJpegFrameWriter();
