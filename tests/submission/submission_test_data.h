// Shared arrangement of the submission-document tests: a test host with the
// clock fixed (2015-08-17 09:30:15.123) and the host's unique ids and
// sequence ids made predictable ("UID-0001", "UID-0002", ..., the sequence id
// "SEQ:" + its seed), the companies, summaries, details and summary-data
// items the goldens are written for, the agent's supplementary record, and
// byte-exact comparison with the hand-written goldens in
// tests/fixtures/submission/.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "f_BaseFuncIntf.h"
#include "f_ComImpl.h"
#include "f_Routines.h"
#include "f_TaxMLIntf.h"
#include "f_ZDGXHLDeclareImpl.h"
#include "f_ZDGXHLFJXXImpl.h"
#include "f_ZDGXHLTaxHZMgrImpl.h"
#include "test_host.h"

namespace stest {

using zdgxhl::Currency;
using zdgxhl::IntfPtr;
using zdgxhl::WideString;

inline const std::string kPudong = "13101150000";
inline const std::string kHuangpu = "13101010000";
inline const char* kDeclWYID = "201507000001";
inline const char* kDeclWYSBH = "SB0603_13101150000_20150817093015123_0_01";
// Differs from kDeclWYSBH only in its ending, "_1" against "_01"; the two are separate keys and
// not interchangeable.
inline const char* kHZWYSBH = "SB0603_13101150000_20150817093015123_0_1";

// Builds an SQL text literal by doubling single quotes: a'b becomes 'a''b', and an empty string
// becomes ''. Texts go through here, while amounts are inserted without it.
inline std::string Q(const std::string& s) {
  std::string r = "'";
  for (char c : s) {
    if (c == '\'') r += '\'';
    r += c;
  }
  return r + "'";
}

inline std::string U8(const WideString& w) { return zdgxhl::U8(w); }
inline WideString W(const std::string& s) { return zdgxhl::W(s); }

// Binary mode keeps CR LF as it is on every platform, which the byte comparisons need. A file that
// cannot be opened gives an empty string.
inline std::string ReadBytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}
// Replaces whatever the file held before; the bytes are written without line-end conversion.
inline void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << bytes;
}
inline std::string Golden(const std::string& name) {
  const std::string path = std::string(ZDGXHL_SOURCE_DIR) + "/tests/fixtures/submission/" + name;
  // Reports the missing path but goes on, so the caller then compares against an empty string and
  // fails as well.
  EXPECT_TRUE(std::filesystem::exists(path)) << path;
  return ReadBytes(path);
}
// Works on its own copy and touches the first match only; without a match the text is returned
// unchanged.
inline std::string ReplaceFirst(std::string s, const std::string& from, const std::string& to) {
  const std::size_t p = s.find(from);
  if (p != std::string::npos) s.replace(p, from.size(), to);
  return s;
}

// Byte-for-byte comparison that names the first difference.
inline ::testing::AssertionResult SameBytes(const std::string& actual, const std::string& expected) {
  if (actual == expected) return ::testing::AssertionSuccess();
  // If one text is the beginning of the other, i stops at the shorter length, and that position is
  // reported as the difference.
  std::size_t i = 0;
  while (i < actual.size() && i < expected.size() && actual[i] == expected[i]) ++i;
  auto around = [&](const std::string& s) {
    // Shows up to 60 bytes before the difference: for i = 100 the excerpt covers bytes 40 to 159.
    // The start never passes i, which is within both texts, so substr cannot throw.
    const std::size_t from = i > 60 ? i - 60 : 0;
    std::string part = s.substr(from, 120);
    std::string out;
    // CR and LF are spelled out, since a wrong line end would be invisible in the failure message.
    // The excerpt is cut by bytes and may split a multibyte character.
    for (char c : part) out += c == '\r' ? std::string("\\r") : c == '\n' ? std::string("\\n") : std::string(1, c);
    return out;
  };
  return ::testing::AssertionFailure() << "first difference at byte " << i << " (sizes " << actual.size() << " and "
                                       << expected.size() << ")\n  actual:   ..." << around(actual)
                                       << "\n  expected: ..." << around(expected);
}

