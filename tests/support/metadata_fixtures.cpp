// The metadata part of fixtures.h: EXIF and ICC segments and chunks, and profiles made with lcms2.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <lcms2.h>
#include <memory>
#include <string>
#include <zlib.h>

#include "tests/support/fixtures.h"

namespace support {
namespace {

// Builds the metadata that tests put into picture files: EXIF TIFF blocks and JPEG APP segments,
// ICC_PROFILE pieces, PNG chunks with their CRC, and ICC profiles made with lcms2. Each made
// profile is assembled as a profile object, given a lookup-table pipeline whose grid is filled by
// a sampler callback (SampleSteep or SampleRotatedInks) through a transform carried as cargo, and
// turned into bytes by Save. The small deleters tie lcms2 handles to unique_ptr so every early
// return frees them. ProfileCases reads and patches header and tag-table fields in place with the
// big-endian helpers, and ToSrgb, FromSrgb and LcmsTakes run lcms2 transforms against its built-in
// sRGB.
void PutBig32(Bytes& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) {
    out.push_back(static_cast<std::uint8_t>(v >> shift));
  }
}

struct ProfileCloser {
  void operator()(void* profile) const { cmsCloseProfile(profile); }
};
using Profile = std::unique_ptr<void, ProfileCloser>;
struct TransformDeleter {
  void operator()(void* transform) const { cmsDeleteTransform(transform); }
};
using Transform = std::unique_ptr<void, TransformDeleter>;
struct PipelineFree {
  void operator()(cmsPipeline* pipeline) const { cmsPipelineFree(pipeline); }
};
struct CurveFree {
  void operator()(cmsToneCurve* curve) const { cmsFreeToneCurve(curve); }
};
using Curve = std::unique_ptr<cmsToneCurve, CurveFree>;

// Two calls: the first with a null buffer only asks lcms2 for the size, the second writes; empty
// bytes for a null profile or a failed save.
Bytes Save(const Profile& profile) {
  cmsUInt32Number size = 0;
  if (!profile || !cmsSaveProfileToMem(profile.get(), nullptr, &size)) {
    return {};
  }
  Bytes bytes(size);
  if (!cmsSaveProfileToMem(profile.get(), bytes.data(), &size)) {
    return {};
  }
  return bytes;
}

// Big-endian, as ICC headers and tag tables are stored; the caller must keep at + 4 within the
// bytes, since nothing is checked.
std::uint32_t GetBig32(const Bytes& b, std::size_t at) {
  return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 |
         std::uint32_t{b[at + 2]} << 8 | b[at + 3];
}

void SetBig32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) {
    b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
  }
}

// The cargo handed to SampleSteep: the sRGB-to-XYZ transform and the exponent applied before it.
struct Steepness {
  cmsHTRANSFORM to_xyz;
  double power;
};

// RGB values (0..0xFFFF) through value^power and then as sRGB, to XYZ in a lut16's encoding.
int SampleSteep(const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo) {
  const auto* steep = static_cast<const Steepness*>(cargo);
  double rgb[3];
  // Each grid input is scaled to 0..1 and raised to the power: with power 3, an input of 0x8000
  // (about 0.5) becomes about 0.125.
  for (int c = 0; c < 3; ++c) {
    rgb[c] = std::pow(in[c] / 65535.0, steep->power);
  }
  cmsCIEXYZ xyz;
  cmsDoTransform(steep->to_xyz, rgb, &xyz, 1);
  // Writes XYZ in the 16-bit encoding the lut16 grid stores.
  cmsFloat2XYZEncoded(out, &xyz);
  return 1;
}

// CMYK ink amounts (0..0xFFFF) to Lab in the 16-bit encoding of a version 4 profile's CLUT.
int SampleRotatedInks(const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo) {
  const double c = in[0] / 65535.0, m = in[1] / 65535.0, y = in[2] / 65535.0, k = in[3] / 65535.0;
  // Full magenta alone (m = 1, others 0) gives red 0, green 1, blue 1, a cyan, where the usual
  // inks would give a red-free magenta.
  const double rgb[3] = {(1 - m) * (1 - k), (1 - y) * (1 - k), (1 - c) * (1 - k)};
  cmsCIELab lab;
  // The cargo is the sRGB-to-Lab transform built in RotatedInkCmykProfile.
  cmsDoTransform(cargo, rgb, &lab, 1);
  cmsFloat2LabEncoded(out, &lab);
  return 1;
}

}  // namespace

