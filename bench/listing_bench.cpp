// Times the run's folder listing, read whole and put in name order, and weighs what it holds:
// listing_bench SCRATCH [COUNT=100000] [ROUNDS=7]. SCRATCH must be new or empty; COUNT empty files
// with camera-like names are made there in a scrambled order, listed ROUNDS times, and removed.
// The directory is in the page cache by then: this measures the program's share, not the disk's.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <malloc.h>
#include <random>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <system_error>
#include <unistd.h>
#include <vector>

#include "platform/listing/listing.h"
#include "platform/listing/name_order.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

long PeakRssKb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Large blocks, such as the vector of entries, are mapped apart from the arena.
std::size_t HeapInUse() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

// Names of the kinds a photo folder gathers: camera numbers of different widths and cases,
// accented words, copies with a number in brackets, and a few that are not UTF-8.
std::vector<std::string> MakeNames(int count) {
  std::vector<std::string> names;
  names.reserve(static_cast<std::size_t>(count));
  char buffer[64];
  for (int i = 0; i < count; ++i) {
    switch (i % 6) {
      case 0:
        std::snprintf(buffer, sizeof buffer, "IMG_%04d.JPG", i);
        break;
      case 1:
        std::snprintf(buffer, sizeof buffer, "dsc%05d.jpg", i);
        break;
      case 2:
        std::snprintf(buffer, sizeof buffer, "Vacances \xc3\xa9t\xc3\xa9 %d.jpg", i);
        break;
      case 3:
        std::snprintf(buffer, sizeof buffer, "photo (%d).png", i);
        break;
      case 4:
        std::snprintf(buffer, sizeof buffer,
                      "\xc3\x89"
                      "cole_%d.gif",
                      i);
        break;
      default:
        std::snprintf(buffer, sizeof buffer, "scan-%d-caf\xe9.bmp", i);  // Latin-1
    }
    names.emplace_back(buffer);
  }
  std::shuffle(names.begin(), names.end(), std::mt19937(2026));
  return names;
}

bool MakeFiles(const fs::path& scratch, const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    const int fd = ::open((scratch / name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
      std::fprintf(stderr, "cannot create %s\n", name.c_str());
      return false;
    }
    ::close(fd);
  }
  return true;
}

// readdir alone, the floor under any listing.
std::size_t ReaddirOnly(const fs::path& scratch) {
  std::size_t count = 0;
  DIR* dir = ::opendir(scratch.c_str());
  while (dir != nullptr && ::readdir(dir) != nullptr) {
    ++count;
  }
  if (dir != nullptr) {
    ::closedir(dir);
  }
  return count;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s SCRATCH [COUNT=100000] [ROUNDS=7]\n", argv[0]);
    return 2;
  }
  const fs::path scratch = argv[1];
  const int count = argc > 2 ? std::atoi(argv[2]) : 100000;
  const int rounds = argc > 3 ? std::atoi(argv[3]) : 7;
  if (count < 1 || rounds < 1) {
    std::fprintf(stderr, "COUNT and ROUNDS must be positive\n");
    return 2;
  }
  std::error_code error;
  if (fs::exists(scratch, error) && !fs::is_empty(scratch, error)) {
    std::fprintf(stderr, "SCRATCH must be new or empty: files are made there\n");
    return 2;
  }
  fs::create_directories(scratch, error);
  std::vector<std::string> names = MakeNames(count);
  std::size_t name_bytes = 0;
  for (const std::string& name : names) {
    name_bytes += name.size();
  }
  const auto made = Clock::now();
  if (!MakeFiles(scratch, names)) {
    return 1;
  }
  std::printf("made %d files in %.0f ms; names %.2f MB (%.1f bytes each on average)\n", count,
              MsSince(made), name_bytes / 1e6, static_cast<double>(name_bytes) / count);

  // A first listing warms the directory, as a run after the first would find it, shows how far the
  // peak grows while a listing sorts, and checks the order: each entry against the comparator's own
  // verdict on it and its neighbour.
  const std::string folder = scratch.string() + "/";
  static_cast<void>(platform::NameOrder({"ICU", "loads its tables", "on first use"}));
  const long rss_before = PeakRssKb();
  platform::OpenListing(folder);
  const long rss_sorted = PeakRssKb();
  platform::DirEntry entry;
  std::string previous;
  std::size_t listed = 0;
  bool in_order = true;
  while (platform::NextEntry(entry)) {
    if (++listed % 997 == 0) {
      std::vector<std::string> pair = {entry.name, previous};
      platform::SortNames(pair);
      in_order = in_order && pair[0] == previous;
    }
    previous = entry.name;
  }
  platform::CloseListing();

  std::vector<double> floor_ms, open_ms, whole_ms, order_ms;
  std::size_t held = 0;
  for (int round = 0; round < rounds; ++round) {
    auto start = Clock::now();
    if (ReaddirOnly(scratch) != static_cast<std::size_t>(count) + 2) {
      std::fprintf(stderr, "the folder changed under the benchmark\n");
      return 1;
    }
    floor_ms.push_back(MsSince(start));

    const std::size_t heap_before = HeapInUse();
    start = Clock::now();
    platform::OpenListing(folder);
    open_ms.push_back(MsSince(start));
    held = HeapInUse() - heap_before;
    while (platform::NextEntry(entry)) {
    }
    platform::CloseListing();
    whole_ms.push_back(MsSince(start));

    std::vector<std::string_view> views(names.begin(), names.end());
    start = Clock::now();
    const std::vector<std::size_t> order = platform::NameOrder(views);
    order_ms.push_back(MsSince(start));
  }

  std::printf("entries listed: %zu (with . and ..), order spot-check: %s\n", listed,
              in_order ? "ok" : "WRONG");
  std::printf("readdir alone:              median %7.1f ms\n", Median(floor_ms));
  std::printf("OpenListing (read + sort):  median %7.1f ms\n", Median(open_ms));
  std::printf("  ... and every NextEntry:  median %7.1f ms\n", Median(whole_ms));
  std::printf("NameOrder on the names:     median %7.1f ms\n", Median(order_ms));
  std::printf("held by an open listing: %.2f MB, %.1f bytes per entry (names alone: %.1f)\n",
              held / 1e6, static_cast<double>(held) / static_cast<double>(listed),
              static_cast<double>(name_bytes) / count);
  std::printf(
      "peak RSS: %.1f MB before the first listing, %.1f MB after it sorted, %.1f MB at the end\n",
      rss_before / 1024.0, rss_sorted / 1024.0, PeakRssKb() / 1024.0);

  for (const std::string& name : names) {
    fs::remove(scratch / name, error);
  }
  return in_order ? 0 : 1;
}
