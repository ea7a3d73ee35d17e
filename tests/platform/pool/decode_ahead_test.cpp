#include "platform/pool/decode_ahead.h"

#include <algorithm>
#include <any>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/image/image.h"

namespace platform {
namespace {

// What the fake jobs make: a 1 x 1 "thumbnail", the width it was made at, and the bytes it
// claims to hold while it waits for the run.
struct FakeThumbnail {
  Image image;
  int width = 0;
  std::uint64_t bytes = 0;
};
using DecodeFakesAhead = DecodeAhead<FakeThumbnail>;

std::uint64_t FakeBytes(const FakeThumbnail& made) { return made.bytes; }

// Raises `most` to `now` unless it is higher already; a plain load and store could lose a higher
// value stored by another thread in between, and with it the breach of a limit.
template <typename T>
void RaiseTo(std::atomic<T>& most, T now) {
  T seen = most.load();
  while (seen < now && !most.compare_exchange_weak(seen, now)) {
  }
}

// A job that makes a 1 x 1 "thumbnail" whose byte is the path's length and whose width is the
// width asked for, and keeps count of what ran, how many at once and how much budget they held.
// What the workers started and how many jobs ended come from the pool's hooks, so they are all
// there once the pool has settled. Made before the pool, and gone after it.
struct FakeJob {
  FakeJob() {
    AheadJobHooks hooks;
    hooks.started = [this](const std::string& path) {
      const std::lock_guard<std::mutex> lock(mutex);
      started.push_back(path);
    };
    hooks.ended = [this](const std::string&, const std::any&) {
      {
        const std::lock_guard<std::mutex> lock(mutex);
        ++ended;
      }
      ended_changed.notify_all();
    };
    SetAheadJobHooks(std::move(hooks));
  }
  ~FakeJob() { SetAheadJobHooks({}); }

  // Waits until `count` jobs have ended; false after a minute, which only a pool that does not
  // start them takes.
  bool WaitForEnded(std::size_t count) {
    std::unique_lock<std::mutex> lock(mutex);
    return ended_changed.wait_for(lock, std::chrono::minutes(1), [&] { return ended >= count; });
  }

  std::mutex mutex;
  std::vector<std::string> started;
  std::size_t ended = 0;
  std::condition_variable ended_changed;
  std::atomic<int> running{0};
  std::atomic<int> most_running{0};
  std::atomic<std::uint64_t> held{0};
  std::atomic<std::uint64_t> most_held{0};
  std::atomic<bool> gate{true};      // jobs wait while false
  std::atomic<bool> endless{false};  // jobs run until stopped
  std::uint64_t made_bytes = 0;      // what each thumbnail claims to hold

