// ovlpack: makes OVL content files.
//
//   ovlpack [options] -o OUT.ovl SOURCE
//       SOURCE is a folder of photographs or a JSON manifest (see
//       content_pack.h for its keys).
//   ovlpack batch DIR -o OUTDIR [options]
//       one subject per subfolder of DIR, each with a subject.json.
//   ovlpack bake MODEL -o OUT.ovl [--views N] [--size WxH] [--height H] ...
//       renders a 3D model's ring of views (model_bake.h).
//   ovlpack sample -o DIR [--angles N] [--size WxH] [--quality Q] [--force]
//       writes the synthetic sample subjects into DIR.
//
// Exit status: 0 done; 1 the content could not be made or written (in a
// batch: any subject failed); 2 the command line or an input file is wrong.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "build_version.h"
#include "content_pack.h"
#include "model_bake.h"
#include "model_import.h"
#include "ovl_writer.h"
#include "sample_subjects.h"

namespace {

namespace fs = std::filesystem;

// Makes OVL files from photographs, a JSON manifest, a 3D model or the sample subjects, in one of
// four runs that main picks by the first argument. A pack or a batch takes settings from a folder
// listing or a manifest, merges in the command line's and, in a batch, those of subject.json, and
// gives the result to PackOne, which builds the content and writes it. A bake picks out its own
// options, sends the rest through the same command line parser, then reads the model, renders it
// and writes. Content is complete in memory before WriteOvlFile is called, and each run returns
// the exit status.
const char kSynopsis[] =
    "usage: ovlpack [options] -o OUT.ovl SOURCE\n"
    "       ovlpack batch DIR -o OUTDIR [options]\n"
    "       ovlpack bake MODEL -o OUT.ovl [--views N] [--size WxH] [--height H] [bake options]\n"
    "       ovlpack sample -o DIR [--angles N] [--size WxH] [--quality Q] [--force]\n";

// Worked example of the view formula, for N = 4: images 0 to 4 are seen from 450, 360, 270, 180
// and 90 degrees, which is +Y (the back), +X (the left), -Y (the front), -X (the right) and +Y
// again.
const char kUsage[] =
    "SOURCE: a folder of N photographs taken at equal steps around the subject (colour_<i> with\n"
    "  alpha_<i> masks, or any .jpg .jpeg .png .tif .tiff files in name order, NAME_mask.EXT the\n"
    "  mask of NAME.EXT), or a JSON manifest. JPEG, PNG (8 or 16 bits, with or without alpha)\n"
    "  and TIFF are read through OpenImageIO.\n"
    "Views: the N photographs become N + 1 images, the last repeating the first, because the\n"
    "  figure object spreads a file's images over a full turn with the first and the last at one\n"
    "  direction. Image i (photograph i) is seen from 450 - i * 360 / N degrees counter-clockwise\n"
    "  from +X, the subject facing -Y: image 0 the back, N/4 its left (from +X), N/2 the front,\n"
    "  3N/4 its right. Photograph i must be taken from there.\n"
    "\n"
    "options (override the manifest):\n"
    "  --angles-from-names   each photograph's angle is the last number of its name\n"
    "                        (anna_045.png: 45; 0 the back, 90 the left, 180 the front); image k\n"
    "                        of a ring of N steps shows the photograph nearest to k * 360 / N\n"
    "  --views N             the ring's steps with --angles-from-names (default 360 / the\n"
    "                        smallest gap between two angles)\n"
    "  masks: mask files when the folder or manifest has them, else\n"
    "  --key-colour R,G,B    a uniform backdrop of that colour, keyed with soft edges:\n"
    "  --key-tolerance T     RGB distance up to T is backdrop, from 2T subject (default 40)\n"
    "  --plate FILE          a photograph of the empty set (same camera); --key-tolerance applies\n"
    "                        else the photographs' alpha channel\n"
    "  --align               crop every view to one box around the subject (the union of the\n"
    "                        masks' columns; rows from each view's feet up by the tallest view's\n"
    "                        subject height) and scale all views by one factor, so the subject's\n"
    "                        height fills the image and the feet are its bottom row in every\n"
    "                        view; the header's width is then --height times the aligned\n"
    "                        images' width / height\n"
    "  --align-height PX     the aligned images' height (default the photographs')\n"
    "  --type TEXT --name TEXT --line3 TEXT --object-name TEXT   the four text lines\n"
    "  --kind 1|3 --id1 N --id2 N --height H --width W --random-min H --random-max H\n"
    "  --brightness 0-100 --quality 1-100 --mesh FILE.obj --center-offset PERCENT\n"
    "  --force   replace an existing output file\n"
    "\n"
    "batch: every subfolder of DIR is one subject: its photographs and a subject.json of\n"
    "  {\"category\": TEXT, \"name\": TEXT, \"height\": H, \"random\": [MIN, MAX]} (and any manifest\n"
    "  key), written to OUTDIR/<subfolder>.ovl; the options above apply to every subject. One\n"
    "  line per subject; exit status 1 when any failed.\n"
    "\n"
    "bake: renders a 3D model read through Assimp (glTF 2.0 .gltf/.glb, OBJ, FBX, COLLADA, PLY, STL,\n"
    "  ...) with its base colours, base-colour textures and alpha, as the ring of views above:\n"
    "  N + 1 images, image i seen from 450 - i * 360 / N degrees, the model's front (glTF's +Z,\n"
    "  with +Y up) towards -Y. Orthographic and level, one key light from above the camera's\n"
    "  left shoulder and an ambient term, turning with the camera; mask from coverage,\n"
    "  anti-aliased by supersampling. The model turns about the middle of its box in plan, its\n"
    "  height fills the images (unless it is too wide for them), its feet on the bottom edge.\n"
    "  --views N             ring steps, 1 to 3600 (default 360)\n"
    "  --size WxH            each image in pixels, 8 to 4096 a side (default 256x512)\n"
    "  --height H            the model's height in the scene (default its own, in its units)\n"
    "  --supersample S       samples per pixel along each axis, 1 to 8 (default 4)\n"
    "  --up y|z              the model's up axis as Assimp hands it over (default y; z for a\n"
    "                        model made with +Z up and its front towards -Y)\n"
    "  --turn DEGREES        turn the model about its up axis first (counter-clockwise from above)\n"
    "  and the text, header and --quality --force options above (not the photographs' ones)\n";

// Printed by --help alone, between the synopsis and the options; Usage leaves it out.
const char kDescription[] =
    "\nMakes OVL content files: one from a folder of photographs or a JSON manifest, one\n"
    "baked from a 3D model, or the synthetic sample subjects.\n\n";

// Also for --help alone. It continues the option list that ends kUsage, so it has to be printed
// straight after it.
const char kHelpEnd[] =
    "  --version  show the version and exit\n"
    "  --help     show this help\n"
    "\nexit status: 0 done, 1 the content could not be made or written, 2 wrong command line or input file\n";

// Returns the status as well as printing, so a caller can end with "return Usage(...)". The
// problem goes in as an argument and not as the format, so a % in a user's file name is printed as
// it stands.
int Usage(const std::string& problem) {
  std::fprintf(stderr, "ovlpack: %s\n%s%s", problem.c_str(), kSynopsis, kUsage);
  return 2;
}

// Takes the whole text or nothing: "1.5" passes, "1.5m" stops at the m and fails. strtod also
// reads "inf" and "nan", which pass here, so a caller that needs a finite number must test for it.
// *out is written even when the result is false.
bool ParseNumber(const std::string& text, double* out) {
  char* end = nullptr;
  // strtod sets errno on overflow but does not clear it on success, so an old value would make a
  // good number fail.
  errno = 0;
  *out = std::strtod(text.c_str(), &end);
  // The test for empty text is needed: strtod then converts nothing and leaves end on the
  // terminating zero, which looks like a full read of 0.
  return !text.empty() && *end == '\0' && errno == 0;
}

// Accepts low to high, both included. Base 0 lets the prefix choose the base: "0x10" is 16, "010"
// is 8 and "10" is 10. *out may hold a refused value, so it is to be read only after true.
bool ParseInteger(const std::string& text, long long low, long long high, long long* out) {
  char* end = nullptr;
  errno = 0;
  *out = std::strtoll(text.c_str(), &end, 0);
  // A number too large for long long comes back clamped with errno set, so it is refused even
  // where the clamped value would lie inside the range.
  return !text.empty() && *end == '\0' && errno == 0 && *out >= low && *out <= high;
}

// Writes one file per entry of SampleSubjects, all with the same options. It starts at argv[2],
// after the word "sample", and has a parser of its own because its options are not manifest keys.
int RunSample(int argc, char** argv) {
  SampleOptions options;
  std::string outDir;
  bool force = false;
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    // Each option with a value asks for this first, so one that stands last on the line falls
    // through to the final else and is reported there as incomplete.
    const bool hasValue = i + 1 < argc;
    long long n = 0;
    if (arg == "-o" && hasValue) {
      outDir = argv[++i];
    } else if (arg == "--angles" && hasValue) {
      if (!ParseInteger(argv[++i], 1, 100000, &n)) return Usage("--angles takes 1 to 100000");
      options.angleCount = static_cast<int>(n);
    } else if (arg == "--quality" && hasValue) {
      if (!ParseInteger(argv[++i], 1, 100, &n)) return Usage("--quality takes 1 to 100");
      options.quality = static_cast<int>(n);
    } else if (arg == "--size" && hasValue) {
      if (std::sscanf(argv[++i], "%dx%d", &options.width, &options.height) != 2 || options.width < 8 ||
          options.height < 8 || options.width > 4096 || options.height > 4096)
        return Usage("--size takes WxH, each 8 to 4096");
    } else if (arg == "--force") {
      force = true;
    } else {
      return Usage("unknown or incomplete option " + arg);
    }
  }
  if (outDir.empty()) return Usage("sample needs -o DIR");
  std::error_code ec;
  fs::create_directories(outDir, ec);
  // A folder that exists already is not an error for create_directories, so ec is set only when
  // the folder could not be made.
  if (ec) {
    std::fprintf(stderr, "ovlpack: cannot create %s: %s\n", outDir.c_str(), ec.message().c_str());
    return 1;
  }
  const auto& subjects = SampleSubjects();
  for (std::size_t s = 0; s < subjects.size(); ++s) {
    const std::string path = (fs::path(outDir) / (std::string(subjects[s].fileStem) + ".ovl")).string();
    OvlContent content;
    std::string error;
    // The order matters: content is written only when MakeSampleContent succeeded, and either call
    // leaves its reason in error. The first failure ends the run, and the files written before it
    // stay.
    if (!MakeSampleContent(static_cast<int>(s), options, &content, &error) ||
        !WriteOvlFile(path.c_str(), content, force, nullptr, &error)) {
      std::fprintf(stderr, "ovlpack: %s: %s\n", path.c_str(), error.c_str());
      return 1;
    }
    std::printf("%s: %s \"%s\", %d views\n", path.c_str(), subjects[s].contentType, subjects[s].name,
                options.angleCount);
  }
  return 0;
}

