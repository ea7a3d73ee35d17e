#include "gallery/page_writer.h"

#include <string>

#include "gallery/text.h"
#include "platform/files/files.h"

namespace gallery {
namespace {

int row_counter = 0;

void Line(std::string_view text) { platform::WritePageLine(text); }

}  // namespace

std::string AttributePath(std::string_view name) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(name.size());
  const auto percent = [&](unsigned char byte) {
    out += '%';
    out += kHex[byte >> 4];
    out += kHex[byte & 0x0F];
  };
  std::size_t i = 0;
  while (i < name.size()) {
    const auto byte = static_cast<unsigned char>(name[i]);
    const std::size_t length = Utf8SequenceLength(name.substr(i));
    if (length == 0) {
      percent(byte);
      ++i;
      continue;
    }
    if (length > 1) {
      // C1 controls (U+0080 to U+009F) are as invisible as the ASCII ones.
      const bool c1 = byte == 0xC2 && static_cast<unsigned char>(name[i + 1]) < 0xA0;
      for (std::size_t k = 0; k < length; ++k) {
        if (c1) {
          percent(static_cast<unsigned char>(name[i + k]));
        } else {
          out += name[i + k];
        }
      }
      i += length;
      continue;
    }
    switch (byte) {
      case '&':
        out += "&amp;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      // A fragment, an escape, a query or a Windows separator.
      case '#':
      case '%':
      case '?':
      case '\\':
        percent(byte);
        break;
      default:
        // Browsers strip spaces at either end of a URL, which would lose them from the name.
        if (byte < 0x20 || byte == 0x7F || (byte == ' ' && (i == 0 || i + 1 == name.size()))) {
          percent(byte);
        } else {
          out += static_cast<char>(byte);
        }
    }
    ++i;
  }
  return out;
}

namespace {

// A URL scheme is a letter followed by letters, digits, '+', '-' or '.', ended by ':'.
bool IsSchemeChar(char c, bool first) {
  const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  return letter || (!first && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'));
}

// Where the ':' ending a scheme at the start of `name` stands, or npos.
std::size_t SchemeColon(std::string_view name) {
  const std::size_t colon = name.find(':');
  if (colon == 0 || colon == std::string_view::npos) {
    return std::string_view::npos;
  }
  for (std::size_t i = 0; i < colon; ++i) {
    if (!IsSchemeChar(name[i], i == 0)) {
      return std::string_view::npos;
    }
  }
  return colon;
}

}  // namespace

std::string LinkPath(std::string_view name) {
  std::string out = AttributePath(name);
  // Scheme characters pass through AttributePath unchanged, so the colon keeps its place.
  const std::size_t colon = SchemeColon(name);
  if (colon != std::string_view::npos) {
    out.replace(colon, 1, "%3A");
  }
  return out;
}

bool CreatePage(std::string_view folder) {
  row_counter = 0;
  return platform::CreatePageFile(std::string(folder) + "index.html");
}

void WritePageHead(std::string_view title) {
  Line("<!doctype html>");
  Line("<html lang=\"fr\">");
  Line("<head>");
  Line("<title>" + std::string(title) + "</title>");
  Line("<meta http-equiv=\"X-UA-Compatible\" content=\"IE=edge\">");
  Line("<meta charset=\"utf-8\" />");
  Line("</head>");
  Line("<body background=\"fond.jpg\">");
  Line("<center>");
}

void WritePictureEntry(std::string_view name) {
  Line("<td align=center valign=center>");
  Line("<a href=\"" + LinkPath(name) + "\" target=\"_blank\">");
  // After "mini/" no ':' can read as a scheme.
  Line("<img src=\"mini/" + AttributePath(name) + ".jpg\" border=1></a>");
  Line("</td>");
}

void ApplyRowBreak(int columns, const std::function<bool()>& auto_wrap) {
  ++row_counter;
  if (row_counter < columns) {
    return;
  }
  row_counter = 0;
  if (!auto_wrap()) {
    Line("<br />");
  }
}

bool WritePageEnd() {
  Line("<br />");
  Line("</body>");
  Line("</html>");
  return platform::ClosePageFile();
}

}  // namespace gallery
