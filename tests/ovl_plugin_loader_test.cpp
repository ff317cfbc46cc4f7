// The reader plug-in ovl.bmi loading images: which image a name leads to,
// the image information and the stored pixels, and every failure with its
// report; requested through the bitmap manager or the reader object.
#include "ovl_plugin_fixture.h"

namespace ovl_plugin_test {
namespace {

TEST_F(OvlPluginTest, NamesLeadToTheirSetAndImage) {
  // Each image a different flat colour, so the loaded pixel tells which one
  // the request found.
  const std::vector<Bytes> images = {
      Encode(Solid(16, 8, 0, 0, 0), 16, 8, 3, JCS_RGB),        // everything else
      Encode(Solid(16, 8, 250, 0, 0), 16, 8, 3, JCS_RGB),      // colour 180
      Encode(Solid(16, 8, 0, 250, 0), 16, 8, 3, JCS_RGB),      // colour 45
      Encode(Solid(16, 8, 0, 0, 250), 16, 8, 3, JCS_RGB),      // alpha 45
      Encode(Solid(16, 8, 250, 250, 0), 16, 8, 3, JCS_RGB),    // alpha 12
      Encode(Solid(16, 8, 250, 250, 250), 16, 8, 3, JCS_RGB),  // colour 7
  };
  const std::string ovl = WriteOvl("subject.ovl", images, {{180, 1}, {45, 2}, {7, 5}}, {{45, 3}, {12, 4}});
  struct Case {
    const char* leaf;  // "" : the OVL name itself
    int image;
  };
  const Case cases[] = {
      {"", 1},
      {"tmpAB12a045.ovl", 3},
      {"tmpAB120045.ovl", 2},
      {"tmpAB12A045.ovl", 2},  // only a lower-case "a" chooses the alpha set
      {"tmpAB12a12x.ovl", 4},  // a non-digit ends the number: 12
      {"tmpAB1200x7.ovl", 0},  // the number ends at once: image 0
      {"0007.ovl", 5},         // the set character is the leading "0": colour 7
  };
  const BMM_Color_64 expected[] = {{0, 0, 0, 0}, {250, 0, 0, 0}, {0, 250, 0, 0},
                                   {0, 0, 250, 0}, {250, 250, 0, 0}, {250, 250, 250, 0}};
  for (const Case& c : cases) {
    const std::string name = c.leaf[0] == '\0' ? ovl : WriteProxy(c.leaf, ovl);
    BMMRES status = 99;
    auto map = Load(name, &status);
    ASSERT_EQ(status, BMMRES_SUCCESS) << c.leaf << ": " << TheManager->LastErrorText();
    ASSERT_TRUE(map);
    const BMM_Color_64 p = PixelAt(*map, 8, 4);
    const BMM_Color_64& e = expected[c.image];
    for (auto [got, want] : {std::pair{p.r, e.r}, std::pair{p.g, e.g}, std::pair{p.b, e.b}}) {
      EXPECT_NEAR(got >> 8, want, 3) << c.leaf;
    }
    if (c.leaf[0] != '\0') std::remove(name.c_str());
  }
}

TEST_F(OvlPluginTest, UnresolvableAndBrokenNamesFailWithTheirReports) {
  const Bytes colour = Encode(Gradient(40, 30, 3), 40, 30, 3, JCS_RGB);
  const std::string ovl = WriteSingleImageOvl("subject.ovl", colour);
  // A proxy whose path ends in a line feed names no file: the proxy itself
  // is read as an OVL file and has no readable datastream.
  const std::string lineFeed = WriteProxy("tmpXYa045.ovl", ovl + "\n");
  // A table entry that leads to bytes that are no datastream.
  OvlContent content = ovltest::ImageContent({Bytes(600, 0x5A)});
  content.header.kind = 3;
  std::string error;
  const std::string garbage = Path("garbage.ovl");
  ASSERT_TRUE(WriteOvlFile(garbage.c_str(), content, true, nullptr, &error)) << error;
  // A file too short to hold the table offsets.
  const std::string tiny = Path("tiny.ovl");
  ASSERT_TRUE(WriteBytes(tiny, Bytes{3, 0, 0, 0, 1, 0, 0, 0}));

  struct Case {
    std::string name;
    BMMRES status;
  };
  const Case cases[] = {
      {Path("missing.ovl"), BMMRES_FILENOTFOUND},  // the null-text report
      {lineFeed, BMMRES_BADFILEHEADER},
      {garbage, BMMRES_BADFILEHEADER},
      {tiny, BMMRES_BADFILEHEADER},
  };
  for (const Case& c : cases) {
    TheManager->ClearLastError();
    BMMRES status = 0;
    EXPECT_FALSE(Load(c.name, &status)) << c.name;
    EXPECT_EQ(status, c.status) << c.name;
    EXPECT_EQ(TheManager->LastError().code, c.status) << c.name;
    IoPtr io = NewIo();
    BitmapInfo info;
    info.SetName(c.name.c_str());
    EXPECT_EQ(io->ReadImageInfo(&info), c.status) << c.name;
  }
}

TEST_F(OvlPluginTest, NoRequestWaitsOnAFifo) {
  // Once a hang: a FIFO named like content, a proxy whose first line names a
  // FIFO, or a FIFO with a proxy's name was opened the ordinary way, and the
  // request waited in the open for a writer that never came. Only regular
  // files are content; a folder is none either.
  const std::string ovl = WriteSingleImageOvl("subject.ovl", Encode(Gradient(40, 30, 3), 40, 30, 3, JCS_RGB));
  const std::string fifo = Path("waiting.ovl");
  const std::string fifoProxy = Path("tmpXYa045.ovl");
  ASSERT_TRUE(ovltest::MakeFifo(fifo));
  ASSERT_TRUE(ovltest::MakeFifo(fifoProxy));
  ASSERT_EQ(mkdir(Path("folder.ovl").c_str(), 0700), 0);
  struct Case {
    const char* label;
    std::string name;
    BMMRES status;
  };
  const Case cases[] = {
      {"FIFO named like content", fifo, BMMRES_FILENOTFOUND},
      {"FIFO with a proxy's name", fifoProxy, BMMRES_FILENOTFOUND},
      // The proxy names no content, so it is read as an OVL file itself.
      {"proxy naming a FIFO", WriteProxy("tmpXYc045.ovl", fifo), BMMRES_BADFILEHEADER},
      {"folder named like content", Path("folder.ovl"), BMMRES_FILENOTFOUND},
      {"proxy naming a folder", WriteProxy("tmpXYc046.ovl", Path("folder.ovl")), BMMRES_BADFILEHEADER},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    BMMRES loaded = 0, described = 0;
    bool made = true;
    EXPECT_TRUE(ovltest::ReturnsWithoutWaiting([&] { made = Load(c.name, &loaded) != nullptr; }));
    EXPECT_FALSE(made);
    EXPECT_EQ(loaded, c.status);
    IoPtr io = NewIo();
    BitmapInfo info;
    info.SetName(c.name.c_str());
    EXPECT_TRUE(ovltest::ReturnsWithoutWaiting([&] { described = io->ReadImageInfo(&info); }));
    EXPECT_EQ(described, c.status);
  }
  // The proxy to real content still leads there.
  BMMRES status = 0;
  EXPECT_TRUE(Load(WriteProxy("tmpXYc047.ovl", ovl), &status));
  EXPECT_EQ(status, BMMRES_SUCCESS);
}

TEST_F(OvlPluginTest, ImageInformationOfAColourImage) {
  const std::string ovl =
      WriteSingleImageOvl("vga.ovl", Encode(Gradient(640, 480, 3), 640, 480, 3, JCS_RGB, 75));
  IoPtr io = NewIo();
  BitmapInfo info;
  info.SetName(ovl.c_str());
  info.SetAspect(2.5f);
  info.SetFirstFrame(4);
  info.SetLastFrame(9);
  info.SetFlags(2 | 8);
  ASSERT_EQ(io->ReadImageInfo(&info), BMMRES_SUCCESS);
  EXPECT_EQ(info.Width(), 640);
  EXPECT_EQ(info.Height(), 480);
  EXPECT_EQ(info.Type(), BMM_TRUE_24);
  EXPECT_EQ(info.Aspect(), 1.0f);
  EXPECT_EQ(info.FirstFrame(), 0);
  EXPECT_EQ(info.LastFrame(), 0);
  EXPECT_EQ(info.Flags(), 8u) << "only flag 2 is cleared";
}

// Every stored pixel against the bridge's own decoding of the datastream:
// v * 256 per channel; alpha the fourth byte, or 0 where there is none. The
// widths take the row conversion through its vector steps and the pixels
// left over after them, from none of either to several of both.
TEST_F(OvlPluginTest, StoredPixelsByComponentCount) {
  struct Case {
    int components;
    J_COLOR_SPACE space;
    int type;  // reported storage type
  };
  const Case cases[] = {{1, JCS_GRAYSCALE, BMM_GRAY_8}, {3, JCS_RGB, BMM_TRUE_24}, {4, JCS_CMYK, BMM_TRUE_32}};
  for (const Case& c : cases) {
    for (const int w : {1, 5, 8, 10, 16, 35, 67}) {
      SCOPED_TRACE("width " + std::to_string(w));
      const int h = 39;
      const Bytes stream = Encode(Gradient(w, h, c.components), w, h, c.components, c.space);
      const std::string ovl =
          WriteSingleImageOvl("c" + std::to_string(c.components) + "w" + std::to_string(w) + ".ovl", stream);

      std::FILE* f = std::fopen(ovl.c_str(), "rb");
      ASSERT_NE(f, nullptr);
      ASSERT_TRUE(LocateImage(f, ImageSet::kColor, 180));
      Bytes reference(static_cast<std::size_t>(w) * h * c.components);
      CodecJob job{};
      job.inputFile = f;
      job.width = w;
      job.height = h;
      job.components = c.components;
      job.pixels = reference.data();
      DecodeJpeg(&job);
      std::fclose(f);
      ASSERT_EQ(job.failed, 0);

      BitmapInfo info;
      info.SetName(ovl.c_str());
      IoPtr io = NewIo();
      ASSERT_EQ(io->ReadImageInfo(&info), BMMRES_SUCCESS);
      EXPECT_EQ(info.Type(), c.type);
      Bitmap target(TheManager);
      BMMRES status = 99;
      StoragePtr storage(io->LoadImage(&info, &target, &status));
      ASSERT_EQ(status, BMMRES_SUCCESS) << c.components;
      ASSERT_TRUE(storage);
      EXPECT_EQ(storage->Type(), BMM_TRUE_32);
      EXPECT_EQ(storage->Width(), w);
      EXPECT_EQ(storage->Height(), h);
      EXPECT_STREQ(storage->bi.Name(), ovl.c_str());
      std::vector<BMM_Color_64> row(static_cast<std::size_t>(w));
      int mismatches = 0;
      for (int y = 0; y < h; ++y) {
        ASSERT_EQ(storage->GetStorageRow(0, y, w, row.data()), 1);
        for (int x = 0; x < w; ++x) {
          const std::uint8_t* v = &reference[(static_cast<std::size_t>(y) * w + x) * c.components];
          const BMM_Color_64& p = row[static_cast<std::size_t>(x)];
          const int r = v[0] << 8;
          const int g = (c.components == 1 ? v[0] : v[1]) << 8;
          const int b = (c.components == 1 ? v[0] : v[2]) << 8;
          const int a = c.components == 4 ? v[3] << 8 : 0;
          if (p.r != r || p.g != g || p.b != b || p.a != a) ++mismatches;
        }
      }
      EXPECT_EQ(mismatches, 0) << c.components << " components";
    }
  }
}

TEST_F(OvlPluginTest, TwoComponentImagePassesInformationAndFailsTheLoad) {
  const std::string ovl =
      WriteSingleImageOvl("two.ovl", Encode(Gradient(20, 10, 2), 20, 10, 2, JCS_UNKNOWN));
  IoPtr io = NewIo();
  BitmapInfo info;
  info.SetName(ovl.c_str());
  ASSERT_EQ(io->ReadImageInfo(&info), BMMRES_SUCCESS);
  EXPECT_EQ(info.Type(), BMM_NO_TYPE);
  EXPECT_EQ(info.Width(), 20);
  Bitmap target(TheManager);
  BMMRES status = 0;
  EXPECT_EQ(io->LoadImage(&info, &target, &status), nullptr);
  EXPECT_EQ(status, BMMRES_BADFILEHEADER);
}

// The last SOF segment of a datastream made by the codec (after the JFIF
// header), its offset and length, so that fixtures can forge it.
std::size_t FrameSegment(const Bytes& s) {
  for (std::size_t i = 2; i + 4 < s.size();) {
    if (s[i] == 0xFF && s[i + 1] == 0xC0) return i;
    i += 2 + ((s[i + 2] << 8) | s[i + 3]);
  }
  return 0;
}

TEST_F(OvlPluginTest, DecodeFailureAfterAGoodHeaderReportsTheReadErrorText) {
  // The header and every row are fine, but a second frame header follows
  // the scan: the codec stops with a fatal error only at the end.
  Bytes stream = Encode(Gradient(24, 16, 3), 24, 16, 3, JCS_RGB);
  const std::size_t sof = FrameSegment(stream);
  ASSERT_GT(sof, 0u);
  const std::size_t sofLength = 2 + ((stream[sof + 2] << 8) | stream[sof + 3]);
  const Bytes frame(stream.begin() + static_cast<long>(sof), stream.begin() + static_cast<long>(sof + sofLength));
  stream.resize(stream.size() - 2);  // drop the end-of-image marker
  stream.insert(stream.end(), frame.begin(), frame.end());
  stream.insert(stream.end(), {0xFF, 0xD9});
  const std::string ovl = WriteSingleImageOvl("late.ovl", stream);

  BMMRES status = 0;
  EXPECT_FALSE(Load(ovl, &status));
  EXPECT_EQ(status, BMMRES_ERRORTAKENCARE);
  EXPECT_EQ(TheManager->LastError().message, "Error Reading OVL File");
}

TEST_F(OvlPluginTest, PixelBudgetRefusesHugeDatastreamsBeforeAllocating) {
  // A real 32 x 16 datastream whose frame header claims 65000 x 65000: the
  // information request passes, the load must not try to allocate 12 GB.
  Bytes stream = Encode(Gradient(32, 16, 3), 32, 16, 3, JCS_RGB);
  const std::size_t sof = FrameSegment(stream);
  ASSERT_GT(sof, 0u);
  for (std::size_t at : {sof + 5, sof + 7}) {  // height, then width
    stream[at] = 65000 >> 8;
    stream[at + 1] = 65000 & 0xFF;
  }
  const std::string forged = WriteSingleImageOvl("forged.ovl", stream);
  IoPtr io = NewIo();
  BitmapInfo info;
  info.SetName(forged.c_str());
  ASSERT_EQ(io->ReadImageInfo(&info), BMMRES_SUCCESS);
  EXPECT_EQ(info.Width(), 65000);
  BMMRES status = 0;
  EXPECT_FALSE(Load(forged, &status));
  EXPECT_EQ(status, BMMRES_MEMORYERROR);

  // The budget is configurable and counts pixels, not samples (it once
  // counted the three samples of a colour pixel, so a colour image got a
  // third of it): 640 x 480 colour pixels pass a budget of exactly that many
  // and fail one pixel less.
  const std::string vga =
      WriteSingleImageOvl("vga.ovl", Encode(Gradient(640, 480, 3), 640, 480, 3, JCS_RGB, 75));
  setenv("OVL_READER_PIXEL_BUDGET", "307200", 1);
  EXPECT_TRUE(Load(vga, &status));
  EXPECT_EQ(status, BMMRES_SUCCESS);
  setenv("OVL_READER_PIXEL_BUDGET", "307199", 1);
  EXPECT_FALSE(Load(vga, &status));
  EXPECT_EQ(status, BMMRES_MEMORYERROR);
  unsetenv("OVL_READER_PIXEL_BUDGET");
}

// A datastream of several scans (progressive, or a scan per component) is
// decoded whole into the codec's buffers when its header is read, so a small
// file claiming a huge image once made the information request take
// gigabytes. One beyond the load's pixel budget, or with more scans than the
// bridge takes, is refused there as an unreadable header is (code 13); a
// datastream of one scan keeps its answer and fails the load with code 3.
TEST_F(OvlPluginTest, SeveralScansBeyondTheBudgetAreRefusedByTheInformationRequest) {
  const Bytes progressive = ReadBytes(kJpegDir + "testprog.jpg");  // 227 x 149: 33823 pixels
  const Bytes baseline = ReadBytes(kJpegDir + "testorig.jpg");
  ASSERT_FALSE(progressive.empty());
  ASSERT_FALSE(baseline.empty());
  const Bytes arithmetic =
      WithFrameSize(EncodeScanPerComponent(Gradient(40, 24, 3), 40, 24, 3, true), 64784, 63734);
  const std::string ovl = WriteOvl("scans.ovl",
                                   {progressive, WithFrameSize(progressive, 60000, 60000),
                                    WithEmptyScans(progressive, 4000), baseline, arithmetic},
                                   {{1, 1}, {2, 2}, {3, 3}}, {{45, 4}});
  struct Case {
    const char* label;
    std::string leaf;       // a proxy of the file, or "" for the file's own name
    const char* budget;     // OVL_READER_PIXEL_BUDGET, or null for the default
    BMMRES info, load;
    int width;
  };
  const Case cases[] = {
      {"progressive", "", nullptr, BMMRES_SUCCESS, BMMRES_SUCCESS, 227},
      {"progressive at a budget of its pixels", "tmpAB120000.ovl", "33823", BMMRES_SUCCESS, BMMRES_SUCCESS, 227},
      {"progressive one pixel over the budget", "tmpAB120000.ovl", "33822", BMMRES_BADFILEHEADER,
       BMMRES_BADFILEHEADER, 0},
      {"progressive claiming 60000 x 60000", "tmpAB120001.ovl", nullptr, BMMRES_BADFILEHEADER,
       BMMRES_BADFILEHEADER, 0},
      {"4000 scans", "tmpAB120002.ovl", nullptr, BMMRES_BADFILEHEADER, BMMRES_BADFILEHEADER, 0},
      {"baseline over the budget", "tmpAB120003.ovl", "33822", BMMRES_SUCCESS, BMMRES_MEMORYERROR, 227},
      {"arithmetic, a scan per component, claiming 64784 x 63734, as alpha", "tmpAB12a045.ovl", nullptr,
       BMMRES_BADFILEHEADER, BMMRES_BADFILEHEADER, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string name = c.leaf.empty() ? ovl : WriteProxy(c.leaf, ovl);
    if (c.budget != nullptr) setenv("OVL_READER_PIXEL_BUDGET", c.budget, 1);
    IoPtr io = NewIo();
    BitmapInfo info;
    info.SetName(name.c_str());
    TheManager->ClearLastError();
    EXPECT_EQ(io->ReadImageInfo(&info), c.info);
    if (c.info == BMMRES_SUCCESS) {
      EXPECT_EQ(info.Width(), c.width);
      EXPECT_EQ(info.Type(), BMM_TRUE_24);
    } else {
      EXPECT_EQ(TheManager->LastError().code, c.info);
    }
    BMMRES status = 0;
    EXPECT_EQ(Load(name, &status) != nullptr, c.load == BMMRES_SUCCESS);
    EXPECT_EQ(status, c.load);
    unsetenv("OVL_READER_PIXEL_BUDGET");
  }
}

TEST_F(OvlPluginTest, StorageTheHostCannotAllocateFailsWithCode3) {
  // Headers of 12000 x 12000 (144 M pixels) fit the default decode budget of
  // 256 Mi pixels but not the host's storage limit: the load decodes, then
  // the storage refuses, and everything the request made is released. The
  // colour case is 432 M samples, which a budget counted in samples refused.
  const struct {
    const char* label;
    int components;
    J_COLOR_SPACE space;
  } cases[] = {{"grey", 1, JCS_GRAYSCALE}, {"colour", 3, JCS_RGB}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Bytes stream = Encode(Gradient(16, 16, c.components), 16, 16, c.components, c.space, 50);
    const std::size_t sof = FrameSegment(stream);
    ASSERT_GT(sof, 0u);
    for (std::size_t at : {sof + 5, sof + 7}) {
      stream[at] = 12000 >> 8;
      stream[at + 1] = 12000 & 0xFF;
    }
    const std::string ovl = WriteSingleImageOvl(std::string("wide_") + c.label + ".ovl", stream);
    HostLogClear();
    BMMRES status = 0;
    EXPECT_FALSE(Load(ovl, &status));
    EXPECT_EQ(status, BMMRES_MEMORYERROR);
    // It got as far as decoding: the refusal is the storage's.
    EXPECT_NE(HostLogText().find("Loading... " + ovl), std::string::npos);
    EXPECT_EQ(HostLogText().find("Loaded... "), std::string::npos);
  }
}

TEST_F(OvlPluginTest, ProgressWhileLoading) {
  const std::string ovl = WriteSingleImageOvl("p.ovl", Encode(Gradient(12, 98, 3), 12, 98, 3, JCS_RGB));
  std::vector<std::pair<WPARAM, LPARAM>> calls;
  HWND window = CreateHandlerWindow([&](HWND, UINT message, WPARAM w, LPARAM l) -> LRESULT {
    if (message == kProgressMessage) calls.emplace_back(w, l);
    return 0;
  });
  BitmapInfo info;
  info.SetName(ovl.c_str());
  info.SetUpdateWindow(window);
  BMMRES status = 0;
  std::unique_ptr<Bitmap> map(TheManager->Load(&info, &status));
  DestroyHandlerWindow(window);
  ASSERT_EQ(status, BMMRES_SUCCESS);
  ASSERT_EQ(calls.size(), 98u);
  EXPECT_EQ(calls.front().first, 1u);
  EXPECT_EQ(calls.back().first, 98u);
  EXPECT_EQ(calls.back().second, 98);
  const std::string log = HostLogText();
  EXPECT_NE(log.find("Loading... " + ovl + "   ...  Frame 180\n"), std::string::npos);
  EXPECT_NE(log.find("Loaded... " + ovl + "   ...  Frame 180\n"), std::string::npos);
}

}  // namespace
}  // namespace ovl_plugin_test
