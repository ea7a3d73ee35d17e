#include "tests/support/libjpeg_reference.h"

#include <algorithm>
#include <climits>
#include <csetjmp>
#include <cstdio>
#include <utility>

#include <jpeglib.h>

#include "platform/codecs/codec_jpeg_scans.h"

namespace support {
namespace {

struct Trap {
  jpeg_error_mgr mgr;  // first: libjpeg hands back &mgr
  std::jmp_buf jump;
};

[[noreturn]] void JumpBack(j_common_ptr info) {
  std::longjmp(reinterpret_cast<Trap*>(info->err)->jump, 1);
}

void Quiet(j_common_ptr, int) {}

struct Whole {
  jpeg_decompress_struct info{};
  Trap trap{};
  jpeg_progress_mgr progress{};
  int counted_scan = 0;
  std::uint64_t block_visits = 0;
  std::vector<std::uint8_t> rows;
  ~Whole() { jpeg_destroy_decompress(&info); }
};

// The program's own bounds on the scans of one picture, so that a fuzzed file costs this
// reference no more than it may cost the program.
void CountScans(j_common_ptr common) {
  auto* w = static_cast<Whole*>(common->client_data);
  if (w->info.input_scan_number > platform::kMaxScans) {
    JumpBack(common);
  }
  if (w->info.input_scan_number != w->counted_scan) {
    w->counted_scan = w->info.input_scan_number;
    w->block_visits += platform::ScanBlocks(w->info);
    if (w->block_visits > platform::kMaxBlockVisits) {
      JumpBack(common);
    }
  }
}

bool DecodeInto(Whole& w, std::span<const std::uint8_t> jpeg, unsigned denominator,
                std::uint64_t max_bytes) {
  w.info.err = jpeg_std_error(&w.trap.mgr);
  w.trap.mgr.error_exit = JumpBack;
  w.trap.mgr.emit_message = Quiet;
  if (setjmp(w.trap.jump)) {
    return false;
  }
  jpeg_create_decompress(&w.info);
  w.info.client_data = &w;
  w.progress.progress_monitor = CountScans;
  w.info.progress = &w.progress;
  jpeg_mem_src(&w.info, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
  jpeg_read_header(&w.info, TRUE);
  w.info.out_color_space = JCS_EXT_BGR;
  w.info.scale_num = 1;
  w.info.scale_denom = denominator;
  // As the program lets libjpeg work: the coefficients of a progressive file take up to three
  // times the rows.
  w.info.mem->max_memory_to_use =
      static_cast<long>(std::min<std::uint64_t>(max_bytes, LONG_MAX / 4) * 3 + (64 << 20));
  jpeg_calc_output_dimensions(&w.info);
  const std::uint64_t stride = std::uint64_t{w.info.output_width} * 3;
  if (stride * w.info.output_height > max_bytes) {
    return false;
  }
  jpeg_start_decompress(&w.info);
  w.rows.resize(static_cast<std::size_t>(stride * w.info.output_height));
  while (w.info.output_scanline < w.info.output_height) {
    JSAMPROW row = w.rows.data() + stride * w.info.output_scanline;
    jpeg_read_scanlines(&w.info, &row, 1);
  }
  return true;
}

}  // namespace

std::vector<std::uint8_t> LibjpegDecodeAtScale(std::span<const std::uint8_t> jpeg,
                                               unsigned denominator, std::uint64_t max_bytes) {
  Whole w;
  if (jpeg.empty() || !DecodeInto(w, jpeg, denominator, max_bytes)) {
    return {};
  }
  return std::move(w.rows);
}

}  // namespace support
