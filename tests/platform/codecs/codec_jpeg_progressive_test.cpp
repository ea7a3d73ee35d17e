// A progressive JPEG shrunk while it decodes reads only the scans its scaled transform needs;
// what it gives must be what libjpeg gives for the whole file at the same scale.
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <jpeglib.h>

#include "platform/codecs/codecs.h"
#include "tests/support/fixtures.h"
#include "tests/support/libjpeg_reference.h"

namespace platform {
namespace {

using support::Bytes;
using support::JpegColour;
using support::JpegScan;
using support::JpegSpec;

Bytes WholeDecode(const Bytes& jpeg, unsigned denominator) {
  return support::LibjpegDecodeAtScale(jpeg, denominator);
}

// ---- The program's decode, shrunk as a thumbnail asks --------------------------------------

struct Decoded {
  bool ok = false;
  int block = 0;
  Bytes rows;
};

// `reduced` 0 x 0: no reduction.
Decoded Decode(const Bytes& jpeg, int reduced_width, int reduced_height) {
  Decoded d;
  int row_bytes = 0;
  DecodeRequest request;
  if (reduced_width > 0) {
    request.reduce_to = [&](const PictureFacts&) { return Size{reduced_width, reduced_height}; };
  }
  PictureFacts facts;
  RowSink sink;
  sink.begin = [&](int width, int, int channels) {
    row_bytes = width * channels;
    d.block = facts.scale;
    return true;
  };
  sink.row = [&](const std::uint8_t* row) { d.rows.insert(d.rows.end(), row, row + row_bytes); };
  d.ok = DecodeJpegRows(jpeg, request, facts, sink);
  return d;
}

// ---- Files ---------------------------------------------------------------------------------

constexpr int kWidth = 256;
constexpr int kHeight = 192;

// Texture in every channel, so that every coefficient of every component carries something.
JpegSpec Textured(JpegColour colour, bool full_chroma, std::vector<JpegScan> scans = {}) {
  JpegSpec spec;
  spec.width = kWidth;
  spec.height = kHeight;
  spec.colour = colour;
  spec.quality = 90;
  spec.progressive = true;
  spec.full_chroma = full_chroma;
  spec.scans = std::move(scans);
  const int channels = colour == JpegColour::kGrey ? 1 : 3;
  std::uint32_t noise = 12345;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      for (int c = 0; c < channels; ++c) {
        noise = noise * 1103515245 + 12345;
        spec.samples.push_back(static_cast<std::uint8_t>(
            (x * x / 7 + y * (5 + c) + ((x ^ y) & 24) * (3 - c) + (noise >> 27)) % 256));
      }
    }
  }
  return spec;
}

// Where each scan's header starts.
std::vector<std::size_t> ScanStarts(const Bytes& jpeg) {
  std::vector<std::size_t> starts;
  for (std::size_t i = 2; i + 1 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA) {
      starts.push_back(i);
    }
  }
  return starts;
}

// The file cut just before scan `scan` (counted from 0): what a copy broken off there holds.
Bytes CutBefore(const Bytes& jpeg, std::size_t scan) {
  const std::vector<std::size_t> starts = ScanStarts(jpeg);
  return Bytes(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(starts.at(scan)));
}

// The file with scan `scan` (counted from 0) sent once more at its end.
Bytes WithScanRepeated(const Bytes& jpeg, std::size_t scan) {
  const std::vector<std::size_t> starts = ScanStarts(jpeg);
  const std::size_t end = scan + 1 < starts.size() ? starts[scan + 1] : jpeg.size() - 2;
  Bytes more(jpeg.begin(), jpeg.end() - 2);
  more.insert(more.end(), jpeg.begin() + static_cast<std::ptrdiff_t>(starts.at(scan)),
              jpeg.begin() + static_cast<std::ptrdiff_t>(end));
  more.insert(more.end(), {0xFF, 0xD9});
  return more;
}

// The file cut halfway through scan `scan`.
Bytes CutWithin(const Bytes& jpeg, std::size_t scan) {
  const std::vector<std::size_t> starts = ScanStarts(jpeg);
  const std::size_t end = scan + 1 < starts.size() ? starts[scan + 1] : jpeg.size();
  return Bytes(jpeg.begin(),
               jpeg.begin() + static_cast<std::ptrdiff_t>((starts.at(scan) + end) / 2));
}

// The file's first `scans` scans and its end marker: a whole file that never sends more.
Bytes WithoutScansAfter(const Bytes& jpeg, std::size_t scans) {
  Bytes cut = CutBefore(jpeg, scans);
  cut.insert(cut.end(), {0xFF, 0xD9});
  return cut;
}

