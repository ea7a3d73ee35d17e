// Thumbnails show the picture as a browser shows it: turned upright by its EXIF orientation and
// brought to sRGB through its ICC profile, while damaged metadata leaves the picture as stored.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gallery/thumbnail_maker.h"
#include "platform/codecs/codecs.h"
#include "platform/image/image.h"
#include "tests/gallery/reference_resize.h"
#include "tests/support/fixtures.h"
#include "tests/support/psnr.h"

namespace gallery {
namespace {

using support::Bytes;
using support::JpegSegment;

// Callers that pass no `full` still give DecodeThumbnail a Size to write the picture's full
// dimensions into, and the decode budget is always the platform's default.
platform::Image Thumbnail(const Bytes& data, int width, Size* full = nullptr) {
  Size ignored{0, 0};
  return DecodeThumbnail(data, width, full != nullptr ? *full : ignored,
                         platform::kDecodeBudgetBytes);
}

// A JPEG of a 3-channel image (blue-green-red), or of its first channel as grey.
Bytes JpegOf(const platform::Image& image, bool grey = false) {
  support::JpegSpec spec;
  spec.width = image.width;
  spec.height = image.height;
  spec.colour = grey ? support::JpegColour::kGrey : support::JpegColour::kYCbCr;
  // Steps three bytes at a time, so the image must have exactly three channels. For colour, each
  // pixel's bytes are reversed so the spec receives red first.
  for (std::size_t i = 0; i < image.pixels.size(); i += 3) {
    if (grey) {
      spec.samples.push_back(image.pixels[i]);
    } else {
      spec.samples.insert(spec.samples.end(),
                          {image.pixels[i + 2], image.pixels[i + 1], image.pixels[i]});
    }
  }
  return support::MakeJpeg(spec);
}

// A grey PNG of an image's first channel.
Bytes GreyPngOf(const platform::Image& image) {
  support::PngSpec spec;
  spec.width = image.width;
  spec.height = image.height;
  spec.colour = support::PngColour::kGrey;
  // Steps by the image's own channel count, so a 3- or 4-channel image gives one grey sample per
  // pixel, taken from its first byte.
  for (std::size_t i = 0; i < image.pixels.size(); i += static_cast<std::size_t>(image.channels)) {
    spec.samples.push_back(image.pixels[i]);
  }
  return support::MakePng(spec);
}

// Where EXIF says the stored picture's first row and first column are seen.
enum class Side { kTop, kBottom, kLeft, kRight };
struct Placement {
  Side row0, column0;
};
// Indexed by the EXIF orientation value itself, so entry 0 is a filler and 1 to 8 follow in order.
// Orientation 1 keeps the stored picture, 3 turns it half round, and 6 puts the stored first row
// down the right side.
constexpr Placement kPlacements[9] = {
    {},
    {Side::kTop, Side::kLeft},
    {Side::kTop, Side::kRight},
    {Side::kBottom, Side::kRight},
    {Side::kBottom, Side::kLeft},
    {Side::kLeft, Side::kTop},
    {Side::kRight, Side::kTop},
    {Side::kRight, Side::kBottom},
    {Side::kLeft, Side::kBottom},
};

// The stored image as shown under `orientation`, pixel by pixel from the table above.
platform::Image Shown(const platform::Image& stored, int orientation) {
  // `orientation` must be 0 to 8, since nothing checks the index.
  const Placement p = kPlacements[orientation];
  // Orientations 1 to 4 keep rows as rows and the size as stored. Orientations 5 to 8 swap them,
  // so a 400 x 300 picture is shown 300 x 400.
  const bool rows_upright = p.row0 == Side::kTop || p.row0 == Side::kBottom;
  const int w = stored.width, h = stored.height;
  platform::Image shown =
      platform::MakeImage(rows_upright ? w : h, rows_upright ? h : w, stored.channels);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      int sx = 0, sy = 0;
      if (rows_upright) {
        // For orientation 3 (bottom, right) on a 4 x 3 picture, stored (0, 0) lands at (3, 2): a
        // half turn.
        sy = p.row0 == Side::kTop ? y : h - 1 - y;
        sx = p.column0 == Side::kLeft ? x : w - 1 - x;
      } else {
        // For orientation 6 (right, top) on a 400 x 300 picture, stored row y becomes shown column
        // 299 - y and stored column x becomes shown row x, so stored (0, 0) lands at the top
        // right.
        sx = p.row0 == Side::kLeft ? y : h - 1 - y;
        sy = p.column0 == Side::kTop ? x : w - 1 - x;
      }
      // Whole pixels are copied, so every channel, alpha included, moves with its pixel.
      std::copy_n(stored.row(y) + x * stored.channels, stored.channels,
                  shown.row(sy) + sx * shown.channels);
    }
  }
  return shown;
}