// The command line of a pack or a batch: settings that override the
// manifest's, the output, the operands.
struct PackCommandLine {
  // Keyed by manifest key and holding only what the line named, so that merging leaves the
  // source's other values alone. It starts as {} and not as null because update throws when its
  // argument is not an object.
  nlohmann::json settings = nlohmann::json::object();
  std::string out;
  // Arguments that are neither options nor their values, in the order given. The parser accepts
  // any number of them; each run checks the count it needs.
  std::vector<std::string> operands;
  // Kept out of settings because it concerns the output file and is handed to WriteOvlFile, not to
  // the packing.
  bool force = false;
};

// Parses argv[first...]; false with |problem| set on a usage error.
bool ParsePackCommandLine(int argc, char** argv, int first, PackCommandLine* cl, std::string* problem) {
  // Options that take a value, with the manifest key they set; switches set
  // their key to true.
  struct Option {
    const char* flag;
    const char* key;
    // Decides how the value is read and which JSON type is stored: a string, a double, an integer,
    // an array of three integers, or true for a switch, which takes no value.
    enum { kText, kNumber, kInteger, kColour, kSwitch } type;
    // Inclusive limits, read for kInteger alone; the zeros in the other rows have no effect.
    long long low, high;
  };
  // A new option that only sets a manifest key needs just a row here. Both spellings of the key
  // colour share one key, so when both are given the later one counts. RunBake takes --views out
  // before this table sees it, so the row's limit holds for packs and batches.
  static const Option kOptions[] = {
      {"--type", "type", Option::kText, 0, 0},
      {"--name", "name", Option::kText, 0, 0},
      {"--line3", "line3", Option::kText, 0, 0},
      {"--object-name", "objectName", Option::kText, 0, 0},
      {"--mesh", "mesh", Option::kText, 0, 0},
      {"--plate", "plate", Option::kText, 0, 0},
      {"--kind", "kind", Option::kInteger, 0, 0xFFFFFFFFll},
      {"--id1", "id1", Option::kInteger, 0, 0xFFFFFFFFll},
      {"--id2", "id2", Option::kInteger, 0, 0xFFFFFFFFll},
      {"--brightness", "brightness", Option::kInteger, 0, 100},
      {"--quality", "quality", Option::kInteger, 1, 100},
      {"--views", "views", Option::kInteger, 1, kMaxPackViews},
      {"--align-height", "alignHeight", Option::kInteger, 1, 16384},
      {"--height", "height", Option::kNumber, 0, 0},
      {"--width", "width", Option::kNumber, 0, 0},
      {"--random-min", "randomMin", Option::kNumber, 0, 0},
      {"--random-max", "randomMax", Option::kNumber, 0, 0},
      {"--center-offset", "centerOffset", Option::kNumber, 0, 0},
      {"--key-tolerance", "keyTolerance", Option::kNumber, 0, 0},
      {"--key-colour", "keyColour", Option::kColour, 0, 0},
      {"--key-color", "keyColour", Option::kColour, 0, 0},
      {"--angles-from-names", "anglesFromNames", Option::kSwitch, 0, 0},
      {"--align", "align", Option::kSwitch, 0, 0},
  };
  // Returns false so that an error can be reported and the parse ended in one statement. What was
  // stored in cl before that point stays there, and RunBake relies on it to name the model.
  auto usage = [&](const std::string& text) {
    *problem = text;
    return false;
  };
  for (int i = first; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--force") {
      cl->force = true;
      continue;
    }
    if (arg == "-o") {
      if (i + 1 >= argc) return usage("-o needs a file name");
      cl->out = argv[++i];
      continue;
    }
    // Stays null when no row matches, and the argument is then an unknown option or an operand.
    const Option* option = nullptr;
    for (const Option& o : kOptions)
      if (arg == o.flag) option = &o;
    if (option && option->type == Option::kSwitch) {
      cl->settings[option->key] = true;
      continue;
    }
    if (option) {
      if (i + 1 >= argc) return usage(arg + " needs a value");
      // The next argument is taken whatever it looks like, so a negative value such as
      // "--center-offset -5" is read as a value and not as an option.
      const std::string value = argv[++i];
      double number;
      long long integer;
      if (option->type == Option::kText) {
        // Paths of the command line are the working directory's, whatever
        // folder a manifest lies in.
        cl->settings[option->key] =
            std::strcmp(option->key, "plate") == 0 || std::strcmp(option->key, "mesh") == 0
                ? fs::absolute(value).string()
                : value;
      } else if (option->type == Option::kNumber) {
        if (!ParseNumber(value, &number)) return usage(arg + " takes a number, not \"" + value + "\"");
        cl->settings[option->key] = number;
      } else if (option->type == Option::kColour) {
        int rgb[3];
        char end = 0;
        // The fourth conversion is there to fail: "0,255,0" fills three fields, while "0,255,0x"
        // also fills end, makes the count 4 and is refused.
        if (std::sscanf(value.c_str(), "%d,%d,%d%c", &rgb[0], &rgb[1], &rgb[2], &end) != 3 || rgb[0] < 0 ||
            rgb[0] > 255 || rgb[1] < 0 || rgb[1] > 255 || rgb[2] < 0 || rgb[2] > 255)
          return usage(arg + " takes R,G,B, each 0 to 255, not \"" + value + "\"");
        // The braces make a JSON array, so "0,255,0" is stored as [0, 255, 0].
        cl->settings[option->key] = {rgb[0], rgb[1], rgb[2]};
      } else {
        if (!ParseInteger(value, option->low, option->high, &integer))
          return usage(arg + " takes an integer from " + std::to_string(option->low) + " to " +
                       std::to_string(option->high));
        cl->settings[option->key] = integer;
      }
      continue;
    }
    // A lone "-" is refused as well, and there is no "--" to end the options: an operand whose
    // name begins with a dash has to be written as "./-name".
    if (!arg.empty() && arg[0] == '-') return usage("unknown option " + arg);
    cl->operands.push_back(arg);
  }
  return true;
}

