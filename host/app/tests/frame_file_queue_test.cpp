// The writer thread of PNG frame files: the bytes are those the bitmap
// manager's PNG writer writes for the same frame, a frame that cannot be
// written is answered later and ends the writing, and no more frames are
// held than the queue lets wait.
#include "frame_file_queue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bitmap.h"
#include "ovltest/files.h"
#include "png_codec.h"

namespace {

namespace fs = std::filesystem;

// A frame of |w| x |h| whose every channel changes from pixel to pixel; with
// |alpha|, coverage from fully clear to fully opaque.
FrameFile Frame(int frame, const std::string& path, int w, int h, bool alpha) {
  FrameFile f;
  f.frame = frame;
  f.path = path;
  f.width = w;
  f.height = h;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      f.rgb.push_back(static_cast<std::uint8_t>(x * 7 + frame));
      f.rgb.push_back(static_cast<std::uint8_t>(y * 5));
      f.rgb.push_back(static_cast<std::uint8_t>((x ^ y) * 3));
      if (alpha) f.alpha.push_back(static_cast<std::uint8_t>(x == 0 ? 0 : y == 0 ? 255 : x * 11 + y));
    }
  }
  return f;
}

// The frame written the way a render writes frames through the bitmap
// manager: a 32-bit bitmap of the pixels widened to 16 bits, alpha full
// where the frame has none, the output described as 24-bit for an opaque
// frame. True, or false with the manager's last error in |error|.
bool WriteThroughManager(const FrameFile& f, const std::string& path, std::string* error) {
  Bitmap map(TheManager);
  map.SetStorage(BMMCreateStorage(TheManager, BMM_TRUE_32));
  BitmapInfo info;
  info.SetWidth(static_cast<WORD>(f.width));
  info.SetHeight(static_cast<WORD>(f.height));
  if (map.Storage() == nullptr || !map.Storage()->Allocate(&info, TheManager, BMM_OPEN_W)) return false;
  std::vector<BMM_Color_64> row(static_cast<std::size_t>(f.width));
  for (int y = 0; y < f.height; ++y) {
    for (int x = 0; x < f.width; ++x) {
      const std::size_t p = static_cast<std::size_t>(y) * f.width + x;
      const WORD a = f.alpha.empty() ? WORD{0xFFFF} : static_cast<WORD>(f.alpha[p] * 257);
      row[x] = {static_cast<WORD>(f.rgb[3 * p] * 257), static_cast<WORD>(f.rgb[3 * p + 1] * 257),
                static_cast<WORD>(f.rgb[3 * p + 2] * 257), a};
    }
    map.PutPixels(0, y, f.width, row.data());
  }
  info.SetName(path.c_str());
  info.SetType(f.alpha.empty() ? BMM_TRUE_24 : BMM_TRUE_32);
  TheManager->ClearLastError();
  if (TheManager->Write(&map, &info) == BMMRES_SUCCESS) return true;
  *error = TheManager->LastErrorText();
  return false;
}

class FrameFileQueueTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return (tmp_.path() / name).string(); }
  ovltest::TempDir tmp_{"frame_file_queue_"};
};

TEST_F(FrameFileQueueTest, FramesAreTheBytesTheManagersPngWriterWrites) {
  struct Case {
    const char* name;
    int w, h;
    bool alpha;
  };
  const Case cases[] = {{"opaque", 35, 39, false}, {"coverage", 35, 39, true}, {"one pixel", 1, 1, false},
                        {"one clear pixel", 1, 1, true}, {"a frame's width", 1280, 3, true}};
  FrameFileQueue queue;
  std::vector<FrameFile> frames;
  for (const Case& c : cases) {
    frames.push_back(Frame(static_cast<int>(frames.size()), Path(std::string(c.name) + ".png"), c.w, c.h, c.alpha));
    FrameFileQueue::Failure failure;
    ASSERT_TRUE(queue.Put(frames.back(), &failure)) << failure.error.Text();
  }
  FrameFileQueue::Failure failure;
  ASSERT_TRUE(queue.Finish(&failure)) << failure.error.Text();
  EXPECT_EQ(queue.Written(), static_cast<int>(frames.size()));
  for (const FrameFile& f : frames) {
    SCOPED_TRACE(f.path);
    std::string error;
    ASSERT_TRUE(WriteThroughManager(f, Path("manager.png"), &error)) << error;
    EXPECT_EQ(ovltest::ReadBytes(f.path), ovltest::ReadBytes(Path("manager.png")));
    PngImage back;
    ASSERT_TRUE(ReadPngFile(f.path.c_str(), &back, &error)) << error;
    ASSERT_EQ(back.rgba.size(), static_cast<std::size_t>(f.width) * f.height * 4);
    for (std::size_t p = 0; p < back.rgba.size() / 4; ++p) {
      ASSERT_EQ(back.rgba[4 * p], f.rgb[3 * p]) << p;
      ASSERT_EQ(back.rgba[4 * p + 1], f.rgb[3 * p + 1]) << p;
      ASSERT_EQ(back.rgba[4 * p + 2], f.rgb[3 * p + 2]) << p;
      ASSERT_EQ(back.rgba[4 * p + 3], f.alpha.empty() ? 255 : f.alpha[p]) << p;
    }
  }
}

