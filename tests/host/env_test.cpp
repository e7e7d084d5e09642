// The whole host for one data folder: a new folder gets the schema and the
// default configuration, an existing one is opened again as it was, and the
// services are registered where the library's accessors look for them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "db/schema.h"
#include "env/host_environment.h"
#include "f_Accessors.h"
#include "f_CommonImpl.h"
#include "f_DateUtils.h"
#include "scratch_dir.h"
#include "test_host.h"

using namespace zdgxhl;

namespace {

TEST(TestHostFixture, LibraryReachesEveryHostService) {
  ztest::TestHost host;
  IntfPtr<IGlobalAccess> ga = GetGlobalAccess();
  ASSERT_TRUE(ga);
  EXPECT_TRUE(GetDBMechanism());
  EXPECT_TRUE(GetUIService());
  EXPECT_TRUE(GetBaseFuncs());
  EXPECT_TRUE(GetFileService());
  EXPECT_TRUE(GetSubAppInfo());
  EXPECT_TRUE(GetSysConfig());
  EXPECT_TRUE(GetCurrentPeriod());
  EXPECT_TRUE(GetNetManager());
  EXPECT_TRUE(GetCAManager());
  EXPECT_TRUE(GetTaxMLService());
  EXPECT_TRUE(GetKjywrInfoManager());
  EXPECT_TRUE(GetDKDJManager());
  EXPECT_TRUE(GetTaxNsrManager());
  EXPECT_TRUE(GetCZYManager());
  EXPECT_EQ(CurrentKJYWRID(), 1);
  EXPECT_EQ(GetCurrentPeriod()->GetSDYF(), u"201507");
  EXPECT_EQ(GetCurrentPeriod()->GetKJYF(), u"201508");
  EXPECT_EQ(GetFJXXCodeDict()->GetHGTDJXH(), u"10113100000000099999");
  EXPECT_EQ(GetIncomeItemTable()->NameOf(u"0701"), u"股息、红利所得");
  EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", zplat::Now()), "2015-08-17 09:30:15.123");
  // the column description is made by name and reads the folder's column file
  IntfPtr<IColumnInfos> cols = NewColumnInfos();
  ASSERT_TRUE(cols);
  EXPECT_TRUE(cols->LoadFromFile(GetSubAppInfo()->GetDataDir() + u"ZDGXHLQYXX.dat"));
  EXPECT_GT(cols->GetColumnCount(), 10);
}

TEST(TestHostFixture, HelpersRunStatements) {
  ztest::TestHost host;
  ASSERT_TRUE(host.Exec("INSERT INTO ZDGXHLQYXXB (KJYWRID, NSRSBH, QYMC) VALUES (1, '600000', '浦发银行')"));
  EXPECT_EQ(host.QueryInt("SELECT COUNT(*) FROM ZDGXHLQYXXB"), 1);
  EXPECT_EQ(host.QueryText("SELECT QYMC FROM ZDGXHLQYXXB"), "浦发银行");
  EXPECT_EQ(host.QueryInt("SELECT QYID FROM ZDGXHLQYXXB"), 1);
}

}  // namespace

namespace {
TEST(TestHostFixture, LibraryManagersAreCreatedThroughTheFactory) {
  ztest::TestHost host;
  IntfPtr<IInterface> svc;
  const GUID company = MakeGUID("{1452DABD-7D83-4B4F-BA9B-F64B8CCA73AD}");
  EXPECT_TRUE(host.Factory().CreateService(GUIDToString(company), company, svc));
  EXPECT_TRUE(svc);
}
}  // namespace
