// What ovlpack derives from a subject's images: the preview (from the front
// view, blue-green-red, centred), the centre offset and the silhouette icon.
#include "content_images.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "content_pack.h"
#include "ovltest/ovl_content.h"
#include "png_codec.h"

namespace {

using namespace ovltest;

// A w x h mask that covers columns [x0, x1) of rows [y0, y1).
Picture RectMask(int w, int h, int x0, int x1, int y0, int y1) {
  Picture p{w, h, 1, std::vector<std::uint8_t>(std::size_t(w) * h, 0)};
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) p.pixels[std::size_t(y) * w + x] = 255;
  return p;
}

TEST(ContentImagesTest, PreviewComesFromTheFrontViewInBlueGreenRedOrder) {
  // Three views of solid colours; view 1 (N/2) is the front and is red.
  TempDir dir;
  const std::uint8_t colours[3][3] = {{0, 255, 0}, {255, 0, 0}, {0, 0, 255}};
  nlohmann::json settings;
  for (int i = 0; i < 3; ++i) {
    std::vector<std::uint8_t> rgba;
    for (int p = 0; p < 20 * 40; ++p) rgba.insert(rgba.end(), {colours[i][0], colours[i][1], colours[i][2], 255});
    const std::string path = dir / ("colour_" + std::to_string(i) + ".png");
    std::string error;
    ASSERT_TRUE(WritePngFile(path.c_str(), rgba.data(), 20, 40, 4, &error)) << error;
    settings["colour"].push_back(path);
  }
  OvlContent content;
  PackReport report;
  ASSERT_TRUE(PackContent(settings, "", &content, &report)) << report.error;
  ASSERT_EQ(content.preview.size(), kPreviewBlockSize);
  auto pixel = [&](int x, int y) { return &content.preview[std::size_t(y) * kPreviewRowBytes + x * 3]; };
  // The 20 x 40 front view scales to 49 x 98, centred: columns 37 to 85.
  const std::uint8_t* middle = pixel(62, 49);
  EXPECT_THAT(std::vector<int>(middle, middle + 3), testing::ElementsAre(0, 0, 255));
  const std::uint8_t* topLeft = pixel(0, 0);
  const std::uint8_t* edge = pixel(37, 0);
  EXPECT_THAT(std::vector<int>(edge, edge + 3), testing::ElementsAre(0, 0, 255));
  // Beside the view, the background (light grey, blue a little brighter).
  EXPECT_THAT(std::vector<int>(topLeft, topLeft + 3), testing::ElementsAre(224, 218, 214));
  const std::uint8_t* right = pixel(86, 97);
  EXPECT_THAT(std::vector<int>(right, right + 3), testing::ElementsAre(224, 218, 214));
  // Fully covered masks: the subject stands in the middle.
  EXPECT_NEAR(content.centreRecord[0], 0.0, 1e-9);
  // Three photographs make a ring of four images, the last repeating the first.
  EXPECT_EQ(content.header.angleCount, 4);
}

TEST(ContentImagesTest, MaskedOutPixelsShowTheBackground) {
  Picture colour{4, 2, 3, std::vector<std::uint8_t>(4 * 2 * 3, 255)};  // white
  Picture mask = RectMask(4, 2, 0, 2, 0, 2);                             // left half only
  const std::vector<std::uint8_t> block = MakePreviewBlock(colour, mask);
  // 4 x 2 scales to 124 x 62, rows 18 to 79.
  const std::uint8_t* covered = &block[std::size_t(40) * kPreviewRowBytes + 10 * 3];
  const std::uint8_t* uncovered = &block[std::size_t(40) * kPreviewRowBytes + 110 * 3];
  EXPECT_THAT(std::vector<int>(covered, covered + 3), testing::ElementsAre(255, 255, 255));
  EXPECT_THAT(std::vector<int>(uncovered, uncovered + 3), testing::ElementsAre(224, 218, 214));
}

TEST(ContentImagesTest, CentreOffsetIsWhereTheSubjectMeetsTheGround) {
  // Standing in the right quarter (columns 30 to 39 of 40): centre at 35/40,
  // 37.5 percent right of the middle; what is above its feet does not count.
  Picture mask = RectMask(40, 80, 30, 40, 40, 80);
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 10; ++x) mask.pixels[std::size_t(y) * 40 + x] = 255;
  EXPECT_NEAR(CentreOffsetFromMask(mask), 37.5, 1e-9);
  EXPECT_EQ(CentreOffsetFromMask(RectMask(40, 80, 0, 0, 0, 0)), 0.0);
}

TEST(ContentImagesTest, SilhouetteIconFollowsTheOutlinesInSubjectUnits) {
  // Front: columns 10 to 29 of 40, rows 20 to 79 of 80; side: columns 16 to 23.
  const Picture front = RectMask(40, 80, 10, 30, 20, 80), side = RectMask(40, 80, 16, 24, 20, 80);
  OvlContent content;
  SilhouetteIconMesh(front, side, 0.5, 0, 4, &content);
  ASSERT_EQ(content.meshPoints.size(), 2u * 4 * 4);  // two silhouettes, four bands of four corners
  ASSERT_EQ(content.meshFaces.size(), 2u * 4 * 2);
  double xLow = 1e9, xHigh = -1e9, yLow = 1e9, yHigh = -1e9, zLow = 1e9, zHigh = -1e9;
  for (const auto& p : content.meshPoints) {
    xLow = std::min(xLow, p[0]);
    xHigh = std::max(xHigh, p[0]);
    yLow = std::min(yLow, p[1]);
    yHigh = std::max(yHigh, p[1]);
    zLow = std::min(zLow, p[2]);
    zHigh = std::max(zHigh, p[2]);
  }
  // The image width spans the aspect (0.5) around the standing point.
  EXPECT_DOUBLE_EQ(xLow, -0.125);
  EXPECT_DOUBLE_EQ(xHigh, 0.125);
  EXPECT_DOUBLE_EQ(yLow, -0.05);
  EXPECT_DOUBLE_EQ(yHigh, 0.05);
  EXPECT_DOUBLE_EQ(zLow, 0.0);
  EXPECT_DOUBLE_EQ(zHigh, 0.75);
  EXPECT_EQ(content.meshScale, 0.0);
  // The front silhouette lies in the XZ plane, the side one in the YZ plane.
  for (std::size_t i = 0; i < 16; ++i) EXPECT_EQ(content.meshPoints[i][1], 0.0);
  for (std::size_t i = 16; i < 32; ++i) EXPECT_EQ(content.meshPoints[i][0], 0.0);
  std::string error;
  content.header.kind = 1;
  content.header.height = 1;
  content.colorTable = content.alphaTable = {0};
  content.images = {{0xFF, 0xD8}};
  EXPECT_TRUE(ValidateOvlContent(content, &error)) << error;  // every face names existing points

  // A centre offset moves the outline the other way.
  SilhouetteIconMesh(front, side, 0.5, 10, 4, &content);
  EXPECT_DOUBLE_EQ(content.meshPoints[0][0], -0.125 - 0.05);
}

}  // namespace