TEST(DecodeThumbnail, TurnsEveryOrientationUpright) {
  // A 4000 x 3000 photo at a tenth of its size: the same thumbnail sizes at 150.
  const Bytes photo = JpegOf(support::PatternImage(400, 300, 3));
  // The untagged thumbnail is the reference. 400 x 300 scaled to 150 wide gives 150 x 112.5,
  // truncated to 112.
  const platform::Image upright = Thumbnail(photo, 150);
  ASSERT_EQ(upright.width, 150);
  ASSERT_EQ(upright.height, 112);
  for (int orientation = 1; orientation <= 8; ++orientation) {
    SCOPED_TRACE(testing::Message() << "orientation " << orientation);
    // Both byte orders of TIFF, by turns.
    const Bytes tagged = support::WithJpegSegments(
        photo, {{0xE1, support::ExifSegmentBody(support::ExifTiff(orientation, orientation % 2))}});
    Size full{0, 0};
    const platform::Image thumb = Thumbnail(tagged, 150, &full);
    // For 5 to 8 the shown picture is 300 x 400, and its longer side gets the 150, giving 112 x
    // 150. `full` likewise reports the shown size, not the stored one.
    const bool sideways = orientation >= 5;
    EXPECT_EQ(thumb.width, sideways ? 112 : 150);
    EXPECT_EQ(thumb.height, sideways ? 150 : 112);
    EXPECT_EQ(full.width, sideways ? 300 : 400);
    EXPECT_EQ(full.height, sideways ? 400 : 300);
    // Byte-for-byte equality: the tagged decode must match turning the untagged thumbnail exactly,
    // with no extra error from where the turn happens.
    EXPECT_TRUE(thumb.pixels == Shown(upright, orientation).pixels);
  }
}

TEST(DecodeThumbnail, PngExifTurnsBeforeOrAfterTheImageData) {
  // A 4-channel picture, so the turn must carry alpha along. 60 x 40 scaled to 30 gives 30 x 20,
  // or 20 x 30 for orientations 6 and 8.
  const Bytes png = support::EncodePng(support::PatternImage(60, 40, 4));
  const platform::Image upright = Thumbnail(png, 30);
  struct Case {
    int orientation;
    bool big_endian, after_data;
  };
  // The cases mix byte orders and put the eXIf chunk on both sides of the image data, so
  // orientation must be honoured even when it appears only after the pixels.
  for (const Case& c : {Case{6, false, false}, Case{8, true, true}, Case{3, false, true}}) {
    SCOPED_TRACE(testing::Message() << c.orientation << (c.after_data ? " after" : " before"));
    const Bytes tagged = support::WithPngChunk(
        png, "eXIf", support::ExifTiff(c.orientation, c.big_endian), c.after_data);
    const platform::Image thumb = Thumbnail(tagged, 30);
    const platform::Image want = Shown(upright, c.orientation);
    EXPECT_EQ(thumb.width, want.width);
    EXPECT_EQ(thumb.height, want.height);
    EXPECT_TRUE(thumb.pixels == want.pixels);
  }
}