TEST_F(FrameFileQueueTest, AFrameThatCannotBeWrittenIsAnsweredLaterAndEndsTheWriting) {
  // Frame 3's name is taken by a folder: its file cannot be put in place.
  fs::create_directories(Path("f0003.png"));
  FrameFileQueue queue;
  int refused = -1;
  FrameFileQueue::Failure failure;
  for (int k = 0; k <= 5 && refused < 0; ++k) {
    if (!queue.Put(Frame(k, Path("f000" + std::to_string(k) + ".png"), 16, 9, false), &failure)) refused = k;
  }
  // Frame 4 waits, or is refused, while frame 3 is written; frame 5 cannot
  // be handed on before frame 3's failure is known.
  EXPECT_TRUE(refused == 4 || refused == 5) << "refused frame " << refused;
  EXPECT_EQ(failure.frame, 3);
  FrameFileQueue::Failure atEnd;
  EXPECT_FALSE(queue.Finish(&atEnd));
  EXPECT_FALSE(queue.Finish(&atEnd)) << "a later call answers the same";
  EXPECT_EQ(atEnd.frame, 3);
  EXPECT_EQ(failure.error.Text(), atEnd.error.Text());
  // The message is the one the manager records for the same write.
  std::string managers;
  EXPECT_FALSE(WriteThroughManager(Frame(3, "", 16, 9, false), Path("f0003.png"), &managers));
  EXPECT_EQ(atEnd.error.Text(), managers);
  EXPECT_NE(managers.find("f0003.png: cannot replace the file: Is a directory (code 1)"), std::string::npos) << managers;
  EXPECT_EQ(queue.Written(), 3);
  // The frames before stay; none after is written, and no temporary file
  // is left.
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(tmp_.path())) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"f0000.png", "f0001.png", "f0002.png", "f0003.png"}));
  EXPECT_TRUE(fs::is_directory(Path("f0003.png")));
}

TEST_F(FrameFileQueueTest, NoMoreFramesWaitThanTheQueueLets) {
  for (std::size_t waiting : {1u, 2u}) {
    SCOPED_TRACE(waiting);
    std::mutex mutex;
    std::vector<int> order;
    std::atomic<bool> release{false};
    // The first frame's write waits until the test lets it go, as on a
    // slow disk.
    auto writer = [&](const FrameFile& f, BitmapIOError*) {
      while (f.frame == 0 && !release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      std::lock_guard<std::mutex> lock(mutex);
      order.push_back(f.frame);
      return true;
    };
    auto queue = std::make_unique<FrameFileQueue>(waiting, writer);
    std::atomic<int> handed{0};
    std::thread render([&] {
      for (int k = 0; k < 6; ++k) {
        FrameFileQueue::Failure failure;
        if (queue->Put(Frame(k, "", 4, 3, false), &failure)) ++handed;
      }
    });
    // Frame 0 is being written and |waiting| frames wait: the next Put waits.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (handed < static_cast<int>(waiting) + 1 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(handed, static_cast<int>(waiting) + 1);
    release = true;
    render.join();
    EXPECT_EQ(handed, 6);
    // Dropping the queue writes what was handed on before its thread ends.
    queue.reset();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5}));
  }
}

}  // namespace
