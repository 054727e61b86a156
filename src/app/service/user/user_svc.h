#pragma once
// The operators' services over sys_user and their role links in sys_user_role: the common
// administration operations with this area's filters and page join, the sign-in lookup, the role
// links, and the password digest.
//
// Passwords: a non-empty posted password is the plain password; a save through Area() gives it a
// fresh random salt and stores the lower-case MD5 of password + salt. An empty one on update keeps
// the stored pair.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/model/user/user.h"
#include "app/model/user_role/user_role.h"
#include "app/service/records/records.h"
#include "platform/web/request.h"

namespace opsdesk::veskel {
class TokenAuth;
}

namespace opsdesk::app::service::user {

using Entity = model::user::Entity;
using RoleLink = model::user_role::Entity;
using library::base::BaseForm;

const records::Area<Entity>& Area();

Result<std::optional<Entity>> GetById(platform::mysql::Db* db, int64_t id);

// What the access check reads of the stored operator at every request, and no more.
struct Standing {
  std::string Username;
  int64_t Enable = 0;
  int64_t UserType = 0;
};
// nullopt: no such operator. An id below 1 fails as GetById's does.
Result<std::optional<Standing>> StandingOf(platform::mysql::Db* db, int64_t id);
// The stored password of an operator as a sign-in checked it.
struct CheckedPassword {
  int64_t Id = 0;
  std::string Password;  // the digest
  std::string Salt;
};
// Whether the operator's stored digest and salt are still those the sign-in checked: false when
// another was set since (or the record is gone).
Result<bool> PasswordUnchanged(platform::mysql::Db* db, const CheckedPassword& checked);
// Also ends the operator's sign-in: their token entry is removed from token's cache.
Result<int64_t> Delete(platform::mysql::Db* db, const platform::time::Clock& clock, int64_t id,
                       int64_t user_id, veskel::TokenAuth* token);

// The refusals of the two guards of the operators' standing.
inline constexpr const char* kNotYourself = "不能删除或停用自己";
inline constexpr const char* kLastAdministrator = "至少保留一个启用的管理员";

// What a change takes from an operator's standing.
struct StandingLoss {
  bool deleted = false;
  bool disabled = false;  // a stored enable other than 1
  bool demoted = false;   // a stored user type other than 1
};
// What a save of an existing operator takes: a posted enable or user type of 0 is left out of the
// update and changes nothing.
StandingLoss LossOfSave(const Entity& posted, const records::Given& given);
// Nobody deletes or disables its own record, and the last enabled administrator is neither
// deleted, disabled nor made an ordinary operator: the refusal (kNotYourself, kLastAdministrator),
// the store's failure, or Ok.
Status MayLose(platform::mysql::Db* db, int64_t acting, int64_t target, const StandingLoss& loss);

// After a good save of an existing operator (before: its stored standing read before the save,
// nullopt when none was read), ends the tokens the save ends: those of its former name after a
// rename (it signs in again under the new one), and every one of them when its stored "enable" is
// not 1 or another operator set its password. "status" is stored and shown only; it ends nothing.
// True when the acting operator set its own password and its session goes on: the caller then
// ends its other tokens with KeepOwnSession.
bool EndTokensAfterSave(platform::mysql::Db* db, const std::optional<Standing>& before,
                        const Entity& posted, const records::Given& given, int64_t acting,
                        const veskel::TokenAuth* token);
// An operator changed its own password from this request: its other tokens end and the request's
// stays. The token the request must now carry, when it changed (veskel::KeepOnlyRequestToken);
// empty otherwise, also when the cache fails (logged).
std::string KeepOwnSession(platform::web::Request& request, const veskel::TokenAuth* token);

// The operator of a sign-in name. An empty name: an empty record (id 0) and no error.
Result<std::optional<Entity>> GetByUsername(platform::mysql::Db* db, const std::string& username);

// The role links of the form's "userId" (all links when it is not above 0), in its order.
Result<std::vector<RoleLink>> ListUserRole(platform::mysql::Db* db, const BaseForm& form);
// Replaces the operator's role links with the ids between the commas of role_ids, in one
// transaction: on any failure the former links stay. userId < 1: the error "参数错误".
Status SaveUserRole(platform::mysql::Db* db, int64_t user_id, const std::string& role_ids);

// Lower-case hexadecimal MD5 of the password followed by the salt.
Result<std::string> PasswordDigest(const std::string& password, const std::string& salt);
// Constant-time comparison of the digest of `password` with the stored one.
bool PasswordMatches(const Entity& user, const std::string& password);
// Sets exactly password (a digest), update_time and update_id of the operator's row.
Status UpdatePassword(platform::mysql::Db* db, const platform::time::Clock& clock, int64_t id,
                      const std::string& digest);

// What never leaves the server: the password and its salt.
const std::vector<std::string Entity::*>& Secrets();
// The record as it may leave the server: its secrets blanked.
Entity Public(Entity user);
// The same on the record in place.
void Scrub(Entity& user);
platform::json::Value PublicJson(const Entity& user);

}  // namespace opsdesk::app::service::user
