#include "content_catalog.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <new>
#include <string>
#include <system_error>
#include <utility>

#include "debug.h"
#include "interface.h"
#include "ovl_format.h"
#include "platform/dirlist.h"
#include "platform/file_io.h"
#include "platform/ini.h"
#include "platform/types.h"

namespace {

// The longest full path an entry holds.
constexpr std::size_t kMaxEntryPath = kEntryPathSize - 1;  // 265
// The longest content type, name or object name the line rule gives.
constexpr std::size_t kMaxNameLength = static_cast<std::size_t>(kOvlMaxTextLength);  // 49

static_assert(kCategoryNameSize > kMaxNameLength && kEntryNameSize > kMaxNameLength,
              "a text field must hold the longest line the line rule gives");

// Copies at most |limit| characters of |from| and terminates.
void CopyCut(char* to, const char* from, std::size_t limit) {
  std::size_t n = 0;
  while (n < limit && from[n] != '\0') {
    to[n] = from[n];
    ++n;
  }
  to[n] = '\0';
}

std::uint64_t IdentityKey(std::uint32_t contentId1, std::uint32_t contentId2) {
  return std::uint64_t{contentId1} << 32 | contentId2;
}

// True when |path| names a regular file that can be opened for reading. A
// folder (or anything else) of the ini file's name does not hide the next
// name.
bool CanOpen(const char* path) { return OpenRegularFileHandle(path) != nullptr; }

// The host's ini file into |out| (kMaxPath bytes): the host directory with
// "3dsmax.ini" appended directly, else with "3dsviz.ini". False when neither
// opens; a name that does not fit the buffer counts as not opening, since a
// cut name would name another file.
bool FindHostIni(char* out) {
  Interface* core = GetCOREInterface();
  const char* dir = core ? core->GetDir(APP_HOSTROOT_DIR) : nullptr;
  if (dir == nullptr) return false;
  for (const char* name : {"3dsmax.ini", "3dsviz.ini"}) {
    const int length = std::snprintf(out, kMaxPath, "%s%s", dir, name);
    if (length >= 0 && static_cast<std::size_t>(length) < kMaxPath && CanOpen(out)) return true;
  }
  return false;
}

// Opens a file of a map path for the scan. Only a regular file opens,
// without waiting on anything; |openError| says why one did not (an errno
// value). Unbuffered: the scan reads the file's first bytes in one read, so
// a stream buffer would only cost an allocation and a status call per file.
FileHandle OpenScannedFile(const char* path, int* openError) {
  FileHandle file = OpenRegularFileHandle(path);
  if (file) {
    std::setvbuf(file.get(), nullptr, _IONBF, 0);
    *openError = 0;
  } else {
    *openError = errno;
  }
  return file;
}

}  // namespace

namespace content_catalog_detail {

// Everything the catalogue reads lies in a file's first 786 bytes: the
// header words up to offset 55, and from offset 88 the entry's pass over the
// text lines, which takes at most 299 + 50 + 299 + 50 characters (the content
// type's own read of line 1, 50 characters, lies inside that).
constexpr std::size_t kPrefixSize = kOvlTextOffset + kOvlSkippedLineRoom + kOvlTextLineRoom +
                                    kOvlSkippedLineRoom + kOvlTextLineRoom;

// Where the header fields the catalogue reads end, in order: version, kind,
// the two identity words, the four sizes, angleCount and brightness.
constexpr std::size_t kCatalogFieldEnds[] = {4, 8, 12, 16, 24, 32, 40, 48, 52, kMeshOffsetField};

struct FilePrefix {
  std::uint8_t bytes[kPrefixSize];
  std::size_t size = 0;  // how many the file held
  int readError = 0;     // errno of a read that failed, else 0

  // Reads from the file's current position, which must be its start.
  void Read(std::FILE* file) {
    size = 0;
    readError = 0;
    while (size < kPrefixSize) {
      const std::size_t got = std::fread(bytes + size, 1, kPrefixSize - size, file);
      if (got == 0) {
        if (std::ferror(file)) readError = errno != 0 ? errno : EIO;
        break;
      }
      size += got;
    }
  }

  // The header words up to offset 55: a field the file does not hold whole
  // reads as 0 (never a value made of the bytes that are there and zeros),
  // and the four offsets stay 0.
  OvlHeader Header() const {
    std::size_t whole = 0;
    for (std::size_t end : kCatalogFieldEnds) {
      if (end <= size) whole = end;
    }
    std::uint8_t header[kOvlHeaderSize] = {};
    std::memcpy(header, bytes, whole);
    return DecodeOvlHeader(header);
  }

