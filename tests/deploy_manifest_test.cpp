// The deployment files of deploy/: the Kubernetes manifest (an Indexed Job
// whose pods each render the shard of their completion index, as many shards
// as completions) and its shard-count script, the Containerfile that builds
// the image the manifest names, and the Slurm script's check of its array.
// None of them needs a cluster or a container engine here.
#include <fnmatch.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ovltest/files.h"

namespace {

using nlohmann::json;

const std::string kSource = OVL_SOURCE_DIR;
const std::string kManifest = kSource + "/deploy/kubernetes/render-job.json";

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

json ReadJson(const std::string& path) {
  std::ifstream in(path);
  EXPECT_TRUE(in) << path;
  return json::parse(in);
}

struct RunResult {
  int status = -1;
  std::string out;
  std::string err;
};

std::string Quote(const std::string& text) {
  std::string q = "'";
  for (char c : text) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Runs |command| with sh, its output streams kept in files of |dir|.
RunResult RunShell(const ovltest::TempDir& dir, const std::string& command) {
  const std::string out = dir / "run.out", err = dir / "run.err";
  const int status = std::system((command + " >" + Quote(out) + " 2>" + Quote(err) + " </dev/null").c_str());
  RunResult r;
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out = ReadText(out);
  r.err = ReadText(err);
  return r;
}

int Shards(const json& job) {
  for (const json& e : job.at("spec").at("template").at("spec").at("containers")[0].at("env")) {
    if (e.at("name") == "SHARDS") return std::stoi(e.at("value").get<std::string>());
  }
  return 0;
}

// A Kubernetes resource quantity in its base unit: "500m" CPU is 0.5, "2Gi"
// is 2 * 2^30 bytes. -1 for a text that is not a quantity.
double Quantity(const std::string& text) {
  static const std::map<std::string, double> kSuffixes = {
      {"", 1},       {"m", 1e-3},   {"k", 1e3},          {"M", 1e6},          {"G", 1e9},
      {"T", 1e12},   {"Ki", 1024.}, {"Mi", 1048576.},    {"Gi", 1073741824.}, {"Ti", 1099511627776.}};
  std::size_t digits = 0;
  while (digits < text.size() && (std::isdigit(static_cast<unsigned char>(text[digits])) || text[digits] == '.'))
    ++digits;
  const auto suffix = kSuffixes.find(text.substr(digits));
  if (digits == 0 || suffix == kSuffixes.end()) return -1;
  return std::stod(text.substr(0, digits)) * suffix->second;
}

TEST(DeployManifest, AnIndexedJobRendersOneShardAPod) {
  const json job = ReadJson(kManifest);
  EXPECT_EQ(job.at("apiVersion"), "batch/v1");
  EXPECT_EQ(job.at("kind"), "Job");
  const json& spec = job.at("spec");
  EXPECT_EQ(spec.at("completionMode"), "Indexed");
  const int completions = spec.at("completions").get<int>();
  EXPECT_GE(completions, 1);
  // The shard count is written three times: set-shards.sh keeps them equal.
  EXPECT_EQ(spec.at("parallelism").get<int>(), completions);
  EXPECT_EQ(Shards(job), completions) << "every index renders one of SHARDS parts";
  const json& pod = spec.at("template").at("spec");
  EXPECT_EQ(pod.at("restartPolicy"), "Never");
  ASSERT_EQ(pod.at("containers").size(), 1u);
  const json& container = pod.at("containers")[0];
  const json& command = container.at("command");
  ASSERT_EQ(command.size(), 3u);
  EXPECT_EQ(command[0], "sh");
  const std::string line = command[2];
  EXPECT_NE(line.find("minihost"), std::string::npos) << line;
  EXPECT_NE(line.find(" render "), std::string::npos) << line;
  // Completion indexes count from 0, shards from 1.
  EXPECT_NE(line.find("--shard \"$((JOB_COMPLETION_INDEX + 1))/$SHARDS\""), std::string::npos) << line;
  // The image installs the package, whose minihost finds its modules itself.
  EXPECT_EQ(line.find("--plugins"), std::string::npos) << line;
}

// The image is the one deploy/container/Containerfile builds and tags with
// the project's version, which exists on the nodes it was loaded into and in
// no registry: a policy that always pulls (the default for ":latest" or no
// tag) would fail every pod.
TEST(DeployManifest, ThePodsRunTheLocallyBuiltImageWithinBoundsAndTheJobIsRemovedLater) {
  const json job = ReadJson(kManifest);
  const json& container = job.at("spec").at("template").at("spec").at("containers")[0];
  EXPECT_EQ(container.at("image"), std::string("ovl-render:") + OVL_PROJECT_VERSION);
  const std::string policy = container.value("imagePullPolicy", "");
  EXPECT_TRUE(policy == "IfNotPresent" || policy == "Never") << "imagePullPolicy '" << policy << "'";

  const json& resources = container.at("resources");
  for (const char* resource : {"cpu", "memory"}) {
    SCOPED_TRACE(resource);
    ASSERT_TRUE(resources.at("requests").contains(resource));
    ASSERT_TRUE(resources.at("limits").contains(resource));
    const double request = Quantity(resources["requests"][resource].get<std::string>());
    const double limit = Quantity(resources["limits"][resource].get<std::string>());
    EXPECT_GT(request, 0);
    EXPECT_LE(request, limit);
  }
  ASSERT_TRUE(job.at("spec").contains("ttlSecondsAfterFinished"));
  EXPECT_GT(job["spec"]["ttlSecondsAfterFinished"].get<int>(), 0);
}

TEST(DeployManifest, SetShardsWritesTheCountIntoAllThreePlacesOrLeavesTheFileAsItWas) {
  ovltest::TempDir dir("deploy_");
  const std::string script = kSource + "/deploy/kubernetes/set-shards.sh";
  const std::string copy = dir / "render-job.json";
  const std::string original = ReadText(kManifest);
  const json before = json::parse(original);

  std::ofstream(copy, std::ios::binary) << original;
  RunResult r = RunShell(dir, "sh " + Quote(script) + " 3 " + Quote(copy));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  json after = json::parse(ReadText(copy));
  EXPECT_EQ(after["spec"]["completions"], 3);
  EXPECT_EQ(after["spec"]["parallelism"], 3);
  EXPECT_EQ(Shards(after), 3);
  // Nothing else changed.
  after["spec"]["completions"] = before["spec"]["completions"];
  after["spec"]["parallelism"] = before["spec"]["parallelism"];
  for (json& e : after["spec"]["template"]["spec"]["containers"][0]["env"]) {
    if (e["name"] == "SHARDS") e["value"] = std::to_string(Shards(before));
  }
  EXPECT_EQ(after, before);

  // Refused: the manifest stays byte for byte as it was.
  const std::string set = ReadText(copy);
  struct Case {
    std::string args;
    int status;
  };
  const std::vector<Case> refused = {
      {"0 " + Quote(copy), 2}, {"-1 " + Quote(copy), 2}, {"x " + Quote(copy), 2}, {"08 " + Quote(copy), 2},
      {"10001 " + Quote(copy), 2}, {"", 2}, {"3 " + Quote(dir / "missing.json"), 1}};
  for (const Case& c : refused) {
    SCOPED_TRACE(c.args);
    r = RunShell(dir, "sh " + Quote(script) + " " + c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE(r.err, "");
    EXPECT_EQ(ReadText(copy), set);
  }
  // A file that lacks one of the three is not changed at all.
  const std::string partial = dir / "partial.json";
  const std::string partialText = "{\"spec\": {\n  \"completions\": 8,\n  \"parallelism\": 8\n}}\n";
  std::ofstream(partial, std::ios::binary) << partialText;
  r = RunShell(dir, "sh " + Quote(script) + " 4 " + Quote(partial));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("SHARDS"), std::string::npos) << r.err;
  EXPECT_EQ(ReadText(partial), partialText);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()),
            4) << "a temporary file was left behind";
}