// ---------------------------------------------------------------- predictable host ids
// The host's base functions with NewUniqueId counting "UID-0001", "UID-0002", ...
class CountingBaseFuncs : public zdgxhl::TInterfacedImpl<zdgxhl::IBaseFuncs> {
 public:
  // Keeps a reference to the wrapped functions, because all calls except NewUniqueId and a forced
  // ZipFiles failure are passed on to them.
  explicit CountingBaseFuncs(IntfPtr<zdgxhl::IBaseFuncs> inner) : in_(std::move(inner)) {}
  bool STDCALL ZipFiles(const WideString& a, const WideString& b) override {
    // Counted before the failure switch is looked at, so refused attempts are included. With
    // failZip set the inner function is not called.
    ++zipCalls;
    return failZip ? false : in_->ZipFiles(a, b);
  }
  bool STDCALL UnzipFile(const WideString& a, const WideString& b, WideString& c) override {
    return in_->UnzipFile(a, b, c);
  }
  bool STDCALL DecryptFile(const WideString& a, const WideString& b, std::int32_t m, const WideString& p) override {
    return in_->DecryptFile(a, b, m, p);
  }
  bool STDCALL EncryptFile(const WideString& a, const WideString& b, std::int32_t m, const WideString& p) override {
    return in_->EncryptFile(a, b, m, p);
  }
  WideString STDCALL NewUniqueId() override {
    char buf[16];
    // Increments first, so the first id is UID-0001. Beyond 9999 the number simply gets wider, and
    // the 16-byte buffer has room for any positive int.
    std::snprintf(buf, sizeof buf, "UID-%04d", ++ids);
    return W(buf);
  }
  // Only NewUniqueId is numbered; unique names and temporary file names still come from the host's
  // own functions.
  WideString STDCALL NewUniqueName() override { return in_->NewUniqueName(); }
  WideString STDCALL NewTempFileName(const WideString& e) override { return in_->NewTempFileName(e); }
  WideString STDCALL GetNowText() override { return in_->GetNowText(); }
  WideString STDCALL GetRequestDate() override { return in_->GetRequestDate(); }
  zdgxhl::TDate STDCALL FirstDayOfMonth(const WideString& m) override { return in_->FirstDayOfMonth(m); }
  zdgxhl::TDate STDCALL LastDayOfMonth(const WideString& m) override { return in_->LastDayOfMonth(m); }
  std::int32_t STDCALL BoolToInt(bool v) override { return in_->BoolToInt(v); }
  WideString STDCALL BoolToText(bool v) override { return in_->BoolToText(v); }
  bool STDCALL TextToBool(const WideString& t) override { return in_->TextToBool(t); }
  bool STDCALL IsNumeric(const WideString& t) override { return in_->IsNumeric(t); }
  WideString STDCALL FormatNumber(double v, std::int32_t d) override { return in_->FormatNumber(v, d); }
  WideString STDCALL XmlEscape(const WideString& t) override { return in_->XmlEscape(t); }
  WideString STDCALL XmlUnescape(const WideString& t) override { return in_->XmlUnescape(t); }
  WideString STDCALL ExtractField(const WideString& t, std::int32_t i, char16_t s) override {
    return in_->ExtractField(t, i, s);
  }
  void STDCALL SetParamValue(WideString& p, const WideString& n, const WideString& v) override {
    in_->SetParamValue(p, n, v);
  }
  void STDCALL CreateDataSet(IntfPtr<zdgxhl::IDataSet>& d) override { in_->CreateDataSet(d); }

  // Public so that tests can read the counters and switch failures on during a run.
  int ids = 0;
  int zipCalls = 0;
  bool failZip = false;

 private:
  IntfPtr<zdgxhl::IBaseFuncs> in_;
};

// The taxML sequence service answering "SEQ:" + the last seed.
class EchoTaxML : public zdgxhl::TInterfacedImpl<zdgxhl::ITaxMLService> {
 public:
  void STDCALL SetSequenceSeed(const WideString& seed) override {
    seed_ = seed;
    // The full history is kept beside the last seed, so a test can check which seeds were set and
    // in what order.
    seeds.push_back(U8(seed));
  }
  // Answers from the latest seed without changing it, so repeated calls give the same id; before
  // any seed is set the answer is just "SEQ:".
  WideString STDCALL GetSequenceId() override { return u"SEQ:" + seed_; }
  std::vector<std::string> seeds;

 private:
  WideString seed_;
};