// The settings of one source (a folder of photographs or a manifest), before
// the command line's; |base| receives the folder relative paths start from.
// False with |error| naming the file.
bool SourceSettings(const std::string& source, const std::string& plate, nlohmann::json* settings,
                    std::string* base, std::string* error) {
  // A path that does not exist is not a directory either, so it goes on to the manifest branch and
  // is reported there as a file that cannot be opened.
  if (fs::is_directory(source)) {
    // The plate is passed in by the caller because the listing needs it before the command line's
    // settings have been merged. The folder's name set below is a default, which a "name" from the
    // command line or a subject.json replaces.
    if (!ListFolderImages(source, settings, error, plate)) return false;
    (*settings)["name"] = fs::path(source).filename().string();
    base->clear();  // the listed paths hold the folder already
    return true;
  }
  std::ifstream in(source);
  if (!in) {
    *error = "cannot open " + source;
    return false;
  }
  *settings = nlohmann::json::parse(in, nullptr, false);
  // With exceptions switched off, a syntax error comes back as a discarded value. Valid JSON of
  // another kind, such as an array, is refused too, since the callers merge keys into the result.
  if (settings->is_discarded() || !settings->is_object()) {
    *error = source + " is not a JSON object";
    return false;
  }
  *base = fs::path(source).parent_path().string();
  // For "sets/anna.json" the base is "sets"; for a bare "anna.json" it is empty.
  return true;
}

