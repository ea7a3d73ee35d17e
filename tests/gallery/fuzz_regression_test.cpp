// What the fuzzers check, held in the suite: every input they kept, and every cut and every wrong
// byte of a small file of each format, through every entry point both fuzzers drive.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/codecs/codecs.h"
#include "tests/fuzz/fuzz_one_input.h"
#include "tests/fuzz/thumbnail_differential.h"
#include "tests/support/fixtures.h"

namespace platform {
namespace {

using support::Bytes;

struct KeptInput {
  std::string name;
  std::vector<std::uint8_t> data;
};

// Every file of tests/fuzz/`folder` but its notes; fails the test when one does not read.
void ReadKeptInputs(const char* folder, std::vector<KeptInput>& inputs) {
  const std::filesystem::path path = std::filesystem::path(MARBELOW_TESTS_DIR) / "fuzz" / folder;
  ASSERT_TRUE(std::filesystem::is_directory(path)) << path;
  for (const auto& entry : std::filesystem::directory_iterator(path)) {
    if (!entry.is_regular_file() || entry.path().extension() == ".md") {
      continue;
    }
    std::optional<std::vector<std::uint8_t>> data = ReadWholeFile(entry.path());
    ASSERT_TRUE(data.has_value()) << entry.path();
    inputs.push_back(
        {std::string(folder) + "/" + entry.path().filename().string(), std::move(*data)});
  }
}

// Both fuzzers' checks on one input: what the decode fuzzer traps on, then the differential.
std::string Disagreement(std::span<const std::uint8_t> data) {
  if (!support::FuzzOneInput(data)) {
    return "an entry point gave what it must never give";
  }
  if (!support::DifferentialOneInput(data)) {
    return "the thumbnail path disagrees with its references";
  }
  return {};
}

TEST(FuzzRegressions, EveryKeptInputPassesBothFuzzersChecks) {
  std::vector<KeptInput> corpus;
  ASSERT_NO_FATAL_FAILURE(ReadKeptInputs("corpus", corpus));
  // A corpus that went missing would let this pass having replayed nothing.
  ASSERT_GE(corpus.size(), 100u);
  std::vector<KeptInput> inputs;
  ASSERT_NO_FATAL_FAILURE(ReadKeptInputs("regressions", inputs));
  inputs.insert(inputs.end(), corpus.begin(), corpus.end());
  int decoded = 0;
  for (const KeptInput& input : inputs) {
    SCOPED_TRACE(input.name);
    EXPECT_EQ(Disagreement(input.data), "");
    decoded += DecodeImage(input.data, support::kFuzzBudget).has_value() ? 1 : 0;
  }
  // Most of the corpus is damage that decodes to nothing; enough of it must be pictures.
  EXPECT_GE(decoded, 50);
}

Bytes SmallJpeg(support::JpegColour colour, bool progressive, int restarts) {
  support::JpegSpec spec;
  spec.width = 19;
  spec.height = 11;
  spec.colour = colour;
  spec.quality = 50;
  spec.progressive = progressive;
  spec.restart_interval = restarts;
  const int channels = colour == support::JpegColour::kCmyk ? 4 : 3;
  const platform::Image pattern = support::PatternImage(19, 11, channels);
  spec.samples = pattern.pixels;
  return support::MakeJpeg(spec);
}

TEST(DamagedFiles, EveryCutAndEveryWrongBytePassesBothFuzzersChecks) {
  support::GifSpec two_frames;
  two_frames.screen_width = 4;
  two_frames.screen_height = 3;
  two_frames.global_palette = {0xFF0000, 0x00FF00, 0x0000FF, 0x102030};
  two_frames.frames = {{1, 1, 2, 2, false, {0, 1, 2, 3}, {}, 2}, {0, 0, 1, 1, false, {1}, {}, -1}};
  support::GifSpec interlaced = two_frames;
  interlaced.screen_width = 3;
  interlaced.screen_height = 9;
  interlaced.frames = {{0, 0, 3, 9, true, std::vector<std::uint8_t>(27, 3), {}, -1}};
  interlaced.global_palette_keep = 2;
  support::PngSpec palette;
  palette.width = 9;
  palette.height = 9;
  palette.colour = support::PngColour::kPalette;
  palette.bit_depth = 4;
  palette.interlaced = true;
  palette.samples = std::vector<std::uint16_t>(81, 1);
  palette.palette = {0xFF0000, 0x00FF00};
  palette.palette_alpha = {0, 255};
  // A profile is left out: each wrong byte of one makes a new colour transform, which costs more
  // than all the rest, and the kept corpus and the metadata tests damage profiles already.
  const Bytes turned =
      support::WithJpegSegments(SmallJpeg(support::JpegColour::kYCbCr, false, 0),
                                {{0xE1, support::ExifSegmentBody(support::ExifTiff(6))}});
  struct Case {
    const char* name;
    Bytes file;
  };
  const Case cases[] = {
      {"BMP, RLE8",
       support::SimpleBmp(40, 5, 3, 8, 1, {2, 1, 0, 3, 2, 3, 0, 0, 0, 0, 0, 2, 1, 1, 1, 2, 0, 1})},
      {"BMP, 16-bit bit fields",
       support::SimpleBmp(40, 3, 1, 16, 3, {0x00, 0xF8, 0xE0, 0x07, 0x20, 0x00, 0, 0})},
      {"BMP, core header", support::SimpleBmp(12, 2, 1, 8, 0, {1, 0, 0, 0})},
      {"GIF, two frames", support::MakeGif(two_frames)},
      {"GIF, interlaced over a short colour map", support::MakeGif(interlaced)},
      {"JPEG, progressive with restarts", SmallJpeg(support::JpegColour::kYCbCr, true, 1)},
      {"JPEG, CMYK", SmallJpeg(support::JpegColour::kCmyk, false, 0)},
      {"JPEG, turned by its EXIF orientation", turned},
      {"PNG, interlaced palette with tRNS", support::MakePng(palette)},
      {"PNG, RGBA", support::EncodePng(support::PatternImage(5, 3, 4))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(DecodeImage(c.file).has_value());
    int wrong = 0;
    std::string first;
    const auto check = [&](std::span<const std::uint8_t> data, const std::string& how) {
      const std::string disagreement = Disagreement(data);
      if (!disagreement.empty() && wrong++ == 0) {
        first = how + ": " + disagreement;
      }
    };
    for (std::size_t n = 0; n < c.file.size(); ++n) {
      check(std::span(c.file.data(), n), "cut to " + std::to_string(n) + " bytes");
    }
    // Values that decoders take apart: none, one, the signs' edges, all bits.
    Bytes damaged = c.file;
    for (std::size_t i = 0; i < c.file.size(); ++i) {
      for (const std::uint8_t value : {0x00, 0x01, 0x7F, 0x80, 0xFF}) {
        damaged[i] = value;
        check(damaged, "byte " + std::to_string(i) + " set to " + std::to_string(value));
      }
      damaged[i] = c.file[i];
    }
    EXPECT_EQ(wrong, 0) << first;
  }
}

}  // namespace
}  // namespace platform
