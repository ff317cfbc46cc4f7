// The JPEG codec bridge against real datastreams made elsewhere (the test
// pictures in testing/data) and small ones made here with the codec itself.
#include "jpeg_bridge.h"

#include <gtest/gtest.h>
#include <jpeglib.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "ovltest/jpeg_streams.h"
#include "platform/window.h"

namespace {

using namespace ovltest;

const std::string kJpegDir = std::string(OVL_TESTDATA_DIR) + "/jpeg/";

// Grey, two- and four-component datastreams: the codec's own encoder.
Bytes EncodeWithCodec(const Bytes& pixels, int width, int height, int components,
                      J_COLOR_SPACE space, int quality = 95) {
  return Encode(pixels, width, height, components, space, quality);
}

// A temporary stream holding |bytes|, positioned at its start.
struct Stream {
  std::FILE* file = nullptr;
  explicit Stream(const Bytes& bytes) : file(std::tmpfile()) {
    if (file == nullptr) return;
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::rewind(file);
  }
  Stream() : file(std::tmpfile()) {}
  ~Stream() {
    if (file != nullptr) std::fclose(file);
  }
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;
  Bytes Contents() const {
    Bytes out;
    if (file == nullptr) return out;
    std::fflush(file);
    long end = std::ftell(file);
    std::rewind(file);
    if (end <= 0) return out;
    out.resize(static_cast<std::size_t>(end));
    out.resize(std::fread(out.data(), 1, out.size(), file));
    return out;
  }
};

// Header then decode, as the loader does: returns the decoded pixels, or
// nothing when either step failed.
struct Decoded {
  CodecJob job{};
  Bytes pixels;
  bool ok = false;
};

Decoded HeaderThenDecode(const Bytes& datastream, HWND window = nullptr) {
  Decoded d;
  Stream header(datastream);
  d.job.inputFile = header.file;
  ReadJpegHeader(&d.job);
  if (d.job.failed != 0) return d;
  d.pixels.assign(static_cast<std::size_t>(d.job.width) * d.job.height * d.job.components, 0);
  Stream body(datastream);
  d.job.inputFile = body.file;
  d.job.pixels = d.pixels.data();
  d.job.progressWindow = window;
  d.job.progressMessage = kProgressMessage;
  DecodeJpeg(&d.job);
  d.ok = d.job.failed == 0;
  return d;
}

// Records every progress notification a window receives.
struct ProgressLog {
  std::vector<std::pair<WPARAM, LPARAM>> calls;
  UINT message = 0;
  HWND window = nullptr;
  ProgressLog() {
    window = CreateHandlerWindow([this](HWND, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
      message = msg;
      calls.emplace_back(w, l);
      return 0;
    });
  }
  ~ProgressLog() { DestroyHandlerWindow(window); }
  ProgressLog(const ProgressLog&) = delete;
  ProgressLog& operator=(const ProgressLog&) = delete;
};

// Finds the first start-of-frame marker of a datastream (0 when none).
int FrameMarker(const Bytes& s);

class ReferenceDecoding : public ::testing::TestWithParam<const char*> {};

TEST_P(ReferenceDecoding, EqualsTheReferenceByteForByte) {
  const std::string name = GetParam();
  const Ppm reference = ReadPpm(kJpegDir + name + ".decoded.ppm");
  ASSERT_FALSE(reference.pixels.empty()) << name;
  const Decoded d = HeaderThenDecode(ReadBytes(kJpegDir + name + ".jpg"));
  ASSERT_TRUE(d.ok) << name;
  EXPECT_EQ(d.job.width, reference.width);
  EXPECT_EQ(d.job.height, reference.height);
  EXPECT_EQ(d.job.components, 3);
  EXPECT_TRUE(d.pixels == reference.pixels) << name << " differs from its reference decoding";
}

INSTANTIATE_TEST_SUITE_P(SharedTestData, ReferenceDecoding,
                         ::testing::Values("testorig", "testimgint", "testprog", "testimgari"));

// Datastreams the bridge must refuse cleanly: both operations fail, the
// caller's buffer is untouched and no progress is reported.
TEST(JpegBridgeRefusal, TwelveBitAndNonJpegBytesFailBothOperations) {
  Bytes twelveBit = ReadBytes(kJpegDir + "monkey12.jpg");
  ASSERT_FALSE(twelveBit.empty());
  Bytes notJpeg(4000);
  for (std::size_t i = 0; i < notJpeg.size(); ++i) notJpeg[i] = static_cast<std::uint8_t>(i * 7);
  // A PNG signature followed by zeros, and an empty stream.
  Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 0};
  const std::vector<std::pair<const char*, Bytes>> cases = {
      {"12-bit", twelveBit}, {"noise", notJpeg}, {"png", png}, {"empty", {}}};
  for (const auto& [label, bytes] : cases) {
    CodecJob job{};
    Stream header(bytes);
    job.inputFile = header.file;
    ReadJpegHeader(&job);
    EXPECT_EQ(job.failed, 1) << label;

    ProgressLog log;
    Bytes buffer(149 * 227 * 3, 0xAB);
    CodecJob decode{};
    decode.width = 149;
    decode.height = 227;
    decode.components = 3;
    Stream body(bytes);
    decode.inputFile = body.file;
    decode.pixels = buffer.data();
    decode.progressWindow = log.window;
    decode.progressMessage = kProgressMessage;
    DecodeJpeg(&decode);
    EXPECT_EQ(decode.failed, 1) << label;
    EXPECT_TRUE(log.calls.empty()) << label;
    EXPECT_EQ(buffer, Bytes(buffer.size(), 0xAB)) << label << ": buffer was written";
  }
}