// Gives "" when the key is missing or holds something other than a string. contains has to come
// first: operator[] on a const object must not be used with a key that is not there.
std::string PlateOf(const nlohmann::json& settings) {
  return settings.contains("plate") && settings["plate"].is_string() ? settings["plate"].get<std::string>() : "";
}

// Packs and writes one file; prints its line (|label| in front of it) and
// returns the exit status.
int PackOne(const nlohmann::json& settings, const std::string& base, const std::string& out, bool force,
            const std::string& label) {
  OvlContent content;
  PackReport report;
  // The result is kept and not tested at once, so that the warnings are printed for a failed pack
  // too, ahead of its error.
  const bool packed = PackContent(settings, base, &content, &report);
  for (const std::string& w : report.warnings) std::fprintf(stderr, "ovlpack: %swarning: %s\n", label.c_str(), w.c_str());
  if (!packed) {
    std::fprintf(stderr, "ovlpack: %s%s\n", label.c_str(), report.error.c_str());
    // badInput separates the documented statuses: 2 when the input is at fault, 1 when the content
    // could not be made.
    return report.badInput ? 2 : 1;
  }
  std::string error;
  if (!WriteOvlFile(out.c_str(), content, force, nullptr, &error)) {
    std::fprintf(stderr, "ovlpack: %s%s\n", label.c_str(), error.c_str());
    return 1;
  }
  std::printf("%s%s: %s \"%s\", %d images\n", label.c_str(), out.c_str(), content.contentType.c_str(),
              content.name.c_str(), content.header.angleCount);
  return 0;
}