  // The version and kind words are there and accepted.
  bool Accepted(const OvlHeader& header) const {
    return size >= 8 && IsAcceptedOvlHeader(header.version, header.kind);
  }
};

// Text lines from a prefix by the line rule of ReadOvlTextLine: at most
// |room| characters up to and including a line feed are taken and the last
// one taken is removed; a line missing at the end gives an empty text.
class PrefixLines {
 public:
  PrefixLines(const FilePrefix& prefix, std::size_t at) : prefix_(prefix), at_(at) {}
  void Read(int room, char* out) {
    int count = 0;
    while (count < room && at_ < prefix_.size) {
      const char c = static_cast<char>(prefix_.bytes[at_++]);
      out[count++] = c;
      if (c == '\n') break;
    }
    out[count > 0 ? count - 1 : 0] = '\0';
  }

 private:
  const FilePrefix& prefix_;
  std::size_t at_;
};

void SetStoredIndex(ContentEntry& item, std::int32_t index) { item.index = index; }
void SetStoredIndex(ContentCategory& item, std::int32_t index) { item.index_ = index; }
const char* NameOf(const ContentEntry& item) { return item.name; }
const char* NameOf(const ContentCategory& item) { return item.name(); }

template <class T>
T* OrderedList<T>::Insert(std::unique_ptr<T> item) {
  // Room first, so that running out of memory leaves the list as it was;
  // growing by doubling keeps n insertions O(n).
  if (items_.size() == items_.capacity()) items_.reserve(std::max<std::size_t>(8, 2 * items_.size()));
  if (rank_.size() == rank_.capacity()) rank_.reserve(std::max<std::size_t>(8, 2 * rank_.size()));
  const std::size_t position = items_.size();
  T* raw = item.get();
  SetStoredIndex(*raw, static_cast<std::int32_t>(position));
  std::int64_t rank = 0;
  if (position > 0) {
    // Only a name strictly before the first item's takes the first place;
    // the item it displaces becomes the front of the rest. Everything that
    // enters the rest takes a rank below all earlier ones, so it goes in
    // front of the equal names already there.
    if (std::strcmp(NameOf(*raw), NameOf(*items_[head_])) < 0) {
      rank_[head_] = nextRank_--;
      head_ = position;
    } else {
      rank = nextRank_--;
    }
    ordered_ = false;
  }
  items_.push_back(std::move(item));
  rank_.push_back(rank);
  return raw;
}

template <class T>
std::vector<std::size_t> OrderedList<T>::OrderPositions() const {
  std::vector<std::size_t> order;
  order.reserve(items_.size());
  if (items_.empty()) return order;
  if (ordered_) {
    for (std::size_t i = 0; i < items_.size(); ++i) order.push_back(i);
    return order;
  }
  for (std::size_t i = 0; i < items_.size(); ++i) {
    if (i != head_) order.push_back(i);
  }
  // strcmp compares as unsigned bytes, a prefix first.
  std::sort(order.begin(), order.end(), [this](std::size_t a, std::size_t b) {
    const int byName = std::strcmp(NameOf(*items_[a]), NameOf(*items_[b]));
    return byName != 0 ? byName < 0 : rank_[a] < rank_[b];
  });
  order.insert(order.begin(), head_);
  return order;
}

template <class T>
std::vector<T*> OrderedList<T>::ListOrder() const {
  std::vector<T*> out;
  for (std::size_t position : OrderPositions()) out.push_back(items_[position].get());
  return out;
}

template <class T>
void OrderedList<T>::Renumber() {
  if (ordered_) {
    for (std::size_t i = 0; i < items_.size(); ++i) SetStoredIndex(*items_[i], static_cast<std::int32_t>(i));
    return;
  }
  const std::vector<std::size_t> order = OrderPositions();
  std::vector<std::unique_ptr<T>> sorted;
  sorted.reserve(items_.size());
  for (std::size_t position : order) sorted.push_back(std::move(items_[position]));
  items_ = std::move(sorted);
  // The list order is now the storage order: the rest keeps its order with
  // ranks that rise along it, all above any rank still to be given out.
  for (std::size_t i = 0; i < items_.size(); ++i) {
    SetStoredIndex(*items_[i], static_cast<std::int32_t>(i));
    rank_[i] = static_cast<std::int64_t>(i);
  }
  head_ = 0;
  ordered_ = true;
}

template <class T>
void OrderedList<T>::Clear() {
  items_.clear();
  rank_.clear();
  head_ = 0;
  nextRank_ = -1;
  ordered_ = true;
}

template class OrderedList<ContentEntry>;
template class OrderedList<ContentCategory>;

}  // namespace content_catalog_detail