// Flat patches, 16 x 16 each, of colours that Adobe RGB and sRGB number far apart: saturated
// primaries and secondaries, skin, sky, dark and light greys.
platform::Image Patches(int channels, bool grey) {
  // Each value is 0xRRGGBB. Below, its low byte goes to p[0], so pixels are stored blue, green,
  // red.
  static constexpr std::uint32_t kColours[12] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00,
                                                 0x00FFFF, 0xFF00FF, 0xE0A080, 0x4080C0,
                                                 0x202020, 0x808080, 0xC0C0C0, 0x30A050};
  platform::Image image = platform::MakeImage(64, 48, channels);
  for (int y = 0; y < 48; ++y) {
    for (int x = 0; x < 64; ++x) {
      // A 64 x 48 image holds 4 x 3 patches, numbered row by row; for example, pixel (20, 17) is
      // in patch 1 * 4 + 1 = 5.
      const int patch = y / 16 * 4 + x / 16;
      const std::uint32_t c = kColours[patch];
      std::uint8_t* p = image.row(y) + x * channels;
      // Grey images give each patch its own level, from 40 for patch 0 up to 238 for patch 11, all
      // within a byte.
      const auto g = static_cast<std::uint8_t>(18 * patch + 40);
      p[0] = grey ? g : static_cast<std::uint8_t>(c);
      p[1] = grey ? g : static_cast<std::uint8_t>(c >> 8);
      p[2] = grey ? g : static_cast<std::uint8_t>(c >> 16);
      if (channels == 4) {
        // Alpha falls from 255 in patch 0 to 35 in patch 11. Because the patch comparison includes
        // every channel, the alpha case also requires alpha to come through within the same
        // tolerance.
        p[3] = static_cast<std::uint8_t>(255 - 20 * patch);
      }
    }
  }
  return image;
}

// The largest difference between two thumbnails over the centres of the patches (8 x 8 at
// width 32), where neither the JPEG's ringing nor the resize mixes two patches.
int PatchCentreDifference(const platform::Image& a, const platform::Image& b) {
  // Assumes both images are 32 x 24 with the same channel count. Each 16-pixel patch is then 8
  // pixels wide, and only its central 2 x 2 pixels (offsets 3 and 4) are compared.
  int largest = 0;
  for (int py = 0; py < 3; ++py) {
    for (int px = 0; px < 4; ++px) {
      for (int y = py * 8 + 3; y <= py * 8 + 4; ++y) {
        for (int x = px * 8 + 3; x <= px * 8 + 4; ++x) {
          for (int c = 0; c < a.channels; ++c) {
            largest = std::max(
                largest, std::abs(a.row(y)[x * a.channels + c] - b.row(y)[x * b.channels + c]));
          }
        }
      }
    }
  }
  return largest;
}