// One instruction of a Containerfile: its keyword and the rest, with the
// continuation lines joined.
struct Instruction {
  std::string keyword;
  std::string args;
  int line = 0;
};

// Parses the instruction lines as a container build does: comment lines and
// blank lines are skipped (also inside a continued instruction), a line
// ending in a backslash goes on in the next one. An unknown keyword fails the
// test.
std::vector<Instruction> ParseContainerfile(const std::string& text) {
  static const std::vector<std::string> kKeywords = {"FROM", "RUN", "CMD", "LABEL", "EXPOSE", "ENV",
                                                     "ADD", "COPY", "ENTRYPOINT", "VOLUME", "USER",
                                                     "WORKDIR", "ARG", "ONBUILD", "STOPSIGNAL",
                                                     "HEALTHCHECK", "SHELL"};
  std::vector<Instruction> out;
  std::istringstream in(text);
  std::string line, pending;
  int number = 0, start = 0;
  while (std::getline(in, line)) {
    ++number;
    const std::size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line[first] == '#') continue;
    if (pending.empty()) start = number;
    const std::size_t last = line.find_last_not_of(" \t");
    if (line[last] == '\\') {
      pending += line.substr(first, last - first) + " ";
      continue;
    }
    pending += line.substr(first, last + 1 - first);
    Instruction i;
    i.line = start;
    const std::size_t space = pending.find_first_of(" \t");
    i.keyword = pending.substr(0, space);
    i.args = space == std::string::npos ? "" : pending.substr(pending.find_first_not_of(" \t", space));
    pending.clear();
    EXPECT_NE(std::find(kKeywords.begin(), kKeywords.end(), i.keyword), kKeywords.end())
        << "line " << i.line << ": unknown instruction " << i.keyword;
    out.push_back(i);
  }
  EXPECT_TRUE(pending.empty()) << "the last instruction is continued past the end";
  return out;
}

