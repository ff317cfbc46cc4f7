// "catalog": the content catalogue as the figure plug-in builds it from the
// session's map paths, with the same catalogue code (library/), and every
// file or map path it left out, with the reason.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands.h"
#include "content_catalog.h"
#include "host_session.h"

namespace fs = std::filesystem;

namespace {

// Owned copies of the two C strings a scan callback receives, so an entry stays readable after the
// callback returns. Neither pointer may be null, because std::string is built from it.
struct Skip {
  std::string what, why;
};

class SkipList : public ContentScanObserver {
 public:
  void Skipped(const char* what, const char* why) override { skips.push_back({what, why}); }
  std::vector<Skip> skips;
};

// Turns each --map-path value into an absolute folder in the order given, against the current
// directory of the moment. The normalising works on the text alone: with /work as the current
// directory, "maps/../b" becomes "/work/b" whether or not it exists.
std::vector<SceneMapPath> CatalogMapPaths(const ParsedArgs& args) {
  std::vector<SceneMapPath> dirs;
  for (const std::string& d : args.Values("--map-path")) {
    if (d.empty()) throw UsageError("--map-path: expected a folder");
    dirs.push_back({fs::absolute(fs::path(d)).lexically_normal().string(), false});
  }
  return dirs;
}

// RunCommand-style callers call this entry without a null test, unlike mapPaths, so a command with
// nothing to check still supplies a function.
void CheckCatalog(const ParsedArgs&) {}

// Pads to eight upper-case digits, so 0x1A2B gives "0x00001A2B"; those ten characters and the
// terminator fit the buffer.
std::string Hex(std::uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", v);
  return text;
}

// Scans once, then prints either JSON or text from the same catalogue and skip list. Skipped files
// do not change the exit status.
int RunCatalog(const ParsedArgs& args, HostSession& host) {
  ContentCatalog catalog;
  SkipList skipped;
  // The scan gets only the observer, not the folders in the arguments; those are handed over
  // through CatalogMapPaths. The skip list is filled during this call, so the output has to come
  // after it.
  catalog.Scan(&skipped);

  if (args.Has("--json")) {
    nlohmann::ordered_json out;
    // Set to an array explicitly, here and for the lists below, because an untouched JSON value
    // would print as null instead of [] when there is nothing to list.
    out["mapPaths"] = nlohmann::ordered_json::array();
    for (const SceneMapPath& m : host.MapPaths()) out["mapPaths"].push_back(m.folder);
    out["categories"] = nlohmann::ordered_json::array();
    for (const ContentCategory* category : catalog.CategoriesInOrder()) {
      nlohmann::ordered_json c;
      c["index"] = category->index();
      c["name"] = category->name();
      c["entries"] = nlohmann::ordered_json::array();
      for (const ContentEntry* e : category->EntriesInOrder()) {
        // A list made of name and value pairs becomes one JSON object. The identity words stay
        // plain numbers here, so 255 prints as 255, where the text output shows 0x000000FF.
        c["entries"].push_back({{"index", e->index},
                                {"name", e->name},
                                {"objectName", e->objectName},
                                {"file", e->path},
                                {"contentId1", e->contentId1},
                                {"contentId2", e->contentId2},
                                {"angleCount", e->angleCount},
                                {"height", e->height},
                                {"width", e->width},
                                {"randomHeightMin", e->randomHeightMin},
                                {"randomHeightMax", e->randomHeightMax},
                                {"brightness", e->brightness}});
      }
      out["categories"].push_back(c);
    }
    out["skipped"] = nlohmann::ordered_json::array();
    // The target is already an array, so these two pairs are appended as one object rather than
    // read as a member to insert.
    for (const Skip& s : skipped.skips) out["skipped"].push_back({{"file", s.what}, {"why", s.why}});
    // Texts need not be UTF-8; bytes that are not become U+FFFD.
    std::printf("%s\n", out.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace).c_str());
    return kExitOk;
  }

  std::printf("map paths:\n");
  for (const SceneMapPath& m : host.MapPaths()) std::printf("  %s\n", m.folder.c_str());
  int entries = 0;
  for (const ContentCategory* category : catalog.CategoriesInOrder()) {
    std::printf("%d %s (%d entr%s)\n", category->index(), category->name(), category->entryCount(),
                category->entryCount() == 1 ? "y" : "ies");
    for (const ContentEntry* e : category->EntriesInOrder()) {
      std::printf("  %d %s: %s\n      ids %s %s, %d images, height %g, random %g to %g\n", e->index, e->name, e->path,
                  Hex(e->contentId1).c_str(), Hex(e->contentId2).c_str(), e->angleCount, e->height,
                  e->randomHeightMin, e->randomHeightMax);
      ++entries;
    }
  }
  // The shared stem takes "y" for exactly one and "ies" otherwise, zero included: one category
  // with three entries prints "1 category, 3 entries; 0 skipped".
  std::printf("%d categor%s, %d entr%s; %zu skipped\n", catalog.categoryCount(),
              catalog.categoryCount() == 1 ? "y" : "ies", entries, entries == 1 ? "y" : "ies", skipped.skips.size());
  for (const Skip& s : skipped.skips) std::printf("skipped %s: %s\n", s.what.c_str(), s.why.c_str());
  return kExitOk;
}

}  // namespace

// The table is static, so the returned reference stays valid. Both operand limits are 0, which
// makes ParseCommandArgs refuse any operand. The empty value name makes --json a switch, while
// --map-path takes a value and is read back with Values, so repeats are kept.
const std::vector<Command>& CatalogCommands() {
  static const std::vector<Command> commands = {
      {{"catalog", "", 0, 0, "the content catalogue as the figure plug-in builds it",
        "Scans the session's map paths (--map-path folders first, then the host directory's [BitmapDirs]) with the "
        "figure plug-in's own catalogue code and lists its categories and their entries in the order of the "
        "\"Content Type\" rollup, with each entry's file, identity words, image count, height and random range, then "
        "every file and map path the scan left out and why.",
        {{"--json", "", "print the catalogue as JSON"},
         {"--map-path", "DIR", "also search DIR, before the host directory's map paths (repeatable)"}}},
       CheckCatalog,
       RunCatalog,
       CatalogMapPaths},
  };
  return commands;
}
