// Making ahead of a run on worker threads: the pictures a run is about to reach are made in
// memory, one worker per core, while the run itself goes on in its own order. What a worker makes
// of a picture is the caller's: the pool only schedules, shares the budget and hands it over.
// Workers only read and make; whatever the run writes, it writes itself.
#pragma once

#include <any>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace platform {

// The cores this process may run on (its affinity mask), at least 1.
int UsableCores();

// Stops the workers of every pool still alive and waits for them; the shutdown calls it, since a
// program that ends from inside a run never unwinds to the pool's destructor.
void StopEveryDecodeAhead();

// Test hooks, for every pool: `started` runs on a worker as it takes up a picture, `ended` once
// the job has returned, with what it made (empty when it threw), before the run can take that.
// Both run with the pool's lock held: they may not call the pool, and what they record is in
// place before the worker decides on another picture and before WaitUntilSettled returns. A test
// that needs a worker to have got somewhere waits on these rather than on the clock. Set them
// while no pool is alive; unset, each costs a test per picture.
struct AheadJobHooks {
  std::function<void(const std::string& path)> started;
  std::function<void(const std::string& path, const std::any& made)> ended;
};
void SetAheadJobHooks(AheadJobHooks hooks);

// How far the workers go ahead of the run: no more pictures than this per worker past the one
// the run waits for, and no more than this in all that the run has yet to take. What a picture
// makes is small (a thumbnail's file, tens of kilobytes), so the count bounds the work a run that
// stops or changes its width wastes, and the bytes bound the memory should some be large.
inline constexpr std::size_t kAheadPerWorker = 8;
inline constexpr std::uint64_t kHeldAheadBytes = std::uint64_t{8} << 20;

// The workers and their schedule, over results of any type; DecodeAhead below gives them theirs.
class AheadWorkers {
 public:
  // What a job gives back: what it made, and the bytes that holds while it waits for the run.
  struct Made {
    std::any made;
    std::uint64_t bytes = 0;
  };
  // What a worker makes of the file at `path` at `width`, holding at most `budget_bytes` while it
  // works, giving up soon after `stop` turns true. Called on the worker threads.
  using Job = std::function<Made(const std::string& path, int width, std::uint64_t budget_bytes,
                                 const std::atomic<bool>& stop)>;

  // `workers` <= 0: UsableCores(). All decodes in flight share `budget_bytes`.
  AheadWorkers(Job job, int workers, std::uint64_t budget_bytes);
  ~AheadWorkers();  // Stop()
  AheadWorkers(const AheadWorkers&) = delete;
  AheadWorkers& operator=(const AheadWorkers&) = delete;

  // The pictures the run will reach, in its order; work starts at once, at `width`, ahead of the
  // run as far as kAheadPerWorker and kHeldAheadBytes let it (the jobs in flight may take what
  // is held past kHeldAheadBytes by what they make).
  void Begin(std::vector<std::string> paths, int width);

  // What was made of `path` ahead at `width`, waiting while it is being made (or for a worker to
  // start on it) and calling `while_waiting`, the caller's own poll, every few milliseconds
  // meanwhile. An empty std::any when the job threw. Pictures listed before `path` and not taken
  // are dropped, and later work is done at `width`. Nothing when `path` was not listed or was
  // passed already, was made at another width, or the workers were stopped.
  std::optional<std::any> Take(const std::string& path, int width,
                               const std::function<void()>& while_waiting);

  // Runs `work` with the whole budget to itself: no decode starts meanwhile, and those in flight
  // are waited for first, calling `while_waiting` as Take does.
  void Alone(const std::function<void()>& work, const std::function<void()>& while_waiting);

  // Stops every worker and waits for it: a decode in flight gives up within a row.
  void Stop();

  int workers() const { return workers_; }

  // Test hook: returns once every worker is inside a job or waits with nothing it may start, so
  // that no job starts until one ends or the caller takes, begins, goes alone or stops. With jobs
  // that end by themselves, wait for them to have ended (AheadJobHooks) first.
  void WaitUntilSettled();

 private:
  enum class State { kWaiting, kRunning, kDone };
  struct Slot {
    State state = State::kWaiting;
    int width = 0;  // the width it was made at
    Made made;
  };

  void Work();
  // Lets go of the slots before `end`, and what they hold; with the lock held.
  void DropBefore(std::map<std::size_t, Slot>::iterator end);
  // Whether a waiting worker may start on the next picture; with the lock held.
  bool MayStart() const;
  // Waits on `lock` until `ready`, calling `while_waiting` unlocked every few milliseconds.
  void WaitPolling(std::unique_lock<std::mutex>& lock, const std::function<bool()>& ready,
                   const std::function<void()>& while_waiting);

  Job job_;
  int workers_;
  std::size_t ahead_;  // how many pictures past the run may be started or held
  std::uint64_t budget_bytes_;
  std::uint64_t share_bytes_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::atomic<bool> stop_{false};
  std::vector<std::string> paths_;
  std::unordered_map<std::string, std::size_t> index_of_;
  std::map<std::size_t, Slot> slots_;  // started or done, at or after `taken_`
  std::size_t taken_ = 0;              // the first picture the run has not reached
  std::size_t next_ = 0;               // the first picture no worker has started
  int width_ = 0;
  std::uint64_t list_ = 0;      // how many times Begin was called
  std::uint64_t reserved_ = 0;  // budget held by decodes in flight
  std::uint64_t held_ = 0;      // bytes of what was made and waits for the run
  bool alone_ = false;          // the run wants the whole budget
  std::size_t waiting_ = 0;     // workers waiting for something they may start
  std::size_t in_job_ = 0;      // workers running a job
  std::condition_variable settled_;
  std::vector<std::thread> threads_;
};

// AheadWorkers whose job makes a `Made` of each picture, which holds `held_bytes(made)` bytes
// until the run takes it. A job that throws (memory ran short, most likely) gives `Made{}`, for
// the run to make the picture itself.
template <typename Made>
class DecodeAhead {
 public:
  using Job = std::function<Made(const std::string& path, int width, std::uint64_t budget_bytes,
                                 const std::atomic<bool>& stop)>;
  using HeldBytes = std::uint64_t (*)(const Made& made);

  DecodeAhead(Job job, int workers, std::uint64_t budget_bytes, HeldBytes held_bytes = nullptr)
      : workers_(
            [job = std::move(job), held_bytes](const std::string& path, int width,
                                               std::uint64_t budget_bytes,
                                               const std::atomic<bool>& stop) {
              Made made = job(path, width, budget_bytes, stop);
              const std::uint64_t bytes = held_bytes != nullptr ? held_bytes(made) : 0;
              return AheadWorkers::Made{std::any(std::move(made)), bytes};
            },
            workers, budget_bytes) {}

  void Begin(std::vector<std::string> paths, int width) { workers_.Begin(std::move(paths), width); }
  std::optional<Made> Take(const std::string& path, int width,
                           const std::function<void()>& while_waiting) {
    std::optional<std::any> made = workers_.Take(path, width, while_waiting);
    if (!made) {
      return std::nullopt;
    }
    if (Made* kept = std::any_cast<Made>(&*made)) {
      return std::move(*kept);
    }
    return Made{};
  }
  void Alone(const std::function<void()>& work, const std::function<void()>& while_waiting) {
    workers_.Alone(work, while_waiting);
  }
  void Stop() { workers_.Stop(); }
  int workers() const { return workers_.workers(); }
  void WaitUntilSettled() { workers_.WaitUntilSettled(); }

 private:
  AheadWorkers workers_;
};

}  // namespace platform
