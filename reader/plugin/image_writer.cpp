// The writer: rendered frames as plain JFIF files, and the JPEG settings
// with their copy in "jpeg.cfg".
#include <cstdlib>
#include <cstring>
#include <memory>

#include "ovl_image_io.h"
#include "platform/file_io.h"
#include "platform/file_replace.h"
#include "request_owners.h"

namespace {

using ovl_plugin::AllocateZeroed;
using ovl_plugin::Buffer;

void PutLe32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
std::uint32_t GetLe32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

}  // namespace

void PackJpegSettings(const JpegSettings& s, std::uint8_t* out) {
  PutLe32(out, static_cast<std::uint32_t>(s.settingsVersion));
  out[4] = s.quality;
  out[5] = s.smoothing;
  out[6] = static_cast<std::uint8_t>(s.arithmeticCoding);
  out[7] = static_cast<std::uint8_t>(s.arithmeticCoding >> 8);
  PutLe32(out + 8, static_cast<std::uint32_t>(s.saved));
}

JpegSettings UnpackJpegSettings(const std::uint8_t* bytes) {
  JpegSettings s;
  s.settingsVersion = static_cast<std::int32_t>(GetLe32(bytes));
  s.quality = bytes[4];
  s.smoothing = bytes[5];
  s.arithmeticCoding = static_cast<std::uint16_t>(bytes[6] | bytes[7] << 8);
  s.saved = static_cast<std::int32_t>(GetLe32(bytes + 8));
  return s;
}

DWORD OvlImageIO::ConfigSize() { return kJpegSettingsSize; }

int OvlImageIO::LoadConfig(void* block) {
  if (block == nullptr) return 0;
  const JpegSettings loaded = UnpackJpegSettings(static_cast<const std::uint8_t*>(block));
  if (loaded.settingsVersion != kJpegSettingsVersion) return 0;
  settings_ = loaded;
  return 1;
}

int OvlImageIO::SaveConfig(void* block) {
  if (block == nullptr) return 0;
  settings_.saved = 1;
  PackJpegSettings(settings_, static_cast<std::uint8_t*>(block));
  return 1;
}

bool OvlImageIO::SettingsFilePath(char* out) {
  out[0] = '\0';
  const char* dir = TheManager != nullptr ? TheManager->GetDir(9) : nullptr;
  if (dir == nullptr) dir = "";
  const std::size_t length = std::strlen(dir);
  const bool needSeparator = length > 0 && dir[length - 1] != kPathSeparator;
  const char separator[2] = {needSeparator ? kPathSeparator : '\0', '\0'};
  const int written = std::snprintf(out, kMaxPath, "%s%s%s", dir, separator, kSettingsFileName);
  if (written < 0 || static_cast<std::size_t>(written) >= kMaxPath) {
    out[0] = '\0';
    return false;
  }
  return true;
}

int OvlImageIO::ReadSettingsFile() {
  char path[kMaxPath];
  if (!SettingsFilePath(path)) return 0;
  // Only a regular file is a settings file: a FIFO or a device of that name
  // counts as no file, and opening it waits on nothing.
  std::int64_t length = 0;
  std::FILE* file = ReadStreamOf(OpenRegularFile(path, &length));
  if (file == nullptr) return 0;
  int result = 0;
  if (length <= 0) {
    std::fclose(file);
    return 0;
  }
  // Only the first 12 bytes count; the rest of a longer file is not read.
  std::uint8_t block[kJpegSettingsSize] = {};
  const std::size_t wanted =
      static_cast<std::size_t>(length) < kJpegSettingsSize ? static_cast<std::size_t>(length) : kJpegSettingsSize;
  const std::size_t got = std::fread(block, 1, wanted, file);
  if (got == kJpegSettingsSize) result = LoadConfig(block);
  if (result == 0) settings_ = JpegSettings{};
  std::fclose(file);
  return result;
}

