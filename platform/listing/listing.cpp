#include "platform/listing/listing.h"

#include <cerrno>
#include <dirent.h>
#include <memory>
#include <sys/stat.h>
#include <vector>

#include "platform/listing/name_order.h"

namespace platform {

namespace {

// A listing is read whole when it is opened, so it can come in name order: readdir's order is a
// hash on most Linux file systems. It holds the names, one after the other, each ended by the
// NUL that no name contains, and one bit each for the kind: little more than the names.
struct Listing {
  std::string names;
  std::vector<bool> folders;
  std::size_t next_name = 0;  // offset into `names`
  std::size_t next_entry = 0;
};

// Never destroyed: when the display goes away Qt calls exit(), and the exit guard closes the
// listing and the page after the destructors of statics made since it was set up have run.
Listing& TheListing() {
  static Listing* const listing = new Listing;
  return *listing;
}

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

bool IsFolder(DIR* dir, const dirent* entry) {
  if (entry->d_type == DT_DIR) {
    return true;
  }
  if (entry->d_type != DT_LNK && entry->d_type != DT_UNKNOWN) {
    return false;
  }
  // Links count by what they point at.
  struct stat info {};
  return ::fstatat(::dirfd(dir), entry->d_name, &info, 0) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

bool OpenListing(std::string_view folder) {
  CloseListing();
  const std::string path = folder.empty() ? std::string(".") : std::string(folder);
  const std::unique_ptr<DIR, DirCloser> dir(::opendir(path.c_str()));
  if (!dir) {
    return false;
  }
  std::string names;
  std::vector<std::size_t> starts;
  std::vector<bool> folders;
  errno = 0;
  while (const dirent* found = ::readdir(dir.get())) {
    starts.push_back(names.size());
    names.append(found->d_name);
    names.push_back('\0');
    folders.push_back(IsFolder(dir.get(), found));
    errno = 0;  // only readdir's own failure counts
  }
  // A folder that cannot be read to its end gives no listing: a part would pass for the whole.
  if (errno != 0) {
    return false;
  }
  std::vector<std::string_view> views;
  views.reserve(starts.size());
  for (const std::size_t start : starts) {
    views.emplace_back(names.data() + start);
  }

  Listing& listing = TheListing();
  listing.names.reserve(names.size());
  listing.folders.reserve(folders.size());
  for (const std::size_t at : NameOrder(views)) {
    listing.names.append(views[at]);
    listing.names.push_back('\0');
    listing.folders.push_back(folders[at]);
  }
  return true;
}

bool NextEntry(DirEntry& entry) {
  Listing& listing = TheListing();
  if (listing.next_entry >= listing.folders.size()) {
    return false;
  }
  entry.name.assign(listing.names.data() + listing.next_name);
  entry.is_folder = listing.folders[listing.next_entry];
  listing.next_name += entry.name.size() + 1;
  ++listing.next_entry;
  return true;
}

void CloseListing() {
  Listing& listing = TheListing();
  // Swapped out, not cleared: clearing would keep the capacity, and with it a big folder's names.
  std::string().swap(listing.names);
  std::vector<bool>().swap(listing.folders);
  listing.next_name = 0;
  listing.next_entry = 0;
}

}  // namespace platform
