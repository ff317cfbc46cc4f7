// The content catalogue's scan of the map paths and its identity lookup.
//
// BM_ScanRatio/<files>/<types>: Scan of a tree of small OVL files, made by
// the bench, in one content type in one map directory (types 1) or spread
// over ten content types in ten map directories (types 10). Each iteration
// runs a reference loop and then the scan, alternately: the reference opens
// every file of the tree by its known path and reads the same bytes the scan
// reads (the header words to offset 55 and the four text lines), with no
// directory listing, no ini file and no catalogue, in the order the scan
// meets them (a directory's listing order is not its order of creation,
// and the file system answers the two at different speeds). Reported: "ratio" (scan
// time / reference time; goal at most 1.3 at every size), "scan_us_per_file"
// and "ref_us_per_file" (goal: flat from 1,000 to 100,000 files). The
// iteration time is the scan's. For comparison only, "ratio_raw" is the scan
// against a leaner loop of the system's own open, read and close.
//
// BM_FindByContentId: lookups over a catalogue of 100,000 entries, three of
// four of identities it holds, spread over the whole catalogue. Goal: under
// 1 us a lookup.
//
// The files are the first 1,024 bytes of a file the writer laid out (the
// catalogue reads nothing beyond 786), so a tree of 100,000 files stays small.
// Trees are made under the temporary folder once and removed at exit.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "content_catalog.h"
#include "interface.h"
#include "ovl_format.h"
#include "ovl_writer.h"
#include "ovltest/ovl_builder.h"
#include "platform/dirlist.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

constexpr int kNameDigits = 6;
// Every file of the trees: more than the 786 bytes the catalogue reads at
// most, as in real content files, which are far larger.
constexpr std::size_t kFileSize = 1024;

// The first kFileSize bytes of a writer-made file of content type |type|
// whose name is "Entry" and kNameDigits zeros: the header, the text area and
// the start of the icon mesh and the preview. |nameDigitsAt| receives the
// offset of the digits.
Bytes TemplateBytes(const fs::path& scratch, const std::string& type, std::size_t* nameDigitsAt) {
  OvlContent c = ovltest::ImageContent({{0xFF, 0xD8, 0xFF, 0xD9}}, 360, 1, "Entry" + std::string(kNameDigits, '0'));
  c.header.width = 0.5;
  c.header.randomHeightMin = 1.6;
  c.header.brightness = 50;
  c.contentType = type;
  c.line3 = "made by the catalogue bench";
  c.objectName = "Figure";
  const std::string path = (scratch / "template.ovl").string();
  OvlLayout layout;
  std::string error;
  if (!WriteOvlFile(path.c_str(), c, true, &layout, &error)) {
    std::fprintf(stderr, "cannot write the template: %s\n", error.c_str());
    std::exit(1);
  }
  std::ifstream in(path, std::ios::binary);
  Bytes bytes(kFileSize);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  fs::remove(path);
  *nameDigitsAt = kOvlTextOffset + type.size() + 1 + 5;
  return bytes;
}

void PutU32(Bytes& bytes, std::size_t at, std::uint32_t v) {
  for (int b = 0; b < 4; ++b) bytes[at + b] = static_cast<std::uint8_t>(v >> (8 * b));
}

// One tree of map directories with its host directory and ini file.
struct Tree {
  fs::path root;
  std::string hostDir;
  std::vector<std::string> paths;  // every file, for the reference loop
  std::vector<std::pair<std::uint32_t, std::uint32_t>> identities;
};

// Removes the bench's trees when the program ends.
struct BenchRootDir {
  const fs::path path = fs::temp_directory_path() / ("catalog_bench_" + std::to_string(::getpid()));
  ~BenchRootDir() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
} benchRoot;

const fs::path& BenchRoot() { return benchRoot.path; }

const Tree& MakeTree(int files, int types) {
  static std::map<std::pair<int, int>, Tree> trees;
  auto found = trees.find({files, types});
  if (found != trees.end()) return found->second;

  Tree& tree = trees[{files, types}];
  tree.root = BenchRoot() / ("t" + std::to_string(files) + "_" + std::to_string(types));
  fs::create_directories(tree.root / "host");
  tree.hostDir = (tree.root / "host").string() + "/";
  std::string ini = "[BitmapDirs]\n";
  std::vector<Bytes> templates;
  std::vector<std::size_t> digitsAt;
  for (int t = 0; t < types; ++t) {
    const fs::path dir = tree.root / ("maps" + std::to_string(t));
    fs::create_directories(dir);
    ini += "dir" + std::to_string(t + 1) + "=" + dir.string() + "\n";
    std::size_t at = 0;
    templates.push_back(TemplateBytes(tree.root, "Type" + std::to_string(t), &at));
    digitsAt.push_back(at);
  }
  std::ofstream(tree.root / "host" / "3dsmax.ini") << ini;

  // Names in a shuffled order, so that the lists are not filled in order.
  std::vector<int> numbers(files);
  for (int i = 0; i < files; ++i) numbers[i] = i;
  std::mt19937 random(7);
  std::shuffle(numbers.begin(), numbers.end(), random);
  char digits[16];
  for (int i = 0; i < files; ++i) {
    const int t = i % types;
    Bytes bytes = templates[t];
    std::snprintf(digits, sizeof digits, "%0*d", kNameDigits, numbers[i]);
    std::memcpy(&bytes[digitsAt[t]], digits, kNameDigits);
    const std::uint32_t id1 = static_cast<std::uint32_t>(random());
    const std::uint32_t id2 = static_cast<std::uint32_t>(i);
    PutU32(bytes, 8, id1);
    PutU32(bytes, 12, id2);
    tree.identities.emplace_back(id1, id2);
    const std::string path = (tree.root / ("maps" + std::to_string(t)) / ("f" + std::to_string(i) + ".ovl")).string();
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size()) {
      std::fprintf(stderr, "cannot write %s\n", path.c_str());
      std::exit(1);
    }
    std::fclose(out);
  }
  // The reference visits the files in the order the scan finds them: map
  // directories in key order, each in the order the directory lists.
  for (int t = 0; t < types; ++t) {
    const std::string dir = (tree.root / ("maps" + std::to_string(t))).string();
    for (const std::string& name : ListDirectory(dir + "/*.ovl")) tree.paths.push_back(dir + "/" + name);
  }
  return tree;
}

