// Image services of the host: image descriptions, pixel storage, bitmaps, the
// base class of image I/O plug-ins and the bitmap manager that picks an I/O
// plug-in by a file name's extension.
//
// Pixels. Rows go in and out of every storage as 16-bit channels
// (BMM_Color_64); what a storage keeps of them depends on its type:
//   BMM_GRAY_8  (3)  8-bit grey: kept as 16-bit RGBA, exactly. No direct
//                    access (GetStoragePixels gives null).
//   BMM_TRUE_32 (6)  32-bit, four channels: 8 bits per channel, four bytes per
//                    pixel (red, green, blue, alpha). PutStorageRow keeps the
//                    high byte of each 16-bit value and GetStorageRow gives it
//                    back as that byte * 256: values of the form v * 256 (what
//                    an I/O plug-in makes of 8-bit samples) round-trip exactly,
//                    any other value is reduced to its high byte (0x12FF reads
//                    back as 0x1200, 0xFFFF as 0xFF00). No direct access
//                    (null).
//   BMM_TRUE_64 (7)  64-bit, four 16-bit channels: kept exactly. No direct
//                    access (null).
//   BMM_TRUE_24 (8)  24-bit colour: the high byte of red, green and blue.
//                    Direct access to width * height pixels of three bytes
//                    (rows top to bottom, no padding). It has no alpha: reads
//                    give alpha 0xFFFF.
// Output for 8-bit writers (GetDitheredOutputPixels) is the high byte of each
// channel. A plug-in that copies decoded pixels straight into a storage must
// check the type code GetStoragePixels reports, not the one it asked for.
//
// Errors. An I/O plug-in reports every failed request through
// BitmapIO::ProcessImageIOError; the manager records the message (code or
// text, and the file name) as its last error, which the host application shows
// (BitmapManager::LastErrorText), and the call answers a failure code, never 0:
//   a code 1 to 0xFFFF   -> that code
//   0 or out of range    -> BMMRES_INTERNALERROR (0 would read as success)
//   a text               -> BMMRES_ERRORTAKENCARE (the text is the message)
//   a null text          -> BMMRES_FILENOTFOUND ("cannot open file")
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "classdesc.h"
#include "maxtypes.h"
#include "platform/types.h"

class Bitmap;
class BitmapIO;
class BitmapManager;
class BitmapStorage;

// Result code of an image request: 0 success, anything else a failure.
using BMMRES = WORD;

constexpr BMMRES BMMRES_SUCCESS = 0;
constexpr BMMRES BMMRES_ERRORTAKENCARE = 1;  // the plug-in reported a text
constexpr BMMRES BMMRES_FILENOTFOUND = 2;    // the file cannot be opened
constexpr BMMRES BMMRES_MEMORYERROR = 3;
constexpr BMMRES BMMRES_NODRIVER = 4;        // no I/O plug-in for the name
constexpr BMMRES BMMRES_IOERROR = 5;
constexpr BMMRES BMMRES_INVALIDFORMAT = 6;
constexpr BMMRES BMMRES_CORRUPTFILE = 7;
constexpr BMMRES BMMRES_SINGLEFRAME = 8;
constexpr BMMRES BMMRES_INVALIDUSAGE = 9;    // the plug-in cannot do this
constexpr BMMRES BMMRES_RETRY = 10;
constexpr BMMRES BMMRES_NUMBEREDFILENAMEERROR = 11;
constexpr BMMRES BMMRES_INTERNALERROR = 12;
constexpr BMMRES BMMRES_BADFILEHEADER = 13;
constexpr BMMRES BMMRES_CANTSTORAGE = 14;
constexpr BMMRES BMMRES_BADFRAME = 15;

// The message the host shows for a result code ("unknown error" for codes it
// does not know).
const char* BMMResultText(BMMRES code);

