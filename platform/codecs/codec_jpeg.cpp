// JPEG through the libjpeg API: decoding from memory to blue-green-red, and the one encoder.
#include <algorithm>
#include <climits>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <new>
#include <optional>
#include <stdio.h>
#include <utility>

#include <jpeglib.h>

#include "platform/codecs/codecs.h"
#include "platform/codecs/colour.h"
#include "platform/codecs/picture_metadata.h"
#include "platform/codecs/row_collector.h"

namespace platform {
namespace {

// Progressive files of ordinary encoders have about ten scans. A crafted file can repeat scans
// by the thousand, each one walking the whole picture again; refuse such a file instead.
constexpr int kMaxScans = 100;
// What the scans of one picture may walk together, in 8 x 8 blocks of coefficients: a scan costs
// each block it covers whether or not its data says anything, so a few kilobytes of empty or
// repeated scans over a large frame held the run for most of a minute (a 2.5 MB file of
// 22000 x 22000 with a hundred refinement scans took 50 s). A refinement scan, the dearest kind,
// costs about 70 ns a block here, so this many take at most about 2.5 s. No real picture comes
// near: the standard scan scripts walk each block four to six times (a sequential file once),
// so this admits progressive pictures of over 300 million pixels, more than the coefficients the
// decode budget holds, and sequential ones of over a thousand million.
constexpr std::uint64_t kMaxBlockVisits = std::uint64_t{1} << 25;
// How many times the reduced size a DCT-scaled decode must keep (see ScaleDenominator).
constexpr std::uint64_t kScaleMargin = 3;
constexpr std::uint64_t kWorkMemoryFactor = 3;
constexpr std::uint64_t kWorkMemorySlack = std::uint64_t{64} << 20;

struct JpegTrap {
  jpeg_error_mgr mgr;  // first: libjpeg hands back &mgr
  std::jmp_buf jump;
};

[[noreturn]] void JumpToTrap(j_common_ptr info) {
  std::longjmp(reinterpret_cast<JpegTrap*>(info->err)->jump, 1);
}

// Warnings (corrupt data, premature end) are not ours to print; libjpeg goes on after them.
void IgnoreMessage(j_common_ptr, int) {}
void IgnoreOutput(j_common_ptr) {}

void InstallTrap(JpegTrap& trap) {
  jpeg_std_error(&trap.mgr);
  trap.mgr.error_exit = JumpToTrap;
  trap.mgr.emit_message = IgnoreMessage;
  trap.mgr.output_message = IgnoreOutput;
}

std::uint8_t ScaleByte(unsigned a, unsigned b) {
  return static_cast<std::uint8_t>((a * b + 127) / 255);
}

struct JpegRead {
  jpeg_decompress_struct info{};
  JpegTrap trap{};
  jpeg_progress_mgr progress{};
  int charged_scan = 0;  // the last scan whose blocks were counted
  std::uint64_t block_visits = 0;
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

// The blocks of the scan libjpeg is in, counted once per scan before it walks them: a scan over
// the budget is refused before it costs anything.
std::uint64_t ScanBlocks(const jpeg_decompress_struct& info) {
  std::uint64_t blocks = 0;
  for (int c = 0; c < info.comps_in_scan; ++c) {
    const jpeg_component_info* comp = info.cur_comp_info[c];
    blocks += std::uint64_t{comp->width_in_blocks} * comp->height_in_blocks;
  }
  return blocks;
}

// Called by libjpeg while it reads scans (once a row of blocks) and while it hands out rows.
void WatchWork(j_common_ptr common) {
  if (!common->is_decompressor) {
    return;
  }
  auto* s = static_cast<JpegRead*>(common->client_data);
  const jpeg_decompress_struct& info = s->info;
  if (s->sink->stop != nullptr && s->sink->stop->load(std::memory_order_relaxed)) {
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

// libjpeg's block smoothing guesses the first coefficients after the DC, up to this one, where a
// file left them coarse or missing; for a component that has none of them at all it smooths the
// DC as well.
constexpr int kSmoothedCoefficients = 10;

// What the scans seen so far have made of each coefficient: -1 before any scan, then the bit
// position it is known to (0: final), as libjpeg's own coef_bits.
struct Progression {
  int bits[MAX_COMPONENTS][DCTSIZE2];
  bool tables[2][NUM_HUFF_TBLS] = {};  // DC and AC Huffman tables defined
  bool broken[2][NUM_HUFF_TBLS] = {};  // defined with codes libjpeg refuses once a scan uses them
  int scans = 0;
};

// Whether every coefficient that each component's scaled inverse DCT reads is final. Decoded at
// 1 x 1 a block is its DC term alone. The reduced transforms at 2 x 2 and 4 x 4 read coefficients
// up to the block's last row and column, so a component decoded at any other size wants them all.
bool NeededFinal(const jpeg_decompress_struct& info, const Progression& p) {
  for (int c = 0; c < info.num_components; ++c) {
    const int needed = info.comp_info[c].DCT_scaled_size == 1 ? 1 : DCTSIZE2;
    for (int k = 0; k < needed; ++k) {
      if (p.bits[c][k] != 0) {
        return false;
      }
    }
  }
  return true;
}

// Takes a scan header (after its length) as libjpeg does, or returns false where libjpeg would
// stop with an error. `touches_needed` tells whether it sends a coefficient the scaled decode
// reads.
bool TakeScan(const jpeg_decompress_struct& info, const std::uint8_t* body, std::size_t size,
              Progression& p, bool& touches_needed) {
  if (size < 1) {
    return false;
  }
  const std::size_t count = body[0];
  if (count < 1 || count > MAX_COMPS_IN_SCAN || size != 2 * count + 4) {
    return false;
  }
  const int ss = body[1 + 2 * count];
  const int se = body[2 + 2 * count];
  const int ah = body[3 + 2 * count] >> 4;
  const int al = body[3 + 2 * count] & 15;
  const bool dc = ss == 0;
  if ((dc && se != 0) || (!dc && (ss > se || se >= DCTSIZE2 || count != 1)) ||
      (ah != 0 && al != ah - 1) || al > 13) {
    return false;
  }
  touches_needed = false;
  for (std::size_t i = 0; i < count; ++i) {
    int c = 0;
    while (c < info.num_components && info.comp_info[c].component_id != body[1 + 2 * i]) {
      ++c;
    }
    // Tables 0 and 1 default to the standard ones; a scan may not name one never defined.
    const int table = dc ? body[2 + 2 * i] >> 4 : body[2 + 2 * i] & 15;
    const bool uses_table = !(dc && ah != 0);
    if (c == info.num_components ||
        (uses_table && (table >= NUM_HUFF_TBLS || (table > 1 && !p.tables[dc ? 0 : 1][table]) ||
                        p.broken[dc ? 0 : 1][table]))) {
      return false;
    }
    touches_needed = touches_needed || dc || info.comp_info[c].DCT_scaled_size != 1;
    for (int k = ss; k <= se; ++k) {
      p.bits[c][k] = al;
    }
  }
  ++p.scans;
  return true;
}

// Takes a Huffman table segment as libjpeg does, or returns false where libjpeg would refuse it.
bool TakeTables(const std::uint8_t* body, std::size_t size, Progression& p) {
  while (size > 0) {
    if (size < 17 || (body[0] & 0xEC) != 0) {
      return false;
    }
    std::size_t values = 0;
    for (int i = 1; i <= 16; ++i) {
      values += body[i];
    }
    if (values > 256 || values > size - 17) {
      return false;
    }
    // As libjpeg builds a table for a scan: more codes of some length than the lengths before
    // leave room for (the all-ones code counts as taken), or a DC value over 15, fail that scan.
    const int kind = (body[0] >> 4) & 1;
    bool broken = false;
    std::uint32_t code = 0;
    for (int length = 1; length <= 16; ++length) {
      code += body[length];
      broken = broken || code >= (std::uint32_t{1} << length);
      code <<= 1;
    }
    for (std::size_t i = 0; kind == 0 && i < values; ++i) {
      broken = broken || body[17 + i] > 15;
    }
    p.tables[kind][body[0] & 3] = true;
    p.broken[kind][body[0] & 3] = broken;
    body += 17 + values;
    size -= 17 + values;
  }
  return true;
}

// How many scans of a progressive file a decode at the chosen scale must read before it can stop
// and give exactly what reading the whole file gives; 0 to read it whole. Walks the file's
// markers, never the scans' data. Stopping early needs: every coefficient the scaled transform
// reads final after those scans, and then only scans of coefficients it does not read, tables,
// comments and application data, up to the end marker. Anything else may change the picture or
// make the whole decode fail: a repeated scan of a needed coefficient (a whole decode applies
// it), a file cut short (a whole decode smooths what the cut scan left out), a component left
// with nothing after its DC (a whole decode smooths the DC too), or any other marker.
int ScansToRead(const jpeg_decompress_struct& info, std::span<const std::uint8_t> data) {
  Progression p;
  for (auto& component : p.bits) {
    std::fill(std::begin(component), std::end(component), -1);
  }
  int enough = 0;
  const std::uint8_t* at = data.data() + 2;
  const std::uint8_t* const end = data.data() + data.size();
  bool in_scan = false;
  for (;;) {
    if (in_scan) {
      // Stuffed zeros, fill bytes and restart markers belong to the scan's data.
      while (end - at >= 2 &&
             !(at[0] == 0xFF && at[1] != 0 && at[1] != 0xFF && (at[1] & 0xF8) != 0xD0)) {
        const void* next = std::memchr(at + 1, 0xFF, static_cast<std::size_t>(end - at - 1));
        at = next != nullptr ? static_cast<const std::uint8_t*>(next) : end;
      }
    } else {
      while (end - at >= 2 && at[0] == 0xFF && at[1] == 0xFF) {
        ++at;
      }
    }
    if (end - at < 2 || at[0] != 0xFF) {
      return 0;
    }
    const int marker = at[1];
    at += 2;
    if (marker == 0xD9) {
      break;
    }
    // libjpeg passes over a marker that has no length, and the junk bytes after it, to the next
    // marker, as it does with a reserved one met while it looks for a restart; read as a length,
    // those bytes could hide a scan from the count.
    if (marker < 0xC0 || (marker >= 0xD0 && marker <= 0xD8)) {
      return 0;
    }
    if (end - at < 2) {
      return 0;
    }
    const std::size_t length = static_cast<std::size_t>(at[0] << 8 | at[1]);
    if (length < 2 || length > static_cast<std::size_t>(end - at)) {
      return 0;
    }
    const std::uint8_t* body = at + 2;
    const std::size_t size = length - 2;
    at += length;
    in_scan = marker == 0xDA;
    bool fine = true;
    if (marker == 0xDA) {
      bool touches_needed = false;
      fine = TakeScan(info, body, size, p, touches_needed) && !(enough > 0 && touches_needed);
      if (fine && enough == 0 && NeededFinal(info, p)) {
        enough = p.scans;
      }
    } else if (marker == 0xC4) {
      fine = TakeTables(body, size, p);
    } else if (enough > 0) {
      fine = marker == 0xFE || (marker >= 0xE0 && marker <= 0xEF);
    }
    if (!fine) {
      return 0;
    }
  }
  for (int c = 0; c < info.num_components; ++c) {
    if (std::all_of(p.bits[c] + 1, p.bits[c] + kSmoothedCoefficients,
                    [](int bits) { return bits == -1; })) {
      return 0;
    }
  }
  return enough < p.scans ? enough : 0;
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
unsigned ScaleDenominator(const JpegRead& s) {
  if (!s.sink->reduce_to) {
    return 1;
  }
  const std::uint64_t full_width = s.info.image_width;
  const std::uint64_t full_height = s.info.image_height;
  int reduced_width = static_cast<int>(full_width);
  int reduced_height = static_cast<int>(full_height);
  s.sink->reduce_to(static_cast<int>(full_width), static_cast<int>(full_height), reduced_width,
                    reduced_height);
  if (reduced_width <= 0 || reduced_height <= 0) {
    return 1;
  }
  const std::uint64_t width = static_cast<std::uint64_t>(reduced_width);
  const std::uint64_t height = static_cast<std::uint64_t>(reduced_height);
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
  s.sink->block = static_cast<int>(s.info.scale_denom);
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

// Tells the sink the picture's stored size and metadata. A CMYK profile is used here, as the
// rows must come to RGB in any case; an RGB or grey one that fits the picture goes to the sink.
void TellFacts(JpegRead& s) {
  PictureFacts facts;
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
  Learn(*s.sink, std::move(facts));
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
  TellFacts(s);
  s.info.scale_num = 1;
  s.info.scale_denom = ScaleDenominator(s);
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

bool RunJpegDecode(std::span<const std::uint8_t> data, RowSink& sink, std::uint64_t work_bytes) {
  if (data.empty()) {
    return false;
  }
  try {
    JpegRead s;
    s.sink = &sink;
    s.work_bytes = work_bytes;
    s.metadata = ReadJpegMetadata(data);
    return DecodeJpegInto(s, data);
  } catch (const std::bad_alloc&) {
    return false;
  }
}

struct JpegWrite {
  jpeg_compress_struct info{};
  JpegTrap trap{};
  std::vector<std::uint8_t> rgb_row;
  ~JpegWrite() { jpeg_destroy_compress(&info); }
};

void FillRgbRow(JpegWrite& s, const Image& image, int y) {
  const std::uint8_t* in = image.row(y);
  std::uint8_t* out = s.rgb_row.data();
  for (int x = 0; x < image.width; ++x, in += 3, out += 3) {
    out[0] = in[2];
    out[1] = in[1];
    out[2] = in[0];
  }
}

bool EncodeJpegInto(JpegWrite& s, const Image& image, std::FILE* file, int quality) {
  s.info.err = &s.trap.mgr;
  InstallTrap(s.trap);
  if (setjmp(s.trap.jump)) {
    return false;
  }
  jpeg_create_compress(&s.info);
  jpeg_stdio_dest(&s.info, file);
  s.info.image_width = static_cast<JDIMENSION>(image.width);
  s.info.image_height = static_cast<JDIMENSION>(image.height);
  s.info.input_components = 3;
  s.info.in_color_space = JCS_RGB;
  // The defaults give JFIF 1.01, YCbCr 4:2:0, standard Huffman tables and no restart markers.
  jpeg_set_defaults(&s.info);
  jpeg_set_quality(&s.info, quality, FALSE);
  jpeg_start_compress(&s.info, TRUE);
  while (s.info.next_scanline < s.info.image_height) {
    FillRgbRow(s, image, static_cast<int>(s.info.next_scanline));
    JSAMPROW row = s.rgb_row.data();
    jpeg_write_scanlines(&s.info, &row, 1);
  }
  jpeg_finish_compress(&s.info);
  return true;
}

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

std::optional<Image> DecodeJpeg(std::span<const std::uint8_t> data, std::uint64_t budget_bytes) {
  std::optional<Image> image;
  RowSink sink = CollectRows(image, budget_bytes);
  if (!RunJpegDecode(data, sink, WholePictureWork(budget_bytes))) {
    return std::nullopt;
  }
  return image;
}

bool DecodeJpegRows(std::span<const std::uint8_t> data, RowSink& sink, std::uint64_t budget_bytes) {
  // Rows are the sink's to count; libjpeg's own memory, chiefly the coefficients of a
  // progressive picture, is held to the budget.
  return RunJpegDecode(data, sink, std::min<std::uint64_t>(budget_bytes, LONG_MAX / 4));
}

bool WriteJpegFile(const Image& image, const std::filesystem::path& folder,
                   const std::filesystem::path& relative, int quality) {
  if (image.empty() || image.channels != 3 ||
      image.pixels.size() < image.stride() * static_cast<std::size_t>(image.height)) {
    return false;
  }
  OutputFile output = OpenOutputFile(folder, relative, /*lock=*/false);
  if (!output.fd) {
    return false;
  }
  // The stream gets a copy of the descriptor; ours still tells the file apart if it must go.
  UniqueFd copy(::fcntl(output.fd.get(), F_DUPFD_CLOEXEC, 0));
  std::unique_ptr<std::FILE, FileCloser> file(copy ? ::fdopen(copy.get(), "wb") : nullptr);
  if (file) {
    static_cast<void>(copy.release());  // the stream's now
  }
  bool written = false;
  if (file) {
    try {
      JpegWrite s;
      s.rgb_row.resize(image.stride());
      written = EncodeJpegInto(s, image, file.get(), quality);
    } catch (const std::bad_alloc&) {
      written = false;
    }
    written = std::fclose(file.release()) == 0 && written;
  }
  if (!written) {
    RemoveCreatedOutput(output);
  }
  return written;
}

bool WriteJpegFile(const Image& image, const std::filesystem::path& path, int quality) {
  return WriteJpegFile(image, path.parent_path(), path.filename(), quality);
}

}  // namespace platform
