/*
 * Builds test inputs in memory: solid and patterned platform::Image buffers, raw BGR or BGRA pixel
 * bytes, and complete BMP, PNG, GIF and JPEG files made from spec structs. BMP files are put
 * together byte by byte, so headers can carry any size, offset or reserved value. PNG, GIF and
 * JPEG files are written through libpng, giflib and libjpeg into a growing Bytes buffer. Each
 * library writer keeps the library's state in a struct whose destructor frees it, and a failure
 * gives an empty Bytes. The Encode helpers turn a BGR-ordered Image into a 24-bit BMP or an RGB or
 * RGBA PNG.
 */
#include "tests/support/fixtures.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>

namespace support {
namespace {

// Little-endian; the casts drop bits above 16, so 0x12345 gives the bytes 45 23.
void Put16(Bytes& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
// Low half first, so 0x11223344 gives 44 33 22 11.
void Put32(Bytes& out, std::uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

}  // namespace

// Stores channels in blue, green, red order and writes alpha only when there are 4 channels, so at
// least 3 channels are assumed.
platform::Image SolidImage(int width, int height, int channels, std::uint8_t blue,
                           std::uint8_t green, std::uint8_t red, std::uint8_t alpha) {
  platform::Image image = platform::MakeImage(width, height, channels);
  for (std::size_t i = 0; i < image.pixels.size(); i += static_cast<std::size_t>(channels)) {
    image.pixels[i] = blue;
    image.pixels[i + 1] = green;
    image.pixels[i + 2] = red;
    if (channels == 4) {
      image.pixels[i + 3] = alpha;
    }
  }
  return image;
}

platform::Image PatternImage(int width, int height, int channels) {
  platform::Image image = platform::MakeImage(width, height, channels);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      for (int c = 0; c < channels; ++c) {
        // Each sample is (40x + 70y + 90c) mod 256, so neighbouring pixels and channels differ.
        // For pixel (1,2), channel 1 is (40 + 140 + 90) % 256 = 14.
        image.row(y)[x * channels + c] =
            static_cast<std::uint8_t>((x * 40 + y * 70 + c * 90) % 256);
      }
    }
  }
  return image;
}

// Copies one pixel's channels in stored order; x and y are not bounds-checked.
std::vector<std::uint8_t> PixelAt(const platform::Image& image, int x, int y) {
  const std::uint8_t* p = image.row(y) + static_cast<std::size_t>(x) * image.channels;
  return std::vector<std::uint8_t>(p, p + image.channels);
}

// Each colour is 0xRRGGBB and is written as the bytes blue, green, red, the order BMP stores:
// 0x102030 gives 30 20 10.
Bytes BgrPixels(std::initializer_list<std::uint32_t> colours) {
  Bytes out;
  for (const std::uint32_t c : colours) {
    out.insert(out.end(), {static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(c >> 8),
                           static_cast<std::uint8_t>(c >> 16)});
  }
  return out;
}

// Like BgrPixels, with the top byte added as a fourth, alpha byte.
Bytes BgraPixels(std::initializer_list<std::uint32_t> colours) {
  Bytes out;
  for (const std::uint32_t c : colours) {
    out.insert(out.end(), {static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(c >> 8),
                           static_cast<std::uint8_t>(c >> 16), static_cast<std::uint8_t>(c >> 24)});
  }
  return out;
}

// ---- BMP ----

Bytes MakeBmp(const BmpSpec& spec) {
  // A 12-byte header size selects the core layout, with 16-bit width and height and 3-byte palette
  // entries. Any other size uses the 32-bit layout.
  const bool core = spec.header_size == 12;
  Bytes dib;
  if (core) {
    Put32(dib, 12);
    Put16(dib, static_cast<std::uint32_t>(spec.width));
    Put16(dib, static_cast<std::uint32_t>(spec.height));
    Put16(dib, 1);
    Put16(dib, static_cast<std::uint32_t>(spec.bpp));
  } else {
    // The full v5 layout, cut to the size asked for: every smaller header is a prefix of it.
    Put32(dib, static_cast<std::uint32_t>(spec.header_size));
    Put32(dib, static_cast<std::uint32_t>(spec.width));
    Put32(dib, static_cast<std::uint32_t>(spec.height));
    Put16(dib, 1);
    Put16(dib, static_cast<std::uint32_t>(spec.bpp));
    Put32(dib, spec.compression);
    // The image size field counts the pixel bytes as given, padding included.
    Put32(dib, static_cast<std::uint32_t>(spec.pixels.size()));
    Put32(dib, 2835);  // 72 dpi
    Put32(dib, 2835);
    Put32(dib, spec.colours_used);
    Put32(dib, 0);
    // The three mask slots sit at bytes 40 to 51, so they hold real masks only with bitfields
    // compression (3) and a header of at least 52 bytes. Otherwise they are zero.
    const bool masks_inside = spec.compression == 3 && spec.header_size >= 52;
    for (const std::uint32_t mask : spec.masks) {
      Put32(dib, masks_inside ? mask : 0);
    }
    // Pads to 124 bytes, then cuts or grows to header_size. A 40-byte header loses the mask slots,
    // and a size above 124 is zero-filled.
    dib.resize(std::max<std::size_t>(dib.size(), 124), 0);
    dib.resize(static_cast<std::size_t>(spec.header_size), 0);
  }
  Bytes after_header;
  // With a 40-byte header and bitfields, the three masks follow the header instead, before any
  // palette.
  if (spec.compression == 3 && spec.header_size == 40) {
    for (const std::uint32_t mask : spec.masks) {
      Put32(after_header, mask);
    }
  }
  // Palette entries are 0xRRGGBB written blue, green, red, plus a zero byte except in the core
  // layout.
  for (const std::uint32_t colour : spec.palette) {
    after_header.push_back(static_cast<std::uint8_t>(colour));
    after_header.push_back(static_cast<std::uint8_t>(colour >> 8));
    after_header.push_back(static_cast<std::uint8_t>(colour >> 16));
    if (!core) {
      after_header.push_back(0);
    }
  }
  // By default, pixels start right after the 14-byte file header, the DIB header, the masks and
  // the palette. With a 40-byte header and four palette entries that is 14 + 40 + 16 = 70. An
  // explicit pixel_offset can point anywhere.
  const std::uint32_t offset =
      spec.pixel_offset.value_or(static_cast<std::uint32_t>(14 + dib.size() + after_header.size()));
  Bytes file = {'B', 'M'};
  // The file size field counts everything written, including the pixels.
  Put32(file,
        static_cast<std::uint32_t>(14 + dib.size() + after_header.size() + spec.pixels.size()));
  Put16(file, spec.reserved1);
  Put16(file, spec.reserved2);
  Put32(file, offset);
  file.insert(file.end(), dib.begin(), dib.end());
  file.insert(file.end(), after_header.begin(), after_header.end());
  file.insert(file.end(), spec.pixels.begin(), spec.pixels.end());
  return file;
}

// Images of 8 bits or fewer get a fixed four-entry palette. Bitfields compression gets 5-6-5 masks
// at 16 bpp and 8-8-8 masks at other depths.
Bytes SimpleBmp(int header_size, int width, int height, int bpp, std::uint32_t compression,
                Bytes pixels) {
  BmpSpec s;
  s.header_size = header_size;
  s.width = width;
  s.height = height;
  s.bpp = bpp;
  s.compression = compression;
  s.pixels = std::move(pixels);
  if (bpp <= 8) {
    s.palette = {0xFF0000, 0x00FF00, 0x0000FF, 0x102030};
  }
  if (compression == 3) {
    s.masks = bpp == 16 ? std::array<std::uint32_t, 3>{0xF800, 0x07E0, 0x001F}
                        : std::array<std::uint32_t, 3>{0xFF0000, 0xFF00, 0xFF};
  }
  return MakeBmp(s);
}

Bytes EncodeBmp24(const platform::Image& image) {
  BmpSpec spec;
  spec.width = image.width;
  spec.height = image.height;
  // BMP rows are padded to a multiple of 4 bytes: width 5 gives 15 bytes, stored as 16.
  const std::size_t stride = (static_cast<std::size_t>(image.width) * 3 + 3) / 4 * 4;
  // Rows go bottom-up, matching the positive height MakeBmp stores.
  for (int y = image.height - 1; y >= 0; --y) {
    const std::uint8_t* row = image.row(y);
    spec.pixels.insert(spec.pixels.end(), row, row + image.stride());
    spec.pixels.resize(spec.pixels.size() + stride - image.stride(), 0);
  }
  return MakeBmp(spec);
}

// ---- PNG ----

namespace {

// Keeps libpng's structs together with the row bytes, row pointers, palette and transparent colour
// they point into, so all of these outlive the png_write calls. The destructor frees the structs.
struct PngWrite {
  png_structp png = nullptr;
  png_infop info = nullptr;
  Bytes out;
  std::vector<Bytes> packed;
  std::vector<png_bytep> rows;
  std::vector<png_color> palette;
  png_color_16 trans_colour{};
  ~PngWrite() {
    if (png != nullptr) {
      png_destroy_write_struct(&png, &info);
    }
  }
};

// libpng write callback; it appends each chunk to the Bytes set as the io pointer.
void AppendToBytes(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}
void FlushNothing(png_structp) {}

// Samples per pixel for each colour type; a palette pixel is one index.
int PngChannels(PngColour colour) {
  switch (colour) {
    case PngColour::kGrey:
    case PngColour::kPalette:
      return 1;
    case PngColour::kGreyAlpha:
      return 2;
    case PngColour::kRgb:
      return 3;
    case PngColour::kRgba:
      return 4;
  }
  return 0;
}

// spec.samples holds one value per sample in row order. 16-bit samples are stored big-endian, and
// smaller depths are packed from the high bit down.
void PackRows(PngWrite& w, const PngSpec& spec) {
  const std::size_t per_row = static_cast<std::size_t>(spec.width) * PngChannels(spec.colour);
  for (int y = 0; y < spec.height; ++y) {
    Bytes row((per_row * spec.bit_depth + 7) / 8, 0);
    for (std::size_t i = 0; i < per_row; ++i) {
      const std::uint16_t v = spec.samples[y * per_row + i];
      if (spec.bit_depth == 16) {
        row[i * 2] = static_cast<std::uint8_t>(v >> 8);
        row[i * 2 + 1] = static_cast<std::uint8_t>(v);
      } else {
        const std::size_t bit = i * spec.bit_depth;
        // At depth 2, sample 5 sits at bit 10: byte 1, shifted left by 8 - 2 - 2 = 4.
        row[bit / 8] |= static_cast<std::uint8_t>(v << (8 - spec.bit_depth - bit % 8));
      }
    }
    w.packed.push_back(std::move(row));
  }
  for (Bytes& row : w.packed) {
    // One pointer per packed row, the form png_write_image takes.
    w.rows.push_back(row.data());
  }
  for (const std::uint32_t c : spec.palette) {
    // A palette colour 0xRRGGBB becomes png_color red, green, blue.
    w.palette.push_back(
        {static_cast<png_byte>(c >> 16), static_cast<png_byte>(c >> 8), static_cast<png_byte>(c)});
  }
  if (spec.transparent_colour) {
    const auto& t = *spec.transparent_colour;
    // The first value serves as grey for grey images and as red for colour ones.
    w.trans_colour.gray = t[0];
    w.trans_colour.red = t[0];
    w.trans_colour.green = t[1];
    w.trans_colour.blue = t[2];
  }
}

bool WritePngInto(PngWrite& w, const PngSpec& spec) {
  w.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  w.info = png_create_info_struct(w.png);
  // libpng errors longjmp back here; false makes MakePng return empty, and w's destructor still
  // frees the structs.
  if (setjmp(png_jmpbuf(w.png))) {
    return false;
  }
  png_set_write_fn(w.png, &w.out, AppendToBytes, FlushNothing);
  // spec.colour is cast directly to the PNG colour type, so PngColour's values must equal libpng's
  // codes.
  png_set_IHDR(w.png, w.info, static_cast<png_uint_32>(spec.width),
               static_cast<png_uint_32>(spec.height), spec.bit_depth, static_cast<int>(spec.colour),
               spec.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (!w.palette.empty()) {
    png_set_PLTE(w.png, w.info, w.palette.data(), static_cast<int>(w.palette.size()));
  }
  // Palette alpha takes precedence over a transparent colour, so only one tRNS chunk is written.
  if (!spec.palette_alpha.empty()) {
    png_set_tRNS(w.png, w.info, spec.palette_alpha.data(),
                 static_cast<int>(spec.palette_alpha.size()), nullptr);
  } else if (spec.transparent_colour) {
    png_set_tRNS(w.png, w.info, nullptr, 0, &w.trans_colour);
  }
  png_write_info(w.png, w.info);
  png_write_image(w.png, w.rows.data());
  png_write_end(w.png, nullptr);
  return true;
}

}  // namespace

Bytes MakePng(const PngSpec& spec) {
  PngWrite w;
  PackRows(w, spec);
  if (!WritePngInto(w, spec)) {
    return {};
  }
  return std::move(w.out);
}

Bytes EncodePng(const platform::Image& image) {
  PngSpec spec;
  spec.width = image.width;
  spec.height = image.height;
  // Four channels give RGBA and any other count gives RGB. Samples are reordered from the image's
  // BGR(A) to RGB(A).
  spec.colour = image.channels == 4 ? PngColour::kRgba : PngColour::kRgb;
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      const std::uint8_t* p = image.row(y) + x * image.channels;
      spec.samples.insert(spec.samples.end(), {p[2], p[1], p[0]});
      if (image.channels == 4) {
        spec.samples.push_back(p[3]);
      }
    }
  }
  return MakePng(spec);
}