// Storage type codes.
constexpr int BMM_NO_TYPE = 0;
constexpr int BMM_GRAY_8 = 3;
constexpr int BMM_TRUE_32 = 6;
constexpr int BMM_TRUE_64 = 7;
constexpr int BMM_TRUE_24 = 8;

// Open modes of an I/O object and of a storage.
constexpr int BMM_NOT_OPEN = 0;
constexpr int BMM_OPEN_R = 1;
constexpr int BMM_OPEN_W = 2;

// The frame number of a single image (not part of a numbered sequence).
constexpr int BMM_SINGLEFRAME_NUMBER = -2000000;

// The flag of BitmapIO::CloseOutput: the output is complete, or abandoned
// after a failure.
constexpr int BMM_CLOSE_COMPLETE = 0;
constexpr int BMM_CLOSE_ABORT = 1;

// The largest configuration block the manager keeps for a plug-in.
constexpr DWORD kBmmMaxConfigSize = 1u << 20;

// Capability bits of an I/O plug-in (BitmapIO::CapabilityFlags).
constexpr int BMMIO_READER = 1 << 0;
constexpr int BMMIO_WRITER = 1 << 1;
constexpr int BMMIO_EXTENSION = 1 << 2;  // files are recognised by extension

// The largest pixel count (width * height) a storage allocates: 1 GiB of
// 16-bit RGBA, 512 MiB of 32-bit pixels. Larger images are refused before
// anything is allocated.
constexpr std::uint64_t kBmmMaxStoragePixels = std::uint64_t{1} << 27;

// One pixel of 16-bit channels, and one of 8-bit channels. Plain trivial
// types, so rows can be copied as bytes; BMM_Color_64{} is all zero.
struct BMM_Color_64 {
  WORD r, g, b, a;
};
struct BMM_Color_32 {
  BYTE r, g, b, a;
};
static_assert(sizeof(BMM_Color_64) == 8, "four 16-bit channels");
static_assert(sizeof(BMM_Color_32) == 4, "four 8-bit channels");
static_assert(std::is_trivial<BMM_Color_64>::value && std::is_trivial<BMM_Color_32>::value,
              "pixels are copied as bytes");

// The description of an image: its file name and the facts an I/O plug-in
// reports about it.
class BitmapInfo {
 public:
  BitmapInfo() = default;

  const char* Name() const { return name_.c_str(); }
  void SetName(const char* name) { name_ = name ? name : ""; }

  WORD Width() const { return width_; }
  WORD Height() const { return height_; }
  void SetWidth(WORD w) { width_ = w; }
  void SetHeight(WORD h) { height_ = h; }

  // The storage type code (BMM_GRAY_8, BMM_TRUE_32, BMM_TRUE_64, BMM_TRUE_24,
  // or 0).
  int Type() const { return type_; }
  void SetType(int type) { type_ = type; }

  float Aspect() const { return aspect_; }
  void SetAspect(float aspect) { aspect_ = aspect; }

  int FirstFrame() const { return firstFrame_; }
  int LastFrame() const { return lastFrame_; }
  void SetFirstFrame(int f) { firstFrame_ = f; }
  void SetLastFrame(int f) { lastFrame_ = f; }

  // The flag word: SetFlags sets the bits of |mask|, ResetFlags clears them.
  DWORD Flags() const { return flags_; }
  void SetFlags(DWORD mask) { flags_ |= mask; }
  void ResetFlags(DWORD mask) { flags_ &= ~mask; }

  // The window that receives progress messages while the image is read or
  // written; null: none.
  HWND GetUpdateWindow() const { return updateWindow_; }
  void SetUpdateWindow(HWND window) { updateWindow_ = window; }

  // Copies the image information of |from|: name, width, height, type,
  // aspect, first and last frame and flags. The progress window is not copied.
  void CopyImageInfo(const BitmapInfo* from);

