/*
 * Reads one OVL file into an OvlInspection and turns that record into JSON or plain text.
 * InspectOvlFile fills the record in stages and returns early when the file cannot be opened,
 * starts like a JPEG, or is too short for the header; flags in the record say how far it got, and
 * both renderers go by them. With checking on, a Checker runs last over the filled record, seeks
 * in the same open file to decode the images, and appends one line per finding to the problems
 * list.
 */
#include "ovl_inspect.h"

#include "platform/file_io.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <sstream>

namespace {

// Bounds the memory one line can take in a file without line feeds. A line of exactly 4096
// characters and then a line feed still counts as terminated; a 4097th character makes it too
// long.
constexpr std::size_t kRawLineCap = 4096;
// Further bad entries are only counted: 25 bad ones give 10 lines and then "... and 15 more bad
// entries".
constexpr int kProblemsShownPerTable = 10;

// Indexed like rawLines, in step with kLineLimits below.
const char* const kLineNames[4] = {"content type", "name", "line 3", "object name"};
const int kLineLimits[4] = {kOvlMaxTextLength, kOvlMaxTextLength, kOvlMaxLine3Length,
                            kOvlMaxTextLength};

// Keeps the text lines as stored, byte by byte, for the checks on length, carriage returns and
// missing line feeds. If the seek fails, neither the lines nor textEnd are set.
void ReadRawLines(std::FILE* file, OvlInspection* out) {
  std::uint64_t position = kOvlTextOffset;
  if (!SeekOvlFile(file, kOvlTextOffset)) return;
  for (RawTextLine& line : out->rawLines) {
    int c;
    while ((c = std::fgetc(file)) != EOF) {
      // Counts every byte taken, the line feed too, so that textEnd comes out one past the last
      // byte read.
      ++position;
      if (c == '\n') {
        // Tells an empty line, which is a lone line feed, from a line the file does not hold.
        line.terminated = true;
        break;
      }
      if (line.text.size() == kRawLineCap) {
        line.tooLong = true;
        break;
      }
      line.text.push_back(static_cast<char>(c));
    }
    // Without a line feed the start of the next line is unknown, so the remaining lines keep their
    // initial values. CheckTexts stops at the same line.
    if (!line.terminated) break;
  }
  out->textEnd = position;
}

std::string Hex(std::uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", v);
  return text;
}

// Keeps a text on one output line and its ends visible. The unsigned loop variable matters: as
// negative chars, bytes from 0x80 up would pass the test for control characters and be escaped;
// here they go through unchanged. A tab becomes \x09.
std::string Quoted(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '\r') {
      out += "\\r";
    } else if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\x%02X", c);
      out += esc;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// The walks of the datastreams named so far, by offset: entries that name
// the same datastream (every entry past angleCount names the plain-name
// image's, and a file may name one datastream from every entry) share its
// one walk, so the cost stays linear in the entries.
using ScanCache = std::map<std::uint64_t, JpegScan>;

// The entries of the table at |tableOffset|: read as far as the file holds
// the table (in one read), each with the scan of the datastream it names.
std::vector<TableEntryInfo> ReadEntries(std::FILE* file, std::uint64_t fileSize, std::uint64_t tableOffset,
                                        std::uint32_t count, ScanCache* scans) {
  std::vector<TableEntryInfo> entries;
  // Whole 8-byte entries between the table's start and the end of the file: a table at 900 in a
  // file of 1000 bytes has 12, with 4 bytes left over. The comparison comes first because the
  // unsigned subtraction would wrap for a table past the end.
  const std::uint64_t held = tableOffset < fileSize ? (fileSize - tableOffset) / 8 : 0;
  std::vector<std::uint64_t> offsets;
  // The count derives from the header, so it is cut to what the file can hold before anything is
  // read. The minimum is taken in 64 bits and is at most |count|, so the cast loses nothing.
  if (!ReadImageIndexTable(file, tableOffset, static_cast<std::uint32_t>(std::min<std::uint64_t>(count, held)),
                           &offsets)) {
    return entries;
  }
  entries.reserve(offsets.size());
  for (std::size_t i = 0; i < offsets.size(); ++i) {
    TableEntryInfo e;
    e.index = static_cast<int>(i);
    e.offset = offsets[i];
    // Only says that the first byte lies in the file; it also keeps the length passed to the scan
    // below above zero.
    e.inFile = e.offset < fileSize;
    if (e.inFile) {
      auto known = scans->find(e.offset);
      if (known == scans->end()) {
        JpegScan scan;
        // After a failed seek the default scan goes into the cache, and the offset is not tried
        // again.
        if (SeekOvlFile(file, e.offset)) scan = ScanJpegDatastream(file, fileSize - e.offset);
        known = scans->emplace(e.offset, std::move(scan)).first;
      }
      // A copy, because the entries outlive the cache, which is local to InspectOvlFile.
      e.scan = known->second;
    }
    entries.push_back(std::move(e));
  }
  return entries;
}

// How a value that is not a finite number is named in a problem line.
const char* NonFiniteName(double value) {
  // NaN has to be tested first: it compares false with 0 and would come out as "-infinity".
  if (std::isnan(value)) return "NaN";
  return value > 0 ? "+infinity" : "-infinity";
}

// A byte range of the file, |end| exclusive, with the words that name it in an overlap problem.
struct Region {
  std::uint64_t start, end;
  std::string name;
};

// Holds both pointers without owning them, so the file and the record must outlive it. Regions and
// decode results pile up in the members, so one object serves one run.
class Checker {
 public:
  Checker(std::FILE* file, OvlInspection* in) : file_(file), in_(in) {}

