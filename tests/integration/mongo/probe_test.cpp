// Which query features the test server (FerretDB) supports. Each probe either gets the right answer
// or fails cleanly as a failed query (never a wrong answer); the line it prints says which.
#include <gtest/gtest.h>

#include <iostream>

#include "library/mongo/mgo.h"
#include "support/mongo_fixture.h"

namespace opsdesk {
namespace {

using library::mongo::Array;
using library::mongo::Document;
using library::mongo::Mgo;
using library::mongo::Report;
using library::mongo::Value;

// Fixture that seeds the "probe" collection with four login records, so each probe's correct
// answer can be counted by hand from the seed data.
class MongoProbe : public testing::MongoTest {
 protected:
  void SetUp() override {
    // The handle is bound here, against the database and pool the MongoTest base provides, so
    // every test starts from the same four records.
    m_ = Mgo(db().name(), "probe", db().pool());
    // Tuples are (uid, serverId, loginTime): uid 1 twice on server "7", uid 2 once on "7", uid 3
    // once on "8". That gives 3 distinct (serverId, uid) pairs and 2 distinct server ids.
    for (auto [uid, server, t] :
         {std::tuple{1, "7", 1000}, {1, "7", 2000}, {2, "7", 3000}, {3, "8", 4000}}) {
      // Fields sit inside a nested "loginTime" sub-document, so pipelines reach them by dotted
      // paths such as "$loginTime.serverId". The time is forced to int64.
      ASSERT_TRUE(m_.InsertOne(Document{{"loginTime", Document{{"uid", uid},
                                                               {"serverId", server},
                                                               {"loginTime", int64_t{t}}}}})
                      .ok());
    }
  }

  // Runs the pipeline; prints the outcome; returns the documents or nullopt when refused.
  std::optional<std::vector<Document>> Probe(const char* name, const Array& pipeline) {
    // The pipeline runs with Report::Silent, so the outcome is reported only through the PROBE
    // line printed below.
    auto r = m_.AggregateAll(pipeline, Report::Silent);
    if (r.ok()) {
      std::cout << "PROBE " << name << ": supported\n";
      return r.value();
    }
    std::cout << "PROBE " << name << ": refused (" << r.error() << ")\n";
    // A refusal must carry a message. An empty error would leave the refused line saying nothing
    // and fails the test.
    EXPECT_FALSE(r.error().empty());
    return std::nullopt;
  }

  Mgo m_;
};

TEST_F(MongoProbe, CompoundGroupIdAndProjectOfIdMember) {
  auto docs =
      Probe("compound _id in $group",
            Array{Document{{"$group", Document{{"_id", Document{{"serverId", "$loginTime.serverId"},
                                                                {"uid", "$loginTime.uid"}}},
                                               {"count", Document{{"$sum", 1}}}}}}});
  if (docs) {
    // The pairs are (7,1), (7,2) and (8,3). uid 1's two logins fold into one group.
    EXPECT_EQ(docs->size(), 3u);
  }
  // Same grouping, then a $project that reads members of the compound _id back out as top-level
  // fields.
  auto projected = Probe(
      "$project of \"$_id.x\"",
      Array{
          Document{{"$group", Document{{"_id", Document{{"serverId", "$loginTime.serverId"},
                                                        {"uid", "$loginTime.uid"}}},
                                       {"count", Document{{"$sum", 1}}}}}},
          Document{{"$project",
                    Document{{"serverId", "$_id.serverId"}, {"uid", "$_id.uid"}, {"count", 1}}}}});
  if (projected) {
    ASSERT_EQ(projected->size(), 3u);
    for (const auto& d : *projected) {
      ASSERT_NE(d.Find("serverId"), nullptr) << d.ToJsonText();
      // serverId was stored as text, so a correct projection yields a string. Null means
      // "$_id.serverId" was not resolved.
      EXPECT_NE(d.Find("serverId")->GetString(), nullptr) << d.ToJsonText();
    }
  }
}

TEST_F(MongoProbe, GroupWithoutAccumulator) {
  auto docs =
      Probe("$group without an accumulator",
            Array{Document{{"$group", Document{{"_id", Document{{"s", "$loginTime.serverId"}}}}}}});
  if (docs) {
    // Without an accumulator only the grouping keys remain: server ids "7" and "8".
    EXPECT_EQ(docs->size(), 2u);
  }
}

// uid 3 is used because it has exactly one record, so FindOne is unambiguous.
TEST_F(MongoProbe, SetThatRepeatsId) {
  // An update whose $set names _id with the same value (a whole record written back).
  auto first = m_.FindOne("loginTime.uid", 3);
  ASSERT_TRUE(first.ok());
  Value id = *first->Find("_id");
  auto r =
      m_.Update(Document{{"_id", id}}, Document{{"$set", Document{{"_id", id}, {"note", "x"}}}},
                false, Report::Silent);
  std::cout << "PROBE $set that repeats _id: "
            << (r.ok() ? "supported" : "refused (" + r.error() + ")") << "\n";
  if (r.ok()) {
    // The filter is that record's own _id, so exactly one document can match.
    EXPECT_EQ(r->matched, 1);
  }
}

TEST_F(MongoProbe, DottedProjection) {
  library::mongo::FindOptions o;
  o.projection = Document{{"loginTime.uid", 1}, {"_id", 0}};
  auto r = m_.FindAllDocs(Document{}, o, Report::Silent);
  std::cout << "PROBE dotted projection: " << (r.ok() ? "supported" : "refused (" + r.error() + ")")
            << "\n";
  if (r.ok()) {
    ASSERT_EQ(r->size(), 4u);
    const auto& d = r->front();
    // A dotted inclusion keeps only the enclosing loginTime sub-document. The explicit 0 drops
    // _id.
    EXPECT_EQ(d.Keys(), std::vector<std::string>{"loginTime"}) << d.ToJsonText();
    // The sibling serverId inside loginTime was not named, so it must be absent.
    EXPECT_EQ(d.FindPath("loginTime.serverId"), nullptr) << d.ToJsonText();
  }
}

TEST_F(MongoProbe, DateToStringAndAdd) {
  auto add = Probe(
      "$add",
      Array{Document{
          {"$project", Document{{"t", Document{{"$add", Array{"$loginTime.loginTime", 1}}}}}}}});
  // One output per input record, each holding loginTime plus one.
  if (add) {
    EXPECT_EQ(add->size(), 4u);
  }
  auto date = Probe(
      "$dateToString",
      Array{Document{
          {"$project",
           Document{{"date", Document{{"$dateToString",
                                       Document{{"format", "%Y-%m-%d"},
                                                {"date", library::mongo::DateTime{0}}}}}}}}}});
  if (date) {
    ASSERT_EQ(date->size(), 4u);
    EXPECT_EQ(*date->front().Find("date")->GetString(), "1970-01-01");
  }
}

}  // namespace
}  // namespace opsdesk
