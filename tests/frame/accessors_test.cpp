// Host service accessors: created once, weakly cached, cleared by the host.
#include <gtest/gtest.h>

#include "f_AccessorCore.h"
#include "f_Accessors.h"
#include "f_ComImpl.h"
#include "frame_fixture.h"

using namespace zdgxhl;

namespace {

// Checks how the host service accessors obtain and keep their services. Fake services are
// registered with a test host as creators under the text of their interface identifier, an
// accessor is called, and the factory's creation count tells whether the result was made anew,
// cached or found ready. Further tests cover a service the host ends, a change of hosts, refused
// creation and the absence of a host.
class FakeCZY : public TInterfacedImpl<ICZYManager> {
 public:
  void STDCALL SetStatusFlag(std::int32_t) override {}
  void STDCALL RefreshStatus() override {}
};

// Resets its outputs, so a caller gets null tables and not stale ones. The tests need the object's
// identity alone.
class FakeCodeDict : public TInterfacedImpl<ICodeDict> {
 public:
  void STDCALL GetIDTypeTable(IntfPtr<IDictTable>& t) override { t.Reset(); }
  void STDCALL GetIncomeItemTable(IntfPtr<IIncomeItemTable>& t) override { t.Reset(); }
  void STDCALL GetCountryTable(IntfPtr<IDictTable>& t) override { t.Reset(); }
  void STDCALL GetIndustryTable(IntfPtr<IDictTable>& t) override { t.Reset(); }
  void STDCALL GetFJXXCodeDict(IntfPtr<IZDGXHLFJXXCodeDict>& d) override { d.Reset(); }
};

// The creators are registered for each test with its own host, and nothing is created until an
// accessor asks.
class Accessors : public ::testing::Test {
 protected:
  void SetUp() override {
    host_.Factory().AddCreator(GUIDToString(ICZYManager::IID), [] { return NewAs<IInterface, FakeCZY>(); });
    host_.Factory().AddCreator(GUIDToString(ICodeDict::IID), [] { return NewAs<IInterface, FakeCodeDict>(); });
  }
  ztest::FrameHost host_;
};

TEST_F(Accessors, CreatedOnceThenCached) {
  const WideString key = GUIDToString(ICZYManager::IID);
  IntfPtr<ICZYManager> a = GetCZYManager();
  IntfPtr<ICZYManager> b = GetCZYManager();
  // Without this check two null results would compare equal and the test would pass.
  ASSERT_TRUE(a);
  EXPECT_EQ(a, b);
  EXPECT_EQ(host_.Factory().CreateCount(key), 1);
  // the factory keeps the instance: a later GetService finds the same one
  IntfPtr<IInterface> svc;
  host_.Factory().GetService(ICZYManager::IID, svc);
  EXPECT_EQ(svc.As<ICZYManager>(), a);
}

TEST_F(Accessors, ClearedCacheIsFetchedAgain) {
  IntfPtr<ICodeDict> first = GetCodeDict();
  ASSERT_TRUE(first);
  host_.Factory().UnregisterService(ICodeDict::IID);  // the host ends the service and clears the cache
  IntfPtr<ICodeDict> second = GetCodeDict();
  ASSERT_TRUE(second);
  // The first reference is still held here, so the old object is alive and its address cannot have
  // been reused for the second.
  EXPECT_NE(first, second);
  EXPECT_EQ(host_.Factory().CreateCount(GUIDToString(ICodeDict::IID)), 2);
}

// The module's end forgets every cached service: the next host's accessor
// asks that host, never the one that is gone.
TEST(AccessorsAcrossHosts, ModuleEndClearsTheCaches) {
  // Uses no fixture, because the fixture's host would live through the whole test and the two
  // hosts here must follow each other.
  const WideString key = GUIDToString(ICZYManager::IID);
  {
    ztest::FrameHost first;
    first.Factory().AddCreator(key, [] { return NewAs<IInterface, FakeCZY>(); });
    // Fills the accessor's cache while the first host lives; the closing brace then destroys that
    // host before the second is built.
    ASSERT_TRUE(GetCZYManager());
  }
  ztest::FrameHost second;
  second.Factory().AddCreator(key, [] { return NewAs<IInterface, FakeCZY>(); });
  IntfPtr<ICZYManager> now = GetCZYManager();
  ASSERT_TRUE(now);
  EXPECT_EQ(second.Factory().CreateCount(key), 1) << "the accessor kept the first host's service";
  IntfPtr<IInterface> svc;
  second.Factory().GetService(ICZYManager::IID, svc);
  EXPECT_EQ(svc.As<ICZYManager>(), now);
}

TEST_F(Accessors, ExistingServiceIsAdopted) {
  IntfPtr<ICZYManager> mine = NewAs<ICZYManager, FakeCZY>();
  host_.Factory().RegisterService(ICZYManager::IID, mine.get());
  // A service already registered is returned as it is, and the creator from SetUp is not run,
  // hence the count of 0.
  EXPECT_EQ(GetCZYManager(), mine);
  EXPECT_EQ(host_.Factory().CreateCount(GUIDToString(ICZYManager::IID)), 0);
}

TEST_F(Accessors, RefusedCreation) {
  // The three accessors answer a refusal differently: the first logs an error and returns null,
  // while the other two throw.
  host_.Factory().RefuseCreation(GUIDToString(ICZYManager::IID));
  host_.Factory().RefuseCreation(GUIDToString(IGlobalAccess::IID));
  host_.Factory().RefuseCreation(GUIDToString(ICodeDict::IID));
  EXPECT_FALSE(GetCZYManager());
  auto errors = host_.Debug().Errors();
  // Counted before the throwing accessors are called, so the single entry belongs to the first
  // one.
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], u"[ICZYManager]创建操作员信息管理单元出错。");
  // Written out as try and catch because the message is checked as well as the class.
  try {
    GetGlobalAccess();
    FAIL() << "no failure";
  } catch (const EFailure& e) {
    EXPECT_EQ(e.Message(), u"创建全局访问接口失败！");
  }
  EXPECT_THROW(GetCodeDict(), EFailure);
  EXPECT_FALSE(GetCurrentKjywr());  // nil when no global access is at hand
}

TEST(AccessorsWithoutHost, CatchingOnesReturnNil) {
  // Ends the module explicitly, so the accessors below run with no host to ask.
  FrameModuleFinal();
  EXPECT_FALSE(GetTaxNsrManager());
  EXPECT_THROW(GetGlobalAccess(), EFailure);
}

}  // namespace