// The stream is read twice; a datastream that grew in between must not be
// decoded into the buffer sized from the first header.
TEST(JpegBridgeRefusal, DecodeRefusesADatastreamLargerThanTheHeaderReadBefore) {
  const Bytes small = EncodeWithCodec(Gradient(16, 8, 3), 16, 8, 3, JCS_RGB);
  const Bytes large = EncodeWithCodec(Gradient(64, 64, 3), 64, 64, 3, JCS_RGB);
  CodecJob job{};
  Stream header(small);
  job.inputFile = header.file;
  ReadJpegHeader(&job);
  ASSERT_EQ(job.failed, 0);
  Bytes buffer(16 * 8 * 3 + 64, 0xAB);
  Stream body(large);
  job.inputFile = body.file;
  job.pixels = buffer.data();
  DecodeJpeg(&job);
  EXPECT_EQ(job.failed, 1);
  EXPECT_EQ(buffer, Bytes(buffer.size(), 0xAB));

  // Without a header read first there is no capacity, so nothing decodes.
  CodecJob bare{};
  Stream again(small);
  bare.inputFile = again.file;
  bare.pixels = buffer.data();
  DecodeJpeg(&bare);
  EXPECT_EQ(bare.failed, 1);
}

// The loader hands the decode an uncleared buffer: a stream that holds fewer
// rows on the second read than its header said fills its rows and leaves
// zeros, not the buffer's old bytes, after them; bytes past the capacity the
// header gave are not touched.
TEST(JpegBridgeDecode, AStreamSmallerThanItsHeaderReadLeavesZerosAfterItsRows) {
  const Bytes full = EncodeWithCodec(Gradient(16, 16, 3), 16, 16, 3, JCS_RGB);
  const Bytes shorter = EncodeWithCodec(Gradient(16, 8, 3), 16, 8, 3, JCS_RGB);
  const Decoded expected = HeaderThenDecode(shorter);
  ASSERT_TRUE(expected.ok);
  CodecJob job{};
  Stream header(full);
  job.inputFile = header.file;
  ReadJpegHeader(&job);
  ASSERT_EQ(job.failed, 0);
  const std::size_t capacity = 16 * 16 * 3, rows = 16 * 8 * 3;
  Bytes buffer(capacity + 32, 0xAB);
  Stream body(shorter);
  job.inputFile = body.file;
  job.pixels = buffer.data();
  DecodeJpeg(&job);
  ASSERT_EQ(job.failed, 0);
  EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + rows), expected.pixels);
  EXPECT_EQ(Bytes(buffer.begin() + rows, buffer.begin() + capacity), Bytes(capacity - rows, 0));
  EXPECT_EQ(Bytes(buffer.begin() + capacity, buffer.end()), Bytes(32, 0xAB));
}

