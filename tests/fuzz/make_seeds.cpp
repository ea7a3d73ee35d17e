// Writes a small seed corpus for decode_fuzzer: a few files of every format and variant the
// decoders handle, made with the test fixtures. Usage: make_seeds OUT_FOLDER
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/fixtures.h"

namespace {

using support::Bytes;

// Writes the bytes exactly as given, in binary mode, replacing any file of the same name.
// Rerunning over the same folder therefore refreshes the corpus rather than growing it.
void Save(const std::filesystem::path& folder, const std::string& name, const Bytes& bytes) {
  std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// Uses a linear congruential generator, so the same seed always gives the same bytes and the
// corpus is reproducible. Bits 16 and up are kept because the low bits of such a generator repeat
// quickly. For seed 1 the state becomes 1103527590, then 1103527590 >> 16 = 16838, and 16838 % 256
// gives 198.
std::vector<std::uint8_t> Noise(std::size_t n, std::uint32_t seed, int modulo) {
  std::vector<std::uint8_t> out(n);
  for (std::uint8_t& v : out) {
    seed = seed * 1103515245 + 12345;
    v = static_cast<std::uint8_t>((seed >> 16) % modulo);
  }
  return out;
}

// Each call varies the header, bit depth, height sign or compression of one small bitmap, and the
// file name records the variant. The 8-bit and core seeds use Noise modulo 4, which keeps every
// pixel byte below four.
void BmpSeeds(const std::filesystem::path& dir) {
  const auto make = support::SimpleBmp;
  Save(dir, "bmp1.bmp", make(40, 5, 3, 1, 0, Noise(12, 1, 256)));
  Save(dir, "bmp4_topdown.bmp", make(40, 5, -3, 4, 0, Noise(12, 2, 256)));
  Save(dir, "bmp8.bmp", make(40, 5, 3, 8, 0, Noise(24, 3, 4)));
  Save(dir, "bmp16.bmp", make(40, 3, 2, 16, 0, Noise(16, 4, 256)));
  Save(dir, "bmp16_fields.bmp", make(40, 3, 2, 16, 3, Noise(16, 5, 256)));
  Save(dir, "bmp16_v4.bmp", make(108, 3, 2, 16, 3, Noise(16, 6, 256)));
  Save(dir, "bmp24.bmp", make(40, 3, 2, 24, 0, Noise(24, 7, 256)));
  Save(dir, "bmp32_v5.bmp", make(124, 3, -2, 32, 3, Noise(24, 8, 256)));
  Save(dir, "bmp32_v3.bmp", make(56, 2, 2, 32, 0, Noise(16, 9, 256)));
  Save(dir, "bmp_core.bmp", make(12, 3, 2, 8, 0, Noise(8, 10, 4)));
  Save(dir, "bmp_os2.bmp", make(64, 3, 2, 4, 0, Noise(8, 11, 256)));
  Save(dir, "bmp_os2_short.bmp", make(16, 3, 2, 24, 0, Noise(24, 12, 256)));
  Save(dir, "bmp_rle8.bmp",
       make(40, 5, 3, 8, 1, {2, 1, 0, 3, 2, 3, 0, 0, 0, 0, 0, 2, 1, 1, 1, 2, 0, 1}));
  Save(dir, "bmp_rle4.bmp", make(40, 5, 2, 4, 2, {5, 0x12, 0, 0, 0, 3, 0x31, 0x20, 0, 1}));
}

void PngSeeds(const std::filesystem::path& dir) {
  using support::PngColour;
  // Builds one PNG spec filled with noise. Channels is the number of samples per pixel, so it must
  // agree with the colour type given.
  auto make = [](int w, int h, PngColour colour, int depth, bool interlaced, int channels) {
    support::PngSpec s;
    s.width = w;
    s.height = h;
    s.colour = colour;
    s.bit_depth = depth;
    s.interlaced = interlaced;
    // Clamps each sample to the highest value the format can hold. Palette images stop at 4, which
    // matches the five palette entries below. Other images use the bit depth: depth 2 gives 3, and
    // depth 16 gives 65535.
    const int max = colour == PngColour::kPalette ? 4 : (1 << depth) - 1;
    for (const std::uint8_t v : Noise(static_cast<std::size_t>(w * h * channels), 20, 256)) {
      // Multiplying by 257 stretches a noise byte across 16 bits before the modulo. At depth 16,
      // 255 becomes 65535. At depth 1, 257 is odd, so the result keeps the parity of v.
      s.samples.push_back(static_cast<std::uint16_t>(v * 257 % (max + 1)));
    }
    if (colour == PngColour::kPalette) {
      s.palette = {0xFF0000, 0x00FF00, 0x0000FF, 0x102030, 0xFFFFFF};
      // Only the first two palette entries carry alpha (0 and 128); the other three stay opaque.
      s.palette_alpha = {0, 128};
    }
    return s;
  };
  Save(dir, "png_palette.png", support::MakePng(make(7, 5, PngColour::kPalette, 4, false, 1)));
  Save(dir, "png_grey1.png", support::MakePng(make(9, 3, PngColour::kGrey, 1, false, 1)));
  Save(dir, "png_grey2_interlaced.png", support::MakePng(make(9, 9, PngColour::kGrey, 2, true, 1)));
  // A plain 8-bit RGB image with a transparent colour key added afterwards.
  support::PngSpec keyed = make(4, 4, PngColour::kRgb, 8, false, 3);
  keyed.transparent_colour = std::array<std::uint16_t, 3>{1, 2, 3};
  Save(dir, "png_rgb_trns.png", support::MakePng(keyed));
  Save(dir, "png_rgb16.png", support::MakePng(make(3, 3, PngColour::kRgb, 16, false, 3)));
  Save(dir, "png_grey_alpha.png", support::MakePng(make(3, 3, PngColour::kGreyAlpha, 8, false, 2)));
  Save(dir, "png_rgba_interlaced.png", support::MakePng(make(11, 9, PngColour::kRgba, 8, true, 4)));
}

// One spec is changed in place between saves, so each file holds the state built up so far. The
// order of these steps decides what each seed contains.
void GifSeeds(const std::filesystem::path& dir) {
  support::GifSpec s;
  s.screen_width = 8;
  s.screen_height = 6;
  s.global_palette = {0xFF0000, 0x00FF00, 0x0000FF, 0x102030};
  s.frames.push_back({2, 1, 4, 3, false, Noise(12, 30, 4), {}, 1});
  s.frames.push_back({0, 0, 8, 6, true, Noise(48, 31, 4), {0x123456, 0x654321}, -1});
  Save(dir, "gif_animated.gif", support::MakeGif(s));
  // Drops the second frame and keeps the first one, which is then switched to interlaced.
  s.frames.resize(1);
  s.frames[0].interlaced = true;
  s.global_palette_keep = 2;
  Save(dir, "gif_interlaced_short_map.gif", support::MakeGif(s));
  // Keeps the single interlaced frame and the short colour map from the previous seed, but
  // declares a zero-sized screen.
  s.screen_width = 0;
  s.screen_height = 0;
  Save(dir, "gif_zero_screen.gif", support::MakeGif(s));
}

void JpegSeeds(const std::filesystem::path& dir) {
  using support::JpegColour;
  // At 19 x 11 neither side is a multiple of 8, so every seed has partial blocks on its right and
  // bottom edges.
  auto make = [](JpegColour colour, int components, bool progressive, int restarts) {
    support::JpegSpec s;
    s.width = 19;
    s.height = 11;
    s.colour = colour;
    s.samples = Noise(static_cast<std::size_t>(19 * 11 * components), 40, 256);
    s.quality = 75;
    s.progressive = progressive;
    s.restart_interval = restarts;
    return support::MakeJpeg(s);
  };
  Save(dir, "jpeg_ycbcr.jpg", make(JpegColour::kYCbCr, 3, false, 0));
  Save(dir, "jpeg_progressive.jpg", make(JpegColour::kYCbCr, 3, true, 0));
  Save(dir, "jpeg_restarts.jpg", make(JpegColour::kYCbCr, 3, false, 2));
  Save(dir, "jpeg_grey.jpg", make(JpegColour::kGrey, 1, false, 0));
  Save(dir, "jpeg_cmyk.jpg", make(JpegColour::kCmyk, 4, false, 0));
  Save(dir, "jpeg_ycck_progressive.jpg", make(JpegColour::kYcck, 4, true, 1));
  // Large enough to be shrunk while they decode, smooth enough to stay a few kilobytes. The
  // thumbnail's width comes from the last byte (FuzzOneInput): a byte after the end, which
  // decoders pass over, makes it 120, so that 960 x 720 goes to 1/8 exactly and 1001 x 701 to
  // 1/2 with a short last block.
  auto large = [](int width, int height, bool progressive, JpegColour colour) {
    support::JpegSpec s;
    s.width = width;
    s.height = height;
    s.colour = colour;
    s.quality = 30;
    s.progressive = progressive;
    // Greyscale has one sample per pixel; the other colour types passed here take three.
    const int channels = colour == JpegColour::kGrey ? 1 : 3;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        for (int c = 0; c < channels; ++c) {
          // The value steps once every 4 columns and every 3 rows, and each channel is offset by
          // 60. At x=8, y=6, c=1 this gives 2+2+60=64.
          s.samples.push_back(static_cast<std::uint8_t>((x / 4 + y / 3 + 60 * c) % 256));
        }
      }
    }
    Bytes jpeg = support::MakeJpeg(s);
    jpeg.push_back(0);
    return jpeg;
  };
  Save(dir, "jpeg_progressive_eighth.jpg", large(960, 720, true, JpegColour::kYCbCr));
  Save(dir, "jpeg_progressive_half.jpg", large(1001, 701, true, JpegColour::kGrey));
  Save(dir, "jpeg_half.jpg", large(1001, 701, false, JpegColour::kYCbCr));
}

