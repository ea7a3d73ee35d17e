#include "platform/codecs/codecs.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <unistd.h>
#include <utility>

#include "platform/codecs/row_collector.h"

namespace platform {
namespace {

// Nothing the gallery shows comes near this; it keeps a stray device or huge file out of memory.
constexpr std::uint64_t kMaxFileBytes = std::uint64_t{2} << 30;

bool StartsWith(std::span<const std::uint8_t> data, std::span<const std::uint8_t> prefix) {
  return data.size() >= prefix.size() &&
         std::memcmp(data.data(), prefix.data(), prefix.size()) == 0;
}

}  // namespace

bool LooksLikeBmp(std::span<const std::uint8_t> data) {
  // "BM", then the file size, then two reserved 16-bit words that must be zero.
  return data.size() >= 10 && data[0] == 'B' && data[1] == 'M' && data[6] == 0 && data[7] == 0 &&
         data[8] == 0 && data[9] == 0;
}

bool LooksLikeJpeg(std::span<const std::uint8_t> data) {
  return data.size() >= 2 && data[0] == 0xFF && data[1] == 0xD8;
}

bool LooksLikeGif(std::span<const std::uint8_t> data) {
  static constexpr std::uint8_t kGif87a[] = {'G', 'I', 'F', '8', '7', 'a'};
  static constexpr std::uint8_t kGif89a[] = {'G', 'I', 'F', '8', '9', 'a'};
  return StartsWith(data, kGif87a) || StartsWith(data, kGif89a);
}

bool LooksLikePng(std::span<const std::uint8_t> data) {
  static constexpr std::uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  return StartsWith(data, kSignature);
}

std::optional<Image> DecodeImage(std::span<const std::uint8_t> data, std::uint64_t budget_bytes) {
  if (LooksLikeBmp(data)) {
    return DecodeBmp(data, budget_bytes);
  }
  if (LooksLikeJpeg(data)) {
    return DecodeJpeg(data, budget_bytes);
  }
  if (LooksLikeGif(data)) {
    return DecodeGif(data, budget_bytes);
  }
  if (LooksLikePng(data)) {
    return DecodePng(data, budget_bytes);
  }
  return std::nullopt;
}

bool DecodeImageRows(std::span<const std::uint8_t> data, const DecodeRequest& request,
                     PictureFacts& facts, RowSink& sink) {
  facts = PictureFacts{};
  if (LooksLikeBmp(data)) {
    return DecodeBmpRows(data, request, facts, sink);
  }
  if (LooksLikeJpeg(data)) {
    return DecodeJpegRows(data, request, facts, sink);
  }
  if (LooksLikeGif(data)) {
    return DecodeGifRows(data, request, facts, sink);
  }
  if (LooksLikePng(data)) {
    return DecodePngRows(data, request, facts, sink);
  }
  return false;
}

RowSink CollectRows(std::optional<Image>& image, std::uint64_t budget_bytes) {
  RowSink sink;
  sink.begin = [&image, budget_bytes](int width, int height, int channels) {
    if (static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) *
            static_cast<std::uint64_t>(channels) >
        budget_bytes) {
      return false;
    }
    image = MakeImage(width, height, channels);
    image->height = 0;  // grows with each row, so a picture cut short is never mistaken whole
    return true;
  };
  sink.row = [&image](const std::uint8_t* row) {
    const std::size_t at = image->stride() * static_cast<std::size_t>(image->height);
    if (at + image->stride() <= image->pixels.size()) {
      std::copy_n(row, image->stride(), image->pixels.data() + at);
      ++image->height;
    }
  };
  return sink;
}

Size AskTarget(const DecodeRequest& request, const PictureFacts& facts) {
  if (!request.reduce_to) {
    return {facts.width, facts.height};
  }
  return request.reduce_to(facts);
}

void TellStoredSize(const DecodeRequest& request, PictureFacts& facts, int width, int height) {
  facts.width = width;
  facts.height = height;
  static_cast<void>(AskTarget(request, facts));  // only a JPEG's decode depends on it
}

DecodeRequest WholePicture(std::uint64_t budget_bytes) {
  DecodeRequest request;
  request.budget_bytes = budget_bytes;
  return request;
}

std::optional<std::span<const std::uint8_t>> ReadWholeFileInto(const std::filesystem::path& path,
                                                               std::vector<std::uint8_t>& buffer,
                                                               FileIdentity* identity,
                                                               std::uint64_t max_bytes) {
  FileIdentity opened;
  const UniqueFd file = OpenRegularFile(path, opened);
  if (!file || opened.size > kMaxFileBytes || opened.size > max_bytes) {
    return std::nullopt;
  }
  // The size at the open is all that is read: a file that grows meanwhile is cut there, and one
  // whose size reads 0, as many under /proc do whatever they would give, reads as empty.
  const std::size_t size = static_cast<std::size_t>(opened.size);
  try {
    if (buffer.size() < size) {
      buffer.resize(size);
    }
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
  std::size_t used = 0;
  while (used < size) {
    const ssize_t got = ::read(file.get(), buffer.data() + used, size - used);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got < 0) {
      return std::nullopt;
    }
    if (got == 0) {
      break;  // the file shrank: what was there is the file
    }
    used += static_cast<std::size_t>(got);
  }
  if (identity != nullptr) {
    *identity = opened;
  }
  return std::span<const std::uint8_t>(buffer.data(), used);
}

std::optional<std::vector<std::uint8_t>> ReadWholeFile(const std::filesystem::path& path) {
  std::vector<std::uint8_t> bytes;
  const std::optional<std::span<const std::uint8_t>> read = ReadWholeFileInto(path, bytes);
  if (!read) {
    return std::nullopt;
  }
  bytes.resize(read->size());
  return bytes;
}

}  // namespace platform