TEST(DecodeThumbnail, ProfiledPicturesComeOutInSrgb) {
  const Bytes adobe = support::AdobeRgbProfile();
  const Bytes grey = support::LinearGreyProfile();
  ASSERT_FALSE(adobe.empty());
  ASSERT_FALSE(grey.empty());
  // Builds a file maker for one format and profile: the untagged file is the plain encode, and the
  // tagged one adds the profile to it.
  const auto jpeg_with = [](const Bytes& profile, std::size_t piece, bool is_grey) {
    return [=](const platform::Image& image, bool tagged) {
      const Bytes plain = JpegOf(image, is_grey);
      return tagged ? support::WithJpegSegments(plain, support::IccSegments(profile, piece))
                    : plain;
    };
  };
  const auto png_with = [](const Bytes& profile, bool is_grey) {
    return [=](const platform::Image& image, bool tagged) {
      const Bytes plain = is_grey ? GreyPngOf(image) : support::EncodePng(image);
      return tagged ? support::WithPngChunk(plain, "iCCP", support::IccpChunkData(profile)) : plain;
    };
  };
  struct Case {
    const char* name;
    int channels;
    bool grey;
    std::function<Bytes(const platform::Image&, bool tagged)> file;
  };
  // 65519 is the most profile data one JPEG APP2 segment carries after its 14-byte ICC header, so
  // such a profile goes in as few pieces as possible. The 100-byte case instead spreads it over
  // many segments that must be joined in order.
  const Case cases[] = {
      {"JPEG, Adobe RGB", 3, false, jpeg_with(adobe, 65519, false)},
      {"JPEG, Adobe RGB in pieces of 100 bytes", 3, false, jpeg_with(adobe, 100, false)},
      {"grey JPEG, linear grey", 3, true, jpeg_with(grey, 65519, true)},
      {"PNG, Adobe RGB", 3, false, png_with(adobe, false)},
      {"PNG with alpha, Adobe RGB", 4, false, png_with(adobe, false)},
      {"grey PNG, linear grey", 3, true, png_with(grey, true)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const platform::Image srgb = Patches(c.channels, c.grey);
    // The same patches expressed in the profile's numbers. Decoding the tagged file should bring
    // them back to `srgb`.
    const platform::Image in_profile = support::FromSrgb(srgb, c.grey ? grey : adobe);
    // The reference goes through the same codec untagged, so compression error is shared and the
    // 3-level tolerance is left for the colour conversion.
    const platform::Image want = Thumbnail(c.file(srgb, false), 32);
    const platform::Image got = Thumbnail(c.file(in_profile, true), 32);
    ASSERT_EQ(got.width, 32);
    ASSERT_EQ(got.height, 24);
    ASSERT_EQ(got.channels, want.channels);
    EXPECT_LE(PatchCentreDifference(got, want), 3);
    // The same numbers taken as sRGB are far off: the profile made the difference.
    EXPECT_GT(PatchCentreDifference(Thumbnail(c.file(in_profile, false), 32), want), 20);
  }
}

// ProfileCases yields variants of one profile, some whole and some damaged. A whole one must
// convert; any other must leave the pixels exactly as an untagged file decodes.
TEST(DecodeThumbnail, AProfileIsTakenOnlyWhole) {
  const Bytes notes = support::AdobeRgbProfileWithNotes();
  ASSERT_FALSE(notes.empty());
  const platform::Image srgb = Patches(3, false);
  const platform::Image in_profile = support::FromSrgb(srgb, notes);
  const Bytes jpeg = JpegOf(in_profile);
  const Bytes png = support::EncodePng(in_profile);
  // The target for whole profiles: the sRGB patches as an untagged JPEG, which a working
  // conversion should land near.
  const platform::Image shown = Thumbnail(JpegOf(srgb), 32);
  for (const support::ProfileCase& c : support::ProfileCases(notes)) {
    SCOPED_TRACE(c.name);
    // Damage lcms2 would look past when left to itself is what only a check of the whole finds.
    EXPECT_EQ(support::LcmsTakes(c.bytes), c.lcms2_alone_takes);
    struct Format {
      const char* name;
      Bytes plain, tagged;
    };
    // Pieces of 1000 bytes spread the JPEG profile over several segments, so reassembly is
    // exercised along with the whole-profile check.
    const Format formats[] = {
        {"JPEG", jpeg, support::WithJpegSegments(jpeg, support::IccSegments(c.bytes, 1000))},
        {"PNG", png, support::WithPngChunk(png, "iCCP", support::IccpChunkData(c.bytes))},
    };
    for (const Format& f : formats) {
      SCOPED_TRACE(f.name);
      const platform::Image stored = Thumbnail(f.plain, 32);
      const platform::Image got = Thumbnail(f.tagged, 32);
      ASSERT_EQ(got.width, 32);
      ASSERT_EQ(got.height, 24);
      if (c.whole) {
        EXPECT_LE(PatchCentreDifference(got, shown), 3);
      } else {
        // Exact equality: a rejected profile must not change a single byte.
        EXPECT_TRUE(got.pixels == stored.pixels);
      }
    }
  }
}

// Fine detail that a steep curve tells apart: neighbours alternate between a dark and a light
// colour, both drifting across the picture.
platform::Image FineDetail(int width, int height, int channels) {
  // Neighbouring pixels alternate on (x + y) parity. On 240 x 160, light red runs 150 to 209, dark
  // red 10 to 63 and alpha 255 down to 136, so no value wraps.
  platform::Image image = platform::MakeImage(width, height, channels);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      std::uint8_t* p = image.row(y) + x * channels;
      const bool light = (x + y) % 2 == 0;
      p[0] = static_cast<std::uint8_t>(light ? 150 + x / 4 : 10 + y / 3);
      p[1] = static_cast<std::uint8_t>(light ? 250 - y / 2 : 40);
      p[2] = static_cast<std::uint8_t>(light ? 220 : 30 + x / 5);
      if (channels == 4) {
        p[3] = static_cast<std::uint8_t>(255 - x / 2);
      }
    }
  }
  return image;
}

