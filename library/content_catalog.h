// The content catalogue: every accepted OVL file on the host's map paths,
// grouped into categories by the content type the file names.
//
// The catalogue is addressed by (category index, entry index). Callers never
// keep a pointer to a category or an entry across a Clear, Scan or Rebuild:
// they address entries by index and copy what they need. After a completed
// scan both indexes equal the sorted positions; after a rebuild the same
// indexes may name other content.
//
// Order of both lists (categories by name, entries of a category by name):
// names compare byte by byte as unsigned 8-bit values, a prefix sorting first,
// upper case before lower case. A new item becomes the first item only when
// its name sorts strictly before the current first item's; otherwise it goes
// directly in front of the first later item whose name is greater than or
// equal to its own. So a new item equal to the first goes right behind the
// first, and a new item equal to a later item goes in front of the existing
// equal ones. The lists keep exactly this order; they are stored so that n
// insertions cost O(n log n) in all, a lookup by index O(1) and
// FindByContentId O(1) on average.
//
// Texts: the content type, the name and the object name are read as lines
// with room for 50 characters including the line feed, and the last
// character read is removed, so they hold at most 49 characters. A longer
// line is not refused: its first 49 characters are kept, the 50th is lost,
// and the rest of it is read as the next line (as the OVL format defines);
// line 1 and line 3 are stepped over with room for 299, so only a longer
// line there shifts what follows. A carriage return before a line feed stays
// in the text. A path is never cut: a file whose full path does not fit an
// entry (265 characters) is not listed.
//
// Diagnostics: every "*.ovl" file a scan does not list is named with its
// reason through DebugPrint ("ambrel: skipped '<path>': <reason>"), and so is
// every map path that names no folder ("ambrel: map path '<dir>' does not
// exist", or "... is not a folder"); the latter are also kept
// (MissingMapDirs) for the message the user sees when nothing was found.
//
// Not synchronised: one thread of work (the host's user-interface thread, or
// the module's load-time start-up before the host uses it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// Field sizes, terminator included.
constexpr std::size_t kCategoryNameSize = 52;
constexpr std::size_t kEntryNameSize = 51;
constexpr std::size_t kEntryPathSize = 266;  // at most 265 characters

// The map paths: section and key form of the host's ini file.
constexpr const char* kMapDirSection = "BitmapDirs";
constexpr int kMaxMapDirKey = 999;          // dir1 ... dir999
constexpr std::size_t kMapDirRoom = 300;     // a value holds at most 299 characters
constexpr const char* kMapDirEnd = "NONE";  // the value (and default) that ends the keys

// What the angle count read answers for an entry that does not exist.
constexpr std::int32_t kMissingAngleCount = 360;

// One accepted OVL file. Texts are terminated copies.
struct ContentEntry {
  char name[kEntryNameSize] = {};        // text line 2
  char objectName[kEntryNameSize] = {};  // text line 4
  char path[kEntryPathSize] = {};        // full path under which the file was found
  std::uint32_t contentId1 = 0;          // header offset 8
  std::uint32_t contentId2 = 0;          // header offset 12
  double width = 0;                      // 16
  double height = 0;                     // 24
  double randomHeightMin = 0;            // 32
  double randomHeightMax = 0;            // 40
  std::int32_t angleCount = 0;           // 48
  std::int32_t brightness = 0;           // 52
  double centerOffset = 0;               // not in the header: set by SetEntryCenterOffset
  std::int32_t index = 0;                // position in the category's list after a scan
};

class ContentCategory;
class ContentCatalog;

// Told by a Scan of everything it leaves out, for a caller that lists the
// catalogue (the figure plug-in scans without one). |what| is a map path
// key's value, a found file's full path or the ini file's name; |why| one
// line, the same the host log gets.
class ContentScanObserver {
 public:
  virtual ~ContentScanObserver() = default;
  virtual void Skipped(const char* what, const char* why) = 0;
};

namespace content_catalog_detail {

// Stored-index and name access for the two item types of OrderedList.
void SetStoredIndex(ContentEntry& item, std::int32_t index);
void SetStoredIndex(ContentCategory& item, std::int32_t index);
const char* NameOf(const ContentEntry& item);
const char* NameOf(const ContentCategory& item);

// The first bytes of a file, which hold everything the catalogue reads.
struct FilePrefix;

// A list kept in the catalogue's order rule, owning its items. Items are
// held by their stored index (items_[i]->index == i, always), so a lookup by
// index is O(1). The list order itself is held as the first item plus a
// rank for every other item: the rest of the list is the other items sorted
// by (name, rank), and every item placed into the rest takes a rank below
// all earlier ones, which puts it in front of its equals as the order rule
// asks. The sorted order is computed only when it is needed (Renumber,
// ListOrder), so n insertions cost O(n) plus one O(n log n) sort.
template <class T>
class OrderedList {
 public:
  int size() const { return static_cast<int>(items_.size()); }
  bool empty() const { return items_.empty(); }
  T* at(int index) const {
    return index >= 0 && index < size() ? items_[static_cast<std::size_t>(index)].get() : nullptr;
  }
  // Takes |item| in at the place the order rule gives; its provisional
  // index is the old size.
  T* Insert(std::unique_ptr<T> item);
  // The items in list order.
  std::vector<T*> ListOrder() const;
  // Stored indexes become the list positions 0, 1, 2, ...
  void Renumber();
  void Clear();