  DecodeFakesAhead::Job Job() {
    return [this](const std::string& path, int width, std::uint64_t budget,
                  const std::atomic<bool>& stop) {
      RaiseTo(most_running, ++running);
      RaiseTo(most_held, held += budget);
      // Looks at `stop` now and then, as a decode does between rows.
      while ((!gate || endless) && !stop) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      held -= budget;
      --running;
      FakeThumbnail made;
      made.image = MakeImage(1, 1, 3);
      made.image.pixels[0] = static_cast<std::uint8_t>(path.size());
      made.width = width;
      made.bytes = made_bytes;
      return made;
    };
  }
};

std::vector<std::string> Paths(int count) {
  std::vector<std::string> paths;
  for (int i = 0; i < count; ++i) {
    paths.push_back(std::string(static_cast<std::size_t>(i + 1), 'a'));
  }
  return paths;
}

// The pictures the fake job was started on, by their place in Paths().
std::set<std::size_t> Started(FakeJob& fake) {
  const std::lock_guard<std::mutex> lock(fake.mutex);
  std::set<std::size_t> started;
  for (const std::string& path : fake.started) {
    started.insert(path.size() - 1);
  }
  return started;
}

TEST(DecodeAhead, MakesTheListedPicturesInTheRunsOrderWithinTheBudget) {
  for (const int workers : {1, 3}) {
    SCOPED_TRACE(workers);
    FakeJob fake;
    fake.gate = false;
    DecodeFakesAhead ahead(fake.Job(), workers, 3000);
    EXPECT_EQ(ahead.workers(), workers);
    ahead.Begin(Paths(20), 150);
    // Every worker busy on a job that does not end: as many jobs start as there are workers, and
    // no more.
    ahead.WaitUntilSettled();
    EXPECT_EQ(Started(fake).size(), static_cast<std::size_t>(workers));
    fake.gate = true;
    for (const std::string& path : Paths(20)) {
      const std::optional<FakeThumbnail> made = ahead.Take(path, 150, nullptr);
      ASSERT_TRUE(made.has_value()) << path;
      EXPECT_EQ(made->image.pixels[0], path.size());
      EXPECT_EQ(made->width, 150);
    }
    EXPECT_EQ(Started(fake).size(), 20u);
    EXPECT_LE(fake.most_running.load(), workers);
    EXPECT_LE(fake.most_held.load(), 3000u);
  }
}

// The set of pictures first .. last - 1, by their place in Paths().
std::set<std::size_t> Range(std::size_t first, std::size_t last) {
  std::set<std::size_t> range;
  for (std::size_t i = first; i < last; ++i) {
    range.insert(i);
  }
  return range;
}

TEST(DecodeAhead, GoesOnlySoFarAheadAndDropsWhatTheRunPassed) {
  FakeJob fake;
  DecodeFakesAhead ahead(fake.Job(), 2, 1000);
  constexpr std::size_t kAhead = 2 * kAheadPerWorker;
  ahead.Begin(Paths(3 * kAhead + 10), 100);
  // With jobs that end at once, the workers go as far ahead as they may before the run takes
  // anything.
  ASSERT_TRUE(fake.WaitForEnded(kAhead));
  ahead.WaitUntilSettled();
  EXPECT_EQ(Started(fake), Range(0, kAhead));
  // The run skips the next pictures (thumbnails off) up to one past those made, and takes that
  // one: the skipped ones are never started, and work goes on after it, as far ahead of it.
  const std::size_t taken = 2 * kAhead;
  ASSERT_TRUE(ahead.Take(Paths(static_cast<int>(taken) + 1).back(), 100, nullptr).has_value());
  ASSERT_TRUE(fake.WaitForEnded(2 * kAhead + 1));
  ahead.WaitUntilSettled();
  std::set<std::size_t> want = Range(0, kAhead);
  want.merge(Range(taken, taken + 1 + kAhead));
  EXPECT_EQ(Started(fake), want);
  EXPECT_FALSE(ahead.Take(Paths(3).back(), 100, nullptr).has_value()) << "passed already";
  EXPECT_FALSE(ahead.Take("not listed", 100, nullptr).has_value());
  const std::optional<FakeThumbnail> later =
      ahead.Take(Paths(static_cast<int>(taken) + 5).back(), 100, nullptr);
  ASSERT_TRUE(later.has_value());
}

TEST(DecodeAhead, WhatTheRunHasNotTakenHoldsNoMoreThanItsBytes) {
  FakeJob fake;
  fake.made_bytes = kHeldAheadBytes / 3 + 1;
  DecodeFakesAhead ahead(fake.Job(), 1, 1000, FakeBytes);
  ahead.Begin(Paths(20), 100);
  // Three thumbnails hold more than the bytes allowed: the one worker makes no fourth, although
  // the count of pictures ahead would let it.
  ASSERT_TRUE(fake.WaitForEnded(3));
  ahead.WaitUntilSettled();
  EXPECT_EQ(Started(fake), Range(0, 3));
  // Each one the run takes makes room for one more.
  ASSERT_TRUE(ahead.Take(Paths(1).back(), 100, nullptr).has_value());
  ASSERT_TRUE(fake.WaitForEnded(4));
  ahead.WaitUntilSettled();
  EXPECT_EQ(Started(fake), Range(0, 4));
  // What the run passes by lets go of its bytes too.
  ASSERT_TRUE(ahead.Take(Paths(4).back(), 100, nullptr).has_value());
  ASSERT_TRUE(fake.WaitForEnded(7));
  ahead.WaitUntilSettled();
  EXPECT_EQ(Started(fake), Range(0, 7));
}

TEST(DecodeAhead, AWidthChangedMidRunIsNeverTakenAtTheOldWidth) {
  FakeJob fake;
  fake.gate = false;
  DecodeFakesAhead ahead(fake.Job(), 2, 1000);
  ahead.Begin(Paths(10), 100);
  ahead.WaitUntilSettled();
  ASSERT_EQ(Started(fake).size(), 2u);
  fake.gate = true;
  // The first ones were started at 100; taken at 120 they are refused, and what follows is made
  // at 120.
  EXPECT_FALSE(ahead.Take(Paths(1).back(), 120, nullptr).has_value());
  int at_new_width = 0;
  for (int i = 2; i <= 10; ++i) {
    const std::optional<FakeThumbnail> made = ahead.Take(Paths(i).back(), 120, nullptr);
    if (made) {
      EXPECT_EQ(made->width, 120);
      ++at_new_width;
    }
  }
  EXPECT_GE(at_new_width, 6);
}

TEST(DecodeAhead, WaitingLetsTheWindowPaintAndStopEndsWorkInFlight) {
  FakeJob fake;
  fake.endless = true;
  DecodeFakesAhead ahead(fake.Job(), 2, 1000);
  ahead.Begin(Paths(5), 100);
  std::atomic<int> paints{0};
  std::thread stopper([&] {
    for (int seen = paints; seen < 3; seen = paints) {
      paints.wait(seen);
    }
    ahead.Stop();
  });
  // Waits on a job that never ends by itself, painting, until Stop ends it.
  const std::optional<FakeThumbnail> made = ahead.Take(Paths(1).back(), 100, [&paints] {
    ++paints;
    paints.notify_all();
  });
  stopper.join();
  EXPECT_GE(paints.load(), 3);
  EXPECT_EQ(fake.running.load(), 0);
  static_cast<void>(made);
}

TEST(DecodeAhead, AloneRunsWithNoDecodeInFlight) {
  FakeJob fake;
  DecodeFakesAhead ahead(fake.Job(), 3, 3000);
  ahead.Begin(Paths(40), 100);
  for (int i = 0; i < 5; ++i) {
    ahead.Alone([&] { EXPECT_EQ(fake.held.load(), 0u); }, nullptr);
  }
}

// A job that throws (memory ran short) ends neither the program nor the pool: its picture comes
// back empty, for the run to decode itself, and the budget it held is free again.
TEST(DecodeAhead, AJobThatThrowsLeavesItsPictureToTheRun) {
  DecodeFakesAhead ahead(
      [](const std::string& path, int, std::uint64_t, const std::atomic<bool>&) {
        if (path == "aa") {
          throw std::bad_alloc();
        }
        FakeThumbnail made;
        made.image = MakeImage(1, 1, 3);
        return made;
      },
      2, 1000);
  ahead.Begin(Paths(6), 100);
  for (const std::string& path : Paths(6)) {
    const std::optional<FakeThumbnail> made = ahead.Take(path, 100, nullptr);
    ASSERT_TRUE(made.has_value()) << path;
    EXPECT_EQ(made->image.empty(), path == "aa") << path;
  }
  ahead.Alone([] {}, nullptr);
}

// A picture of the first list that finishes after a second Begin is not handed out as the picture
// the second list has at the same place.
TEST(DecodeAhead, ABeginAgainNeverHandsOutAPictureOfTheEarlierList) {
  std::atomic<bool> release{false};
  std::atomic<int> finished{0};
  DecodeFakesAhead ahead(
      [&](const std::string& path, int, std::uint64_t, const std::atomic<bool>& stop) {
        while (path == "old" && !release && !stop) {
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        FakeThumbnail made;
        made.image = MakeImage(1, 1, 3);
        made.image.pixels[0] = static_cast<std::uint8_t>(path.size());
        ++finished;
        finished.notify_all();
        return made;
      },
      2, 1000);
  const auto wait_for = [&finished](int count) {
    for (int seen = finished; seen < count; seen = finished) {
      finished.wait(seen);
    }
  };
  ahead.Begin({"old", "oo", "ooo"}, 100);
  wait_for(2);
  ahead.Begin({"n", "nn"}, 100);
  wait_for(4);
  release = true;
  // Returns once no decode is in flight: "old" is finished and put wherever it goes.
  ahead.Alone([] {}, nullptr);
  const std::optional<FakeThumbnail> made = ahead.Take("n", 100, nullptr);
  ASSERT_TRUE(made.has_value());
  EXPECT_EQ(made->image.pixels[0], 1);
}

TEST(UsableCores, CountsTheAffinityMask) {
  EXPECT_GE(UsableCores(), 1);
  EXPECT_LE(UsableCores(), static_cast<int>(std::max(1u, std::thread::hardware_concurrency())));
}

}  // namespace
}  // namespace platform
