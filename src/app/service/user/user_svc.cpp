/*
 * Operator records over sys_user and their role links in sys_user_role. Area() hands the shared
 * records helpers this area's filters, its department join, PrepareWrite as the pre-write hook and
 * Public for audit values. The functions below add the standing guards and token ending around
 * saves and deletes. Around a save, LossOfSave and MayLose decide whether the change may go ahead.
 * After the write, EndTokensAfterSave compares against the standing read before it, and a true
 * result sends the caller to KeepOwnSession. Password checks go through PasswordDigest and
 * PasswordMatches, and Public, Scrub and PublicJson blank the members Secrets lists.
 */
#include "app/service/user/user_svc.h"

#include "app/constants/constants.h"
#include "app/service/records/links.h"
#include "platform/conv/conv.h"
#include "platform/crypto/crypto.h"
#include "platform/log/log.h"
#include "platform/mysql/mysql.h"
#include "veskel/token_auth.h"

namespace opsdesk::app::service::user {

namespace crypto = platform::crypto;
namespace mysql = platform::mysql;

namespace {

// Two lower-case hex digits per byte, high nibble first: the byte 0xA7 becomes "a7", so n bytes
// give 2n characters.
std::string Hex(const std::string& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

// RandomHex(16) yields 32 hex characters; a failure of the random source is returned as it is.
Result<std::string> RandomHex(size_t bytes) {
  OPSDESK_ASSIGN_OR_RETURN(const std::string raw, crypto::RandomBytes(bytes));
  return Hex(raw);
}

// Between the audit values and the write: the posted password becomes a salted digest, a new
// operator gets a uuid of its own; posted salts and uuids are never stored as sent.
Status PrepareWrite(mysql::Db*, Entity& record, const records::Given&) {
  // Cleared first, so a salt sent with the record is never written as posted.
  record.Salt.clear();
  if (record.Id > 0) {
    record.Uuid.clear();  // omitted from the update: the stored one stays
  } else {
    // Only a record without an id (0 or below) gets a generated uuid, built from 16 random bytes.
    OPSDESK_ASSIGN_OR_RETURN(record.Uuid, RandomHex(16));
  }
  // With no password posted, the digest and the cleared salt are both empty, so the update leaves
  // the stored pair in place.
  if (record.Password.empty()) return Ok();
  // The salt waits in a local and is set on the record only once Password holds its digest.
  OPSDESK_ASSIGN_OR_RETURN(std::string salt, RandomHex(16));
  OPSDESK_ASSIGN_OR_RETURN(record.Password, PasswordDigest(record.Password, salt));
  record.Salt = std::move(salt);
  return Ok();
}

void EndSignIn(const veskel::TokenAuth* token, const std::string& username) {
  // Without a token cache or a name, tokens stay as they are; Delete passes an empty name when it
  // could not read the record. A failure to end them is only logged, never returned.
  if (!token || username.empty()) return;
  auto removed = token->EndTokens(username);
  if (!removed.Success()) platform::log::Warn("end tokens of operator error {}", removed.Msg);
}

bool SetsPassword(const Entity& posted, const records::Given& given) {
  return given.Has("password") && !posted.Password.empty();  // an empty one keeps the stored
}

}  // namespace

// Built once on first call and shared by every caller. The page query's main table is t and it
// joins sys_department as depart, so its filters carry the t. prefix and departName comes from the
// join. The plain list has no join, so its filters are unprefixed.
const records::Area<Entity>& Area() {
  static const records::Area<Entity> area{
      .model = [](platform::mysql::Db* db) { return model::user::Model(db); },
      .list_filters = {{"username", " and username like ? ", records::FilterKind::Like},
                       {"realName", " and real_name like ? ", records::FilterKind::Like}},
      .page_filters = {{"username", " and t.username like ? ", records::FilterKind::Like},
                       {"realName", " and t.real_name like ? ", records::FilterKind::Like},
                       {"userType", " and t.user_type = ? ", records::FilterKind::IntPositive},
                       {"departId", " and t.depart_id = ? ", records::FilterKind::IntPositive}},
      .page_extra_fields = ",depart.name as departName",
      .page_extra_joins = {{"sys_department depart", "t.depart_id = depart.id "}},
      .page_extra_names = {"departName"},
      .before_write = PrepareWrite,
      .for_log = [](const Entity& e) { return Public(e); },
  };
  return area;
}

Result<std::optional<Entity>> GetById(mysql::Db* db, int64_t id) {
  return records::GetById(db, Area(), id);
}

Result<std::optional<Standing>> StandingOf(mysql::Db* db, int64_t id) {
  // An id below 1 takes GetById's outcome: its error when that fails, otherwise nullopt, with no
  // query of its own.
  if (id <= 0) {
    OPSDESK_RETURN_IF_ERROR(GetById(db, id));
    return std::optional<Standing>();
  }
  // Only the three columns the access check needs are read, not the whole record.
  OPSDESK_ASSIGN_OR_RETURN(
      auto row,
      model::user::Model(db).Fields("username,enable,user_type").Where(" id = ?", {id}).M.One());
  if (!row) return std::optional<Standing>();
  return std::optional<Standing>(
      Standing{row->Text("username"), row->Int("enable"), row->Int("user_type")});
}

Result<bool> PasswordUnchanged(mysql::Db* db, const CheckedPassword& checked) {
  OPSDESK_ASSIGN_OR_RETURN(
      auto row,
      model::user::Model(db).Fields("password,salt").Where(" id = ?", {checked.Id}).M.One());
  // A missing row counts as changed (false). Digest and salt must both match, so setting the same
  // password again with a new salt also reads as changed.
  return row && row->Text("password") == checked.Password && row->Text("salt") == checked.Salt;
}

Result<int64_t> Delete(mysql::Db* db, const platform::time::Clock& clock, int64_t id,
                       int64_t user_id, veskel::TokenAuth* token) {
  // The name is read before the delete because the row is gone afterwards. A failed or empty
  // lookup leaves it empty, and EndSignIn then ends nothing.
  std::string username;
  if (id >= 1) {
    auto found = GetById(db, id);
    if (found && *found) username = (*found)->Username;
  }
  auto res = records::Delete(db, clock, Area(), id, user_id);
  // Tokens end only when at least one row was deleted; the delete's result goes back unchanged
  // either way.
  if (res && *res > 0) EndSignIn(token, username);
  return res;
}

StandingLoss LossOfSave(const Entity& posted, const records::Given& given) {
  StandingLoss loss;
  // A posted 0 is left out of the update, so only a posted non-zero value other than EnableYes
  // counts as disabling; a posted 0 does not.
  loss.disabled =
      given.Has("enable") && posted.Enable != 0 && posted.Enable != constants::EnableYes;
  loss.demoted =
      given.Has("userType") && posted.UserType != 0 && posted.UserType != constants::UserTypeAdmin;
  return loss;
}

Status MayLose(mysql::Db* db, int64_t acting, int64_t target, const StandingLoss& loss) {
  // Nothing to check for a target without an id or for a change that takes nothing away.
  if (target < 1 || !(loss.deleted || loss.disabled || loss.demoted)) return Ok();
  // Deleting or disabling oneself is refused before any read. Demoting oneself falls through to
  // the last-administrator count.
  if (target == acting && (loss.deleted || loss.disabled))
    return Error{kNotYourself, ErrorKind::kRefused};
  OPSDESK_ASSIGN_OR_RETURN(auto stored, StandingOf(db, target));
  // A target that is not an enabled administrator now cannot be the last one, so losing its
  // standing is allowed.
  if (!stored || stored->Enable != constants::EnableYes ||
      stored->UserType != constants::UserTypeAdmin)
    return Ok();
  // Counts enabled administrators other than the target. Demoting the only enabled administrator
  // finds 0 and is refused with kLastAdministrator.
  OPSDESK_ASSIGN_OR_RETURN(const int64_t others,
                           model::user::Model(db)
                               .Where("user_type = ? AND enable = ? AND id <> ?",
                                      {static_cast<long long>(constants::UserTypeAdmin),
                                       static_cast<long long>(constants::EnableYes), target})
                               .Count());
  return others > 0 ? Ok() : Status(Error{kLastAdministrator, ErrorKind::kRefused});
}

bool EndTokensAfterSave(mysql::Db* db, const std::optional<Standing>& before, const Entity& posted,
                        const records::Given& given, int64_t acting,
                        const veskel::TokenAuth* token) {
  if (posted.Id < 1) return false;
  // The update leaves zero values out, so what was posted says little: the stored row decides.
  auto found = StandingOf(db, posted.Id);
  if (!found) {
    platform::log::Warn("end tokens of saved operator {} error {}", posted.Id, found.error());
    return false;
  }
  if (!*found) return false;
  const Standing& after = **found;
  // A rename ends the tokens under the former name, the acting operator's own included when it
  // renamed itself.
  const bool renamed = before && before->Username != after.Username;
  if (renamed) EndSignIn(token, before->Username);
  const bool own = posted.Id == acting;
  // A disabled operator loses every token, and so does an operator whose password another one set.
  // Operator 5 setting its own password without a rename ends nothing here and gets true.
  if (after.Enable != constants::EnableYes || (!own && SetsPassword(posted, given))) {
    EndSignIn(token, after.Username);
    return false;
  }
  // After a rename the own tokens already ended, so keeping the session is only asked for without
  // one.
  return own && !renamed && SetsPassword(posted, given);
}

std::string KeepOwnSession(platform::web::Request& request, const veskel::TokenAuth* token) {
  if (!token) return "";
  auto kept = token->KeepOnlyRequestToken(request);
  if (!kept.Success()) {
    platform::log::Error("end other tokens after a password change error {}", kept.Msg);
    return "";
  }
  return kept.GetString("token");
}

Result<std::optional<Entity>> GetByUsername(mysql::Db* db, const std::string& username) {
  // An empty name is logged and gets an empty record with id 0 rather than an error.
  if (username.empty()) {
    platform::log::Error(" getByUsername username error");
    return std::optional<Entity>(Entity{});
  }
  return model::user::Model(db).Where("username = ?", {username}).One();
}

namespace {

// An operator's roles, for the common List.
const records::Area<RoleLink>& RoleLinks() {
  static const records::Area<RoleLink> area{
      .model = [](platform::mysql::Db* db) { return model::user_role::Model(db); },
      .list_filters = {{"userId", " and user_id = ? ", records::FilterKind::IntPositive}},
  };
  return area;
}

}  // namespace

Result<std::vector<RoleLink>> ListUserRole(mysql::Db* db, const BaseForm& form) {
  return records::List(db, RoleLinks(), form);
}

Status SaveUserRole(mysql::Db* db, int64_t user_id, const std::string& role_ids) {
  // Links are matched by " user_id = ?" and rebuilt from each id in role_ids through the UserId
  // and RoleId members.
  return records::ReplaceLinks(db, RoleLinks(), " user_id = ?", &RoleLink::UserId,
                               &RoleLink::RoleId, user_id, role_ids);
}

Result<std::string> PasswordDigest(const std::string& password, const std::string& salt) {
  // The salt is appended, not prepended: password "abc" with salt "x1" hashes the text "abcx1".
  return crypto::Md5Hex(password + salt);
}

bool PasswordMatches(const Entity& user, const std::string& password) {
  auto digest = PasswordDigest(password, user.Salt);
  // A digest failure counts as no match. The comparison takes the same time wherever the two
  // digests differ.
  return digest && crypto::ConstantTimeEquals(*digest, user.Password);
}

Status UpdatePassword(mysql::Db* db, const platform::time::Clock& clock, int64_t id,
                      const std::string& digest) {
  // The digest goes in as a masked parameter, and the operator is recorded as its own updater.
  mysql::Data data = {{"password", mysql::Param::Masked(digest)},
                      {"update_time", records::Now(clock)},
                      {"update_id", static_cast<long long>(id)}};
  OPSDESK_RETURN_IF_ERROR(
      model::user::Model(db).Data(std::move(data)).Where("id=?", {id}).Update());
  return Ok();
}

Entity Public(Entity user) {
  Scrub(user);
  return user;
}

const std::vector<std::string Entity::*>& Secrets() {
  // Member pointers, so Scrub, Public and PublicJson all follow this one list.
  static const std::vector<std::string Entity::*> secrets{&Entity::Password, &Entity::Salt};
  return secrets;
}

void Scrub(Entity& user) {
  for (auto m : Secrets()) (user.*m).clear();
}

platform::json::Value PublicJson(const Entity& user) { return library::orm::ToJson(Public(user)); }

}  // namespace opsdesk::app::service::user
