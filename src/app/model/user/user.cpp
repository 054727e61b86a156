/*
 * Maps each sys_user column to a member of the user record, built once per process, and lists the
 * columns for a query that names the table "t". Every column is mapped as Int or Text, so endtime
 * and the audit times are plain text here, and password and salt are fields like any other.
 * departName, with flag false, is the Extra field the header tags Write. updateName and
 * createName, with flag true, come from the audit names.
 */
#include "app/model/user/user.h"

namespace opsdesk::app::model::user {

namespace orm = library::orm;

const orm::Fields<Entity>& Entity::Fields() {
  // The order follows OPSDESK_SYS_USER; a column added there gets no field until it is listed
  // here.
  static const orm::Fields<Entity> fields = {
      orm::Int<Entity>("id", "id", &Entity::Id),
      orm::Text<Entity>("uuid", "uuid", &Entity::Uuid),
      orm::Text<Entity>("username", "username", &Entity::Username),
      orm::Text<Entity>("password", "password", &Entity::Password),
      orm::Text<Entity>("salt", "salt", &Entity::Salt),
      orm::Text<Entity>("real_name", "realName", &Entity::RealName),
      orm::Int<Entity>("depart_id", "departId", &Entity::DepartId),
      orm::Int<Entity>("user_type", "userType", &Entity::UserType),
      orm::Int<Entity>("status", "status", &Entity::Status),
      orm::Text<Entity>("thirdid", "thirdid", &Entity::Thirdid),
      orm::Text<Entity>("endtime", "endtime", &Entity::Endtime),
      orm::Text<Entity>("email", "email", &Entity::Email),
      orm::Text<Entity>("tel", "tel", &Entity::Tel),
      orm::Text<Entity>("address", "address", &Entity::Address),
      orm::Text<Entity>("title_url", "titleUrl", &Entity::TitleUrl),
      orm::Text<Entity>("remark", "remark", &Entity::Remark),
      orm::Text<Entity>("theme", "theme", &Entity::Theme),
      orm::Int<Entity>("back_site_id", "backSiteId", &Entity::BackSiteId),
      orm::Int<Entity>("create_site_id", "createSiteId", &Entity::CreateSiteId),
      orm::Int<Entity>("project_id", "projectId", &Entity::ProjectId),
      orm::Text<Entity>("project_name", "projectName", &Entity::ProjectName),
      orm::Int<Entity>("enable", "enable", &Entity::Enable),
      orm::Text<Entity>("update_time", "updateTime", &Entity::UpdateTime),
      orm::Int<Entity>("update_id", "updateId", &Entity::UpdateId),
      orm::Text<Entity>("create_time", "createTime", &Entity::CreateTime),
      orm::Int<Entity>("create_id", "createId", &Entity::CreateId),
      orm::Extra<Entity>("departName", &Entity::DepartName, false),
      orm::Extra<Entity>("updateName", &Entity::UpdateName, true),
      orm::Extra<Entity>("createName", &Entity::CreateName, true),
  };
  return fields;
}

std::string Columns() { return orm::Columns<Entity>("t"); }

}  // namespace opsdesk::app::model::user
