/*
 * Tests TtlCache against a ManualClock it is given, so expiry can be stepped exactly. An entry set
 * with ttl t at time T is gone at T+t, a ttl of 0 never expires, and Set restarts an entry's
 * lifetime. Values go in and come out as copies. Concurrent Set, Get and Remove must never show a
 * reader a half-written value.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/cache/ttl_cache.h"

namespace opsdesk::platform::cache {
namespace {

TEST(TtlCache, EntriesExpirePerEntry) {
  auto clock = std::make_shared<time::ManualClock>(1000);
  TtlCache<std::string> c(clock);
  c.Set("short", "s", 100);
  c.Set("long", "l", 10000);
  c.Set("forever", "f", 0);
  EXPECT_EQ(c.Get("short"), "s");
  clock->Advance(99);
  EXPECT_EQ(c.Get("short"), "s");  // still inside its lifetime
  clock->Advance(1);
  EXPECT_FALSE(c.Get("short").has_value());  // gone exactly ttl after the write
  EXPECT_FALSE(c.Contains("short"));
  EXPECT_EQ(c.Get("long"), "l");
  clock->Advance(1000000);
  EXPECT_FALSE(c.Get("long").has_value());
  EXPECT_EQ(c.Get("forever"), "f");
  // Size is 1 here, with the two lapsed entries not counted.
  EXPECT_EQ(c.Size(), 1u);
}

TEST(TtlCache, SetReplacesValueAndExpiry) {
  auto clock = std::make_shared<time::ManualClock>(0);
  TtlCache<int> c(clock);
  c.Set("k", 1, 100);
  clock->Advance(90);
  c.Set("k", 2, 100);  // a rewrite gives a full lifetime again
  clock->Advance(90);
  EXPECT_EQ(c.Get("k"), 2);
  EXPECT_TRUE(c.Remove("k"));
  EXPECT_FALSE(c.Remove("k"));
  EXPECT_FALSE(c.Get("k").has_value());
  c.Set("e", 1, 10);
  clock->Advance(10);
  EXPECT_FALSE(c.Remove("e"));  // an expired entry counts as absent
}

TEST(TtlCache, ValuesAreCopiedOut) {
  TtlCache<json::Value> c(std::make_shared<time::ManualClock>(0));
  json::Value entry = json::Value::object({{"uuid", "a"}});
  c.Set("k", entry, 1000);
  entry["uuid"] = "changed after Set";
  auto got = c.Get("k");
  ASSERT_TRUE(got.has_value());
  (*got)["uuid"] = "changed by a reader";
  EXPECT_EQ(c.Get("k")->at("uuid"), "a");
}

// With no clock given the system clock is used, and a 20 ms sleep outlasts a ttl of 1.
TEST(TtlCache, UsesTheSystemClockByDefault) {
  TtlCache<int> c;
  c.Set("k", 1, 1);
  c.Set("kept", 2, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(c.Get("k").has_value());
  EXPECT_TRUE(c.Get("kept").has_value());
}

// Writers store objects whose a and b are equal, so a reader seeing them differ has a torn value.
// The ttl cycles through 0, 50 and 100 while the clock moves, so entries lapse while being read.
// With only 64 keys, Size stays at most 64.
TEST(TtlCache, ConcurrentWritersAndReaders) {
  auto clock = std::make_shared<time::ManualClock>(0);
  TtlCache<json::Value> c(clock);
  std::atomic<bool> stop{false};
  std::atomic<int> inconsistent{0};
  std::vector<std::thread> threads;
  for (int w = 0; w < 4; ++w) {
    threads.emplace_back([&, w] {
      for (int i = 0; i < 20000; ++i) {
        const std::string key = "k" + std::to_string(i % 64);
        c.Set(key, json::Value::object({{"a", i}, {"b", i}, {"w", w}}), (i % 3) * 50);
        if (i % 7 == 0) c.Remove(key);
        if (i % 1000 == 0) clock->Advance(1);
      }
    });
  }
  for (int r = 0; r < 4; ++r) {
    threads.emplace_back([&] {
      while (!stop.load()) {
        for (int k = 0; k < 64; ++k) {
          if (auto v = c.Get("k" + std::to_string(k))) {
            if (v->at("a") != v->at("b")) ++inconsistent;
          }
        }
      }
    });
  }
  // Writers are joined first; only then are the readers told to stop and joined.
  for (int i = 0; i < 4; ++i) threads[static_cast<size_t>(i)].join();
  stop = true;
  for (size_t i = 4; i < threads.size(); ++i) threads[i].join();
  EXPECT_EQ(inconsistent.load(), 0);
  EXPECT_LE(c.Size(), 64u);
}

}  // namespace
}  // namespace opsdesk::platform::cache
