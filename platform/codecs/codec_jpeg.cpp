// JPEG decoding through the libjpeg API: from memory to blue-green-red, row by row.
#include <algorithm>
#include <climits>
#include <csetjmp>
#include <cstdio>
#include <new>
#include <optional>
#include <utility>

#include <jpeglib.h>

#include "platform/codecs/codec_jpeg_scans.h"
#include "platform/codecs/codec_jpeg_trap.h"
#include "platform/codecs/codecs.h"
#include "platform/codecs/colour.h"
#include "platform/codecs/picture_metadata.h"
#include "platform/codecs/row_collector.h"

namespace platform {
namespace {

// How many times the reduced size a DCT-scaled decode must keep (see ScaleDenominator).
constexpr std::uint64_t kScaleMargin = 3;
constexpr std::uint64_t kWorkMemoryFactor = 3;
constexpr std::uint64_t kWorkMemorySlack = std::uint64_t{64} << 20;

std::uint8_t ScaleByte(unsigned a, unsigned b) {
  return static_cast<std::uint8_t>((a * b + 127) / 255);
}

struct JpegRead {
  jpeg_decompress_struct info{};
  JpegTrap trap{};
  jpeg_progress_mgr progress{};
  int charged_scan = 0;  // the last scan whose blocks were counted
  std::uint64_t block_visits = 0;
  const DecodeRequest* request = nullptr;
  PictureFacts* facts = nullptr;
  RowSink* sink = nullptr;
  std::uint64_t work_bytes = 0;  // what libjpeg may allocate for itself
  bool cmyk = false;
  bool adobe = false;                 // an Adobe marker came before the frame
  JpegMetadata metadata;              // read from the file's bytes before libjpeg starts
  std::optional<CmykConverter> inks;  // CMYK through the file's profile, when it has a good one
  std::vector<std::uint8_t> cmyk_row;
  std::vector<std::uint8_t> row;
  ~JpegRead() { jpeg_destroy_decompress(&info); }  // safe on a zeroed or destroyed struct
};

// Called by libjpeg while it reads scans (once a row of blocks) and while it hands out rows.
void WatchWork(j_common_ptr common) {
  if (!common->is_decompressor) {
    return;
  }
  auto* s = static_cast<JpegRead*>(common->client_data);
  const jpeg_decompress_struct& info = s->info;
  if (s->request->stop != nullptr && s->request->stop->load(std::memory_order_relaxed)) {
    JumpToTrap(common);
  }
  if (info.input_scan_number > kMaxScans) {
    JumpToTrap(common);
  }
  if (info.input_scan_number != s->charged_scan) {
    s->charged_scan = info.input_scan_number;
    s->block_visits += ScanBlocks(info);
    if (s->block_visits > kMaxBlockVisits) {
      JumpToTrap(common);
    }
  }
}

// A progressive file sends the first coefficients of every block in its first scans and then
// refines the rest, which a decode shrunk to 1/8 never reads: reads the scans it needs, then
// starts the one output pass. Smoothing is off: it only guesses coefficients still missing,
// which that decode does not read. Should libjpeg see the file otherwise than ScansToRead did,
// it reads on to the end and smooths as a whole decode does.
void ReadScans(JpegRead& s, int scans) {
  for (;;) {
    WatchWork(reinterpret_cast<j_common_ptr>(&s.info));
    const int got = jpeg_consume_input(&s.info);
    if (got == JPEG_SCAN_COMPLETED && s.info.input_scan_number >= scans) {
      break;
    }
    if (got == JPEG_REACHED_EOI || got == JPEG_SUSPENDED) {
      s.info.do_block_smoothing = TRUE;
      break;
    }
  }
  jpeg_start_output(&s.info, s.info.input_scan_number);
}

// The DCT scale to decode at. At 1/8 each pixel is the mean of an 8 x 8 block (the DC term), so
// a box that is a whole multiple of 8 on both axes is averaged exactly from it. Otherwise the
// largest scale (1/8, 1/4, 1/2) that keeps at least three times the reduced size on both axes:
// the blocks an output pixel only partly covers count by their mean, and with just twice the
// size they weigh so much that textured pictures fell below 40 dB against a full decode; three
// times costs no measurable time. What is left is averaged by the caller. libjpeg rounds a
// scaled side up.
unsigned ScaleDenominator(const JpegRead& s, Size reduced) {
  if (reduced.width <= 0 || reduced.height <= 0) {
    return 1;
  }
  const std::uint64_t full_width = s.info.image_width;
  const std::uint64_t full_height = s.info.image_height;
  const std::uint64_t width = static_cast<std::uint64_t>(reduced.width);
  const std::uint64_t height = static_cast<std::uint64_t>(reduced.height);
  if (full_width % (8 * width) == 0 && full_height % (8 * height) == 0) {
    return 8;
  }
  for (const unsigned denominator : {8u, 4u, 2u}) {
    if ((full_width + denominator - 1) / denominator >= kScaleMargin * width &&
        (full_height + denominator - 1) / denominator >= kScaleMargin * height) {
      return denominator;
    }
  }
  return 1;
}

bool BeginRows(JpegRead& s) {
  s.facts->scale = static_cast<int>(s.info.scale_denom);
  if (!s.sink->begin(static_cast<int>(s.info.output_width), static_cast<int>(s.info.output_height),
                     3)) {
    return false;
  }
  s.row.resize(static_cast<std::size_t>(s.info.output_width) * 3);
  if (s.cmyk) {
    s.cmyk_row.resize(static_cast<std::size_t>(s.info.output_width) * 4);
  }
  return true;
}

std::uint8_t* ScanlineTarget(JpegRead& s) { return s.cmyk ? s.cmyk_row.data() : s.row.data(); }

// Reports the picture's stored size and metadata, and returns the size the caller reduces it to.
// A CMYK profile is used here, as the rows must come to RGB in any case; an RGB or grey one that
// fits the picture goes into the facts.
Size TellFacts(JpegRead& s) {
  PictureFacts& facts = *s.facts;
  facts.width = static_cast<int>(s.info.image_width);
  facts.height = static_cast<int>(s.info.image_height);
  facts.orientation = s.metadata.orientation;
  const ProfileSpace space = ProfileColourSpace(s.metadata.icc_profile);
  if (s.cmyk) {
    if (space == ProfileSpace::kCmyk) {
      s.inks.emplace(s.metadata.icc_profile, s.adobe);
    }
  } else if (space == (s.info.jpeg_color_space == JCS_GRAYSCALE ? ProfileSpace::kGrey
                                                                : ProfileSpace::kRgb)) {
    facts.icc_profile = std::move(s.metadata.icc_profile);
  }
  return AskTarget(*s.request, facts);
}

// libjpeg-turbo writes blue-green-red itself; only CMYK needs converting here.
void DeliverRow(JpegRead& s) {
  if (s.cmyk && s.inks && s.inks->ok()) {
    s.inks->Convert(s.cmyk_row.data(), s.row.data(), s.info.output_width);
  } else if (s.cmyk) {
    // Adobe writers store CMYK inverted (255 = no ink), which is what this formula wants; plain
    // CMYK stores ink amounts, so turn those around first.
    const unsigned flip = s.adobe ? 0 : 255;
    const std::uint8_t* in = s.cmyk_row.data();
    std::uint8_t* out = s.row.data();
    const std::size_t width = s.info.output_width;
    for (std::size_t x = 0; x < width; ++x, in += 4, out += 3) {
      const unsigned k = in[3] ^ flip;
      out[0] = ScaleByte(in[2] ^ flip, k);
      out[1] = ScaleByte(in[1] ^ flip, k);
      out[2] = ScaleByte(in[0] ^ flip, k);
    }
  }
  s.sink->row(s.row.data());
}

bool DecodeJpegInto(JpegRead& s, std::span<const std::uint8_t> data) {
  s.info.err = &s.trap.mgr;
  InstallTrap(s.trap);
  if (setjmp(s.trap.jump)) {
    return false;
  }
  jpeg_create_decompress(&s.info);
  s.info.client_data = &s;
  s.progress.progress_monitor = WatchWork;
  s.info.progress = &s.progress;
  jpeg_mem_src(&s.info, data.data(), static_cast<unsigned long>(data.size()));
  if (jpeg_read_header(&s.info, TRUE) != JPEG_HEADER_OK) {
    return false;
  }
  s.info.mem->max_memory_to_use = static_cast<long>(s.work_bytes);
  // libjpeg-turbo won't convert CMYK to RGB, and Adobe stores CMYK inverted, so ask for raw CMYK.
  s.cmyk = s.info.jpeg_color_space == JCS_CMYK || s.info.jpeg_color_space == JCS_YCCK;
  // Taken now, as libjpeg takes the colour space: one met later, among or after the scans, would
  // be seen by a decode that reads the whole file and missed by one that stops early.
  s.adobe = s.info.saw_Adobe_marker;
  s.info.out_color_space = s.cmyk ? JCS_CMYK : JCS_EXT_BGR;
  const Size reduced = TellFacts(s);
  s.info.scale_num = 1;
  s.info.scale_denom = ScaleDenominator(s, reduced);
  // The sink sizes (or refuses) its rows before libjpeg allocates anything of the picture's.
  jpeg_calc_output_dimensions(&s.info);
  if (s.info.output_components != (s.cmyk ? 4 : 3) || s.info.output_width == 0 ||
      s.info.output_height == 0 || !BeginRows(s)) {
    return false;
  }
  const int scans = s.info.progressive_mode ? ScansToRead(s.info, data) : 0;
  if (scans > 0) {
    s.info.buffered_image = TRUE;
    s.info.do_block_smoothing = FALSE;
  }
  jpeg_start_decompress(&s.info);
  if (scans > 0) {
    ReadScans(s, scans);
  }
  while (s.info.output_scanline < s.info.output_height) {
    JSAMPROW row = ScanlineTarget(s);
    if (jpeg_read_scanlines(&s.info, &row, 1) != 1) {
      return false;
    }
    DeliverRow(s);
  }
  // No jpeg_finish_decompress: every row is here, and junk after the last scan should not
  // throw the picture away.
  return true;
}

// Working memory libjpeg may take when the whole picture is decoded: mostly the coefficients a
// progressive picture keeps (up to 8 bytes a pixel for CMYK at full resolution, against 3 of
// output).
std::uint64_t WholePictureWork(std::uint64_t budget_bytes) {
  return std::min<std::uint64_t>(budget_bytes, LONG_MAX / 4) * kWorkMemoryFactor + kWorkMemorySlack;
}

bool RunJpegDecode(std::span<const std::uint8_t> data, const DecodeRequest& request,
                   PictureFacts& facts, RowSink& sink, std::uint64_t work_bytes) {
  if (data.empty()) {
    return false;
  }
  try {
    JpegRead s;
    s.request = &request;
    s.facts = &facts;
    s.sink = &sink;
    s.work_bytes = work_bytes;
    s.metadata = ReadJpegMetadata(data);
    return DecodeJpegInto(s, data);
  } catch (const std::bad_alloc&) {
    return false;
  }
}

}  // namespace

std::optional<Image> DecodeJpeg(std::span<const std::uint8_t> data, std::uint64_t budget_bytes) {
  return DecodeWhole(
      budget_bytes, [&](const DecodeRequest& request, PictureFacts& facts, RowSink& sink) {
        return RunJpegDecode(data, request, facts, sink, WholePictureWork(budget_bytes));
      });
}

bool DecodeJpegRows(std::span<const std::uint8_t> data, const DecodeRequest& request,
                    PictureFacts& facts, RowSink& sink) {
  // Rows are the sink's to count; libjpeg's own memory, chiefly the coefficients of a
  // progressive picture, is held to the budget.
  return RunJpegDecode(data, request, facts, sink,
                       std::min<std::uint64_t>(request.budget_bytes, LONG_MAX / 4));
}

}  // namespace platform