  // The checks add regions as they go, so CheckOverlaps must come last. The colour table goes
  // before the alpha table, so a datastream named by both is called after its colour entry.
  void Run() {
    const OvlHeader& h = in_->header;
    if (h.version != kOvlVersion) Problem("version is " + std::to_string(h.version) + ", must be 3");
    if (h.kind != 1 && h.kind != 3) Problem("kind is " + std::to_string(h.kind) + ", must be 1 or 3");
    const std::pair<const char*, double> sizes[] = {{"width", h.width},
                                                    {"height", h.height},
                                                    {"randomHeightMin", h.randomHeightMin},
                                                    {"randomHeightMax", h.randomHeightMax}};
    for (const auto& [field, value] : sizes)
      if (!std::isfinite(value)) Problem(std::string(field) + " is " + NonFiniteName(value) + ", must be a number");
    // False for NaN, which the loop above has already reported, so such a height gets one line
    // only.
    if (h.height == 0) Problem("height is 0");
    if (h.angleCount < 1) Problem("angleCount is " + std::to_string(h.angleCount) + ", must be at least 1");
    if (h.brightness < 0 || h.brightness > 100)
      Problem("brightness is " + std::to_string(h.brightness) + ", must be 0 to 100");
    CheckTexts();
    // Ends where ReadRawLines stopped, which is inside the texts when a line has no line feed.
    regions_.push_back({0, in_->textEnd, "the header and texts"});
    if (!in_->meshRead) {
      Problem("icon mesh: " + in_->meshError);
    } else {
      if (!std::isfinite(in_->mesh.scale))
        Problem(std::string("icon mesh: scale is ") + NonFiniteName(in_->mesh.scale) + ", must be a number");
      // A fixed part, then one record per point, one per face and one more: 8 points and 12 faces
      // take 21 records.
      const std::uint64_t size = kIconMeshFixedSize +
                                 (in_->mesh.points.size() + 1 + in_->mesh.faces.size()) * kIconMeshRecordSize;
      // Only a mesh that was read claims its bytes; a failed one has no known size to compare. The
      // preview below is handled the same way, and a partial one claims nothing.
      regions_.push_back({h.meshOffset, h.meshOffset + size, "the icon mesh"});
    }
    if (in_->preview != PreviewRead::kComplete) {
      Problem("preview: " + in_->previewError);
    } else {
      regions_.push_back({h.previewOffset, h.previewOffset + kPreviewBlockSize, "the preview"});
    }
    CheckTable(ImageSet::kColor, h.colorTableOffset, RequiredColourEntries(h.angleCount), in_->colour);
    CheckTable(ImageSet::kAlpha, h.alphaTableOffset, RequiredAlphaEntries(h.angleCount), in_->alpha);
    CheckOverlaps();
  }

 private:
  void Problem(const std::string& text) { in_->problems.push_back(text); }