// ---- GIF ----

namespace {

// giflib output callback; returning the full length reports every byte as written.
int AppendGifBytes(GifFileType* gif, const GifByteType* data, int length) {
  auto* out = static_cast<Bytes*>(gif->UserData);
  out->insert(out->end(), data, data + length);
  return length;
}

struct MapDeleter {
  void operator()(ColorMapObject* map) const { GifFreeMapObject(map); }
};
using MapPtr = std::unique_ptr<ColorMapObject, MapDeleter>;

// giflib wants a power of two entries; the padding is black.
MapPtr MakeMap(const std::vector<std::uint32_t>& colours) {
  // No colours means no map, and giflib then writes no colour table.
  if (colours.empty()) {
    return nullptr;
  }
  // Rounds up to a power of two, at least 2: 3 colours give 4 entries, 5 give 8.
  int count = 2;
  while (count < static_cast<int>(colours.size())) {
    count *= 2;
  }
  std::vector<GifColorType> entries(static_cast<std::size_t>(count), GifColorType{0, 0, 0});
  for (std::size_t i = 0; i < colours.size(); ++i) {
    entries[i] = {static_cast<GifByteType>(colours[i] >> 16),
                  static_cast<GifByteType>(colours[i] >> 8), static_cast<GifByteType>(colours[i])};
  }
  return MapPtr(GifMakeMapObject(count, entries.data()));
}

// The order in which rows are stored: top to bottom, or for interlaced images the four GIF passes.
// The passes take every 8th row from 0, every 8th from 4, every 4th from 2, then every 2nd from 1.
// For height 5 that is 0, 4, 2, 1, 3.
std::vector<int> StoredRowOrder(int height, bool interlaced) {
  std::vector<int> order;
  if (!interlaced) {
    for (int y = 0; y < height; ++y) {
      order.push_back(y);
    }
    return order;
  }
  const int start[] = {0, 4, 2, 1};
  const int step[] = {8, 8, 4, 2};
  for (int pass = 0; pass < 4; ++pass) {
    for (int y = start[pass]; y < height; y += step[pass]) {
      order.push_back(y);
    }
  }
  return order;
}

bool WriteGif(GifFileType* gif, const GifSpec& spec) {
  // Selects GIF89a, the version that carries graphics control extensions.
  EGifSetGifVersion(gif, true);
  const MapPtr global = MakeMap(spec.global_palette);
  // Colour resolution 8 and background index 0.
  if (EGifPutScreenDesc(gif, spec.screen_width, spec.screen_height, 8, 0, global.get()) ==
      GIF_ERROR) {
    return false;
  }
  for (const GifFrame& frame : spec.frames) {
    // A graphics control block, with a delay of 10 hundredths, is written only for frames that
    // have a transparent index.
    if (frame.transparent_index >= 0) {
      GraphicsControlBlock gcb{};
      gcb.DisposalMode = DISPOSAL_UNSPECIFIED;
      gcb.DelayTime = 10;
      gcb.TransparentColor = frame.transparent_index;
      GifByteType extension[4];
      EGifGCBToExtension(&gcb, extension);
      if (EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, extension) == GIF_ERROR) {
        return false;
      }
    }
    const MapPtr local = MakeMap(frame.local_palette);
    if (EGifPutImageDesc(gif, frame.left, frame.top, frame.width, frame.height, frame.interlaced,
                         local.get()) == GIF_ERROR) {
      return false;
    }
    std::vector<GifPixelType> line(static_cast<std::size_t>(frame.width));
    // Rows go out in stored order, while frame.indices stays top-down, so each line is copied from
    // row y.
    for (const int y : StoredRowOrder(frame.height, frame.interlaced)) {
      // EGifPutLine masks the line in place, so hand it a copy.
      std::copy_n(frame.indices.begin() + static_cast<std::ptrdiff_t>(y) * frame.width, frame.width,
                  line.begin());
      if (EGifPutLine(gif, line.data(), frame.width) == GIF_ERROR) {
        return false;
      }
    }
  }
  return true;
}

}  // namespace

