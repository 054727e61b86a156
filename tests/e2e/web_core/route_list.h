#pragma once
// The 147 handler routes as operators reach them (url-path empty), {id} as 5 and {ticke} as x.
#include <string>
#include <vector>

namespace opsdesk::e2e {

struct Route {
  std::string path;
  bool get_only;
};

inline std::vector<Route> AllRoutes() {
  std::vector<Route> r = {{"/", false},
                          {"/main.html", false},
                          {"/login", false},
                          {"/welcome", false},
                          {"/admin/welcome.html", false},
                          {"/SendGM", false},
                          {"/SendMail", false},
                          {"/gm/downloadcdk/x", false},
                          {"/login/submit", false},
                          {"/user/logout", false},
                          {"/debug", false}};
  auto area = [&](const std::string& name, const std::vector<std::string>& segments, bool index,
                  bool ids) {
    for (const auto& s : segments) r.push_back({"/system/" + name + "/" + s, false});
    if (index) r.push_back({"/system/" + name, false});
    if (ids) {
      r.push_back({"/system/" + name + "/get/5", true});
      r.push_back({"/system/" + name + "/delete/5", false});
    }
  };
  const std::vector<std::string> admin = {"delete", "get",  "index", "jqgrid",
                                          "list",   "page", "save"};
  auto with = [&](std::vector<std::string> more) {
    auto all = admin;
    all.insert(all.end(), more.begin(), more.end());
    return all;
  };
  area("user", with({"info", "menu", "password", "roleinfo", "rolesave"}), true, true);
  area("department", admin, true, true);
  area("log", admin, true, true);
  area("menu", with({"tree"}), true, true);
  area("role", with({"info", "menusave"}), true, true);
  area("config", with({"type"}), true, true);
  area("game",
       {"blacklist",
        "delblacklist",
        "delnoticeinfo",
        "delserver",
        "delwhitelist",
        "getblacklistdetail",
        "getchatinfolist",
        "getitemloglist",
        "getltvlist",
        "getnoticeinfodetail",
        "getonlinenumlist",
        "getrechargestatisticslist",
        "getserverdetail",
        "getserverlist",
        "getuseritemlist",
        "getwhitelistdetail",
        "hour",
        "hourlogin",
        "liucun",
        "lv",
        "maindate",
        "noticeinfo",
        "payliucun",
        "playerinfo",
        "rechargeflow",
        "saveblacklist",
        "savenoticeinfo",
        "saveserver",
        "saveupdatestatue",
        "savewhitelist",
        "serverinfo",
        "setsilence",
        "vip",
        "whitelist"},
       false, false);
  for (const char* s :
       {"getserverdetail", "getwhitelistdetail", "getblacklistdetail", "getnoticeinfodetail"}) {
    r.push_back({std::string("/system/game/") + s + "/5", true});
  }
  for (const char* s : {"delserver", "delwhitelist", "delblacklist", "delnoticeinfo"}) {
    r.push_back({std::string("/system/game/") + s + "/5", false});
  }
  r.push_back({"/system/game/setsilence/5", true});
  area("gm",
       {"creatcdk",
        "creatcdkcode",
        "downloadcdk",
        "getcdkidlist",
        "getcreatcdkcodelist",
        "getcreatcdklist",
        "getpayloglist",
        "getrechargeinfolist",
        "getsendmailalllist",
        "getsendmaillist",
        "getsendmodifyitemlist",
        "getsilencelist",
        "herocommentlist",
        "herocommentloglist",
        "pay",
        "savemaillog",
        "savemodifyitemlog",
        "sendmail",
        "sendmailall",
        "sendmodifyitem",
        "setsilence",
        "setsilenceherocomment",
        "updatemail",
        "updatemodifyitem"},
       false, false);
  return r;
}

}  // namespace opsdesk::e2e
