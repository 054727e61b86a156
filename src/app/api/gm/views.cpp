// The GM area's list views, one description each: the GM logs (mail, mail to all, item changes,
// payments, chat bans, hero-comment bans, gift-code batches and code orders) and the players'
// hero comments. Each lists one page, newest first, of its collection.
#include "app/api/gm/views.h"

#include "app/api/shared/list_view.h"
#include "app/constants/pages.h"
#include "app/service/gm/mail.h"
#include "app/service/gm/modify_item.h"

namespace opsdesk::app::api::gm {

namespace pg = constants::pages;
namespace svc = service::gm;
namespace view = service::shared;
namespace logs = library::mongo::gm;
using view::Row;

namespace {

// A store per collection whose handle reaches the GM log database through Context::gm and the
// given model member; as a constexpr variable template, each list below gets its store just by
// naming one member.
template <auto model>
constexpr view::Store kIn{.handle = &view::Handle<&Context::gm, model>};

}  // namespace

// Stays outside the unnamed namespace because views.h declares it. It shares its collection with
// kMailAllList, and the fixed cmd filter keeps only mail to players; with no field list the row
// carries every field, updatetime shown as a date-time.
const view::ListView<logs::SendMailLog> kMailList{
    .name = "GetSendMailList",
    .pages = {pg::Mail},
    .store = kIn<&logs::Handles::ModelSendMailLog>,
    .filters = {view::Fixed("cmd", svc::kToPlayers)},
    .row = Row<logs::SendMailLog>().With("updatetime", view::DateTime),
};

namespace {

// Same collection as kMailList, told apart only by the fixed cmd value; the row names its fields,
// so anything else in a record is left out of the answer.
const view::ListView<logs::SendMailLog> kMailAllList{
    .name = "GetSendMailAllList",
    .pages = {pg::MailAll},
    .store = kIn<&logs::Handles::ModelSendMailLog>,
    .filters = {view::Fixed("cmd", svc::kToAll)},
    .row = Row<logs::SendMailLog>({"id", "servername", "param", "title", "content", "cmd",
                                   "updateuser", "updatetime", "state"})
               .With("updatetime", view::DateTime),
};

// Only the item-change entries, chosen by the fixed cmd; the row keeps every field.
const view::ListView<logs::ModifyItemLog> kModifyItemList{
    .name = "GetSendModifyItemList",
    .pages = {pg::Item},
    .store = kIn<&logs::Handles::ModelModifyItemLog>,
    .filters = {view::Fixed("cmd", svc::kModifyItem)},
    .row = Row<logs::ModifyItemLog>().With("updatetime", view::DateTime),
};

// No filter, so every payment entry is listed, with only these six fields in each row.
const view::ListView<logs::PayLog> kPayLogList{
    .name = "GetPayLogList",
    .pages = {pg::Pay},
    .store = kIn<&logs::Handles::ModelPayLog>,
    .row = Row<logs::PayLog>({"servername", "userid", "payid", "cmd", "updateuser", "updatetime"})
               .With("updatetime", view::DateTime),
};

// The bans of both writers (the GM area's and the console's).
const view::ListView<logs::SilenceLog> kSilenceList{
    .name = "GetSilenceList",
    .pages = {pg::Silence, pg::GameSilence},
    .store = kIn<&logs::Handles::ModelSilence>,
    .row = Row<logs::SilenceLog>({"uid", "serverName", "stype", "cmd", "updateuser", "updatetime"})
               .With("updatetime", view::DateTime),
};

// A player's comments (uid as text), on one hero (its number, read leniently).
const view::ListView<logs::HeroComment> kHeroCommentList{
    .name = "HeroCommentList",
    .pages = {pg::HeroComment},
    .store = kIn<&logs::Handles::ModelHeroComment>,
    .filters = {view::Equals("uid"), view::Int32Equals("heroId")},
    .row = Row<logs::HeroComment>().With("time", view::DateTime),
    .print = view::PrintRows::No,
};

// Shares the hero-comment page and the PrintRows setting with kHeroCommentList, and lists the
// hero-comment bans with no filter.
const view::ListView<logs::HeroCommentLog> kHeroCommentLogList{
    .name = "HeroCommentLogList",
    .pages = {pg::HeroComment},
    .store = kIn<&logs::Handles::ModelHeroCommentLog>,
    .row = Row<logs::HeroCommentLog>(
               {"uid", "serverId", "serverName", "type", "cmd", "updateuser", "updatetime"})
               .With("updatetime", view::DateTime),
    .print = view::PrintRows::No,
};

// Gift-code batches, with no filter and every field in the row.
const view::ListView<logs::CreatcdkLog> kBatchOrderList{
    .name = "GetCreatCdkList",
    .pages = {pg::Cdk},
    .store = kIn<&logs::Handles::ModelCreatcdkLog>,
    .row = Row<logs::CreatcdkLog>().With("updatetime", view::DateTime),
};

const view::ListView<logs::CreatcdkCodeLog> kCodeOrderList{
    .name = "GetCreatCdkCodeList",
    .pages = {pg::CdkCode},
    .store = kIn<&logs::Handles::ModelCreatcdkCodeLog>,
    .row = Row<logs::CreatcdkCodeLog>().With("updatetime", view::DateTime),
};

}  // namespace

// One route per description, nine in all, each made from the description's address, which is why
// every description is a namespace-scope constant.
std::vector<app::Route> ListViews() {
  return {
      shared::ListRoute<&kMailList>(),           shared::ListRoute<&kMailAllList>(),
      shared::ListRoute<&kModifyItemList>(),     shared::ListRoute<&kPayLogList>(),
      shared::ListRoute<&kSilenceList>(),        shared::ListRoute<&kHeroCommentList>(),
      shared::ListRoute<&kHeroCommentLogList>(), shared::ListRoute<&kBatchOrderList>(),
      shared::ListRoute<&kCodeOrderList>(),
  };
}

}  // namespace opsdesk::app::api::gm