Bytes ExifTiff(int orientation, bool big_endian) {
  Bytes tiff;
  // Writes the low 16 bits in the chosen byte order.
  const auto put16 = [&](int v) {
    const auto hi = static_cast<std::uint8_t>(v >> 8), lo = static_cast<std::uint8_t>(v);
    tiff.insert(tiff.end(), big_endian ? std::initializer_list<std::uint8_t>{hi, lo}
                                       : std::initializer_list<std::uint8_t>{lo, hi});
  };
  // A 32-bit value as two 16-bit halves, high half first for big-endian.
  const auto put32 = [&](std::uint32_t v) {
    put16(static_cast<int>(big_endian ? v >> 16 : v & 0xFFFF));
    put16(static_cast<int>(big_endian ? v & 0xFFFF : v >> 16));
  };
  // "II" marks little-endian TIFF, "MM" big-endian.
  tiff.push_back(big_endian ? 'M' : 'I');
  tiff.push_back(big_endian ? 'M' : 'I');
  put16(42);
  put32(8);  // IFD0 right after the header
  put16(1);  // one entry
  // Tag 274 is EXIF Orientation, with type SHORT and a count of 1.
  put16(274);
  put16(3);  // SHORT
  put32(1);
  // A SHORT fills the first two bytes of the 4-byte value field; the other two are zero, making
  // the TIFF 26 bytes in all.
  put16(orientation);
  put16(0);
  put32(0);  // no next IFD
  return tiff;
}

Bytes ExifSegmentBody(const Bytes& tiff) {
  Bytes body = {'E', 'x', 'i', 'f', 0, 0};
  body.insert(body.end(), tiff.begin(), tiff.end());
  return body;
}

Bytes WithJpegSegments(const Bytes& jpeg, const std::vector<JpegSegment>& segments) {
  // Keeps the 2-byte SOI marker, so `jpeg` must hold at least two bytes.
  Bytes out(jpeg.begin(), jpeg.begin() + 2);
  for (const JpegSegment& s : segments) {
    // The length counts its own two bytes and fits 16 bits only up to a body of 65533 bytes: the
    // default ICC piece of 65519 plus its 14-byte header gives exactly 65535.
    const std::size_t length = s.body.size() + 2;
    out.insert(out.end(), {0xFF, s.marker, static_cast<std::uint8_t>(length >> 8),
                           static_cast<std::uint8_t>(length)});
    out.insert(out.end(), s.body.begin(), s.body.end());
  }
  out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
  return out;
}

std::vector<JpegSegment> IccSegments(const Bytes& profile, std::size_t piece, int count) {
  // Rounds up: a 100000-byte profile with pieces of 65519 makes 2 segments; an empty profile makes
  // none.
  const std::size_t pieces = (profile.size() + piece - 1) / piece;
  std::vector<JpegSegment> segments;
  for (std::size_t i = 0; i < pieces; ++i) {
    Bytes body = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0};
    // Sequence numbers start at 1 and, like the count, are kept in one byte each.
    body.push_back(static_cast<std::uint8_t>(i + 1));
    body.push_back(static_cast<std::uint8_t>(count > 0 ? count : static_cast<int>(pieces)));
    // The last piece is cut at the profile's end, so it may be shorter.
    const std::size_t end = std::min(profile.size(), (i + 1) * piece);
    body.insert(body.end(), profile.begin() + static_cast<std::ptrdiff_t>(i * piece),
                profile.begin() + static_cast<std::ptrdiff_t>(end));
    segments.push_back({0xE2, std::move(body)});
  }
  return segments;
}

