// Picture fixtures built in code, a few pixels wide: images, and files of every format the
// program reads, written by hand (BMP) or by the libraries' own writers (PNG, GIF, JPEG).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <vector>

#include "platform/image/image.h"

namespace support {

using Bytes = std::vector<std::uint8_t>;

// ---- Images -------------------------------------------------------------------------------

// An image of one colour; `alpha` is used only for 4 channels.
platform::Image SolidImage(int width, int height, int channels, std::uint8_t blue,
                           std::uint8_t green, std::uint8_t red, std::uint8_t alpha = 255);
// An image whose every byte follows from its position, so that rows, columns and channels are
// all told apart: byte = (x * 40 + y * 70 + channel * 90) % 256.
platform::Image PatternImage(int width, int height, int channels);
// The bytes of the pixel at (x, y): 3 or 4 of them.
std::vector<std::uint8_t> PixelAt(const platform::Image& image, int x, int y);
// Expected pixels written as colours: 0xRRGGBB to blue, green, red bytes, and 0xAARRGGBB to
// blue, green, red, alpha bytes.
Bytes BgrPixels(std::initializer_list<std::uint32_t> colours);
Bytes BgraPixels(std::initializer_list<std::uint32_t> colours);

// ---- BMP, header byte by header byte ----------------------------------------------------

struct BmpSpec {
  int header_size = 40;  // 12 (core), 16..64 (OS/2 2.x, 64 in full), 40, 52, 56, 108, 124
  int width = 0;
  int height = 0;  // negative for top-down
  int bpp = 24;
  std::uint32_t compression = 0;              // 0 RGB, 1 RLE8, 2 RLE4, 3 BITFIELDS
  std::array<std::uint32_t, 3> masks{};       // red, green, blue; written for BITFIELDS
  std::vector<std::uint32_t> palette;         // 0xRRGGBB, written in the file's entry size
  std::uint32_t colours_used = 0;             // biClrUsed; 0 writes 0
  Bytes pixels;                               // exactly as stored: rows with their padding, or RLE
  std::optional<std::uint32_t> pixel_offset;  // default: right after the palette
  std::uint16_t reserved1 = 0;
  std::uint16_t reserved2 = 0;
};
Bytes MakeBmp(const BmpSpec& spec);
// A BMP of `pixels` as stored, with a palette of red, green, blue and a dark grey at 8 bits or
// fewer, and for bit fields (compression 3) the masks of 5-6-5 at 16 bits, 8-8-8 above.
Bytes SimpleBmp(int header_size, int width, int height, int bpp, std::uint32_t compression,
                Bytes pixels);
// A 24-bit bottom-up BMP of a 3-channel image.
Bytes EncodeBmp24(const platform::Image& image);

// ---- PNG, with libpng's writer ----------------------------------------------------------

enum class PngColour { kGrey = 0, kRgb = 2, kPalette = 3, kGreyAlpha = 4, kRgba = 6 };

struct PngSpec {
  int width = 0;
  int height = 0;
  PngColour colour = PngColour::kRgb;
  int bit_depth = 8;
  bool interlaced = false;
  // Samples row by row, each pixel's channels in PNG order (grey, RGB, index, grey+alpha,
  // RGBA), one value per sample whatever the bit depth; the writer packs them.
  std::vector<std::uint16_t> samples;
  std::vector<std::uint32_t> palette;                              // 0xRRGGBB
  std::vector<std::uint8_t> palette_alpha;                         // tRNS for a palette picture
  std::optional<std::array<std::uint16_t, 3>> transparent_colour;  // tRNS: grey uses [0]
};
Bytes MakePng(const PngSpec& spec);
// An 8-bit RGB or RGBA PNG of a 3- or 4-channel image.
Bytes EncodePng(const platform::Image& image);

// ---- GIF, with giflib's writer ----------------------------------------------------------

struct GifFrame {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  bool interlaced = false;
  std::vector<std::uint8_t> indices;         // width * height, rows top to bottom
  std::vector<std::uint32_t> local_palette;  // 0xRRGGBB; empty: use the global one
  int transparent_index = -1;                // -1: no graphics control extension
};

struct GifSpec {
  int screen_width = 0;
  int screen_height = 0;
  std::vector<std::uint32_t> global_palette;  // 0xRRGGBB; empty: no global colour map
  std::vector<GifFrame> frames;
  // Above 0: after writing, the global colour map is cut down to this many entries (a power of
  // two), so that larger indices in the frames have no colour.
  int global_palette_keep = 0;
};
Bytes MakeGif(const GifSpec& spec);

// ---- JPEG, with libjpeg's writer --------------------------------------------------------

enum class JpegColour {
  kGrey,   // samples: 1 per pixel
  kYCbCr,  // samples: R, G, B
  kCmyk,   // samples: C, M, Y, K as stored
  kYcck,   // samples: C, M, Y, K as stored; libjpeg transforms them to YCCK
};

// One scan of a progressive file: the components (indices in the frame) and the coefficients
// Ss..Se, from bit position Ah to Al.
struct JpegScan {
  std::vector<int> components;
  int ss = 0, se = 0, ah = 0, al = 0;
};

struct JpegSpec {
  int width = 0;
  int height = 0;
  JpegColour colour = JpegColour::kYCbCr;
  std::vector<std::uint8_t> samples;
  int quality = 95;
  bool progressive = false;
  int restart_interval = 0;          // in MCUs; 0: none
  bool adobe_marker = true;          // CMYK and YCCK only: false leaves the Adobe marker out
  bool full_chroma = false;          // 1x1 sampling for every component
  std::vector<JpegScan> scans = {};  // progressive: this script instead of libjpeg's simple one
};
Bytes MakeJpeg(const JpegSpec& spec);

// ---- Metadata: EXIF orientation and ICC profiles, put into files made above -----------------

// A little-endian (or big-endian) TIFF structure as EXIF stores it: IFD0 holding one Orientation
// entry, a SHORT of `orientation`.
Bytes ExifTiff(int orientation, bool big_endian = false);
// The body of a JPEG APP1 Exif segment: "Exif\0\0", then `tiff`.
Bytes ExifSegmentBody(const Bytes& tiff);

struct JpegSegment {
  std::uint8_t marker;  // 0xE1 for APP1, 0xE2 for APP2
  Bytes body;           // after the length
};
// `jpeg` with `segments` put right after its SOI marker, in order.
Bytes WithJpegSegments(const Bytes& jpeg, const std::vector<JpegSegment>& segments);
// APP2 ICC_PROFILE segments carrying `profile` in pieces of at most `piece` bytes, numbered in
// order; `count` above 0 announces that count instead of the true one.
std::vector<JpegSegment> IccSegments(const Bytes& profile, std::size_t piece = 65519,
                                     int count = 0);

// `png` with a chunk of type `type` (four letters) and a correct CRC, right after IHDR, or right
// before IEND when `after_data`.
Bytes WithPngChunk(const Bytes& png, const char* type, const Bytes& data, bool after_data = false);
// The data of an iCCP chunk: a name, the compression method and the deflated profile.
Bytes IccpChunkData(const Bytes& profile);

// Profiles made with lcms2, saved as ICC files would hold them.
// Adobe RGB (1998): its primaries, D65 white, gamma 563/256.
Bytes AdobeRgbProfile();
// Grey with a linear tone scale, D50 white: mid-grey of sRGB is about 55 in it.
Bytes LinearGreyProfile();
// An output CMYK profile whose inks are not the usual ones: as sRGB, red = (1 - M)(1 - K),
// green = (1 - Y)(1 - K), blue = (1 - C)(1 - K), for ink amounts 0 (none) to 1 (full). The
// conversion that ignores profiles puts cyan against red instead, so the two are told apart.
Bytes RotatedInkCmykProfile();
// `image` (3 or 4 channels, sRGB) converted into an RGB or grey `profile`'s numbers, alpha kept;
// for a grey profile the image should be grey, and gets the grey in all three channels.
platform::Image FromSrgb(const platform::Image& image, const Bytes& profile);
// `image` (3 or 4 channels) converted from an RGB `profile` to sRGB, relative colorimetric as the
// program converts, with lcms2's own calls; empty when lcms2 refuses the profile.
platform::Image ToSrgb(const platform::Image& image, const Bytes& profile);
// Whether lcms2, left to itself, opens `profile` and makes a transform from it to sRGB.
bool LcmsTakes(const Bytes& profile);

// Adobe RGB with a tag of 4 KiB of text written after its colour tags, so that a cut in the
// middle of it, or a lie about that last tag, still leaves lcms2 all the colour it needs.
Bytes AdobeRgbProfileWithNotes();
// An RGB profile of lookup tables (a version 2 lut16, "mft2"): a 17-point grid that takes each
// channel through a steep curve, value^power, before reading the result as sRGB. Averaging pixels
// before or after it gives far apart results.
Bytes SteepTableProfile(double power = 3);

// A whole profile and the ways it may come damaged, for JPEG and PNG alike: each case's bytes as
// the file carries them, and whether a browser takes it.
struct ProfileCase {
  const char* name;
  Bytes bytes;
  bool whole;
  bool lcms2_alone_takes;  // lcms2 makes a transform from the bytes as they are
};
// `profile` must hold at least two tags, its last one past its middle (AdobeRgbProfileWithNotes).
std::vector<ProfileCase> ProfileCases(const Bytes& profile);

}  // namespace support
