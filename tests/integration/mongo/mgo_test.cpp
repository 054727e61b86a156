// Mgo's generic operations on the test server: addressing forms, finds with sort/skip/limit and
// projections, counts, writes with upsert, deletes, aggregation, and how each kind of operation
// fails.
#include "library/mongo/mgo.h"

#include <gtest/gtest.h>

#include "library/mongo/gameinfo/gameinfo.h"
#include "support/mongo_fixture.h"
#include "support/services.h"
#include "support/sink_capture.h"

namespace opsdesk {
namespace {

using library::mongo::Array;
using library::mongo::Cursor;
using library::mongo::Document;
using library::mongo::FindOptions;
using library::mongo::Mgo;
using library::mongo::ObjectId;
using library::mongo::Report;
using library::mongo::Value;
using library::mongo::util::Page;

// Drains a cursor into the "n" values of its documents, -1 where "n" is not an integer. The cursor
// is checked before reading and its error after, so a read that fails partway fails the test
// instead of passing as a short list.
std::vector<int> Ns(Cursor c) {
  std::vector<int> out;
  EXPECT_TRUE(c.ok()) << c.error();
  Document d;
  while (c.Next(d)) out.push_back(static_cast<int>(d.Find("n")->ToInt64().value_or(-1)));
  EXPECT_TRUE(c.error().empty()) << c.error();
  return out;
}

// Each test gets a fresh Mgo over the "things" collection of the fixture's own database.
class MgoTest : public testing::MongoTest {
 protected:
  void SetUp() override { m_ = Mgo(db().name(), "things", db().pool()); }
  // Documents n = 1..count with _id ascending in n, kind = "odd"/"even".
  void Seed(int count) {
    for (int n = 1; n <= count; ++n) {
      ASSERT_TRUE(
          m_.InsertOne(Document{{"_id", n}, {"n", n}, {"kind", n % 2 ? "odd" : "even"}}).ok());
    }
  }
  Mgo m_;
};

// Each addressing form writes somewhere other than the base collection. The server id "12" goes to
// collection things_12, the time "20240105" to things_20240105, and ServerDatabase("12") to
// database <name>12, which is dropped at the end.
TEST_F(MgoTest, AddressingFormsReachTheirNamespaces) {
  ASSERT_TRUE(m_.InsertOne_ServerId(Document{{"n", 1}}, "12").ok());
  ASSERT_TRUE(m_.InsertOneByTime(Document{{"n", 2}}, "20240105").ok());
  Mgo other_db(db().name(), "hour", db().pool());
  ASSERT_TRUE(other_db.ServerDatabase("12").InsertOne(Document{{"n", 3}}).ok());

  auto pool = db().pool();
  EXPECT_EQ(pool->Count(db().name(), "things_12", {}).value(), 1);
  EXPECT_EQ(pool->Count(db().name(), "things_20240105", {}).value(), 1);
  EXPECT_EQ(pool->Count(db().name(), "things", {}).value(), 0);
  // The Server2 count reads collection hour in database <name>12, where n = 3 went. The plain
  // server count reads things_12.
  EXPECT_EQ(other_db.GetListCountByServer2(Document{}, "12").value_or(0), 1);
  EXPECT_EQ(m_.GetListCountByServer(Document{}, "12").value_or(0), 1);
  // FindOneBson answers a count of matches, here 1 in things_12.
  EXPECT_EQ(m_.FindOneBson_ServerId(Document{{"n", 1}}, "12").value_or(0), 1);
  EXPECT_TRUE(m_.FindOne_ServerId("n", 1, "12").ok());
  EXPECT_EQ(Ns(m_.FindAllBson_ServerId(Document{}, "12")), std::vector<int>{1});
  EXPECT_EQ(Ns(m_.GetPageList_ServerId(Document{}, Page{10, 1, 0}, "12")), std::vector<int>{1});
  // The extra database is dropped here because it lies outside the fixture's own database.
  EXPECT_TRUE(pool->DropDatabase(db().name() + "12").ok());
}

TEST_F(MgoTest, FindOneTellsFoundMissingAndFailed) {
  Seed(3);
  Result<Document> found = m_.FindOne("n", 2);
  ASSERT_TRUE(found.ok());
  EXPECT_EQ(*found->Find("kind")->GetString(), "even");

  Result<Document> missing = m_.FindOne("n", "2");  // a text never matches a number
  EXPECT_FALSE(missing.ok());
  // Nothing matched is not a failed find. Only the error text kNoDocuments tells it apart from a
  // found document.
  EXPECT_FALSE(library::mongo::FindFailed(missing));
  EXPECT_EQ(missing.error(), library::mongo::kNoDocuments);

  // A "$" in the collection name is refused, which FindFailed reports as a failure.
  Mgo bad(db().name(), "bad$name", db().pool());
  Result<Document> failed = bad.FindOne("n", 2);
  EXPECT_TRUE(library::mongo::FindFailed(failed));
  EXPECT_FALSE(failed.ok());
}

// The kinds that callers branch on: nothing matched is kNotFound, and it passes on as it is through
// a decode; a refused name is no store failure.
TEST_F(MgoTest, SingleFindFailuresCarryTheirKind) {
  Seed(3);
  Result<Document> missing = m_.FindOne("n", "2");
  EXPECT_EQ(missing.kind(), ErrorKind::kNotFound);
  auto decoded = library::mongo::Decode<library::mongo::gameinfo::ServerInfo>(missing);
  ASSERT_FALSE(decoded.ok());
  EXPECT_EQ(decoded.kind(), ErrorKind::kNotFound);
  EXPECT_EQ(decoded.error(), library::mongo::kNoDocuments);

  Mgo bad(db().name(), "bad$name", db().pool());
  EXPECT_NE(bad.FindOne("n", 2).kind(), ErrorKind::kNotFound);
  EXPECT_NE(bad.FindOne("n", 2).kind(), ErrorKind::kStoreDown);
  EXPECT_NE(bad.FindAllBson(Document{}).failure().kind, ErrorKind::kStoreDown);
  EXPECT_FALSE(bad.FindAllBson(Document{}).failure().message.empty());
}

// Seed(5) gives three odd documents (1, 3, 5) and two even ones (2, 4). CollectionCount answers
// the collection's name with an estimated total.
TEST_F(MgoTest, CountsOfEachKind) {
  Seed(5);
  EXPECT_EQ(m_.FindOneBson(Document{{"kind", "odd"}}).value_or(0), 3);  // a count, not a flag
  EXPECT_EQ(m_.GetListCount(Document{{"kind", "even"}}).value_or(0), 2);
  auto [name, estimated] = m_.CollectionCount();
  EXPECT_EQ(name, "things");
  EXPECT_EQ(estimated.value_or(0), 5);
  EXPECT_TRUE(estimated.ok());
  EXPECT_EQ(m_.FindOneBson(Document{{"kind", "none"}}).value_or(0), 0);
}

// Seed(7) plus these two documents makes 9. "odd" then matches 4 + 2, because an array holding
// "odd" matches too. n >= 3 matches 5, since a text n is never compared with numbers. The regex
// matches only the text n.
TEST_F(MgoTest, GetListCountIsTheNumberOfMatchesReadOneByOne) {
  Seed(7);
  // Documents of other shapes count as well: the count is of documents, not of records.
  ASSERT_TRUE(m_.InsertOne(Document{{"kind", "odd"}, {"n", "not a number"}}).ok());
  ASSERT_TRUE(m_.InsertOne(Document{{"kind", Array{"odd", "even"}}}).ok());
  const Document filters[] = {
      Document{},
      Document{{"kind", "odd"}},
      Document{{"n", Document{{"$gte", 3}}}},
      Document{{"kind", "none"}},
      Document{{"n", platform::mongo::RegexContains("not")}},
  };
  auto check = [&] {
    for (const Document& f : filters) {
      auto read = m_.FindAllDocs(f, {}, Report::Silent);
      ASSERT_TRUE(read.ok()) << read.error();
      // The count must print nothing, so the sink is captured around it alone.
      testing::CaptureSink();
      auto counted = m_.GetListCount(f);
      EXPECT_EQ(testing::CapturedSink(), "");
      EXPECT_TRUE(counted.ok()) << counted.error();
      EXPECT_EQ(counted.value_or(0), static_cast<int64_t>(read->size())) << f.ToJson().dump();
    }
  };
  // The comparison is made before and after the delete. After it only 2, 4 and 6 remain, since
  // both extra documents count as "odd".
  check();
  // Exact at once after a change (not the collection's estimate).
  ASSERT_TRUE(m_.DeleteMany("kind", "odd").ok());
  check();
}

// GetSortList keeps the filter's order argument: the odd n come out as 7, 5, 3, 1.
TEST_F(MgoTest, SortedPagedAndWholeCollectionFinds) {
  Seed(7);
  EXPECT_EQ(Ns(m_.GetSortList(Document{{"kind", "odd"}}, Document{{"n", -1}})),
            (std::vector<int>{7, 5, 3, 1}));
  struct Case {
    const char* name;
    Page page;
    std::vector<int> want;
  } cases[] = {
      {"first page newest first", {3, 1, 0}, {7, 6, 5}},
      {"second page", {3, 2, 0}, {4, 3, 2}},
      {"last partial page", {3, 3, 0}, {1}},
      {"beyond the end", {3, 9, 0}, {}},
      {"page size 0 is everything", {0, 5, 0}, {7, 6, 5, 4, 3, 2, 1}},
  };
  // Pages run newest first, with skip = (page - 1) * size. Page 2 of 3 skips 3 and gives 4, 3, 2.
  // Page 9 skips 24 and gives nothing. A size of 0 gives all seven.
  for (const auto& c : cases) EXPECT_EQ(Ns(m_.GetPageList(Document{}, c.page)), c.want) << c.name;

  // The cases fit the arguments being skip, limit and direction. (2, 3, 1) skips 1 and 2, then
  // gives 3, 4, 5 ascending. A limit of 0 gives all seven.
  EXPECT_EQ(Ns(m_.CollectionDocuments(2, 3, 1)), (std::vector<int>{3, 4, 5}));
  EXPECT_EQ(Ns(m_.CollectionDocuments(0, 2, -1)), (std::vector<int>{7, 6}));
  EXPECT_EQ(Ns(m_.CollectionDocuments(0, 0, 1)).size(), 7u);
}

// A page before the first holds nothing and is not asked for (its skip would be negative); a
// skip beyond 64 bits fails and is printed.
TEST_F(MgoTest, PageBeforeTheFirstIsEmptyAndOverflowFails) {
  Seed(2);
  testing::CaptureSink();
  // Page 0 of size 10 would skip -10. The cursor is still ok, empty, and nothing is printed.
  Cursor c = m_.GetPageList(Document{}, Page{10, 0, 0});
  EXPECT_TRUE(c.ok()) << c.error();
  EXPECT_TRUE(Ns(std::move(c)).empty());
  EXPECT_EQ(testing::CapturedSink(), "");

  testing::CaptureSink();
  // The product INT64_MAX * (INT64_MAX - 1) overflows, so the page fails. Its error is printed as
  // exactly one line.
  Cursor overflow = m_.GetPageList(Document{}, Page{INT64_MAX, INT64_MAX, 0});
  std::string out = testing::CapturedSink();
  EXPECT_FALSE(overflow.ok());
  EXPECT_EQ(out, overflow.error() + "\n");
}

TEST_F(MgoTest, EmptyResultIsNotAFailure) {
  Cursor empty = m_.FindAll("n", 1);
  EXPECT_TRUE(empty.ok());
  auto all = empty.All();
  ASSERT_TRUE(all.ok());
  EXPECT_TRUE(all->empty());

  testing::CaptureSink();
  Cursor failed = Mgo(db().name(), "a b", db().pool()).FindAll("n", 1);  // silent kind
  EXPECT_EQ(testing::CapturedSink(), "");
  EXPECT_FALSE(failed.ok());
}

// The projection keeps _id plus the two listed paths, in stored order. player.name is dropped, uid
// stays Int32, and 1 << 40 needs Int64.
TEST_F(MgoTest, ProjectionAndFilterTypes) {
  ASSERT_TRUE(m_.InsertOne(Document{{"_id", 1},
                                    {"player", Document{{"uid", 5}, {"name", "a"}, {"level", 3}}},
                                    {"big", int64_t{1} << 40}})
                  .ok());
  FindOptions o;
  o.projection = Document{{"player.uid", 1}, {"big", 1}};
  auto docs = m_.FindAllDocs(Document{{"player.uid", 5}}, o);
  ASSERT_TRUE(docs.ok()) << docs.error();
  ASSERT_EQ(docs->size(), 1u);
  const Document& d = docs->front();
  EXPECT_EQ(d.Keys(), (std::vector<std::string>{"_id", "player", "big"}));
  EXPECT_EQ(d.FindPath("player.name"), nullptr);
  EXPECT_EQ(d.FindPath("player.uid")->kind(), Value::Kind::Int32);
  EXPECT_EQ(d.Find("big")->kind(), Value::Kind::Int64);
  // An int32 filter matches an int64 stored value of the same number.
  EXPECT_EQ(m_.FindOneBson(Document{{"big", Value::Int(int64_t{1} << 40)}}).value_or(0), 1);
}

// The pattern ".b(" is matched literally. Read as a regex, "." would also match "axb(c", which
// would give a count of 2.
TEST_F(MgoTest, RegexFilterMatchesTheLiteral) {
  ASSERT_TRUE(m_.InsertOne(Document{{"name", "a.b(c"}}).ok());
  ASSERT_TRUE(m_.InsertOne(Document{{"name", "axb(c"}}).ok());
  EXPECT_EQ(m_.FindOneBson(Document{{"name", platform::mongo::RegexContains(".b(")}}).value_or(0),
            1);
}

// Without an _id, InsertOne answers a generated, nonzero ObjectId. Reusing it is refused, and the
// error is printed as one line.
TEST_F(MgoTest, InsertGivesTheIdAndRefusesADuplicate) {
  auto first = m_.InsertOne(Document{{"n", 1}});
  ASSERT_TRUE(first.ok());
  ASSERT_NE(first->inserted_id.GetObjectId(), nullptr);
  EXPECT_FALSE(first->inserted_id.GetObjectId()->IsZero());

  testing::CaptureSink();
  auto dup = m_.InsertOne(Document{{"_id", first->inserted_id}, {"n", 2}});
  std::string out = testing::CapturedSink();
  EXPECT_FALSE(dup.ok());
  EXPECT_EQ(out, dup.error() + "\n");
}

// UpdateOne sets the given fields on the document with that _id and keeps "a". An unknown id
// matches nothing, and nothing is inserted for it.
TEST_F(MgoTest, UpdateOneSetsWithoutUpsert) {
  ObjectId id = ObjectId::Generate();
  ASSERT_TRUE(m_.InsertOne(Document{{"_id", id}, {"a", 1}, {"b", "x"}}).ok());
  auto r = m_.UpdateOne(id, Document{{"b", "y"}, {"c", 2}});
  EXPECT_TRUE(r.ok());
  EXPECT_EQ(r.value_or(0), 0);
  auto doc = m_.FindOne("_id", id);
  ASSERT_TRUE(doc.ok());
  EXPECT_EQ(*doc->Find("b")->GetString(), "y");
  EXPECT_EQ(*doc->Find("c")->GetInt32(), 2);
  EXPECT_EQ(m_.UpdateOne(ObjectId::Generate(), Document{{"a", 9}}).value_or(0), 0);
  EXPECT_EQ(m_.FindOneBson(Document{}).value_or(0), 1);  // nothing inserted
}

// One document per server, plus one with serverid 0 holding the total. Server 7 gets 5 then 3, so
// 8; server 8 gets 2; the total is 10. That makes three documents. Only the first call answers 1.
TEST_F(MgoTest, UpdateOneValueKeepsServerAndOverallTotals) {
  EXPECT_EQ(m_.UpdateOneValue("gem", 5, "currency", 7).value_or(0), 1);
  EXPECT_EQ(m_.UpdateOneValue("gem", 3, "currency", 7).value_or(0), 0);
  EXPECT_EQ(m_.UpdateOneValue("gem", 2, "currency", 8).value_or(0), 0);
  auto server7 = m_.FindOne("serverid", 7);
  auto total = m_.FindOne("serverid", 0);
  ASSERT_TRUE(server7.ok());
  ASSERT_TRUE(total.ok());
  EXPECT_EQ(server7->Find("itemNum")->ToInt64(), 8);
  EXPECT_EQ(total->Find("itemNum")->ToInt64(), 10);
  EXPECT_EQ(*total->Find("type")->GetString(), "currency");
  EXPECT_EQ(m_.FindOneBson(Document{}).value_or(0), 3);

  // The ByTime form writes to things_2024, where server 7 and a total of its own make two
  // documents.
  EXPECT_EQ(m_.UpdateOneValueByTime("gem", 1, "2024", "currency", 7).value_or(0), 1);
  EXPECT_EQ(m_.ServerCollection("2024").FindOneBson(Document{}).value_or(0), 2);
}

// Each call prints a result line. A hex id that matches gives "1 1". Text that is no valid id,
// including the id shortened by one digit, gives "0 0" and still answers ok.
TEST_F(MgoTest, InsUpdatePrintsItsResultLine) {
  ObjectId id = ObjectId::Generate();
  ASSERT_TRUE(m_.InsertOne(Document{{"_id", id}, {"state", 2}}).ok());
  struct Case {
    std::string id;
    std::string line;
  } cases[] = {{id.Hex(), "&{1 1 0 <nil>}\n"},
               {"not-an-id", "&{0 0 0 <nil>}\n"},
               {id.Hex().substr(1), "&{0 0 0 <nil>}\n"}};
  for (const auto& c : cases) {
    testing::CaptureSink();
    auto r = m_.InsUpdate(c.id, 1);
    EXPECT_EQ(testing::CapturedSink(), c.line) << c.id;
    EXPECT_TRUE(r.ok());
  }
  EXPECT_EQ(*m_.FindOne("_id", id)->Find("state")->GetInt32(), 1);

  // InsUpdate2 addresses a numeric _id and stores the state as text: "0" becomes "-1".
  ASSERT_TRUE(m_.InsertOne(Document{{"_id", 4}, {"state", "0"}}).ok());
  testing::CaptureSink();
  auto r2 = m_.InsUpdate2(4, "-1");
  EXPECT_EQ(testing::CapturedSink(), "&{1 1 0 <nil>}\n");
  EXPECT_EQ(*m_.FindOne("_id", 4)->Find("state")->GetString(), "-1");

  // A dot in the collection name makes the update fail. It prints "<nil>" and then the error line.
  Mgo bad(db().name(), "bad.name", db().pool());
  testing::CaptureSink();
  auto failed = bad.InsUpdate(id.Hex(), 1);
  EXPECT_EQ(testing::CapturedSink(), "<nil>\n" + failed.error() + "\n");
}

// Seed(6) holds odd 1, 3, 5. Delete removes one of them and DeleteMany the other two, then none.
// DeleteAndFind answers the count and the document as it was, which leaves 2 and 6.
TEST_F(MgoTest, Deletes) {
  Seed(6);
  EXPECT_EQ(m_.Delete("kind", "odd").value_or(0), 1);
  EXPECT_EQ(m_.DeleteMany("kind", "odd").value_or(0), 2);
  EXPECT_EQ(m_.DeleteMany("kind", "odd").value_or(0), 0);
  auto [deleted, before] = m_.DeleteAndFind("n", 4);
  EXPECT_EQ(deleted.value_or(0), 1);
  ASSERT_TRUE(before.ok());
  EXPECT_EQ(*before->Find("n")->GetInt32(), 4);
  EXPECT_EQ(m_.FindOneBson(Document{}).value_or(0), 2);

  testing::CaptureSink();
  // An empty database name fails both halves of DeleteAndFind and prints a fixed message.
  auto [failed, none] = Mgo(db().name(), "", db().pool()).DeleteAndFind("n", 1);
  EXPECT_EQ(testing::CapturedSink(), "删除时出现错误，你删不掉的~\n");
  EXPECT_FALSE(failed.ok());
  EXPECT_TRUE(library::mongo::FindFailed(none));
}

// n >= 2 leaves even 2, 4 (sum 6) and odd 3, 5 (sum 8). Sorting by _id puts "even" first.
TEST_F(MgoTest, AggregationPipeline) {
  Seed(5);
  auto r = m_.AggregateAll(
      Array{Document{{"$match", Document{{"n", Document{{"$gte", 2}}}}}},
            Document{{"$group", Document{{"_id", "$kind"}, {"sum", Document{{"$sum", "$n"}}}}}},
            Document{{"$sort", Document{{"_id", 1}}}}});
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_EQ(r->size(), 2u);
  EXPECT_EQ(*(*r)[0].Find("_id")->GetString(), "even");
  EXPECT_EQ((*r)[0].Find("sum")->ToInt64(), 6);
  EXPECT_EQ((*r)[1].Find("sum")->ToInt64(), 8);

  testing::CaptureSink();
  // An unknown stage is refused, and its error is printed as one line.
  Cursor refused = m_.Aggregate(Array{Document{{"$nosuchstage", 1}}});
  std::string out = testing::CapturedSink();
  EXPECT_FALSE(refused.ok());
  EXPECT_EQ(out, refused.error() + "\n");
}

// Each database name here is refused by every operation. The insert's printed error is captured
// only to keep it out of the output.
TEST_F(MgoTest, BadNamesAreFailedOperations) {
  const std::string names[] = {
      "", "a.b", "a b", "a/b", "a\\b", "a$b", "a\"b", std::string("a\0b", 3), std::string(64, 'd')};
  for (const auto& name : names) {
    Mgo bad(name, "things", db().pool());
    EXPECT_FALSE(bad.FindAllBson(Document{}).ok()) << name;
    EXPECT_FALSE(bad.FindOneBson(Document{}).ok()) << name;
    testing::CaptureSink();
    EXPECT_FALSE(bad.InsertOne(Document{{"n", 1}}).ok()) << name;
    testing::CapturedSink();
  }
  // A dot in a server collection suffix and a slash in a server database name fail, while "12"
  // reads normally.
  EXPECT_FALSE(m_.ServerCollection("1.x").FindAllBson(Document{}).ok());
  EXPECT_FALSE(m_.ServerDatabase("/etc").FindAllBson(Document{}).ok());
  EXPECT_TRUE(m_.ServerCollection("12").FindAllBson(Document{}).ok());
}

TEST_F(MgoTest, CursorsCanBeReadSideBySide) {
  Seed(30);
  // More cursors open at once than the pool has clients would block: well below that, two
  // cursors interleave on their own clients.
  Cursor a = m_.GetSortList(Document{}, Document{{"n", 1}});
  Cursor b = m_.GetSortList(Document{}, Document{{"n", -1}});
  Document da, dbb;
  int pairs = 0;
  // Ascending and descending reads of 1..30 pair up to 31 each time, over 30 pairs.
  while (a.Next(da) && b.Next(dbb)) {
    EXPECT_EQ(da.Find("n")->ToInt64().value() + dbb.Find("n")->ToInt64().value(), 31);
    ++pairs;
  }
  EXPECT_EQ(pairs, 30);
}

TEST_F(MgoTest, CursorKeepsItsClientAfterTheLastHandleGoes) {
  Seed(3);
  auto pool = platform::mongo::Pool::Create(opsdesk::testing::services().mongo_uri);
  ASSERT_TRUE(pool.ok());
  Cursor c;
  {
    Mgo own(db().name(), "things", pool.value());
    c = own.GetSortList(Document{}, Document{{"n", 1}});
    // Overwriting the Result releases the test's handle to the pool, and `own` goes out of scope.
    // Only the cursor then holds on to the pool.
    pool = Result<std::shared_ptr<platform::mongo::Pool>>::Fail("dropped");
  }
  EXPECT_EQ(Ns(std::move(c)), (std::vector<int>{1, 2, 3}));
}

TEST(MgoNoClient, EveryKindFailsWithoutAClient) {
  // Every kind of operation fails without a client. The count falls back to 0, and some printed
  // line carries "<nil>".
  Mgo m("db", "coll");  // no client given
  testing::CaptureSink();
  EXPECT_TRUE(library::mongo::FindFailed(m.FindOne("a", 1)));
  EXPECT_FALSE(m.FindAllBson(Document{}).ok());
  EXPECT_FALSE(m.FindOneBson(Document{}).ok());
  EXPECT_EQ(m.GetListCount(Document{}).value_or(0), 0);
  EXPECT_FALSE(m.InsertOne(Document{}).ok());
  EXPECT_FALSE(m.InsUpdate("x", 1).ok());
  std::string out = testing::CapturedSink();
  EXPECT_NE(out.find("<nil>"), std::string::npos);
}

}  // namespace
}  // namespace opsdesk