const std::vector<JpegScan> kGreyDcWhole = {
    {{0}, 0, 0, 0, 0},
    {{0}, 1, 5, 0, 0},
    {{0}, 6, 63, 0, 0},
};
// DC first to bit 1, then refined; the AC likewise.
const std::vector<JpegScan> kGreyDcInSteps = {
    {{0}, 0, 0, 0, 1},
    {{0}, 1, 63, 0, 1},
    {{0}, 0, 0, 1, 0},
    {{0}, 1, 63, 1, 0},
};
// The chroma's AC early, the luma's refinement last.
const std::vector<JpegScan> kChromaFirst = {
    {{0, 1, 2}, 0, 0, 0, 0}, {{1}, 1, 63, 0, 0}, {{2}, 1, 63, 0, 0},
    {{0}, 1, 63, 0, 1},      {{0}, 1, 63, 1, 0},
};

TEST(DecodeJpegRows, ProgressiveFilesGiveTheWholeDecodeAtTheirScale) {
  const Bytes grey_in_steps = support::MakeJpeg(Textured(JpegColour::kGrey, false, kGreyDcInSteps));
  const Bytes grey_dc_whole = support::MakeJpeg(Textured(JpegColour::kGrey, false, kGreyDcWhole));
  const Bytes colour_444 = support::MakeJpeg(Textured(JpegColour::kYCbCr, true));
  struct Case {
    const char* name;
    Bytes jpeg;
  };
  const Case cases[] = {
      {"grey, DC in one scan", grey_dc_whole},
      {"grey, DC by successive approximation", grey_in_steps},
      {"colour, chroma at full resolution (1 x 1 at 1/8)", colour_444},
      {"colour 4:2:0 (chroma at 2 x 2 at 1/8)",
       support::MakeJpeg(Textured(JpegColour::kYCbCr, false))},
      {"colour 4:2:0, luma refined last",
       support::MakeJpeg(Textured(JpegColour::kYCbCr, false, kChromaFirst))},
      {"cut short while the DC is still coarse", CutBefore(colour_444, 2)},
      {"cut short once the DC is final", CutBefore(grey_in_steps, 3)},
      {"cut short after a DC scan and nothing more", CutBefore(grey_dc_whole, 1)},
      {"cut short within the first AC scan", CutWithin(grey_dc_whole, 1)},
      {"only DC scans", WithoutScansAfter(grey_dc_whole, 1)},
      {"a final DC scan sent again", WithScanRepeated(grey_in_steps, 2)},
      {"an AC scan sent again", WithScanRepeated(grey_in_steps, 3)},
  };
  struct Scale {
    int width, height;
    int block;
  };
  // 1/8 exactly, 1/4 (the box is not a multiple of 8), and no reduction.
  const Scale scales[] = {{kWidth / 8, kHeight / 8, 8}, {20, 15, 4}, {0, 0, 1}};
  for (const Case& c : cases) {
    for (const Scale& s : scales) {
      SCOPED_TRACE(testing::Message() << c.name << ", 1/" << s.block);
      const Decoded got = Decode(c.jpeg, s.width, s.height);
      ASSERT_TRUE(got.ok);
      ASSERT_EQ(got.block, s.block);
      const Bytes want = WholeDecode(c.jpeg, static_cast<unsigned>(s.block));
      ASSERT_FALSE(want.empty());
      EXPECT_TRUE(got.rows == want);
    }
  }
}

// Markers that carry no length (TEM, a restart between segments, a stuffed zero where a marker
// belongs) are passed over by libjpeg together with the junk bytes after them. Read as if they
// had a length, the bytes after them would hide the scan that follows: here the AC scan before
// the DC's refinement, so that the count of scans needed would stop one scan short of the DC's
// last bit.
TEST(DecodeJpegRows, MarkersWithoutALengthNeverHideAScan) {
  const Bytes jpeg = support::MakeJpeg(Textured(JpegColour::kGrey, false, kGreyDcInSteps));
  const std::vector<std::size_t> starts = ScanStarts(jpeg);
  const std::size_t hidden = starts.at(2) - starts.at(1);
  for (const std::uint8_t marker : {0x01, 0xD0, 0x00}) {
    SCOPED_TRACE(static_cast<int>(marker));
    Bytes crafted(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(starts[1]));
    const std::size_t length = hidden + 2;
    ASSERT_LT(length, 0xFF00u);
    ASSERT_NE(length & 0xFF, 0xFFu);
    crafted.insert(crafted.end(), {0xFF, marker, static_cast<std::uint8_t>(length >> 8),
                                   static_cast<std::uint8_t>(length & 0xFF)});
    crafted.insert(crafted.end(), jpeg.begin() + static_cast<std::ptrdiff_t>(starts[1]),
                   jpeg.end());
    const Decoded got = Decode(crafted, kWidth / 8, kHeight / 8);
    ASSERT_TRUE(got.ok);
    ASSERT_EQ(got.block, 8);
    const Bytes want = WholeDecode(crafted, 8);
    ASSERT_FALSE(want.empty());
    EXPECT_TRUE(got.rows == want);
  }
}

