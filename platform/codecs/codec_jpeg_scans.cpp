// The analysis of a JPEG's scans from its markers: what a scan costs, and where a reduced decode
// of a progressive file may stop.
#include "platform/codecs/codec_jpeg_scans.h"

#include <algorithm>
#include <cstring>

namespace platform {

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

namespace {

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

}  // namespace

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

}  // namespace platform
