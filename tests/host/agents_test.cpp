// The agent-side managers keep what they are told.
#include <gtest/gtest.h>

#include "agents/agents.h"

namespace {

using zdgxhl::IntfPtr;

TEST(AgentsTest, CountersAndSequenceIds) {
  auto ca = zhost::NewCAManager();
  ca->SetCounter(0);
  ca->SetCounterB(0);
  ca->SetCounter(ca->GetCounter() + 1);
  EXPECT_EQ(ca->GetCounter(), 1);
  EXPECT_EQ(ca->GetCounterB(), 0);
  // Counts the two SetCounter calls; the call to SetCounterB is not among them.
  EXPECT_EQ(ca->SetCount(), 2);

  auto taxml = zhost::NewTaxMLService();
  taxml->SetSequenceSeed(u"A1");
  zdgxhl::WideString a = taxml->GetSequenceId();
  EXPECT_EQ(a.size(), 32u);
  EXPECT_EQ(taxml->GetSequenceId(), a);  // the same seed, the same id
  taxml->SetSequenceSeed(u"A2");
  EXPECT_NE(taxml->GetSequenceId(), a);
  taxml->SetSequenceSeed(u"A1");
  EXPECT_EQ(taxml->GetSequenceId(), a);
  // The log holds A1, A2 and A1 again, so a repeated seed is a new entry.
  EXPECT_EQ(taxml->Seeds().size(), 3u);
}

TEST(AgentsTest, AgentInformationAndCurrentAgent) {
  auto mgr = zhost::NewKjywrInfoManager();
  IntfPtr<zdgxhl::IKjywrInfoList> list;
  mgr->NewKjywrInfoList(list);
  for (const char16_t* name : {u"甲公司", u"乙公司"}) {
    IntfPtr<zdgxhl::IKjywrInfo> info;
    mgr->NewKjywrInfo(info);
    info->SetKJYWRMC(name);
    info->SetFRXM(u"张三");
    info->SetLXDH(u"021-1234");
    info->SetJJLXMC(u"股份有限公司");
    info->SetSWJGMC(u"某税务局");
    list->Add(info.get());
  }
  ASSERT_EQ(mgr->Lists().size(), 1u);
  // The manager holds the list it handed out, so items added afterwards are seen here too.
  IntfPtr<zdgxhl::IKjywrInfoList> kept = mgr->Lists()[0];
  ASSERT_EQ(kept->GetCount(), 2);
  IntfPtr<zdgxhl::IKjywrInfo> second;
  kept->GetItem(1, second);
  EXPECT_EQ(second->GetKJYWRMC(), u"乙公司");
  EXPECT_EQ(second->GetSWJGMC(), u"某税务局");
  IntfPtr<zdgxhl::IKjywrInfo> none;
  // Indexes start at 0, so 2 is one past the end and yields no item.
  kept->GetItem(2, none);
  EXPECT_FALSE(none);
  EXPECT_EQ(kept->Add(nullptr), -1);

  auto dkdj = zhost::NewDKDJManager();
  IntfPtr<zdgxhl::IKjywrInfo> cur;
  dkdj->GetCurrentKjywrInfo(0, cur);
  EXPECT_FALSE(cur);  // no agent open
  dkdj->SetCurrent(second.get());
  dkdj->GetCurrentKjywrInfo(0, cur);
  ASSERT_TRUE(cur);
  EXPECT_EQ(cur->GetKJYWRMC(), u"乙公司");
  // Once set, the provider takes precedence over the agent given to SetCurrent.
  dkdj->SetProvider([](std::int32_t) {
    auto i = zhost::NewKjywrInfo();
    i->SetKJYWRMC(u"当前");
    return i;
  });
  dkdj->GetCurrentKjywrInfo(0, cur);
  EXPECT_EQ(cur->GetKJYWRMC(), u"当前");
}

TEST(AgentsTest, TaxpayerAndOperatorNotifications) {
  auto nsr = zhost::NewTaxNsrManager();
  EXPECT_EQ(nsr->UpdateNSRSBH(u"201", u"310101199001010011", u"NSR1"), 0);
  EXPECT_EQ(nsr->UpdateNSRSBH(u"201", u"310101199001010011", u"NSR2"), 0);
  EXPECT_EQ(nsr->NSRSBHOf(u"201", u"310101199001010011"), u"NSR2");
  nsr->RefuseUpdate(u"201", u"X", 3);
  EXPECT_EQ(nsr->UpdateNSRSBH(u"201", u"X", u"NSR3"), 3);
  // A refused update hands back the chosen code 3 and stores nothing.
  EXPECT_EQ(nsr->NSRSBHOf(u"201", u"X"), u"");
  EXPECT_NE(nsr->UpdateNSRSBH(u"201", u"", u"NSR4"), 0);  // no document number
  // Two accepted updates, the refused one and the one without a number are all logged.
  EXPECT_EQ(nsr->Updates().size(), 4u);
  EXPECT_EQ(nsr->NotifyDeclareSuccess(u"SB0603_1_2_0_1", 0, 0), 0);
  ASSERT_EQ(nsr->Declarations().size(), 1u);
  EXPECT_EQ(nsr->Declarations()[0].WYSBH, u"SB0603_1_2_0_1");

  auto czy = zhost::NewCZYManager();
  czy->SetStatusFlag(1);
  czy->RefreshStatus();
  EXPECT_EQ(czy->StatusFlag(), 1);
  EXPECT_EQ(czy->Flags(), (std::vector<std::int32_t>{1}));
  EXPECT_EQ(czy->RefreshCount(), 1);
}

}  // namespace