// A Huffman table that libjpeg refuses fails the scan that uses it, and so the whole decode, even
// when that scan only sends coefficients a shrunk decode does not read: the shrunk one fails too.
TEST(DecodeJpegRows, ATableThatFailsALaterScanFailsTheShrunkDecodeToo) {
  const Bytes jpeg = support::MakeJpeg(Textured(JpegColour::kGrey, false, kGreyDcInSteps));
  const std::vector<std::size_t> starts = ScanStarts(jpeg);
  // AC table 0, the one the last scan uses: two codes of one bit leave no room.
  Bytes oversubscribed = {0xFF, 0xC4, 0x00, 0x15, 0x10, 0x02};
  oversubscribed.insert(oversubscribed.end(), 15, 0x00);
  oversubscribed.insert(oversubscribed.end(), {0x01, 0x02});
  Bytes crafted(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(starts.at(3)));
  crafted.insert(crafted.end(), oversubscribed.begin(), oversubscribed.end());
  crafted.insert(crafted.end(), jpeg.begin() + static_cast<std::ptrdiff_t>(starts[3]), jpeg.end());
  ASSERT_TRUE(WholeDecode(crafted, 8).empty());
  EXPECT_FALSE(Decode(crafted, kWidth / 8, kHeight / 8).ok);
  // The same table where no scan uses it changes nothing.
  Bytes unused = oversubscribed;
  unused[4] = 0x13;
  Bytes harmless(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(starts[3]));
  harmless.insert(harmless.end(), unused.begin(), unused.end());
  harmless.insert(harmless.end(), jpeg.begin() + static_cast<std::ptrdiff_t>(starts[3]),
                  jpeg.end());
  const Decoded got = Decode(harmless, kWidth / 8, kHeight / 8);
  ASSERT_TRUE(got.ok);
  EXPECT_TRUE(got.rows == WholeDecode(harmless, 8));
}

// Whether CMYK is stored inverted is the header's to say: an Adobe marker after the scans, which
// a shrunk decode never reads, changes the colours at no scale.
TEST(DecodeJpegRows, AnAdobeMarkerAfterTheScansChangesNoColour) {
  JpegSpec cmyk = Textured(JpegColour::kGrey, false);
  cmyk.colour = JpegColour::kCmyk;
  cmyk.adobe_marker = false;
  cmyk.samples.clear();
  for (int i = 0; i < kWidth * kHeight * 4; ++i) {
    cmyk.samples.push_back(static_cast<std::uint8_t>((i * 7 + i / 1024) % 256));
  }
  const Bytes jpeg = support::MakeJpeg(cmyk);
  const Bytes adobe = {0xFF, 0xEE, 0x00, 0x0E, 'A', 'd', 'o', 'b', 'e', 0, 100, 0, 0, 0, 0, 0};
  Bytes late(jpeg.begin(), jpeg.end() - 2);
  late.insert(late.end(), adobe.begin(), adobe.end());
  late.insert(late.end(), {0xFF, 0xD9});
  for (const int width : {kWidth / 8, 0}) {
    SCOPED_TRACE(width);
    const Decoded want = Decode(jpeg, width, width * kHeight / kWidth);
    const Decoded got = Decode(late, width, width * kHeight / kWidth);
    ASSERT_TRUE(want.ok);
    ASSERT_TRUE(got.ok);
    EXPECT_TRUE(got.rows == want.rows);
  }
}

// The scans after those a scaled decode needs are never read: with a frame of a million blocks
// and 34 scans, more than the scans of one picture may walk together, the whole decode is
// refused but the one shrunk to 1/8 stops once the DC is final and gets its picture.
TEST(DecodeJpegRows, AShrunkDecodeStopsReadingOnceItsCoefficientsAreFinal) {
  JpegSpec grey = Textured(JpegColour::kGrey, false, kGreyDcInSteps);
  grey.width = 16;
  grey.height = 16;
  grey.samples.resize(16 * 16);
  Bytes jpeg = support::MakeJpeg(grey);
  // Claim 8192 x 8192: libjpeg fills in the blocks the data does not reach.
  for (std::size_t i = 2; i + 9 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC2) {
      jpeg[i + 5] = 0x20;
      jpeg[i + 6] = 0;
      jpeg[i + 7] = 0x20;
      jpeg[i + 8] = 0;
      break;
    }
  }
  for (int extra = 0; extra < 30; ++extra) {
    jpeg = WithScanRepeated(jpeg, 3);
  }
  ASSERT_EQ(ScanStarts(jpeg).size(), 34u);
  EXPECT_FALSE(Decode(jpeg, 0, 0).ok);
  const Decoded shrunk = Decode(jpeg, 1024, 1024);
  EXPECT_TRUE(shrunk.ok);
  EXPECT_EQ(shrunk.rows.size(), std::size_t{1024} * 1024 * 3);
}

}  // namespace
}  // namespace platform
