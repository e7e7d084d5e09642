// Zip packaging over libzip. Writing stores each file under its bare name;
// reading validates the whole archive before it writes a byte, extracts into
// temporary names inside the target folder and renames them only when every
// entry came out whole, so a refused or broken archive leaves nothing behind.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "base_funcs.h"

namespace zhost {

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kDefaultMaxUnzipBytes = 256ull * 1024 * 1024;
constexpr zip_int64_t kMaxEntries = 100000;
// Deflate at the fast end: the declaration's report is repetitive XML of up
// to a gigabyte, which level 2 packs about as well as level 6 (at a million
// rows 18.5 MB against 14.4 MB; libzip's default, level 9, gives 13.6 MB) in
// a fifth of level 9's time.
constexpr zip_uint32_t kDeflateLevel = 2;

void SetError(std::string* error, const std::string& text) {
  if (error) *error = text;
}

struct ZipCloser {
  zip_t* z = nullptr;
  ~ZipCloser() {
    if (z) zip_discard(z);
  }
};

// The components of an entry name split on "/" and "\"; false when the name
// may not be extracted (empty, absolute, drive letter, "..").
bool EntryComponents(const std::string& name, std::vector<std::string>& parts, std::string& why) {
  parts.clear();
  if (name.empty()) {
    why = "empty entry name";
    return false;
  }
  if (name[0] == '/' || name[0] == '\\') {
    why = "absolute entry name";
    return false;
  }
  if (name.size() >= 2 && name[1] == ':' &&
      ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'))) {
    why = "entry name with a drive letter";
    return false;
  }
  std::string cur;
  auto flush = [&]() -> bool {
    if (cur == "..") return false;
    if (!cur.empty() && cur != ".") parts.push_back(cur);
    cur.clear();
    return true;
  };
  for (char c : name) {
    if (c == '/' || c == '\\') {
      if (!flush()) {
        why = "entry name with a \"..\" component";
        return false;
      }
    } else {
      cur += c;
    }
  }
  if (!flush()) {
    why = "entry name with a \"..\" component";
    return false;
  }
  return true;
}

struct Entry {
  zip_uint64_t Index = 0;
  std::vector<std::string> Parts;
  bool Directory = false;
  fs::path Final, Temp;
};

// A folder below target that is a real folder (no link anywhere on the way);
// created when missing, each new one remembered for the clean-up.
bool EnsureFolder(const fs::path& target, const std::vector<std::string>& parts, std::size_t count,
                  std::vector<fs::path>& created, std::string& why) {
  fs::path p = target;
  std::error_code ec;
  for (std::size_t i = 0; i < count; ++i) {
    p /= parts[i];
    fs::file_status st = fs::symlink_status(p, ec);
    if (fs::is_symlink(st)) {
      why = "a link inside the target folder: " + p.string();
      return false;
    }
    if (fs::exists(st)) {
      if (!fs::is_directory(st)) {
        why = "not a folder: " + p.string();
        return false;
      }
      continue;
    }
    if (::mkdir(p.c_str(), 0755) != 0) {
      why = "cannot create folder " + p.string() + ": " + std::strerror(errno);
      return false;
    }
    created.push_back(p);
  }
  return true;
}

// The archive opened for reading with its consistency checked. One of up to
// kWholeArchiveBytes is read whole with one read and opened over the bytes
// (libzip's file source seeks and reads a stream piece by piece); a larger one
// is opened from the file.
constexpr std::uint64_t kWholeArchiveBytes = 4u * 1024 * 1024;

zip_t* OpenArchive(const std::string& archive, std::string& bytes) {
  const int fd = ::open(archive.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    struct stat st {};
    bool whole = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                 static_cast<std::uint64_t>(st.st_size) <= kWholeArchiveBytes;
    if (whole) {
      bytes.resize(static_cast<std::size_t>(st.st_size));
      std::size_t got = 0;
      while (whole && got < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n <= 0)
          whole = false;
        else
          got += static_cast<std::size_t>(n);
      }
      char more = 0;
      if (whole && ::read(fd, &more, 1) != 0) whole = false;  // grew meanwhile: read as a file
    }
    ::close(fd);
    if (whole) {
      zip_error_t error;
      zip_error_init(&error);
      zip_source_t* src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
      zip_t* z = src ? zip_open_from_source(src, ZIP_RDONLY | ZIP_CHECKCONS, &error) : nullptr;
      if (src && !z) zip_source_free(src);
      zip_error_fini(&error);
      return z;
    }
    bytes.clear();
  }
  int err = 0;
  return zip_open(archive.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &err);
}

}  // namespace

