// The figure plug-in's content catalogue (library/content_catalog.h)
// scanning a map folder of crafted files, and the content preview
// (library/content_preview.h) of every entry it lists. The input is the
// folder:
//
//   byte 0     the number of files (modulo 6, plus one)
//   per file   a byte choosing its name (modulo 4): "<n>.ovl", "<n>.OVL",
//              "<n>.ovl.old", or a folder "<n>.ovl" holding the file; then
//              two bytes of its length, most significant first (the last
//              file takes what is left)
//   the rest   the files' bytes, one after the other
//
// The catalogue must list exactly the files whose name ends in ".ovl" (in
// any case) and whose first two words are an accepted version and kind,
// each once, in its order rule with indexes equal to positions, every text
// terminated within its field, every identity found again; a rebuild
// lists the same. The preview of every entry converts for every depth.
#include <sys/stat.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "content_catalog.h"
#include "content_preview.h"
#include "fuzz_support.h"
#include "interface.h"
#include "ovl_format.h"

namespace {

std::uint32_t Word(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

bool Terminated(const char* text, std::size_t size) { return std::memchr(text, '\0', size) != nullptr; }

// The entries of |catalog| as "category/name/path" lines, in index order.
std::vector<std::string> Listing(const ContentCatalog& catalog) {
  std::vector<std::string> lines;
  for (int c = 0; c < catalog.categoryCount(); ++c) {
    for (int e = 0; e < catalog.EntryCount(c); ++e)
      lines.push_back(std::string(catalog.CategoryName(c)) + "/" + catalog.EntryName(c, e) + "/" +
                      catalog.EntryPath(c, e));
  }
  return lines;
}

void CheckPreview(const ContentEntry& entry) {
  std::vector<std::uint8_t> block(kPreviewBlockSize);
  ReadPreviewBlock(entry.path, block.data());
  const struct {
    int depth;
    bool pack555;
    std::size_t bytes;
  } forms[] = {{16, false, kPreviewBlockSize / 3 * 2},
               {16, true, kPreviewBlockSize / 3 * 2},
               {24, false, kPreviewBlockSize},
               {32, false, kPreviewBlockSize / 3 * 4},
               {8, false, 0}};
  for (const auto& f : forms) {
    FUZZ_CHECK(PreviewBitmapBits(block.data(), f.depth, f.pack555).size() == f.bytes,
               "a preview converts to a whole bitmap of its depth");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string folder = [] {
    const std::string home = fuzz::ScratchPath("home");
    const std::string maps = fuzz::ScratchPath("maps");
    mkdir(home.c_str(), 0755);
    mkdir(maps.c_str(), 0755);
    const std::string ini = "[BitmapDirs]\ndir1=" + maps + "\ndir2=NONE\n";
    fuzz::WriteScratchFile(home + "/3dsmax.ini", ini.data(), ini.size());
    GetCOREInterface()->SetDir(APP_HOSTROOT_DIR, home + "/");
    return maps;
  }();

  fuzz::InputReader in(data, size);
  const int count = in.TakeByte() % 6 + 1;
  struct File {
    int form;
    std::size_t length;
  };
  std::vector<File> files;
  for (int i = 0; i < count; ++i) {
    File f;
    f.form = in.TakeByte() % 4;
    const int high = in.TakeByte();
    f.length = static_cast<std::size_t>(high << 8 | in.TakeByte());
    files.push_back(f);
  }
  std::set<std::string> listed;  // the paths the catalogue must list
  std::vector<std::string> written;
  const std::uint8_t* bytes = in.Rest();
  std::size_t left = in.RestSize();
  for (int i = 0; i < count; ++i) {
    const std::size_t length = i + 1 == count ? left : std::min(files[i].length, left);
    static const char* const kNames[] = {".ovl", ".OVL", ".ovl.old", ".ovl"};
    std::string path = folder + "/" + std::to_string(i) + kNames[files[i].form];
    if (files[i].form == 3) {
      mkdir(path.c_str(), 0755);
      written.push_back(path);
      path += "/inner.ovl";
    }
    fuzz::WriteScratchFile(path, bytes, length);
    written.push_back(path);
    if (files[i].form < 2 && length >= 8 && IsAcceptedOvlHeader(Word(bytes), Word(bytes + 4))) listed.insert(path);
    bytes += length;
    left -= length;
  }

  const int descriptors = fuzz::OpenDescriptorCount();
  ContentCatalog catalog;
  catalog.Scan();
  FUZZ_CHECK(fuzz::OpenDescriptorCount() == descriptors, "a scan leaves no file open");

  std::set<std::string> seen;
  const std::vector<const ContentCategory*> categories = catalog.CategoriesInOrder();
  FUZZ_CHECK(static_cast<int>(categories.size()) == catalog.categoryCount(), "every category is in the list");
  for (int c = 0; c < catalog.categoryCount(); ++c) {
    const ContentCategory* category = catalog.CategoryAt(c);
    FUZZ_CHECK(category != nullptr && category == categories[c] && category->index() == c,
               "a category's index is its position");
    FUZZ_CHECK(Terminated(category->name(), kCategoryNameSize), "a category name is terminated");
    FUZZ_CHECK(c == 0 || std::strcmp(categories[c - 1]->name(), category->name()) < 0,
               "categories are in order, each name once");
    const std::vector<const ContentEntry*> entries = category->EntriesInOrder();
    FUZZ_CHECK(static_cast<int>(entries.size()) == category->entryCount(), "every entry is in the list");
    for (int e = 0; e < category->entryCount(); ++e) {
      const ContentEntry* entry = category->EntryAt(e);
      FUZZ_CHECK(entry != nullptr && entry == entries[e] && entry->index == e, "an entry's index is its position");
      FUZZ_CHECK(Terminated(entry->name, kEntryNameSize) && Terminated(entry->objectName, kEntryNameSize) &&
                     Terminated(entry->path, kEntryPathSize),
                 "an entry's texts are terminated");
      FUZZ_CHECK(e == 0 || std::strcmp(entries[e - 1]->name, entry->name) <= 0, "entries are in order");
      FUZZ_CHECK(listed.count(entry->path) == 1, "only accepted OVL files are listed");
      FUZZ_CHECK(seen.insert(entry->path).second, "a file is listed once");
      const ContentLocation found = catalog.FindByContentId(entry->contentId1, entry->contentId2);
      FUZZ_CHECK(found.found() && catalog.EntryContentId1(found.categoryIndex, found.entryIndex) == entry->contentId1 &&
                     catalog.EntryContentId2(found.categoryIndex, found.entryIndex) == entry->contentId2,
                 "an entry's identity is found");
      CheckPreview(*entry);
    }
  }
  FUZZ_CHECK(seen.size() == listed.size(), "every accepted OVL file is listed");
  fuzz::Why("entries listed", std::to_string(seen.size()).c_str());
  const std::vector<std::string> before = Listing(catalog);
  catalog.Rebuild();
  FUZZ_CHECK(Listing(catalog) == before, "a rebuild lists the same");
  FUZZ_CHECK(fuzz::OpenDescriptorCount() == descriptors, "the previews leave no file open");

  for (auto it = written.rbegin(); it != written.rend(); ++it) std::remove(it->c_str());
  return 0;
}
