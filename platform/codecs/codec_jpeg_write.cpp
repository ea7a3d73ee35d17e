// The one JPEG encoder: an image to the bytes of a baseline JFIF file, in memory the caller keeps,
// and those bytes to a file through the file services.
#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <new>
#include <vector>

#include <jpeglib.h>

#include "platform/codecs/codec_jpeg_trap.h"
#include "platform/codecs/codecs.h"

namespace platform {
namespace {

// What the destination starts with when the caller's buffer has held nothing yet: a 150-pixel
// thumbnail takes about 6 KB, one of 420 about 30 KB.
constexpr std::size_t kFirstBufferBytes = std::size_t{32} << 10;

// libjpeg's destination over a vector: the encoder writes into the vector's bytes, which grow when
// it runs out, and the vector is cut to what was written at the end.
struct VectorDestination {
  jpeg_destination_mgr mgr;  // first: libjpeg hands back &mgr
  std::vector<std::uint8_t>* out;
};

VectorDestination& DestinationOf(j_compress_ptr info) {
  return *reinterpret_cast<VectorDestination*>(info->dest);
}

// Gives the encoder the bytes from `used` on, the vector grown to `size`; false when memory ran
// short, with nothing thrown through libjpeg.
bool OfferFrom(j_compress_ptr info, std::size_t used, std::size_t size) {
  VectorDestination& d = DestinationOf(info);
  try {
    d.out->resize(size);
  } catch (const std::bad_alloc&) {
    return false;
  }
  d.mgr.next_output_byte = d.out->data() + used;
  d.mgr.free_in_buffer = size - used;
  return true;
}

void StartDestination(j_compress_ptr info) {
  std::vector<std::uint8_t>& out = *DestinationOf(info).out;
  if (!OfferFrom(info, 0, std::max(out.capacity(), kFirstBufferBytes))) {
    JumpToTrap(reinterpret_cast<j_common_ptr>(info));
  }
}

boolean GrowDestination(j_compress_ptr info) {
  const std::size_t used = DestinationOf(info).out->size();
  if (!OfferFrom(info, used, used * 2)) {
    JumpToTrap(reinterpret_cast<j_common_ptr>(info));
  }
  return TRUE;
}

void EndDestination(j_compress_ptr info) {
  VectorDestination& d = DestinationOf(info);
  d.out->resize(d.out->size() - d.mgr.free_in_buffer);
}

struct JpegWrite {
  jpeg_compress_struct info{};
  JpegTrap trap{};
  VectorDestination destination{};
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

bool EncodeJpegInto(JpegWrite& s, const Image& image, int quality) {
  s.info.err = &s.trap.mgr;
  InstallTrap(s.trap);
  if (setjmp(s.trap.jump)) {
    return false;
  }
  jpeg_create_compress(&s.info);
  s.destination.mgr.init_destination = StartDestination;
  s.destination.mgr.empty_output_buffer = GrowDestination;
  s.destination.mgr.term_destination = EndDestination;
  s.info.dest = &s.destination.mgr;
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

}  // namespace

bool EncodeJpeg(const Image& image, int quality, std::vector<std::uint8_t>& out) {
  out.clear();
  if (image.empty() || image.channels != 3 ||
      image.pixels.size() < image.stride() * static_cast<std::size_t>(image.height)) {
    return false;
  }
  bool encoded = false;
  try {
    JpegWrite s;
    s.rgb_row.resize(image.stride());
    s.destination.out = &out;
    encoded = EncodeJpegInto(s, image, quality);
  } catch (const std::bad_alloc&) {
    encoded = false;
  }
  if (!encoded) {
    out.clear();
  }
  return encoded;
}

bool WriteJpegFile(const Image& image, const std::filesystem::path& folder,
                   const std::filesystem::path& relative, int quality) {
  std::vector<std::uint8_t> bytes;
  return EncodeJpeg(image, quality, bytes) && WriteFileBytes(folder, relative, bytes);
}

bool WriteJpegFile(const Image& image, const std::filesystem::path& path, int quality) {
  return WriteJpegFile(image, path.parent_path(), path.filename(), quality);
}

}  // namespace platform