 private:
  std::string name_;
  WORD width_ = 0;
  WORD height_ = 0;
  int type_ = BMM_NO_TYPE;
  float aspect_ = 1.0f;
  int firstFrame_ = 0;
  int lastFrame_ = 0;
  DWORD flags_ = 0;
  HWND updateWindow_ = nullptr;
};

// Pixel storage of one image. Made by BMMCreateStorage, released with
// DeleteThis (or by the Bitmap that holds it).
class BitmapStorage {
 public:
  BitmapStorage(const BitmapStorage&) = delete;
  BitmapStorage& operator=(const BitmapStorage&) = delete;

  // The storage's own image description (CopyImageInfo fills it after a load).
  BitmapInfo bi;

  // Allocates pixels for |info|'s width and height (0 is allowed and gives an
  // empty storage); they read as zero until stored. Any earlier pixels are
  // released. Returns 1 on success, 0 when |info| is null, the size exceeds
  // kBmmMaxStoragePixels or memory runs out.
  int Allocate(const BitmapInfo* info, BitmapManager* manager, int openMode);

  // Direct access to the pixels: sets *type (when not null) to the storage's
  // type code and returns the pixel bytes for a BMM_TRUE_24 storage (every
  // pixel not yet stored is zero); returns null for every other type, and
  // before Allocate.
  BYTE* GetStoragePixels(int* type);

  // Stores |pixels| pixels of row |y| from column |x|, keeping what the type
  // keeps (see the top of this file). Returns 1 on success, 0 (and stores
  // nothing) when the span is not inside the image or |ptr| is null with
  // pixels > 0.
  int PutStorageRow(int x, int y, int pixels, const BMM_Color_64* ptr);
  // Reads a span of pixels as PutStorageRow stored them; same result codes.
  int GetStorageRow(int x, int y, int pixels, BMM_Color_64* ptr) const;
  // The same span as 8-bit red, green, blue, alpha (each channel's high
  // byte), four bytes a pixel into |rgba|; same result codes. A 32-bit
  // storage hands its bytes over as they are.
  int GetStorageRow8(int x, int y, int pixels, BYTE* rgba) const;
  // The pixels of a BMM_TRUE_32 storage, width * height * 4 bytes, rows top
  // to bottom, shared with a reader that may keep them after the storage is
  // gone (the host's renderer draws from them while the map loads its next
  // image). The shared bytes never change: a later store or Allocate gives
  // the storage bytes of its own. Rows never stored read as zero. Null for
  // any other type, before Allocate, and when memory runs out.
  std::shared_ptr<const BYTE[]> SharePixels32();

  int Type() const { return type_; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  int OpenMode() const { return openMode_; }
  BitmapManager* Manager() const { return manager_; }

  void DeleteThis() { delete this; }

 private:
  friend BitmapStorage* BMMCreateStorage(BitmapManager* manager, UINT type);
  BitmapStorage(BitmapManager* manager, int type) : manager_(manager), type_(type) {}
  ~BitmapStorage() = default;

  // Makes rows [readyRows_, rows) hold zero pixels.
  void ClearRowsUpTo(int rows);
  // Before a write: pixels shared by SharePixels32 are copied, so that the
  // write goes to bytes of the storage's own. False when memory runs out.
  bool OwnPixels();

  BitmapManager* manager_;
  int type_;
  int width_ = 0;
  int height_ = 0;
  int openMode_ = BMM_NOT_OPEN;
  // width_ * height_ pixels in the type's layout, rows top to bottom. Only
  // rows [0, readyRows_) hold stored or cleared bytes; the rows below read as
  // zero and are cleared when a row at or below them is first stored, so a
  // writer that stores whole rows from the top never clears memory it then
  // overwrites.
  std::shared_ptr<BYTE[]> pixels_;
  int readyRows_ = 0;
};

// A new, unallocated storage of type code |type| (BMM_GRAY_8, BMM_TRUE_32,
// BMM_TRUE_64 or BMM_TRUE_24) belonging to |manager|; null for any other code.
BitmapStorage* BMMCreateStorage(BitmapManager* manager, UINT type);

// An image in the host: its bitmap manager and its storage (owned).
class Bitmap {
 public:
  explicit Bitmap(BitmapManager* manager);
  ~Bitmap();
  Bitmap(const Bitmap&) = delete;
  Bitmap& operator=(const Bitmap&) = delete;