Bytes WithPngChunk(const Bytes& png, const char* type, const Bytes& data, bool after_data) {
  Bytes chunk;
  PutBig32(chunk, static_cast<std::uint32_t>(data.size()));
  chunk.insert(chunk.end(), type, type + 4);
  chunk.insert(chunk.end(), data.begin(), data.end());
  // The CRC covers type and data only, skipping the 4-byte length.
  const uLong crc =
      crc32(crc32(0, nullptr, 0), chunk.data() + 4, static_cast<uInt>(data.size() + 4));
  PutBig32(chunk, static_cast<std::uint32_t>(crc));
  // IHDR is the first chunk, 25 bytes with its length, type and CRC; IEND the last, 12.
  const std::size_t at = after_data ? png.size() - 12 : 8 + 25;
  Bytes out(png.begin(), png.begin() + static_cast<std::ptrdiff_t>(at));
  out.insert(out.end(), chunk.begin(), chunk.end());
  out.insert(out.end(), png.begin() + static_cast<std::ptrdiff_t>(at), png.end());
  return out;
}

Bytes IccpChunkData(const Bytes& profile) {
  // Name "icc", its NUL terminator, then compression method 0, which stands for deflate.
  Bytes data = {'i', 'c', 'c', 0, 0};
  uLongf size = compressBound(static_cast<uLong>(profile.size()));
  Bytes deflated(size);
  // compress writes a zlib stream and shrinks `size` to the bytes it used, so only those are
  // copied.
  compress(deflated.data(), &size, profile.data(), static_cast<uLong>(profile.size()));
  data.insert(data.end(), deflated.begin(), deflated.begin() + static_cast<std::ptrdiff_t>(size));
  return data;
}

Bytes AdobeRgbProfile() {
  const cmsCIExyY white = {0.3127, 0.3290, 1.0};
  const cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}};
  // 563/256 is about 2.199, shared by all three channels.
  const Curve gamma(cmsBuildGamma(nullptr, 563.0 / 256));
  cmsToneCurve* curves[3] = {gamma.get(), gamma.get(), gamma.get()};
  return Save(Profile(cmsCreateRGBProfile(&white, &primaries, curves)));
}

Bytes LinearGreyProfile() {
  const Curve linear(cmsBuildGamma(nullptr, 1.0));
  return Save(Profile(cmsCreateGrayProfile(cmsD50_xyY(), linear.get())));
}

Bytes RotatedInkCmykProfile() {
  const Profile srgb(cmsCreate_sRGBProfile());
  const Profile lab(cmsCreateLab4Profile(nullptr));
  const Transform to_lab(cmsCreateTransform(srgb.get(), TYPE_RGB_DBL, lab.get(), TYPE_Lab_DBL,
                                            INTENT_RELATIVE_COLORIMETRIC, 0));
  Profile profile(cmsCreateProfilePlaceholder(nullptr));
  // Version 4 so that the AToB0 table is written as a lutAtoBType.
  cmsSetProfileVersion(profile.get(), 4.3);
  cmsSetDeviceClass(profile.get(), cmsSigOutputClass);
  cmsSetColorSpace(profile.get(), cmsSigCmykData);
  cmsSetPCS(profile.get(), cmsSigLabData);
  cmsWriteTag(profile.get(), cmsSigMediaWhitePointTag, cmsD50_XYZ());
  const std::unique_ptr<cmsPipeline, PipelineFree> lut(cmsPipelineAlloc(nullptr, 4, 3));
  // 9 points on each of 4 ink axes: 6561 grid nodes, 3 Lab outputs each.
  cmsStage* grid = cmsStageAllocCLut16bit(nullptr, 9, 4, 3, nullptr);
  cmsStageSampleCLut16bit(grid, SampleRotatedInks, to_lab.get(), 0);
  // lutAtoBType wants curves on both sides of the grid; identity ones do.
  cmsPipelineInsertStage(lut.get(), cmsAT_END, cmsStageAllocToneCurves(nullptr, 4, nullptr));
  cmsPipelineInsertStage(lut.get(), cmsAT_END, grid);
  cmsPipelineInsertStage(lut.get(), cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, nullptr));
  cmsWriteTag(profile.get(), cmsSigAToB0Tag, lut.get());
  return Save(profile);
}