  // Goes by the raw lines, not by the texts as the readers take them. One line can give two
  // problems, for its length and for a carriage return.
  void CheckTexts() {
    for (int k = 0; k < 4; ++k) {
      const RawTextLine& line = in_->rawLines[k];
      const std::string what = "text line " + std::to_string(k + 1) + " (" + kLineNames[k] + ")";
      // Tested before |terminated|, which is also false for such a line and would have it reported
      // as missing.
      if (line.tooLong) {
        Problem(what + " has no line feed within " + std::to_string(kRawLineCap) + " characters");
        return;
      }
      if (!line.terminated) {
        Problem(what + " is missing or ends without a line feed");
        return;
      }
      if (line.text.size() > static_cast<std::size_t>(kLineLimits[k]))
        Problem(what + " has " + std::to_string(line.text.size()) + " characters, at most " +
                std::to_string(kLineLimits[k]) + " are read");
      if (line.text.find('\r') != std::string::npos) Problem(what + " holds a carriage return");
    }
  }

  // Checks that the whole table fits, then its entries, then claims the bytes of the table and of
  // the datastreams it names. The entries hold only what the file had room for, so the fit is
  // worked out from |required|.
  void CheckTable(ImageSet set, std::uint64_t tableOffset, std::uint32_t required,
                  const std::vector<TableEntryInfo>& entries) {
    const std::string name = set == ImageSet::kColor ? "colour" : "alpha";
    const std::uint64_t size = static_cast<std::uint64_t>(in_->fileSize);
    // True when the plain-name image, not the number of angles, sets the size of the colour table.
    // The maximum with 0 keeps a negative angleCount from turning into a huge unsigned number: -1
    // would become 4294967295.
    const bool forPlainName =
        set == ImageSet::kColor &&
        required > static_cast<std::uint32_t>(std::max(in_->header.angleCount, 0));
    const std::string entryCount =
        std::to_string(required) +
        (forPlainName ? " entries needed for the plain-name image 180" : " entries");
    // Written as a subtraction, guarded by the first test, because adding the table's size to a
    // huge offset could wrap and seem to fit. With 1000 bytes and a table at 900, 12 entries (96
    // bytes) fit and 13 (104 bytes) do not.
    if (tableOffset > size || 8 * std::uint64_t{required} > size - tableOffset) {
      Problem(name + " table (" + entryCount + ") at " + std::to_string(tableOffset) +
              " does not fit in the file (" + std::to_string(size) + " bytes)");
    } else {
      regions_.push_back({tableOffset, tableOffset + 8 * std::uint64_t{required},
                          "the " + name + " table (" + entryCount + ")"});
    }
    // The loop goes on past the cap so that the number of hidden problems is exact.
    int shown = 0, hidden = 0;
    for (const TableEntryInfo& e : entries) {
      std::string problem = EntryProblem(e);
      if (problem.empty()) continue;
      if (shown < kProblemsShownPerTable) {
        Problem(name + " table entry " + std::to_string(e.index) + " (offset " +
                std::to_string(e.offset) + "): " + problem);
        ++shown;
      } else {
        ++hidden;
      }
    }
    if (hidden > 0)
      Problem("... and " + std::to_string(hidden) + " more bad entries in the " + name + " table");
    // Each distinct datastream is one region, named after its first entry.
    for (const TableEntryInfo& e : entries)
      if (e.inFile && e.scan.ok && !named_.count(e.offset)) {
        // Shared by both tables: without it, a datastream named twice would be entered twice and
        // reported as overlapping itself.
        named_[e.offset] = true;
        regions_.push_back({e.offset, e.offset + e.scan.length,
                            "the datastream of " + name + " entry " + std::to_string(e.index)});
      }
  }

  // Goes from the cheapest test to the dearest and returns the first problem, or an empty string
  // for a good entry. The decode runs once per offset, however many entries name it.
  std::string EntryProblem(const TableEntryInfo& e) {
    if (!e.inFile) return "past the end of the file";
    if (!e.scan.ok) return e.scan.error;
    std::string why;
    if (!IsOvlDatastreamForm(e.scan, &why)) return why;
    auto known = decoded_.find(e.offset);
    if (known == decoded_.end()) {
      DecodedImage image;
      std::string error;
      if (!SeekOvlFile(file_, e.offset) || !DecodeJpegAt(file_, &image, &error)) {
        // An empty string in the cache means the image decodes, so a failure that left no text,
        // such as a failed seek, must be given one.
        if (error.empty()) error = "cannot be positioned";
      } else {
        // Drops whatever the decoder may have written on success, which would otherwise be cached
        // as a problem.
        error.clear();
      }
      known = decoded_.emplace(e.offset, error).first;
    }
    return known->second;
  }

