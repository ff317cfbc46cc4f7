// The reader plug-in ovl.bmi writing frames: JFIF files another decoder
// reads, numbered frames, and output errors that keep the file.
#include "ovl_plugin_fixture.h"

namespace ovl_plugin_test {
namespace {

// Sends the frame through the manager, then judges the file by decoding it with djpeg, so a
// mistake shared by the plug-in's own writer and reader cannot hide.
TEST_F(OvlPluginTest, WrittenFrameIsAJfifFileThatAnotherDecoderReads) {
  // A photograph as the rendered frame.
  const Ppm photo = ReadPpm(std::string(OVL_TESTDATA_DIR) + "/jpeg/testorig.ppm");
  // The literals 227 and 149 are used below for the frame and the BitmapInfo, so a replaced test
  // picture has to stop here.
  ASSERT_EQ(photo.width, 227);
  ASSERT_EQ(photo.height, 149);
  const Bytes& source = photo.pixels;
  auto map = FrameOf(227, 149, source);
  const std::string out = Path("x.ovl");
  BitmapInfo info;
  info.SetName(out.c_str());
  info.SetWidth(227);
  info.SetHeight(149);
  ASSERT_EQ(TheManager->Write(map.get(), &info), BMMRES_SUCCESS) << TheManager->LastErrorText();
  const Bytes written = ReadBytes(out);
  // Guards the indexing below. SOI takes 2 bytes, the APP0 marker 2 and its length 2, which puts
  // the identifier at offset 6; comparing 5 bytes includes its terminating zero.
  ASSERT_GT(written.size(), 20u);
  EXPECT_EQ(written[0], 0xFF);
  EXPECT_EQ(written[1], 0xD8);
  EXPECT_EQ(std::memcmp(&written[6], "JFIF", 5), 0);

  const std::string ppm = Path("x.ppm");
  const std::string command = "djpeg -ppm -outfile '" + ppm + "' '" + out + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  const Ppm decoded = ReadPpm(ppm);
  EXPECT_EQ(decoded.width, 227);
  EXPECT_EQ(decoded.height, 149);
  const double psnr = Psnr(decoded.pixels, source);
  RecordProperty("psnr_db", std::to_string(psnr));
  std::printf("written frame at quality 75: PSNR %.2f dB against the rendered pixels\n", psnr);
  // JPEG is lossy, so the pixels are held to a noise limit and not to equality.
  EXPECT_GT(psnr, 30.0);
}

// Drives one plug-in object through its states in order: refused before opening, opened once,
// written, closed. Each refused call must leave the session usable for the next.
TEST_F(OvlPluginTest, NumberedFramesAndOutputErrors) {
  Bytes source;
  auto map = RenderedFrame(32, 24, &source);
  const std::string out = Path("seq.ovl");
  BitmapInfo info;
  info.SetName(out.c_str());
  info.SetWidth(32);
  info.SetHeight(24);

  IoPtr io = NewIo();
  EXPECT_EQ(io->WriteFrame(BMM_SINGLEFRAME_NUMBER), BMMRES_INTERNALERROR) << "before OpenForOutput";
  EXPECT_EQ(io->OpenForOutput(&info, nullptr), BMMRES_INTERNALERROR) << "no bitmap";
  ASSERT_EQ(io->OpenForOutput(&info, map.get()), BMMRES_SUCCESS);
  EXPECT_EQ(io->OpenForOutput(&info, map.get()), BMMRES_INTERNALERROR) << "already open";
  BMMRES status = 0;
  EXPECT_EQ(io->LoadImage(&info, map.get(), &status), nullptr);
  EXPECT_EQ(status, BMMRES_INTERNALERROR) << "load while open for output";
  // Also shows that the refused second open and the refused load did not end the first session.
  ASSERT_EQ(io->WriteFrame(7), BMMRES_SUCCESS);
  char numbered[kMaxPath];
  ASSERT_TRUE(BMMCreateNumberedFilename(out.c_str(), 7, numbered));
  EXPECT_EQ(ReadBytes(numbered).size() > 2, true) << numbered;
  EXPECT_TRUE(ReadBytes(out).empty()) << "frame 7 must not go to the name itself";
  EXPECT_EQ(io->WriteFrame(-3), BMMRES_NUMBEREDFILENAMEERROR);
  EXPECT_EQ(io->CloseOutput(BMM_CLOSE_COMPLETE), 1);

  // An output that cannot be opened: the null-text report.
  IoPtr other = NewIo();
  BitmapInfo nowhere = info;
  const std::string unreachable = Path("no/such/folder/y.ovl");
  nowhere.SetName(unreachable.c_str());
  // Opening succeeds although the folder does not exist; the failure only surfaces when WriteFrame
  // needs the file.
  ASSERT_EQ(other->OpenForOutput(&nowhere, map.get()), BMMRES_SUCCESS);
  EXPECT_EQ(other->WriteFrame(BMM_SINGLEFRAME_NUMBER), BMMRES_FILENOTFOUND);
}

TEST_F(OvlPluginTest, ArithmeticCodingInALoadedBlockFailsTheWriteAndKeepsTheFile) {
  Bytes source;
  auto map = RenderedFrame(32, 24, &source);
  const std::string out = Path("keep.ovl");
  // Four bytes that are no JPEG, so even a truncated or partly written output would differ from
  // them.
  const Bytes before = {'u', 's', 'e', 'r'};
  ASSERT_TRUE(WriteBytes(out, before));
  IoPtr io = NewIo();
  std::uint8_t block[12] = {100, 0, 0, 0, 75, 0, 1, 0, 1, 0, 0, 0};
  ASSERT_EQ(io->LoadConfig(block), 1);
  BitmapInfo info;
  info.SetName(out.c_str());
  info.SetWidth(32);
  info.SetHeight(24);
  ASSERT_EQ(io->OpenForOutput(&info, map.get()), BMMRES_SUCCESS);
  // The manager is shared, so an earlier error is cleared first; the message checked below must
  // then come from this write.
  TheManager->ClearLastError();
  EXPECT_EQ(io->WriteFrame(BMM_SINGLEFRAME_NUMBER), BMMRES_ERRORTAKENCARE);
  EXPECT_EQ(TheManager->LastError().message, "Error Writing OVL File");
  EXPECT_EQ(ReadBytes(out), before);
}

}  // namespace
}  // namespace ovl_plugin_test