// Settings come in two layers: the source's, then the command line's. Parsing starts at argv[1]
// because a plain pack has no command word.
int RunPack(int argc, char** argv) {
  PackCommandLine cl;
  std::string problem;
  if (!ParsePackCommandLine(argc, argv, 1, &cl, &problem)) return Usage(problem);
  if (cl.operands.size() > 1) return Usage("more than one SOURCE");
  if (cl.out.empty() || cl.operands.empty()) return Usage("needs -o OUT.ovl and a SOURCE");
  nlohmann::json settings = nlohmann::json::object();
  std::string base, error;
  if (!SourceSettings(cl.operands[0], PlateOf(cl.settings), &settings, &base, &error)) {
    std::fprintf(stderr, "ovlpack: %s\n", error.c_str());
    return 2;
  }
  // Replaces whole top-level keys: a manifest with "quality": 80 packed with --quality 95 gets 95,
  // and keys the line did not name keep the manifest's value.
  settings.update(cl.settings);
  return PackOne(settings, base, cl.out, cl.force, "");
}

// A subject.json's keys as manifest keys: "category" is the content type,
// "random" the range [min, max]; every other key is taken as it is.
bool SubjectSettings(const std::string& path, nlohmann::json* out, std::string* error) {
  std::ifstream in(path);
  if (!in) {
    *error = "no subject.json (" + path + ")";
    return false;
  }
  nlohmann::json subject = nlohmann::json::parse(in, nullptr, false);
  if (subject.is_discarded() || !subject.is_object()) {
    *error = path + " is not a JSON object";
    return false;
  }
  // When both "category" and "type" are present, the category replaces the type.
  if (subject.contains("category")) {
    subject["type"] = subject["category"];
    subject.erase("category");
  }
  if (subject.contains("random")) {
    // A reference into subject that stays valid while the two keys below are added, because
    // nlohmann::json keeps its objects in a std::map. With ordered_json, which stores them in a
    // vector, adding a key could leave it dangling.
    const nlohmann::json& range = subject["random"];
    if (!range.is_array() || range.size() != 2 || !range[0].is_number() || !range[1].is_number()) {
      *error = path + ": \"random\" must be [MIN, MAX]";
      return false;
    }
    // [1.5, 1.9] becomes randomMin 1.5 and randomMax 1.9. The erase must come last, since it
    // destroys the array that range refers to.
    subject["randomMin"] = range[0];
    subject["randomMax"] = range[1];
    subject.erase("random");
  }
  *out = std::move(subject);
  return true;
}

