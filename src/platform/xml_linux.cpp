// Read-only XML DOM over pugixml. pugixml keeps UTF-8; GBK documents are
// converted before parsing, and every text goes out as UTF-16.
#include "zplatform.h"
#include "xml_encoding.h"

#include <pugixml.hpp>

#include <cctype>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace zplat {

using detail::DeclaredEncoding;
using detail::Lower;

namespace {

pugi::xml_node NodeOf(void* impl) { return pugi::xml_node(static_cast<pugi::xml_node_struct*>(impl)); }

std::u16string ToU16(const char* s) {
  if (!s || !*s) return {};
  return Utf8ToUtf16(s);
}

std::string ToUtf8(std::u16string_view s) { return Utf16ToUtf8(s); }

// Walks the tree: refuses a DOCTYPE anywhere and checks that every name and
// value is valid UTF-8 (pugixml does not validate), so that the accessors
// cannot fail later. The walk follows the parent and sibling links instead of
// recursing: a document nested a few hundred thousand levels deep would
// otherwise end the process with a stack overflow.
bool CheckTree(pugi::xml_node root, std::string& error) {
  pugi::xml_node n = root.first_child();
  while (n) {
    if (n.type() == pugi::node_doctype) {
      error = "document type declarations (DOCTYPE) are not accepted";
      return false;
    }
    try {
      Utf8ToUtf16(n.name());
      Utf8ToUtf16(n.value());
      for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute()) {
        Utf8ToUtf16(a.name());
        Utf8ToUtf16(a.value());
      }
    } catch (const EncodingError& e) {
      error = std::string("document text is not valid UTF-8: ") + e.what();
      return false;
    }
    if (n.first_child()) {
      n = n.first_child();
      continue;
    }
    while (n && n != root && !n.next_sibling()) n = n.parent();
    if (!n || n == root) break;
    n = n.next_sibling();
  }
  return true;
}

}  // namespace

// ---------------------------------------------------------------- XmlNode
std::u16string XmlNode::Name() const {
  if (!impl_) return {};
  return ToU16(NodeOf(impl_).name());
}

std::u16string XmlNode::Text() const {
  if (!impl_) return {};
  std::string text;
  for (pugi::xml_node n = NodeOf(impl_).first_child(); n; n = n.next_sibling())
    if (n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata) text += n.value();
  return ToU16(text.c_str());
}

bool XmlNode::HasAttribute(std::u16string_view name) const {
  if (!impl_) return false;
  return static_cast<bool>(NodeOf(impl_).attribute(ToUtf8(name).c_str()));
}

std::u16string XmlNode::Attribute(std::u16string_view name) const {
  if (!impl_) return {};
  pugi::xml_attribute a = NodeOf(impl_).attribute(ToUtf8(name).c_str());
  return a ? ToU16(a.value()) : std::u16string();
}

std::vector<std::pair<std::u16string, std::u16string>> XmlNode::Attributes() const {
  std::vector<std::pair<std::u16string, std::u16string>> out;
  if (!impl_) return out;
  for (pugi::xml_attribute a = NodeOf(impl_).first_attribute(); a; a = a.next_attribute())
    out.emplace_back(ToU16(a.name()), ToU16(a.value()));
  return out;
}

std::vector<XmlNode> XmlNode::Children() const {
  std::vector<XmlNode> out;
  if (!impl_) return out;
  for (pugi::xml_node n = NodeOf(impl_).first_child(); n; n = n.next_sibling())
    if (n.type() == pugi::node_element) out.push_back(XmlNode(n.internal_object()));
  return out;
}

std::size_t XmlNode::ChildCount() const {
  if (!impl_) return 0;
  std::size_t count = 0;
  for (pugi::xml_node n = NodeOf(impl_).first_child(); n; n = n.next_sibling())
    if (n.type() == pugi::node_element) ++count;
  return count;
}

XmlNode XmlNode::Child(std::u16string_view name) const {
  if (!impl_) return {};
  std::string key = ToUtf8(name);
  for (pugi::xml_node n = NodeOf(impl_).first_child(); n; n = n.next_sibling())
    if (n.type() == pugi::node_element && key == n.name()) return XmlNode(n.internal_object());
  return {};
}

XmlNode XmlNode::FirstChild() const {
  if (!impl_) return {};
  for (pugi::xml_node n = NodeOf(impl_).first_child(); n; n = n.next_sibling())
    if (n.type() == pugi::node_element) return XmlNode(n.internal_object());
  return {};
}

// ---------------------------------------------------------------- XmlDocument
struct XmlDocument::Impl {
  pugi::xml_document doc;
  std::string error;  // UTF-8
};

XmlDocument::XmlDocument() : impl_(std::make_unique<Impl>()) {}
XmlDocument::~XmlDocument() = default;

bool XmlDocument::LoadBytes(std::string_view bytes) {
  impl_->doc.reset();
  impl_->error.clear();
  auto fail = [this](std::string message) {
    impl_->doc.reset();
    impl_->error = std::move(message);
    return false;
  };

  if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  std::string encoding = Lower(DeclaredEncoding(bytes));
  std::string utf8;
  if (encoding == "gbk" || encoding == "gb2312" || encoding == "gb18030") {
    try {
      utf8 = GbkToUtf8(bytes);
    } catch (const EncodingError& e) {
      return fail(std::string("document is not valid ") + encoding + " text: " + e.what());
    }
  } else if (encoding.empty() || encoding == "utf-8" || encoding == "utf8") {
    utf8.assign(bytes.data(), bytes.size());
  } else {
    return fail("unsupported document encoding \"" + encoding + "\"");
  }

  // Declarations and DOCTYPE nodes are kept so that a DOCTYPE can be refused;
  // pugixml never resolves an entity beyond the predefined ones.
  unsigned options = pugi::parse_full;
  pugi::xml_parse_result r =
      impl_->doc.load_buffer(utf8.data(), utf8.size(), options, pugi::encoding_utf8);
  if (!r) {
    return fail(std::string("malformed XML: ") + r.description() + " at offset " +
                std::to_string(static_cast<long long>(r.offset)));
  }
  std::string error;
  if (!CheckTree(impl_->doc, error)) return fail(error);
  if (!impl_->doc.document_element()) return fail("malformed XML: no document element");
  return true;
}

bool XmlDocument::LoadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    impl_->doc.reset();
    impl_->error = "cannot open file \"" + path + "\"";
    return false;
  }
  // The size first and the bytes in one read (a stream iterator takes them
  // one at a time); a stream without a size (a pipe) is read to its end.
  std::string bytes;
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  if (size >= 0) {
    in.seekg(0, std::ios::beg);
    bytes.resize(static_cast<std::size_t>(size));
    in.read(bytes.data(), size);
    bytes.resize(static_cast<std::size_t>(in.gcount()));
  } else {
    in.clear();
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  if (in.bad()) {
    impl_->doc.reset();
    impl_->error = "cannot read file \"" + path + "\"";
    return false;
  }
  return LoadBytes(bytes);
}

std::u16string XmlDocument::LastError() const {
  try {
    return ToU16(impl_->error.c_str());
  } catch (const EncodingError&) {
    // A message quoting a GBK path: read it as GBK instead.
    try {
      return GbkToUtf16(impl_->error);
    } catch (const EncodingError&) {
      return u"XML error";
    }
  }
}

XmlNode XmlDocument::DocumentElement() const {
  pugi::xml_node root = impl_->doc.document_element();
  return root ? XmlNode(root.internal_object()) : XmlNode();
}

}  // namespace zplat