Bytes AdobeRgbProfileWithNotes() {
  const Bytes adobe = AdobeRgbProfile();
  // The saved profile is reopened so a tag can be added after the colour tags lcms2 wrote.
  Profile profile(cmsOpenProfileFromMem(adobe.data(), static_cast<cmsUInt32Number>(adobe.size())));
  if (!profile) {
    return {};
  }
  const std::unique_ptr<cmsMLU, decltype(&cmsMLUfree)> notes(cmsMLUalloc(nullptr, 1), cmsMLUfree);
  // 4096 bytes of text make the last tag reach past the profile's middle, as ProfileCases needs.
  const std::string text(4096, 'n');
  cmsMLUsetASCII(notes.get(), "en", "US", text.c_str());
  cmsWriteTag(profile.get(), cmsSigCharTargetTag, notes.get());
  return Save(profile);
}

Bytes SteepTableProfile(double power) {
  const Profile srgb(cmsCreate_sRGBProfile());
  const Profile xyz(cmsCreateXYZProfile());
  const Transform to_xyz(cmsCreateTransform(srgb.get(), TYPE_RGB_DBL, xyz.get(), TYPE_XYZ_DBL,
                                            INTENT_RELATIVE_COLORIMETRIC, 0));
  Profile profile(cmsCreateProfilePlaceholder(nullptr));
  // Version 2: lcms2 writes the table as a lut16, the "mft2" of scanner and printer profiles.
  cmsSetProfileVersion(profile.get(), 2.1);
  cmsSetDeviceClass(profile.get(), cmsSigInputClass);
  cmsSetColorSpace(profile.get(), cmsSigRgbData);
  cmsSetPCS(profile.get(), cmsSigXYZData);
  cmsWriteTag(profile.get(), cmsSigMediaWhitePointTag, cmsD50_XYZ());
  const std::unique_ptr<cmsPipeline, PipelineFree> lut(cmsPipelineAlloc(nullptr, 3, 3));
  // 17 points on each of 3 axes: 4913 nodes sampled through SampleSteep.
  cmsStage* grid = cmsStageAllocCLut16bit(nullptr, 17, 3, 3, nullptr);
  Steepness steep{to_xyz.get(), power};
  cmsStageSampleCLut16bit(grid, SampleSteep, &steep, 0);
  cmsPipelineInsertStage(lut.get(), cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, nullptr));
  cmsPipelineInsertStage(lut.get(), cmsAT_END, grid);
  cmsPipelineInsertStage(lut.get(), cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, nullptr));
  cmsWriteTag(profile.get(), cmsSigAToB0Tag, lut.get());
  return Save(profile);
}

std::vector<ProfileCase> ProfileCases(const Bytes& profile) {
  // The ICC header is 128 bytes; the tag count follows it, then entries of 12 bytes: signature,
  // offset and size.
  constexpr std::size_t kTagTable = 128;
  // Overwrites the profile's declared size, the first field of its header.
  const auto with_size = [&](std::uint32_t size) {
    Bytes b = profile;
    SetBig32(b, 0, size);
    return b;
  };
  // The tag that lies furthest in claims to run past the end.
  Bytes tag_past_end = profile;
  const std::uint32_t tags = GetBig32(profile, kTagTable);
  std::size_t last = 0;
  // Picks the entry with the largest offset, the first entry on ties.
  for (std::uint32_t i = 0; i < tags; ++i) {
    const std::size_t entry = kTagTable + 4 + 12 * std::size_t{i};
    if (last == 0 || GetBig32(profile, entry + 4) > GetBig32(profile, last + 4)) {
      last = entry;
    }
  }
  // The last tag's size becomes the whole profile's size, so its offset plus size passes the end.
  SetBig32(tag_past_end, last + 8, static_cast<std::uint32_t>(profile.size()));
  Bytes padded = profile;
  // 300 zero bytes past the declared size.
  padded.resize(profile.size() + 300, 0);
  const auto size = static_cast<std::uint32_t>(profile.size());
  // The cut keeps the first half: a 5000-byte profile keeps 2500 bytes.
  return {
      {"whole", profile, true, true},
      {"padded past the size it declares", padded, true, true},
      {"cut in the middle", Bytes(profile.begin(), profile.begin() + size / 2), false, true},
      {"size field larger than the data", with_size(size + 100), false, true},
      {"size field of 2 GiB", with_size(0x7FFFFFF0), false, true},
      {"size field smaller than the header", with_size(100), false, false},
      {"a tag running past the declared size", tag_past_end, false, true},
  };
}

