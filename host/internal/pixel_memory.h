// Pixel memory for image storages. Large buffers are mapped from the system
// directly and those of storages let go of are kept (up to a limit) for the
// next storages of the same size: a render loads images of a few sizes over
// and over, and so does the next render of the scene, and memory already
// mapped is not faulted in (and cleared by the system) page by page again.
// When the limit is reached the buffers let go of longest ago go back to the
// system first, so what is kept follows the sizes in use. Mapped directly,
// they also leave the allocator's own heuristics (which adapt to what is
// freed) alone. Safe to use from any thread: pixels go back on whichever
// thread lets go of the last share of them.
#pragma once

#include <cstddef>
#include <mutex>
#include <vector>

#include "platform/types.h"

class PixelMemory {
 public:
  // Buffers of fewer than |large| bytes come from the allocator and are not
  // kept; at most |mostKept| bytes are kept.
  PixelMemory(std::size_t large, std::size_t mostKept) : large_(large), mostKept_(mostKept) {}
  ~PixelMemory() { Release(); }
  PixelMemory(const PixelMemory&) = delete;
  PixelMemory& operator=(const PixelMemory&) = delete;

  // |bytes| bytes, not cleared: the buffer of that size let go of last, or
  // a new one; null when memory runs out.
  BYTE* Get(std::size_t bytes);
  // Takes back what Get gave: kept for the next Get of its size, after the
  // buffers kept longest go back to the system as far as all together
  // would be more than the limit. A buffer larger than the limit, or one
  // that cannot be recorded, goes back itself.
  void Put(BYTE* pixels, std::size_t bytes);
  // Gives every kept buffer back to the system.
  void Release();
  // The bytes kept now.
  std::size_t KeptBytes() const;

 private:
  struct Kept {
    BYTE* pixels;
    std::size_t bytes;
  };
  const std::size_t large_;
  const std::size_t mostKept_;
  mutable std::mutex mutex_;
  std::vector<Kept> kept_;  // oldest first
  std::size_t keptBytes_ = 0;
};

// The storages' pixel memory (never destroyed: storages may be let go of
// during the process's exit).
PixelMemory& ThePixelMemory();

// Frees the kept pixel memory: when the scene whose images it was kept for
// is let go of. A render keeps it, for the next render of the same scene.
void ReleaseSparePixels();