std::vector<std::string> Words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

// deploy/container/Containerfile cannot be built here (no container engine
// runs, and the base images would come from a registry): its stages are
// parsed and checked for what the build depends on.
TEST(DeployContainerfile, ABuildStageMakesThePackageAndASlimRuntimeStageInstallsIt) {
  const std::vector<Instruction> file = ParseContainerfile(ReadText(kSource + "/deploy/container/Containerfile"));
  ASSERT_FALSE(file.empty());

  struct Stage {
    std::string image, name;
    std::vector<Instruction> body;
  };
  std::map<std::string, std::string> args;  // the ARGs in front of the first FROM
  std::vector<Stage> stages;
  auto substitute = [&](std::string text) {
    for (const auto& [name, value] : args) {
      for (const std::string& ref : {"${" + name + "}", "$" + name}) {
        for (std::size_t at; (at = text.find(ref)) != std::string::npos;) text.replace(at, ref.size(), value);
      }
    }
    return text;
  };
  for (const Instruction& i : file) {
    if (i.keyword == "FROM") {
      const std::vector<std::string> w = Words(i.args);
      ASSERT_TRUE(w.size() == 1 || (w.size() == 3 && (w[1] == "AS" || w[1] == "as"))) << "line " << i.line;
      stages.push_back({substitute(w[0]), w.size() == 3 ? w[2] : "", {}});
      EXPECT_EQ(stages.back().image.find('$'), std::string::npos) << "line " << i.line << ": an undefined ARG";
    } else if (stages.empty()) {
      ASSERT_EQ(i.keyword, "ARG") << "line " << i.line << ": only ARG may come before the first FROM";
      const std::size_t eq = i.args.find('=');
      args[i.args.substr(0, eq)] = eq == std::string::npos ? "" : i.args.substr(eq + 1);
    } else {
      stages.back().body.push_back(i);
    }
  }
  ASSERT_EQ(stages.size(), 2u) << "a build stage and a runtime stage";
  const Stage& build = stages[0];
  const Stage& runtime = stages[1];
  EXPECT_EQ(build.name, "build");

  // One Debian release for both, the runtime's the slim variant of it.
  ASSERT_EQ(build.image.rfind("debian:", 0), 0u) << build.image;
  EXPECT_EQ(runtime.image, build.image + "-slim");

  auto runs = [](const Stage& stage, const std::string& text) {
    for (const Instruction& i : stage.body) {
      if (i.keyword == "RUN" && i.args.find(text) != std::string::npos) return true;
    }
    return false;
  };
  EXPECT_TRUE(runs(build, "cpack --config")) << "the build stage makes the Debian package with CPack";
  EXPECT_FALSE(runs(runtime, "cmake")) << "the runtime stage builds nothing";

  // Every COPY --from names an earlier stage; the runtime stage copies the
  // package the build stage made and installs that file.
  std::string copied;
  for (std::size_t s = 0; s < stages.size(); ++s) {
    for (const Instruction& i : stages[s].body) {
      if (i.keyword != "COPY" || i.args.rfind("--from=", 0) != 0) continue;
      const std::vector<std::string> w = Words(i.args);
      const std::string from = w[0].substr(7);
      EXPECT_TRUE(s > 0 && from == stages[0].name) << "line " << i.line << ": --from=" << from;
      ASSERT_EQ(w.size(), 3u) << "line " << i.line;
      const std::string name = w[1].substr(w[1].rfind('/') + 1);
      const std::string to = w[2].back() == '/' ? w[2] + name : w[2];
      if (s == 1) copied = to;
    }
  }
  ASSERT_FALSE(copied.empty()) << "the runtime stage copies nothing from the build stage";
  const std::string packageName = std::string("ovl_") + OVL_PROJECT_VERSION + "_amd64.deb";
  EXPECT_EQ(fnmatch(copied.substr(copied.rfind('/') + 1).c_str(), packageName.c_str(), 0), 0)
      << copied << " does not name CPack's " << packageName;
  EXPECT_TRUE(runs(runtime, "apt-get install -y --no-install-recommends " + copied)) << copied;
  // The image proves itself while it is built.
  EXPECT_TRUE(runs(runtime, "minihost --version"));
}