// Packs the subfolders one after another. A subject that fails is counted and the next one is
// tried; only problems with DIR, OUTDIR or the command line end the run before the loop.
int RunBatch(int argc, char** argv) {
  PackCommandLine cl;
  std::string problem;
  if (!ParsePackCommandLine(argc, argv, 2, &cl, &problem)) return Usage(problem);
  if (cl.operands.size() != 1 || cl.out.empty()) return Usage("batch needs DIR and -o OUTDIR");
  const fs::path dir = cl.operands[0];
  if (!fs::is_directory(dir)) {
    std::fprintf(stderr, "ovlpack: %s is not a folder\n", dir.c_str());
    return 2;
  }
  std::error_code ec;
  fs::create_directories(cl.out, ec);
  // Asks whether the folder is there now, so one that existed before passes as well; ec only keeps
  // create_directories from throwing.
  if (!fs::is_directory(cl.out)) {
    std::fprintf(stderr, "ovlpack: cannot create %s\n", cl.out.c_str());
    return 1;
  }
  std::vector<fs::path> subjects;
  for (const auto& entry : fs::directory_iterator(dir, ec))
    if (entry.is_directory()) subjects.push_back(entry.path());
  // directory_iterator gives no particular order; sorting makes the output lines come in the same
  // order on each run.
  std::sort(subjects.begin(), subjects.end());
  if (subjects.empty()) {
    std::fprintf(stderr, "ovlpack: %s holds no subject folders\n", dir.c_str());
    return 2;
  }
  int failed = 0;
  for (const fs::path& folder : subjects) {
    const std::string label = folder.filename().string() + ": ";
    nlohmann::json settings = nlohmann::json::object(), subject;
    std::string base, error;
    if (!SubjectSettings((folder / "subject.json").string(), &subject, &error)) {
      std::fprintf(stderr, "ovlpack: %s%s\n", label.c_str(), error.c_str());
      ++failed;
      continue;
    }
    // A plate named by the subject is its folder's.
    if (subject.contains("plate") && subject["plate"].is_string())
      subject["plate"] = (folder / subject["plate"].get<std::string>()).string();
    // A subject's relative plate has been joined to its folder by now, and one from the command
    // line was made absolute by the parser, so the plate in merged can be used as it is.
    nlohmann::json merged = cl.settings;
    // The subject's keys go over the command line's here, unlike in RunPack: with --quality 90, a
    // subject.json that says "quality": 70 is packed at 70, and one without the key at 90.
    merged.update(subject);
    if (!SourceSettings(folder.string(), PlateOf(merged), &settings, &base, &error)) {
      std::fprintf(stderr, "ovlpack: %s%s\n", label.c_str(), error.c_str());
      ++failed;
      continue;
    }
    // The lowest layer is the folder listing, so a "name" in merged replaces the folder's own
    // name. The full order is listing, command line, subject.json.
    settings.update(merged);
    const std::string out = (fs::path(cl.out) / (folder.filename().string() + ".ovl")).string();
    // Statuses 1 and 2 both count as one failed subject; PackOne has already printed the reason
    // with the label.
    if (PackOne(settings, base, out, cl.force, label) != 0) ++failed;
  }
  std::printf("%zu subjects: %zu written, %d failed\n", subjects.size(), subjects.size() - std::size_t(failed), failed);
  return failed == 0 ? 0 : 1;
}