// Rows are decoded in place or aside and copied, by where each starts; the
// pixels must not depend on it. A 227-pixel colour row (681 bytes) and a
// 37-pixel grey one start at every alignment in turn; the buffer is placed
// at every offset from a 32-byte boundary, with guard bytes after it.
TEST(JpegBridgeDecode, ThePixelsAreTheSameWhereverTheBufferStarts) {
  const Ppm reference = ReadPpm(kJpegDir + "testorig.decoded.ppm");
  ASSERT_FALSE(reference.pixels.empty());
  const Bytes grey = EncodeWithCodec(Gradient(37, 23, 1), 37, 23, 1, JCS_GRAYSCALE);
  const Decoded greyExpected = HeaderThenDecode(grey);
  ASSERT_TRUE(greyExpected.ok);
  const struct {
    const char* label;
    Bytes stream;
    Bytes expected;
  } cases[] = {{"colour", ReadBytes(kJpegDir + "testorig.jpg"), reference.pixels},
               {"grey", grey, greyExpected.pixels}};
  constexpr std::size_t kGuard = 64;
  for (const auto& c : cases) {
    const std::size_t size = c.expected.size();
    Bytes block(size + 32 + 32 + kGuard);
    const std::size_t boundary = (32 - reinterpret_cast<std::uintptr_t>(block.data()) % 32) % 32;
    for (std::size_t offset = 0; offset < 32; ++offset) {
      std::fill(block.begin(), block.end(), std::uint8_t{0xAB});
      std::uint8_t* pixels = block.data() + boundary + offset;
      CodecJob job{};
      Stream header(c.stream);
      job.inputFile = header.file;
      ReadJpegHeader(&job);
      ASSERT_EQ(job.failed, 0) << c.label;
      Stream body(c.stream);
      job.inputFile = body.file;
      job.pixels = pixels;
      DecodeJpeg(&job);
      ASSERT_EQ(job.failed, 0) << c.label << " at offset " << offset;
      EXPECT_EQ(Bytes(pixels, pixels + size), c.expected) << c.label << " at offset " << offset;
      EXPECT_EQ(Bytes(pixels + size, pixels + size + kGuard), Bytes(kGuard, 0xAB))
          << c.label << " at offset " << offset;
    }
  }
}