TEST(DecodeThumbnail, TableProfilesConvertEachPixelBeforeTheShrink) {
  const Bytes steep = support::SteepTableProfile();
  ASSERT_TRUE(support::LcmsTakes(steep));
  support::JpegSpec spec;
  spec.width = 240;
  spec.height = 160;
  // Quality 100 and full chroma keep the one-pixel checkerboard from being smoothed away before
  // the comparison.
  spec.quality = 100;
  spec.full_chroma = true;
  const platform::Image detail = FineDetail(240, 160, 3);
  // The same reversal to red-first order as in JpegOf.
  for (std::size_t i = 0; i < detail.pixels.size(); i += 3) {
    spec.samples.insert(spec.samples.end(),
                        {detail.pixels[i + 2], detail.pixels[i + 1], detail.pixels[i]});
  }
  const Bytes jpeg = support::MakeJpeg(spec);
  struct Case {
    const char* name;
    Bytes file;
    platform::Image picture;  // as decoded whole, in the profile's numbers
  };
  // The JPEG case's reference picture is its own full decode rather than `detail`, because the
  // encode is lossy. The PNG cases are lossless and use the source image.
  const Case cases[] = {
      {"JPEG", support::WithJpegSegments(jpeg, support::IccSegments(steep)),
       *platform::DecodeJpeg(jpeg)},
      {"PNG",
       support::WithPngChunk(support::EncodePng(detail), "iCCP", support::IccpChunkData(steep)),
       detail},
      {"PNG with alpha",
       support::WithPngChunk(support::EncodePng(FineDetail(240, 160, 4)), "iCCP",
                             support::IccpChunkData(steep)),
       FineDetail(240, 160, 4)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // 240 x 160 to 60 wide is a factor of 4, giving 60 x 40.
    const platform::Image got = Thumbnail(c.file, 60);
    ASSERT_EQ(got.width, 60);
    ASSERT_EQ(got.height, 40);
    // As a browser shows it: every pixel converted, then the picture scaled.
    const platform::Image converted_first = ThumbnailImage(support::ToSrgb(c.picture, steep), 60);
    const platform::Image scaled_first = support::ToSrgb(ThumbnailImage(c.picture, 60), steep);
    ASSERT_FALSE(converted_first.empty());
    // At least 45 dB against convert-then-scale and under 30 dB against scale-then-convert shows
    // that each pixel was converted before the shrink.
    EXPECT_GE(support::Psnr(got, converted_first), 45);
    EXPECT_LT(support::Psnr(got, scaled_first), 30);
  }
}

TEST(DecodeThumbnail, CmykGoesThroughItsProfile) {
  const Bytes profile = support::RotatedInkCmykProfile();
  ASSERT_FALSE(profile.empty());
  // Ink amounts C, M, Y, K of four 16 x 16 patches in a row.
  static constexpr std::uint8_t kInks[4][4] = {
      {0, 0, 0, 0}, {255, 0, 0, 0}, {0, 255, 128, 0}, {0, 0, 0, 128}};
  struct Case {
    support::JpegColour colour;
    bool adobe;  // stored inverted, 255 for no ink
  };
  // Adobe-marked files store inverted ink, plain CMYK stores it as is, and YCCK adds a colour
  // transform on top. All three must reach the same colours through the profile.
  for (const Case& c :
       {Case{support::JpegColour::kCmyk, true}, Case{support::JpegColour::kCmyk, false},
        Case{support::JpegColour::kYcck, true}}) {
    SCOPED_TRACE(testing::Message() << (c.colour == support::JpegColour::kYcck ? "YCCK" : "CMYK")
                                    << (c.adobe ? ", Adobe" : ""));
    support::JpegSpec spec;
    spec.width = 64;
    spec.height = 16;
    spec.colour = c.colour;
    spec.adobe_marker = c.adobe;
    spec.full_chroma = true;
    for (int y = 0; y < 16; ++y) {
      for (int x = 0; x < 64; ++x) {
        // Each pixel gets four samples, C, M, Y, K, taken from its 16-pixel patch. They are stored
        // as 255 - ink when the Adobe marker is set.
        for (const std::uint8_t ink : kInks[x / 16]) {
          spec.samples.push_back(c.adobe ? static_cast<std::uint8_t>(255 - ink) : ink);
        }
      }
    }
    const Bytes file =
        support::WithJpegSegments(support::MakeJpeg(spec), support::IccSegments(profile));
    const platform::Image thumb = Thumbnail(file, 64);
    ASSERT_EQ(thumb.width, 64);
    ASSERT_EQ(thumb.height, 16);
    for (int patch = 0; patch < 4; ++patch) {
      // The fraction of light an ink lets through: 0 ink gives 1, and 255 gives 0.
      const auto share = [&](int ink) { return 1 - kInks[patch][ink] / 255.0; };
      // Samples the middle of each patch, at row 8 and column patch * 16 + 8, with three bytes per
      // pixel in blue, green, red order.
      const std::uint8_t* p = thumb.row(8) + (patch * 16 + 8) * 3;
      SCOPED_TRACE(testing::Message() << "patch " << patch);
      // For patch 2 (magenta 255, yellow 128): red is 255 * 0 = 0, green is 255 * (1 - 128/255) =
      // 127, and blue is 255. Patch 1, full cyan, must give red 255 and blue 0, which taking red
      // as 255 minus cyan would not.
      EXPECT_NEAR(p[2], 255 * share(1) * share(3), 4);  // red from magenta
      EXPECT_NEAR(p[1], 255 * share(2) * share(3), 4);  // green from yellow
      EXPECT_NEAR(p[0], 255 * share(0) * share(3), 4);  // blue from cyan
    }
  }
}

// TIFF pieces for the cases below, little-endian.
void Put16(Bytes& b, int v) {
  // Low byte first. Bits above 16 are dropped by the casts.
  b.insert(b.end(), {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)});
}
void Put32(Bytes& b, std::uint32_t v) {
  // Two 16-bit halves, low half first, giving four bytes in little-endian order.
  Put16(b, static_cast<int>(v & 0xFFFF));
  Put16(b, static_cast<int>(v >> 16));
}

