// The host's own PNG reader and writer, an I/O class like a plug-in's, over
// the project's PNG codec.
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "bitmap.h"
#include "platform/file_io.h"
#include "bmm_names.h"
#include "png_codec.h"

namespace {

// The codec's samples are 8-bit; v * 257 spreads them over the full 16-bit
// range, so that 255 is fully opaque and the high byte gives v back. The
// images are kept in 64-bit storage, which holds those values exactly (a
// 32-bit one would keep only the high byte).
WORD Widen(BYTE v) { return static_cast<WORD>(v * 257); }

// Opens the file only to see whether it can be opened; the codec opens it again for itself. After
// a failed open nothing else runs here, so errno still describes that failure when the caller
// reports it.
bool FileOpens(const char* path) {
  const int fd = OpenRegularFile(path);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

// Reading needs no earlier call and leaves openMode alone. Writing takes two steps: OpenForOutput
// records the description and the bitmap, then each WriteFrame call produces one complete file
// from them.
class PngImageIO : public BitmapIO {
 public:
  int ExtensionCount() override { return 1; }
  const char* ExtensionText(int) override { return "png"; }
  const char* LongDescription() override { return "PNG Image File"; }
  const char* ShortDescription() override { return "PNG"; }
  const char* AuthorText() override { return "The host's own image I/O"; }
  const char* NoticeText() override { return "Built into the host"; }
  unsigned int VersionNumber() override { return 100; }
  int CapabilityFlags() override { return BMMIO_READER | BMMIO_WRITER | BMMIO_EXTENSION; }

  BMMRES ReadImageInfo(BitmapInfo* info) override {
    if (!info) return ProcessImageIOError(info, BMMRES_INVALIDUSAGE);
    if (!FileOpens(info->Name())) return ProcessImageIOError(info);
    PngInfo png;
    std::string error;
    if (!ReadPngInfo(info->Name(), &png, &error)) return ProcessImageIOError(info, error.c_str());
    // Transparency decides before greyness: a grey file with an alpha channel or a tRNS chunk
    // becomes BMM_TRUE_32, and only a grey file without either becomes BMM_GRAY_8.
    Describe(info, png.width, png.height, png.isGrey && !png.hasAlpha ? BMM_GRAY_8
                                          : png.hasAlpha             ? BMM_TRUE_32
                                                                     : BMM_TRUE_24);
    return BMMRES_SUCCESS;
  }

  BitmapStorage* LoadImage(BitmapInfo* info, Bitmap* target, BMMRES* status) override {
    // The caller may pass a null status; results then go to the local, so the code below can
    // assign res unconditionally.
    BMMRES scratch = BMMRES_SUCCESS;
    BMMRES& res = status ? *status : scratch;
    res = BMMRES_SUCCESS;
    if (openMode != BMM_NOT_OPEN || !info) {
      res = ProcessImageIOError(info, BMMRES_INTERNALERROR);
      return nullptr;
    }
    res = ReadImageInfo(info);
    if (res != BMMRES_SUCCESS) return nullptr;
    // Kept from the header pass, because the decoded image is RGBA whatever the file held and no
    // longer shows whether it was grey or had alpha.
    const int type = info->Type();
    PngImage image;
    std::string error;
    if (!ReadPngFile(info->Name(), &image, &error)) {
      res = ProcessImageIOError(info, error.c_str());
      return nullptr;
    }
    // The file was opened a second time for its pixels, so the size is set again from the decoded
    // image: Allocate and StoreRows must work with the same dimensions.
    Describe(info, image.width, image.height, type);
    BitmapManager* manager = target && target->Manager() ? target->Manager() : TheManager;
    BitmapStorage* storage = BMMCreateStorage(manager, BMM_TRUE_64);
    if (!storage) {
      res = ProcessImageIOError(info, BMMRES_MEMORYERROR);
      return nullptr;
    }
    // Allocate must succeed before rows are stored. If either step fails, the storage is given up
    // here and the caller gets null, never a partly filled image.
    if (!storage->Allocate(info, manager, BMM_OPEN_R) || !StoreRows(storage, image)) {
      storage->DeleteThis();
      res = ProcessImageIOError(info, BMMRES_MEMORYERROR);
      return nullptr;
    }
    storage->bi.CopyImageInfo(info);
    return storage;
  }

  // Creates no file yet. The bitmap is kept by pointer, so it must stay alive until the last
  // WriteFrame; a second open is refused while openMode is set.
  BMMRES OpenForOutput(BitmapInfo* info, Bitmap* target) override {
    if (openMode != BMM_NOT_OPEN || !target || !info) return ProcessImageIOError(info, BMMRES_INTERNALERROR);
    bi.CopyImageInfo(info);
    bi.SetUpdateWindow(info->GetUpdateWindow());
    map = target;
    openMode = BMM_OPEN_W;
    return BMMRES_SUCCESS;
  }

  BMMRES WriteFrame(int frame) override {
    if (openMode != BMM_OPEN_W || !map) return ProcessImageIOError(&bi, BMMRES_INTERNALERROR);
    char numbered[kMaxPath];
    const char* name = bi.Name();
    // A single image goes to the name as given; any other frame number gets a file name of its
    // own, built in the local buffer.
    if (frame != BMM_SINGLEFRAME_NUMBER) {
      if (!BMMCreateNumberedFilename(bi.Name(), frame, numbered)) {
        return ProcessImageIOError(&bi, BMMRES_NUMBEREDFILENAMEERROR);
      }
      name = numbered;
    }
    const int width = map->Width();
    const int height = map->Height();
    if (width <= 0 || height <= 0) return ProcessImageIOError(&bi, "the image to write is empty");
    std::vector<BMM_Color_32> pixels;
    try {
      // The cast comes first so that the product is formed in size_t: 50000 x 50000 is
      // 2,500,000,000, too much for an int.
      pixels.resize(static_cast<std::size_t>(width) * height);
    } catch (const std::bad_alloc&) {
      return ProcessImageIOError(&bi, BMMRES_MEMORYERROR);
    }
    for (int y = 0; y < height; ++y) {
      if (!GetDitheredOutputPixels(0, y, width, &pixels[static_cast<std::size_t>(y) * width])) {
        return ProcessImageIOError(&bi, BMMRES_INTERNALERROR);
      }
    }
    // An output described without alpha (24-bit colour, grey) is written as
    // RGB; every other one as RGBA with the bitmap's alpha.
    const int channels = bi.Type() == BMM_TRUE_24 || bi.Type() == BMM_GRAY_8 ? 3 : 4;
    // Packs RGBA to RGB within the same buffer. Pixel i is read from byte 4i and written at byte
    // 3i, so a forward pass never overwrites a pixel not yet read: pixel 2 moves from bytes 8-10
    // to 6-8. Running backwards would destroy unread pixels. The vector keeps its size; the writer
    // reads only the first width * height * 3 bytes.
    if (channels == 3) {
      std::uint8_t* rgb = reinterpret_cast<std::uint8_t*>(pixels.data());
      for (std::size_t i = 0; i < pixels.size(); ++i) {
        const BMM_Color_32 p = pixels[i];
        rgb[3 * i] = p.r;
        rgb[3 * i + 1] = p.g;
        rgb[3 * i + 2] = p.b;
      }
    }
    std::string error;
    if (!WritePngFile(name, reinterpret_cast<const std::uint8_t*>(pixels.data()),
                      static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), channels,
                      &error)) {
      // Reports the file actually being written, which for a numbered frame differs from the name
      // in bi.
      BitmapInfo named;
      named.SetName(name);
      return ProcessImageIOError(&named, error.c_str());
    }
    return BMMRES_SUCCESS;
  }

 private:
  // A PNG is described as a still: first and last frame are both 0, and the pixels are taken as
  // square.
  static void Describe(BitmapInfo* info, std::uint32_t width, std::uint32_t height, int type) {
    // The codec refuses sizes above 16 bits before it reads further.
    info->SetWidth(static_cast<WORD>(width));
    info->SetHeight(static_cast<WORD>(height));
    info->SetType(type);
    info->SetAspect(1.0f);
    info->SetFirstFrame(0);
    info->SetLastFrame(0);
  }

  // Widens and stores one row at a time through a single reused buffer. The source rows are packed
  // without padding: at width 640, row 2 starts at byte 2 * 640 * 4 = 5120. Stops at the first row
  // the storage refuses, leaving the earlier ones in place for the caller to discard.
  static bool StoreRows(BitmapStorage* storage, const PngImage& image) {
    std::vector<BMM_Color_64> row(image.width);
    for (std::uint32_t y = 0; y < image.height; ++y) {
      const std::uint8_t* in = image.rgba.data() + static_cast<std::size_t>(y) * image.width * 4;
      for (std::uint32_t x = 0; x < image.width; ++x) {
        row[x] = BMM_Color_64{Widen(in[4 * x]), Widen(in[4 * x + 1]), Widen(in[4 * x + 2]),
                              Widen(in[4 * x + 3])};
      }
      if (!storage->PutStorageRow(0, static_cast<int>(y), static_cast<int>(image.width), row.data())) {
        return false;
      }
    }
    return true;
  }
};

class PngImageIOClassDesc : public ClassDesc {
 public:
  int IsPublicClass() override { return 1; }
  // Converted to BitmapIO* before it becomes void*, since a void* may only be cast back to the
  // type it came from. Null when memory runs out.
  void* CreateInstance(BOOL) override { return static_cast<BitmapIO*>(new (std::nothrow) PngImageIO); }
  const char* ClassDisplayName() override { return "PNG"; }
  SClass_ID SuperClassIdentity() override { return BMM_IO_CLASS_ID; }
  Class_ID ClassIdentity() override { return Class_ID(0x504E4701, 0x484F5354); }
  const char* CategoryName() override { return "Bitmap I/O"; }
};

}  // namespace

ClassDesc* bmm::PngIOClassDesc() {
  // Built on the first call and shared by all callers for the life of the program, so none of them
  // may delete it.
  static PngImageIOClassDesc desc;
  return &desc;
}
