/*
 * Turns the draft workbook into the final package, and supplies the cell names and temporary files
 * used for it. Sheets are streamed one by one into temporary files, while their texts go to a
 * common strings file and leave an index in the cell; other parts are held in memory. Once the
 * last sheet is read the string counts are known, so the strings part is completed, the package's
 * content types and relationships are extended, and the new zip is written. The temporary files
 * must outlive the closing of that zip, which is when libzip reads them.
 */
#include "xlsx_package.h"

#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <unordered_map>

namespace zhost::excel {

namespace fs = std::filesystem;

// Row and column count from 0. Letters have no zero digit, hence the c - 1 in each step: column 27
// starts with c = 28, which gives B, goes on with c = 1, which gives A, and ends as AB.
std::string CellName(int row, int col) {
  std::string letters;
  for (int c = col + 1; c > 0; c = (c - 1) / 26) letters.insert(letters.begin(), static_cast<char>('A' + (c - 1) % 26));
  return letters + std::to_string(row + 1);
}

std::string ColumnName(int col) {
  // Row 0 is written as the single digit 1, so cutting one character leaves the letters.
  std::string name = CellName(0, col);
  return name.substr(0, name.size() - 1);
}

// mkstemp creates the file and so reserves the name; the descriptor is closed because users open
// the file by Path. On failure Path stays empty, which callers have to test.
TempFile::TempFile() {
  std::error_code ec;
  std::string tmpl = (fs::temp_directory_path(ec) / "zdgxhl-save-XXXXXX").string();
  std::vector<char> name(tmpl.begin(), tmpl.end());
  name.push_back('\0');
  int fd = mkstemp(name.data());
  if (fd >= 0) {
    ::close(fd);
    Path = name.data();
  }
}

// Goes by name, so it also removes a file that has since replaced the one made here.
TempFile::~TempFile() {
  if (!Path.empty()) ::unlink(Path.c_str());
}

namespace {

// libxlsxwriter keeps its worksheets in a temporary file a row at a time
// (constant memory), but then stores every text in the cell itself, which
// liborcus reads as empty. The package is rewritten with the texts moved
// into a shared-strings part (in order of appearance, recent repeats shared),
// and the merged ranges added, each sheet streamed from file to file.
class SharedStringPacker {
 public:
  explicit SharedStringPacker(std::string& error) : error_(error) {}

