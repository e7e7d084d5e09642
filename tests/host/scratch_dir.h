// A fresh folder per test under the system's temporary folder, removed at the end.
#pragma once

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

namespace ztest {

// Owns one temporary folder: the constructor creates it empty and the destructor deletes it with
// everything inside. The free functions write and read whole files as raw bytes, without newline
// translation.
class ScratchDir {
 public:
  explicit ScratchDir(const std::string& tag = "t") {
    static std::atomic<unsigned> seq{0};
    // The process id separates test programs running side by side, and the counter separates
    // objects within one program.
    path_ = std::filesystem::temp_directory_path() /
            ("zdgxhl-" + tag + "-" + std::to_string(::getpid()) + "-" + std::to_string(++seq));
    // Process ids are reused, so a folder left by a run that was cut short could carry this very
    // name.
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~ScratchDir() {
    // The overload taking an error code doesn't throw on a file system error, which would end the
    // program from inside a destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }
  std::string str() const { return path_.string(); }
  // Pass relative names: with std::filesystem an absolute one replaces path_ altogether.
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

  // Every entry below the folder (relative names), links not followed.
  std::set<std::string> Listing() const {
    std::set<std::string> out;
    for (auto it = std::filesystem::recursive_directory_iterator(path_); it != std::filesystem::recursive_directory_iterator();
         ++it)
      out.insert(std::filesystem::relative(it->path(), path_).string());
    return out;
  }

 private:
  std::filesystem::path path_;
};

inline void WriteFile(const std::filesystem::path& p, const std::string& bytes) {
  std::ofstream o(p, std::ios::binary | std::ios::trunc);
  o.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace ztest
