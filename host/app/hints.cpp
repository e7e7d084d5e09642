#include "hints.h"

namespace zapp {

namespace {

struct MenuHint {
  const char* Menu;     // as the library's texts name it
  const char* Command;  // what does the same here
};

constexpr MenuHint kMenus[] = {
    {"【系统设置>>申报管理>>办税信息更新】", "`zdgxhl agent registration update`"},
};

// Where the import template asked for is: the data folder's template/.
constexpr const char* kTemplateAsked = "请下载系统导入模板";
constexpr const char* kTemplatePlace = "（导入模板在数据目录的 template/上市公司股息红利收入导入模板.xlsx）";

constexpr int kRefusedIdentity = 8001;

// The network's words for a bureau that cannot be reached or did not answer.
constexpr const char* kUnreachable[] = {"无法连接税局服务器", "等待税局应答超时"};

}  // namespace

std::string WithHints(const std::string& text) {
  std::string r = text;
  for (const MenuHint& m : kMenus) {
    const std::string menu = m.Menu;
    const std::size_t at = r.find(menu);
    if (at != std::string::npos) r.insert(at + menu.size(), std::string("（在此运行 ") + m.Command + "）");
  }
  const std::string asked = kTemplateAsked;
  if (const std::size_t at = r.find(asked); at != std::string::npos) r.insert(at + asked.size(), kTemplatePlace);
  if (r.find("[" + std::to_string(kRefusedIdentity) + "]") != std::string::npos)
    r += " -- the bureau refused the identity: check the channel password (`zdgxhl config set "
         "envelope.ChannelPassword -`), the agent (`zdgxhl period show`) and the bureau address (`zdgxhl config show "
         "bureau.Address`)";
  for (const char* words : kUnreachable)
    if (r.find(words) != std::string::npos) {
      r += " -- the bureau cannot be reached: check its address (`zdgxhl config show bureau.Address`) and the "
           "network, then run the command again";
      break;
    }
  return r;
}

}  // namespace zapp