  bool Pack(const std::string& from, const std::string& to, const std::vector<std::vector<Merge>>& merges) {
    int rc = 0;
    zip_t* in = zip_open(from.c_str(), ZIP_RDONLY, &rc);
    if (!in) return Fail("无法读取临时工作簿。");
    struct Closer {
      zip_t* z;
      ~Closer() {
        if (z) zip_discard(z);
      }
    } closeIn{in};
    strings_ = std::make_unique<TempFile>();
    if (strings_->Path.empty()) return Fail("无法创建临时文件。");
    stringsOut_ = std::fopen(strings_->Path.c_str(), "wb");
    if (!stringsOut_) return Fail("无法创建临时文件。");

    const zip_int64_t n = zip_get_num_entries(in, 0);
    struct Entry {
      std::string Name;
      time_t MTime;
      std::string Bytes;   // small parts
      std::string File;    // a rewritten sheet
    };
    std::vector<Entry> entries;
    std::vector<std::unique_ptr<TempFile>> sheets;
    for (zip_int64_t i = 0; i < n; ++i) {
      zip_stat_t st;
      if (zip_stat_index(in, static_cast<zip_uint64_t>(i), 0, &st) != 0) return Fail("临时工作簿无法读取。");
      Entry e{st.name, (st.valid & ZIP_STAT_MTIME) ? st.mtime : 0, {}, {}};
      zip_file_t* f = zip_fopen_index(in, static_cast<zip_uint64_t>(i), 0);
      if (!f) return Fail("临时工作簿无法读取。");
      int sheetIndex = SheetIndex(e.Name);
      bool ok = true;
      if (sheetIndex >= 0) {
        sheets.push_back(std::make_unique<TempFile>());
        e.File = sheets.back()->Path;
        static const std::vector<Merge> none;
        ok = !e.File.empty() && RewriteSheet(f, e.File,
                                              static_cast<std::size_t>(sheetIndex) < merges.size()
                                                  ? merges[static_cast<std::size_t>(sheetIndex)]
                                                  : none);
      } else {
        char buf[65536];
        zip_int64_t k;
        while ((k = zip_fread(f, buf, sizeof buf)) > 0) e.Bytes.append(buf, static_cast<std::size_t>(k));
        // 0 is the end of the entry, a negative count a read error.
        ok = k == 0;
      }
      zip_fclose(f);
      if (!ok) return error_.empty() ? Fail("临时工作簿无法读取。") : false;
      entries.push_back(std::move(e));
    }
    // Flushes the entries before WriteStrings reads them by name. The stream is gone even if
    // fclose fails, so the pointer is cleared on both ways to keep the destructor from closing it
    // again.
    if (std::fclose(stringsOut_) != 0) {
      stringsOut_ = nullptr;
      return Fail("无法写入临时文件。");
    }
    stringsOut_ = nullptr;

    TempFile sst;
    // Without texts there is no strings part, and the package must not refer to one.
    if (total_ > 0) {
      if (sst.Path.empty() || !WriteStrings(sst.Path)) return Fail("无法写入临时文件。");
      for (Entry& e : entries) {
        if (e.Name == "[Content_Types].xml") {
          if (!InsertBefore(e.Bytes, "</Types>",
                            "<Override PartName=\"/xl/sharedStrings.xml\" ContentType=\"application/"
                            "vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml\"/>"))
            return Fail("临时工作簿的内容类型无法改写。");
        } else if (e.Name == "xl/_rels/workbook.xml.rels") {
          // Relationship ids must be unique within the part: with rId1 to rId3 taken, the new one
          // is rId4.
          int id = 1;
          while (e.Bytes.find("Id=\"rId" + std::to_string(id) + "\"") != std::string::npos) ++id;
          if (!InsertBefore(e.Bytes, "</Relationships>",
                            "<Relationship Id=\"rId" + std::to_string(id) +
                                "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
                                "sharedStrings\" Target=\"sharedStrings.xml\"/>"))
            return Fail("临时工作簿的关系无法改写。");
        }
      }
    }

    zip_t* out = zip_open(to.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &rc);
    if (!out) return Fail(Fill("无法创建文件[%s]。", to));
    // The fastest deflate level: the sheets' XML repeats itself so much that
    // it packs nearly as small, at a fraction of the default level's time.
    auto add = [&](const std::string& name, zip_source_t* src, time_t mtime) {
      // libzip owns a source once zip_file_add succeeds; until then it has to be freed here.
      // Buffers are not copied, so entries must stay unchanged until zip_close.
      if (!src) return false;
      zip_int64_t idx = zip_file_add(out, name.c_str(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
      if (idx < 0) {
        zip_source_free(src);
        return false;
      }
      zip_set_file_compression(out, static_cast<zip_uint64_t>(idx), ZIP_CM_DEFLATE, 1);
      if (mtime) zip_file_set_mtime(out, static_cast<zip_uint64_t>(idx), mtime, 0);
      return true;
    };
    bool ok = true;
    time_t lastTime = 0;
    for (std::size_t i = 0; ok && i < entries.size(); ++i) {
      const Entry& e = entries[i];
      lastTime = e.MTime;
      if (!e.File.empty())
        ok = add(e.Name, zip_source_file(out, e.File.c_str(), 0, -1), e.MTime);
      else
        ok = add(e.Name, zip_source_buffer(out, e.Bytes.data(), e.Bytes.size(), 0), e.MTime);
      // The strings part goes right behind a sheet that no other sheet follows; the other entries
      // keep their order.
      const bool lastSheet = !e.File.empty() && (i + 1 == entries.size() || entries[i + 1].File.empty());
      if (ok && lastSheet && total_ > 0) ok = add("xl/sharedStrings.xml", zip_source_file(out, sst.Path.c_str(), 0, -1), e.MTime);
    }
    (void)lastTime;
    if (!ok) {
      zip_discard(out);
      return Fail(Fill("写入文件[%s]失败。", to));
    }
    // The sources are read, compressed and written here, so most write errors show up now. After a
    // failure the archive is still open: its message is fetched first, then it is discarded.
    if (zip_close(out) != 0) {
      std::string why = zip_strerror(out);
      zip_discard(out);
      return Fail(Fill("写入文件[%s]失败：%s", to, why));
    }
    return true;
  }

  // Closes the strings file after an early return from Pack; the TempFile member removes it
  // afterwards.
  ~SharedStringPacker() {
    if (stringsOut_) std::fclose(stringsOut_);
  }

 private:
  // The first message wins, so a general one from further out does not replace the precise cause.
  bool Fail(const std::string& text) {
    if (error_.empty()) error_ = text;
    return false;
  }

  // Takes the number out of the part's name, less one: xl/worksheets/sheet3.xml gives 2, the place
  // of its ranges in merges. Other names give -1. The limit of six digits keeps stoi within range.
  static int SheetIndex(const std::string& name) {
    const std::string prefix = "xl/worksheets/sheet";
    if (name.compare(0, prefix.size(), prefix) != 0 || name.size() < prefix.size() + 5 ||
        name.compare(name.size() - 4, 4, ".xml") != 0)
      return -1;
    std::string digits = name.substr(prefix.size(), name.size() - prefix.size() - 4);
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 6) return -1;
    return std::stoi(digits) - 1;
  }

  static bool InsertBefore(std::string& text, const std::string& marker, const std::string& what) {
    std::size_t p = text.rfind(marker);
    if (p == std::string::npos) return false;
    text.insert(p, what);
    return true;
  }

  // The index of a text in the shared strings: a text seen lately shares its
  // entry, others get a new one.
  std::uint32_t StringIndex(const std::string& si) {
    // total_ counts text cells, unique_ the entries written: the texts A, B, A get the indexes 0,
    // 1, 0 and leave total_ 3 and unique_ 2.
    ++total_;
    auto it = recent_.find(si);
    if (it != recent_.end()) return it->second;
    // Emptying the map bounds its memory. An earlier text that comes again then gets a second
    // entry, which costs space but still reads correctly.
    if (recent_.size() >= 8192) recent_.clear();
    const std::uint32_t index = unique_++;
    recent_.emplace(si, index);
    std::string entry = "<si>" + si + "</si>";
    if (std::fwrite(entry.data(), 1, entry.size(), stringsOut_) != entry.size()) writeFailed_ = true;
    return index;
  }

  bool WriteStrings(const std::string& path) {
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) return false;
    // Both counts have to stand in front of the entries but are final only now, so the entries
    // were kept in a file of their own and are copied behind this head.
    std::string head =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<sst "
        "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" count=\"" +
        std::to_string(total_) + "\" uniqueCount=\"" + std::to_string(unique_) + "\">";
    bool ok = std::fwrite(head.data(), 1, head.size(), out) == head.size();
    std::FILE* in = std::fopen(strings_->Path.c_str(), "rb");
    ok = ok && in;
    char buf[65536];
    std::size_t k;
    while (ok && (k = std::fread(buf, 1, sizeof buf, in)) > 0) ok = std::fwrite(buf, 1, k, out) == k;
    if (in) {
      ok = ok && !std::ferror(in);
      std::fclose(in);
    }
    ok = ok && std::fputs("</sst>", out) >= 0;
    return std::fclose(out) == 0 && ok;
  }

