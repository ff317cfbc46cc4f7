// Videos written frame by frame through FFmpeg's libraries (libavformat,
// libavcodec, libswscale): .mp4 holds H.264 in yuv420p, .webm VP9 (or VP8
// where the libraries have no VP9 encoder), at the frame rate given. A frame
// is converted and encoded as it is added, so no more than the encoder's own
// look-ahead is kept. The file is written under a temporary name beside the
// target and renamed over it only when Finish completes it: a video that
// fails, or is abandoned, leaves nothing under the final name and an
// existing file there as it was.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class VideoWriter {
 public:
  VideoWriter();
  // Abandons a video that was not finished.
  ~VideoWriter();
  VideoWriter(const VideoWriter&) = delete;
  VideoWriter& operator=(const VideoWriter&) = delete;

  // Begins the video |path| (its extension, .mp4 or .webm, chooses the
  // container and the codec) of frames of |width| x |height| pixels, shown
  // at |rateNum| / |rateDen| frames a second. False, with |error| naming the
  // file and the fault, when the encoder or the file cannot be set up.
  bool Open(const std::string& path, int width, int height, int rateNum, int rateDen, std::string* error);

  // Encodes the next frame: width * height RGB pixels, rows top to bottom.
  // False, with |error|, when it cannot be encoded or written.
  bool AddFrame(const std::uint8_t* rgb, std::string* error);

  // Encodes what the encoder still holds, completes the file and renames it
  // over the target. False, with |error|, when that fails; the temporary
  // file is gone then.
  bool Finish(std::string* error);

  // Drops the video: the temporary file is deleted, the target untouched.
  void Abandon();

  int FramesAdded() const;
  // The codec the video is encoded with ("libx264", "libvpx-vp9", ...).
  std::string CodecName() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};
