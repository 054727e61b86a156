#pragma once
// Named values the handlers compare with.
#include <cstdint>
#include <string_view>

namespace opsdesk::app::constants {

inline constexpr int64_t EnableYes = 1;      // `enable` of a record in use; sign-in needs it
inline constexpr int64_t UserTypeAdmin = 1;  // `user_type` of an administrator
// The message of a refused call or save.
inline constexpr std::string_view kNoPermission = "没有权限";
inline constexpr int64_t TypeSystem = 1;
inline constexpr int64_t TypeEdit = 2;

}  // namespace opsdesk::app::constants