  BitmapManager* Manager() const { return manager_; }
  BitmapStorage* Storage() const { return storage_; }
  // Takes ownership of |storage| (may be null), deleting the one held before.
  void SetStorage(BitmapStorage* storage);

  // The storage's size; 0 without storage.
  int Width() const;
  int Height() const;
  // Row access through the storage; 0 without storage or outside the image.
  int GetPixels(int x, int y, int pixels, BMM_Color_64* ptr) const;
  int PutPixels(int x, int y, int pixels, const BMM_Color_64* ptr);

  void DeleteThis() { delete this; }

 private:
  BitmapManager* manager_;
  BitmapStorage* storage_ = nullptr;
};

// The base class of image I/O plug-ins. The 26 virtual operations are in the
// host's slot order; those with a body are the host's base behaviour.
class BitmapIO {
 public:
  BitmapIO() = default;
  BitmapIO(const BitmapIO&) = delete;
  BitmapIO& operator=(const BitmapIO&) = delete;

  // 1.
  virtual ~BitmapIO() = default;
  // 2., 3. The file extensions the plug-in handles, without the dot.
  virtual int ExtensionCount() = 0;
  virtual const char* ExtensionText(int index) = 0;
  // 4.-9. Descriptive answers.
  virtual const char* LongDescription() = 0;
  virtual const char* ShortDescription() = 0;
  virtual const char* AuthorText() { return ""; }
  virtual const char* NoticeText() { return ""; }
  virtual unsigned int VersionNumber() { return 0; }
  virtual int CapabilityFlags() { return 0; }
  // 10. Shows the plug-in's about box; the dialog's result.
  virtual INT_PTR ShowAboutBox(HWND parent) { (void)parent; return 0; }
  // 11. Shows an image in a window of the plug-in's own; FALSE: not offered.
  virtual BOOL ShowImage(HWND parent, BitmapInfo* bi) { (void)parent; (void)bi; return FALSE; }
  // 12. Shows the plug-in's settings dialog; 1 after OK, 0 otherwise.
  virtual int ShowControlPanel(HWND parent, int flag) { (void)parent; (void)flag; return 0; }
  // 13.-15. The plug-in's configuration block, which the manager keeps
  // between instances: its size, taking a block in (1 accepted, 0 refused) and
  // handing it out (1 copied, 0 not).
  virtual DWORD ConfigSize() { return 0; }
  virtual int LoadConfig(void* block) { (void)block; return 0; }
  virtual int SaveConfig(void* block) { (void)block; return 0; }
  // 16. Whether the plug-in-specific data of |bi| is valid for this plug-in.
  virtual BOOL ValidatePiData(BitmapInfo* bi) { (void)bi; return TRUE; }
  // 17. The extra channels the plug-in needs for writing (none).
  virtual DWORD ChannelsRequired() { return 0; }
  // 18. A dialog showing information about the image; FALSE: not offered.
  virtual BOOL GetImageInfoDlg(HWND parent, BitmapInfo* bi, const char* filename) {
    (void)parent; (void)bi; (void)filename; return FALSE;
  }
  // 19. Fills |bi| with the size and type of the image it names. Base: the
  // plug-in cannot read (BMMRES_INVALIDUSAGE through ProcessImageIOError).
  virtual BMMRES ReadImageInfo(BitmapInfo* bi);
  // 20. The file name of the image |bi| names, into |filename| (kMaxPath
  // bytes, always terminated).
  virtual void GetImageName(BitmapInfo* bi, char* filename);
  // 21. A new storage holding the image |bi| names, owned by the caller; null
  // on failure, with *status the failure code. Base: cannot read.
  virtual BitmapStorage* LoadImage(BitmapInfo* bi, Bitmap* map, BMMRES* status);
  // 22.-24. Writing: open for the output |bi| names with the image |map|,
  // write a frame (BMM_SINGLEFRAME_NUMBER for a single image), close. Base:
  // cannot write; CloseOutput answers 1.
  virtual BMMRES OpenForOutput(BitmapInfo* bi, Bitmap* map);
  virtual BMMRES WriteFrame(int frame);
  virtual int CloseOutput(int flag) { (void)flag; return 1; }
  // 25. A video stream handle; none.
  virtual void* GetPaviFile() { return nullptr; }
  // 26. Whether |name| ends in one of the plug-in's extensions (without regard
  // to case).
  virtual BOOL EvalMatch(const char* name);

