// A long CSV import file is read as a stream: every reading call of the
// sheet answers what the whole reading of the same file answers, asked in
// file order, backwards or at random; the first write reads the file whole;
// a file the whole reading refuses is refused (or read whole) the same way.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "excel/excel_service.h"
#include "hostexcel_util.h"
#include "zplatform.h"

namespace {

using namespace hostexcel;
using zdgxhl::IExcelSheet;
using zdgxhl::IExcelWorkbook;
using zdgxhl::IntfPtr;
using zdgxhl::WideString;

WideString W(const std::string& utf8) { return zplat::Utf8ToUtf16(utf8); }
std::string U(const WideString& w) { return zplat::Utf16ToUtf8(w); }

struct Opened {
  IntfPtr<zhost::ExcelService> Service;
  IntfPtr<IExcelSheet> Sheet;
  bool Ok = false;
  std::string Error;
};

Opened Open(const std::string& path, bool stream) {
  Opened o;
  o.Service = zdgxhl::New<zhost::ExcelService>();
  o.Service->SetStreamFrom(stream ? 0 : UINTMAX_MAX);
  o.Ok = o.Service->Open(W(path));
  o.Error = U(o.Service->GetLastError());
  if (o.Ok) {
    IntfPtr<IExcelWorkbook> book;
    o.Service->GetWorkbook(book);
    if (book) book->GetSheet(0, o.Sheet);
  }
  return o;
}

void Write(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Every cell of the used range and one past it, in the given row order.
void ExpectSameSheet(IExcelSheet& whole, IExcelSheet& streamed, const std::vector<int>& rows, const std::string& what) {
  ASSERT_EQ(streamed.RowCount(), whole.RowCount()) << what;
  ASSERT_EQ(streamed.ColCount(), whole.ColCount()) << what;
  for (int r : rows) {
    EXPECT_EQ(streamed.IsRowEmpty(r), whole.IsRowEmpty(r)) << what << " row " << r;
    for (int c = -1; c <= whole.ColCount(); ++c)
      EXPECT_EQ(U(streamed.GetCellText(c, r)), U(whole.GetCellText(c, r))) << what << " cell " << c << "," << r;
  }
}

std::vector<int> InOrder(int rows) {
  std::vector<int> v;
  for (int r = -1; r <= rows; ++r) v.push_back(r);
  return v;
}

TEST(StreamedCsv, EveryFormOfTextReadsAsTheWholeReadingReadsIt) {
  TempFolder dir;
  const std::string gbkName = zplat::Utf8ToGbk("示例银行股份有限公司");
  const struct {
    const char* What;
    std::string Bytes;
  } kFiles[] = {
      {"LF and a last line without one", "a,b,c\n1,2,3\n4,,6\n,,\n7,8"},
      {"CRLF, a lone CR and blank lines", "a,b\r\n1,2\r3,4\r\n\r\n\n5,6\r\n"},
      {"quoted cells with separators, quotes and line ends",
       "t1,t2\n\"x,y\",\"say \"\"hi\"\"\"\n\"two\r\nlines\",\"three\nlines\nhere\"\nlast,\"\"\n"},
      {"a byte-order mark and Chinese text", "\xEF\xBB\xBF上市公司名称,收入额\n示例银行股份有限公司,1000\n"},
      {"GBK text", gbkName + ",1000\n" + gbkName + ",2000\n"},
      {"tabs as separators", "a\tb\tc\n1\t2\t3\n"},
      {"semicolons as separators", "a;b\n1;2\n"},
      {"blank cells and rows of blanks only", "a,b,c\n  , ,\n1, ,3\n\t,\t,\t\n"},
      {"rows of different widths", "a\n1,2,3,4,5\n\n6,7\n,,,,,,,,9\n"},
      {"only the title row", "上市公司纳税人识别号,收入额,是否沪港通\n"},
      {"separators at the ends of rows", "a,b,\n,1,2,\n,,\n3,"},
      {"a later line that starts with a byte-order mark",
       "a,b\n\xEF\xBB\xBFx,1\n\xEF\xBB\xBF\n2,\xEF\xBB\xBF\n\xEF\xBB\xBF\"q,r\",3\n"},
      {"byte-order marks at the start", "\xEF\xBB\xBF\xEF\xBB\xBF\xEF\xBB\xBF" "a,b\n1,2\n"},
      {"byte-order marks before a quoted cell", "\xEF\xBB\xBF\xEF\xBB\xBF\xEF\xBB\xBF\"a,b\",c\n1,2\n"},
      {"quotes inside unquoted cells", "a,b\nx\"y,1\n2,z\"\"\n"},
      // The file is read a megabyte at a time: a CR at the end of one piece
      // and its LF at the start of the next, then a quoted line end and a
      // long cell across the next boundary.
      {"line ends and cells across the pieces the file is read in",
       "a,b\r\n" + std::string((1 << 20) - 6, 'x') + "\r\n1,\"2\r\n" + std::string((1 << 20) - 4, 'y') +
           "\",3\r\n" + std::string(3 << 19, 'z') + ",4\r\n5,6"},
  };
  int n = 0;
  for (const auto& f : kFiles) {
    const std::string path = dir / ("f" + std::to_string(n++) + ".csv");
    Write(path, f.Bytes);
    Opened whole = Open(path, false), streamed = Open(path, true);
    ASSERT_TRUE(whole.Ok) << f.What << ": " << whole.Error;
    ASSERT_TRUE(streamed.Ok) << f.What << ": " << streamed.Error;
    EXPECT_TRUE(streamed.Service->Streamed()) << f.What;
    EXPECT_FALSE(whole.Service->Streamed()) << f.What;
    ExpectSameSheet(*whole.Sheet, *streamed.Sheet, InOrder(whole.Sheet->RowCount() + 1), f.What);
  }
}

TEST(StreamedCsv, RowsAskedBackwardsAndAtRandomAreTheSame) {
  TempFolder dir;
  std::string text = "上市公司纳税人识别号,上市公司名称,收入额,免税所得,准予扣除的捐赠额,备注,是否沪港通\n";
  for (int i = 1; i <= 2000; ++i) {
    if (i % 700 == 0) text += "\n";  // a blank row now and then
    text += "9131000060000000" + std::to_string(i % 10) + "X,公司" + std::to_string(i) + "," +
            std::to_string(1000 + i) + ",,,\"备注," + std::to_string(i) + "\",否\n";
  }
  const std::string path = dir / "long.csv";
  Write(path, text);
  Opened whole = Open(path, false), streamed = Open(path, true);
  ASSERT_TRUE(whole.Ok && streamed.Ok) << whole.Error << streamed.Error;
  ASSERT_TRUE(streamed.Service->Streamed());
  std::vector<int> rows = InOrder(whole.Sheet->RowCount());
  ExpectSameSheet(*whole.Sheet, *streamed.Sheet, rows, "in order");
  std::reverse(rows.begin(), rows.end());
  rows.resize(40);
  ExpectSameSheet(*whole.Sheet, *streamed.Sheet, rows, "backwards from the end");
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> any(0, whole.Sheet->RowCount() + 2);
  std::vector<int> random;
  for (int i = 0; i < 30; ++i) random.push_back(any(rng));
  ExpectSameSheet(*whole.Sheet, *streamed.Sheet, random, "at random");
}

TEST(StreamedCsv, AWriteReadsTheFileWholeAndSavesItsCells) {
  TempFolder dir;
  const std::string path = dir / "in.csv";
  Write(path, "a,b\n1,2\n");
  Opened s = Open(path, true);
  ASSERT_TRUE(s.Ok && s.Service->Streamed()) << s.Error;
  EXPECT_EQ(U(s.Sheet->GetCellText(1, 1)), "2");
  s.Sheet->SetCellText(2, 1, W("新"));
  EXPECT_FALSE(s.Service->Streamed()) << "the write has read the file whole";
  EXPECT_EQ(U(s.Sheet->GetCellText(2, 1)), "新");
  EXPECT_EQ(U(s.Sheet->GetCellText(0, 0)), "a");
  EXPECT_EQ(s.Sheet->ColCount(), 3);
  const std::string out = dir / "out.csv";
  ASSERT_TRUE(s.Service->SaveAs(W(out))) << U(s.Service->GetLastError());
  Opened back = Open(out, false);
  ASSERT_TRUE(back.Ok) << back.Error;
  EXPECT_EQ(U(back.Sheet->GetCellText(2, 1)), "新");
  EXPECT_EQ(U(back.Sheet->GetCellText(0, 1)), "1");
}

TEST(StreamedCsv, WhatTheWholeReadingRefusesIsRefusedAsWell) {
  TempFolder dir;
  const struct {
    const char* What;
    std::string Bytes;
  } kFiles[] = {
      {"a NUL byte", std::string("a,b\n1,\0\n", 8)},
      {"the start of a zip package", "PK\x03\x04garbage,garbage\n"},
      {"text that is neither UTF-8 nor GBK", "a,b\n\x81\x20,\xFF\xFF\n"},
  };
  int n = 0;
  for (const auto& f : kFiles) {
    const std::string path = dir / ("bad" + std::to_string(n++) + ".csv");
    Write(path, f.Bytes);
    Opened whole = Open(path, false), streamed = Open(path, true);
    EXPECT_EQ(streamed.Ok, whole.Ok) << f.What;
    EXPECT_EQ(streamed.Error, whole.Error) << f.What;
    EXPECT_FALSE(streamed.Service->Streamed()) << f.What;
  }
}

// A CSV saved as Windows-1252 (accented Latin letters) is neither UTF-8 nor
// GBK: both readings say so in the person's words and name the first line
// that cannot be read; no converter's text shows through.
TEST(StreamedCsv, TextOfAnotherEncodingIsRefusedWithItsCauseAndLine) {
  TempFolder dir;
  const std::string path = dir / "latin.csv";
  // "Caf\xE9 " is no GBK pair (0xE9 wants a second byte of 0x40 or more).
  Write(path, "name,amount\r\nAcme,1000\r\nCaf\xE9 Soci\xE9t\xE9,2000\r\n");
  for (bool stream : {false, true}) {
    Opened o = Open(path, stream);
    EXPECT_FALSE(o.Ok);
    EXPECT_NE(o.Error.find("文件的编码无法识别：第3行的文字既不是 UTF-8 也不是 GBK 编码"), std::string::npos)
        << (stream ? "streamed: " : "whole: ") << o.Error;
    EXPECT_NE(o.Error.find("另存为“CSV UTF-8”"), std::string::npos) << o.Error;
    EXPECT_EQ(o.Error.find("cannot convert"), std::string::npos) << o.Error;
  }
}

}  // namespace