  // Copies a worksheet part to path, each text cell turned into a
  // shared-string cell, the merged ranges after the sheet's data.
  bool RewriteSheet(zip_file_t* f, const std::string& path, const std::vector<Merge>& merges) {
    // A cell's t="inlineStr"><is><t>abc</t></is> becomes t="s"><v>0</v>. A text cannot be mistaken
    // for a marker, since XML writes a < inside it as an entity.
    static const std::string kInline = " t=\"inlineStr\"><is>";
    static const std::string kEndData = "</sheetData>";
    static const std::string kEmptyData = "<sheetData/>";
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) return false;
    std::string mergeText;
    if (!merges.empty()) {
      mergeText = "<mergeCells count=\"" + std::to_string(merges.size()) + "\">";
      for (const Merge& m : merges)
        mergeText += "<mergeCell ref=\"" + CellName(m.FirstRow, m.FirstCol) + ":" + CellName(m.LastRow, m.LastCol) + "\"/>";
      mergeText += "</mergeCells>";
    }
    // True from the start when there is nothing to insert; otherwise it must become true before
    // the end, or the sheet counts as failed.
    bool mergesDone = mergeText.empty();
    std::string buf, outBuf;
    bool eof = false, ok = true;
    char chunk[65536];
    auto emit = [&](const char* p, std::size_t n) {
      outBuf.append(p, n);
      if (outBuf.size() >= (1u << 20)) {
        ok = ok && std::fwrite(outBuf.data(), 1, outBuf.size(), out) == outBuf.size();
        outBuf.clear();
      }
    };
    std::size_t pos = 0, m = std::string::npos, mlen = 0;
    bool endKnown = false;
    while (ok) {
      std::size_t a = buf.find(kInline, pos);
      // The end of the sheet's data is looked for once per filling of the
      // buffer (not once per text, which would scan it again and again).
      if (!mergesDone && !endKnown) {
        m = std::string::npos;
        std::size_t e1 = buf.find(kEndData, pos), e2 = buf.find(kEmptyData, pos);
        if (e1 != std::string::npos && (e2 == std::string::npos || e1 < e2)) {
          m = e1;
          mlen = kEndData.size();
        } else if (e2 != std::string::npos) {
          m = e2;
          mlen = kEmptyData.size();
        }
        endKnown = true;
      }
      if (mergesDone) m = std::string::npos;
      // Whichever comes first in the buffer is handled first, so the output keeps the order of the
      // input.
      if (m != std::string::npos && (a == std::string::npos || m < a)) {
        emit(buf.data() + pos, m + mlen - pos);
        emit(mergeText.data(), mergeText.size());
        mergesDone = true;
        pos = m + mlen;
        continue;
      }
      if (a != std::string::npos) {
        // <t ...>text</t> follows, then </is>.
        std::size_t textStart = a + kInline.size();
        // The text may not be complete in the buffer yet. Then nothing from pos on is dropped,
        // more is read and the search runs again; at the end of the file it is an error.
        std::size_t close = buf.find("</t></is>", textStart);
        if (close != std::string::npos) {
          emit(buf.data() + pos, a - pos);
          // The entry keeps its t element with its attributes: 4 takes in the closing </t>, and
          // the 9 below skips </t></is>.
          const std::string si = buf.substr(textStart, close + 4 - textStart);
          const std::string cell = " t=\"s\"><v>" + std::to_string(StringIndex(si)) + "</v>";
          emit(cell.data(), cell.size());
          pos = close + 9;
          continue;
        }
        if (eof) {
          ok = false;
          break;
        }
      } else {
        // Keep the tail a marker could begin in.
        const std::size_t keep = std::max(kInline.size(), kEndData.size());
        if (buf.size() - pos > keep) {
          emit(buf.data() + pos, buf.size() - pos - keep);
          pos = buf.size() - keep;
        }
        if (eof) {
          emit(buf.data() + pos, buf.size() - pos);
          pos = buf.size();
          break;
        }
      }
      // Dropping the handled bytes shifts the offsets, so m is no longer valid and the end of the
      // data is searched for again.
      buf.erase(0, pos);
      pos = 0;
      endKnown = false;
      zip_int64_t k = zip_fread(f, chunk, sizeof chunk);
      if (k < 0) {
        ok = false;
        break;
      }
      if (k == 0)
        eof = true;
      else
        buf.append(chunk, static_cast<std::size_t>(k));
    }
    // A failed write in StringIndex surfaces here, as that method returns just an index.
    ok = ok && mergesDone && !writeFailed_;
    if (ok && !outBuf.empty()) ok = std::fwrite(outBuf.data(), 1, outBuf.size(), out) == outBuf.size();
    // fclose stands first so that the file is closed even when ok is already false.
    return std::fclose(out) == 0 && ok;
  }

  std::string& error_;
  std::unique_ptr<TempFile> strings_;
  std::FILE* stringsOut_ = nullptr;
  bool writeFailed_ = false;
  std::uint64_t total_ = 0;
  std::uint32_t unique_ = 0;
  std::unordered_map<std::string, std::uint32_t> recent_;
};

}  // namespace

bool MoveTextsToSharedStrings(const std::string& from, const std::string& to,
                              const std::vector<std::vector<Merge>>& merges, std::string& error) {
  SharedStringPacker packer(error);
  return packer.Pack(from, to, merges);
}

}  // namespace zhost::excel
