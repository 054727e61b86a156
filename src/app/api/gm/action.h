#pragma once
// The GM operations' handler object: every entry of Routes() is one endpoint under /system/gm/.
// Handlers of one operation live in a file of their own (mail.cpp: mail to players) and share the
// conventions of app/api/shared (server lookup, sender results); the lists are views (views.cpp).
#include <vector>

#include "app/context/route.h"
#include "library/base/base.h"
#include "platform/web/request.h"

namespace opsdesk::app::api::gm {

class Action : public library::base::BaseRouter {
 public:
  // Every endpoint of the area, in one table.
  static const std::vector<app::Route>& Routes();
  static void CreatCdk(platform::web::Request& request, const app::Context& ctx);
  static void CreatCdkCode(platform::web::Request& request, const app::Context& ctx);
  static void DownloadCdk(platform::web::Request& request, const app::Context& ctx);
  static void GetCdkIdList(platform::web::Request& request, const app::Context& ctx);
  static void GetRechargeInfoList(platform::web::Request& request, const app::Context& ctx);
  static void Pay(platform::web::Request& request, const app::Context& ctx);
  static void SaveMailLog(platform::web::Request& request, const app::Context& ctx);
  static void SaveModifyItemLog(platform::web::Request& request, const app::Context& ctx);
  static void SendMail(platform::web::Request& request, const app::Context& ctx);
  static void SendMailAll(platform::web::Request& request, const app::Context& ctx);
  static void SendModifyItem(platform::web::Request& request, const app::Context& ctx);
  static void SetSilence(platform::web::Request& request, const app::Context& ctx);
  static void SetSilenceHeroComment(platform::web::Request& request, const app::Context& ctx);
  static void UpdateMail(platform::web::Request& request, const app::Context& ctx);
  static void UpdateModifyItem(platform::web::Request& request, const app::Context& ctx);
};

}  // namespace opsdesk::app::api::gm
