/*
 * Gives each test its own empty folder and helpers to fill it and read it back. The constructor
 * builds a folder name that differs per process, per construction and per test. It clears any
 * leftover folder at that path, then creates it. Write and MakeFolder resolve names against that
 * folder. The destructor deletes the folder and everything under it.
 */
#include "tests/support/temp_folder.h"

#include <atomic>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include <gtest/gtest.h>

namespace support {

TempFolder::TempFolder() {
  // The serial is shared across all instances and threads, so two folders in one test still get
  // different names.
  static std::atomic<int> serial{0};
  const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
  std::string name = "marbelow-" + std::to_string(::getpid()) + "-" + std::to_string(serial++);
  if (test != nullptr) {
    // Outside a running test the name has only the pid and serial.
    name += std::string("-") + test->test_suite_name() + "-" + test->name();
  }
  for (char& c : name) {
    // A '/' in a suite or test name would otherwise create nested folders.
    if (c == '/') {
      c = '_';
    }
  }
  path_ = std::filesystem::path(testing::TempDir()) / name;
  // This clears anything left at the same path before the folder is created.
  std::filesystem::remove_all(path_);
  std::filesystem::create_directories(path_);
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  // The error_code overload keeps the destructor from throwing if removal fails.
  std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path TempFolder::Write(std::string_view name, std::string_view bytes) const {
  const std::filesystem::path file = path_ / std::filesystem::path(std::string(name));
  // Names such as "sub/a.jpg" get their folders created first.
  std::filesystem::create_directories(file.parent_path());
  // trunc replaces an existing file's contents, and binary keeps the bytes unchanged.
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return file;
}

std::filesystem::path TempFolder::MakeFolder(std::string_view name) const {
  const std::filesystem::path folder = path_ / std::filesystem::path(std::string(name));
  std::filesystem::create_directories(folder);
  return folder;
}

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

std::vector<std::string> LinkedNames(const std::string& page) {
  std::vector<std::string> names;
  const std::string marker = "<a href=\"";
  for (std::size_t at = page.find(marker); at != std::string::npos;
       at = page.find(marker, at + 1)) {
    const std::size_t start = at + marker.size();
    // The href runs up to the next double quote: `<a href="b.html">` gives "b.html". With no
    // closing quote, the find returns npos and the substring runs to the end of the page.
    names.push_back(page.substr(start, page.find('"', start) - start));
  }
  return names;
}

}  // namespace support