// ---------------------------------------------------------------- the arranged host
class SubmissionHost {
 public:
  explicit SubmissionHost(const ztest::TestHostOptions& options = {}) : host(options) {
    IntfPtr<zdgxhl::IBaseFuncs> inner;
    // Fetched before the replacement is installed. The other way round the counting object would
    // wrap itself and forward its calls without end.
    host.Global().GetBaseFuncs(inner);
    funcs = zdgxhl::New<CountingBaseFuncs>(inner);
    // The host gets an interface pointer while funcs keeps the concrete type, which is how tests
    // reach the counters and failZip.
    host.Global().SetBaseFuncs(IntfPtr<zdgxhl::IBaseFuncs>(funcs.get()));
    taxML = zdgxhl::New<EchoTaxML>();
    host.Global().SetTaxMLService(IntfPtr<zdgxhl::ITaxMLService>(taxML.get()));
  }

  // The name is appended directly, so the working directory has to end with its separator.
  std::string Work(const std::string& name) const { return host.WorkDir() + name; }

  // ---- companies (ZDGXHLQYXXB)
  void Company(int qyid, const std::string& nsrsbh, const std::string& qymc, const std::string& swjg, bool hgt,
               const std::string& djxh, const std::string& lxdz, const std::string& skfj) {
    // KJYWRID is fixed at 1 here and in the inserts below, matching the agent's record, so all the
    // arranged data belongs to one agent.
    host.Exec("INSERT INTO ZDGXHLQYXXB (QYID, KJYWRID, NSRSBH, QYMC, ZGSWJG, ZGSWJGMC, DJXH, LXDZ, ZGSWSKFJDM, SFHGT) "
              "VALUES (" +
              std::to_string(qyid) + ", 1, " + Q(nsrsbh) + ", " + Q(qymc) + ", " + Q(swjg) + ", '', " + Q(djxh) + ", " +
              Q(lxdz) + ", " + Q(skfj) + ", " + (hgt ? "1" : "0") + ")");
  }
  // The companies of the goldens.
  void StandardCompanies() {
    // The name holds an ampersand and angle brackets, so a report row for this company exercises
    // XML escaping.
    Company(1, "913100001000000001", "浦东股份&<A>有限公司", kPudong, false, "10013101150000000001", "310115001",
            "13101150400");
    Company(2, "913100001000000002", "黄浦实业", kPudong, false, "10013101150000000002", "310115002",
            "13101150500");
    // The only company flagged as stock connect, and the only one at Huangpu. Summaries refer to
    // the companies by these ids 1 to 3.
    Company(3, "913100001000000003", "沪港通<H>股份", kHuangpu, true, "10013101010000000003", "310101003",
            "13101010400");
  }

  // ---- income summaries and details; amounts as SQL literals
  struct Amounts {
    // Amounts are texts so that they enter the SQL exactly as written, with no rounding through a
    // double. SL is a percentage here, 20 for 20%.
    std::string SRE = "0", MSSD = "0", ZYKCJZE = "0", KCJJCXMHJ = "0", YNSSDE = "0", SL = "20", YNSE = "0",
                SJYNSE = "0";
  };
  // sbwyid links the summary to a declaration and must equal that declaration's FWYID to be
  // reported. SJYJSE is fixed at 0.
  void Summary(const std::string& wyid, int qyid, const std::string& sbwyid, const std::string& sdyf,
               const Amounts& a, const std::string& bz = "") {
    host.Exec("INSERT INTO ZDGXHLSBHZB (KJYWRID, QYID, WYID, SBWYID, SDYF, SRE, MSSD, ZYKCJZE, KCJJCXMHJ, YNSSDE, "
              "SL, YNSE, SJYJSE, SJYNSE, BZ) VALUES (1, " +
              std::to_string(qyid) + ", " + Q(wyid) + ", " + Q(sbwyid) + ", " + Q(sdyf) + ", " + a.SRE + ", " + a.MSSD +
              ", " + a.ZYKCJZE + ", " + a.KCJJCXMHJ + ", " + a.YNSSDE + ", " + a.SL + ", " + a.YNSE + ", 0, " +
              a.SJYNSE + ", " + Q(bz) + ")");
  }
  // hzwyid must be the wyid of a summary inserted with Summary; that is the link between the two
  // tables. SDXM is always '0701' and JMSE 0.
  void Detail(const std::string& wyid, const std::string& hzwyid, const std::string& xm, const std::string& zzlx,
              const std::string& zzhm, const Amounts& a, const std::string& bz = "",
              const std::string& sdyf = "201507") {
    host.Exec("INSERT INTO ZDGXHLSBMXB (KJYWRID, HZWYID, WYID, XM, ZZLX, ZZHM, SDYF, SDXM, SRE, MSSD, ZYKCJZE, "
              "KCJJCXMHJ, YNSSDE, SL, YNSE, JMSE, SJYNSE, BZ) VALUES (1, " +
              Q(hzwyid) + ", " + Q(wyid) + ", " + Q(xm) + ", " + Q(zzlx) + ", " + Q(zzhm) + ", " + Q(sdyf) +
              ", '0701', " + a.SRE + ", " + a.MSSD + ", " + a.ZYKCJZE + ", " + a.KCJJCXMHJ + ", " + a.YNSSDE + ", " +
              a.SL + ", " + a.YNSE + ", 0, " + a.SJYNSE + ", " + Q(bz) + ")");
  }

