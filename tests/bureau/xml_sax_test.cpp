// The bureau's streaming XML reader: the same events whatever the pieces the
// document arrives in, and a clear refusal of what is not well formed.
#include <gtest/gtest.h>

#include "xml_sax.h"

namespace {

// Writes the events as text: <name a=v>, "text" (joined), </name>.
struct Recorder : bureau::SaxHandler {
  std::string Out;
  // The result tells the reader whether to go on; this recorder goes on to the end.
  bool Start(const std::string& name, const bureau::XmlAttributes& attributes) override {
    Out += "<" + name;
    for (const auto& [k, v] : attributes) Out += " " + k + "=" + v;
    Out += ">";
    return true;
  }
  bool Text(std::string_view text) override {
    // A string_view need not end in a zero byte, so the length is passed along. Appending without
    // a separator hides where a text was split.
    Out.append(text.data(), text.size());
    return true;
  }
  bool End(const std::string& name) override {
    Out += "</" + name + ">";
    return true;
  }
};

// Feeds doc in pieces of `piece` bytes; "" when well formed, else the error.
std::string Read(const std::string& doc, std::size_t piece, std::string* events = nullptr) {
  Recorder r;
  bureau::SaxReader sax(r);
  bool ok = true;
  // piece must be at least 1, since 0 would never advance. substr shortens the last piece by
  // itself, and the first refusal ends the loop.
  for (std::size_t i = 0; ok && i < doc.size(); i += piece) ok = sax.Feed(std::string_view(doc).substr(i, piece));
  // Finish runs after the last piece was accepted, because an element left open shows only at the
  // end of the document.
  if (ok) ok = sax.Finish();
  if (events) *events = r.Out;
  // "stopped" stands for a halt without an error text, which would otherwise look like the empty
  // string of a well formed document.
  return ok ? std::string() : sax.Error().empty() ? "stopped" : sax.Error();
}

TEST(SaxReader, TheEventsDoNotDependOnThePieces) {
  // &#x4E2D; and &#20013; are the same character, 中, in hexadecimal and decimal. The text "]]>"
  // cannot stand inside one CDATA section, so it is split over two: the first ends with "]]", the
  // second holds ">".
  const std::string doc =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- a comment -->\n"
      "<taxML xsi:type=\"kjgrsdsbgbYwbw\" a='1 &amp; 2' xmlns=\"http://x/\">"
      "<head><kjywrmc>中证登&lt;上海&gt;&amp;分公司&#x4E2D;&#20013;</kjywrmc><e/><f x=\"&quot;\" /></head>"
      "<ywbw><![CDATA[UEsD<>&]]]]><![CDATA[>]]></ywbw><?pi data?>text</taxML>\n";
  // The declaration, the comment, the processing instruction and the line breaks outside the root
  // leave no event. An empty element such as <e/> gives a start and an end.
  const std::string expected =
      "<taxML xsi:type=kjgrsdsbgbYwbw a=1 & 2 xmlns=http://x/><head><kjywrmc>中证登<上海>&分公司中中</kjywrmc>"
      "<e></e><f x=\"></f></head><ywbw>UEsD<>&]]></ywbw>text</taxML>";
  // Running through every size cuts the document at many different places. At size 1 even the
  // three UTF-8 bytes of 中 arrive separately.
  for (std::size_t piece = 1; piece <= doc.size(); ++piece) {
    SCOPED_TRACE(piece);
    std::string events;
    ASSERT_EQ(Read(doc, piece, &events), "");
    ASSERT_EQ(events, expected);
  }
}

TEST(SaxReader, RefusesWhatIsNotWellFormed) {
  const struct {
    const char* Name;
    std::string Doc;
    const char* Error;
  } cases[] = {
      {"end tag of another element", "<a><b></a></b>", "end tag </a> does not match <b>"},
      {"end tag without a start", "<a></a></b>", "end tag </b> does not match any open element"},
      {"two roots", "<a/><b/>", "a second root element <b>"},
      {"text before the root", "x<a/>", "text before the root element"},
      {"text after the root", "<a/>x", "text after the root element"},
      {"document cut short", "<a><b>text", "the document ends before </b>"},
      {"document cut inside a tag", "<a><b x=\"1", "the document ends inside markup"},
      {"no root", "<?xml version=\"1.0\"?> ", "no root element"},
      {"unquoted attribute", "<a x=1/>", "value of attribute x is not quoted"},
      {"attribute twice", "<a x=\"1\" x=\"2\"/>", "attribute x given twice"},
      {"attributes run together", "<a x=\"1\"y=\"2\"/>", "attributes of <a> are not separated by blanks"},
      {"unknown entity", "<a>&nbsp;</a>", "unknown or malformed reference"},
      {"bare ampersand", "<a>a & b</a>", "unknown or malformed reference"},
      {"character reference zero", "<a>&#0;</a>", "unknown or malformed reference"},
      {"less-than in a value", "<a x=\"<\"/>", "value of attribute x is malformed"},
      {"DOCTYPE", "<!DOCTYPE a [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><a>&x;</a>", "DOCTYPE is not accepted"},
      {"CDATA outside the root", "<![CDATA[x]]><a/>", "CDATA outside the root element"},
      {"CDATA not closed", "<a><![CDATA[x", "CDATA section is not closed"},
      {"declaration not at the start", " <?xml version=\"1.0\"?><a/>", "XML declaration not at the start"},
      {"element without a name", "<a>< b/></a>", "element without a valid name"},
      {"nested past the limit", std::string(300, '<').replace(0, 300, [] {
         // The replace covers all 300 filler characters, so the document is just these 300 start
         // tags. It is also cut short, but the depth error has to come first, before the end is
         // reached.
         std::string s;
         for (int i = 0; i < 300; ++i) s += "<a>";
         return s;
       }()), "elements nested deeper than 256"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(Read(c.Doc, c.Doc.size()), c.Error);
    EXPECT_EQ(Read(c.Doc, 1), c.Error);  // the same byte by byte
  }
}

TEST(SaxReader, HoldsBoundedMarkupAndLongTextInPieces) {
  // a text of 8 MB arrives in pieces, not as one
  struct Longest : bureau::SaxHandler {
    std::size_t Total = 0, Largest = 0;
    bool Start(const std::string&, const bureau::XmlAttributes&) override { return true; }
    bool Text(std::string_view t) override {
      Total += t.size();
      Largest = std::max(Largest, t.size());
      return true;
    }
    bool End(const std::string&) override { return true; }
  } h;
  bureau::SaxReader sax(h);
  ASSERT_TRUE(sax.Feed("<ywbw>"));
  const std::string piece(64 * 1024, 'A');
  // 128 pieces of 65536 bytes make 8388608 bytes of text.
  for (int i = 0; i < 128; ++i) ASSERT_TRUE(sax.Feed(piece));
  ASSERT_TRUE(sax.Feed("</ywbw>"));
  ASSERT_TRUE(sax.Finish());
  EXPECT_EQ(h.Total, 128u * piece.size());
  // A reader that collected the text before passing it on would report one far larger than a fed
  // piece.
  EXPECT_LE(h.Largest, piece.size());
  // a tag that never ends is refused once it passes the bound
  Recorder r;
  bureau::SaxReader tag(r);
  bool ok = tag.Feed("<a x=\"");
  // The opening has 6 bytes and 16 pieces add 1048576, so the bound is passed by the 16th. The
  // limit of 20 keeps the loop finite should no refusal come.
  for (int i = 0; ok && i < 20; ++i) ok = tag.Feed(piece);
  EXPECT_FALSE(ok);
  EXPECT_EQ(tag.Error(), "markup longer than 1048576 bytes");
}

}  // namespace
