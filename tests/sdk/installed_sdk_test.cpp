// The SDK as a host receives it: `cmake --install --component sdk` puts the
// public headers and the platform header under include/zdgxhl, and a host
// written against them compiles with that folder alone in its include path.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// A value of the build's CMake cache ("NAME:TYPE=value").
std::string CacheValue(const std::string& name) {
  std::ifstream cache(ZDGXHL_BINARY_DIR "/CMakeCache.txt");
  std::string line;
  while (std::getline(cache, line)) {
    if (line.rfind(name + ":", 0) != 0) continue;
    const std::size_t eq = line.find('=');
    if (eq != std::string::npos) return line.substr(eq + 1);
  }
  return {};
}

std::string Quoted(const fs::path& p) { return "'" + p.string() + "'"; }

// Runs a command with its output in a file; the output when it failed.
bool RunCommand(const std::string& command, const fs::path& log, std::string& output) {
  const int rc = std::system((command + " >" + Quoted(log) + " 2>&1").c_str());
  std::ifstream f(log);
  std::stringstream text;
  text << f.rdbuf();
  output = text.str();
  return rc == 0;
}

std::set<std::string> HeaderNames(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(folder))
    if (e.path().extension() == ".h") names.insert(e.path().filename().string());
  return names;
}

class InstalledSdk : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("zdgxhl-sdk-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_);
    const std::string cmake = CacheValue("CMAKE_COMMAND");
    ASSERT_FALSE(cmake.empty());
    std::string out;
    ASSERT_TRUE(RunCommand(Quoted(cmake) + " --install " + Quoted(ZDGXHL_BINARY_DIR) + " --prefix " + Quoted(root_) +
                        " --component sdk",
                    root_ / "install.log", out))
        << out;
    include_ = root_ / "include" / "zdgxhl";
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path root_, include_;
};

TEST_F(InstalledSdk, HoldsEveryPublicHeaderAndThePlatformHeaderOnly) {
  ASSERT_TRUE(fs::is_directory(include_));
  std::set<std::string> expected = HeaderNames(fs::path(ZDGXHL_SOURCE_DIR) / "include" / "zdgxhl");
  expected.insert("zplatform.h");
  EXPECT_EQ(HeaderNames(include_), expected);
  // Nothing of the library's internals, and nothing beside the headers.
  std::size_t files = 0;
  for (const auto& e : fs::recursive_directory_iterator(root_))
    if (e.is_regular_file() && e.path().filename() != "install.log") ++files;
  EXPECT_EQ(files, expected.size());
}

TEST_F(InstalledSdk, AHostCompilesAgainstTheInstalledHeadersAlone) {
  const std::string cxx = CacheValue("CMAKE_CXX_COMPILER");
  ASSERT_FALSE(cxx.empty());
  // The example host, and one unit holding every installed header.
  const fs::path all = root_ / "all_headers.cpp";
  {
    std::ofstream unit(all);
    for (const std::string& name : HeaderNames(include_)) unit << "#include \"" << name << "\"\n";
  }
  const std::string command = Quoted(cxx) + " -std=c++20 -Wall -Wextra -Werror -fsyntax-only -I" + Quoted(include_);
  const fs::path host = fs::path(ZDGXHL_SOURCE_DIR) / "tests" / "fixtures" / "sdk" / "example_host.cpp";
  std::string out;
  EXPECT_TRUE(RunCommand(command + " " + Quoted(host), root_ / "host.log", out)) << out;
  EXPECT_TRUE(RunCommand(command + " " + Quoted(all), root_ / "all.log", out)) << out;
}

}  // namespace
