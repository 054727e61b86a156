// The gm area's method table. Mail to players lives in mail.cpp; the methods below that still
// answer "not built yet" are the GM operations that later work adds.
#include "app/api/gm/action.h"

#include <string>

namespace opsdesk::app::api::gm {

using platform::web::Request;

namespace {
[[noreturn]] void NotBuilt(Request& request, const char* method) {
  library::base::Error(request, std::string("not built yet: gm.") + method);
}
}  // namespace

const library::base::MethodTable& Action::Methods() {
  static const library::base::MethodTable table = {
      {"CreatCdk", &Action::CreatCdk},
      {"CreatCdkCode", &Action::CreatCdkCode},
      {"DownloadCdk", &Action::DownloadCdk},
      {"GetCdkIdList", &Action::GetCdkIdList},
      {"GetCreatCdkCodeList", &Action::GetCreatCdkCodeList},
      {"GetCreatCdkList", &Action::GetCreatCdkList},
      {"GetPayLogList", &Action::GetPayLogList},
      {"GetRechargeInfoList", &Action::GetRechargeInfoList},
      {"GetSendMailAllList", &Action::GetSendMailAllList},
      {"GetSendMailList", &Action::GetSendMailList},
      {"GetSendModifyItemList", &Action::GetSendModifyItemList},
      {"GetSilenceList", &Action::GetSilenceList},
      {"HeroCommentList", &Action::HeroCommentList},
      {"HeroCommentLogList", &Action::HeroCommentLogList},
      {"Pay", &Action::Pay},
      {"SaveMailLog", &Action::SaveMailLog},
      {"SaveModifyItemLog", &Action::SaveModifyItemLog},
      {"SendMail", &Action::SendMail},
      {"SendMailAll", &Action::SendMailAll},
      {"SendModifyItem", &Action::SendModifyItem},
      {"SetSilence", &Action::SetSilence},
      {"SetSilenceHeroComment", &Action::SetSilenceHeroComment},
      {"UpdateMail", &Action::UpdateMail},
      {"UpdateModifyItem", &Action::UpdateModifyItem},
  };
  return table;
}

void Action::CreatCdk(Request& request) { NotBuilt(request, "CreatCdk"); }
void Action::CreatCdkCode(Request& request) { NotBuilt(request, "CreatCdkCode"); }
void Action::DownloadCdk(Request& request) { NotBuilt(request, "DownloadCdk"); }
void Action::GetCdkIdList(Request& request) { NotBuilt(request, "GetCdkIdList"); }
void Action::GetCreatCdkCodeList(Request& request) { NotBuilt(request, "GetCreatCdkCodeList"); }
void Action::GetCreatCdkList(Request& request) { NotBuilt(request, "GetCreatCdkList"); }
void Action::GetPayLogList(Request& request) { NotBuilt(request, "GetPayLogList"); }
void Action::GetRechargeInfoList(Request& request) { NotBuilt(request, "GetRechargeInfoList"); }
void Action::GetSendMailAllList(Request& request) { NotBuilt(request, "GetSendMailAllList"); }
void Action::GetSendModifyItemList(Request& request) { NotBuilt(request, "GetSendModifyItemList"); }
void Action::GetSilenceList(Request& request) { NotBuilt(request, "GetSilenceList"); }
void Action::HeroCommentList(Request& request) { NotBuilt(request, "HeroCommentList"); }
void Action::HeroCommentLogList(Request& request) { NotBuilt(request, "HeroCommentLogList"); }
void Action::Pay(Request& request) { NotBuilt(request, "Pay"); }
void Action::SaveModifyItemLog(Request& request) { NotBuilt(request, "SaveModifyItemLog"); }
void Action::SendMailAll(Request& request) { NotBuilt(request, "SendMailAll"); }
void Action::SendModifyItem(Request& request) { NotBuilt(request, "SendModifyItem"); }
void Action::SetSilence(Request& request) { NotBuilt(request, "SetSilence"); }
void Action::SetSilenceHeroComment(Request& request) { NotBuilt(request, "SetSilenceHeroComment"); }
void Action::UpdateModifyItem(Request& request) { NotBuilt(request, "UpdateModifyItem"); }

}  // namespace opsdesk::app::api::gm