void OvlImageIO::WriteSettingsFile() {
  std::uint8_t block[kJpegSettingsSize] = {};
  if (SaveConfig(block) == 0) return;
  char path[kMaxPath];
  if (!SettingsFilePath(path)) return;
  // Whole or not at all: a failed write leaves the old copy as it was. A
  // "jpeg.cfg" that is a link is written where it leads, and an existing
  // file keeps its mode; a new copy is the user's own and readable by the
  // user alone. In a folder that takes no new file, the existing file is
  // rewritten in place, so that the user's OK is not lost.
  FileReplaceOptions options;
  options.mode = 0600;
  options.keepTargetMode = true;
  options.followLinks = true;
  options.writeInPlaceWhenNoNewFile = true;
  FileReplacement replacement;
  if (!replacement.Begin(path, options)) return;
  if (std::fwrite(block, 1, sizeof block, replacement.file()) != sizeof block) return;
  replacement.Commit();
}

BMMRES OvlImageIO::OpenForOutput(BitmapInfo* info, Bitmap* target) {
  try {
    if (openMode != BMM_NOT_OPEN || target == nullptr || info == nullptr) {
      return ProcessImageIOError(info, kErrorInternal);
    }
    if (settings_.saved == 0) ReadSettingsFile();
    bi.CopyImageInfo(info);
    bi.SetUpdateWindow(info->GetUpdateWindow());
    map = target;
    openMode = BMM_OPEN_W;
    return BMMRES_SUCCESS;
  } catch (...) {
    return ProcessImageIOError(info, kErrorMemory);
  }
}

BMMRES OvlImageIO::WriteFrame(int frame) {
  try {
    return WriteFrameUnguarded(frame);
  } catch (...) {
    return ProcessImageIOError(&bi, kErrorMemory);
  }
}

BMMRES OvlImageIO::WriteFrameUnguarded(int frame) {
  if (openMode != BMM_OPEN_W) return ProcessImageIOError(&bi, kErrorInternal);
  char numbered[kMaxPath];
  const char* name = bi.Name();
  if (frame != BMM_SINGLEFRAME_NUMBER) {
    if (!BMMCreateNumberedFilename(bi.Name(), frame, numbered)) {
      return ProcessImageIOError(&bi, kErrorNumberedName);
    }
    name = numbered;
  }
  const int width = bi.Width();
  const int height = bi.Height();
  const std::uint64_t rgbBytes = std::uint64_t{3} * width * height;
  Buffer<std::uint8_t> rgb(static_cast<std::uint8_t*>(AllocateZeroed(rgbBytes)));
  Buffer<BMM_Color_32> row(
      static_cast<BMM_Color_32*>(AllocateZeroed(std::uint64_t{sizeof(BMM_Color_32)} * width)));
  if (!rgb || !row) return ProcessImageIOError(&bi, kErrorMemory);
  std::uint8_t* dst = rgb.get();
  for (int y = 0; y < height; ++y) {
    GetDitheredOutputPixels(0, y, width, row.get());
    for (int x = 0; x < width; ++x) {
      *dst++ = row.get()[x].r;
      *dst++ = row.get()[x].g;
      *dst++ = row.get()[x].b;
    }
  }
  row.reset();

  // An arithmetic-coded frame is refused by the bridge anyway; refusing it
  // here, before the output is opened, keeps an existing file of that name.
  if (settings_.arithmeticCoding != 0) {
    rgb.reset();
    return ProcessImageIOError(&bi, LoadModuleString(IDS_WRITE_ERROR));
  }
  std::FILE* file = std::fopen(name, "wb");
  if (file == nullptr) return ProcessImageIOError(&bi);
  CodecJob& job = ModuleCodecJob();
  job = CodecJob{};
  job.pixels = rgb.get();
  job.width = width;
  job.height = height;
  job.outputFile = file;
  job.arithmeticCoding = settings_.arithmeticCoding;
  job.cositedSampling = 0;
  job.smoothing = settings_.smoothing;
  job.quality = settings_.quality;
  job.progressWindow = bi.GetUpdateWindow();
  job.progressMessage = kProgressMessage;
  EncodeJpeg(&job);
  job.pixels = nullptr;
  job.outputFile = nullptr;
  rgb.reset();
  // A write error that the stream still buffers shows only when it is
  // closed; it fails the frame as well.
  const bool closed = std::fclose(file) == 0;
  if (job.failed != 0 || !closed) return ProcessImageIOError(&bi, LoadModuleString(IDS_WRITE_ERROR));
  return BMMRES_SUCCESS;
}
