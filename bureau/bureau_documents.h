// The documents the bureau answers with, in the layouts the agent's program
// reads. All are written without blanks between elements, so that the first
// child of every document element is an element.
#pragma once

#include <string>
#include <vector>

#include "bureau_util.h"
#include "scenario.h"

namespace bureau {

// Registration reply (GBK): root "QYXX", one SB_KJYWRJBXX per row, each with
// an empty BTXX and JCXX/ROW carrying the attributes.
std::string RegistrationPayload(const std::vector<Attributes>& rows);
// Reply header "SB_HEAD.xml" (GBK).
std::string ReplyHead(const std::string& wjlx, std::size_t count);

// A summary-data row as sent, amounts complete.
struct SummaryReplyRow {
  std::string Hzsjbh, Ssgsnsrsbh, Ssgsnsrmc, Sfhgt, Jymxbz, Skssqq, Skssqz;
  std::string Sre, Mssdje, Zykcdjze, Ynssde, Ynse, Yingkjse, Ykjse, Ybtse, Sl;
};
// "zdhzsj.xml" (UTF-8): taxML / zdhzsjlb / zdhzsj rows.
std::string SummaryReply(const std::vector<SummaryReplyRow>& rows);

// Feedback documents (UTF-8), each a taxML document whose first child names
// its kind.
std::string DeclarationFeedbackDoc(const std::string& wysbh, int sfcg, const std::string& fkxx,
                                   const std::string& yzpzxh);
std::string DeductionFeedbackDoc(const std::string& wysbh, int sfcg, const std::string& fkxx,
                                 const std::string& ykkhj, const std::string& ykje);
std::string InvalidationFeedbackDoc(const std::string& wysbh, const std::string& zfpch, const std::string& fkxx,
                                    int sfcg);
std::string ForeignPersonsDoc(const std::string& kjywrsbh, const std::vector<ForeignPerson>& persons);
std::string FeedbackSummaryDoc(const std::string& wysbh);

}  // namespace bureau
