// PNG through libpng's sequential reader, from memory, expanded to 8-bit blue-green-red(-alpha).
#include <csetjmp>
#include <cstring>
#include <new>
#include <utility>

#include <png.h>

#include "platform/codecs/codecs.h"
#include "platform/codecs/colour.h"
#include "platform/codecs/picture_metadata.h"
#include "platform/codecs/row_collector.h"

namespace platform {
namespace {

// libpng's own default, stated here so a change of distribution default cannot widen it. The
// budget bounds the area; this bounds a side before libpng sizes its row buffers.
constexpr png_uint_32 kMaxSide = 1000000;
// What one picture may make libpng walk. Rows are read one at a time, so the decode budget
// alone let a 9.7 MB file of 100000 x 100000 grey zeros through, and that took 55 s: deflate
// packs such rows a thousand to one. Inflating and unfiltering cost here about 2.4 ns a byte of
// the file's samples and expanding and resizing about 1 ns a pixel (3 for the cubic), so these
// hold any one picture to about 3 s. Neither refuses a real picture: 2^28 pixels is 16384 x
// 16384, more than a whole-Earth map of 21600 x 10800, and the samples allow that many at 8-bit
// RGB, 200 million with alpha, 100 million at 16 bits with alpha.
constexpr std::uint64_t kMaxPixels = std::uint64_t{1} << 28;
constexpr std::uint64_t kMaxSampleBytes = 3 * kMaxPixels;

// Chunks that libpng would hold whole in memory, sized by their length field before their bytes
// are there, and that nothing here reads: the texts, eXIf (read from the file's bytes instead),
// suggested palettes and calibrations. libpng 1.6.39 zeroes such a buffer whatever its limits say,
// so a 170-byte file whose tEXt claimed 1.6 GB took 1.6 GB. Skipped, they are read past a few
// bytes at a time, and a length that lies ends the decode at the end of the data.
constexpr png_byte kSkippedChunks[] = {'t', 'E', 'X', 't', 0,   'z', 'T', 'X', 't', 0,   'i', 'T',
                                       'X', 't', 0,   'e', 'X', 'I', 'f', 0,   's', 'P', 'L', 'T',
                                       0,   'p', 'C', 'A', 'L', 0,   's', 'C', 'A', 'L', 0};
// The ancillary chunks libpng may still hold (there are no texts or unknown chunks kept), a
// bound of its own besides.
constexpr png_uint_32 kMaxHeldChunks = 32;

struct PngInput {
  std::span<const std::uint8_t> data;
  std::size_t pos = 0;
};

void ReadFromMemory(png_structp png, png_bytep out, png_size_t length) {
  auto* in = static_cast<PngInput*>(png_get_io_ptr(png));
  if (length > in->data.size() - in->pos) {
    png_error(png, "truncated");
  }
  std::memcpy(out, in->data.data() + in->pos, length);
  in->pos += length;
}

[[noreturn]] void JumpOnError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void IgnoreWarning(png_structp, png_const_charp) {}

struct PngRead {
  png_structp png = nullptr;
  png_infop info = nullptr;
  PngInput input;
  const DecodeRequest* request = nullptr;
  PictureFacts* facts = nullptr;
  RowSink* sink = nullptr;
  int orientation = 1;  // read from the file's bytes before libpng starts
  // One row, or every row of an interlaced picture: libpng fills those in over seven passes.
  std::vector<std::uint8_t> pixels;
  std::vector<png_bytep> rows;
  ~PngRead() {
    if (png != nullptr) {
      png_destroy_read_struct(&png, &info, nullptr);
    }
  }
};

bool Stopped(const PngRead& s) {
  return s.request->stop != nullptr && s.request->stop->load(std::memory_order_relaxed);
}

// Sizes the row buffers once the sink has accepted the picture.
bool BeginRows(PngRead& s, png_uint_32 width, png_uint_32 height, int channels, bool whole) {
  const std::uint64_t row_bytes = std::uint64_t{width} * static_cast<std::uint64_t>(channels);
  const std::uint64_t held = whole ? row_bytes * height : row_bytes;
  if (held > s.request->budget_bytes ||
      !s.sink->begin(static_cast<int>(width), static_cast<int>(height), channels)) {
    return false;
  }
  s.pixels.resize(static_cast<std::size_t>(held));
  s.rows.resize(whole ? height : 1);
  for (std::size_t y = 0; y < s.rows.size(); ++y) {
    s.rows[y] = s.pixels.data() + y * row_bytes;
  }
  return true;
}

// Reports the stored size, the orientation and an iCCP profile that fits the picture and is
// whole, then asks the target size. libpng has already checked the profile's header and dropped
// one of the wrong colour space.
void TellFacts(PngRead& s) {
  PictureFacts& facts = *s.facts;
  facts.width = static_cast<int>(png_get_image_width(s.png, s.info));
  facts.height = static_cast<int>(png_get_image_height(s.png, s.info));
  facts.orientation = s.orientation;
  png_charp name = nullptr;
  int compression = 0;
  png_bytep profile = nullptr;
  png_uint_32 length = 0;
  if (png_get_iCCP(s.png, s.info, &name, &compression, &profile, &length) != 0 &&
      profile != nullptr) {
    std::span<const std::uint8_t> bytes(profile, length);
    bytes = bytes.first(WholeProfileSize(bytes));
    const bool colour = (png_get_color_type(s.png, s.info) & PNG_COLOR_MASK_COLOR) != 0;
    if (ProfileColourSpace(bytes) == (colour ? ProfileSpace::kRgb : ProfileSpace::kGrey)) {
      facts.icc_profile.assign(bytes.begin(), bytes.end());
    }
  }
  static_cast<void>(AskTarget(*s.request, facts));  // PNG rows always come as stored
}

bool DecodePngInto(PngRead& s) {
  s.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, JumpOnError, IgnoreWarning);
  if (s.png == nullptr) {
    return false;
  }
  s.info = png_create_info_struct(s.png);
  if (s.info == nullptr) {
    return false;
  }
  if (setjmp(png_jmpbuf(s.png))) {
    return false;
  }
  png_set_read_fn(s.png, &s.input, ReadFromMemory);
  png_set_user_limits(s.png, kMaxSide, kMaxSide);
  png_set_keep_unknown_chunks(s.png, PNG_HANDLE_CHUNK_NEVER, kSkippedChunks,
                              static_cast<int>(sizeof kSkippedChunks / 5));
  // The one chunk read here that libpng holds whole is the profile: no chunk it keeps may take
  // more than a profile may be, deflated or inflated.
  png_set_chunk_malloc_max(s.png, kMaxProfileBytes);
  png_set_chunk_cache_max(s.png, kMaxHeldChunks);
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
  // Only in the fuzzer: let mutated bytes reach the pixels without fixing every checksum.
  png_set_crc_action(s.png, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);
#ifdef PNG_IGNORE_ADLER32  // a build option of later libpngs, which Debian 13 leaves out
  png_set_option(s.png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
#endif
#endif
  png_read_info(s.png, s.info);
  const std::uint64_t pixels =
      std::uint64_t{png_get_image_width(s.png, s.info)} * png_get_image_height(s.png, s.info);
  // The rows as stored, before any expansion.
  const std::uint64_t sample_bytes =
      std::uint64_t{png_get_rowbytes(s.png, s.info)} * png_get_image_height(s.png, s.info);
  if (pixels > kMaxPixels || sample_bytes > kMaxSampleBytes) {
    return false;
  }
  TellFacts(s);
  // Palette, low-depth grey and tRNS become 8-bit samples and an alpha channel.
  png_set_expand(s.png);
  png_set_scale_16(s.png);
  png_set_gray_to_rgb(s.png);
  png_set_bgr(s.png);
  const int passes = png_set_interlace_handling(s.png);
  const bool interlaced = passes > 1;
  png_read_update_info(s.png, s.info);
  const png_uint_32 width = png_get_image_width(s.png, s.info);
  const png_uint_32 height = png_get_image_height(s.png, s.info);
  const int channels = png_get_channels(s.png, s.info);
  if ((channels != 3 && channels != 4) || png_get_bit_depth(s.png, s.info) != 8 ||
      png_get_rowbytes(s.png, s.info) != std::size_t{width} * channels ||
      !BeginRows(s, width, height, channels, interlaced)) {
    return false;
  }
  if (interlaced) {
    // png_read_image's own loop, with room to stop between rows.
    for (int pass = 0; pass < passes; ++pass) {
      for (png_uint_32 y = 0; y < height; ++y) {
        if (Stopped(s)) {
          return false;
        }
        png_read_row(s.png, s.rows[y], nullptr);
      }
    }
    for (png_bytep row : s.rows) {
      s.sink->row(row);
    }
  } else {
    for (png_uint_32 y = 0; y < height; ++y) {
      if (Stopped(s)) {
        return false;
      }
      png_read_row(s.png, s.rows[0], nullptr);
      s.sink->row(s.rows[0]);
    }
  }
  // No png_read_end: the picture is complete, and trailing chunks should not spoil it.
  return true;
}

}  // namespace

bool DecodePngRows(std::span<const std::uint8_t> data, const DecodeRequest& request,
                   PictureFacts& facts, RowSink& sink) {
  if (!LooksLikePng(data)) {
    return false;
  }
  try {
    PngRead s;
    s.input.data = data;
    s.request = &request;
    s.facts = &facts;
    s.sink = &sink;
    s.orientation = ReadPngOrientation(data);
    return DecodePngInto(s);
  } catch (const std::bad_alloc&) {
    return false;
  }
}

std::optional<Image> DecodePng(std::span<const std::uint8_t> data, std::uint64_t budget_bytes) {
  return DecodeWhole(budget_bytes,
                     [&](const DecodeRequest& request, PictureFacts& facts, RowSink& sink) {
                       return DecodePngRows(data, request, facts, sink);
                     });
}

}  // namespace platform
