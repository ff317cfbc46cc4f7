// The Kubernetes manifest of deploy/: an Indexed Job whose pods each render
// the shard of their completion index, as many shards as completions.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;

TEST(DeployManifest, AnIndexedJobRendersOneShardAPod) {
  std::ifstream in(std::string(OVL_SOURCE_DIR) + "/deploy/kubernetes/render-job.json");
  // Stops here if the file cannot be opened, as parsing a failed stream would throw a less helpful
  // error.
  ASSERT_TRUE(in) << "deploy/kubernetes/render-job.json";
  const json job = json::parse(in);
  EXPECT_EQ(job.at("apiVersion"), "batch/v1");
  EXPECT_EQ(job.at("kind"), "Job");
  // at() throws on a missing key, so an absent field fails the test instead of comparing as null.
  const json& spec = job.at("spec");
  EXPECT_EQ(spec.at("completionMode"), "Indexed");
  const int completions = spec.at("completions").get<int>();
  EXPECT_GE(completions, 1);
  EXPECT_LE(spec.at("parallelism").get<int>(), completions);
  const json& pod = spec.at("template").at("spec");
  EXPECT_EQ(pod.at("restartPolicy"), "Never");
  ASSERT_EQ(pod.at("containers").size(), 1u);
  const json& container = pod.at("containers")[0];
  // Stays 0 if SHARDS is absent, which cannot match a valid completion count. Kubernetes takes
  // environment values as strings, hence the stoi.
  int shards = 0;
  for (const json& e : container.at("env")) {
    if (e.at("name") == "SHARDS") shards = std::stoi(e.at("value").get<std::string>());
  }
  EXPECT_EQ(shards, completions) << "every index renders one of SHARDS parts";
  const json& command = container.at("command");
  // The third element is the script that the shell expands. With SHARDS at 4, index 0 gives 1/4
  // and index 3 gives 4/4.
  ASSERT_EQ(command.size(), 3u);
  EXPECT_EQ(command[0], "sh");
  const std::string line = command[2];
  EXPECT_NE(line.find("minihost"), std::string::npos) << line;
  EXPECT_NE(line.find(" render "), std::string::npos) << line;
  // Completion indexes count from 0, shards from 1.
  EXPECT_NE(line.find("--shard \"$((JOB_COMPLETION_INDEX + 1))/$SHARDS\""), std::string::npos) << line;
}

}  // namespace
