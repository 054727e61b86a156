/*
 * Checks the request helpers of the base library. NewForm turns a request's values into a BaseForm
 * with paging, ordering and text params, and the setters and GridPage build on that form. KeepUser
 * stores the operator found by a token check on the request, and GetUser reads it back.
 * AnswerFailure writes a body for each answer shape. Requests come from RequestWith, and bodies
 * are read through AnswerBody, which catches whatever an answer throws once it has written the
 * response.
 */
#include "library/base/base.h"

#include <gtest/gtest.h>

#include "library/bean/session_user.h"
#include "platform/web/request.h"
#include "veskel/token_auth.h"

namespace opsdesk::library::base {
namespace {

// Members are set in the order given; a repeated name keeps its last value, since each one is
// assigned through v[k].
Value Obj(std::initializer_list<std::pair<const char*, Value>> members) {
  Value v = Value::object();
  for (const auto& [k, m] : members) v[k] = m;
  return v;
}

// Number texts are read with base prefixes, so "010" gives 8 rows; text that is no number ("x")
// gives 0, and a JSON number is taken as it is.
TEST(NewForm, PagingAndOrder) {
  struct Case {
    const char* name;
    Value values;
    int64_t page, rows;
    const char* order;
  };
  // A non-empty orderBy wins; an empty one falls back to sidx, with sord added after a space only
  // when sord is non-empty.
  const Case cases[] = {
      {"nothing", Value::object(), 0, 0, ""},
      {"texts", Obj({{"page", "2"}, {"rows", "010"}}), 2, 8, ""},
      {"numbers and junk", Obj({{"page", 3}, {"rows", "x"}}), 3, 0, ""},
      {"sidx and sord", Obj({{"orderBy", ""}, {"sidx", "name"}, {"sord", "desc"}}), 0, 0,
       "name desc"},
      {"sidx alone", Obj({{"sidx", "name"}, {"sord", ""}}), 0, 0, "name"},
      {"orderBy wins", Obj({{"orderBy", "id asc"}, {"sidx", "name"}, {"sord", "desc"}}), 0, 0,
       "id asc"},
      {"a number counts as text", Obj({{"sidx", 7}}), 0, 0, "7"},
  };
  for (const auto& c : cases) {
    BaseForm f = NewForm(c.values);
    EXPECT_EQ(f.Page, c.page) << c.name;
    EXPECT_EQ(f.Rows, c.rows) << c.name;
    EXPECT_EQ(f.OrderBy, c.order) << c.name;
    EXPECT_EQ(f.TotalPage, 0) << c.name;
    EXPECT_EQ(f.TotalSize, 0) << c.name;
    // On any input, NewForm leaves the totals at zero and Object null.
    EXPECT_TRUE(f.Object.is_null()) << c.name;
  }
  // Every input value lands in Params as text, with numbers and booleans in their JSON spelling;
  // the map is sorted, so input order plays no part.
  BaseForm f = NewForm(Obj({{"n", 12}, {"b", true}, {"s", "x"}}));
  EXPECT_EQ(f.Params, (std::map<std::string, std::string>{{"b", "true"}, {"n", "12"}, {"s", "x"}}));
}

// SetParam and SetObject return the form, so calls chain. SetParams reads page and rows again from
// the new params, but unlike NewForm it takes no order from sidx.
TEST(NewForm, SettersAndGrid) {
  BaseForm f = NewForm(Obj({{"page", "1"}}));
  f.SetParam("userId", "5").SetObject(Value(3));
  EXPECT_EQ(f.Params["userId"], "5");
  EXPECT_EQ(f.Object, Value(3));
  f.SetParams({{"page", "4"}, {"rows", "20"}, {"sidx", "name"}});
  EXPECT_EQ(f.Page, 4);
  EXPECT_EQ(f.Rows, 20);
  EXPECT_EQ(f.OrderBy, "");  // no sidx fallback here
  // GridPage writes the form's page, its two zero totals and the given rows array, with keys in
  // sorted order.
  EXPECT_EQ(platform::json::Write(GridPage(f, Value::array())),
            R"({"page":4,"records":0,"rows":[],"total":0})");
}

// Adds the Authorization header only for non-empty text; value() assumes that parsing a plain GET
// never fails.
std::unique_ptr<platform::web::Request> RequestWith(const std::string& authorization) {
  platform::web::RawRequest raw;
  raw.method = "GET";
  raw.target = "/system/user/info";
  if (!authorization.empty()) raw.headers.emplace_back("Authorization", authorization);
  return std::move(platform::web::Request::Parse(std::move(raw)).value());
}

// The token store needs a key and a cache prefix before InitConfig; genToken stores the session
// user's JSON under the new token.
TEST(GetUser, TheOperatorKeptByTheTokenCheckOrTheZeroUser) {
  auto token = std::make_shared<veskel::TokenAuth>();
  token->EncryptKey = "0123456789abcdef0123456789abcdef";
  token->CacheKey = "BaseTest:";
  token->InitConfig();
  veskel::Resp issued = token->genToken("admin", bean::ToJson({7, "u-7", "admin", "Ad"}));
  ASSERT_TRUE(issued.Success());

  auto signed_in = RequestWith("Bearer " + issued.GetString("token"));
  // GetUser reads only what KeepUser stored on the request, so a valid header alone still gives
  // the zero user.
  EXPECT_EQ(GetUser(*signed_in).Id, 0);  // no token check has passed yet
  veskel::Resp entry = token->GetTokenData(*signed_in);
  ASSERT_TRUE(entry.Success());
  KeepUser(*signed_in, entry);
  bean::SessionUser u = GetUser(*signed_in);
  EXPECT_EQ(u.Id, 7);
  EXPECT_EQ(u.Username, "admin");
  EXPECT_EQ(u.RealName, "Ad");
  // Resolved once: later readers of the same request go to no token store.
  token->RemoveToken(issued.GetString("token"));
  // After KeepUser the request holds the user itself, so removing the token from the store does
  // not change what GetUser returns.
  EXPECT_EQ(GetUser(*signed_in).Id, 7);
  EXPECT_FALSE(token->GetTokenData(*signed_in).Success());  // entry gone for the next request

  // A request whose token does not pass keeps nothing.
  for (const char* bad : {"", "Bearer AAAA", "bearer x"}) {
    // A missing header, a token the store does not know, and a lower-case scheme all fail the
    // check.
    auto r = RequestWith(bad);
    EXPECT_FALSE(token->GetTokenData(*r).Success()) << bad;
    EXPECT_EQ(GetUser(*r).Id, 0) << bad;
  }

  // An entry whose data is no session user: the zero user, or the members that decode.
  struct Case {
    const char* name;
    Value data;
    int64_t id;
    bool problem;
  };
  // KeepUser takes a success Resp even without a token check; when the data does not decode, the
  // kept entry records an error and GetUser gives the zero user.
  const Case cases[] = {
      {"not JSON", Value("{"), 0, true},
      {"id of another kind", Value(R"({"id":"x","username":"bo"})"), 0, true},
      {"whole", Value(R"({"id":9,"uuid":"u","username":"bo","real_name":"B"})"), 9, false},
  };
  for (const auto& c : cases) {
    auto r = RequestWith("");
    Value data = Value::object();
    data["data"] = c.data;
    KeepUser(*r, veskel::Resp{0, "success", data});
    ASSERT_NE(KeptUser(*r), nullptr) << c.name;
    EXPECT_EQ(!KeptUser(*r)->error.empty(), c.problem) << c.name;
    EXPECT_EQ(GetUser(*r).Id, c.id) << c.name;
  }
}

// The body that an answer call leaves in a fresh request's response.
template <typename Answer>
std::string AnswerBody(Answer&& answer) {
  // The answer is expected to write the response and then throw to end the request; catching every
  // exception lets the body be read.
  auto request = RequestWith("");
  try {
    answer(*request);
  } catch (...) {  // the request's exit signal
  }
  return request->Response().Body();
}

// Codes and data per shape: Fail gives -1 with "", Error -99 with "", input check -1 with null,
// and result 1 with null. A store error's own text never reaches the body; it becomes the generic
// service text, or the area's text such as the query or save failure. An area text also replaces a
// refusal's text.
TEST(AnswerFailure, EachAreaShapeAndAStoreTextKeptOut) {
  const opsdesk::Error refused{"没有权限", opsdesk::ErrorKind::kRefused};
  const opsdesk::Error store = opsdesk::StoreError("Lost connection to server during query");
  struct Case {
    const char* name;
    opsdesk::Error failure;
    FailedAnswer answer;
    const char* body;
  };
  const Case cases[] = {
      {"as Fail", refused, kAsFail, R"({"code":-1,"msg":"没有权限","data":""})"},
      {"as Error", refused, kAsError, R"({"code":-99,"msg":"没有权限","data":""})"},
      {"input check", refused, kAsInput, R"({"code":-1,"msg":"没有权限","data":null})"},
      {"result", refused, kAsResult, R"({"code":1,"msg":"没有权限","data":null})"},
      {"store as Fail", store, kAsFail, R"({"code":-1,"msg":"服务异常，请联系管理员","data":""})"},
      {"store as Error", store, kAsError,
       R"({"code":-99,"msg":"服务异常，请联系管理员","data":""})"},
      {"store in a list", store, kQueryFailed, R"({"code":1,"msg":"查询失败","data":null})"},
      {"the area's text", refused, kSaveFailed, R"({"code":-1,"msg":"保存失败","data":""})"},
      {"the area's text as Error",
       store,
       {.code = resp::ERROR, .message = "密码错误."},
       R"({"code":-99,"msg":"密码错误.","data":""})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AnswerBody([&](Request& r) { AnswerFailure(r, c.failure, c.answer); }), c.body)
        << c.name;
    // A failed result answers as its error does.
    const opsdesk::Result<int> failed(c.failure);
    EXPECT_EQ(AnswerBody([&](Request& r) { AnswerFailure(r, failed, c.answer); }), c.body)
        << c.name;
  }
  // The default shape is Fail's, and the text is what Fail would have answered.
  EXPECT_EQ(AnswerBody([&](Request& r) { AnswerFailure(r, refused); }),
            AnswerBody([&](Request& r) { Fail(r, AnswerText(refused)); }));
  // With kAsError, the body equals Error with AnswerText, so AnswerText gives exactly the text a
  // store failure is shown as.
  EXPECT_EQ(AnswerBody([&](Request& r) { AnswerFailure(r, store, kAsError); }),
            AnswerBody([&](Request& r) { Error(r, AnswerText(store)); }));
}

}  // namespace
}  // namespace opsdesk::library::base
