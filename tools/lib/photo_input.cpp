#include "photo_input.h"

#include <algorithm>
#include <memory>
#include <vector>

#include <OpenImageIO/filesystem.h>
#include <OpenImageIO/imageio.h>

#include <filesystem>

namespace {

bool Fail(std::string* error, const std::string& text) {
  if (error) *error = text;
  return false;
}

// Opens |path| (or |proxy|'s bytes, whose format |path|'s extension names
// first) and checks the header's size before anything is allocated; straight
// alpha asked for, so that a PNG or TIFF keeps the colours it stores under a
// soft edge. |name| is what messages call the image.
std::unique_ptr<OIIO::ImageInput> OpenChecked(const std::string& path, const std::string& name,
                                              OIIO::Filesystem::IOProxy* proxy, std::string* error) {
  OIIO::ImageSpec config;
  config.attribute("oiio:UnassociatedAlpha", 1);
  // The readers take bytes in memory from the configuration's proxy.
  if (proxy != nullptr) config.attribute("oiio:ioproxy", OIIO::TypeDesc::PTR, &proxy);
  auto in = OIIO::ImageInput::open(path, &config, proxy);
  if (!in) {
    std::string why = OIIO::geterror();
    if (why.empty()) why = "not an image file that can be read";
    Fail(error, name + ": " + why);
    return nullptr;
  }
  const OIIO::ImageSpec& spec = in->spec();
  if (spec.width < 1 || spec.height < 1 || spec.width > 65535 || spec.height > 65535 ||
      std::uint64_t(spec.width) * std::uint64_t(spec.height) > kMaxPhotographPixels || spec.nchannels < 1) {
    Fail(error, name + ": an image of " + std::to_string(spec.width) + " x " + std::to_string(spec.height) + " with " +
                    std::to_string(spec.nchannels) + " channels; at most 65535 a side and " +
                    std::to_string(kMaxPhotographPixels) + " pixels are read");
    return nullptr;
  }
  return in;
}

// Opens the file |path| for reading its header: a regular file only.
std::unique_ptr<OIIO::ImageInput> Open(const std::string& path, std::string* error) {
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  if (ec || !std::filesystem::exists(status)) {
    Fail(error, path + ": no such file");
    return nullptr;
  }
  // A pipe or a device is never opened: reading it could wait for ever.
  if (!std::filesystem::is_regular_file(status)) {
    Fail(error, path + ": not a regular file");
    return nullptr;
  }
  return OpenChecked(path, path, nullptr, error);
}

}  // namespace

bool ReadPhotographSize(const std::string& path, int* width, int* height, std::string* error) {
  auto in = Open(path, error);
  if (!in) return false;
  *width = in->spec().width;
  *height = in->spec().height;
  in->close();
  return true;
}

namespace {

// Reads the first image of the opened |in| into |out|; messages name |path|.
bool ReadOpened(OIIO::ImageInput& in, const std::string& path, Photograph* out, std::string* error) {
  const OIIO::ImageSpec spec = in.spec();
  // Grey, grey and alpha, RGB or RGBA; channels beyond the fourth (depth,
  // extra layers) are not read.
  const int channels = std::min(spec.nchannels, 4);
  int alphaChannel = spec.alpha_channel;
  if (alphaChannel < 0 && (channels == 2 || channels == 4)) alphaChannel = channels - 1;
  if (alphaChannel >= channels) alphaChannel = -1;
  const std::size_t count = std::size_t(spec.width) * std::size_t(spec.height);
  std::vector<std::uint8_t> pixels;
  try {
    pixels.resize(count * std::size_t(channels));
  } catch (const std::bad_alloc&) {
    return Fail(error, path + ": not enough memory for its " + std::to_string(count) + " pixels");
  }
  if (!in.read_image(0, 0, 0, channels, OIIO::TypeDesc::UINT8, pixels.data())) {
    std::string why = in.geterror();
    if (why.empty()) why = "the pixels cannot be read";
    return Fail(error, path + ": " + why);
  }
  in.close();
  Picture rgba{spec.width, spec.height, 4, std::vector<std::uint8_t>(count * 4)};
  const int colourChannels = alphaChannel >= 0 ? channels - 1 : channels;
  for (std::size_t p = 0; p < count; ++p) {
    const std::uint8_t* src = &pixels[p * std::size_t(channels)];
    std::uint8_t* dst = &rgba.pixels[p * 4];
    std::uint8_t colour[3];
    int c = 0;
    for (int k = 0; k < channels && c < 3; ++k)
      if (k != alphaChannel) colour[c++] = src[k];
    if (colourChannels < 3) colour[1] = colour[2] = colour[0];  // grey
    dst[0] = colour[0];
    dst[1] = colour[1];
    dst[2] = colour[2];
    dst[3] = alphaChannel >= 0 ? src[alphaChannel] : 255;
  }
  out->rgba = std::move(rgba);
  out->hasAlpha = alphaChannel >= 0;
  out->format = in.format_name();
  return true;
}

}  // namespace

bool ReadPhotograph(const std::string& path, Photograph* out, std::string* error) {
  auto in = Open(path, error);
  return in && ReadOpened(*in, path, out, error);
}

bool ReadPhotographBytes(const void* data, std::size_t size, const std::string& name, Photograph* out,
                         std::string* error) {
  OIIO::Filesystem::IOMemReader proxy(data, size);
  auto in = OpenChecked(name, name, &proxy, error);
  return in && ReadOpened(*in, name, out, error);
}
