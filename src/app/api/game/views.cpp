// The game console's list views, one description each: the white and the black list of accounts
// and the game's notices. Each lists one page, newest first, of its collection.
#include "app/api/game/views.h"

#include "app/api/shared/list_view.h"
#include "app/constants/pages.h"
#include "app/service/shared/list_view.h"
#include "library/mongo/gameinfo/gameinfo.h"
#include "library/mongo/gameinfo/records.h"

namespace opsdesk::app::api::game {

namespace {

namespace pg = constants::pages;
namespace view = service::shared;
namespace gameinfo = library::mongo::gameinfo;
using view::Row;

template <auto model>
constexpr view::Store kIn{.handle = &view::Handle<&Context::game, model>};

// The account filter keeps the entries whose account contains the text, literally.
const view::ListView<gameinfo::WhiteList> kWhiteList{
    .name = "WhiteList",
    .pages = {pg::WhiteList},
    .store = kIn<&gameinfo::Handles::ModelWhiteList>,
    .filters = {view::Contains("openId")},
};

const view::ListView<gameinfo::BlackList> kBlackList{
    .name = "BlackList",
    .pages = {pg::BlackList},
    .store = kIn<&gameinfo::Handles::ModelBlackList>,
    .filters = {view::Contains("openId")},
};

// Highest identifier (as text) first; the publishing time as local date-time text.
const view::ListView<gameinfo::NoticeInfo> kNoticeList{
    .name = "NoticeInfo",
    .pages = {pg::Notice},
    .store = kIn<&gameinfo::Handles::ModelNoticeInfo>,
    .row = Row<gameinfo::NoticeInfo>().With("publishtime", view::DateTimeOfMs),
};

}  // namespace

std::vector<app::Route> ListViews() {
  return {shared::ListRoute<&kWhiteList>(), shared::ListRoute<&kBlackList>(),
          shared::ListRoute<&kNoticeList>()};
}

}  // namespace opsdesk::app::api::game