bool ZipFileList(const std::vector<std::string>& names, const std::string& zipName, std::string* error) {
  try {
    if (names.empty()) {
      SetError(error, "no files to pack");
      return false;
    }
    std::set<std::string> bare;
    for (const std::string& n : names) {
      std::error_code ec;
      if (!fs::is_regular_file(n, ec)) {
        SetError(error, "not a file: " + n);
        return false;
      }
      if (!bare.insert(fs::path(n).filename().string()).second) {
        SetError(error, "two files with the name " + fs::path(n).filename().string());
        return false;
      }
    }
    int err = 0;
    ZipCloser zc;
    zc.z = zip_open(zipName.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!zc.z) {
      SetError(error, "cannot create " + zipName);
      return false;
    }
    for (const std::string& n : names) {
      zip_source_t* src = zip_source_file(zc.z, n.c_str(), 0, -1);
      if (!src) {
        SetError(error, "cannot read " + n);
        return false;
      }
      std::string entry = fs::path(n).filename().string();
      const zip_int64_t index = zip_file_add(zc.z, entry.c_str(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
      if (index < 0) {
        zip_source_free(src);
        SetError(error, std::string("cannot add ") + n + ": " + zip_strerror(zc.z));
        return false;
      }
      if (zip_set_file_compression(zc.z, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, kDeflateLevel) != 0) {
        SetError(error, std::string("cannot set the compression of ") + n + ": " + zip_strerror(zc.z));
        return false;
      }
    }
    if (zip_close(zc.z) != 0) {
      SetError(error, std::string("cannot write ") + zipName + ": " + zip_strerror(zc.z));
      return false;  // zc discards
    }
    zc.z = nullptr;
    return true;
  } catch (const std::exception& e) {
    SetError(error, e.what());
    return false;
  }
}

bool UnzipToFolder(const std::string& archive, const std::string& targetDir, std::vector<std::string>& extracted,
                   std::uint64_t maxBytes, std::string* error) {
  extracted.clear();
  if (maxBytes == 0) maxBytes = kDefaultMaxUnzipBytes;
  std::vector<fs::path> createdDirs;
  std::vector<Entry> entries;
  bool targetCreated = false;
  fs::path target;
  auto cleanUp = [&]() {
    std::error_code ec;
    for (const Entry& e : entries)
      if (!e.Temp.empty()) fs::remove(e.Temp, ec);
    for (auto it = createdDirs.rbegin(); it != createdDirs.rend(); ++it) fs::remove(*it, ec);  // only when empty
    if (targetCreated) fs::remove(target, ec);
  };
  try {
    std::string bytes;  // a small archive read whole; outlives the archive made over it
    ZipCloser zc;
    zc.z = OpenArchive(archive, bytes);
    if (!zc.z) {
      SetError(error, "not a readable zip archive: " + archive);
      return false;
    }
    zip_int64_t count = zip_get_num_entries(zc.z, 0);
    if (count < 0 || count > kMaxEntries) {
      SetError(error, "too many entries");
      return false;
    }
    // 1. Validate every entry before anything is written.
    std::uint64_t declared = 0;
    std::set<std::string> seen;
    for (zip_int64_t i = 0; i < count; ++i) {
      const char* raw = zip_get_name(zc.z, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS);
      if (!raw) {
        SetError(error, "unreadable entry name");
        return false;
      }
      std::string name = raw;
      Entry e;
      e.Index = static_cast<zip_uint64_t>(i);
      std::string why;
      if (!EntryComponents(name, e.Parts, why)) {
        SetError(error, why + ": " + name);
        return false;
      }
      zip_uint8_t opsys = 0;
      zip_uint32_t attr = 0;
      if (zip_file_get_external_attributes(zc.z, e.Index, 0, &opsys, &attr) == 0 && opsys == ZIP_OPSYS_UNIX) {
        unsigned mode = (attr >> 16) & S_IFMT;
        if (mode == S_IFLNK) {
          SetError(error, "symbolic link entry: " + name);
          return false;
        }
        if (mode != 0 && mode != S_IFREG && mode != S_IFDIR) {
          SetError(error, "special file entry: " + name);
          return false;
        }
      }
      zip_stat_t st;
      zip_stat_init(&st);
      if (zip_stat_index(zc.z, e.Index, 0, &st) != 0) {
        SetError(error, "unreadable entry: " + name);
        return false;
      }
      if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE) {
        SetError(error, "encrypted entry: " + name);
        return false;
      }
      e.Directory = name.back() == '/' || name.back() == '\\';
      if (e.Parts.empty()) {
        if (e.Directory) continue;  // "./" and the like
        SetError(error, "empty entry name: " + name);
        return false;
      }
      if (!e.Directory) {
        std::string key;
        for (const std::string& p : e.Parts) key += "/" + p;
        if (!seen.insert(key).second) {
          SetError(error, "entry listed twice: " + name);
          return false;
        }
        if (st.valid & ZIP_STAT_SIZE) declared += st.size;
        if (declared > maxBytes) {
          SetError(error, "archive larger than the extraction limit");
          return false;
        }
      }
      entries.push_back(std::move(e));
    }
    // 2. The target folder.
    std::error_code ec;
    target = fs::path(targetDir);
    if (target.empty()) target = ".";
    fs::file_status tst = fs::status(target, ec);
    if (!fs::exists(tst)) {
      fs::path parent = target.has_filename() ? target.parent_path() : target.parent_path().parent_path();
      if (!parent.empty()) fs::create_directories(parent, ec);
      if (::mkdir(target.c_str(), 0755) != 0) {
        SetError(error, "cannot create the target folder " + targetDir);
        return false;
      }
      targetCreated = true;
    } else if (!fs::is_directory(tst)) {
      SetError(error, "the target is not a folder: " + targetDir);
      return false;
    }
    // 3. Extract each file into a temporary name beside its final place.
    std::uint64_t total = 0;
    // on the stack and left unfilled: each piece is written into it before it is read
    constexpr std::size_t room = 32 * 1024;
    char buf[room];
    unsigned tempNo = 0;
    const std::string pid = std::to_string(::getpid());
    for (Entry& e : entries) {
      std::string why;
      std::size_t folders = e.Directory ? e.Parts.size() : e.Parts.size() - 1;
      if (!EnsureFolder(target, e.Parts, folders, createdDirs, why)) {
        SetError(error, why);
        cleanUp();
        return false;
      }
      if (e.Directory) continue;
      fs::path dir = target;
      for (std::size_t k = 0; k + 1 < e.Parts.size(); ++k) dir /= e.Parts[k];
      e.Final = dir / e.Parts.back();
      fs::file_status fst = fs::symlink_status(e.Final, ec);
      if (fs::exists(fst) && !fs::is_regular_file(fst)) {
        SetError(error, "cannot replace " + e.Final.string());
        cleanUp();
        return false;
      }
      int fd = -1;
      for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        fs::path t = dir / (".unzip-" + pid + "-" + std::to_string(++tempNo) + ".part");
        fd = ::open(t.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd >= 0) e.Temp = t;
      }
      if (fd < 0) {
        SetError(error, "cannot write into " + dir.string());
        cleanUp();
        return false;
      }
      zip_file_t* zf = zip_fopen_index(zc.z, e.Index, 0);
      bool ok = zf != nullptr;
      while (ok) {
        zip_int64_t n = zip_fread(zf, buf, room);
        if (n < 0) {
          ok = false;
          SetError(error, "damaged entry: " + e.Final.string());
          break;
        }
        if (n == 0) break;
        total += static_cast<std::uint64_t>(n);
        if (total > maxBytes) {
          ok = false;
          SetError(error, "archive larger than the extraction limit");
          break;
        }
        const char* p = buf;
        zip_int64_t left = n;
        while (left > 0) {
          ssize_t w = ::write(fd, p, static_cast<size_t>(left));
          if (w <= 0) {
            ok = false;
            SetError(error, "cannot write " + e.Final.string());
            break;
          }
          p += w;
          left -= w;
        }
      }
      if (zf && zip_fclose(zf) != 0 && ok) {
        ok = false;
        SetError(error, "damaged entry: " + e.Final.string());
      }
      if (!zf) SetError(error, "cannot open entry: " + e.Final.string());
      if (::close(fd) != 0) ok = false;
      if (!ok) {
        cleanUp();
        return false;
      }
    }
    // 4. Every entry came out whole: move them to their names.
    for (Entry& e : entries) {
      if (e.Directory) continue;
      fs::rename(e.Temp, e.Final, ec);
      if (ec) {
        SetError(error, "cannot rename to " + e.Final.string());
        cleanUp();
        for (const std::string& done : extracted) fs::remove(done, ec);
        extracted.clear();
        return false;
      }
      e.Temp.clear();
      extracted.push_back(e.Final.lexically_normal().string());
    }
    return true;
  } catch (const std::exception& ex) {
    SetError(error, ex.what());
    cleanUp();
    extracted.clear();
    return false;
  }
}

}  // namespace zhost