// An EXIF structure whose orientation 6 sits in IFD1, and IFD1 links back to IFD0.
Bytes OrientationBehindALoop() {
  // Header bytes 0 to 7 point to IFD0 at 8. IFD0's 12-byte entry sits at 10 to 21, and its
  // next-IFD link at 22 names 26. IFD1 at 26 holds the orientation entry at 28 to 39 and links at
  // 40 back to 8, for 44 bytes in all.
  Bytes t = {'I', 'I'};
  Put16(t, 42);
  Put32(t, 8);
  Put16(t, 1);  // IFD0: one entry, not the orientation
  // Tag 0x010F, type 2 (ASCII), one byte long: an entry that is not the orientation.
  Put16(t, 0x010F);
  Put16(t, 2);
  Put32(t, 1);
  Put32(t, 0);
  Put32(t, 26);  // IFD1
  Put16(t, 1);
  // Tag 274 is the orientation, type 3 is SHORT, and the value is 6. The expected result is the
  // stored picture, so a reader must neither loop through the IFD1 link forever nor apply an
  // orientation found only there.
  Put16(t, 274);
  Put16(t, 3);
  Put32(t, 1);
  Put32(t, 6);
  Put32(t, 8);  // back to IFD0
  return t;
}

// `tiff` with the 16-bit little-endian value at `at` set to `value`.
Bytes Patched(Bytes tiff, std::size_t at, int value) {
  // `at` must leave room for two bytes. The value is written low byte first, matching the
  // little-endian TIFF.
  tiff[at] = static_cast<std::uint8_t>(value);
  tiff[at + 1] = static_cast<std::uint8_t>(value >> 8);
  return tiff;
}

