// ovlpack: makes OVL content files.
//
//   ovlpack [options] -o OUT.ovl SOURCE
//       SOURCE is a folder of colour_<i> / alpha_<i> images (.jpg, .jpeg,
//       .png) or a JSON manifest (see content_pack.h for its keys).
//   ovlpack sample -o DIR [--angles N] [--size WxH] [--quality Q] [--force]
//       writes the synthetic sample subjects into DIR.
//
// Exit status: 0 done, 1 the content could not be made or written, 2 usage.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "build_version.h"
#include "content_pack.h"
#include "ovl_writer.h"
#include "sample_subjects.h"

namespace {

namespace fs = std::filesystem;

const char kSynopsis[] =
    "usage: ovlpack [options] -o OUT.ovl SOURCE\n"
    "       ovlpack sample -o DIR [--angles N] [--size WxH] [--quality Q] [--force]\n";

const char kUsage[] =
    "SOURCE: a folder of colour_<i> and alpha_<i> images (.jpg, .jpeg, .png; view i seen from\n"
    "        450 - i * 360 / N degrees, image N/2 the front), or a JSON manifest.\n"
    "options (override the manifest):\n"
    "  --type TEXT --name TEXT --line3 TEXT --object-name TEXT   the four text lines\n"
    "  --kind 1|3 --id1 N --id2 N --height H --width W --random-min H --random-max H\n"
    "  --brightness 0-100 --quality 1-100 --mesh FILE.obj --center-offset PERCENT\n"
    "  --force   replace an existing output file\n";

const char kDescription[] =
    "\nMakes OVL content files: one from a folder of view images or a JSON manifest, or\n"
    "the synthetic sample subjects.\n\n";

const char kHelpEnd[] =
    "  --version  show the version and exit\n"
    "  --help     show this help\n"
    "\nexit status: 0 done, 1 the content could not be made or written, 2 wrong command line\n";

int Usage(const std::string& problem) {
  std::fprintf(stderr, "ovlpack: %s\n%s%s", problem.c_str(), kSynopsis, kUsage);
  return 2;
}

bool ParseNumber(const std::string& text, double* out) {
  char* end = nullptr;
  errno = 0;
  *out = std::strtod(text.c_str(), &end);
  return !text.empty() && *end == '\0' && errno == 0;
}

bool ParseInteger(const std::string& text, long long low, long long high, long long* out) {
  char* end = nullptr;
  errno = 0;
  *out = std::strtoll(text.c_str(), &end, 0);
  return !text.empty() && *end == '\0' && errno == 0 && *out >= low && *out <= high;
}

int RunSample(int argc, char** argv) {
  SampleOptions options;
  std::string outDir;
  bool force = false;
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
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
  if (ec) {
    std::fprintf(stderr, "ovlpack: cannot create %s: %s\n", outDir.c_str(), ec.message().c_str());
    return 1;
  }
  const auto& subjects = SampleSubjects();
  for (std::size_t s = 0; s < subjects.size(); ++s) {
    const std::string path = (fs::path(outDir) / (std::string(subjects[s].fileStem) + ".ovl")).string();
    OvlContent content;
    std::string error;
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

int RunPack(int argc, char** argv) {
  nlohmann::json cli = nlohmann::json::object();
  std::string out, source;
  bool force = false;
  // Options that take a value, with the manifest key they set.
  struct Option {
    const char* flag;
    const char* key;
    enum { kText, kNumber, kInteger } type;
    long long low, high;
  };
  static const Option kOptions[] = {
      {"--type", "type", Option::kText, 0, 0},
      {"--name", "name", Option::kText, 0, 0},
      {"--line3", "line3", Option::kText, 0, 0},
      {"--object-name", "objectName", Option::kText, 0, 0},
      {"--mesh", "mesh", Option::kText, 0, 0},
      {"--kind", "kind", Option::kInteger, 0, 0xFFFFFFFFll},
      {"--id1", "id1", Option::kInteger, 0, 0xFFFFFFFFll},
      {"--id2", "id2", Option::kInteger, 0, 0xFFFFFFFFll},
      {"--brightness", "brightness", Option::kInteger, 0, 100},
      {"--quality", "quality", Option::kInteger, 1, 100},
      {"--height", "height", Option::kNumber, 0, 0},
      {"--width", "width", Option::kNumber, 0, 0},
      {"--random-min", "randomMin", Option::kNumber, 0, 0},
      {"--random-max", "randomMax", Option::kNumber, 0, 0},
      {"--center-offset", "centerOffset", Option::kNumber, 0, 0},
  };
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--force") {
      force = true;
      continue;
    }
    if (arg == "-o") {
      if (i + 1 >= argc) return Usage("-o needs a file name");
      out = argv[++i];
      continue;
    }
    const Option* option = nullptr;
    for (const Option& o : kOptions)
      if (arg == o.flag) option = &o;
    if (option) {
      if (i + 1 >= argc) return Usage(arg + " needs a value");
      const std::string value = argv[++i];
      double number;
      long long integer;
      if (option->type == Option::kText) {
        cli[option->key] = value;
      } else if (option->type == Option::kNumber) {
        if (!ParseNumber(value, &number)) return Usage(arg + " takes a number, not \"" + value + "\"");
        cli[option->key] = number;
      } else {
        if (!ParseInteger(value, option->low, option->high, &integer))
          return Usage(arg + " takes an integer from " + std::to_string(option->low) + " to " +
                       std::to_string(option->high));
        cli[option->key] = integer;
      }
      continue;
    }
    if (!arg.empty() && arg[0] == '-') return Usage("unknown option " + arg);
    if (!source.empty()) return Usage("more than one SOURCE");
    source = arg;
  }
  if (out.empty() || source.empty()) return Usage("needs -o OUT.ovl and a SOURCE");

  nlohmann::json settings = nlohmann::json::object();
  std::string base, error;
  if (fs::is_directory(source)) {
    if (!ListFolderImages(source, &settings, &error)) {
      std::fprintf(stderr, "ovlpack: %s\n", error.c_str());
      return 1;
    }
    settings["name"] = fs::path(source).filename().string();
  } else {
    std::ifstream in(source);
    if (!in) {
      std::fprintf(stderr, "ovlpack: cannot open %s\n", source.c_str());
      return 1;
    }
    settings = nlohmann::json::parse(in, nullptr, false);
    if (settings.is_discarded() || !settings.is_object()) {
      std::fprintf(stderr, "ovlpack: %s is not a JSON object\n", source.c_str());
      return 1;
    }
    base = fs::path(source).parent_path().string();
  }
  settings.update(cli);
  OvlContent content;
  if (!PackContent(settings, base, &content, &error) ||
      !WriteOvlFile(out.c_str(), content, force, nullptr, &error)) {
    std::fprintf(stderr, "ovlpack: %s\n", error.c_str());
    return 1;
  }
  std::printf("%s: %s \"%s\", %d views\n", out.c_str(), content.contentType.c_str(),
              content.name.c_str(), content.header.angleCount);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    if (argc >= 2 && std::strcmp(argv[1], "sample") == 0) return RunSample(argc, argv);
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
    return RunPack(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "ovlpack: %s\n", e.what());
    return 1;
  }
}