  // Reports a failed request on |bi| to the host (see the top of this file)
  // and answers the failure code the request returns. Call the one-argument
  // form, or pass nullptr, for "cannot open file".
  BMMRES ProcessImageIOError(BitmapInfo* bi, const char* text);
  BMMRES ProcessImageIOError(BitmapInfo* bi, int errorCode);
  BMMRES ProcessImageIOError(BitmapInfo* bi) { return ProcessImageIOError(bi, nullptr); }

  // Reads |pixels| pixels of row |y| from column |x| of the output bitmap (the
  // target given to OpenForOutput) as 8-bit red, green, blue, alpha (the high
  // byte of each channel). Returns 1, or 0 without an output bitmap or outside
  // the image (|ptr| is then left as it was).
  int GetDitheredOutputPixels(int x, int y, int pixels, BMM_Color_32* ptr);

  int OpenMode() const { return openMode; }
  Bitmap* Map() const { return map; }
  BitmapInfo& Info() { return bi; }

 protected:
  int openMode = BMM_NOT_OPEN;  // BMM_NOT_OPEN, or BMM_OPEN_W while writing
  Bitmap* map = nullptr;        // the target bitmap of OpenForOutput
  BitmapInfo bi;                // the object's own description
};

// The last failure an I/O plug-in reported.
struct BitmapIOError {
  BMMRES code = BMMRES_SUCCESS;  // the code the report answered
  std::string message;           // what failed
  std::string file;              // the image's name
  // The failure as one line for the user: "<file>: <message> (code <n>)".
  std::string Text() const;
};

// The host's bitmap manager: the registry of I/O plug-ins by extension, the
// loading and writing of bitmaps through them, their kept configuration
// blocks, the last error, and the host's directories.
class BitmapManager {
 public:
  BitmapManager();
  ~BitmapManager();
  BitmapManager(const BitmapManager&) = delete;
  BitmapManager& operator=(const BitmapManager&) = delete;

  // Registers the descriptor of an I/O plug-in class (super class
  // BMM_IO_CLASS_ID) under the extensions a throwaway instance names. An
  // extension already taken stays with its first owner. Returns false (and
  // registers nothing) for another super class, a failed instance, or no
  // extension. Registering a descriptor twice changes nothing.
  bool RegisterIOClass(ClassDesc* cd);
  // Forgets every extension of |cd| (and its kept configuration block).
  void UnregisterIOClass(ClassDesc* cd);

  // The descriptor that owns |name|'s extension (the text after the last dot
  // of the last path element, compared without regard to case); null if none.
  ClassDesc* FindIOClassForName(const char* name) const;
  // The descriptor registered for |ext| (without the dot); null if none.
  ClassDesc* FindIOClassForExtension(const char* ext) const;
  // The registered extensions, in lower case, sorted.
  std::vector<std::string> Extensions() const;