// A datastream of several scans is decoded whole into the codec's
// coefficient buffers when decompression starts, so a small file claiming a
// large image once made the header step allocate and fill gigabytes (10 GB
// for a progressive one claiming 60000 x 60000). Such a datastream is refused
// at its header when its image exceeds the pixel limit; one of a single scan
// needs only a few rows and keeps its header step and its answer.
TEST(JpegBridgeLimits, SeveralScansBeyondThePixelLimitAreRefusedAtTheHeader) {
  const Bytes progressive = ReadBytes(kJpegDir + "testprog.jpg");  // 227 x 149: 33823 pixels
  const Bytes baseline = ReadBytes(kJpegDir + "testorig.jpg");
  const Bytes perComponent = EncodeScanPerComponent(Gradient(40, 24, 3), 40, 24, 3, true);
  ASSERT_EQ(FrameMarker(perComponent), 0xC9);  // sequential, arithmetic-coded
  constexpr std::uint64_t kOneArgument = 0;    // ReadJpegHeader(job): the default limit
  struct Case {
    const char* label;
    Bytes stream;
    std::uint64_t limit;
    bool ok;
    int width, height;
  };
  const Case cases[] = {
      {"progressive", progressive, kOneArgument, true, 227, 149},
      {"progressive at a limit of its pixels", progressive, 33823, true, 227, 149},
      {"progressive one pixel over the limit", progressive, 33822, false, 0, 0},
      {"baseline over the limit", baseline, 1, true, 227, 149},
      {"progressive claiming 60000 x 60000", WithFrameSize(progressive, 60000, 60000), kOneArgument, false, 0, 0},
      {"progressive claiming 17000 x 17000", WithFrameSize(progressive, 17000, 17000), kDefaultJpegPixelLimit,
       false, 0, 0},
      {"baseline claiming 60000 x 60000", WithFrameSize(baseline, 60000, 60000), kOneArgument, true, 60000, 60000},
      {"scan per component", perComponent, kOneArgument, true, 40, 24},
      {"scan per component at a limit below its pixels", perComponent, 40 * 24 - 1, false, 0, 0},
      {"scan per component claiming 64784 x 63734", WithFrameSize(perComponent, 64784, 63734), kOneArgument,
       false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ASSERT_FALSE(c.stream.empty());
    CodecJob job{};
    Stream in(c.stream);
    job.inputFile = in.file;
    if (c.limit == kOneArgument) {
      ReadJpegHeader(&job);
    } else {
      ReadJpegHeader(&job, c.limit);
    }
    EXPECT_EQ(job.failed, c.ok ? 0 : 1);
    if (!c.ok) continue;
    EXPECT_EQ(job.width, c.width);
    EXPECT_EQ(job.height, c.height);
    EXPECT_EQ(job.components, 3);
  }
}

// Runs |request| in a child process. Returns how far the child's peak
// resident memory grew while it ran, in KiB, or -1 when the child did not
// report; |result| gets the request's answer.
long long PeakGrowthKiB(const std::function<int()>& request, int* result) {
  int report[2];
  if (pipe(report) != 0) return -1;
  const pid_t child = fork();
  if (child == 0) {
    close(report[0]);
    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    const long long answer = request();
    getrusage(RUSAGE_SELF, &after);
    const long long message[2] = {answer, static_cast<long long>(after.ru_maxrss - before.ru_maxrss)};
    const bool sent = write(report[1], message, sizeof message) == static_cast<ssize_t>(sizeof message);
    _exit(sent ? 0 : 1);
  }
  close(report[1]);
  long long message[2] = {0, -1};
  const bool received = child > 0 && read(report[0], message, sizeof message) == static_cast<ssize_t>(sizeof message);
  close(report[0]);
  int status = 0;
  if (child > 0) waitpid(child, &status, 0);
  if (!received || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  *result = static_cast<int>(message[0]);
  return message[1];
}

// What the refusals above save: the header step of each of these once
// allocated gigabytes (and filled them as it read the scans). Ten components
// of 16000 x 16000 are within the pixel limit but need 20 bytes a pixel;
// this codec then stops at the fifth scan, but only after allocating.
TEST(JpegBridgeLimits, RefusedHeadersAllocateNothingLarge) {
  const Bytes progressive = ReadBytes(kJpegDir + "testprog.jpg");
  ASSERT_FALSE(progressive.empty());
  const std::pair<const char*, Bytes> cases[] = {
      {"progressive claiming 60000 x 60000", WithFrameSize(progressive, 60000, 60000)},
      {"arithmetic, a scan per component, claiming 64784 x 63734",
       WithFrameSize(EncodeScanPerComponent(Gradient(40, 24, 3), 40, 24, 3, true), 64784, 63734)},
      {"ten components, a scan each, claiming 16000 x 16000",
       WithFrameSize(EncodeScanPerComponent(Gradient(16, 16, 10), 16, 16, 10, false), 16000, 16000)},
  };
  for (const auto& [label, stream] : cases) {
    SCOPED_TRACE(label);
    ASSERT_FALSE(stream.empty());
    int failed = -1;
    const long long grewKiB = PeakGrowthKiB(
        [&stream = stream] {
          CodecJob job{};
          Stream in(stream);
          job.inputFile = in.file;
          ReadJpegHeader(&job);
          return job.failed;
        },
        &failed);
    ASSERT_GE(grewKiB, 0) << "the request did not finish";
    EXPECT_EQ(failed, 1);
    EXPECT_LT(grewKiB, 64 * 1024) << "the refused header step took " << grewKiB << " KiB";
  }
}

// Every scan is a pass over the whole image: 4000 empty scans of 16000 x
// 16000 in 64 KiB once cost the header step 40 s. At most kMaxJpegScans
// scans are taken, by the header step and by the decode.
TEST(JpegBridgeLimits, ScansBeyondTheLimitAreRefused) {
  const Bytes progressive = ReadBytes(kJpegDir + "testprog.jpg");
  ASSERT_FALSE(progressive.empty());
  const std::pair<int, bool> cases[] = {{kMaxJpegScans, true}, {kMaxJpegScans + 1, false}, {4000, false}};
  for (const auto& [count, ok] : cases) {
    SCOPED_TRACE(count);
    const Bytes stream = WithEmptyScans(progressive, count);
    const Decoded d = HeaderThenDecode(stream);
    EXPECT_EQ(d.ok, ok);
    EXPECT_EQ(d.job.failed, ok ? 0 : 1);

    // The decode counts them as well: the stream may change after its header.
    Bytes buffer(227 * 149 * 3, 0xAB);
    CodecJob decode{};
    decode.width = 227;
    decode.height = 149;
    decode.components = 3;
    Stream body(stream);
    decode.inputFile = body.file;
    decode.pixels = buffer.data();
    DecodeJpeg(&decode);
    EXPECT_EQ(decode.failed, ok ? 0 : 1);
  }
}

// A comment segment followed by a byte that is not a marker, which the
// codec steps over with a warning: in front of a scan header it hides the
// scan from a walk that stops at the first byte out of place.
const Bytes kCommentAndStrayByte = {0xFF, 0xFE, 0x00, 0x02, 0x5A};

// Scans are counted as the codec finds them: a stray byte in front of a
// marker hides no scan, and the bytes of a segment the codec skips are
// none, even where they read as scan markers.
TEST(JpegBridgeLimits, ScansAreCountedAsTheCodecFindsThem) {
  const Bytes progressive = ReadBytes(kJpegDir + "testprog.jpg");
  ASSERT_FALSE(progressive.empty());
  Bytes commentOfScanMarkers = {0xFF, 0xD8, 0xFF, 0xFE, 0x02, 0x5A};  // 600 bytes of FF DA, and the length
  for (int i = 0; i < 300; ++i) commentOfScanMarkers.insert(commentOfScanMarkers.end(), {0xFF, 0xDA});
  commentOfScanMarkers.insert(commentOfScanMarkers.end(), progressive.begin() + 2, progressive.end());
  const struct {
    const char* label;
    Bytes stream;
    bool ok;
  } cases[] = {
      {"256 empty scans, each behind a comment and a stray byte",
       WithEmptyScans(progressive, kMaxJpegScans, kCommentAndStrayByte), true},
      {"257 empty scans, each behind a comment and a stray byte",
       WithEmptyScans(progressive, kMaxJpegScans + 1, kCommentAndStrayByte), false},
      {"a comment of 300 scan markers in front of the picture", commentOfScanMarkers, true},
  };
  const Decoded reference = HeaderThenDecode(progressive);
  ASSERT_TRUE(reference.ok);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const Decoded d = HeaderThenDecode(c.stream);
    EXPECT_EQ(d.ok, c.ok);
    EXPECT_EQ(d.job.failed, c.ok ? 0 : 1);
    if (c.label == cases[2].label) {
      EXPECT_TRUE(d.pixels == reference.pixels);
    }
  }
}

// Every scan is a pass over the image, which a few bytes of scan header ask
// for: 255 arithmetic-coded scans of 65289 x 239 in 5 KiB (the decoder
// zero-fills what is missing and decodes it all) once took the header step
// 25 s. Scans times pixels may be at most kMaxJpegScanPixels: 256 empty
// scans of 2896 x 2896 are within it, of 2897 x 2897 beyond.
TEST(JpegBridgeLimits, PassesOverTheImageAreLimited) {
  const Bytes progressive = ReadBytes(kJpegDir + "testprog.jpg");
  const Bytes arithmetic = EncodeScanPerComponent(Gradient(40, 24, 3), 40, 24, 3, true);
  ASSERT_FALSE(progressive.empty() || arithmetic.empty());
  static_assert(std::uint64_t{2896} * 2896 * 256 <= kMaxJpegScanPixels, "the first case is within the limit");
  static_assert(std::uint64_t{2897} * 2897 * 256 > kMaxJpegScanPixels, "the second case is beyond it");
  const struct {
    const char* label;
    Bytes stream;
    bool ok;
  } cases[] = {
      {"256 empty scans of 2896 x 2896", WithFrameSize(WithEmptyScans(progressive, 256), 2896, 2896), true},
      {"256 empty scans of 2897 x 2897", WithFrameSize(WithEmptyScans(progressive, 256), 2897, 2897), false},
      {"255 empty arithmetic-coded scans of 3000 x 3000", WithFrameSize(WithEmptyScans(arithmetic, 255), 3000, 3000),
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ASSERT_FALSE(c.stream.empty());
    CodecJob job{};
    Stream in(c.stream);
    job.inputFile = in.file;
    ReadJpegHeader(&job);
    EXPECT_EQ(job.failed, c.ok ? 0 : 1);
  }
}

// The scans beyond the limit were once refused only when the codec met the
// first of them, after it had allocated the whole image's coefficients and
// decoded every scan before: 4000 empty scans of 16000 x 16000 in 56 KiB
// cost the information request 5 s and 755 MB. A refusal now costs what
// reading the header costs, in the header step and in the decode (given a
// buffer of the size the header claims, mapped and never touched).
TEST(JpegBridgeLimits, ScansBeyondTheLimitAreRefusedBeforeAnyIsDecoded) {
  const Bytes huge = WithFrameSize(ReadBytes(kJpegDir + "testprog.jpg"), 16000, 16000);
  ASSERT_FALSE(huge.empty());
  const std::pair<const char*, Bytes> cases[] = {
      {"4000 empty scans", WithEmptyScans(huge, 4000)},
      {"257 empty scans", WithEmptyScans(huge, kMaxJpegScans + 1)},
      {"257 empty scans, each behind a comment and a stray byte",
       WithEmptyScans(huge, kMaxJpegScans + 1, kCommentAndStrayByte)},
  };
  const std::size_t claimed = std::size_t{16000} * 16000 * 3;
  for (const auto& [label, stream] : cases) {
    for (const bool decode : {false, true}) {
      SCOPED_TRACE(std::string(label) + (decode ? ", decode" : ", header"));
      int failed = -1;
      const long long grewKiB = PeakGrowthKiB(
          [&stream = stream, decode, claimed] {
            CodecJob job{};
            Stream in(stream);
            job.inputFile = in.file;
            if (!decode) {
              ReadJpegHeader(&job);
              return job.failed;
            }
            void* pixels = mmap(nullptr, claimed, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                                -1, 0);
            if (pixels == MAP_FAILED) return -1;
            job.pixels = static_cast<std::uint8_t*>(pixels);
            job.width = 16000;
            job.height = 16000;
            job.components = 3;
            DecodeJpeg(&job);
            return job.failed;
          },
          &failed);
      ASSERT_GE(grewKiB, 0) << "the request did not finish";
      EXPECT_EQ(failed, 1);
      EXPECT_LT(grewKiB, 8 * 1024) << "the refusal took " << grewKiB << " KiB";
    }
  }
}

TEST(JpegBridgeDecode, ComponentCountsAndSamplesOfGreyTwoAndFourComponentStreams) {
  struct Case {
    int components;
    J_COLOR_SPACE space;
  };
  for (const Case c : {Case{1, JCS_GRAYSCALE}, Case{2, JCS_UNKNOWN}, Case{4, JCS_CMYK}}) {
    const int w = 35, h = 39;  // not a multiple of the block size
    const Bytes source = Gradient(w, h, c.components);
    const Decoded d = HeaderThenDecode(EncodeWithCodec(source, w, h, c.components, c.space, 100));
    ASSERT_TRUE(d.ok) << c.components;
    EXPECT_EQ(d.job.components, c.components);
    EXPECT_EQ(d.job.width, w);
    EXPECT_EQ(d.job.height, h);
    ASSERT_EQ(d.pixels.size(), source.size());
    // Quality 100 without colour conversion keeps every sample within a few
    // steps; a wrong interleave or row stride would not.
    EXPECT_GT(Psnr(d.pixels, source), 40.0) << c.components;
  }
}

TEST(JpegBridgeDecode, TruncatedDatastreamDecodesWithTheCodecsRecovery) {
  Bytes bytes = ReadBytes(kJpegDir + "testorig.jpg");
  ASSERT_GT(bytes.size(), 3000u);
  bytes.resize(3000);
  const Decoded d = HeaderThenDecode(bytes);
  EXPECT_TRUE(d.ok);
  EXPECT_EQ(d.job.width, 227);
  EXPECT_EQ(d.job.height, 149);
}

TEST(JpegBridgeProgress, OneNotificationPerRowNumberedFromOne) {
  const int w = 20, h = 98;
  const Bytes stream = EncodeWithCodec(Gradient(w, h, 3), w, h, 3, JCS_RGB);
  ProgressLog log;
  const Decoded d = HeaderThenDecode(stream, log.window);
  ASSERT_TRUE(d.ok);
  ASSERT_EQ(log.calls.size(), 98u);
  EXPECT_EQ(log.message, kProgressMessage);
  for (std::size_t i = 0; i < log.calls.size(); ++i) {
    EXPECT_EQ(log.calls[i].first, i + 1);
    EXPECT_EQ(log.calls[i].second, 98);
  }

  // Encoding reports the rows written so far, against the height.
  const Bytes source = Gradient(w, h, 3);
  ProgressLog encodeLog;
  Stream out;
  CodecJob job{};
  job.pixels = const_cast<std::uint8_t*>(source.data());
  job.width = w;
  job.height = h;
  job.outputFile = out.file;
  job.quality = 75;
  job.progressWindow = encodeLog.window;
  job.progressMessage = kProgressMessage;
  EncodeJpeg(&job);
  ASSERT_EQ(job.failed, 0);
  ASSERT_EQ(encodeLog.calls.size(), 98u);
  EXPECT_EQ(encodeLog.calls.front().first, 1u);
  EXPECT_EQ(encodeLog.calls.back().first, 98u);
  EXPECT_EQ(encodeLog.calls.back().second, 98);
}

int FrameMarker(const Bytes& s) {
  for (std::size_t i = 2; i + 3 < s.size();) {
    if (s[i] != 0xFF) return 0;
    const int marker = s[i + 1];
    if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC)
      return marker;
    i += 2 + ((s[i + 2] << 8) | s[i + 3]);
  }
  return 0;
}

TEST(JpegBridgeEncode, Quality75WritesABaselineJfifThatDecodesBack) {
  const Ppm source = ReadPpm(kJpegDir + "testorig.ppm");
  ASSERT_FALSE(source.pixels.empty());
  Stream out;
  CodecJob job{};
  job.pixels = const_cast<std::uint8_t*>(source.pixels.data());
  job.width = source.width;
  job.height = source.height;
  job.outputFile = out.file;
  job.quality = 75;
  EncodeJpeg(&job);
  ASSERT_EQ(job.failed, 0);
  const Bytes written = out.Contents();
  ASSERT_GT(written.size(), 20u);
  EXPECT_EQ(written[0], 0xFF);
  EXPECT_EQ(written[1], 0xD8);
  EXPECT_EQ(std::memcmp(&written[6], "JFIF", 5), 0);
  EXPECT_EQ(FrameMarker(written), 0xC0) << "not a baseline Huffman frame";
  EXPECT_EQ(written[written.size() - 2], 0xFF);
  EXPECT_EQ(written[written.size() - 1], 0xD9);

  const Decoded d = HeaderThenDecode(written);
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.job.width, source.width);
  EXPECT_EQ(d.job.height, source.height);
  EXPECT_EQ(d.job.components, 3);
  EXPECT_GT(Psnr(d.pixels, source.pixels), 30.0);
}

