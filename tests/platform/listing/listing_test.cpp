/*
 * Checks a folder listing read one entry at a time: OpenListing starts it, NextEntry fills a
 * DirEntry with a name and whether it is a folder until it returns false, and CloseListing ends
 * it. No call takes a handle, so they share state the listing keeps between them, and ListAll runs
 * them in that order.
 */
#include "platform/listing/listing.h"

#include <filesystem>
#include <map>

#include <gtest/gtest.h>

#include "tests/support/temp_folder.h"

namespace platform {
namespace {

using support::TempFolder;

// Keyed by name, so the result compares equal whatever order the entries came in.
std::map<std::string, bool> ListAll(std::string_view folder) {
  std::map<std::string, bool> kinds;
  EXPECT_TRUE(OpenListing(folder));
  DirEntry entry;
  while (NextEntry(entry)) {
    kinds[entry.name] = entry.is_folder;
  }
  CloseListing();
  return kinds;
}

TEST(Listing, GivesEveryNameWithItsKind) {
  TempFolder folder;
  folder.Write("a.jpg");
  folder.Write("README");
  folder.Write(".hidden.png");
  folder.MakeFolder("x.jpg");
  // Links count by what they point to: the link to a folder is expected as a folder, the link to a
  // file as not.
  std::filesystem::create_directory_symlink(folder.path() / "x.jpg", folder.path() / "link");
  std::filesystem::create_symlink(folder.path() / "a.jpg", folder.path() / "file-link.jpg");
  const std::map<std::string, bool> want = {{".", true},
                                            {"..", true},
                                            {"a.jpg", false},
                                            {"README", false},
                                            {".hidden.png", false},
                                            {"x.jpg", true},
                                            {"link", true},
                                            {"file-link.jpg", false}};
  EXPECT_EQ(ListAll(folder.folder()), want);
  EXPECT_EQ(ListAll(folder.path().string()), want) << "a separator is added when missing";

  const auto before = std::filesystem::current_path();
  std::filesystem::current_path(folder.path());
  EXPECT_EQ(ListAll(""), want) << "no folder is the working directory";
  std::filesystem::current_path(before);
}

TEST(Listing, FailsOnlyForAFolderThatCannotBeRead) {
  TempFolder folder;
  // An empty folder still lists . and .., hence 2.
  EXPECT_EQ(ListAll(folder.folder()).size(), 2u);
  EXPECT_FALSE(OpenListing(folder.folder() + "missing/"));
  DirEntry entry;
  // After a failed open, NextEntry has nothing to give.
  EXPECT_FALSE(NextEntry(entry));
  EXPECT_FALSE(OpenListing(folder.Write("file").string() + "/"));
}

}  // namespace
}  // namespace platform
