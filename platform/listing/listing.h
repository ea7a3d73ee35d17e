// The folder listing a run reads, in name order.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// One entry of a listing. The name is the file system's bytes, without folder.
struct DirEntry {
  std::string name;
  bool is_folder = false;  // a directory, following symbolic links; "." and ".." are folders
};

// The one listing the program holds at a time, of every name in `folder`. Opening one closes any
// listing still open and reads the folder whole. `folder` is empty (the working directory) or a
// path, with or without a separator at its end. Returns false when the folder does not exist or
// cannot be read to its end.
bool OpenListing(std::string_view folder);
// Takes the next entry in name order (platform/listing/name_order.h), the same order on every
// listing of the same names; false at the end.
bool NextEntry(DirEntry& entry);
void CloseListing();

}  // namespace platform