// --- ContentCategory ---

bool ContentCategory::AddEntryFromFile(std::FILE* file, const char* path) {
  if (file == nullptr || path == nullptr) return false;
  if (!SeekOvlFile(file, 0)) return false;
  content_catalog_detail::FilePrefix prefix;
  prefix.Read(file);
  return AddEntry(prefix, path);
}

bool ContentCategory::AddEntry(const content_catalog_detail::FilePrefix& prefix, const char* path) {
  if (path == nullptr) return false;
  const std::size_t pathLength = std::strlen(path);
  if (pathLength > kMaxEntryPath) return false;

  const OvlHeader header = prefix.Header();  // acceptance is the caller's
  try {
    auto entry = std::make_unique<ContentEntry>();
    // Line 1 is stepped over with the wide room, so a long content type does
    // not shift the name; line 3 likewise.
    char skipped[kOvlSkippedLineRoom + 1];
    content_catalog_detail::PrefixLines lines(prefix, kOvlTextOffset);
    lines.Read(kOvlSkippedLineRoom, skipped);
    lines.Read(kOvlTextLineRoom, entry->name);
    lines.Read(kOvlSkippedLineRoom, skipped);
    lines.Read(kOvlTextLineRoom, entry->objectName);
    std::memcpy(entry->path, path, pathLength + 1);
    entry->contentId1 = header.contentId1;
    entry->contentId2 = header.contentId2;
    entry->width = header.width;
    entry->height = header.height;
    entry->randomHeightMin = header.randomHeightMin;
    entry->randomHeightMax = header.randomHeightMax;
    entry->angleCount = header.angleCount;
    entry->brightness = header.brightness;
    entry->centerOffset = 0;
    entries_.Insert(std::move(entry));
    if (owner_ != nullptr) owner_->identityMapValid_ = false;
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

std::vector<const ContentEntry*> ContentCategory::EntriesInOrder() const {
  std::vector<ContentEntry*> order = entries_.ListOrder();
  return std::vector<const ContentEntry*>(order.begin(), order.end());
}

// --- ContentCatalog ---

ContentCatalog::~ContentCatalog() = default;

void ContentCatalog::Clear() {
  missingDirs_.clear();
  byName_.clear();
  byIdentity_.clear();
  identityMapValid_ = false;
  categories_.Clear();
}

void ContentCatalog::Rebuild() {
  Clear();
  Scan();
}

ContentCategory* ContentCatalog::FindOrAddCategory(const char* name) {
  char wanted[kCategoryNameSize];
  CopyCut(wanted, name ? name : "", kMaxNameLength);
  auto found = byName_.find(std::string_view(wanted));
  if (found != byName_.end()) return found->second;
  try {
    auto category = std::make_unique<ContentCategory>();
    std::memcpy(category->name_, wanted, sizeof wanted);
    category->owner_ = this;
    ContentCategory* raw = category.get();
    auto named = byName_.emplace(std::string_view(raw->name_), raw).first;
    try {
      categories_.Insert(std::move(category));
    } catch (const std::bad_alloc&) {
      byName_.erase(named);
      return nullptr;
    }
    return raw;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

bool ContentCatalog::AddFoundFile(const char* path) {
  content_catalog_detail::FilePrefix prefix;
  {
    int openError = 0;
    const FileHandle file = OpenScannedFile(path, &openError);
    if (file == nullptr) {
      const std::string reason = std::string("cannot be opened (") + OpenFailureText(openError) + ")";
      Skipped(path, reason.c_str());
      return false;
    }
    prefix.Read(file.get());
  }
  if (prefix.readError != 0) {
    const std::string reason = std::string("cannot be read (") + std::strerror(prefix.readError) + ")";
    Skipped(path, reason.c_str());
    return false;
  }
  const OvlHeader header = prefix.Header();
  if (!prefix.Accepted(header)) {
    char reason[96];
    if (prefix.size < 8) {
      std::snprintf(reason, sizeof reason, "too short for an OVL content file (%zu bytes)", prefix.size);
    } else {
      std::snprintf(reason, sizeof reason, "not an OVL content file (version %u, kind %u)",
                    static_cast<unsigned>(header.version), static_cast<unsigned>(header.kind));
    }
    Skipped(path, reason);
    return false;
  }
  char contentType[kOvlTextLineRoom + 1];
  content_catalog_detail::PrefixLines(prefix, kOvlTextOffset).Read(kOvlTextLineRoom, contentType);
  ContentCategory* category = FindOrAddCategory(contentType);
  if (category == nullptr || !category->AddEntry(prefix, path)) {
    Skipped(path, "no memory for its entry");
    return false;
  }
  return true;
}

void ContentCatalog::Skipped(const char* what, const char* why) {
  DebugPrint("ambrel: skipped '%s': %s\n", what, why);
  if (observer_ != nullptr) observer_->Skipped(what, why);
}

void ContentCatalog::Scan(ContentScanObserver* observer) {
  randomSeed = static_cast<std::int32_t>(static_cast<std::uint32_t>(std::time(nullptr)));
  observer_ = observer;
  struct Forget {
    ContentScanObserver*& observer;
    ~Forget() { observer = nullptr; }
  } forget{observer_};

  char ini[kMaxPath];
  if (!FindHostIni(ini)) {
    if (observer_ != nullptr) observer_->Skipped("3dsmax.ini", "neither 3dsmax.ini nor 3dsviz.ini opens in the host directory");
    return;
  }

  // One more character than a value may hold tells a value that was cut.
  char dir[kMapDirRoom + 1];
  char key[16];
  for (int n = 1; n <= kMaxMapDirKey; ++n) {
    std::snprintf(key, sizeof key, "dir%d", n);
    try {
      const DWORD length = GetPrivateProfileString(kMapDirSection, key, kMapDirEnd, dir, sizeof dir, ini);
      if (std::strcmp(dir, kMapDirEnd) == 0) break;
      if (length > kMapDirRoom - 1) {  // cut: it would name another directory
        if (observer_ != nullptr) observer_->Skipped(dir, "map path longer than 299 characters");
        continue;
      }
      ScanDirectory(dir, length);
    } catch (const std::bad_alloc&) {
      // Out of memory: what this key would add is skipped; the keys go on.
    }
  }
  Renumber();
}

void ContentCatalog::ScanDirectory(const char* dir, std::size_t length) {
  std::string folder(dir, length);
  if (folder.empty() || folder.back() != kPathSeparator) folder += kPathSeparator;
  if (!NoteMissingDirectory(std::string(dir, length), folder)) return;
  std::string path;
  for (const std::string& found : ListDirectory(folder + "*.ovl")) {
    path.assign(folder).append(found);
    if (path.size() > kMaxEntryPath) {
      // A cut path would name another file.
      char reason[80];
      std::snprintf(reason, sizeof reason, "its full path is longer than the %zu characters an entry holds",
                    kMaxEntryPath);
      Skipped(path.c_str(), reason);
      continue;
    }
    AddFoundFile(path.c_str());
  }
}

bool ContentCatalog::NoteMissingDirectory(const std::string& value, const std::string& folder) {
  // The folder without the separator the scan adds, so that a file named as
  // a map path is seen for what it is.
  std::string probe = folder;
  while (probe.size() > 1 && probe.back() == kPathSeparator) probe.pop_back();
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(probe, error);
  if (std::filesystem::is_directory(status)) return true;
  // A folder that cannot be looked at (a parent without search permission)
  // is searched as usual, which finds nothing; only a path that names nothing,
  // or something that is not a folder, is reported.
  MissingMapDir missing;
  if (status.type() == std::filesystem::file_type::not_found) {
    missing.reason = MissingMapDir::kDoesNotExist;
  } else if (!error && std::filesystem::exists(status)) {
    missing.reason = MissingMapDir::kNotAFolder;
  } else {
    return true;
  }
  missing.dir = value;
  const char* why = missing.reason == MissingMapDir::kDoesNotExist ? "does not exist" : "is not a folder";
  DebugPrint("ambrel: map path '%s' %s\n", value.c_str(), why);
  if (observer_ != nullptr) observer_->Skipped(value.c_str(), (std::string("map path ") + why).c_str());
  const bool known = std::any_of(missingDirs_.begin(), missingDirs_.end(),
                                 [&value](const MissingMapDir& m) { return m.dir == value; });
  if (!known) missingDirs_.push_back(std::move(missing));
  return false;
}

void ContentCatalog::Renumber() {
  identityMapValid_ = false;
  try {
    categories_.Renumber();
    for (int c = 0; c < categories_.size(); ++c) categories_.at(c)->entries_.Renumber();
  } catch (const std::bad_alloc&) {
    return;  // a list that could not be sorted keeps its provisional indexes
  }
  BuildIdentityMap();
}

void ContentCatalog::BuildIdentityMap() const {
  byIdentity_.clear();
  identityMapValid_ = false;
  try {
    for (const ContentCategory* category : categories_.ListOrder()) {
      for (const ContentEntry* entry : category->entries_.ListOrder()) {
        // emplace keeps the first entry of an identity.
        byIdentity_.emplace(IdentityKey(entry->contentId1, entry->contentId2),
                            ContentLocation{category->index(), entry->index});
      }
    }
    identityMapValid_ = true;
  } catch (const std::bad_alloc&) {
    byIdentity_.clear();
  }
}

ContentLocation ContentCatalog::FindByContentId(std::uint32_t contentId1,
                                                std::uint32_t contentId2) const {
  if (!identityMapValid_) BuildIdentityMap();
  if (identityMapValid_) {
    auto found = byIdentity_.find(IdentityKey(contentId1, contentId2));
    return found != byIdentity_.end() ? found->second : ContentLocation{};
  }
  // No memory for the map: walk the lists.
  try {
    for (const ContentCategory* category : categories_.ListOrder()) {
      for (const ContentEntry* entry : category->entries_.ListOrder()) {
        if (entry->contentId1 == contentId1 && entry->contentId2 == contentId2) {
          return ContentLocation{category->index(), entry->index};
        }
      }
    }
  } catch (const std::bad_alloc&) {
  }
  return ContentLocation{};
}

const ContentEntry* ContentCatalog::EntryAt(int categoryIndex, int entryIndex) const {
  const ContentCategory* category = categories_.at(categoryIndex);
  return category ? category->EntryAt(entryIndex) : nullptr;
}

std::vector<const ContentCategory*> ContentCatalog::CategoriesInOrder() const {
  std::vector<ContentCategory*> order = categories_.ListOrder();
  return std::vector<const ContentCategory*>(order.begin(), order.end());
}

std::int32_t ContentCatalog::EntryCount(int categoryIndex) const {
  const ContentCategory* category = CategoryAt(categoryIndex);
  return category ? category->entryCount() : 0;
}

const char* ContentCatalog::CategoryName(int categoryIndex) const {
  const ContentCategory* category = CategoryAt(categoryIndex);
  return category ? category->name() : nullptr;
}

#define OVL_ENTRY_READ(Type, Read, field, missing)                               \
  Type ContentCatalog::Read(int categoryIndex, int entryIndex) const {           \
    const ContentEntry* entry = EntryAt(categoryIndex, entryIndex);              \
    return entry ? entry->field : (missing);                                     \
  }
OVL_ENTRY_READ(const char*, EntryName, name, nullptr)
OVL_ENTRY_READ(const char*, EntryObjectName, objectName, nullptr)
OVL_ENTRY_READ(const char*, EntryPath, path, nullptr)
OVL_ENTRY_READ(double, EntryWidth, width, 0.0)
OVL_ENTRY_READ(double, EntryHeight, height, 0.0)
OVL_ENTRY_READ(double, EntryRandomHeightMin, randomHeightMin, 0.0)
OVL_ENTRY_READ(double, EntryRandomHeightMax, randomHeightMax, 0.0)
OVL_ENTRY_READ(double, EntryCenterOffset, centerOffset, 0.0)
OVL_ENTRY_READ(std::uint32_t, EntryContentId1, contentId1, 0u)
OVL_ENTRY_READ(std::uint32_t, EntryContentId2, contentId2, 0u)
OVL_ENTRY_READ(std::int32_t, EntryBrightness, brightness, 0)
OVL_ENTRY_READ(std::int32_t, EntryAngleCount, angleCount, kMissingAngleCount)
#undef OVL_ENTRY_READ

void ContentCatalog::SetEntryCenterOffset(int categoryIndex, int entryIndex, double centerOffset) {
  const ContentCategory* category = categories_.at(categoryIndex);
  if (category == nullptr) return;
  ContentEntry* entry = category->MutableEntryAt(entryIndex);
  if (entry != nullptr) entry->centerOffset = centerOffset;
}
