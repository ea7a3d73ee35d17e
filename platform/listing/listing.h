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

// The one listing the program holds at a time. Opening the search "folder + pattern" closes any
// listing still open and reads the folder whole. `folder` is empty (the working directory) or a
// path; a separator is put between it and the pattern only when it does not end in one. The
// pattern "*.*" matches every name. Returns false when the folder does not exist or cannot be read
// to its end.
bool OpenListing(std::string_view folder, std::string_view pattern);
// Takes the next entry in name order (platform/listing/name_order.h), the same order on every
// listing of the same names; false at the end.
bool NextEntry(DirEntry& entry);
void CloseListing();

}  // namespace platform
