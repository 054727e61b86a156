#pragma once
// The GM operations' handler object: every entry of Methods() is one endpoint under /system/gm/.
// Handlers of one operation live in a file of their own (mail.cpp: mail to players) and share the
// conventions of app/api/shared (server lookup, sender results, record lists); the ones not built
// yet answer a "not built yet" envelope from action.cpp.
#include "library/base/base.h"
#include "platform/web/request.h"

namespace opsdesk::app::api::gm {

class Action : public library::base::BaseRouter {
 public:
  static const library::base::MethodTable& Methods();
  static void CreatCdk(platform::web::Request& request);
  static void CreatCdkCode(platform::web::Request& request);
  static void DownloadCdk(platform::web::Request& request);
  static void GetCdkIdList(platform::web::Request& request);
  static void GetCreatCdkCodeList(platform::web::Request& request);
  static void GetCreatCdkList(platform::web::Request& request);
  static void GetPayLogList(platform::web::Request& request);
  static void GetRechargeInfoList(platform::web::Request& request);
  static void GetSendMailAllList(platform::web::Request& request);
  static void GetSendMailList(platform::web::Request& request);
  static void GetSendModifyItemList(platform::web::Request& request);
  static void GetSilenceList(platform::web::Request& request);
  static void HeroCommentList(platform::web::Request& request);
  static void HeroCommentLogList(platform::web::Request& request);
  static void Pay(platform::web::Request& request);
  static void SaveMailLog(platform::web::Request& request);
  static void SaveModifyItemLog(platform::web::Request& request);
  static void SendMail(platform::web::Request& request);
  static void SendMailAll(platform::web::Request& request);
  static void SendModifyItem(platform::web::Request& request);
  static void SetSilence(platform::web::Request& request);
  static void SetSilenceHeroComment(platform::web::Request& request);
  static void UpdateMail(platform::web::Request& request);
  static void UpdateModifyItem(platform::web::Request& request);
};

}  // namespace opsdesk::app::api::gm
