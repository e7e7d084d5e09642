/*
 * Builds the batch-save report sentence, splits host text into its non-empty lines and picks a
 * folder's delimiter; the functions share no state.
 */
#include "f_Texts.h"

#include "f_Routines.h"

namespace zdgxhl {

WideString BatchSaveReport(std::int32_t count, const WideString& word, std::int32_t succeeded, std::int32_t failed) {
  WideString report = Format(u"共处理%d条记录，其中：", {IntToWide(count)});
  if (succeeded > 0) report += word + Format(u"成功%d条，", {IntToWide(succeeded)});
  if (failed > 0) report += word + Format(u"失败%d条，", {IntToWide(failed)});
  // Drops the last "，", or the "：" when both counts are zero, so that "。" can close the sentence.
  report.pop_back();
  report += u"。";
  return report;
}

std::vector<WideString> SplitLines(const WideString& text) {
  std::vector<WideString> lines;
  WideString cur;
  for (char16_t c : text) {
    if (c == u'\r' || c == u'\n') {
      if (!cur.empty()) lines.push_back(cur);
      cur.clear();
    } else {
      cur.push_back(c);
    }
  }
  if (!cur.empty()) lines.push_back(cur);
  return lines;
}

WideString FolderDelimiter(const WideString& folder) {
  return !folder.empty() && folder.back() == u'/' ? WideString(u"/") : WideString(u"\\");
}

}  // namespace zdgxhl