Bytes MakeGif(const GifSpec& spec) {
  Bytes out;
  int error = 0;
  // giflib writes through AppendGifBytes into `out`.
  GifFileType* gif = EGifOpen(&out, AppendGifBytes, &error);
  if (gif == nullptr) {
    return {};
  }
  const bool ok = WriteGif(gif, spec);
  // The file is closed even after a write failure so giflib frees its state; either failure gives
  // empty bytes.
  if (EGifCloseFile(gif, &error) == GIF_ERROR || !ok) {
    return {};
  }
  // Shrinks the global colour table to the smallest power of two that holds global_palette_keep
  // entries, removing the rest so the data after it moves up.
  if (spec.global_palette_keep > 0 && !spec.global_palette.empty()) {
    // Byte 10 holds the global map's size as 2^(n+1) entries in its low three bits; the map
    // starts at byte 13.
    int declared = 2 << (out[10] & 7);
    int bits = 0;
    // For keep 3, 2 << 0 = 2 is too small and 2 << 1 = 4 fits, so bits is 1 and 4 entries stay.
    while ((2 << bits) < spec.global_palette_keep) {
      ++bits;
    }
    out[10] = static_cast<std::uint8_t>((out[10] & ~7) | bits);
    out.erase(out.begin() + 13 + 3 * (2 << bits), out.begin() + 13 + 3 * declared);
  }
  return out;
}