  // ---- summary-data items (ZDGXHL_MXB) and declarations (ZDGXHL_SBB)
  struct Item {
    std::string HZBH, SSGSNSRSBH, SSGSMC;
    int SFHGT = 0, SFMXSB = 0;
    std::string ZGSWJGDM = kPudong;
    // Here SL is a fraction, 0.2 for 20%, unlike the percentage in Amounts. Tax amounts are not
    // calculated from it; each test sets them itself.
    std::string SRE = "0", MSSD = "0", ZYKCJZE = "0", YNSSDE = "0", SL = "0.2", YNSE = "0", JMSE = "0",
                YINGKJSE = "0", YSBSE = "0", SJYNSE = "0";
    std::string SDYF = "201507";
  };
  // The start and end dates are always those of July 2015, also when SDYF is changed, and
  // KCJJCXMHJ is always 0.
  void HZItem(const Item& i) {
    host.Exec("INSERT INTO ZDGXHL_MXB (KJYWRID, HZBH, SSGSNSRSBH, SSGSMC, SFHGT, SFMXSB, QSRQ, ZZRQ, SDYF, SRE, MSSD, "
              "ZYKCJZE, KCJJCXMHJ, YNSSDE, SL, YNSE, JMSE, YINGKJSE, YSBSE, SJYNSE, ZGSWJGDM, ZGSWJGMC) VALUES (1, " +
              Q(i.HZBH) + ", " + Q(i.SSGSNSRSBH) + ", " + Q(i.SSGSMC) + ", " + std::to_string(i.SFHGT) + ", " +
              std::to_string(i.SFMXSB) + ", '2015-07-01 00:00:00', '2015-07-31 00:00:00', " + Q(i.SDYF) + ", " +
              i.SRE + ", " + i.MSSD + ", " + i.ZYKCJZE + ", 0, " + i.YNSSDE + ", " + i.SL + ", " + i.YNSE + ", " +
              i.JMSE + ", " + i.YINGKJSE + ", " + i.YSBSE + ", " + i.SJYNSE + ", " + Q(i.ZGSWJGDM) + ", '')");
  }
  // Inserts the database side of a declaration; HZDeclaration builds the record side. Pass both
  // the same number, flag and authority.
  void HZDeclarationRow(const std::string& wysbh, int sfhgt, const std::string& zgswjgdm) {
    host.Exec("INSERT INTO ZDGXHL_SBB (KJYWRID, WYSBH, SDYF, KJYF, SBBZ, SBFKBZ, SBFKXX, ZGSWJGDM, SFHGT) VALUES (1, " +
              Q(wysbh) + ", '201507', '201508', 0, 0, '', " + Q(zgswjgdm) + ", " + std::to_string(sfhgt) + ")");
  }

