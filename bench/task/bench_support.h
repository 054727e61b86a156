#pragma once
// What the store benches share: timing, batched loading and the plain projected scans the
// jobs are timed against.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "library/mongo/mgo.h"
#include "platform/mongo/client.h"

namespace opsdesk::bench {

using library::mongo::Array;
using library::mongo::Cursor;
using library::mongo::Document;
using library::mongo::FindOptions;
using library::mongo::Mgo;
using library::mongo::Value;

inline double Seconds(const std::function<void()>& fn) {
  auto t0 = std::chrono::steady_clock::now();
  fn();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The shortest of `rounds` runs.
inline double Best(int rounds, const std::function<void()>& fn) {
  double best = 1e300;
  for (int r = 0; r < rounds; ++r) best = std::min(best, Seconds(fn));
  return best;
}

// Inserts documents in batches through the insert command (one round trip per batch).
inline void Load(platform::mongo::Pool& pool, const std::string& db, const std::string& coll,
                 int64_t n, const std::function<Document(int64_t)>& make) {
  constexpr int kBatch = 5000;
  Array docs;
  for (int64_t i = 0; i < n; ++i) {
    docs.push_back(make(i));
    if (static_cast<int64_t>(docs.size()) == kBatch || i + 1 == n) {
      auto r = pool.RunCommand(db, Document{{"insert", coll}, {"documents", std::move(docs)}});
      if (!r.ok()) {
        std::fprintf(stderr, "insert into %s failed: %s\n", coll.c_str(), r.error().c_str());
        std::exit(1);
      }
      docs = Array{};
    }
  }
}

// Reads every document of a projected find (in the order given, if any); the number read.
inline int64_t PlainScan(const Mgo& m, const Document& filter, Document projection,
                         Document sort = {}) {
  FindOptions o;
  o.projection = std::move(projection);
  o.sort = std::move(sort);
  Cursor c = m.Find(filter, o);
  int64_t n = 0;
  Document d;
  while (c.Next(d)) ++n;
  if (!c.error().empty()) {
    std::fprintf(stderr, "scan of %s failed: %s\n", m.collection().c_str(), c.error().c_str());
    std::exit(1);
  }
  return n;
}

inline Document Range(Value from, Value to) { return Document{{"$gte", from}, {"$lte", to}}; }

// A player of one of the days up to `day`, spread by a multiplicative hash.
inline int64_t SomePlayer(int64_t day, int64_t j, int64_t per_day) {
  const uint64_t h = static_cast<uint64_t>(day * 1000003 + j) * 11400714819323198485ull;
  return static_cast<int64_t>(h % static_cast<uint64_t>((day + 1) * per_day));
}

}  // namespace opsdesk::bench