  // Comparing neighbours alone would miss overlaps: with 0 to 100, 10 to 20 and 50 to 60, the
  // third does not touch the second but lies inside the first. A region that starts exactly where
  // another ends does not overlap it.
  void CheckOverlaps() {
    std::sort(regions_.begin(), regions_.end(),
              [](const Region& a, const Region& b) { return a.start < b.start; });
    // Against the region that reaches furthest so far: any later region that
    // starts before its end overlaps it.
    const Region* reach = nullptr;
    for (const Region& r : regions_) {
      // An empty region holds no bytes to share, such as the alpha table when angleCount is 0 or
      // less.
      if (r.end == r.start) continue;
      if (reach && r.start < reach->end)
        Problem(r.name + " (bytes " + std::to_string(r.start) + " to " + std::to_string(r.end) +
                ") overlaps " + reach->name + " (bytes " + std::to_string(reach->start) + " to " +
                std::to_string(reach->end) + ")");
      // |reach| points into regions_, which must not grow during this loop. On equal ends the
      // earlier region stays.
      if (!reach || r.end > reach->end) reach = &r;
    }
  }

  std::FILE* file_;
  OvlInspection* in_;
  std::vector<Region> regions_;
  // Offsets that already have a region; only the presence of the key counts.
  std::map<std::uint64_t, bool> named_;
  std::map<std::uint64_t, std::string> decoded_;  // offset -> decode problem ("" decodes)
};

const char* PreviewName(PreviewRead p) {
  switch (p) {
    case PreviewRead::kComplete: return "complete";
    case PreviewRead::kPartial: return "partial";
    case PreviewRead::kNoFile: return "unreadable";
  }
  // Reached only by a value outside the enumerators.
  return "unreadable";
}

// An entry has either its size and dimensions or an "error". The error is the scan's; decode
// failures found by the Checker appear only among the problems.
nlohmann::ordered_json EntriesToJson(const std::vector<TableEntryInfo>& entries) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const TableEntryInfo& e : entries) {
    nlohmann::ordered_json j = {{"index", e.index}, {"offset", e.offset}};
    if (e.inFile && e.scan.ok) {
      j["size"] = e.scan.length;
      j["width"] = e.scan.width;
      j["height"] = e.scan.height;
      j["components"] = e.scan.components;
    } else {
      j["error"] = e.inFile ? e.scan.error : "past the end of the file";
    }
    list.push_back(j);
  }
  return list;
}

// A null entry stands for a row that this table does not have but the other one does.
std::string EntryText(const TableEntryInfo* e) {
  if (!e) return "-";
  std::ostringstream out;
  out << "@" << e->offset;
  if (!e->inFile) {
    out << " past the end";
  } else if (!e->scan.ok) {
    out << " " << e->scan.error;
  } else {
    out << " " << e->scan.length << " bytes " << e->scan.width << " x " << e->scan.height << " x "
        << e->scan.components;
  }
  return out.str();
}

}  // namespace

// Looks for the JPEG start-of-image marker (FF D8) and the FF that opens the next marker; a file
// under 3 bytes is not one. The position is set back to the start whatever the answer.
bool IsJpegDatastream(std::FILE* file) {
  std::uint8_t start[3] = {};
  const bool jpeg = std::fseek(file, 0, SEEK_SET) == 0 && std::fread(start, 1, 3, file) == 3 && start[0] == 0xFF &&
                    start[1] == 0xD8 && start[2] == 0xFF;
  std::fseek(file, 0, SEEK_SET);
  return jpeg;
}

// The dimensions are left out when the scan has no width, and the scan's error is added when it
// did not succeed.
std::string JpegDatastreamText(const JpegScan& scan) {
  std::ostringstream out;
  out << "a JPEG datastream";
  if (scan.width > 0) out << " of " << scan.width << " x " << scan.height << " pixels, " << scan.components << " components";
  if (!scan.ok) out << " (" << scan.error << ")";
  out << ", not an OVL container (ovl.bmi writes rendered frames named .ovl so); open it as a JPEG file";
  return out.str();
}

// The table must reach the plain-name image even with few angles, so the result is at least
// kPlainNameImageIndex + 1, also for a zero or negative angleCount.
std::uint32_t RequiredColourEntries(std::int32_t angleCount) {
  return static_cast<std::uint32_t>(std::max(angleCount, kPlainNameImageIndex + 1));
}

