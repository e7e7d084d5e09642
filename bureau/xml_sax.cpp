/*
 * Turns a document arriving in pieces into start, text and end calls on a handler, and stops at
 * the first breach of form. Feed appends bytes to a buffer and Step takes one item at a time off
 * its front: text goes through EmitText, tags through StartTag and EndTag, and a CDATA section
 * sets a flag that lasts across calls. An item cut short stays in the buffer until more bytes
 * come; Finish treats what is still incomplete as an error. After a failure or a handler's stop,
 * Feed and Finish answer false.
 */
#include "xml_sax.h"

#include <cstring>

namespace bureau {

namespace {

bool Blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Works on single bytes: those from 0x80 up are accepted, so names in UTF-8 pass without being
// decoded.
bool NameStart(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':' || c >= 0x80;
}
bool NameChar(unsigned char c) { return NameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }

// The name at the start of s; its length (0 when there is none).
std::size_t NameLength(std::string_view s) {
  if (s.empty() || !NameStart(static_cast<unsigned char>(s[0]))) return 0;
  std::size_t i = 1;
  while (i < s.size() && NameChar(static_cast<unsigned char>(s[i]))) ++i;
  return i;
}

// Encodes cp in one to four UTF-8 bytes: the first carries the length mark and the top bits, each
// later one six bits on top of 0x80. For example 0x4E2D becomes E4 B8 AD. The range is not checked
// here; Reference does that beforehand.
void AppendUtf8(std::string& out, unsigned long cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Resolves one reference "&...;" (without the & and ;) into out.
bool Reference(std::string_view ref, std::string& out) {
  if (ref == "lt") out += '<';
  else if (ref == "gt") out += '>';
  else if (ref == "amp") out += '&';
  else if (ref == "apos") out += '\'';
  else if (ref == "quot") out += '"';
  else if (ref.size() >= 2 && ref[0] == '#') {
    const bool hex = ref[1] == 'x';
    std::string_view digits = ref.substr(hex ? 2 : 1);
    // Eight digits at most keep cp within 32 bits, even for FFFFFFFF, so the sum below cannot wrap
    // before the range check.
    if (digits.empty() || digits.size() > 8) return false;
    unsigned long cp = 0;
    for (char c : digits) {
      int d;
      if (c >= '0' && c <= '9') d = c - '0';
      else if (hex && c >= 'a' && c <= 'f') d = c - 'a' + 10;
      else if (hex && c >= 'A' && c <= 'F') d = c - 'A' + 10;
      else return false;
      cp = cp * (hex ? 16 : 10) + static_cast<unsigned long>(d);
    }
    if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    AppendUtf8(out, cp);
  } else {
    return false;
  }
  return true;
}

// Text with its references resolved; false at a reference that is not one.
bool Resolve(std::string_view raw, std::string& out) {
  out.clear();
  for (std::size_t i = 0; i < raw.size();) {
    const std::size_t amp = raw.find('&', i);
    if (amp == std::string_view::npos) {
      out.append(raw.substr(i));
      break;
    }
    out.append(raw.substr(i, amp - i));
    // The limit of 12 leaves room for the longest form Reference takes: with eight hex digits the
    // semicolon is at offset 11.
    const std::size_t semi = raw.find(';', amp);
    if (semi == std::string_view::npos || semi - amp > 12 || !Reference(raw.substr(amp + 1, semi - amp - 1), out))
      return false;
    // Scanning goes on after the semicolon, so a resolved ampersand is not read as the start of
    // another reference.
    i = semi + 1;
  }
  return true;
}

}  // namespace

// Answers false so that callers can return it directly. The offset is not touched: Step and Finish
// set it to the start of the current item beforehand.
bool SaxReader::Fail(const std::string& why) {
  failed_ = true;
  error_ = why;
  return false;
}

bool SaxReader::Feed(std::string_view bytes) {
  if (failed_ || stopped_) return false;
  // Handled bytes are dropped only here, at the next Feed, because the views used during Step
  // point into buf_ and would dangle if it changed.
  buf_.erase(0, pos_);
  pos_ = 0;
  buf_.append(bytes.data(), bytes.size());
  bool progressed = true;
  while (progressed && pos_ < buf_.size()) {
    if (!Step(false, progressed)) return false;
  }
  return true;
}

// Runs the same steps with atEnd set, so an item still waiting for bytes becomes an error instead
// of a wait. The final checks go from the innermost open construct outwards to give the closest
// reason.
bool SaxReader::Finish() {
  if (failed_ || stopped_) return false;
  bool progressed = true;
  while (progressed && pos_ < buf_.size()) {
    if (!Step(true, progressed)) return false;
  }
  errorOffset_ = consumed_;
  if (inCdata_) return Fail("CDATA section is not closed");
  if (!rootSeen_) return Fail("no root element");
  if (!open_.empty()) return Fail("the document ends before </" + open_.back() + ">");
  return true;
}

// Handles the next item of buf_ (text, markup or a piece of CDATA) when it is
// complete; progressed tells whether anything was handled.
bool SaxReader::Step(bool atEnd, bool& progressed) {
  progressed = false;
  errorOffset_ = consumed_;
  std::size_t used = 0;
  const std::string_view rest = std::string_view(buf_).substr(pos_);
  if (inCdata_) {
    const std::size_t end = rest.find("]]>");
    if (end != std::string::npos) {
      if (!handler_.Text(rest.substr(0, end))) return stopped_ = true, false;
      used = end + 3;
      inCdata_ = false;
    } else if (rest.size() > 2) {  // all but what may begin the end
      // Two bytes are held back because the closing mark may be split: from ab]] only ab is
      // reported, and a > arriving next completes the end.
      used = rest.size() - 2;
      if (!handler_.Text(rest.substr(0, used))) return stopped_ = true, false;
    } else {
      return true;
    }
  } else if (rest[0] != '<') {
    if (!EmitText(rest, atEnd, used)) return false;
    if (used == 0) return true;
  } else {
    const std::string_view b = rest;
    // For an item whose end is not in the buffer yet. True with progressed still false asks for
    // more bytes, and the item is scanned again from its start next time; the size limit bounds
    // that buffer.
    auto wait = [&]() {
      if (atEnd) return Fail("the document ends inside markup");
      if (b.size() > kMaxMarkup) return Fail("markup longer than " + std::to_string(kMaxMarkup) + " bytes");
      return true;
    };
    // Also true when b is so far only the beginning of s: with just <! in the buffer the comment
    // branch is taken and waits, so the markup is not judged too early.
    auto startsWith = [&](const char* s) {
      const std::size_t n = std::strlen(s);
      return b.size() >= n ? b.compare(0, n, s) == 0 : std::string_view(s).compare(0, b.size(), b) == 0;
    };
    const bool shortBuf = b.size() < 9;
    if (startsWith("<!--")) {
      if (b.size() < 4) return wait();
      const std::size_t end = b.find("-->", 4);
      if (end == std::string_view::npos) return wait();
      used = end + 3;
    } else if (startsWith("<![CDATA[")) {
      if (b.size() < 9) return wait();
      if (open_.empty()) return Fail("CDATA outside the root element");
      // Only the opening mark is consumed here. Later steps pass the content on piece by piece, so
      // a long section need not fit in the buffer.
      inCdata_ = true;
      used = 9;
    } else if (b.size() >= 2 && b[1] == '!') {
      // A buffer such as <!DOC may still become a DOCTYPE, so the verdict waits for nine bytes to
      // give the right reason.
      if (shortBuf && startsWith("<!DOCTYPE") && !atEnd) return wait();
      if (b.compare(0, 9, "<!DOCTYPE") == 0) doctype_ = true;
      return Fail(doctype_ ? "DOCTYPE is not accepted" : "unknown markup after <!");
    } else if (b.size() >= 2 && b[1] == '?') {
      const std::size_t end = b.find("?>", 2);
      if (end == std::string_view::npos) return wait();
      const std::size_t n = NameLength(b.substr(2));
      if (n == 0) return Fail("processing instruction without a target");
      const std::string_view target = b.substr(2, n);
      if ((target == "xml" || target == "XML") && consumed_ != 0) return Fail("XML declaration not at the start");
      used = end + 2;
    } else if (b.size() < 2) {
      return wait();
    } else {
      // a start or end tag: up to the '>' outside quoted values
      char quote = 0;
      std::size_t end = std::string_view::npos;
      // A > within quotes does not end the tag. A quoted < passes this scan and is refused later
      // by StartTag.
      for (std::size_t i = 1; i < b.size(); ++i) {
        if (quote) {
          if (b[i] == quote) quote = 0;
        } else if (b[i] == '"' || b[i] == '\'') {
          quote = b[i];
        } else if (b[i] == '>') {
          end = i;
          break;
        } else if (b[i] == '<') {
          return Fail("'<' inside a tag");
        }
      }
      if (end == std::string_view::npos) return wait();
      if (!(b[1] == '/' ? EndTag(b.substr(0, end + 1)) : StartTag(b.substr(0, end + 1)))) return false;
      used = end + 1;
    }
  }
  pos_ += used;
  consumed_ += used;
  progressed = true;
  return true;
}

bool SaxReader::EmitText(std::string_view raw, bool atEnd, std::size_t& used) {
  std::size_t end = raw.find('<');
  if (end == std::string_view::npos) {
    end = raw.size();
    // keep a reference that is not complete yet for the next piece
    const std::size_t amp = raw.rfind('&');
    // An ampersand with no semicolon after it may be cut off by the end of the piece: from "a &am"
    // the text "a " is reported and "&am" kept. Beyond 12 bytes Resolve would refuse it anyway, so
    // waiting ends.
    if (!atEnd && amp != std::string_view::npos && raw.find(';', amp) == std::string_view::npos) {
      if (raw.size() - amp > 12) return Fail("reference too long");
      end = amp;
    }
  }
  used = end;
  if (end == 0) return true;
  const std::string_view piece = raw.substr(0, end);
  // Blanks outside the root are used up without a call to the handler; references are refused
  // there because an ampersand is no blank.
  if (open_.empty()) {
    for (char c : piece)
      if (!Blank(c)) return Fail(rootClosed_ ? "text after the root element" : "text before the root element");
    return true;
  }
  if (!Resolve(piece, text_)) return Fail("unknown or malformed reference");
  if (!handler_.Text(text_)) return stopped_ = true, false;
  return true;
}

bool SaxReader::StartTag(std::string_view item) {
  // item is "<name ...>" or "<name .../>"
  std::string_view s = item.substr(1, item.size() - 2);
  bool empty = false;
  if (!s.empty() && s.back() == '/') {
    empty = true;
    s.remove_suffix(1);
  }
  const std::size_t n = NameLength(s);
  if (n == 0) return Fail("element without a valid name");
  std::string name(s.substr(0, n));
  XmlAttributes attributes;
  std::size_t i = n;
  while (true) {
    // Comparing i before and after the blanks catches a='1'b='2', where the second name directly
    // follows a quote.
    const std::size_t before = i;
    while (i < s.size() && Blank(s[i])) ++i;
    if (i >= s.size()) break;
    if (i == before) return Fail("attributes of <" + name + "> are not separated by blanks");
    const std::size_t an = NameLength(s.substr(i));
    if (an == 0) return Fail("attribute of <" + name + "> without a valid name");
    std::string attr(s.substr(i, an));
    i += an;
    while (i < s.size() && Blank(s[i])) ++i;
    if (i >= s.size() || s[i] != '=') return Fail("attribute " + attr + " without a value");
    ++i;
    while (i < s.size() && Blank(s[i])) ++i;
    if (i >= s.size() || (s[i] != '"' && s[i] != '\'')) return Fail("value of attribute " + attr + " is not quoted");
    const char quote = s[i++];
    const std::size_t close = s.find(quote, i);
    if (close == std::string_view::npos) return Fail("value of attribute " + attr + " is not closed");
    std::string value;
    const std::string_view raw = s.substr(i, close - i);
    if (raw.find('<') != std::string_view::npos || !Resolve(raw, value))
      return Fail("value of attribute " + attr + " is malformed");
    i = close + 1;
    for (const auto& a : attributes)
      if (a.first == attr) return Fail("attribute " + attr + " given twice");
    attributes.emplace_back(std::move(attr), std::move(value));
  }
  if (open_.empty()) {
    if (rootSeen_) return Fail("a second root element <" + name + ">");
    rootSeen_ = true;
  }
  // open_ holds the ancestors, so 256 nested elements pass and a 257th is refused, even an empty
  // one.
  if (open_.size() >= kMaxDepth) return Fail("elements nested deeper than " + std::to_string(kMaxDepth));
  if (!handler_.Start(name, attributes)) return stopped_ = true, false;
  if (empty) {
    if (!handler_.End(name)) return stopped_ = true, false;
    if (open_.empty()) rootClosed_ = true;
    return true;
  }
  open_.push_back(std::move(name));
  return true;
}

bool SaxReader::EndTag(std::string_view item) {
  std::string_view s = item.substr(2, item.size() - 3);
  const std::size_t n = NameLength(s);
  if (n == 0) return Fail("end tag without a valid name");
  for (std::size_t i = n; i < s.size(); ++i)
    if (!Blank(s[i])) return Fail("malformed end tag </" + std::string(s.substr(0, n)) + ">");
  const std::string_view name = s.substr(0, n);
  if (open_.empty() || open_.back() != name)
    return Fail("end tag </" + std::string(name) + "> does not match " +
                (open_.empty() ? std::string("any open element") : "<" + open_.back() + ">"));
  // Moved out before the pop because the handler still needs the name; the element is already off
  // the stack when End is called.
  const std::string closed = std::move(open_.back());
  open_.pop_back();
  if (open_.empty()) rootClosed_ = true;
  if (!handler_.End(closed)) return stopped_ = true, false;
  return true;
}

}  // namespace bureau
