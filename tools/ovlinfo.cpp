// ovlinfo: shows and checks OVL content files.
//
//   ovlinfo [--json] FILE...          header, texts, icon mesh, preview and
//                                     every table entry with its datastream
//   ovlinfo --check [--json] FILE...  validates; one line per problem
//   ovlinfo --extract colour|alpha INDEX -o OUT FILE [--force]
//                                     writes one image: decoded as PNG for
//                                     OUT.png, the datastream as stored for
//                                     OUT.jpg / OUT.jpeg
//   ovlinfo --sheet FILE -o SHEET.png [--force]
//                                     a contact sheet: every view over a
//                                     checker with its index, the preview,
//                                     the icon mesh and the header texts
//
// Exit status: 0 fine, 1 a file could not be read or has problems, 2 usage.
// What was asked for goes to standard output (the listing, the check's
// findings, the JSON); errors go to standard error: a file that cannot be
// opened, or read as far as its header, is named there in every mode.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "build_version.h"
#include "contact_sheet.h"
#include "jpeg_datastream.h"
#include "ovl_format.h"
#include "ovl_inspect.h"
#include "platform/file_io.h"
#include "png_codec.h"

namespace {

namespace fs = std::filesystem;

const char kUsage[] =
    "usage: ovlinfo [--json] FILE...\n"
    "       ovlinfo --check [--json] FILE...\n"
    "       ovlinfo --extract colour|alpha INDEX -o OUT.png|OUT.jpg FILE [--force]\n"
    "       ovlinfo --sheet FILE -o SHEET.png [--force]\n";

const char kHelp[] =
    "\nShows and checks OVL content files.\n"
    "\noptions:\n"
    "  --json                 the listing or the check as JSON\n"
    "  --check                validate each FILE: one line per problem, or 'ok'\n"
    "  --extract SET INDEX    write image INDEX of the colour or alpha set: decoded for\n"
    "                         OUT.png, the datastream as stored for OUT.jpg or OUT.jpeg\n"
    "  -o OUT                 the file --extract writes\n"
    "  --sheet FILE -o SHEET  a contact sheet: every view over a checker with its\n"
    "                         index, the preview, the icon mesh and the header texts\n"
    "  --force                replace OUT when it exists\n"
    "  --version              show the version and exit\n"
    "  --help                 show this help\n"
    "\nexit status: 0 fine, 1 a file could not be read or has problems, 2 wrong command line\n";

// Returns the usage status itself, so a caller can print and leave in one step with return
// Usage(...).
int Usage(const std::string& problem) {
  std::fprintf(stderr, "ovlinfo: %s\n%s", problem.c_str(), kUsage);
  return 2;
}

// The error of a file that could not be inspected at all, or "". A JPEG
// datastream (a frame a render wrote as .ovl) is not content, but what it is
// is the listing's answer, not an error.
std::string InspectionError(const OvlInspection& in) {
  if (!in.opened) return "cannot open the file: " + in.openError;
  if (in.jpegDatastream) return {};
  if (!in.headerRead) return "too short for the header (" + std::to_string(in.fileSize) + " bytes)";
  return {};
}

// Works byte by byte. The cast to unsigned char is needed because std::tolower is undefined for
// negative values other than EOF, which a plain char above 0x7F may be.
std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Writes |bytes| to a new file beside |path| and renames it over |path|, so a
// failure leaves nothing half written.
bool WriteWhole(const std::string& path, const std::vector<std::uint8_t>& bytes, std::string* error) {
  const std::string temporary = path + ".part";
  // The x flag makes fopen fail if the .part file already exists, so two runs cannot write into
  // the same temporary file. That failure returns before the std::remove below, leaving the other
  // file untouched.
  std::FILE* f = std::fopen(temporary.c_str(), "wbx");
  if (!f) {
    *error = "cannot create " + temporary;
    return false;
  }
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fclose stands first in the expression so that the file is closed even after a short write. Its
  // result counts because buffered bytes may reach the disk only here, and the rename must not
  // follow a failed flush.
  ok = std::fclose(f) == 0 && ok;
  ok = ok && std::rename(temporary.c_str(), path.c_str()) == 0;
  if (!ok) {
    std::remove(temporary.c_str());
    *error = "cannot write " + path;
  }
  return ok;
}

int Extract(ImageSet set, int index, const std::string& file, const std::string& out, bool force) {
  const std::string ext = Lower(fs::path(out).extension().string());
  const bool png = ext == ".png";
  if (!png && ext != ".jpg" && ext != ".jpeg") return Usage("-o must name a .png, .jpg or .jpeg file");
  if (!force && fs::exists(out)) {
    std::fprintf(stderr, "ovlinfo: %s already exists (use --force to replace it)\n", out.c_str());
    return 1;
  }
  const char* setName = set == ImageSet::kColor ? "colour" : "alpha";
  // Only a regular file is content: a FIFO or a device named like one is
  // refused at once instead of waiting for a writer.
  const FileHandle opened = OpenRegularFileHandle(file.c_str());
  std::FILE* f = opened.get();
  if (!f) {
    std::fprintf(stderr, "ovlinfo: cannot open %s: %s\n", file.c_str(), OpenFailureText(errno));
    return 1;
  }
  std::string error;
  bool ok = false;
  const std::int64_t size = OvlFileSize(f);
  std::uint64_t offset = 0;
  if (!ReadImageTableEntry(f, set, index, &offset, &error)) {
    // error names the entry
  } else if (!LocateImage(f, set, index)) {
    error = std::string(setName) + " table entry " + std::to_string(index) + " names offset " +
            std::to_string(offset) + ", outside the file";
  } else if (png) {
    DecodedImage image;
    if (DecodeJpegAt(f, &image, &error)) {
      std::vector<std::uint8_t> rgb;
      int channels = image.components == 4 ? 4 : 3;
      if (image.components == 1) {
        rgb.resize(image.pixels.size() * 3);
        for (std::size_t p = 0; p < image.pixels.size(); ++p)
          rgb[3 * p] = rgb[3 * p + 1] = rgb[3 * p + 2] = image.pixels[p];
      }
      const std::uint8_t* pixels = image.components == 1 ? rgb.data() : image.pixels.data();
      if (image.components == 2) {
        error = "a two-component image cannot be written";
      } else {
        ok = WritePngFile(out.c_str(), pixels, static_cast<std::uint32_t>(image.width),
                          static_cast<std::uint32_t>(image.height), channels, &error);
      }
    }
  } else {
    const JpegScan scan = ScanJpegDatastream(f, static_cast<std::uint64_t>(size) - offset);
    if (!scan.ok) {
      error = scan.error;
    } else {
      std::vector<std::uint8_t> bytes(static_cast<std::size_t>(scan.length));
      if (!SeekOvlFile(f, offset) || std::fread(bytes.data(), 1, bytes.size(), f) != bytes.size())
        error = "short read of the datastream";
      else
        ok = WriteWhole(out, bytes, &error);
    }
  }
  if (!ok) {
    std::fprintf(stderr, "ovlinfo: %s: %s %d: %s\n", file.c_str(), setName, index, error.c_str());
    return 1;
  }
  std::printf("%s: %s image %d written to %s\n", file.c_str(), setName, index, out.c_str());
  return 0;
}

int Sheet(const std::string& file, const std::string& out, bool force) {
  if (Lower(fs::path(out).extension().string()) != ".png") return Usage("--sheet writes a .png file");
  if (!force && fs::exists(out)) {
    std::fprintf(stderr, "ovlinfo: %s already exists (use --force to replace it)\n", out.c_str());
    return 1;
  }
  ContactSheet sheet;
  std::string error;
  if (!MakeContactSheet(file, &sheet, &error)) {
    std::fprintf(stderr, "ovlinfo: %s\n", error.c_str());
    return 1;
  }
  if (!WritePngFile(out.c_str(), sheet.rgb.data(), static_cast<std::uint32_t>(sheet.width),
                    static_cast<std::uint32_t>(sheet.height), 3, &error)) {
    std::fprintf(stderr, "ovlinfo: %s\n", error.c_str());
    return 1;
  }
  for (const std::string& p : sheet.problems) std::fprintf(stderr, "ovlinfo: %s: %s\n", file.c_str(), p.c_str());
  std::printf("%s: contact sheet of %d views (%d x %d) written to %s\n", file.c_str(), sheet.viewsDrawn,
              sheet.width, sheet.height, out.c_str());
  return sheet.problems.empty() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    bool json = false, check = false, force = false, extract = false, sheet = false;
    std::string extractSet, out;
    long extractIndex = -1;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
      const std::string arg = argv[i];
      if (arg == "--json") {
        json = true;
      } else if (arg == "--check") {
        check = true;
      } else if (arg == "--force") {
        force = true;
      } else if (arg == "--sheet") {
        sheet = true;
      } else if (arg == "--help" || arg == "-h") {
        std::fputs(kUsage, stdout);
        std::fputs(kHelp, stdout);
        return 0;
      } else if (arg == "--version") {
        std::fputs(OvlVersionLine("ovlinfo").c_str(), stdout);
        return 0;
      } else if (arg == "--extract") {
        if (i + 2 >= argc) return Usage("--extract needs a set and an index");
        extract = true;
        extractSet = argv[++i];
        char* end = nullptr;
        const std::string indexText = argv[++i];
        extractIndex = std::strtol(indexText.c_str(), &end, 10);
        if (indexText.empty() || *end != '\0' || extractIndex < 0 || extractIndex > 0x7FFFFFFF)
          return Usage("bad image index \"" + indexText + "\"");
      } else if (arg == "-o") {
        if (i + 1 >= argc) return Usage("-o needs a file name");
        out = argv[++i];
      } else if (!arg.empty() && arg[0] == '-') {
        return Usage("unknown option " + arg);
      } else {
        files.push_back(arg);
      }
    }
    if (files.empty()) return Usage("no FILE given");

