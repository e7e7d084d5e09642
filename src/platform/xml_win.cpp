// Read-only XML DOM over the MSXML DOM through COM. The bytes are turned into
// UTF-16 here (the declared encoding decides), DTDs are prohibited, external
// resolution is off, and a document carrying a DOCTYPE is refused by us as
// well, since not every MSXML honours the prohibition.
#include "zplatform.h"
#include "xml_encoding.h"

#include <windows.h>
#include <msxml2.h>
#include <objbase.h>
#include <oleauto.h>

#include <cctype>
#include <deque>
#include <fstream>
#include <iterator>

namespace zplat {

using detail::DeclaredEncoding;
using detail::Lower;

namespace {

// IXMLDOMDocument2 is in no import library of the cross compiler.
const IID kIID_IXMLDOMDocument2 = {0x2933BF95, 0x7B36, 0x11d2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}};
const IID kIID_IXMLDOMNode = {0x2933BF80, 0x7B36, 0x11d2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}};

// Takes ownership of b: the text is copied, then the string is freed, so a caller must not use b
// afterwards. The length comes from SysStringLen, not from a terminator, and null gives an empty
// string.
std::u16string FromBstr(::BSTR b) {
  if (!b) return {};
  std::u16string s(reinterpret_cast<const char16_t*>(b), ::SysStringLen(b));
  ::SysFreeString(b);
  return s;
}

// Owns a system string for the length of one call's arguments. Use it as a named local only: a
// copy would free the same string twice, and so would passing b to FromBstr.
struct Bstr {
  ::BSTR b;
  explicit Bstr(std::u16string_view s)
      : b(::SysAllocStringLen(reinterpret_cast<const OLECHAR*>(s.data()), static_cast<UINT>(s.size()))) {}
  ~Bstr() { ::SysFreeString(b); }
};

}  // namespace

// A node handed out by the document: the COM node and its owner, kept alive
// in the document's arena until the document goes.
struct NodeRec {
  IXMLDOMNode* Node;
  struct XmlDocumentImplRef* Owner;
};

struct XmlDocumentImplRef {
  // A deque, because push_back leaves the addresses of its elements alone. XmlNode keeps raw
  // NodeRec pointers, which a growing vector would leave dangling.
  std::deque<NodeRec> Arena;
  NodeRec* Wrap(IXMLDOMNode* node) {  // takes over the reference
    Arena.push_back(NodeRec{node, this});
    return &Arena.back();
  }
  // Ends the life of every NodeRec, so any XmlNode still held by a caller dangles from here on.
  void ReleaseAll() {
    for (NodeRec& r : Arena)
      if (r.Node) r.Node->Release();
    Arena.clear();
  }
};

struct XmlDocument::Impl : XmlDocumentImplRef {
  IXMLDOMDocument2* Doc = nullptr;
  std::u16string Error;
  bool ComInit = false;
  NodeRec* Root = nullptr;

  // Lets go of the nodes before the document. Error is left as it is, which lets LoadBytes set the
  // message first and reset afterwards.
  void Reset() {
    Root = nullptr;
    ReleaseAll();
    if (Doc) {
      Doc->Release();
      Doc = nullptr;
    }
  }
};

namespace {
// Each non-null pointer given to an XmlNode here is a NodeRec*. The cast back from void* relies on
// that exact type.
NodeRec* Rec(void* impl) { return static_cast<NodeRec*>(impl); }

// Element children of a node, wrapped in the owner's arena.
template <class F>
void EachChild(NodeRec* r, F&& f) {
  // Hands f every child with its type, not just elements. f receives the reference to c and must
  // either release it or pass it to Wrap; returning false ends the walk.
  IXMLDOMNodeList* list = nullptr;
  if (FAILED(r->Node->get_childNodes(&list)) || !list) return;
  long n = 0;
  list->get_length(&n);
  for (long i = 0; i < n; ++i) {
    IXMLDOMNode* c = nullptr;
    if (FAILED(list->get_item(i, &c)) || !c) continue;
    DOMNodeType t;
    c->get_nodeType(&t);
    if (!f(c, t)) break;
  }
  list->Release();
}
}  // namespace

std::u16string XmlNode::Name() const {
  if (!impl_) return {};
  ::BSTR b = nullptr;
  Rec(impl_)->Node->get_nodeName(&b);
  return FromBstr(b);
}

std::u16string XmlNode::Text() const {
  if (!impl_) return {};
  std::u16string out;
  // Looks at direct children only, so <a>x<b>y</b>z</a> yields "xz" for a.
  EachChild(Rec(impl_), [&](IXMLDOMNode* c, DOMNodeType t) {
    if (t == NODE_TEXT || t == NODE_CDATA_SECTION) {
      ::BSTR b = nullptr;
      c->get_text(&b);
      out += FromBstr(b);
    }
    c->Release();
    return true;
  });
  return out;
}

