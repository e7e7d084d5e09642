// Names and texts more than one unit of the library uses, each defined once
// here: what the host shows, what a log line says, the files of a bureau
// reply. A text only one unit uses stays beside that unit.
#pragma once

#include <cstdint>
#include <vector>

#include "f_Base.h"

namespace zdgxhl {

// The header file of every bureau reply package.
inline constexpr char16_t kReplyHeadFile[] = u"SB_HEAD.xml";

// The caption of a progress view.
inline constexpr char16_t kProgressCaption[] = u"进度";

// Operations given nothing to do.
inline constexpr char16_t kNoDataText[] = u"没有可处理的数据。";
inline constexpr char16_t kNoDetailsText[] = u"没有明细记录！";

// The status of a declaration as lists and reports show it.
inline constexpr char16_t kStatusNotDeclaredText[] = u"未申报";
inline constexpr char16_t kStatusProcessingText[] = u"申报处理中";
inline constexpr char16_t kStatusAcceptedText[] = u"申报成功";
inline constexpr char16_t kStatusRefusedText[] = u"申报失败";

// Host objects an operation cannot do without.
inline constexpr char16_t kNoQueryObjectText[] = u"数据查询对象不可用。";
inline constexpr char16_t kNoCurrentAgentText[] = u"宿主未提供当前扣缴义务人。";
inline constexpr char16_t kBeginRefusedText[] = u"开始数据库事务失败。";
inline constexpr char16_t kNoDataServiceText[] = u"数据访问服务不可用。";
inline constexpr char16_t kNoErrorInfoText[] = u"错误信息对象不可用。";
// The company manager cannot be had from the host.
inline constexpr char16_t kNoCompanyMgrText[] = u"创建工具箱系统管理接口失败！";

// A batch save of records: the word and the step text of each kind of save,
// and the report "共处理n条记录，其中：<word>成功s条，<word>失败f条。" (a
// count of zero is left out).
struct TBatchSaveKind {
  const char16_t* Word;      // "新增", "更新", "删除"
  const char16_t* StepText;  // "正在新增[%d/%d]", ...
};
inline constexpr TBatchSaveKind kBatchInsert{u"新增", u"正在新增[%d/%d]"};
inline constexpr TBatchSaveKind kBatchUpdate{u"更新", u"正在更新[%d/%d]"};
inline constexpr TBatchSaveKind kBatchDelete{u"删除", u"正在删除[%d/%d]"};
WideString BatchSaveReport(std::int32_t count, const WideString& word, std::int32_t succeeded, std::int32_t failed);

// The non-empty lines of a text (a list of file names the host gives back):
// CR, LF or both end a line.
std::vector<WideString> SplitLines(const WideString& text);

// The folder delimiter of a host folder: "/" when the folder ends with one,
// else "\".
WideString FolderDelimiter(const WideString& folder);

}  // namespace zdgxhl