    if (sheet) {
      if (files.size() != 1 || out.empty()) return Usage("--sheet takes one FILE and -o SHEET.png");
      return Sheet(files[0], out, force);
    }
    if (extract) {
      if (files.size() != 1 || out.empty()) return Usage("--extract takes one FILE and -o OUT");
      if (extractSet != "colour" && extractSet != "color" && extractSet != "alpha")
        return Usage("the set is colour or alpha, not \"" + extractSet + "\"");
      return Extract(extractSet == "alpha" ? ImageSet::kAlpha : ImageSet::kColor,
                     static_cast<int>(extractIndex), files[0], out, force);
    }

    int status = 0;
    nlohmann::ordered_json all = nlohmann::ordered_json::array();
    for (const std::string& file : files) {
      const OvlInspection in = InspectOvlFile(file, check);
      if (!in.opened || !in.headerRead || !in.problems.empty()) status = 1;
      // A file that is there but too short is a finding of the check; one
      // that cannot be opened, or listed, is an error.
      const std::string error = InspectionError(in);
      const bool failed = !in.opened || (!check && !error.empty());
      if (failed) std::fprintf(stderr, "ovlinfo: %s: %s\n", file.c_str(), error.c_str());
      if (json) {
        all.push_back(InspectionToJson(in, check));
      } else if (check) {
        if (in.problems.empty()) std::printf("%s: ok\n", file.c_str());
        for (const std::string& p : in.problems) {
          if (!failed) std::printf("%s: %s\n", file.c_str(), p.c_str());
        }
      } else if (!failed) {
        std::fputs(InspectionToText(in).c_str(), stdout);
      }
    }
    // File names need not be UTF-8; bytes that are not become U+FFFD.
    if (json)
      std::printf("%s\n", all.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace).c_str());
    return status;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "ovlinfo: %s\n", e.what());
    return 1;
  }
}