// The reference: the same bytes as the scan, from files whose paths are
// known, with the C library's streams as the scan uses them.
std::uint64_t ReferenceLoop(const Tree& tree) {
  std::uint64_t sum = 0;
  unsigned char header[56];
  char line[300];
  for (const std::string& path : tree.paths) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) continue;
    if (std::fread(header, 1, sizeof header, file) == sizeof header) sum += header[8];
    std::fseek(file, static_cast<long>(kOvlTextOffset), SEEK_SET);
    for (int n = 0; n < 4 && std::fgets(line, sizeof line, file); ++n) sum += static_cast<unsigned char>(line[0]);
    std::fclose(file);
  }
  return sum;
}

// A second, leaner reference for comparison: the system's own calls, one
// read of the 786 bytes the catalogue reads at most.
std::uint64_t RawReferenceLoop(const Tree& tree) {
  std::uint64_t sum = 0;
  unsigned char prefix[786];
  for (const std::string& path : tree.paths) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) continue;
    if (::read(fd, prefix, sizeof prefix) > 8) sum += prefix[8];
    ::close(fd);
  }
  return sum;
}

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

void BM_ScanRatio(benchmark::State& state) {
  const int files = static_cast<int>(state.range(0));
  const int types = static_cast<int>(state.range(1));
  const Tree& tree = MakeTree(files, types);
  GetCOREInterface()->SetDir(APP_HOSTROOT_DIR, tree.hostDir);
  ContentCatalog catalog;
  double scanTotal = 0, referenceTotal = 0, rawTotal = 0;
  for (auto _ : state) {
    const auto raw = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(RawReferenceLoop(tree));
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(ReferenceLoop(tree));
    const auto middle = std::chrono::steady_clock::now();
    catalog.Scan();
    const auto end = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(catalog.categoryCount());
    const double scan = Seconds(end - middle);
    referenceTotal += Seconds(middle - start);
    rawTotal += Seconds(start - raw);
    scanTotal += scan;
    state.SetIterationTime(scan);
    if (catalog.categoryCount() != types || catalog.EntryCount(0) != files / types) {
      state.SkipWithError("the scan did not list every file");
      break;
    }
    catalog.Clear();
  }
  const double iterations = static_cast<double>(state.iterations());
  state.counters["ratio"] = referenceTotal > 0 ? scanTotal / referenceTotal : 0;
  state.counters["scan_us_per_file"] = scanTotal / iterations / files * 1e6;
  state.counters["ref_us_per_file"] = referenceTotal / iterations / files * 1e6;
  state.counters["ratio_raw"] = rawTotal > 0 ? scanTotal / rawTotal : 0;
}
BENCHMARK(BM_ScanRatio)
    ->ArgsProduct({{1000, 10000, 100000}, {1, 10}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

void BM_FindByContentId(benchmark::State& state) {
  const Tree& tree = MakeTree(100000, 10);
  GetCOREInterface()->SetDir(APP_HOSTROOT_DIR, tree.hostDir);
  static ContentCatalog catalog;
  if (catalog.categoryCount() == 0) catalog.Scan();
  // Three known identities, then one that is not there, in a fixed random
  // order over the whole catalogue.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> queries;
  std::mt19937 random(11);
  for (int i = 0; i < 4096; ++i) {
    auto id = tree.identities[random() % tree.identities.size()];
    if (i % 4 == 3) id.second += 200000;  // beyond every stored contentId2
    queries.push_back(id);
  }
  std::size_t next = 0;
  int found = 0;
  for (auto _ : state) {
    const auto& q = queries[next++ & 4095];
    const ContentLocation at = catalog.FindByContentId(q.first, q.second);
    found += at.found();
    benchmark::DoNotOptimize(at);
  }
  state.counters["found_share"] = static_cast<double>(found) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_FindByContentId);

}  // namespace

BENCHMARK_MAIN();
