// The contact sheet of a render: every frame scaled down into one picture,
// six a row in the order rendered, each with its frame number in a strip
// below it. A frame is reduced to its cell as soon as it is rendered (Cell),
// so the sheet keeps only the small pictures; a render in several
// processes sends the cells to the one that writes the sheet.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "rasteriser.h"

class ContactSheet {
 public:
  // A sheet for |frames| frames of |width| x |height| pixels whose numbers
  // go up to |lastFrame|.
  ContactSheet(int frames, int width, int height, int lastFrame);

  // |frame| scaled down to a cell: each cell pixel is the mean of the
  // pixels it stands for, at most 200 pixels wide.
  static FrameImage Cell(const FrameImage& frame);

  // Puts the |index|-th frame's |cell| (made by Cell from a frame of this
  // sheet's size) in its place, labelled |frameNumber|.
  void Place(int index, int frameNumber, const FrameImage& cell);
  void Add(int index, int frameNumber, const FrameImage& frame) { Place(index, frameNumber, Cell(frame)); }

  bool Write(const std::string& path, std::string* error) const;

  // The sheet's pixels: RGB, rows top to bottom.
  const FrameImage& Picture() const { return sheet_; }
  // Where the |index|-th cell and its label strip lie.
  struct Box {
    int x, y, width, height;
  };
  Box CellBox(int index) const;
  Box LabelBox(int index) const;

 private:
  int columns_ = 1, cellW_ = 1, cellH_ = 1, columnW_ = 1, labelH_ = 0, digitScale_ = 1;
  FrameImage sheet_;
};
