// The contact sheet: cells in rows of six, each frame's number drawn in the
// strip below its cell and nowhere else, the frame's pixels untouched.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "contact_sheet.h"

namespace {

FrameImage Solid(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  FrameImage f;
  f.width = width;
  f.height = height;
  for (int i = 0; i < width * height; ++i) f.rgb.insert(f.rgb.end(), {r, g, b});
  return f;
}

// The pixels of a box of the sheet, as a string to compare.
std::string Pixels(const ContactSheet& sheet, const ContactSheet::Box& box) {
  const FrameImage& p = sheet.Picture();
  std::string out;
  for (int y = box.y; y < box.y + box.height; ++y)
    out.append(reinterpret_cast<const char*>(p.At(box.x, y)), static_cast<std::size_t>(box.width) * 3);
  return out;
}

int DarkColumns(const ContactSheet& sheet, const ContactSheet::Box& box) {
  int columns = 0;
  for (int x = box.x; x < box.x + box.width; ++x) {
    bool dark = false;
    for (int y = box.y; y < box.y + box.height; ++y) dark = dark || sheet.Picture().At(x, y)[0] < 128;
    columns += dark;
  }
  return columns;
}

TEST(ContactSheet, EachFrameIsLabelledWithItsNumberBelowItsCell) {
  // Awkward sizes: a wide frame scaled by 3, a tiny one narrower than its
  // label.
  struct Case {
    int width, height;
  };
  for (const Case& c : {Case{480, 270}, Case{35, 39}, Case{3, 2}}) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    // Frames 7 to 19.
    ContactSheet sheet(13, c.width, c.height, 19);
    for (int i = 0; i < 13; ++i) sheet.Add(i, 7 + i, Solid(c.width, c.height, 10, 200, 30));
    const FrameImage cell = ContactSheet::Cell(Solid(c.width, c.height, 10, 200, 30));
    std::set<std::string> labels;
    for (int i = 0; i < 13; ++i) {
      const ContactSheet::Box box = sheet.CellBox(i);
      EXPECT_EQ(box.width, cell.width);
      EXPECT_EQ(Pixels(sheet, box), std::string(reinterpret_cast<const char*>(cell.rgb.data()), cell.rgb.size()))
          << "the frame is not drawn over, cell " << i;
      const ContactSheet::Box label = sheet.LabelBox(i);
      EXPECT_GE(label.y, box.y + box.height);
      labels.insert(Pixels(sheet, label));
      const int digits = i + 7 < 10 ? 1 : 2;
      // Each digit is five dots wide with a dot between.
      EXPECT_GE(DarkColumns(sheet, label), digits * 3) << i;
      EXPECT_LE(DarkColumns(sheet, label), digits * 5 * 2) << i;
    }
    EXPECT_EQ(labels.size(), 13u) << "every number reads differently";
    // Rows of six: the seventh cell starts the second row.
    EXPECT_EQ(sheet.CellBox(6).x, sheet.CellBox(0).x);
    EXPECT_GT(sheet.CellBox(6).y, sheet.LabelBox(0).y);
    EXPECT_LE(sheet.LabelBox(12).y + sheet.LabelBox(12).height, sheet.Picture().height);
    EXPECT_LE(sheet.LabelBox(5).x + sheet.LabelBox(5).width, sheet.Picture().width);
  }
}

TEST(ContactSheet, ACellIsTheMeanOfThePixelsItStandsFor) {
  FrameImage frame = Solid(400, 2, 0, 0, 0);
  // Columns alternate black and white: a cell pixel of two columns is grey.
  for (int x = 1; x < 400; x += 2)
    for (int y = 0; y < 2; ++y) {
      std::uint8_t* p = &frame.rgb[(static_cast<std::size_t>(y) * 400 + x) * 3];
      p[0] = p[1] = p[2] = 255;
    }
  const FrameImage cell = ContactSheet::Cell(frame);
  EXPECT_EQ(cell.width, 200);
  EXPECT_EQ(cell.height, 1);
  for (int x = 0; x < cell.width; ++x) EXPECT_EQ(cell.At(x, 0)[0], 127) << x;
}

}  // namespace