 private:
  std::vector<std::unique_ptr<T>> items_;
  std::vector<std::int64_t> rank_;  // beside items_
  std::size_t head_ = 0;            // where in items_ the list's first item is
  std::int64_t nextRank_ = -1;
  bool ordered_ = true;             // items_ is already in list order
  std::vector<std::size_t> OrderPositions() const;
};

}  // namespace content_catalog_detail

// The entries of one content type.
class ContentCategory {
 public:
  ContentCategory() = default;
  ContentCategory(const ContentCategory&) = delete;
  ContentCategory& operator=(const ContentCategory&) = delete;

  // The content type, at most 49 characters as the catalogue reads it.
  const char* name() const { return name_; }
  // Position in the catalogue's list after a completed scan (provisional
  // before: the number of categories there were when it was added).
  std::int32_t index() const { return index_; }
  std::int32_t entryCount() const { return entries_.size(); }

  // Reads one OVL file from the open |file| (from its start, whatever its
  // position; the file stays open, its position afterwards unspecified): the
  // header words from offset 0 (version and kind are neither kept nor
  // checked here: the caller has accepted the file), then the text lines
  // from offset 88 (line 1 stepped over, line 2 the name, line 3 stepped
  // over, line 4 the object name), and inserts a new entry by name with
  // |path|. Values the file is too short to hold whole read as 0, missing
  // lines as empty texts. Refuses (false, nothing added) a null file or path
  // and a path longer than 265 characters, which a cut copy would make name
  // another file; false also when memory runs out.
  bool AddEntryFromFile(std::FILE* file, const char* path);

  // The entry whose stored index is |entryIndex|, or null.
  const ContentEntry* EntryAt(int entryIndex) const { return entries_.at(entryIndex); }
  // The entries in list order (equal to index order after a completed scan;
  // may throw std::bad_alloc).
  std::vector<const ContentEntry*> EntriesInOrder() const;

 private:
  friend class ContentCatalog;
  friend void content_catalog_detail::SetStoredIndex(ContentCategory& item, std::int32_t index);
  char name_[kCategoryNameSize] = {};
  std::int32_t index_ = 0;
  content_catalog_detail::OrderedList<ContentEntry> entries_;
  // The catalogue whose identity lookup a new entry makes stale.
  ContentCatalog* owner_ = nullptr;
  ContentEntry* MutableEntryAt(int entryIndex) const { return entries_.at(entryIndex); }
  // AddEntryFromFile on bytes already read from the file's start.
  bool AddEntry(const content_catalog_detail::FilePrefix& prefix, const char* path);
};

// A map path of the host's ini that a scan could not search because nothing,
// or something other than a folder, is at its place.
struct MissingMapDir {
  enum Reason { kDoesNotExist, kNotAFolder };
  std::string dir;  // the key's value, as the ini gives it
  Reason reason = kDoesNotExist;
};

// Where FindByContentId found an entry; both -1 when it found none.
struct ContentLocation {
  int categoryIndex = -1;
  int entryIndex = -1;
  bool found() const { return categoryIndex >= 0 && entryIndex >= 0; }
};

class ContentCatalog {
 public:
  ContentCatalog() = default;
  ~ContentCatalog();
  ContentCatalog(const ContentCatalog&) = delete;
  ContentCatalog& operator=(const ContentCatalog&) = delete;

  // The state of the module's random number generator. The generator belongs
  // to the object's creation code; every Scan sets it to the current
  // calendar time in seconds (cut to 32 bits).
  std::int32_t randomSeed = 0;

  std::int32_t categoryCount() const { return categories_.size(); }

  // Frees every entry and category; categoryCount becomes 0 and the list of
  // missing map paths empty.
  void Clear();

