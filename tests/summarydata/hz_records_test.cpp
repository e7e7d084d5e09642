// Summary-data records and collections: the status text of a declaration,
// the published property tables, the text conversions database rows go
// through, and the look-ups of both collections.
#include <gtest/gtest.h>

#include <iterator>

#include "f_DateUtils.h"
#include "f_Routines.h"
#include "f_ZDGXHLTaxHZMgrImpl.h"

using namespace zdgxhl;

namespace {

// In these rows SBBZ alone decides CanDeclare and IsDeclared: 0 and 1 may be declared, 2 counts as
// declared. SBFKBZ then picks the text, so 3 reads 申报成功 with SBBZ 2 but 未申报 with SBBZ 0, while 4
// reads 申报失败 under all three. The pair 2 and 6 gives an empty text, not a fallback.
TEST(HZDeclareInfo, StatusTextForEveryCombination) {
  struct Case {
    int sbbz, sbfkbz;
    const char16_t* text;
    bool canDeclare, declared;
  } cases[] = {
      {0, 0, u"未申报", true, false},        {0, 3, u"未申报", true, false},
      {0, 4, u"申报失败", true, false},      {0, 5, u"未申报", true, false},
      {0, 6, u"作废成功未申报", true, false}, {1, 0, u"未申报", true, false},
      {1, 4, u"申报失败", true, false},      {1, 6, u"作废成功未申报", true, false},
      {2, 0, u"申报处理中", false, true},    {2, 3, u"申报成功", false, true},
      {2, 4, u"申报失败", false, true},      {2, 5, u"申报处理中", false, true},
      {2, 6, u"", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "SBBZ " << c.sbbz << " SBFKBZ " << c.sbfkbz);
    IntfPtr<IZDGXHLHZDeclareInfo> d = NewAs<IZDGXHLHZDeclareInfo, TZDGXHLHZDeclareInfo>();
    d->SetSBBZ(c.sbbz);
    d->SetSBFKBZ(c.sbfkbz);
    EXPECT_EQ(d->GetBBZT(), c.text);
    // BBZT follows from the two flags, so reading it by name must reach the same rule as the
    // getter.
    WideString viaProperty;
    d->GetPropTextByName(u"BBZT", viaProperty);
    EXPECT_EQ(viaProperty, c.text);
    EXPECT_EQ(d->CanDeclare(), c.canDeclare);
    EXPECT_EQ(d->IsDeclared(), c.declared);
  }
}

TEST(HZDeclareInfo, StatusTextIsReadOnly) {
  IntfPtr<IZDGXHLHZDeclareInfo> d = NewAs<IZDGXHLHZDeclareInfo, TZDGXHLHZDeclareInfo>();
  WideString error;
  // The write reports success although nothing changes, so a caller cannot tell from the result
  // that the text was ignored.
  EXPECT_TRUE(d->SetPropTextByName(u"BBZT", u"申报成功", error));
  EXPECT_EQ(d->GetBBZT(), u"未申报");
}

// The published tables are the documented ones, SFHGT fourth on the declaration.
TEST(HZRecords, PublishedPropertiesInTheDocumentedOrder) {
  IntfPtr<IZDGXHLTaxHZItem> item = NewAs<IZDGXHLTaxHZItem, TZDGXHLTaxHZItem>();
  // Fatal on purpose: the loop indexes the static tables with i, and a larger count would read
  // past their end.
  ASSERT_EQ(item->GetPropCount(), static_cast<std::int32_t>(std::size(kZDGXHLTaxHZItemProps)));
  for (std::int32_t i = 0; i < item->GetPropCount(); ++i) {
    WideString name;
    item->GetPropName(i, name);
    EXPECT_EQ(name, kZDGXHLTaxHZItemProps[i]);
    EXPECT_EQ(item->GetPropKind(i), kZDGXHLTaxHZItemPropKinds[i]) << U8(name);
  }
  IntfPtr<IZDGXHLHZDeclareInfo> info = NewAs<IZDGXHLHZDeclareInfo, TZDGXHLHZDeclareInfo>();
  ASSERT_EQ(info->GetPropCount(), static_cast<std::int32_t>(std::size(kZDGXHLHZDeclareInfoProps)));
  for (std::int32_t i = 0; i < info->GetPropCount(); ++i) {
    WideString name;
    info->GetPropName(i, name);
    EXPECT_EQ(name, kZDGXHLHZDeclareInfoProps[i]);
    EXPECT_EQ(info->GetPropKind(i), kZDGXHLHZDeclareInfoPropKinds[i]) << U8(name);
  }
  WideString fourth;
  // Index 3 is the fourth entry, counted from 0. The loop above would still pass if the table
  // itself were reordered; this check would not.
  info->GetPropName(3, fourth);
  EXPECT_EQ(fourth, u"SFHGT");
}

// Database rows enter items as column texts.
TEST(HZTaxHZItem, ColumnTextsConvertIntoTheFields) {
  IntfPtr<IZDGXHLTaxHZItem> item = NewAs<IZDGXHLTaxHZItem, TZDGXHLTaxHZItem>();
  // The text setters used here are called on the implementing object, so it is fetched from behind
  // the interface.
  TBusinessObject* obj = ObjectOf(item.get());
  obj->SetPropTextNamed(u"SL", u"0.2");
  obj->SetPropTextNamed(u"SRE", u"1234567.89");
  obj->SetPropTextNamed(u"SFHGT", u"1");
  // One date comes with a time part and one without; both must end up as plain midnight values.
  obj->SetPropTextNamed(u"QSRQ", u"2015-07-01 00:00:00");
  obj->SetPropTextNamed(u"ZZRQ", u"2015-07-31");
  obj->SetPropTextNamed(u"FJXXItem", u"ignored");
  // Raw currency counts ten-thousandths: 0.2 gives 2000 and 1234567.89 gives 12345678900.
  EXPECT_EQ(item->GetSL(), Currency::FromRaw(2000));
  EXPECT_EQ(item->GetSRE(), Currency::FromRaw(12345678900));
  EXPECT_EQ(item->GetSFHGT(), 1);
  EXPECT_EQ(item->GetQSRQ(), EncodeDateTime(2015, 7, 1));
  EXPECT_EQ(item->GetZZRQ(), EncodeDateTime(2015, 7, 31));
  // Reading back normalises the text: 0.2 returns with two decimals, and the date loses its time
  // part.
  EXPECT_EQ(obj->PropTextByName(u"SL"), u"0.20");
  EXPECT_EQ(obj->PropTextByName(u"QSRQ"), u"2015-07-01");
  EXPECT_FALSE(item->GetQYXX());
  WideString error;
  // A text that is no integer is refused with false, and the message names class, property and
  // offending value.
  EXPECT_FALSE(item->SetPropTextByName(u"SFMXSB", u"x", error));
  EXPECT_EQ(error, u"给[TZDGXHLTaxHZItem.SFMXSB]属性赋值异常，[x]不是正确的整型数据格式。");
}

IntfPtr<IZDGXHLTaxHZItem> ItemWith(const WideString& hzbh) {
  IntfPtr<IZDGXHLTaxHZItem> it = NewAs<IZDGXHLTaxHZItem, TZDGXHLTaxHZItem>();
  it->SetHZBH(hzbh);
  return it;
}

TEST(HZTaxHZItems, LookupsCompareExactlyAndGiveTheFirstMatch) {
  IntfPtr<IZDGXHLTaxHZItems> items = NewAs<IZDGXHLTaxHZItems, TZDGXHLTaxHZItems>();
  EXPECT_EQ(items->IndexOfHZBH(u""), -1);
  // b and b2 share one HZBH, so comparing pointers shows which of the two a look-up returned.
  IntfPtr<IZDGXHLTaxHZItem> a = ItemWith(u"HZ-a"), b = ItemWith(u"HZ-b"), b2 = ItemWith(u"HZ-b");
  EXPECT_EQ(items->Add(a.get()), 0);
  EXPECT_EQ(items->Add(b.get()), 1);
  EXPECT_EQ(items->Add(b2.get()), 2);
  EXPECT_EQ(items->IndexOfHZBH(u"HZ-b"), 1);
  EXPECT_EQ(items->IndexOfHZBH(u"hz-b"), -1);
  IntfPtr<IZDGXHLTaxHZItem> found;
  items->ItemByHZBH(u"HZ-b", found);
  EXPECT_EQ(found.get(), b.get());
  // found still holds b here, so a miss has to clear the reference and not just leave it alone.
  items->ItemByHZBH(u"HZ-c", found);
  EXPECT_FALSE(found);
  items->GetItems(3, found);
  EXPECT_FALSE(found);
  items->GetItems(-1, found);
  EXPECT_FALSE(found);
  // Replacing works in place: b2 now sits at both 0 and 2, and the count stays 3.
  items->SetItems(0, b2.get());
  items->GetItems(0, found);
  EXPECT_EQ(found.get(), b2.get());
  items->SetItems(7, a.get());  // out of range: nothing happens
  EXPECT_EQ(items->GetCount(), 3);
  // an entry of another kind reads as nil
  items->Add(static_cast<IInterface*>(NewAs<IZDGXHLHZDeclareInfo, TZDGXHLHZDeclareInfo>().get()));
  // Index 3 was out of range earlier and exists now, so this nil comes from the entry's type and
  // not from the bounds.
  items->GetItems(3, found);
  EXPECT_FALSE(found);
}

TEST(HZDeclareInfos, LookupByNumber) {
  IntfPtr<IZDGXHLHZDeclareInfos> infos = NewAs<IZDGXHLHZDeclareInfos, TZDGXHLHZDeclareInfos>();
  EXPECT_EQ(infos->IndexOfWYSBH(u"x"), -1);
  IntfPtr<IZDGXHLHZDeclareInfo> a = NewAs<IZDGXHLHZDeclareInfo, TZDGXHLHZDeclareInfo>();
  IntfPtr<IZDGXHLHZDeclareInfo> b = NewAs<IZDGXHLHZDeclareInfo, TZDGXHLHZDeclareInfo>();
  // The two numbers differ in a single letter, so a prefix comparison would find the wrong entry.
  a->SetWYSBH(u"SB0603_A_1_0_1");
  b->SetWYSBH(u"SB0603_B_1_0_1");
  infos->Add(a.get());
  infos->Add(b.get());
  EXPECT_EQ(infos->IndexOfWYSBH(u"SB0603_B_1_0_1"), 1);
  EXPECT_EQ(infos->IndexOfWYSBH(u"sb0603_b_1_0_1"), -1);
  IntfPtr<IZDGXHLHZDeclareInfo> found;
  infos->ItemByWYSBH(u"SB0603_A_1_0_1", found);
  EXPECT_EQ(found.get(), a.get());
  // found holds a from the look-up before; the miss must reset it.
  infos->ItemByWYSBH(u"none", found);
  EXPECT_FALSE(found);
}

}  // namespace
