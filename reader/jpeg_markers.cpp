#include "jpeg_markers.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace {

// Bytes of a file (read in blocks, since the reader plug-in's streams are
// unbuffered) or of memory, one at a time, with the count taken so far.
class ByteSource {
 public:
  ByteSource(const std::uint8_t* data, std::size_t size) : start_(data), next_(data), end_(data + size) {}
  ByteSource(std::FILE* file, std::uint64_t limit)
      : file_(file), unread_(limit), start_(buffer_), next_(buffer_), end_(buffer_) {}
  ByteSource(const ByteSource&) = delete;
  ByteSource& operator=(const ByteSource&) = delete;

  // The next byte, or -1 at the end.
  int Get() {
    if (next_ == end_ && !Fill()) return -1;
    return *next_++;
  }

  // Steps to the next 0xFF and takes it: 0xFF, or -1 at the end.
  int SkipToMarkerByte() {
    for (;;) {
      if (next_ == end_ && !Fill()) return -1;
      const void* ff = std::memchr(next_, 0xFF, static_cast<std::size_t>(end_ - next_));
      if (ff != nullptr) {
        next_ = static_cast<const std::uint8_t*>(ff) + 1;
        return 0xFF;
      }
      next_ = end_;
    }
  }

  // Steps over |n| bytes; false when the bytes end first.
  bool Skip(std::size_t n) {
    while (n > 0) {
      if (next_ == end_ && !Fill()) return false;
      const std::size_t step = std::min(n, static_cast<std::size_t>(end_ - next_));
      next_ += step;
      n -= step;
    }
    return true;
  }

  std::uint64_t position() const { return base_ + static_cast<std::uint64_t>(next_ - start_); }

 private:
  bool Fill() {
    if (file_ == nullptr || unread_ == 0) return false;
    const std::size_t want = unread_ < sizeof buffer_ ? static_cast<std::size_t>(unread_) : sizeof buffer_;
    const std::size_t got = std::fread(buffer_, 1, want, file_);
    base_ += static_cast<std::uint64_t>(end_ - start_);
    start_ = next_ = buffer_;
    end_ = buffer_ + got;
    unread_ = got == 0 ? 0 : unread_ - got;
    return got > 0;
  }

  std::FILE* file_ = nullptr;
  std::uint64_t unread_ = 0;  // bytes of the file still to read, within the limit
  std::uint64_t base_ = 0;    // position of start_
  std::uint8_t buffer_[4096];
  const std::uint8_t* start_;
  const std::uint8_t* next_;
  const std::uint8_t* end_;
};

bool IsFrameMarker(int m) {
  return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
}

bool IsRestartMarker(int m) { return m >= 0xD0 && m <= 0xD7; }

// The next marker: bytes up to an 0xFF are stepped over, then fill bytes
// (0xFF); a stuffed zero (0xFF 0x00) is no marker. -1 at the end.
int NextMarker(ByteSource& in) {
  for (;;) {
    if (in.SkipToMarkerByte() < 0) return -1;
    int c;
    do c = in.Get(); while (c == 0xFF);
    if (c != 0x00) return c;
  }
}

// Which walk: the strict one of a datastream as written, or the one of the
// codec's reading (see CountJpegScans).
struct WalkRules {
  bool asDecoded = false;
  int stopAbove = INT_MAX;  // scans
};

JpegScan Walk(ByteSource& in, const WalkRules& rules) {
  JpegScan scan;
  auto fail = [&scan, &in](const std::string& why) {
    scan.error = why + " (at byte " + std::to_string(in.position()) + " of the datastream)";
    return scan;
  };
  if (in.Get() != 0xFF || in.Get() != 0xD8) {
    scan.error = "not a JPEG datastream (no start-of-image marker)";
    return scan;
  }
  int marker = -1;  // set when entropy-coded data ended at a marker
  for (;;) {
    if (marker < 0 && rules.asDecoded) {
      marker = NextMarker(in);
      if (marker < 0) return fail("ends before its end-of-image marker");
    } else if (marker < 0) {
      int c = in.Get();
      if (c != 0xFF) return fail(c < 0 ? "ends before its end-of-image marker" : "marker expected");
      do c = in.Get(); while (c == 0xFF);  // fill bytes
      if (c < 0) return fail("ends before its end-of-image marker");
      marker = c;
    }
    const int m = marker;
    marker = -1;
    if (m == 0xD9) {
      scan.ok = scan.frameMarker != 0;
      scan.length = in.position();
      if (!scan.ok) return fail("no frame header before the end-of-image marker");
      return scan;
    }
    if (IsRestartMarker(m) || m == 0x01) continue;  // no length
    if (m == 0x00 || m == 0xD8) return fail("unexpected marker " + std::to_string(m));
    const int hi = in.Get(), lo = in.Get();
    if (lo < 0) return fail("ends inside a marker segment");
    int length = hi << 8 | lo;
    if (length < 2) {
      // The codec skips what such a segment's length leaves: nothing.
      if (!rules.asDecoded) return fail("marker segment length below 2");
      length = 2;
    }
    std::uint8_t head[6] = {};  // the fields of a frame header
    const int kept = length - 2 < 6 ? length - 2 : 6;
    for (int i = 0; i < kept; ++i) {
      const int c = in.Get();
      if (c < 0) return fail("ends inside a marker segment");
      head[i] = static_cast<std::uint8_t>(c);
    }
    if (!in.Skip(static_cast<std::size_t>(length - 2 - kept))) return fail("ends inside a marker segment");
    if (IsFrameMarker(m)) {
      if (scan.frameMarker != 0) return fail("second frame header");
      if (length < 8 && !rules.asDecoded) return fail("frame header too short");
      scan.frameMarker = m;
      scan.precision = head[0];
      scan.height = head[1] << 8 | head[2];
      scan.width = head[3] << 8 | head[4];
      scan.components = head[5];
    }
    if (m == 0xDA) {
      if (++scan.scans > rules.stopAbove) return scan;
      // Entropy-coded data runs to the next marker that is neither a stuffed
      // zero nor a restart marker.
      do marker = NextMarker(in); while (IsRestartMarker(marker));
      if (marker < 0) return fail("ends inside entropy-coded data");
    }
  }
}

}  // namespace

JpegScan ScanJpegDatastream(std::FILE* file, std::uint64_t limit) {
  ByteSource in(file, limit);
  return Walk(in, WalkRules{});
}

JpegScan ScanJpegBytes(const std::uint8_t* data, std::size_t size) {
  ByteSource in(data, size);
  return Walk(in, WalkRules{});
}

int CountJpegScans(std::FILE* file, int stopAbove) {
  ByteSource in(file, UINT64_MAX);
  WalkRules rules;
  rules.asDecoded = true;
  rules.stopAbove = stopAbove;
  return Walk(in, rules).scans;
}
