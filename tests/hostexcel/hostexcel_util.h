// Small helpers of the spreadsheet and print tests: a private folder per
// test, running a command, reading a file.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>
#include <zip.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace hostexcel {

namespace fs = std::filesystem;

// A fresh folder removed at the end of the test (kept when the environment
// sets ZDGXHL_KEEP_TEST_FILES, to look at what a test wrote).
class TempFolder {
 public:
  TempFolder() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "suite";
    for (char& c : name)
      if (c == '/') c = '_';
    path_ = fs::temp_directory_path() / ("zdgxhl-hostexcel-" + std::to_string(::getpid()) + "-" + name);
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~TempFolder() {
    if (std::getenv("ZDGXHL_KEEP_TEST_FILES")) return;
    std::error_code ec;
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
  }
  const fs::path& Path() const { return path_; }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }

 private:
  fs::path path_;
};

inline std::string Quote(const std::string& s) {
  std::string r = "'";
  for (char c : s) r += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return r + "'";
}

// Runs a shell command of the test and returns its standard output.
inline std::string RunOutput(const std::string& command, int* status = nullptr) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int rc = ::pclose(p);
  if (status) *status = rc;
  return out;
}

inline std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

// Converts a workbook with LibreOffice (libreoffice-calc-nogui) into format
// (e.g. "xls", "ods", "csv") in outDir; returns the converted file's name.
inline std::string ConvertWithOffice(const std::string& source, const std::string& format, const std::string& outDir,
                                     const std::string& profileDir) {
  std::string cmd = "soffice -env:UserInstallation=file://" + profileDir + " --headless --convert-to " + Quote(format) +
                    " --outdir " + Quote(outDir) + " " + Quote(source) + " >/dev/null 2>&1";
  int status = 0;
  RunOutput(cmd, &status);
  std::string ext = format.substr(0, format.find(':'));
  fs::path out = fs::path(outDir) / (fs::path(source).stem().string() + "." + ext);
  return status == 0 && fs::exists(out) ? out.string() : std::string();
}

// The text of one part of an xlsx package ("" when it is missing).
inline std::string PackagePart(const std::string& file, const char* part) {
  int err = 0;
  zip_t* za = zip_open(file.c_str(), ZIP_RDONLY, &err);
  if (!za) return {};
  std::string text;
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat(za, part, 0, &st) == 0)
    if (zip_file_t* f = zip_fopen(za, part, 0)) {
      text.resize(static_cast<std::size_t>(st.size));
      if (zip_fread(f, text.data(), st.size) != static_cast<zip_int64_t>(st.size)) text.clear();
      zip_fclose(f);
    }
  zip_discard(za);
  return text;
}

}  // namespace hostexcel
