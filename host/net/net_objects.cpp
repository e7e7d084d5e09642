// The request, head and file-list objects shared by the host's network managers.
#include "scripted_net.h"

namespace zhost {

using namespace zdgxhl;

// Holds what a network exchange carries: head settings by name, and lists of files to send and
// received. A request creates its head and both lists once and hands out those same objects, so
// what a caller sets through the interfaces is what a manager reads through HeadObject and
// SendList. AsNetRequest leads from the interface back to that concrete request.
WideString HttpHead::Get(const WideString& name) const {
  for (auto it = values_.rbegin(); it != values_.rend(); ++it)
    if (it->first == name) return it->second;
  // A name set to an empty text gives the same result; Has tells the two apart.
  return u"";
}

bool HttpHead::Has(const WideString& name) const {
  for (const Value& v : values_)
    if (v.first == name) return true;
  return false;
}

// The new item joins the list only when it is passed to Add.
void STDCALL NetFiles::NewItem(IntfPtr<INetFile>& item) { item = NewAs<INetFile, NetFile>(); }

std::int32_t STDCALL NetFiles::Add(INetFile* item) {
  if (!item) return -1;
  items_.emplace_back(item);
  return static_cast<std::int32_t>(items_.size()) - 1;
}

void STDCALL NetFiles::GetItem(std::int32_t index, IntfPtr<INetFile>& item) {
  if (index < 0 || static_cast<std::size_t>(index) >= items_.size()) {
    item = nullptr;
    return;
  }
  item = items_[index];
}

NetRequest::NetRequest(const WideString& serviceCode)
    : serviceCode_(serviceCode), head_(New<HttpHead>()), send_(New<NetFiles>()), received_(New<NetFiles>()) {}

void STDCALL NetRequest::Head(IntfPtr<IHttpHead>& head) { head = IntfPtr<IHttpHead>(head_.get()); }
void STDCALL NetRequest::SendFiles(IntfPtr<INetFiles>& files) { files = IntfPtr<INetFiles>(send_.get()); }
void STDCALL NetRequest::ReceivedFiles(IntfPtr<INetFiles>& files) { files = IntfPtr<INetFiles>(received_.get()); }

// The object behind an INetRequest made by a host manager.
NetRequest* AsNetRequest(INetRequest* request) {
  if (!request) return nullptr;
  return dynamic_cast<NetRequest*>(request);
}

}  // namespace zhost
