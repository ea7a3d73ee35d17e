#include <filesystem>

#include <gtest/gtest.h>

#include "platform/codecs/codecs.h"
#include "tests/fuzz/fuzz_one_input.h"

namespace platform {
namespace {

// Inputs the fuzzer (tests/fuzz/decode_fuzzer.cpp) once crashed or stalled on, kept beside it.
std::filesystem::path RegressionFolder() {
  return std::filesystem::path(MARBELOW_TESTS_DIR) / "fuzz" / "regressions";
}

TEST(FuzzRegressions, EveryKeptInputDecodesOrIsRefused) {
  const std::filesystem::path folder = RegressionFolder();
  ASSERT_TRUE(std::filesystem::is_directory(folder)) << folder;
  int decoded = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (!entry.is_regular_file() || entry.path().extension() == ".md") {
      continue;
    }
    SCOPED_TRACE(entry.path().filename().string());
    const std::optional<std::vector<std::uint8_t>> data = ReadWholeFile(entry.path());
    ASSERT_TRUE(data.has_value());
    // The fuzzer's budget: what matters is that this returns, with or without a picture.
    const std::optional<Image> image = DecodeImage(*data, std::uint64_t{16} << 20);
    if (image) {
      EXPECT_EQ(image->pixels.size(), image->stride() * static_cast<std::size_t>(image->height));
      ++decoded;
    }
  }
  RecordProperty("decoded", decoded);
}

// The same inputs through every call the fuzzer makes: the shrinking decode of the thumbnail
// path, the EXIF reader and the colour conversions, with the fuzzer's own checks.
TEST(FuzzRegressions, EveryKeptInputPassesEveryEntryPointOfTheFuzzer) {
  const std::filesystem::path folder = RegressionFolder();
  ASSERT_TRUE(std::filesystem::is_directory(folder)) << folder;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (!entry.is_regular_file() || entry.path().extension() == ".md") {
      continue;
    }
    SCOPED_TRACE(entry.path().filename().string());
    const std::optional<std::vector<std::uint8_t>> data = ReadWholeFile(entry.path());
    ASSERT_TRUE(data.has_value());
    EXPECT_TRUE(support::FuzzOneInput(*data));
  }
}

}  // namespace
}  // namespace platform
