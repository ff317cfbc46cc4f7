// The bitmap manager: I/O plug-ins by extension, loading and writing through
// them, their kept configuration blocks, the last error.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "bitmap.h"
#include "bmm_names.h"
#include "interface.h"
#include "module_loader.h"

namespace bmm {

// Makes the one spelling of an extension that the class table, the write aliases and the lookups
// compare by: leading dots dropped, lower case, so "..PNG" becomes "png". Null or nothing but dots
// gives an empty string, which callers take as no extension.
std::string NormalizeExtension(const char* ext) {
  if (!ext) return {};
  while (*ext == '.') ++ext;
  std::string out(ext);
  // The inner cast matters: tolower is undefined for negative values, which bytes above 127 have
  // where char is signed.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Looks for the dot in the last path element alone, so a dot in a directory's name is not taken
// for an extension. "sky.old.PNG" gives "png"; "sky" and "sky." both give an empty string.
std::string ExtensionOf(const char* name) {
  if (!name) return {};
  const char* element = std::strrchr(name, kPathSeparator);
  element = element ? element + 1 : name;
  const char* dot = std::strrchr(element, '.');
  if (!dot) return {};
  return NormalizeExtension(dot + 1);
}

}  // namespace bmm

const char* BMMResultText(BMMRES code) {
  static const char* const kTexts[] = {
      "success",                                  // 0
      "the image I/O plug-in reported an error",  // 1
      "cannot open file",                         // 2
      "out of memory",                            // 3
      "no image I/O plug-in for this file type",  // 4
      "input/output error",                       // 5
      "invalid image format",                     // 6
      "corrupt file",                             // 7
      "single-frame image",                       // 8
      "invalid use of the image I/O plug-in",     // 9
      "retry",                                    // 10
      "cannot build the numbered file name",      // 11
      "internal error",                           // 12
      "bad file header",                          // 13
      "cannot create the image storage",          // 14
      "bad frame number",                         // 15
  };
  // The code is the index, so the table's order must follow the BMMRES values; with 16 texts, 16
  // and above fall through to the text below.
  if (code < sizeof(kTexts) / sizeof(kTexts[0])) return kTexts[code];
  return "unknown error";
}

namespace {

// The plug-ins' objects are made by their descriptors as void*; a descriptor
// of super class BMM_IO_CLASS_ID makes BitmapIO objects.
BitmapIO* NewIOObject(ClassDesc* cd) {
  if (!cd) return nullptr;
  return static_cast<BitmapIO*>(cd->CreateInstance(FALSE));
}

}  // namespace

BitmapManager* TheManager = new BitmapManager();

BitmapManager::BitmapManager() {
  // Plug-in modules announce their classes through the module loader; the
  // host's own PNG I/O is a host class of the same super class.
  ClassDesc* png = bmm::PngIOClassDesc();
  // Registered before the listener is added. RegisterIOClass leaves an extension with its first
  // owner, so classes the listener brings in later cannot take the extensions claimed here.
  RegisterIOClass(png);
  TheModuleLoader().AddBuiltinClass(png);
  loaderListener_ = TheModuleLoader().AddClassListener(
      [this](ClassDesc* desc, ClassEvent event, const LoadedModule*) {
        if (!desc || desc->SuperClassIdentity() != BMM_IO_CLASS_ID) return;
        if (event == ClassEvent::kClassAdded) {
          RegisterIOClass(desc);
        } else {
          UnregisterIOClass(desc);
        }
      });
}

// The listener captured this manager's address, so it must be gone before the object is.
BitmapManager::~BitmapManager() { TheModuleLoader().RemoveClassListener(loaderListener_); }

// True when the class is already in the table or gains at least one extension; false for another
// super class, or when each extension it offers is empty or taken.
bool BitmapManager::RegisterIOClass(ClassDesc* cd) {
  if (!cd || cd->SuperClassIdentity() != BMM_IO_CLASS_ID) return false;
  for (const Entry& e : entries_) {
    if (e.cd == cd) return true;
  }
  // Extensions are asked of an object, not of the descriptor, so one is made for the questions and
  // destroyed on return.
  std::unique_ptr<BitmapIO> probe(NewIOObject(cd));
  if (!probe) return false;
  bool added = false;
  const int count = std::min(probe->ExtensionCount(), bmm::kMaxExtensions);
  for (int i = 0; i < count; ++i) {
    const std::string ext = bmm::NormalizeExtension(probe->ExtensionText(i));
    // The first owner keeps an extension. Entries added earlier in this loop are found too, so a
    // class offering "JPG" and ".jpg" gets a single entry.
    if (ext.empty() || FindIOClassForExtension(ext.c_str())) continue;
    entries_.push_back(Entry{ext, cd});
    added = true;
  }
  return added;
}

// Drops all the class's extensions and its kept configuration. The descriptor is still called here
// for its identity, so it must be alive during the call.
void BitmapManager::UnregisterIOClass(ClassDesc* cd) {
  if (!cd) return;
  entries_.erase(std::remove_if(entries_.begin(), entries_.end(),
                                [cd](const Entry& e) { return e.cd == cd; }),
                 entries_.end());
  configs_.erase(cd->ClassIdentity());
}

ClassDesc* BitmapManager::FindIOClassForExtension(const char* ext) const {
  const std::string key = bmm::NormalizeExtension(ext);
  if (key.empty()) return nullptr;
  for (const Entry& e : entries_) {
    if (e.ext == key) return e.cd;
  }
  return nullptr;
}

ClassDesc* BitmapManager::FindIOClassForName(const char* name) const {
  const std::string ext = bmm::ExtensionOf(name);
  return ext.empty() ? nullptr : FindIOClassForExtension(ext.c_str());
}

// Stores the two extensions as text without looking for a writer, so the writer's class may be
// registered later. A second alias for the same extension replaces the first.
bool BitmapManager::AddWriteAlias(const char* ext, const char* writerExt) {
  const std::string from = bmm::NormalizeExtension(ext);
  const std::string to = bmm::NormalizeExtension(writerExt);
  if (from.empty() || to.empty()) return false;
  writeAliases_[from] = to;
  return true;
}

// The extension's owner comes first, even one that cannot write; OpenIO reports that case. The
// alias is followed one step: with "jpe" aliased to "png", "a.JPE" goes to the class owning "png",
// and "png" itself is not looked up as an alias.
ClassDesc* BitmapManager::FindWriterClassForName(const char* name) const {
  if (ClassDesc* owner = FindIOClassForName(name)) return owner;
  auto alias = writeAliases_.find(bmm::ExtensionOf(name));
  return alias == writeAliases_.end() ? nullptr : FindIOClassForExtension(alias->second.c_str());
}

std::vector<std::string> BitmapManager::Extensions() const {
  std::vector<std::string> out;
  for (const Entry& e : entries_) out.push_back(e.ext);
  // Sorts the copy; entries_ stays in registration order.
  std::sort(out.begin(), out.end());
  return out;
}

// The caller owns the returned object.
BitmapIO* BitmapManager::CreateIOInstance(ClassDesc* cd) {
  BitmapIO* io = NewIOObject(cd);
  if (!io) return nullptr;
  auto kept = configs_.find(cd->ClassIdentity());
  // A kept block is handed over only at exactly the size the object reports now. A 12-byte block
  // given to an object expecting 16 would be read past its end.
  if (kept != configs_.end() && io->ConfigSize() == kept->second.size()) {
    // The object gets a copy, so a plug-in that writes into the block it is
    // given cannot change what is kept.
    std::vector<BYTE> block(kept->second);
    io->LoadConfig(block.data());
  }
  return io;
}

// A block already kept for the class stays as it was when this answers false.
bool BitmapManager::SaveIOConfig(ClassDesc* cd, BitmapIO* io) {
  if (!cd || !io) return false;
  const DWORD size = io->ConfigSize();
  if (size == 0 || size > kBmmMaxConfigSize) return false;
  // Zeroed, so bytes the plug-in leaves unwritten have a fixed value when the block is loaded
  // again.
  std::vector<BYTE> block(size, 0);
  if (!io->SaveConfig(block.data())) return false;
  configs_[cd->ClassIdentity()] = std::move(block);
  return true;
}

// The pointer leads into configs_: a later SaveIOConfig for the class changes what it shows, and
// UnregisterIOClass leaves it dangling.
const std::vector<BYTE>* BitmapManager::KeptConfig(ClassDesc* cd) const {
  if (!cd) return nullptr;
  auto it = configs_.find(cd->ClassIdentity());
  return it == configs_.end() ? nullptr : &it->second;
}

namespace {

// Ensures a failed request is on record even when the plug-in returned a
// failure code without reporting it.
BMMRES Failed(BitmapManager* manager, unsigned long errorsBefore, BMMRES code, const char* file) {
  // A request can fail while its code still says success, as when LoadImage returns no storage but
  // leaves the result untouched.
  if (code == BMMRES_SUCCESS) code = BMMRES_INTERNALERROR;
  // An unchanged count means the plug-in recorded nothing since the caller took errorsBefore;
  // otherwise its own, more specific message is kept.
  if (manager->ErrorCount() == errorsBefore) manager->RecordError(code, BMMResultText(code), file);
  return code;
}

// A new I/O object of the plug-in that owns |bi|'s name and offers
// |capability| (BMMIO_READER or BMMIO_WRITER); null with *res the reported
// failure otherwise.
std::unique_ptr<BitmapIO> OpenIO(BitmapManager* manager, const BitmapInfo* bi, int capability,
                                 BMMRES* res) {
  const bool reading = capability == BMMIO_READER;
  // Aliases count for writing alone; a reader must own the extension itself.
  ClassDesc* cd = reading ? manager->FindIOClassForName(bi->Name()) : manager->FindWriterClassForName(bi->Name());
  if (!cd) {
    const std::string ext = bmm::ExtensionOf(bi->Name());
    const std::string message =
        ext.empty() ? std::string("the name has no extension to choose an image I/O plug-in by")
                    : std::string("no image I/O plug-in ") + (reading ? "reads" : "writes") +
                          " the extension \"" + ext + "\"";
    manager->RecordError(BMMRES_NODRIVER, message.c_str(), bi->Name());
    *res = BMMRES_NODRIVER;
    return nullptr;
  }
  // Taken before the object is made, so an error recorded during its creation is not overwritten
  // by the general text.
  const unsigned long before = manager->ErrorCount();
  std::unique_ptr<BitmapIO> io(manager->CreateIOInstance(cd));
  if (!io) {
    *res = Failed(manager, before, BMMRES_INTERNALERROR, bi->Name());
    return nullptr;
  }
  if (!(io->CapabilityFlags() & capability)) {
    const std::string message = "the image I/O plug-in \"" +
                                std::string(io->ShortDescription() ? io->ShortDescription() : "") +
                                "\" cannot " + (reading ? "read" : "write") + " images";
    manager->RecordError(BMMRES_INVALIDUSAGE, message.c_str(), bi->Name());
    *res = BMMRES_INVALIDUSAGE;
    return nullptr;
  }
  *res = BMMRES_SUCCESS;
  return io;
}

}  // namespace

BMMRES BitmapManager::GetImageInfo(BitmapInfo* bi) {
  if (!bi) return BMMRES_INVALIDUSAGE;
  BMMRES res = BMMRES_SUCCESS;
  try {
    std::unique_ptr<BitmapIO> io = OpenIO(this, bi, BMMIO_READER, &res);
    if (!io) return res;
    // Counted after OpenIO, so only errors from the read itself count as the plug-in's report.
    const unsigned long before = errorCount_;
    res = io->ReadImageInfo(bi);
    return res == BMMRES_SUCCESS ? res : Failed(this, before, res, bi->Name());
  } catch (const std::bad_alloc&) {
    RecordError(BMMRES_MEMORYERROR, BMMResultText(BMMRES_MEMORYERROR), bi->Name());
    return BMMRES_MEMORYERROR;
  }
}

// The caller owns the returned bitmap. Null means failure, with the code in *status when that was
// given.
Bitmap* BitmapManager::Load(BitmapInfo* bi, BMMRES* status) {
  BMMRES scratch = BMMRES_SUCCESS;
  BMMRES& res = status ? *status : scratch;
  if (!bi) {
    res = BMMRES_INVALIDUSAGE;
    return nullptr;
  }
  // The host's progress window, for this load only, when the caller named none.
  struct Lend {
    BitmapInfo* bi;
    bool lent;
    // Runs on each way out, exceptions included, so the description does not keep a window it was
    // merely lent.
    ~Lend() {
      if (lent) bi->SetUpdateWindow(nullptr);
    }
  } lend{bi, bi->GetUpdateWindow() == nullptr && progressWindow_ != nullptr};
  if (lend.lent) bi->SetUpdateWindow(progressWindow_);
  try {
    std::unique_ptr<BitmapIO> io = OpenIO(this, bi, BMMIO_READER, &res);
    if (!io) return nullptr;
    const unsigned long before = errorCount_;
    // One request: a reader's LoadImage describes the image itself first
    // (its own ReadImageInfo), so asking for the information beforehand
    // would only read the file's header once more.
    auto map = std::make_unique<Bitmap>(this);
    BitmapStorage* storage = io->LoadImage(bi, map.get(), &res);
    if (!storage || res != BMMRES_SUCCESS) {
      // A reader may return storage together with a failure code; no bitmap has taken it over yet,
      // so it is released here.
      if (storage) storage->DeleteThis();
      res = Failed(this, before, res, bi->Name());
      return nullptr;
    }
    // From here the bitmap owns the storage and releases it in its destructor.
    map->SetStorage(storage);
    return map.release();
  } catch (const std::bad_alloc&) {
    RecordError(BMMRES_MEMORYERROR, BMMResultText(BMMRES_MEMORYERROR), bi->Name());
    res = BMMRES_MEMORYERROR;
    return nullptr;
  }
}

BMMRES BitmapManager::Write(Bitmap* map, BitmapInfo* bi, int frame) {
  if (!bi) return BMMRES_INVALIDUSAGE;
  BMMRES res = BMMRES_SUCCESS;
  try {
    std::unique_ptr<BitmapIO> io = OpenIO(this, bi, BMMIO_WRITER, &res);
    if (!io) return res;
    // The output is the bitmap's image; writers size their output by the
    // description they are opened with.
    if (map && map->Storage()) {
      bi->SetWidth(static_cast<WORD>(map->Width()));
      bi->SetHeight(static_cast<WORD>(map->Height()));
      // A type the caller chose stands; only an unset one is taken from the storage.
      if (bi->Type() == BMM_NO_TYPE) bi->SetType(map->Storage()->Type());
    }
    const unsigned long before = errorCount_;
    res = io->OpenForOutput(bi, map);
    // CloseOutput is paired with a successful open, so it is not called here.
    if (res != BMMRES_SUCCESS) return Failed(this, before, res, bi->Name());
    res = io->WriteFrame(frame);
    // Called whether or not the frame was written; the argument tells the plug-in if the output is
    // complete or to be given up.
    io->CloseOutput(res == BMMRES_SUCCESS ? BMM_CLOSE_COMPLETE : BMM_CLOSE_ABORT);
    return res == BMMRES_SUCCESS ? res : Failed(this, before, res, bi->Name());
  } catch (const std::bad_alloc&) {
    RecordError(BMMRES_MEMORYERROR, BMMResultText(BMMRES_MEMORYERROR), bi->Name());
    return BMMRES_MEMORYERROR;
  }
}

// Answers 0 when no plug-in can be made for the extension, otherwise the panel's own result.
int BitmapManager::ShowControlPanel(const char* ext, HWND parent) {
  ClassDesc* cd = FindIOClassForExtension(ext);
  if (!cd) return 0;
  std::unique_ptr<BitmapIO> io(CreateIOInstance(cd));
  if (!io) return 0;
  const int result = io->ShowControlPanel(parent, 0);
  // The settings are kept on result 1 alone. This object is destroyed on return, so later ones get
  // the settings through CreateIOInstance.
  if (result == 1) SaveIOConfig(cd, io.get());
  return result;
}

const char* BitmapManager::GetDir(int code) { return GetCOREInterface()->GetDir(code); }

std::string BitmapIOError::Text() const {
  return file + ": " + message + " (code " + std::to_string(code) + ")";
}

// A later success does not clear the record, so this tells of the last failure, not of the last
// request.
std::string BitmapManager::LastErrorText() const {
  if (lastError_.code == BMMRES_SUCCESS) return {};
  return lastError_.Text();
}

void BitmapManager::RecordError(BMMRES code, const char* message, const char* file) {
  // Counted first and outside the try, so Failed sees that an error was recorded even when its
  // texts could not be kept.
  ++errorCount_;
  try {
    lastError_.code = code;
    lastError_.message = message ? message : "";
    lastError_.file = file ? file : "";
  } catch (...) {
    // Out of memory while keeping the texts: the code is still on record.
    lastError_.message.clear();
    lastError_.file.clear();
  }
}

BOOL BMMCreateNumberedFilename(const char* namein, int frame, char* nameout) {
  // Cleared before the checks, so a refused call leaves an empty name. The two buffers must
  // therefore be different ones.
  if (nameout) nameout[0] = '\0';
  if (!namein || !nameout || frame < 0) return FALSE;
  const char* element = std::strrchr(namein, kPathSeparator);
  element = element ? element + 1 : namein;
  const char* dot = std::strrchr(element, '.');
  // The number goes before the last element's extension: "sky.png" with frame 7 gives
  // "sky0007.png", and "sky" gives "sky0007".
  const std::size_t stem = dot ? static_cast<std::size_t>(dot - namein) : std::strlen(namein);
  const char* ext = dot ? dot : "";
  char digits[16];
  // Four digits is the least, not the most: frame 12345 is written in full.
  std::snprintf(digits, sizeof digits, "%04d", frame);
  // One byte of kMaxPath is left for the terminator, so nameout needs room for kMaxPath bytes. A
  // longer name is refused, not cut.
  if (stem + std::strlen(digits) + std::strlen(ext) > kMaxPath - 1) return FALSE;
  std::memcpy(nameout, namein, stem);
  // Also writes the terminator that memcpy left out and strcat needs.
  std::strcpy(nameout + stem, digits);
  std::strcat(nameout, ext);
  return TRUE;
}