TEST(JpegBridgeEncode, FailuresWriteNothingAndReportFailed) {
  const Bytes source = Gradient(40, 30, 3);
  auto baseJob = [&](std::FILE* out) {
    CodecJob job{};
    job.pixels = const_cast<std::uint8_t*>(source.data());
    job.width = 40;
    job.height = 30;
    job.outputFile = out;
    job.quality = 75;
    return job;
  };
  {
    Stream out;
    CodecJob job = baseJob(out.file);
    job.arithmeticCoding = 1;
    EncodeJpeg(&job);
    EXPECT_EQ(job.failed, 1);
    EXPECT_TRUE(out.Contents().empty());
  }
  {
    Stream out;
    CodecJob job = baseJob(out.file);
    job.width = 0;  // the codec refuses an empty image
    EncodeJpeg(&job);
    EXPECT_EQ(job.failed, 1);
  }
  std::FILE* full = std::fopen("/dev/full", "wb");
  if (full != nullptr) {
    // A write error on the stream (a full disk) fails the encode.
    const Bytes big = Gradient(512, 512, 3);
    CodecJob job = baseJob(full);
    job.pixels = const_cast<std::uint8_t*>(big.data());
    job.width = 512;
    job.height = 512;
    job.quality = 100;
    EncodeJpeg(&job);
    EXPECT_EQ(job.failed, 1);
    std::fclose(full);
  }
}

}  // namespace
