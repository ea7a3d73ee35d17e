// The one JPEG encoder: an image to a baseline JFIF file, through libjpeg's stdio destination
// over a file opened as OpenOutputFile opens it.
#include <csetjmp>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <new>
#include <stdio.h>
#include <vector>

#include <jpeglib.h>

#include "platform/codecs/codec_jpeg_trap.h"
#include "platform/codecs/codecs.h"

namespace platform {
namespace {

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