// ovlpack bake: one line for every problem, naming the model when it is
// known, and exit status 2.
int RunBake(int argc, char** argv) {
  // The command line is read in two passes. The first fills options and reading with the bake's
  // own options and copies the other arguments to rest; the second gives rest to
  // ParsePackCommandLine, which knows the text, header and output options.
  BakeOptions options;
  ModelReadOptions reading;
  // Begins with argv[0] so that rest has the shape of an argv and can be parsed from index 1. It
  // has no null pointer at its end; the parser goes by the count.
  std::vector<char*> rest = {argv[0]};
  std::string problem;
  // The first problem is kept; the rest of the line is still read, so that
  // the message can name the model.
  auto note = [&](const std::string& text) {
    // Passing an empty text is harmless: it leaves the problem empty, which is how a clean second
    // pass is noted below.
    if (problem.empty()) problem = text;
  };
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    // A missing value becomes "", which each of the parsers below refuses, so no separate check is
    // needed.
    const std::string value = i + 1 < argc ? argv[i + 1] : "";
    const bool bakeOption = arg == "--views" || arg == "--supersample" || arg == "--size" || arg == "--up" ||
                            arg == "--turn";
    if (!bakeOption) {
      rest.push_back(argv[i]);
      continue;
    }
    ++i;
    long long n = 0;
    double number = 0;
    if (arg == "--views" || arg == "--supersample") {
      // These limits only make sure that the value fits an int; whether it makes sense is left to
      // CheckBakeOptions further down.
      if (ParseInteger(value, -1000000000, 1000000000, &n))
        (arg == "--views" ? options.views : options.supersample) = static_cast<int>(n);
      else
        note(arg + " takes an integer, not \"" + value + "\"");
    } else if (arg == "--size") {
      char end = 0;
      // "256x512" fills two fields; "256x512px" also fills end, makes the count 3 and is refused.
      if (std::sscanf(value.c_str(), "%dx%d%c", &options.width, &options.height, &end) != 2)
        note("--size takes WxH, not \"" + value + "\"");
    } else if (arg == "--up") {
      if (value == "y" || value == "Y" || value == "z" || value == "Z")
        reading.axes = value == "y" || value == "Y" ? ModelAxes::kYUp : ModelAxes::kZUp;
      else
        note("--up takes y or z, not \"" + value + "\"");
    } else if (ParseNumber(value, &number) && std::isfinite(number)) {
      reading.turnDegrees = number;
    } else {
      note("--turn takes degrees, not \"" + value + "\"");
    }
  }
  PackCommandLine cl;
  std::string lineProblem;
  // The return value is not needed, since lineProblem is set when parsing fails. Parsing stops at
  // the first bad argument, so "bake m.glb --bogus" can name the model in its message and "bake
  // --bogus m.glb" cannot.
  ParsePackCommandLine(static_cast<int>(rest.size()), rest.data(), 1, &cl, &lineProblem);
  note(lineProblem);
  // Photographs' options mean nothing to a model.
  static const std::pair<const char*, const char*> kPhotographOptions[] = {
      {"align", "--align"}, {"alignHeight", "--align-height"}, {"keyColour", "--key-colour"},
      {"keyTolerance", "--key-tolerance"}, {"plate", "--plate"}, {"anglesFromNames", "--angles-from-names"},
      {"mesh", "--mesh"}, {"centerOffset", "--center-offset"}};
  // Goes by the stored key and not by the flag typed, so --key-color is reported as --key-colour.
  // Like the checks after it, it does nothing once a problem is known, which keeps the earliest
  // one.
  for (const auto& [key, flag] : kPhotographOptions)
    if (problem.empty() && cl.settings.contains(key)) problem = std::string(flag) + " is for photographs, not for a model";
  if (problem.empty() && cl.operands.size() != 1) problem = cl.operands.empty() ? "needs a MODEL" : "takes one MODEL";
  if (problem.empty() && cl.out.empty()) problem = "needs -o OUT.ovl";
  if (problem.empty() && cl.settings.contains("height")) {
    const double h = cl.settings["height"].get<double>();
    char text[64];
    std::snprintf(text, sizeof text, "%g", h);
    // Written as !(h > 0) and not as h <= 0, because every comparison with NaN is false and "nan"
    // would otherwise get past this test.
    if (!(h > 0) || !std::isfinite(h) || h > 1e9) problem = std::string("--height takes a number above 0, not ") + text;
  }
  // The parser has already held it to 1 to 100. Without the option the default of BakeOptions
  // stays. It must be set before CheckBakeOptions looks at the options as a whole.
  if (cl.settings.contains("quality")) options.quality = cl.settings["quality"].get<int>();
  std::string error;
  if (problem.empty() && !CheckBakeOptions(options, &error)) problem = error;
  const std::string model = cl.operands.empty() ? "" : cl.operands[0];
  if (!problem.empty()) {
    // The temporary string behind c_str() lives until the whole fprintf call has ended, so the
    // pointer is valid while it is used.
    std::fprintf(stderr, "ovlpack: bake%s: %s\n", model.empty() ? "" : (" " + model).c_str(), problem.c_str());
    return 2;
  }
  // An output that will not be replaced is named before the model is drawn.
  std::error_code ec;
  // symlink_status looks at the link itself, so a link whose target is missing counts as existing;
  // plain exists would follow it and find nothing. WriteOvlFile is still given force for the write
  // itself.
  if (!cl.force && fs::exists(fs::symlink_status(cl.out, ec))) {
    std::fprintf(stderr, "ovlpack: %s already exists (not overwritten)\n", cl.out.c_str());
    return 1;
  }

  Model read;
  // A model that cannot be read is a wrong input file, hence status 2.
  if (!ReadModel(model, reading, &read, &error)) {
    std::fprintf(stderr, "ovlpack: %s\n", error.c_str());
    return 2;
  }
  for (const std::string& w : read.warnings) std::fprintf(stderr, "ovlpack: warning: %s\n", w.c_str());
  OvlContent content;
  PackReport report;
  // As in PackOne, the warnings are printed before the result is tested. Nothing has been written
  // to the output up to this point.
  const bool baked = BakeModelContent(read, model, cl.settings, options, &content, &report);
  for (const std::string& w : report.warnings) std::fprintf(stderr, "ovlpack: warning: %s\n", w.c_str());
  if (!baked) {
    std::fprintf(stderr, "ovlpack: %s\n", report.error.c_str());
    return report.badInput ? 2 : 1;
  }
  if (!WriteOvlFile(cl.out.c_str(), content, cl.force, nullptr, &error)) {
    std::fprintf(stderr, "ovlpack: %s\n", error.c_str());
    return 1;
  }
  // The two counts differ: angleCount is the number of images in the file and options.views the
  // number of ring steps, so by the help's N + 1 rule 360 views are reported with 361 images.
  std::printf("%s: %s \"%s\", %d images: %d views of %d x %d baked from %s (%zu triangles, %zu texture%s)\n",
              cl.out.c_str(), content.contentType.c_str(), content.name.c_str(), content.header.angleCount,
              options.views, options.width, options.height, model.c_str(), read.triangles(), read.textures.size(),
              read.textures.size() == 1 ? "" : "s");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    // Command words count only as the first argument; anything else is a plain pack. A source
    // folder that is itself called "sample", "batch" or "bake" can be given as "./sample" and so
    // on.
    if (argc >= 2 && std::strcmp(argv[1], "sample") == 0) return RunSample(argc, argv);
    if (argc >= 2 && std::strcmp(argv[1], "batch") == 0) return RunBatch(argc, argv);
    if (argc >= 2 && std::strcmp(argv[1], "bake") == 0) return RunBake(argc, argv);
    // Likewise recognised only in first place: after other arguments, --help reaches a parser that
    // reports it as an unknown option.
    if (argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
      std::fputs(kSynopsis, stdout);
      std::fputs(kDescription, stdout);
      std::fputs(kUsage, stdout);
      std::fputs(kHelpEnd, stdout);
      return 0;
    }
    if (argc >= 2 && std::strcmp(argv[1], "--version") == 0) {
      std::fputs(OvlVersionLine("ovlpack").c_str(), stdout);
      return 0;
    }
    // With no arguments at all this ends in the usage text and status 2, as -o and SOURCE are
    // missing.
    return RunPack(argc, argv);
  } catch (const std::exception& e) {
    // Catches what the filesystem calls without an error_code and the JSON conversions throw. In a
    // batch this ends the whole run, as the loop over the subjects has no handler of its own.
    std::fprintf(stderr, "ovlpack: %s\n", e.what());
    return 1;
  }
}