TEST(DecodeThumbnail, DamagedMetadataLeavesThePictureAsStored) {
  const Bytes adobe = support::AdobeRgbProfile();
  const Bytes jpeg = JpegOf(support::PatternImage(40, 30, 3));
  const Bytes grey_jpeg = JpegOf(support::PatternImage(40, 30, 3), true);
  const Bytes png = support::EncodePng(support::PatternImage(40, 30, 3));
  // ExifTiff(6) is valid, and each Patched case damages one field of it. Going by the case names,
  // the offsets are 0 for byte order, 2 for the 42, 4 for the IFD0 offset, 12 for type, 14 for
  // count and 18 for value.
  const Bytes good = support::ExifTiff(6);
  const auto exif = [&](const Bytes& tiff) {
    return support::WithJpegSegments(jpeg, {{0xE1, support::ExifSegmentBody(tiff)}});
  };
  const auto icc = [&](const Bytes& base, std::vector<JpegSegment> segments) {
    return support::WithJpegSegments(base, segments);
  };
  // Asserted to be three so the missing, swapped and repeated piece cases below mean what their
  // names say.
  const std::vector<JpegSegment> pieces = support::IccSegments(adobe, 200);  // three of them
  ASSERT_EQ(pieces.size(), 3u);
  Bytes too_big = adobe;  // a good profile padded beyond the limit, its size field to match
  // (4 << 20) + 1 is 4194305, or 0x00400001. Bytes 0 to 3 hold the ICC size big-endian, so the
  // header agrees with the padded length just past 4 MiB.
  too_big.resize((std::size_t{4} << 20) + 1);
  too_big[0] = 0;
  too_big[1] = 0x40;
  too_big[2] = 0;
  too_big[3] = 1;
  Bytes no_tags = adobe;  // a right header over an empty tag table: lcms2 can make nothing of it
  // Bytes 128 to 131 are the ICC tag count. Zeroing them leaves a valid header with no tags.
  no_tags[128] = no_tags[129] = no_tags[130] = no_tags[131] = 0;
  Bytes bad_crc = support::WithPngChunk(png, "eXIf", good);
  // The PNG signature is 8 bytes, IHDR is 25, and eXIf's length and type are 8, followed by the
  // data. With eXIf right after IHDR, the offset is the first byte of its CRC.
  bad_crc[8 + 25 + 8 + good.size()] ^= 1;
  struct Case {
    const char* name;
    Bytes file;
    // A reference to `jpeg`, `png` or `grey_jpeg`, all of which outlive `cases`.
    const Bytes& stored;
  };
  // Each case pairs a damaged file with the untagged bytes whose thumbnail it must match exactly.
  const Case cases[] = {
      {"orientation 0", exif(support::ExifTiff(0)), jpeg},
      {"orientation 9", exif(support::ExifTiff(9)), jpeg},
      {"orientation 262, 6 in its low byte", exif(Patched(good, 18, 262)), jpeg},
      {"orientation as a LONG", exif(Patched(good, 12, 4)), jpeg},
      {"two orientations in one entry", exif(Patched(good, 14, 2)), jpeg},
      {"IFD0 past the end", exif(Patched(good, 4, 200)), jpeg},
      {"IFD0 inside the header", exif(Patched(good, 4, 2)), jpeg},
      {"cut in the middle of the entry", exif(Bytes(good.begin(), good.begin() + 16)), jpeg},
      {"byte order II then MM", exif(Patched(good, 0, 'I' | 'M' << 8)), jpeg},
      {"not 42", exif(Patched(good, 2, 43)), jpeg},
      {"orientation only in IFD1, which loops", exif(OrientationBehindALoop()), jpeg},
      {"profile piece 2 of 3 missing", icc(jpeg, {pieces[0], pieces[2]}), jpeg},
      {"profile pieces out of order", icc(jpeg, {pieces[1], pieces[0], pieces[2]}), jpeg},
      {"profile piece repeated", icc(jpeg, {pieces[0], pieces[0], pieces[1], pieces[2]}), jpeg},
      {"profile announcing four pieces", icc(jpeg, support::IccSegments(adobe, 200, 4)), jpeg},
      {"profile over 4 MiB", icc(jpeg, support::IccSegments(too_big)), jpeg},
      {"profile lcms2 refuses", icc(jpeg, support::IccSegments(no_tags)), jpeg},
      {"profile of CMYK on an RGB picture",
       icc(jpeg, support::IccSegments(support::RotatedInkCmykProfile())), jpeg},
      {"profile of RGB on a grey picture", icc(grey_jpeg, support::IccSegments(adobe)), grey_jpeg},
      {"PNG eXIf of orientation 9", support::WithPngChunk(png, "eXIf", support::ExifTiff(9)), png},
      {"PNG eXIf failing its CRC", bad_crc, png},
      {"PNG iCCP that lcms2 refuses",
       support::WithPngChunk(png, "iCCP", support::IccpChunkData(no_tags)), png},
      {"PNG iCCP of grey on a colour picture",
       support::WithPngChunk(png, "iCCP", support::IccpChunkData(support::LinearGreyProfile())),
       png},
  };
  // Damaged metadata must be passed over silently. Anything the decoder or its libraries print to
  // stderr is captured and must be empty at the end.
  testing::internal::CaptureStderr();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Size full{0, 0};
    // `full` must stay 40 x 30 in every case, so no damaged orientation may swap the sides.
    const platform::Image thumb = Thumbnail(c.file, 20, &full);
    // 40 x 30 to 20 wide gives 20 x 15 for both files. Exact pixel equality shows the damaged
    // metadata was ignored entirely.
    const platform::Image want = Thumbnail(c.stored, 20);
    ASSERT_FALSE(want.empty());
    EXPECT_EQ(full.width, 40);
    EXPECT_EQ(full.height, 30);
    EXPECT_EQ(thumb.width, want.width);
    EXPECT_TRUE(thumb.pixels == want.pixels);
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace
}  // namespace gallery
