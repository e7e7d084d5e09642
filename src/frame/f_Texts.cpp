#include "f_Texts.h"

#include "f_Routines.h"

namespace zdgxhl {

WideString BatchSaveReport(std::int32_t count, const WideString& word, std::int32_t succeeded, std::int32_t failed) {
  WideString report = Format(u"共处理%d条记录，其中：", {IntToWide(count)});
  if (succeeded > 0) report += word + Format(u"成功%d条，", {IntToWide(succeeded)});
  if (failed > 0) report += word + Format(u"失败%d条，", {IntToWide(failed)});
  report.pop_back();
  report += u"。";
  return report;
}

}  // namespace zdgxhl
