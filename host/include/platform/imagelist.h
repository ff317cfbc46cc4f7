// Image lists: rows of equally sized images, copied from bitmaps.
#pragma once

#include "platform/types.h"

struct GdiBitmap;
struct GdiImageList;
using HIMAGELIST = GdiImageList*;

// Colour flags of ImageList_Create.
constexpr UINT ILC_MASK = 0x0001;
constexpr UINT ILC_COLOR = 0x0000;
constexpr UINT ILC_COLORDDB = 0x00FE;
constexpr UINT ILC_COLOR4 = 0x0004;
constexpr UINT ILC_COLOR8 = 0x0008;
constexpr UINT ILC_COLOR16 = 0x0010;
constexpr UINT ILC_COLOR24 = 0x0018;
constexpr UINT ILC_COLOR32 = 0x0020;

// Creates an empty list of width × height images with room for |initial|
// images, growing by |grow|. Null for sizes outside 1..32767.
HIMAGELIST ImageList_Create(int width, int height, UINT flags, int initial, int grow);

// Destroys a list. FALSE for a handle that is not a live list.
BOOL ImageList_Destroy(HIMAGELIST list);

// Adds the images of |image| (its width divided into images of the list's
// width; an image is cut from the top left at the list's height) and returns
// the index of the first, or -1 when the bitmap is narrower than one image
// or a handle is bad. The list copies the pixels: the caller may delete the
// bitmap at once. |mask| may be null.
int ImageList_Add(HIMAGELIST list, GdiBitmap* image, GdiBitmap* mask);

int ImageList_GetImageCount(HIMAGELIST list);
BOOL ImageList_GetIconSize(HIMAGELIST list, int* width, int* height);
UINT ImageList_GetFlags(HIMAGELIST list);

// A copy of image |index| as a new bitmap of the depth it was added with
// (the caller deletes it); null for a bad list or index.
GdiBitmap* ImageList_GetImageBitmap(HIMAGELIST list, int index);

// Live image lists, for checks that nothing leaks.
int LiveImageListCount();
