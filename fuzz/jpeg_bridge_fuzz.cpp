// The JPEG codec bridge (jpeg_bridge.h), called as the loader calls it: the
// header step, a check of the size it reports against a decode budget, then
// the decode from the same place into a buffer of exactly the size the
// header step reported.
//
// An input that begins with a marker byte (0xFF) is the datastream itself.
// Any other input describes a datastream, which is built from it: the codec
// is a library of the platform, built without coverage, so byte mutations
// alone learn little about its frame and scan structure. The description:
//
//   byte 0       the frame: baseline, extended, progressive, arithmetic
//                sequential, arithmetic progressive (the value modulo 5)
//   bytes 1-4    height and width, 16 bits each, most significant first
//   byte 5       the components: 1, 3 or 4 (modulo 3)
//   next bytes   one sampling byte per component (bits 0-1 horizontal,
//                2-3 vertical factor, less one)
//   2 bytes      the number of scans, modulo 8192, most significant first
//   the rest     scan descriptions, used in turn, as many times as needed:
//                a byte of component count (modulo the components, plus
//                one), the spectral start and end, the approximation byte,
//                a byte of length (modulo 16) and that many bytes of data
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "jpeg_bridge.h"
#include "platform/file_io.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The largest decode the target takes on, in samples. Smaller than the
// loader's, so that forged sizes cost a run little; the loader's own budget
// check is what the plug-in target tries.
constexpr std::uint64_t kSampleBudget = std::uint64_t{1} << 24;
// The header step's pixel limit, which holds for datastreams of several
// scans. The header step decodes such a one whole, and each scan is a pass
// over the image: at 1 Mi pixels the 256 passes the bridge allows cost a
// few seconds, where they would cost a minute at the sample budget.
constexpr std::uint64_t kMultiScanPixelLimit = std::uint64_t{1} << 20;

constexpr int kMaxScans = 8192;

void Marker(Bytes* out, std::uint8_t code, const Bytes& body) {
  out->push_back(0xFF);
  out->push_back(code);
  const std::size_t length = body.size() + 2;
  out->push_back(static_cast<std::uint8_t>(length >> 8));
  out->push_back(static_cast<std::uint8_t>(length));
  out->insert(out->end(), body.begin(), body.end());
}

// Builds the datastream an input describes (see the top of this file).
Bytes BuildDatastream(const std::uint8_t* data, std::size_t size) {
  fuzz::InputReader in(data, size);
  static const std::uint8_t kFrames[] = {0xC0, 0xC1, 0xC2, 0xC9, 0xCA};
  const std::uint8_t frame = kFrames[in.TakeByte() % 5];
  const bool arithmetic = frame >= 0xC9;
  Bytes dims;
  for (int i = 0; i < 4; ++i) dims.push_back(in.TakeByte());
  static const int kComponents[] = {1, 3, 4};
  const int components = kComponents[in.TakeByte() % 3];

  Bytes out = {0xFF, 0xD8};
  Bytes quant = {0x00};
  for (int i = 0; i < 64; ++i) quant.push_back(static_cast<std::uint8_t>(1 + i % 16));
  Marker(&out, 0xDB, quant);

  Bytes sof = {8, dims[0], dims[1], dims[2], dims[3], static_cast<std::uint8_t>(components)};
  for (int c = 0; c < components; ++c) {
    const std::uint8_t s = in.TakeByte();
    sof.push_back(static_cast<std::uint8_t>(c + 1));
    sof.push_back(static_cast<std::uint8_t>((((s & 3) + 1) << 4) | (((s >> 2) & 3) + 1)));
    sof.push_back(0);
  }
  Marker(&out, frame, sof);

  if (!arithmetic) {
    // A DC table of twelve 4-bit codes and an AC table of 255 8-bit codes:
    // valid, and every symbol the scans may need is in them.
    Bytes dc = {0x00, 0, 0, 0, 12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    for (int v = 0; v < 12; ++v) dc.push_back(static_cast<std::uint8_t>(v));
    Marker(&out, 0xC4, dc);
    Bytes ac = {0x10, 0, 0, 0, 0, 0, 0, 0, 255, 0, 0, 0, 0, 0, 0, 0, 0};
    for (int v = 0; v < 255; ++v) ac.push_back(static_cast<std::uint8_t>(v));
    Marker(&out, 0xC4, ac);
  }

  const int high = in.TakeByte();
  const int scans = ((high << 8) | in.TakeByte()) % kMaxScans;
  const std::uint8_t* descriptions = in.Rest();
  const std::size_t available = in.RestSize();
  std::size_t at = 0;
  auto next = [&]() -> std::uint8_t {
    if (available == 0) return 0;
    const std::uint8_t b = descriptions[at];
    at = (at + 1) % available;
    return b;
  };
  for (int s = 0; s < scans; ++s) {
    const int count = next() % components + 1;
    Bytes sos = {static_cast<std::uint8_t>(count)};
    for (int c = 0; c < count; ++c) {
      sos.push_back(static_cast<std::uint8_t>(c + 1));
      sos.push_back(0x00);
    }
    sos.push_back(next());  // spectral start
    sos.push_back(next());  // spectral end
    sos.push_back(next());  // successive approximation
    Marker(&out, 0xDA, sos);
    const int length = next() % 16;
    for (int i = 0; i < length; ++i) out.push_back(std::min<std::uint8_t>(next(), 0xFE));
  }
  out.push_back(0xFF);
  out.push_back(0xD9);
  return out;
}

void HeaderThenDecode(const std::uint8_t* data, std::size_t size) {
  FileHandle file(fmemopen(const_cast<std::uint8_t*>(data), size, "rb"));
  if (!file) return;

  CodecJob job{};
  job.inputFile = file.get();
  // The header step with the target's own limit: a multi-scan datastream
  // within the loader's budget would make the codec buffer and read every
  // scan of a picture of hundreds of megapixels at each run.
  ReadJpegHeader(&job, kMultiScanPixelLimit);
  if (job.failed != 0) return;
  FUZZ_CHECK(job.width > 0 && job.height > 0, "an accepted header has a size");
  FUZZ_CHECK(job.components >= 1 && job.components <= 4, "an accepted header has 1 to 4 components");
  const std::uint64_t samples = static_cast<std::uint64_t>(job.width) * job.height * job.components;
  if (samples > kSampleBudget) return;

  std::unique_ptr<std::uint8_t[]> pixels(new std::uint8_t[samples]);
  const int components = job.components;
  std::rewind(file.get());
  job.pixels = pixels.get();
  DecodeJpeg(&job);
  if (job.failed == 0) FUZZ_CHECK(job.components == components, "the decode gives the header's components");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  if (data[0] == 0xFF) {
    HeaderThenDecode(data, size);
  } else {
    const Bytes built = BuildDatastream(data, size);
    HeaderThenDecode(built.data(), built.size());
  }
  return 0;
}
