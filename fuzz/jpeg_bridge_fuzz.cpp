// The JPEG codec bridge (jpeg_bridge.h) over any bytes as the datastream,
// called as the loader calls it: the header step, a check of the size it
// reports against a decode budget, then the decode from the same place into
// a buffer of exactly the size the header step reported.
#include <cstdlib>
#include <memory>
#include <string>

#include "fuzz_support.h"
#include "jpeg_bridge.h"

namespace {

// The largest decode the target takes on, in samples. Smaller than the
// loader's, so that forged sizes cost a run little; the loader's own budget
// check is what the plug-in target tries.
constexpr std::uint64_t kSampleBudget = std::uint64_t{1} << 24;

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;  // a memory stream needs a byte
  FilePtr file(fmemopen(const_cast<std::uint8_t*>(data), size, "rb"));
  if (!file) return 0;

  CodecJob job{};
  job.inputFile = file.get();
  ReadJpegHeader(&job);
  if (job.failed != 0) return 0;
  FUZZ_CHECK(job.width > 0 && job.height > 0, "an accepted header has a size");
  FUZZ_CHECK(job.components >= 1 && job.components <= 4, "an accepted header has 1 to 4 components");
  const std::uint64_t samples = static_cast<std::uint64_t>(job.width) * job.height * job.components;
  if (samples > kSampleBudget) return 0;

  std::unique_ptr<std::uint8_t[]> pixels(new std::uint8_t[samples]);
  const int components = job.components;
  std::rewind(file.get());
  job.pixels = pixels.get();
  DecodeJpeg(&job);
  if (job.failed == 0) FUZZ_CHECK(job.components == components, "the decode gives the header's components");
  return 0;
}