// There is no plain-name minimum here. A negative count gives 0; cast directly, -5 would become
// 4294967291.
std::uint32_t RequiredAlphaEntries(std::int32_t angleCount) {
  return static_cast<std::uint32_t>(std::max(angleCount, 0));
}

// With |check|, each early return adds its own problem, so an empty problems list means that the
// Checker ran and found nothing. Without it the list stays empty whatever the file holds.
OvlInspection InspectOvlFile(const std::string& path, bool check) {
  OvlInspection in;
  in.path = path;
  // Only a regular file is content: a FIFO or a device named like one is
  // refused at once instead of waiting for a writer.
  const FileHandle file = OpenRegularFileHandle(path.c_str());
  if (!file) {
    // errno has to be read before any other call can overwrite it.
    in.openError = OpenFailureText(errno);
    if (check) in.problems.push_back("cannot open the file: " + in.openError);
    return in;
  }
  in.opened = true;
  in.fileSize = OvlFileSize(file.get());
  std::string error;
  // Comes before the header is read, since the bytes of a JPEG would otherwise be taken as header
  // fields.
  if (IsJpegDatastream(file.get())) {
    in.jpegDatastream = true;
    // A negative size is raised to 0 first; the cast would make it an enormous limit.
    in.jpeg = ScanJpegDatastream(file.get(), static_cast<std::uint64_t>(std::max<std::int64_t>(in.fileSize, 0)));
    if (check) in.problems.push_back(JpegDatastreamText(in.jpeg));
    return in;
  }
  // A negative size stops here too, so the unsigned casts of fileSize further on, also in the
  // Checker, keep its value.
  in.headerRead = in.fileSize >= 0 && ReadOvlHeader(file.get(), &in.header, &error);
  if (!in.headerRead) {
    if (check) in.problems.push_back("too short for the header (" + std::to_string(in.fileSize) + " bytes)");
    return in;
  }
  ReadOvlTextLines(file.get(), &in.texts);
  // Reads the same lines a second time, as stored, and sets textEnd for the overlap check.
  ReadRawLines(file.get(), &in);
  in.meshRead = ReadIconMeshBlock(path.c_str(), &in.mesh, &in.meshError);
  // Only the outcome and the error text are kept; the preview's bytes are dropped on return.
  std::vector<std::uint8_t> preview(kPreviewBlockSize);
  in.preview = ReadPreviewBlock(path.c_str(), preview.data(), &in.previewError);
  const auto size = static_cast<std::uint64_t>(in.fileSize);
  // One cache for both tables, so a datastream named from each is scanned once.
  ScanCache scans;
  in.colour = ReadEntries(file.get(), size, in.header.colorTableOffset,
                          RequiredColourEntries(in.header.angleCount), &scans);
  in.alpha = ReadEntries(file.get(), size, in.header.alphaTableOffset,
                         RequiredAlphaEntries(in.header.angleCount), &scans);
  if (check) Checker(file.get(), &in).Run();
  return in;
}

