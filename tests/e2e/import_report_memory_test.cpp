// A file whose rows are nearly all refused is reported in the same memory
// whatever its length: the import's report goes to its file as it grows, so
// that 200,000 refusals (a report of some 30 MB) take no more than 2,000 do.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "e2e_support.h"

namespace e2e {
namespace {

class ImportReportMemory : public Month {
 protected:
  void SetUp() override {
    StartBureau();
    SetUpAgent();
    RegisterCompanies();
  }
  // refused rows of an unregistered company, then one good row of the bank
  std::string File(const std::string& name, int refused) {
    const std::string path = scratch_ / name;
    std::ofstream f(path, std::ios::binary);
    f << "上市公司纳税人识别号,上市公司名称,收入额,免税所得,准予扣除的捐赠额,备注,是否沪港通\n";
    for (int i = 1; i <= refused; ++i) f << "91310000X" << 10000000 + i << ",无名公司,1000,,,第" << i << "行,否\n";
    f << kBank.Nsrsbh << "," << kBank.Name << ",2000,,,,否\n";
    return path;
  }
  // The command's exit status and its peak resident size in MB.
  std::pair<int, double> Run(const std::vector<std::string>& args) {
    pid_t pid = fork();
    if (pid == 0) {
      const int devnull = open("/dev/null", O_RDWR);
      dup2(devnull, 0);
      dup2(devnull, 1);
      dup2(devnull, 2);
      std::vector<std::string> full = {"--data", Data(), "--yes"};
      full.insert(full.end(), args.begin(), args.end());
      ExecCli(full);
    }
    int status = 0;
    rusage ru{};
    if (pid <= 0 || wait4(pid, &status, 0, &ru) != pid) return {-1, 0};
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, static_cast<double>(ru.ru_maxrss) / 1024.0};
  }
};

TEST_F(ImportReportMemory, TwoHundredThousandRefusalsTakeTheMemoryOfTwoThousand) {
  const auto [smallStatus, smallPeak] = Run({"income", "import", File("small.csv", 2000)});
  const auto [largeStatus, largePeak] = Run({"income", "import", File("large.csv", 200000)});
  EXPECT_EQ(smallStatus, 3);
  EXPECT_EQ(largeStatus, 3);
  EXPECT_EQ(LocalText("SELECT COUNT(*) FROM ZDGXHLSBHZB"), "1") << "the good row, stored once";
  // Under AddressSanitizer the peak is its quarantine of freed blocks and their shadow, not the program's.
#if !defined(__SANITIZE_ADDRESS__)
  EXPECT_LT(largePeak - smallPeak, 20.0) << "2,000 refusals: " << smallPeak << " MB, 200,000: " << largePeak << " MB";
#else
  (void)smallPeak;
  (void)largePeak;
#endif
  // the whole report is kept, the last refusal in it
  bool found = false;
  for (const auto& e : std::filesystem::directory_iterator(Data() + "/output")) {
    std::ifstream in(e.path(), std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (text.find("行:200001 [上市公司信息登记]表中不存在纳税人识别号为[91310000X10200000]") != std::string::npos &&
        text.find("共读取[200001]条信息，其中[1]条信息正确，可以导入。") != std::string::npos)
      found = true;
  }
  EXPECT_TRUE(found) << "no report in output/ holds the last refusal and the closing counts";
}

// A 13 KB ods-like file whose archive directory states entries of gigabytes
// behind a damaged first header: refused at once, in the memory of any
// import (it made the format detection allocate 4 GB).
TEST_F(ImportReportMemory, AnArchiveStatingGigabytesIsRefusedInLittleMemory) {
  const std::string path = scratch_ / "stated.ods";
  std::filesystem::copy_file(ZDGXHL_SOURCE_DIR "/fuzz/corpus/import_rows/regress_ods_directory_stating_gigabytes", path);
  const auto [status, peak] = Run({"income", "import", path});
  EXPECT_EQ(status, 1);
  EXPECT_EQ(LocalText("SELECT COUNT(*) FROM ZDGXHLSBHZB"), "0");
#if !defined(__SANITIZE_ADDRESS__)
  EXPECT_LT(peak, 200.0) << "MB";
#else
  (void)peak;
#endif
}

}  // namespace
}  // namespace e2e