// ---- JPEG ----

namespace {

// The error handler casts the error manager's pointer back to this struct, so mgr must stay the
// first member.
struct JpegWriteTrap {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
};

// Replaces libjpeg's default error exit, which ends the process, with a jump back to
// WriteJpegInto's setjmp.
[[noreturn]] void JumpBack(j_common_ptr info) {
  std::longjmp(reinterpret_cast<JpegWriteTrap*>(info->err)->jump, 1);
}

// The destructor destroys the compressor and frees the buffer libjpeg allocated, on success and on
// failure alike; info is zeroed so this also holds if creation never happened.
struct JpegMake {
  jpeg_compress_struct info{};
  JpegWriteTrap trap{};
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  std::vector<jpeg_scan_info> script;
  ~JpegMake() {
    jpeg_destroy_compress(&info);
    std::free(buffer);
  }
};

bool WriteJpegInto(JpegMake& m, const JpegSpec& spec) {
  // The error manager is installed before jpeg_create_compress, so errors during creation also
  // jump back.
  m.info.err = jpeg_std_error(&m.trap.mgr);
  m.trap.mgr.error_exit = JumpBack;
  if (setjmp(m.trap.jump)) {
    return false;
  }
  jpeg_create_compress(&m.info);
  // libjpeg allocates and grows buffer and records its length in size.
  jpeg_mem_dest(&m.info, &m.buffer, &m.size);
  m.info.image_width = static_cast<JDIMENSION>(spec.width);
  m.info.image_height = static_cast<JDIMENSION>(spec.height);
  switch (spec.colour) {
    case JpegColour::kGrey:
      m.info.input_components = 1;
      m.info.in_color_space = JCS_GRAYSCALE;
      break;
    case JpegColour::kYCbCr:
      m.info.input_components = 3;
      // kYCbCr takes RGB input, and jpeg_set_defaults then stores it as YCbCr.
      m.info.in_color_space = JCS_RGB;
      break;
    case JpegColour::kCmyk:
    case JpegColour::kYcck:
      m.info.input_components = 4;
      m.info.in_color_space = JCS_CMYK;
      break;
  }
  jpeg_set_defaults(&m.info);
  // YCCK stores the CMYK input converted. The Adobe marker choice applies only to the two
  // 4-component kinds.
  if (spec.colour == JpegColour::kYcck) {
    jpeg_set_colorspace(&m.info, JCS_YCCK);
  }
  if (spec.colour == JpegColour::kCmyk || spec.colour == JpegColour::kYcck) {
    m.info.write_Adobe_marker = spec.adobe_marker ? TRUE : FALSE;
  }
  // Every component gets 1x1 sampling, so chroma is not subsampled.
  if (spec.full_chroma) {
    for (int c = 0; c < m.info.num_components; ++c) {
      m.info.comp_info[c].h_samp_factor = 1;
      m.info.comp_info[c].v_samp_factor = 1;
    }
  }
  // TRUE forces baseline-compatible quantisation tables.
  jpeg_set_quality(&m.info, spec.quality, TRUE);
  if (spec.progressive) {
    jpeg_simple_progression(&m.info);
  }
  // A scan script given in the spec replaces the simple progression set just above.
  if (!m.script.empty()) {
    m.info.scan_info = m.script.data();
    m.info.num_scans = static_cast<int>(m.script.size());
  }
  // Counted in MCUs; 0 writes no restart markers.
  m.info.restart_interval = static_cast<unsigned>(spec.restart_interval);
  jpeg_start_compress(&m.info, TRUE);
  // Samples are interleaved components, width times components bytes to a row.
  const std::size_t stride = static_cast<std::size_t>(spec.width) * m.info.input_components;
  while (m.info.next_scanline < m.info.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(spec.samples.data() + m.info.next_scanline * stride);
    jpeg_write_scanlines(&m.info, &row, 1);
  }
  jpeg_finish_compress(&m.info);
  return true;
}

}  // namespace

Bytes MakeJpeg(const JpegSpec& spec) {
  JpegMake m;
  // Each scan's component indexes, spectral range Ss to Se, and successive approximation bits Ah
  // and Al are copied into libjpeg's scan_info form before compression starts.
  for (const JpegScan& scan : spec.scans) {
    jpeg_scan_info info{};
    info.comps_in_scan = static_cast<int>(scan.components.size());
    for (std::size_t i = 0; i < scan.components.size(); ++i) {
      info.component_index[i] = scan.components[i];
    }
    info.Ss = scan.ss;
    info.Se = scan.se;
    info.Ah = scan.ah;
    info.Al = scan.al;
    m.script.push_back(info);
  }
  if (!WriteJpegInto(m, spec)) {
    return {};
  }
  // Copies the finished file out of libjpeg's buffer; the destructor then frees that buffer.
  return Bytes(m.buffer, m.buffer + m.size);
}

}  // namespace support