  // Reads the map paths of the host's ini file and adds every accepted OVL
  // file, to whatever the catalogue holds (callers clear first):
  // - the ini file is the host directory (GetDir(APP_HOSTROOT_DIR) of the core
  //   interface) with "3dsmax.ini" appended directly, else with "3dsviz.ini";
  //   when neither opens, nothing is added and the indexes are not renumbered;
  // - keys dir1, dir2, ... up to dir999 of section "BitmapDirs", read with
  //   default "NONE"; the first value equal to "NONE" (case-sensitive) ends
  //   the keys, so a missing key (a gap) ends them too;
  // - in each directory (the separator added unless it ends in one; an empty
  //   value searches the root) every "*.ovl" file is opened and accepted when
  //   its version word is 3 and its kind word 1 or 3; its content type (text
  //   line 1) chooses the category (FindOrAddCategory) and the category reads
  //   the entry (AddEntryFromFile);
  // - finally categories and entries are renumbered in list order.
  // Skipped without a message box: files that are not regular files or
  // cannot be opened or read, are too short for the two words, or are not
  // accepted, and a full path longer than 265 characters (a cut one would
  // name another file), each named with its reason in the host log;
  // directories that do not exist or are not folders, which are named in the
  // host log and kept in MissingMapDirs (each value once); a value longer
  // than 299 characters (a cut one would name another directory); an ini
  // path longer than the platform's path buffer reads as a missing ini file,
  // and only a regular file counts as an ini file. Sets randomSeed first, in
  // every case. Never throws: when memory runs out, the files that could not
  // be added are skipped.
  // |observer|, when given, is told of each thing skipped and why.
  void Scan(ContentScanObserver* observer = nullptr);

  // The map paths the scans since the last Clear found no folder at, in the
  // order of their keys.
  const std::vector<MissingMapDir>& MissingMapDirs() const { return missingDirs_; }

  // Clear, then Scan.
  void Rebuild();

  // The category whose name equals |name| byte for byte (cut to 49
  // characters first, as the catalogue reads a content type), created and
  // inserted by the order rule when there is none, with the old
  // categoryCount as its provisional index. Null only when memory runs out.
  ContentCategory* FindOrAddCategory(const char* name);

  // The first entry, walking categories and their entries in list order,
  // whose identity words are (|contentId1|, |contentId2|); its stored
  // indexes, or (-1, -1).
  ContentLocation FindByContentId(std::uint32_t contentId1, std::uint32_t contentId2) const;

  // By stored indexes; null when there is no such category or entry.
  const ContentCategory* CategoryAt(int categoryIndex) const { return categories_.at(categoryIndex); }
  const ContentEntry* EntryAt(int categoryIndex, int entryIndex) const;
  // The categories in list order (may throw std::bad_alloc).
  std::vector<const ContentCategory*> CategoriesInOrder() const;

  // Reads by index, each with its value for a category or entry that does
  // not exist.
  std::int32_t EntryCount(int categoryIndex) const;                // 0
  const char* CategoryName(int categoryIndex) const;               // null
  const char* EntryName(int categoryIndex, int entryIndex) const;  // null
  const char* EntryObjectName(int categoryIndex, int entryIndex) const;  // null
  const char* EntryPath(int categoryIndex, int entryIndex) const;        // null
  double EntryWidth(int categoryIndex, int entryIndex) const;            // 0.0
  double EntryHeight(int categoryIndex, int entryIndex) const;           // 0.0
  double EntryRandomHeightMin(int categoryIndex, int entryIndex) const;  // 0.0
  double EntryRandomHeightMax(int categoryIndex, int entryIndex) const;  // 0.0
  double EntryCenterOffset(int categoryIndex, int entryIndex) const;     // 0.0
  std::uint32_t EntryContentId1(int categoryIndex, int entryIndex) const;  // 0
  std::uint32_t EntryContentId2(int categoryIndex, int entryIndex) const;  // 0
  std::int32_t EntryBrightness(int categoryIndex, int entryIndex) const;   // 0
  std::int32_t EntryAngleCount(int categoryIndex, int entryIndex) const;   // 360

  // Stores the entry's centre offset; does nothing when the entry does not
  // exist. The one change the lists see between scans.
  void SetEntryCenterOffset(int categoryIndex, int entryIndex, double centerOffset);

 private:
  friend class ContentCategory;
  // Adds every accepted "*.ovl" file of one map directory (|length|
  // characters of |dir|). May throw std::bad_alloc; Scan catches it.
  void ScanDirectory(const char* dir, std::size_t length);
  // Adds one file found by the scan; false when it was skipped (named in the
  // host log with the reason).
  bool AddFoundFile(const char* path);
  // True when |folder| (the map path |value| with its separator) is a folder
  // to search; otherwise notes |value| as missing and answers false.
  bool NoteMissingDirectory(const std::string& value, const std::string& folder);
  // Names |what| the scan leaves out, and why, in the host log and to the
  // scan's observer.
  void Skipped(const char* what, const char* why);
  // Stored indexes become list positions; the identity map is rebuilt.
  void Renumber();
  void BuildIdentityMap() const;

  content_catalog_detail::OrderedList<ContentCategory> categories_;
  std::unordered_map<std::string_view, ContentCategory*> byName_;
  // (contentId1 << 32 | contentId2) -> the first entry with that identity.
  mutable std::unordered_map<std::uint64_t, ContentLocation> byIdentity_;
  mutable bool identityMapValid_ = false;
  std::vector<MissingMapDir> missingDirs_;
  ContentScanObserver* observer_ = nullptr;  // during a Scan only
};