bool XmlNode::HasAttribute(std::u16string_view name) const {
  if (!impl_) return false;
  IXMLDOMNamedNodeMap* attrs = nullptr;
  if (FAILED(Rec(impl_)->Node->get_attributes(&attrs)) || !attrs) return false;
  IXMLDOMNode* a = nullptr;
  Bstr n(name);
  // A missing attribute is reported with S_FALSE, which SUCCEEDED lets through, so the pointer has
  // to be tested as well.
  bool found = SUCCEEDED(attrs->getNamedItem(n.b, &a)) && a;
  if (a) a->Release();
  attrs->Release();
  return found;
}

std::u16string XmlNode::Attribute(std::u16string_view name) const {
  if (!impl_) return {};
  IXMLDOMNamedNodeMap* attrs = nullptr;
  if (FAILED(Rec(impl_)->Node->get_attributes(&attrs)) || !attrs) return {};
  IXMLDOMNode* a = nullptr;
  Bstr n(name);
  // Stays empty both for an absent attribute and for one with an empty value; HasAttribute tells
  // the two apart.
  std::u16string value;
  if (SUCCEEDED(attrs->getNamedItem(n.b, &a)) && a) {
    ::BSTR b = nullptr;
    a->get_text(&b);
    value = FromBstr(b);
    a->Release();
  }
  attrs->Release();
  return value;
}

std::vector<std::pair<std::u16string, std::u16string>> XmlNode::Attributes() const {
  std::vector<std::pair<std::u16string, std::u16string>> out;
  if (!impl_) return out;
  IXMLDOMNamedNodeMap* attrs = nullptr;
  if (FAILED(Rec(impl_)->Node->get_attributes(&attrs)) || !attrs) return out;
  long n = 0;
  attrs->get_length(&n);
  for (long i = 0; i < n; ++i) {
    IXMLDOMNode* a = nullptr;
    if (FAILED(attrs->get_item(i, &a)) || !a) continue;
    ::BSTR nb = nullptr, vb = nullptr;
    a->get_nodeName(&nb);
    a->get_text(&vb);
    out.emplace_back(FromBstr(nb), FromBstr(vb));
    a->Release();
  }
  attrs->Release();
  return out;
}

std::vector<XmlNode> XmlNode::Children() const {
  std::vector<XmlNode> out;
  if (!impl_) return out;
  NodeRec* r = Rec(impl_);
  // Elements keep their reference through Wrap, the other nodes give it back here. Each call adds
  // fresh records to the arena, even for nodes wrapped before.
  EachChild(r, [&](IXMLDOMNode* c, DOMNodeType t) {
    if (t == NODE_ELEMENT)
      out.push_back(XmlNode(r->Owner->Wrap(c)));
    else
      c->Release();
    return true;
  });
  return out;
}

// Builds the whole child list to count it, with the arena records that brings, so keep the result
// instead of calling this in a loop condition.
std::size_t XmlNode::ChildCount() const { return Children().size(); }

XmlNode XmlNode::Child(std::u16string_view name) const {
  XmlNode found;
  if (!impl_) return found;
  NodeRec* r = Rec(impl_);
  EachChild(r, [&](IXMLDOMNode* c, DOMNodeType t) {
    if (t == NODE_ELEMENT) {
      ::BSTR b = nullptr;
      c->get_nodeName(&b);
      // The comparison is with the qualified name, prefix included: an element p:x is found as
      // "p:x", not as "x". FromBstr frees b on the way.
      if (FromBstr(b) == name) {
        found = XmlNode(r->Owner->Wrap(c));
        // No Release on this path, since Wrap has taken over the reference.
        return false;
      }
    }
    c->Release();
    return true;
  });
  return found;
}

XmlNode XmlNode::FirstChild() const {
  XmlNode found;
  if (!impl_) return found;
  NodeRec* r = Rec(impl_);
  EachChild(r, [&](IXMLDOMNode* c, DOMNodeType t) {
    if (t == NODE_ELEMENT) {
      found = XmlNode(r->Owner->Wrap(c));
      return false;
    }
    c->Release();
    return true;
  });
  return found;
}

XmlDocument::XmlDocument() : impl_(std::make_unique<Impl>()) {
  HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  // S_FALSE means COM was already initialized on this thread, and that call still has to be
  // balanced. A failure, such as a different threading model, must not be, or someone else's
  // initialization would be undone.
  impl_->ComInit = hr == S_OK || hr == S_FALSE;
}

XmlDocument::~XmlDocument() {
  // The COM objects have to go before CoUninitialize. Initialization counts per thread, so the
  // document should be destroyed on the thread that created it.
  impl_->Reset();
  if (impl_->ComInit) CoUninitialize();
}