  // ---- records
  // The agent's supplementary record at the Pudong authority.
  static IntfPtr<zdgxhl::IZDGXHLFJXXItem> AgentFJXX() {
    // A new record for each call, so a test can change or drop it without affecting another
    // declaration. The company name contains markup characters for the escaping checks.
    IntfPtr<zdgxhl::TZDGXHLFJXXItem> f = zdgxhl::New<zdgxhl::TZDGXHLFJXXItem>();
    f->FKJYWRID = 1;
    f->FNSRSBH = u"91310000132206339K";
    f->FQYMC = W("中证登<上海>&分公司");
    f->FDJXH = u"10113101150000012345";
    f->FHYDM = u"6930";
    f->FJJLX = u"110";
    f->FFRDB = W("王五");
    f->FBSRXM = W("赵六");
    f->FSSGLYDM = u"13101150088";
    f->FDWLSGXDM = u"10";
    return IntfPtr<zdgxhl::IZDGXHLFJXXItem>(f.get());
  }
  // Builds the record in memory only and inserts no row. FWYSBH is always kDeclWYSBH, whatever
  // authority is passed in swjgdm.
  static IntfPtr<zdgxhl::TZDGXHLDeclareInfo> Declaration(const std::string& wyid, const std::string& swjgdm,
                                                         bool hgt, int sblx = 0) {
    IntfPtr<zdgxhl::TZDGXHLDeclareInfo> d = zdgxhl::New<zdgxhl::TZDGXHLDeclareInfo>();
    d->FWYID = W(wyid);
    d->FSDYF = u"201507";
    d->FKJYF = u"201508";
    d->FSWJGDM = W(swjgdm);
    d->FSFHGT = hgt;
    d->FSBLX = sblx;
    d->FSBCS = 1;
    d->FWYSBH = W(kDeclWYSBH);
    d->FFJXXItem = AgentFJXX();
    return d;
  }
  // Uses the same two months as HZDeclarationRow, 201507 and 201508, so that record and row agree.
  static IntfPtr<zdgxhl::TZDGXHLHZDeclareInfo> HZDeclaration(const std::string& wysbh, int sfhgt,
                                                             const std::string& zgswjgdm) {
    IntfPtr<zdgxhl::TZDGXHLHZDeclareInfo> d = zdgxhl::New<zdgxhl::TZDGXHLHZDeclareInfo>();
    d->FKJYWRID = 1;
    d->FWYSBH = W(wysbh);
    d->FSDYF = u"201507";
    d->FKJYF = u"201508";
    d->FSFHGT = sfhgt;
    d->FZGSWJGDM = W(zgswjgdm);
    d->FFJXXItem = AgentFJXX();
    return d;
  }

  static std::vector<std::string> Files(zdgxhl::IWideStrings* list) {
    std::vector<std::string> r;
    // A null list is treated as empty, so a manager without a file list gives an empty vector.
    for (std::int32_t i = 0; list && i < list->GetCount(); ++i) {
      WideString s;
      list->GetString(i, s);
      r.push_back(U8(s));
    }
    return r;
  }
  // Unlike Files, this needs a non-null pointer.
  static std::string ErrorText(zdgxhl::IErrorInfo* e) {
    WideString t;
    e->GetErrorText(t);
    return U8(t);
  }
  std::vector<std::string> Messages() {
    std::vector<std::string> r;
    for (const WideString& m : host.Debug().Messages()) r.push_back(U8(m));
    return r;
  }

  // Declared before the two services, so it is constructed first and destroyed last; the pointers
  // below are released while the host still exists.
  ztest::TestHost host;
  IntfPtr<CountingBaseFuncs> funcs;
  IntfPtr<EchoTaxML> taxML;
};

// Standard Base64 decoding (no line breaks); false on a character outside the alphabet.
inline bool Base64Decode(const std::string& in, std::string& out) {
  auto val = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  // Unpadded input is refused before out is touched. Empty input passes and leaves out empty.
  if (in.size() % 4 != 0) return false;
  out.clear();
  for (std::size_t i = 0; i < in.size(); i += 4) {
    int v[4];
    int pad = 0;
    for (int k = 0; k < 4; ++k) {
      char c = in[i + k];
      // Padding counts only in the last two places of the final group; anywhere else '=' goes to
      // val, which answers -1.
      if (c == '=' && i + 4 == in.size() && k >= 2) {
        v[k] = 0;
        ++pad;
      } else {
        // Rejects data after padding, as in "TQ=A".
        if (pad) return false;
        v[k] = val(c);
        if (v[k] < 0) return false;
      }
    }
    // Four 6-bit values form 24 bits. "TWE=" gives 19, 22, 4 and 0, so n is 0x4D6100; with one pad
    // character the bytes 0x4D and 0x61 are written, which is "Ma".
    unsigned n = unsigned(v[0]) << 18 | unsigned(v[1]) << 12 | unsigned(v[2]) << 6 | unsigned(v[3]);
    out += char(n >> 16);
    // Each pad character drops one byte: none gives three bytes, one gives two, two give one. If a
    // later group is refused, out still holds the bytes decoded so far.
    if (pad < 2) out += char((n >> 8) & 0xFF);
    if (pad < 1) out += char(n & 0xFF);
  }
  return true;
}

}  // namespace stest
