#pragma once
// Gift codes: ordering a batch and the codes of a batch from the game server whose record has
// _id 1, the lists of the orders and of the game's batch definitions, and the file of one code
// order's codes for download.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/context/context.h"
#include "library/mongo/gm/records.h"
#include "library/mongo/mgo.h"
#include "platform/core/result.h"
#include "platform/file/private_file.h"
#include "platform/json/writer.h"

namespace opsdesk::app::service::gm {

inline constexpr const char* kCreatCdk = "creatcdk";
inline constexpr const char* kCreatCdkCode = "creatcdkcode";
// Every gift-code command goes to the server record with this _id.
inline constexpr std::string_view kCdkServerId = "1";
// Download files live here, under the working directory, while one request serves them.
inline constexpr const char* kCodeFileDir = "cdk-download";
inline constexpr const char* kCodeFilePrefix = "CDK_";

// Why an order was not carried out: the envelope's code and message (code -1 answers carry the
// data "", the others null).
struct Refusal {
  int code = -1;
  std::string msg;
};

struct BatchOrder {
  std::string ctype, reward, title, contetnt, channelname;
  std::string operator_name;
};

struct CodeOrder {
  std::string cdkid, cdknum;
  std::string operator_name;
};

// Sends "creatcdk" and logs the order with the newest batch definition of its channel. A game
// server that refuses the batch does not stop it: the definition decides.
std::optional<Refusal> OrderBatch(const Context& ctx, const BatchOrder& order);

// Sends "creatcdkcode" with a tick that no other code order of the process has, and logs it. A
// game server that refuses the order is a refusal, and nothing is logged.
std::optional<Refusal> OrderCodes(const Context& ctx, const CodeOrder& order);

// The game's batch definitions as [{"id", "channelName"}], last read first; null when there is
// none; a failed query fails.
Result<platform::json::Value> BatchDefinitions(const Context& ctx);

// The codes of one code order in a private file: the UTF-8 byte-order mark, then one code per line
// as a CSV field, in the store's order. Removed when the CodeFile goes.
struct CodeFile {
  platform::file::PrivateFile file;
  std::string download_name;  // "CDK_" + now_sec + ".txt"
};
struct CodeFileResult {
  enum class Failure { None, Query, Create, Write };
  std::optional<CodeFile> file;  // set when failure is None
  Failure failure = Failure::None;
  std::string error;  // why there is no file
};
CodeFileResult WriteCodeFile(const library::mongo::Mgo& codes, std::string_view ticke,
                             int64_t now_sec, const std::string& dir = kCodeFileDir);

// Removes the download files that a process which ended before it could remove them left.
void RemoveLeftoverCodeFiles(const std::string& dir = kCodeFileDir);

}  // namespace opsdesk::app::service::gm