// The keys depend on how far the inspection got, so a reader of the JSON must expect missing ones.
// |check| should match the value given to InspectOvlFile: if nothing was checked, the empty list
// would yield "ok": true.
nlohmann::ordered_json InspectionToJson(const OvlInspection& in, bool check) {
  nlohmann::ordered_json j = {{"file", in.path}, {"opened", in.opened}};
  if (in.opened) j["fileSize"] = in.fileSize;
  if (!in.opened) j["openError"] = in.openError;
  if (in.jpegDatastream) {
    j["jpegDatastream"] = {{"complete", in.jpeg.ok}, {"width", in.jpeg.width}, {"height", in.jpeg.height},
                           {"components", in.jpeg.components}, {"about", JpegDatastreamText(in.jpeg)}};
  }
  if (in.headerRead) {
    const OvlHeader& h = in.header;
    j["header"] = {{"version", h.version},
                   {"kind", h.kind},
                   {"contentId1", h.contentId1},
                   {"contentId2", h.contentId2},
                   {"width", h.width},
                   {"height", h.height},
                   {"randomHeightMin", h.randomHeightMin},
                   {"randomHeightMax", h.randomHeightMax},
                   {"angleCount", h.angleCount},
                   {"brightness", h.brightness},
                   {"meshOffset", h.meshOffset},
                   {"previewOffset", h.previewOffset},
                   {"colorTableOffset", h.colorTableOffset},
                   {"alphaTableOffset", h.alphaTableOffset}};
    // Texts as the readers take them; line 3 as stored. Bytes outside ASCII
    // are kept as Latin-1 so that the JSON stays valid UTF-8.
    auto latin1 = [](const std::string& s) {
      std::string out;
      for (unsigned char c : s) {
        if (c < 0x80) {
          out += static_cast<char>(c);
        } else {
          // Two UTF-8 bytes for one Latin-1 byte: 0xE9 gives 0xC3 (top two bits) and 0xA9 (low six
          // bits).
          out += static_cast<char>(0xC0 | (c >> 6));
          out += static_cast<char>(0x80 | (c & 0x3F));
        }
      }
      return out;
    };
    j["texts"] = {{"contentType", latin1(in.texts.contentType)},
                  {"name", latin1(in.texts.name)},
                  {"line3", latin1(in.rawLines[2].text)},
                  {"objectName", latin1(in.texts.objectName)}};
    if (in.meshRead) {
      j["iconMesh"] = {{"points", in.mesh.points.size()},
                       {"faces", in.mesh.faces.size()},
                       {"scale", in.mesh.scale},
                       {"centerOffset", in.mesh.centerOffset}};
    } else {
      j["iconMesh"] = {{"error", in.meshError}};
    }
    j["preview"] = PreviewName(in.preview);
    j["colour"] = EntriesToJson(in.colour);
    j["alpha"] = EntriesToJson(in.alpha);
  }
  if (check) {
    j["problems"] = in.problems;
    j["ok"] = in.problems.empty();
  }
  return j;
}

// Stops after the first stage that failed. The problems list is not printed here, so a caller that
// checked has to show it itself.
std::string InspectionToText(const OvlInspection& in) {
  std::ostringstream out;
  out << in.path << "\n";
  if (!in.opened) {
    out << "  cannot open the file: " << in.openError << "\n";
    return out.str();
  }
  if (in.jpegDatastream) {
    out << "  " << JpegDatastreamText(in.jpeg) << "\n";
    return out.str();
  }
  if (!in.headerRead) {
    out << "  too short for the header (" << in.fileSize << " bytes)\n";
    return out.str();
  }
  const OvlHeader& h = in.header;
  out << "  size " << in.fileSize << " bytes\n"
      << "  version " << h.version << ", kind " << h.kind << "\n"
      << "  contentId1 " << Hex(h.contentId1) << ", contentId2 " << Hex(h.contentId2) << "\n"
      << "  width " << h.width << ", height " << h.height << ", random height " << h.randomHeightMin
      << " to " << h.randomHeightMax << "\n"
      << "  angleCount " << h.angleCount << ", brightness " << h.brightness << "\n"
      << "  meshOffset " << h.meshOffset << ", previewOffset " << h.previewOffset
      << ", colorTableOffset " << h.colorTableOffset << ", alphaTableOffset " << h.alphaTableOffset
      << "\n"
      << "  content type " << Quoted(in.texts.contentType) << "\n"
      << "  name " << Quoted(in.texts.name) << "\n"
      << "  line 3 " << Quoted(in.rawLines[2].text) << "\n"
      << "  object name " << Quoted(in.texts.objectName) << "\n";
  if (in.meshRead) {
    out << "  icon mesh: " << in.mesh.points.size() << " points, " << in.mesh.faces.size()
        << " faces, scale " << in.mesh.scale << ", centerOffset " << in.mesh.centerOffset << "\n";
  } else {
    out << "  icon mesh: " << in.meshError << "\n";
  }
  out << "  preview: " << PreviewName(in.preview) << "\n";
  out << "  images (index: colour | alpha; offset, size, width x height x components):\n";
  // The tables can differ in length, since the colour table has a minimum that the alpha table
  // lacks; the shorter one shows "-" in the extra rows.
  const std::size_t rows = std::max(in.colour.size(), in.alpha.size());
  for (std::size_t i = 0; i < rows; ++i) {
    out << "    " << i << ": " << EntryText(i < in.colour.size() ? &in.colour[i] : nullptr) << " | "
        << EntryText(i < in.alpha.size() ? &in.alpha[i] : nullptr) << "\n";
  }
  return out.str();
}
