// A small streaming XML reader for the documents the bureau receives.
//
// Fed a document in pieces of any size, it reports start tags (the name as
// written, with its attributes), character data (references resolved, CDATA
// sections as they are; whitespace-only text between elements is reported
// too) and end tags to a handler, and checks that the document is well
// formed: one root element, tags nested and matched, attributes quoted and
// not repeated, only the five predefined entities and character references,
// nothing but blanks, comments and processing instructions outside the root.
// A DOCTYPE is refused (no entity is ever defined or fetched). It holds at
// most one piece of markup (bounded) and the names of the open elements, so
// its memory does not grow with the document.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace bureau {

using XmlAttributes = std::vector<std::pair<std::string, std::string>>;

class SaxHandler {
 public:
  virtual ~SaxHandler() = default;
  // Each answers false to stop reading (the handler keeps its own reason).
  virtual bool Start(const std::string& name, const XmlAttributes& attributes) = 0;
  virtual bool Text(std::string_view text) = 0;
  virtual bool End(const std::string& name) = 0;
};

class SaxReader {
 public:
  static constexpr std::size_t kMaxMarkup = 1 << 20;  // one tag, comment or instruction
  static constexpr std::size_t kMaxDepth = 256;

  explicit SaxReader(SaxHandler& handler) : handler_(handler) {}
  // False once the document is found not well formed or the handler stopped.
  bool Feed(std::string_view bytes);
  // The end of the document: false when it is incomplete.
  bool Finish();
  // Why reading stopped ("" when the handler stopped it), and near which byte.
  const std::string& Error() const { return error_; }
  std::uint64_t ErrorOffset() const { return errorOffset_; }
  bool Stopped() const { return stopped_; }
  bool SawDoctype() const { return doctype_; }

 private:
  bool Fail(const std::string& why);
  bool Step(bool atEnd, bool& progressed);
  bool Markup(std::string_view item);
  bool StartTag(std::string_view item);
  bool EndTag(std::string_view item);
  bool EmitText(std::string_view raw, bool atEnd, std::size_t& used);

  SaxHandler& handler_;
  std::string buf_;           // bytes from pos_ on are not handled yet
  std::size_t pos_ = 0;
  std::uint64_t consumed_ = 0;  // bytes handled before buf_
  std::vector<std::string> open_;
  bool rootSeen_ = false, rootClosed_ = false, inCdata_ = false;
  bool stopped_ = false, doctype_ = false, failed_ = false;
  std::string error_;
  std::uint64_t errorOffset_ = 0;
  std::string text_;  // scratch for resolved text
};

}  // namespace bureau
