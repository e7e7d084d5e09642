// The business interface headers compile together, carry the fixed
// identifiers hosts rely on, and their property lists match their interfaces.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "f_SaveTypes.h"
#include "f_ZDGXHLDeclareIntf.h"
#include "f_ZDGXHLFJXXIntf.h"
#include "f_ZDGXHLQYXXIntf.h"
#include "f_ZDGXHLTaxHZMgrIntf.h"
#include "f_ZDGXHLTaxMgrIntf.h"

namespace zdgxhl {
namespace {

// Pins down the parts of the business interfaces that callers depend on by value. The identifiers
// and parent interfaces are compared at compile time, so a change there stops the build. At run
// time the tests check that identifiers and property names do not repeat and that selected
// properties keep their positions and kinds.
static_assert(IZDGXHLQYXXItem::IID == MakeGUID("{B4315A44-892B-480D-854F-AACF14BB3B0C}"));
static_assert(IZDGXHLQYXXMgr::IID == MakeGUID("{1452DABD-7D83-4B4F-BA9B-F64B8CCA73AD}"));
static_assert(IZDGXHLTaxMgr::IID == MakeGUID("{37CC718E-3BB6-45EA-8398-20A764F9FA91}"));
static_assert(IZDGXHLDeclareMgr::IID == MakeGUID("{C80ED850-A574-4EE2-B84B-EEB2459A828C}"));
static_assert(IZDGXHLTaxHZMgr::IID == MakeGUID("{10E34BFF-9B7C-47D4-9EB8-F86F0A77A14D}"));
static_assert(IZDGXHLFJXXMgr::IID == MakeGUID("{3BD77A59-DEBD-4578-9933-EA36AEE34111}"));
static_assert(IZDGXHLDeclareInfo::IID == MakeGUID("{9775DAB0-88BD-448A-80E1-D291FE54DBD9}"));
// The parent decides which inherited methods come first in the interface, so changing it would
// move the methods hosts call.
static_assert(std::is_same_v<IZDGXHLQYXXItem::Parent, IBusinessObject>);
static_assert(std::is_same_v<IZDGXHLDeclareInfos::Parent, IItems>);
static_assert(std::is_same_v<IZDGXHLTaxHZMgr::Parent, IBusinessObject>);

// No two interfaces of the library share an identifier, so a QueryInterface
// can never hand out one collection (or record) as another.
TEST(BusinessIntf, IdentifiersAreDistinct) {
  // The list is kept by hand: a new interface is compared only once it is added here.
  const GUID ids[] = {
      IZDGXHLQYXXItem::IID,      IZDGXHLQYXXItems::IID,      IZDGXHLQYXXCondition::IID, IZDGXHLQYXXMgr::IID,
      IZDGXHLTaxDetailItem::IID, IZDGXHLTaxSummaryItem::IID, IZDGXHLTaxDetailItems::IID,
      IZDGXHLTaxSummaryItems::IID, IZDGXHLQueryCondition::IID, IZDGXHLTaxMgr::IID,
      IZDGXHLDeclareInfo::IID,   IZDGXHLDeclareInfos::IID,   IZDGXHLDeclareMgr::IID,    IZDGXHLTaxHZItem::IID,
      IZDGXHLTaxHZItems::IID,    IZDGXHLHZDeclareInfo::IID,  IZDGXHLHZDeclareInfos::IID, IZDGXHLTaxHZMgr::IID,
      IZDGXHLFJXXItem::IID,      IZDGXHLFJXXItems::IID,      IZDGXHLFJXXMgr::IID,       IBusinessObject::IID,
      IItems::IID,
  };
  std::set<std::u16string> seen;
  for (const GUID& g : ids) {
    const std::u16string text = GUIDToString(g);
    // insert reports false for an identifier already seen. The text has only ASCII characters, so
    // narrowing it for the failure message loses nothing.
    EXPECT_TRUE(seen.insert(text).second) << std::string(text.begin(), text.end());
  }
}

// Taking the array by reference lets the compiler deduce its length, so lists of different sizes
// need no count.
template <std::size_t N>
void ExpectUniqueNames(const char16_t* const (&names)[N]) {
  std::set<std::u16string> seen;
  // Names are compared by content, not by pointer, so two equal literals at different addresses
  // count as a repeat.
  for (const char16_t* n : names) EXPECT_TRUE(seen.insert(n).second);
}

TEST(BusinessIntf, PropertyListsHaveTheDocumentedShape) {
  ExpectUniqueNames(kZDGXHLQYXXItemProps);
  ExpectUniqueNames(kZDGXHLTaxDetailItemProps);
  ExpectUniqueNames(kZDGXHLTaxSummaryItemProps);
  ExpectUniqueNames(kZDGXHLQueryConditionProps);
  ExpectUniqueNames(kZDGXHLDeclareInfoProps);
  ExpectUniqueNames(kZDGXHLTaxHZItemProps);
  ExpectUniqueNames(kZDGXHLHZDeclareInfoProps);
  ExpectUniqueNames(kZDGXHLFJXXItemProps);
  // Fixed indexes detect a property inserted or removed earlier in the list. Names and kinds are
  // separate arrays read with the same index, so a change to one needs the same change in the
  // other: entry 22 must be SFHGT in the first and an enumeration in the second.
  EXPECT_EQ(std::u16string(kZDGXHLQYXXItemProps[22]), u"SFHGT");
  EXPECT_EQ(kZDGXHLQYXXItemPropKinds[22], pkEnumeration);
  EXPECT_EQ(std::u16string(kZDGXHLQueryConditionProps[3]), u"WYID");
  EXPECT_EQ(std::u16string(kZDGXHLDeclareInfoProps[34]), u"BBZT");
  EXPECT_EQ(kZDGXHLTaxHZItemPropKinds[4], pkInterface);  // FJXXItem
  EXPECT_EQ(kZDGXHLFJXXItemPropKinds[22], pkDateTime);   // GXSJ
  // The closing semicolon is part of the value.
  EXPECT_EQ(std::u16string(kSaveTypeDelete), u"SAVETYPE=DELETE;");
}

}  // namespace
}  // namespace zdgxhl
