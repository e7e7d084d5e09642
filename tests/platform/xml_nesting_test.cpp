// The XML reader on deeply nested documents: a reply nested hundreds of
// thousands of levels deep is read (the checks walk the tree without
// recursing, so the stack cannot run out), and what the checks refuse is
// still refused at that depth.
#include <gtest/gtest.h>

#include <string>

#include "zplatform.h"

namespace {

std::string Nested(int depth, const std::string& inner, const std::string& tail = "<tail/>") {
  std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><root>";
  s.reserve(static_cast<std::size_t>(depth) * 7 + 64);
  for (int i = 0; i < depth; ++i) s += "<a>";
  s += inner;
  for (int i = 0; i < depth; ++i) s += "</a>";
  return s + tail + "</root>";
}

TEST(XmlNesting, DeepDocumentsAreReadAndCheckedToTheBottom) {
  constexpr int kDepth = 300000;
  zplat::XmlDocument doc;
  ASSERT_TRUE(doc.LoadBytes(Nested(kDepth, "<leaf x=\"1\">text</leaf>")));
  zplat::XmlNode root = doc.DocumentElement();
  EXPECT_EQ(root.ChildCount(), 2u);
  EXPECT_TRUE(root.Child(u"tail"));

  // invalid UTF-8 in an attribute at the bottom
  EXPECT_FALSE(doc.LoadBytes(Nested(kDepth, "<leaf x=\"\xC3\x28\"/>")));
  EXPECT_NE(doc.LastError().find(u"UTF-8"), std::u16string::npos);
  EXPECT_FALSE(doc.DocumentElement());
  // and in the text of the node after the deep branch
  EXPECT_FALSE(doc.LoadBytes(Nested(kDepth, "<leaf/>", "<tail>\xFF</tail>")));
  // a DOCTYPE still ends the reading, however deep the rest
  EXPECT_FALSE(doc.LoadBytes("<?xml version=\"1.0\"?><!DOCTYPE root [<!ENTITY e \"x\">]>" +
                             Nested(kDepth, "<leaf/>").substr(21)));
}

}  // namespace
