// Files for tests in every folder: whole files read and written as bytes, a
// fresh folder per test case, and FIFOs for the readers that must refuse them.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace ovltest {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// The whole file; empty when it cannot be read.
inline Bytes ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces the file's content with |bytes|; false when it cannot be written.
inline bool WriteBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

// A fresh folder per test, "<prefix><process>_<suite>_<test>" in the
// temporary folder, removed afterwards. The '/' of parameterised names is
// replaced, so that the folder is one level deep. Every test that needs a
// folder of its own takes one of these.
class TempDir {
 public:
  explicit TempDir(const std::string& prefix = "ovltest_") {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = prefix + std::to_string(::getpid()) + "_" + info->test_suite_name() + "_" + info->name();
    for (char& c : name) {
      if (c == '/') c = '_';
    }
    path_ = fs::temp_directory_path() / name;
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~TempDir() { fs::remove_all(path_); }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Makes a FIFO at |path| that no one writes to: an ordinary open of it for
// reading waits for a writer that never comes.
inline bool MakeFifo(const std::string& path) { return ::mkfifo(path.c_str(), 0600) == 0; }

// Runs |call| and answers whether it came back on its own. A call that waits
// in an open or a read of a FIFO is released by an alarm after |seconds|
// (the interrupted call fails as if the file were missing; any later wait is
// released a tenth of a second after it starts) and answers false.
template <typename Call>
bool ReturnsWithoutWaiting(Call&& call, unsigned seconds = 5) {
  static volatile std::sig_atomic_t released;
  released = 0;
  struct sigaction action {}, previous {};
  action.sa_handler = [](int) { released = 1; };
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: the waiting call returns with EINTR
  ::sigaction(SIGALRM, &action, &previous);
  itimerval alarm{};
  alarm.it_value.tv_sec = seconds;
  alarm.it_interval.tv_usec = 100000;
  ::setitimer(ITIMER_REAL, &alarm, nullptr);
  call();
  const itimerval off{};
  ::setitimer(ITIMER_REAL, &off, nullptr);
  ::sigaction(SIGALRM, &previous, nullptr);
  return released == 0;
}

}  // namespace ovltest
