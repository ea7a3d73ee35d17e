// What the fuzzers check, held in the suite: every input they kept, and every cut and every wrong
// byte of a small file of each format, through every entry point both fuzzers drive.
#include <filesystem>
#include <ostream>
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

support::GifSpec TwoFrameGif() {
  support::GifSpec gif;
  gif.screen_width = 4;
  gif.screen_height = 3;
  gif.global_palette = {0xFF0000, 0x00FF00, 0x0000FF, 0x102030};
  gif.frames = {{1, 1, 2, 2, false, {0, 1, 2, 3}, {}, 2}, {0, 0, 1, 1, false, {1}, {}, -1}};
  return gif;
}

Bytes InterlacedGifOverAShortMap() {
  support::GifSpec gif = TwoFrameGif();
  gif.screen_width = 3;
  gif.screen_height = 9;
  gif.frames = {{0, 0, 3, 9, true, std::vector<std::uint8_t>(27, 3), {}, -1}};
  gif.global_palette_keep = 2;
  return support::MakeGif(gif);
}

Bytes InterlacedPaletteWithTransparency() {
  support::PngSpec png;
  png.width = 9;
  png.height = 9;
  png.colour = support::PngColour::kPalette;
  png.bit_depth = 4;
  png.interlaced = true;
  png.samples = std::vector<std::uint16_t>(81, 1);
  png.palette = {0xFF0000, 0x00FF00};
  png.palette_alpha = {0, 255};
  return support::MakePng(png);
}

// A profile is left out: each wrong byte of one makes a new colour transform, which costs more
// than all the rest, and the kept corpus and the metadata tests damage profiles already.
Bytes TurnedJpeg() {
  return support::WithJpegSegments(SmallJpeg(support::JpegColour::kYCbCr, false, 0),
                                   {{0xE1, support::ExifSegmentBody(support::ExifTiff(6))}});
}

struct DamagedCase {
  const char* id;  // the test's name
  const char* name;
  Bytes (*make)();
};

// One test per file, so that the sanitised run can spread them over its cores: together they
// take minutes there.
const DamagedCase kDamagedCases[] = {
    {"BmpRle8", "BMP, RLE8",
     [] {
       return support::SimpleBmp(40, 5, 3, 8, 1,
                                 {2, 1, 0, 3, 2, 3, 0, 0, 0, 0, 0, 2, 1, 1, 1, 2, 0, 1});
     }},
    {"Bmp16BitFields", "BMP, 16-bit bit fields",
     [] { return support::SimpleBmp(40, 3, 1, 16, 3, {0x00, 0xF8, 0xE0, 0x07, 0x20, 0x00, 0, 0}); }},
    {"BmpCoreHeader", "BMP, core header",
     [] { return support::SimpleBmp(12, 2, 1, 8, 0, {1, 0, 0, 0}); }},
    {"GifTwoFrames", "GIF, two frames", [] { return support::MakeGif(TwoFrameGif()); }},
    {"GifInterlacedShortMap", "GIF, interlaced over a short colour map",
     InterlacedGifOverAShortMap},
    {"JpegProgressiveRestarts", "JPEG, progressive with restarts",
     [] { return SmallJpeg(support::JpegColour::kYCbCr, true, 1); }},
    {"JpegCmyk", "JPEG, CMYK", [] { return SmallJpeg(support::JpegColour::kCmyk, false, 0); }},
    {"JpegTurned", "JPEG, turned by its EXIF orientation", TurnedJpeg},
    {"PngInterlacedPaletteTrns", "PNG, interlaced palette with tRNS",
     InterlacedPaletteWithTransparency},
    {"PngRgba", "PNG, RGBA", [] { return support::EncodePng(support::PatternImage(5, 3, 4)); }},
};

// Names the case in the test's listing, where the default would print its bytes.
void PrintTo(const DamagedCase& c, std::ostream* os) { *os << c.name; }

class DamagedFiles : public testing::TestWithParam<DamagedCase> {};

TEST_P(DamagedFiles, EveryCutAndEveryWrongBytePassesBothFuzzersChecks) {
  const DamagedCase& c = GetParam();
  SCOPED_TRACE(c.name);
  const Bytes file = c.make();
  ASSERT_TRUE(DecodeImage(file).has_value());
  int wrong = 0;
  std::string first;
  const auto check = [&](std::span<const std::uint8_t> data, const std::string& how) {
    const std::string disagreement = Disagreement(data);
    if (!disagreement.empty() && wrong++ == 0) {
      first = how + ": " + disagreement;
    }
  };
  for (std::size_t n = 0; n < file.size(); ++n) {
    check(std::span(file.data(), n), "cut to " + std::to_string(n) + " bytes");
  }
  // Values that decoders take apart: none, one, the signs' edges, all bits.
  Bytes damaged = file;
  for (std::size_t i = 0; i < file.size(); ++i) {
    for (const std::uint8_t value : {0x00, 0x01, 0x7F, 0x80, 0xFF}) {
      damaged[i] = value;
      check(damaged, "byte " + std::to_string(i) + " set to " + std::to_string(value));
    }
    damaged[i] = file[i];
  }
  EXPECT_EQ(wrong, 0) << first;
}

INSTANTIATE_TEST_SUITE_P(EachFormat, DamagedFiles, testing::ValuesIn(kDamagedCases),
                         [](const testing::TestParamInfo<DamagedCase>& info) {
                           return std::string(info.param.id);
                         });

}  // namespace
}  // namespace platform