  // Writes of names ending in |ext| go to the writer that owns |writerExt|
  // when no plug-in owns |ext| itself: a plug-in's writer serves a second
  // extension for output only. Loads and image information of such names
  // are not routed (the writer's plug-in may not read what it writes).
  // Later calls for the same |ext| replace the earlier one. False for an
  // empty extension.
  bool AddWriteAlias(const char* ext, const char* writerExt);
  // The descriptor that writes |name|: the owner of its extension, else the
  // owner of the extension it is a write alias of; null if none.
  ClassDesc* FindWriterClassForName(const char* name) const;

  // A new I/O object of |cd| (delete it when done) with the kept
  // configuration block loaded into it, if there is one; null on failure.
  BitmapIO* CreateIOInstance(ClassDesc* cd);
  // Keeps |io|'s configuration block (SaveConfig) for later instances of
  // |cd|. Returns false when the object has no block or refuses it.
  bool SaveIOConfig(ClassDesc* cd, BitmapIO* io);
  // The kept block of |cd|, or null.
  const std::vector<BYTE>* KeptConfig(ClassDesc* cd) const;

  // Fills |bi| (its name set) through the owning plug-in's ReadImageInfo.
  BMMRES GetImageInfo(BitmapInfo* bi);
  // Loads the image |bi| names through the owning plug-in's LoadImage, which
  // fills in |bi| itself (readers run their ReadImageInfo first). Returns a
  // new Bitmap (owned by the caller) or null, with *status (when not null)
  // the result code; failures are in LastError.
  Bitmap* Load(BitmapInfo* bi, BMMRES* status);
  // Writes |map| to the output |bi| names (its name chooses the plug-in):
  // OpenForOutput, WriteFrame(frame), CloseOutput. |bi|'s width and height
  // are set to the bitmap's first (and its type, when 0, to the storage's).
  // Returns the result code.
  BMMRES Write(Bitmap* map, BitmapInfo* bi, int frame = BMM_SINGLEFRAME_NUMBER);
  // Shows the settings dialog of the plug-in owning |ext|; after OK its
  // block is kept. The dialog's result (0 also when there is no plug-in).
  int ShowControlPanel(const char* ext, HWND parent);

  // The directory text of the host for |code| (9: plug-in configuration,
  // 15: the host's own directory), as the core interface answers it.
  const char* GetDir(int code);

  // The last reported failure, and the same as one line for the user
  // (BitmapIOError::Text). Empty when nothing failed since Clear.
  const BitmapIOError& LastError() const { return lastError_; }
  std::string LastErrorText() const;
  void ClearLastError() { lastError_ = BitmapIOError{}; }
  // Records a failure on |file|; used by ProcessImageIOError. Never throws.
  void RecordError(BMMRES code, const char* message, const char* file);
  // How many failures were recorded since the manager was made.
  unsigned long ErrorCount() const { return errorCount_; }

  // The window that receives the progress messages of loads whose image
  // description names no window of its own (the host's render progress);
  // null: none.
  void SetProgressWindow(HWND window) { progressWindow_ = window; }
  HWND ProgressWindow() const { return progressWindow_; }

 private:
  struct Entry {
    std::string ext;  // lower case
    ClassDesc* cd;
  };
  std::vector<Entry> entries_;
  std::map<std::string, std::string> writeAliases_;  // lower case, without the dot
  std::map<Class_ID, std::vector<BYTE>> configs_;
  BitmapIOError lastError_;
  unsigned long errorCount_ = 0;  // reports since the manager was made
  HWND progressWindow_ = nullptr;
  int loaderListener_ = 0;
};

// The host's one bitmap manager.
extern BitmapManager* TheManager;

// Builds the name of frame |frame| of a sequence from |namein|: four or more
// decimal digits (zero-padded) in front of the extension ("out.png", 7 ->
// "out0007.png"; no extension: at the end). |nameout| holds kMaxPath bytes.
// Returns FALSE (leaving |nameout| empty when not null) for a null argument,
// a negative frame, or a result longer than kMaxPath - 1 characters.
BOOL BMMCreateNumberedFilename(const char* namein, int frame, char* nameout);
