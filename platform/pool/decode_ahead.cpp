#include "platform/pool/decode_ahead.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <iterator>
#include <malloc.h>
#include <pthread.h>
#include <sched.h>
#include <utility>

namespace platform {
namespace {

// glibc serves a large block from the system, and gives its pages back when it is freed, only
// above a threshold that it raises to the largest such block freed so far (up to 32 MiB). After
// one large picture, the next ones' file buffers and coefficients then come from the heaps and
// stay resident; with a heap per decoding thread each keeps its own, which took a run over the
// wallpapers from 156 MB to 180 MB at its peak. Fixed here, every block over it goes back.
constexpr int kLargeBlockBytes = 1 << 20;

// How often a waiting caller gets its poll (the run lets the window paint there).
constexpr auto kPollEvery = std::chrono::milliseconds(15);

// The pools alive, so that a program ending from inside a run (a session's signal ends it at the
// run's next poll, without unwinding the run) can stop its workers before the process exits
// under them. Never destroyed: nothing may be torn down while exit runs.
struct LivePools {
  std::mutex mutex;
  std::vector<AheadWorkers*> pools;
};
LivePools& Live() {
  static LivePools* const live = new LivePools;
  return *live;
}

AheadJobHooks& JobHooks() {
  static AheadJobHooks* const hooks = new AheadJobHooks;
  return *hooks;
}

}  // namespace

void StopEveryDecodeAhead() {
  LivePools& live = Live();
  const std::lock_guard<std::mutex> lock(live.mutex);
  for (AheadWorkers* pool : live.pools) {
    pool->Stop();
  }
}

void SetAheadJobHooks(AheadJobHooks hooks) { JobHooks() = std::move(hooks); }

int UsableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) != 0) {
    return 1;
  }
  return std::max(1, CPU_COUNT(&set));
}

AheadWorkers::AheadWorkers(Job job, int workers, std::uint64_t budget_bytes)
    : job_(std::move(job)),
      workers_(workers > 0 ? workers : UsableCores()),
      ahead_(kAheadPerWorker * static_cast<std::size_t>(workers_)),
      budget_bytes_(budget_bytes),
      share_bytes_(budget_bytes / static_cast<std::uint64_t>(workers_)) {
  mallopt(M_MMAP_THRESHOLD, kLargeBlockBytes);
  threads_.reserve(static_cast<std::size_t>(workers_));
  for (int i = 0; i < workers_; ++i) {
    threads_.emplace_back([this] { Work(); });
  }
  const std::lock_guard<std::mutex> lock(Live().mutex);
  Live().pools.push_back(this);
}

AheadWorkers::~AheadWorkers() {
  {
    const std::lock_guard<std::mutex> lock(Live().mutex);
    std::erase(Live().pools, this);
  }
  Stop();
}

void AheadWorkers::Begin(std::vector<std::string> paths, int width) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    paths_ = std::move(paths);
    index_of_.clear();
    for (std::size_t i = 0; i < paths_.size(); ++i) {
      index_of_.emplace(paths_[i], i);
    }
    DropBefore(slots_.end());
    ++list_;
    taken_ = 0;
    next_ = 0;
    width_ = width;
  }
  changed_.notify_all();
}

// A worker waits rather than take more than its share of the budget.
bool AheadWorkers::MayStart() const {
  return !alone_ && next_ < paths_.size() && next_ < taken_ + ahead_ && held_ < kHeldAheadBytes &&
         reserved_ + share_bytes_ <= budget_bytes_;
}

void AheadWorkers::DropBefore(std::map<std::size_t, Slot>::iterator end) {
  for (auto it = slots_.begin(); it != end; ++it) {
    held_ -= it->second.made.bytes;
  }
  slots_.erase(slots_.begin(), end);
}

