#pragma once
// The interface of every MySQL table record: what the operation log reads of a record.
#include <cstdint>
#include <string>

namespace opsdesk::library::base {

class IModel {
 public:
  virtual ~IModel() = default;
  virtual int64_t PkVal() const = 0;          // the primary key (column id)
  virtual std::string TableName() const = 0;  // "sys_user", ...
};

}  // namespace opsdesk::library::base