// Pictures with orientation tags and colour profiles, good and damaged, so that mutations start
// from inside the EXIF and ICC parsing and the transforms.
void MetadataSeeds(const std::filesystem::path& dir) {
  // One 19 x 11 JPEG serves as the base for most seeds below. The spec is reused for the grey and
  // CMYK variants, so those changes carry forward.
  support::JpegSpec spec;
  spec.width = 19;
  spec.height = 11;
  spec.samples = Noise(19 * 11 * 3, 50, 256);
  const Bytes jpeg = support::MakeJpeg(spec);
  const Bytes adobe = support::AdobeRgbProfile();
  const auto exif = [](int orientation, bool big) {
    return support::JpegSegment{0xE1,
                                support::ExifSegmentBody(support::ExifTiff(orientation, big))};
  };
  // The profile segments together with an EXIF segment giving orientation 6.
  std::vector<support::JpegSegment> all = support::IccSegments(adobe, 150);
  all.push_back(exif(6, false));
  Save(dir, "meta_jpeg_turned_profiled.jpg", support::WithJpegSegments(jpeg, all));
  Save(dir, "meta_jpeg_orientation5_mm.jpg", support::WithJpegSegments(jpeg, {exif(5, true)}));
  // Orientation 9 lies outside the 1..8 that FuzzOneInput demands back from TiffOrientation, so
  // mutations start right at that bound.
  Save(dir, "meta_jpeg_orientation9.jpg", support::WithJpegSegments(jpeg, {exif(9, false)}));
  std::vector<support::JpegSegment> shuffled = support::IccSegments(adobe, 150);
  // Swapping the first and last profile segments stores them out of order.
  std::swap(shuffled.front(), shuffled.back());
  Save(dir, "meta_jpeg_icc_out_of_order.jpg", support::WithJpegSegments(jpeg, shuffled));
  spec.colour = support::JpegColour::kGrey;
  // Grey needs one sample per pixel, so only the first 19 x 11 noise bytes are kept.
  spec.samples.resize(19 * 11);
  Save(dir, "meta_jpeg_grey_profiled.jpg",
       support::WithJpegSegments(support::MakeJpeg(spec),
                                 support::IccSegments(support::LinearGreyProfile())));
  spec.colour = support::JpegColour::kCmyk;
  spec.samples = Noise(19 * 11 * 4, 51, 256);
  Save(dir, "meta_jpeg_cmyk_profiled.jpg",
       support::WithJpegSegments(support::MakeJpeg(spec),
                                 support::IccSegments(support::RotatedInkCmykProfile())));
  const Bytes png = support::EncodePng(support::PatternImage(9, 7, 4));
  // Profiles whole and damaged, and one of lookup tables, in both formats that carry them.
  std::vector<support::ProfileCase> profiles =
      support::ProfileCases(support::AdobeRgbProfileWithNotes());
  profiles.push_back({"table", support::SteepTableProfile(), true, true});
  // Each case is saved twice, as meta_profileN.jpg and meta_profileN.png, where N is its position
  // in the list.
  for (std::size_t i = 0; i < profiles.size(); ++i) {
    const Bytes& profile = profiles[i].bytes;
    const std::string name = "meta_profile" + std::to_string(i);
    Save(dir, name + ".jpg", support::WithJpegSegments(jpeg, support::IccSegments(profile, 1000)));
    Save(dir, name + ".png", support::WithPngChunk(png, "iCCP", support::IccpChunkData(profile)));
  }
  Save(dir, "meta_png_exif_before.png", support::WithPngChunk(png, "eXIf", support::ExifTiff(8)));
  Save(dir, "meta_png_exif_after_iccp.png",
       support::WithPngChunk(support::WithPngChunk(png, "iCCP", support::IccpChunkData(adobe)),
                             "eXIf", support::ExifTiff(3, true), true));
}

}  // namespace

// Returns 2 for a wrong argument count and 0 otherwise. The folder is created if it is missing,
// and every seed goes under a fixed name within it.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUT_FOLDER\n", argv[0]);
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  std::filesystem::create_directories(dir);
  BmpSeeds(dir);
  PngSeeds(dir);
  GifSeeds(dir);
  JpegSeeds(dir);
  MetadataSeeds(dir);
  return 0;
}