void AheadWorkers::Work() {
  // Work in batches: a worker the run wakes by taking a picture does not take the run's core from
  // it. On two cores, with both workers busy, that took the run 1 to 3 ms at every third picture
  // or so, which it then spent waiting for its core with the picture it needed already made.
  const sched_param batch{};
  static_cast<void>(pthread_setschedparam(pthread_self(), SCHED_BATCH, &batch));
  const AheadJobHooks& hooks = JobHooks();
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    ++waiting_;
    settled_.notify_all();
    changed_.wait(lock, [&] { return stop_ || MayStart(); });
    --waiting_;
    if (stop_) {
      return;
    }
    const std::size_t index = next_++;
    const std::string path = paths_[index];
    const int width = width_;
    const std::uint64_t list = list_;
    slots_[index].state = State::kRunning;
    reserved_ += share_bytes_;
    ++in_job_;
    if (hooks.started) {
      hooks.started(path);
    }
    settled_.notify_all();
    lock.unlock();
    Made made;
    try {
      made = job_(path, width, share_bytes_, stop_);
    } catch (const std::exception&) {
      // Out of memory, most likely: left to the run, which makes the picture itself. Thrown out
      // of the thread, it would end the program.
      made = Made{};
    }
    lock.lock();
    --in_job_;
    if (hooks.ended) {
      hooks.ended(path, made.made);
    }
    reserved_ -= share_bytes_;
    // A picture of an earlier list has no place among this list's, which share its numbers.
    if (const auto it = slots_.find(index); it != slots_.end() && list == list_) {
      it->second.state = State::kDone;
      it->second.width = width;
      held_ += made.bytes;
      it->second.made = std::move(made);
    }
    changed_.notify_all();
  }
}

void AheadWorkers::WaitPolling(std::unique_lock<std::mutex>& lock,
                               const std::function<bool()>& ready,
                               const std::function<void()>& while_waiting) {
  while (!changed_.wait_for(lock, kPollEvery, ready)) {
    if (while_waiting) {
      lock.unlock();
      while_waiting();
      lock.lock();
    }
  }
}

std::optional<std::any> AheadWorkers::Take(const std::string& path, int width,
                                           const std::function<void()>& while_waiting) {
  std::unique_lock<std::mutex> lock(mutex_);
  width_ = width;
  const auto listed = index_of_.find(path);
  if (listed == index_of_.end() || listed->second < taken_) {
    changed_.notify_all();
    return std::nullopt;
  }
  const std::size_t index = listed->second;
  // The run has passed everything before this picture: what was made of it is dropped, and
  // what was not started is skipped. Not started itself, it is next.
  DropBefore(slots_.lower_bound(index));
  taken_ = index;
  next_ = std::max(next_, index);
  changed_.notify_all();
  WaitPolling(
      lock,
      [&] {
        const auto it = slots_.find(index);
        return stop_ || (it != slots_.end() && it->second.state == State::kDone) ||
               (it == slots_.end() && next_ > index);
      },
      while_waiting);
  std::optional<std::any> made;
  if (const auto it = slots_.find(index); it != slots_.end()) {
    if (it->second.state == State::kDone && it->second.width == width) {
      made = std::move(it->second.made.made);
    }
    DropBefore(std::next(it));
  }
  taken_ = index + 1;
  changed_.notify_all();
  return made;
}

void AheadWorkers::Alone(const std::function<void()>& work,
                         const std::function<void()>& while_waiting) {
  {
    std::unique_lock<std::mutex> lock(mutex_);
    alone_ = true;
    WaitPolling(
        lock, [&] { return reserved_ == 0; }, while_waiting);
  }
  work();
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    alone_ = false;
  }
  changed_.notify_all();
}

void AheadWorkers::WaitUntilSettled() {
  std::unique_lock<std::mutex> lock(mutex_);
  settled_.wait(lock, [&] {
    return stop_ || (waiting_ + in_job_ == threads_.size() && (waiting_ == 0 || !MayStart()));
  });
}

void AheadWorkers::Stop() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  settled_.notify_all();
  for (std::thread& thread : threads_) {
    if (thread.joinable()) {
      thread.join();
    }
  }
}

}  // namespace platform