// The Slurm script checks the array before it starts minihost: task K of N
// renders shard K/N, so the indexes must be exactly 1 to N. Run here with the
// variables Slurm sets for each kind of array and a stand-in for minihost
// that records what it was asked.
TEST(DeploySlurmScript, OnlyAnArrayNumberedOneToNStartsTheRender) {
  ovltest::TempDir dir("deploy_");
  const std::string stub = dir / "minihost";
  const std::string log = dir / "minihost.log";
  std::ofstream(stub) << "#!/bin/sh\necho \"$@\" > " << Quote(log) << "\n";
  ASSERT_EQ(std::system(("chmod +x " + Quote(stub)).c_str()), 0);
  struct Case {
    const char* array;        // what sbatch was given
    const char* environment;  // what Slurm sets in task 2
    const char* refusal;      // "" when the task renders
    int status;
  };
  const std::vector<Case> cases = {
      {"1-4", "SLURM_ARRAY_TASK_ID=2 SLURM_ARRAY_TASK_COUNT=4 SLURM_ARRAY_TASK_MIN=1 SLURM_ARRAY_TASK_MAX=4 "
              "SLURM_ARRAY_TASK_STEP=1", "", 0},
      // Slurm releases that set only the count and the first index.
      {"1-4 (older Slurm)", "SLURM_ARRAY_TASK_ID=2 SLURM_ARRAY_TASK_COUNT=4 SLURM_ARRAY_TASK_MIN=1", "", 0},
      {"1-7:2", "SLURM_ARRAY_TASK_ID=3 SLURM_ARRAY_TASK_COUNT=4 SLURM_ARRAY_TASK_MIN=1 SLURM_ARRAY_TASK_MAX=7 "
                "SLURM_ARRAY_TASK_STEP=2", "must not have a step", 2},
      {"2-5", "SLURM_ARRAY_TASK_ID=3 SLURM_ARRAY_TASK_COUNT=4 SLURM_ARRAY_TASK_MIN=2 SLURM_ARRAY_TASK_MAX=5 "
              "SLURM_ARRAY_TASK_STEP=1", "must start at 1", 2},
      {"1,2,5", "SLURM_ARRAY_TASK_ID=2 SLURM_ARRAY_TASK_COUNT=3 SLURM_ARRAY_TASK_MIN=1 SLURM_ARRAY_TASK_MAX=5 "
                "SLURM_ARRAY_TASK_STEP=1", "no gaps", 2},
      {"no array", "", "job array", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.array);
    std::remove(log.c_str());
    const RunResult r = RunShell(dir, std::string("env -i PATH=/usr/bin:/bin MINIHOST=") + Quote(stub) + " " +
                                     c.environment + " bash " +
                                     Quote(kSource + "/deploy/slurm/render-array.sbatch") + " scene.json out.png");
    EXPECT_EQ(r.status, c.status) << r.err;
    if (*c.refusal == '\0') {
      EXPECT_EQ(ReadText(log), "render scene.json --shard 2/4 -o out.png\n");
    } else {
      EXPECT_NE(r.err.find(c.refusal), std::string::npos) << r.err;
      EXPECT_FALSE(std::filesystem::exists(log)) << "minihost was started: " << ReadText(log);
    }
  }
}

}  // namespace