bool XmlDocument::LoadBytes(std::string_view bytes) {
  // Nodes from an earlier load become invalid here, even if this load then fails.
  impl_->Reset();
  impl_->Error.clear();
  std::u16string text;
  try {
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
    std::string enc = Lower(DeclaredEncoding(bytes));
    if (enc == "gbk" || enc == "gb2312" || enc == "gb18030")
      text = GbkToUtf16(bytes);
    else if (enc.empty() || enc == "utf-8" || enc == "utf8")
      text = Utf8ToUtf16(bytes);
    else {
      impl_->Error = u"unsupported document encoding";
      return false;
    }
  } catch (const EncodingError& e) {
    std::string m = std::string("document text is not valid in its encoding: ") + e.what();
    impl_->Error = std::u16string(m.begin(), m.end());
    return false;
  }
  // the declaration names the byte encoding, which no longer applies
  if (text.compare(0, 5, u"<?xml") == 0) {
    // With <?xml version="1.0"?><a/> the "?>" is found at 19, so 21 characters go and <a/>
    // remains.
    std::size_t end = text.find(u"?>");
    if (end != std::u16string::npos) text.erase(0, end + 2);
  }
  if (text.find(u"<!DOCTYPE") != std::u16string::npos) {
    impl_->Error = u"document type declarations (DOCTYPE) are not accepted";
    return false;
  }
  CLSID clsid;
  // The second lookup runs only if 6.0 is not registered; clsid then holds the 3.0 class.
  if (FAILED(CLSIDFromProgID(L"Msxml2.DOMDocument.6.0", &clsid)) &&
      FAILED(CLSIDFromProgID(L"Msxml2.DOMDocument.3.0", &clsid))) {
    impl_->Error = u"no XML DOM available";
    return false;
  }
  if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, kIID_IXMLDOMDocument2,
                              reinterpret_cast<void**>(&impl_->Doc))) ||
      !impl_->Doc) {
    impl_->Error = u"the XML DOM cannot be created";
    return false;
  }
  IXMLDOMDocument2* d = impl_->Doc;
  // Makes loadXML return only when parsing is finished, so the result, error and root can be read
  // straight after it.
  d->put_async(VARIANT_FALSE);
  d->put_validateOnParse(VARIANT_FALSE);
  d->put_resolveExternals(VARIANT_FALSE);
  VARIANT yes;
  VariantInit(&yes);
  yes.vt = VT_BOOL;
  yes.boolVal = VARIANT_TRUE;
  Bstr prohibit(u"ProhibitDTD");
  d->setProperty(prohibit.b, yes);
  Bstr src(text);
  VARIANT_BOOL ok = VARIANT_FALSE;
  // Malformed text can come back as S_FALSE, which is no failure code, so ok decides too.
  if (FAILED(d->loadXML(src.b, &ok)) || ok != VARIANT_TRUE) {
    impl_->Error = u"malformed XML";
    IXMLDOMParseError* pe = nullptr;
    if (SUCCEEDED(d->get_parseError(&pe)) && pe) {
      ::BSTR reason = nullptr;
      pe->get_reason(&reason);
      impl_->Error += u": " + FromBstr(reason);
      pe->Release();
    }
    // Comes after the reason has been read, because d is released here and must not be touched
    // again.
    impl_->Reset();
    return false;
  }
  // refuse a doctype node that slipped through
  IXMLDOMDocumentType* dt = nullptr;
  if (SUCCEEDED(d->get_doctype(&dt)) && dt) {
    dt->Release();
    impl_->Error = u"document type declarations (DOCTYPE) are not accepted";
    impl_->Reset();
    return false;
  }
  IXMLDOMElement* root = nullptr;
  if (FAILED(d->get_documentElement(&root)) || !root) {
    impl_->Error = u"the document has no root element";
    impl_->Reset();
    return false;
  }
  IXMLDOMNode* rootNode = nullptr;
  // The arena stores IXMLDOMNode pointers. QueryInterface adds a reference of its own, so root can
  // be released right after it.
  root->QueryInterface(kIID_IXMLDOMNode, reinterpret_cast<void**>(&rootNode));
  root->Release();
  if (!rootNode) {
    impl_->Reset();
    return false;
  }
  // Set only once all checks have passed, so DocumentElement returns a null node after any failed
  // load.
  impl_->Root = impl_->Wrap(rootNode);
  return true;
}

bool XmlDocument::LoadFile(const std::string& path) {
  std::ifstream f(NativePath(Utf8ToUtf16(path)), std::ios::binary);
  if (!f) {
    // A file that cannot be opened also drops the document loaded before.
    impl_->Reset();
    impl_->Error = u"cannot open file";
    return false;
  }
  std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  return LoadBytes(bytes);
}

std::u16string XmlDocument::LastError() const { return impl_->Error; }

XmlNode XmlDocument::DocumentElement() const { return impl_->Root ? XmlNode(impl_->Root) : XmlNode(); }

}  // namespace zplat
