#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/codecs/codecs.h"
#include "tests/fuzz/fuzz_one_input.h"

namespace platform {
namespace {

// Inputs the fuzzer (tests/fuzz/decode_fuzzer.cpp) once crashed or stalled on, kept beside it.
std::filesystem::path RegressionFolder() {
  return std::filesystem::path(MARBELOW_TESTS_DIR) / "fuzz" / "regressions";
}

struct KeptInput {
  std::string name;
  std::vector<std::uint8_t> data;
};

// Every kept input but the folder's notes; fails the test when the folder or a file is missing.
void ReadKeptInputs(std::vector<KeptInput>& inputs) {
  const std::filesystem::path folder = RegressionFolder();
  ASSERT_TRUE(std::filesystem::is_directory(folder)) << folder;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (!entry.is_regular_file() || entry.path().extension() == ".md") {
      continue;
    }
    std::optional<std::vector<std::uint8_t>> data = ReadWholeFile(entry.path());
    ASSERT_TRUE(data.has_value()) << entry.path();
    inputs.push_back({entry.path().filename().string(), std::move(*data)});
  }
}

TEST(FuzzRegressions, EveryKeptInputDecodesOrIsRefused) {
  std::vector<KeptInput> inputs;
  ASSERT_NO_FATAL_FAILURE(ReadKeptInputs(inputs));
  int decoded = 0;
  for (const KeptInput& input : inputs) {
    SCOPED_TRACE(input.name);
    // The fuzzer's budget: what matters is that this returns, with or without a picture.
    const std::optional<Image> image = DecodeImage(input.data, std::uint64_t{16} << 20);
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
  std::vector<KeptInput> inputs;
  ASSERT_NO_FATAL_FAILURE(ReadKeptInputs(inputs));
  for (const KeptInput& input : inputs) {
    SCOPED_TRACE(input.name);
    EXPECT_TRUE(support::FuzzOneInput(input.data));
  }
}

}  // namespace
}  // namespace platform