platform::Image ToSrgb(const platform::Image& image, const Bytes& profile) {
  const Profile source(
      cmsOpenProfileFromMem(profile.data(), static_cast<cmsUInt32Number>(profile.size())));
  const Profile srgb(cmsCreate_sRGBProfile());
  const bool alpha = image.channels == 4;
  // Four channels run as BGRA with alpha copied untouched; three as BGR.
  const cmsUInt32Number format = alpha ? TYPE_BGRA_8 : TYPE_BGR_8;
  const Transform transform(cmsCreateTransform(source.get(), format, srgb.get(), format,
                                               INTENT_RELATIVE_COLORIMETRIC,
                                               alpha ? cmsFLAGS_COPY_ALPHA : 0));
  // An empty Image when lcms2 cannot build the transform.
  if (!transform) {
    return {};
  }
  // A copy first, so size and channel count carry over and the transform only fills its pixels.
  platform::Image out = image;
  cmsDoTransform(transform.get(), image.pixels.data(), out.pixels.data(),
                 static_cast<cmsUInt32Number>(image.width) * image.height);
  return out;
}

bool LcmsTakes(const Bytes& profile) {
  const Profile source(
      cmsOpenProfileFromMem(profile.data(), static_cast<cmsUInt32Number>(profile.size())));
  const Profile srgb(cmsCreate_sRGBProfile());
  // The null check comes first so a failed open never reaches cmsCreateTransform; the temporary
  // transform is freed at the end of the expression.
  return source && Transform(cmsCreateTransform(source.get(), TYPE_BGR_8, srgb.get(), TYPE_BGR_8,
                                                INTENT_RELATIVE_COLORIMETRIC, 0)) != nullptr;
}

platform::Image FromSrgb(const platform::Image& image, const Bytes& profile) {
  const Profile srgb(cmsCreate_sRGBProfile());
  const Profile target(
      cmsOpenProfileFromMem(profile.data(), static_cast<cmsUInt32Number>(profile.size())));
  const bool alpha = image.channels == 4;
  // A grey target turns the output format into one or two bytes per pixel.
  const bool grey = cmsGetColorSpace(target.get()) == cmsSigGrayData;
  const cmsUInt32Number format = alpha ? TYPE_BGRA_8 : TYPE_BGR_8;
  const Transform transform(cmsCreateTransform(
      srgb.get(), format, target.get(), grey ? (alpha ? TYPE_GRAYA_8 : TYPE_GRAY_8) : format,
      INTENT_RELATIVE_COLORIMETRIC, alpha ? cmsFLAGS_COPY_ALPHA : 0));
  platform::Image out = image;
  const std::size_t pixels = static_cast<std::size_t>(image.width) * image.height;
  if (!grey) {
    cmsDoTransform(transform.get(), image.pixels.data(), out.pixels.data(),
                   static_cast<cmsUInt32Number>(pixels));
    return out;
  }
  // One grey byte per pixel, or grey then alpha for 4 channels.
  Bytes greys(pixels * (alpha ? 2 : 1));
  cmsDoTransform(transform.get(), image.pixels.data(), greys.data(),
                 static_cast<cmsUInt32Number>(pixels));
  for (std::size_t i = 0; i < pixels; ++i) {
    // Only the grey byte is read; alpha comes from the copied image.
    const std::uint8_t v = greys[i * (alpha ? 2 : 1)];
    // The grey fills blue, green and red; a fourth channel keeps its byte.
    std::memset(&out.pixels[i * static_cast<std::size_t>(image.channels)], v, 3);
  }
  return out;
}

}  // namespace support
