/*
 * Checks the page writer byte for byte. A page is made by CreatePage, then WritePageHead, then one
 * WritePictureEntry per picture, each followed by ApplyRowBreak, then WritePageEnd; index.html is
 * then read back whole. Head, Entry, kBreak and kEnd spell out the expected CRLF-ended markup, so
 * each case can be built from them. Other tests check how file names are escaped in the src and
 * the href, that an older page is truncated, and that long pages come back whole. They also check
 * that CreatePage fails when the page cannot be had.
 */
#include "gallery/page_writer.h"

#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/temp_folder.h"

namespace gallery {
namespace {

using support::ReadFile;
using support::TempFolder;

// With an empty title this is 190 bytes, so kEnd's 26 bytes make the empty page 216. Each title
// byte adds one: the 9-byte title in the cases gives 225.
std::string Head(const std::string& title) {
  return "<!doctype html>\r\n<html lang=\"fr\">\r\n<head>\r\n<title>" + title +
         "</title>\r\n<meta http-equiv=\"X-UA-Compatible\" content=\"IE=edge\">\r\n"
         "<meta charset=\"utf-8\" />\r\n</head>\r\n<body background=\"fond.jpg\">\r\n"
         "<center>\r\n";
}

// The name appears twice, once as the link and once under mini/ with .jpg appended. So an entry is
// 105 bytes plus twice the name: 115 for a.jpg and 117 for p0.jpg.
std::string Entry(const std::string& name) {
  return "<td align=center valign=center>\r\n<a href=\"" + name +
         "\" target=\"_blank\">\r\n<img src=\"mini/" + name + ".jpg\" border=1></a>\r\n</td>\r\n";
}

const std::string kBreak = "<br />\r\n";
// Every page closes with a break, so a page whose last row was full ends with two breaks, as in
// the one-column case.
const std::string kEnd = "<br />\r\n</body>\r\n</html>\r\n";

// Writes a whole page the way a run does and returns its bytes.
std::string WritePage(const TempFolder& folder, const std::string& title,
                      const std::vector<std::string>& names, int columns, bool auto_wrap) {
  EXPECT_TRUE(CreatePage(folder.folder()));
  WritePageHead(title);
  for (const std::string& name : names) {
    WritePictureEntry(name);
    // The lambda is the only source of the automatic-wrap answer, so each case decides whether a
    // full row gets a break.
    ApplyRowBreak(columns, [auto_wrap] { return auto_wrap; });
  }
  WritePageEnd();
  return ReadFile(folder.path() / "index.html");
}

TEST(PageWriter, WritesTheExactBytes) {
  struct Case {
    const char* what;
    std::string title;
    std::vector<std::string> names;
    int columns;
    bool auto_wrap;
    // The size is compared before the bytes, so a length error shows as a plain count.
    std::size_t size;
    std::string want;
  };
  const std::vector<std::string> abc = {"a.jpg", "b.png", "c.gif"};
  std::vector<std::string> sixteen;
  std::string sixteen_want = Head("");
  // Names repeat as p0 to p9 and are written as they come. A break follows every eighth entry,
  // which gives 216 + 16 * 117 + 2 * 8.
  for (int i = 0; i < 16; ++i) {
    sixteen.push_back("p" + std::to_string(i % 10) + ".jpg");
    sixteen_want += Entry(sixteen.back()) + (i % 8 == 7 ? kBreak : "");
  }
  sixteen_want += kEnd;
  // Two columns: 216 + 8 title bytes + 3 * 115 + one break after b.png = 577. With wrapping on
  // that break is left out, giving 569.
  const Case cases[] = {
      {"empty page", "", {}, 8, true, 216, Head("") + kEnd},
      {"two columns", "Vacances", abc, 2, false, 577,
       Head("Vacances") + Entry("a.jpg") + Entry("b.png") + kBreak + Entry("c.gif") + kEnd},
      {"automatic wrapping", "Vacances", abc, 2, true, 569,
       Head("Vacances") + Entry("a.jpg") + Entry("b.png") + Entry("c.gif") + kEnd},
      {"one column",
       "",
       {"a.jpg", "b.jpg"},
       1,
       false,
       216 + 2 * (115 + 8),
       Head("") + Entry("a.jpg") + kBreak + Entry("b.jpg") + kBreak + kEnd},
      {"sixteen at eight", "", sixteen, 8, false, 216 + 16 * 117 + 2 * 8, sixteen_want},
      {"title as typed", "A & B <i>", {}, 8, false, 225, Head("A & B <i>") + kEnd},
      {"accents and spaces stay",
       "",
       {"\xC3\x89t\xC3\xA9 2.jpg"},
       8,
       true,
       216 + 105 + 2 * 11,
       Head("") + Entry("\xC3\x89t\xC3\xA9 2.jpg") + kEnd},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    const std::string page = WritePage(folder, c.title, c.names, c.columns, c.auto_wrap);
    EXPECT_EQ(page.size(), c.size);
    EXPECT_EQ(page, c.want);
  }
}

TEST(PageWriter, AsksForAutomaticWrappingOnlyAtAFullRow) {
  TempFolder folder;
  ASSERT_TRUE(CreatePage(folder.folder()));
  int asked = 0;
  const auto wrap = [&asked] {
    ++asked;
    return false;
  };
  // Seven entries at three columns fill a row only after the third and sixth, so the lambda is
  // asked twice and never for the partial last row.
  for (int i = 0; i < 7; ++i) {
    WritePictureEntry("a.jpg");
    ApplyRowBreak(3, wrap);
  }
  WritePageEnd();
  EXPECT_EQ(asked, 2);
}

TEST(AttributePath, KeepsLinksAndMarkupIntact) {
  // want_link defaults to want through its member initializer, which relies on want being declared
  // first. Cases with two strings therefore expect the same href and src.
  struct Case {
    std::string name, want;
    std::string want_link = want;  // the href, where it differs from the src after "mini/"
  };
  // Quotes, &, < and > become entities. The characters #, %, ?, backslash and control bytes, and
  // some non-ASCII sequences, are percent-encoded. Spaces become %20 only at either end.
  const Case cases[] = {
      {"a.jpg", "a.jpg"},
      {"\xC3\x89t\xC3\xA9 2.jpg", "\xC3\x89t\xC3\xA9 2.jpg"},
      {"x\" onerror=\"alert(1).jpg", "x&quot; onerror=&quot;alert(1).jpg"},
      {"a&b<c>.png", "a&amp;b&lt;c&gt;.png"},
      {"photo #1.jpg", "photo %231.jpg"},
      {"100%.gif", "100%25.gif"},
      {"why?.png", "why%3F.png"},
      {"back\\slash.jpg", "back%5Cslash.jpg"},
      {"tab\there\x7F.jpg", "tab%09here%7F.jpg"},
      {"latin1 \xE9t\xE9.jpg", "latin1 %E9t%E9.jpg"},
      {"c1 \xC2\x85.jpg", "c1 %C2%85.jpg"},
      {"cut \xE2\x82.jpg", "cut %E2%82.jpg"},
      {"smile \xF0\x9F\x98\x80.jpg", "smile \xF0\x9F\x98\x80.jpg"},
      {" d\xC3\xA9"
       "but  fin.jpg ",
       "%20d\xC3\xA9"
       "but  fin.jpg%20"},
      // A ':' is encoded only in a link, and only where what comes before it reads as a scheme.
      {"a:b.jpg", "a:b.jpg", "a%3Ab.jpg"},
      {"javascript:alert(1).png", "javascript:alert(1).png", "javascript%3Aalert(1).png"},
      {"C:x.bmp", "C:x.bmp", "C%3Ax.bmp"},
      {"w1+b-c.d:e:f.gif", "w1+b-c.d:e:f.gif", "w1+b-c.d%3Ae:f.gif"},
      {"Photo 12:30.jpg", "Photo 12:30.jpg"},
      {"12:30.jpg", "12:30.jpg"},
      {":x.jpg", ":x.jpg"},
      {"\xC3\xA9t\xC3\xA9:x.jpg", "\xC3\xA9t\xC3\xA9:x.jpg"},
      {"a_b:c.png", "a_b:c.png"},
      {" a:b.jpg", "%20a:b.jpg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(AttributePath(c.name), c.want);
    // What counts as a scheme follows URI syntax: a letter, then letters, digits, '+', '-' or '.'.
    // A digit first, or an underscore, space or non-ASCII byte before the colon, rules it out, and
    // only the first colon is touched.
    EXPECT_EQ(LinkPath(c.name), c.want_link);
  }
}

TEST(PageWriter, OnlyTheLinkEncodesASchemeColon) {
  TempFolder folder;
  ASSERT_TRUE(CreatePage(folder.folder()));
  // No head is written and ApplyRowBreak is not called, so the file holds just these two entries
  // and the end.
  WritePictureEntry("a:b.jpg");
  WritePictureEntry("Photo 12:30.jpg");
  EXPECT_TRUE(WritePageEnd());
  // Only the href carries %3A; the thumbnail src keeps the raw colon.
  EXPECT_EQ(ReadFile(folder.path() / "index.html"),
            "<td align=center valign=center>\r\n<a href=\"a%3Ab.jpg\" target=\"_blank\">\r\n"
            "<img src=\"mini/a:b.jpg.jpg\" border=1></a>\r\n</td>\r\n" +
                Entry("Photo 12:30.jpg") + kEnd);
}

TEST(PageWriter, ReplacesAnOlderLongerPageEntirely) {
  TempFolder folder;
  // At 10000 bytes the old page is far longer than the 216 written, so any tail left untruncated
  // would show.
  folder.Write("index.html", std::string(10000, 'x'));
  EXPECT_EQ(WritePage(folder, "", {}, 8, true), Head("") + kEnd);
}

TEST(PageWriter, LongPagesPassThroughTheBufferWhole) {
  TempFolder folder;
  std::vector<std::string> names;
  std::string want = Head("");
  // Names run up to 49 n's plus the index. With 100 columns and wrapping on, no break is written,
  // and the page of many kilobytes must arrive unsplit.
  for (int i = 0; i < 200; ++i) {
    names.push_back(std::string(static_cast<std::size_t>(i % 50), 'n') + std::to_string(i) +
                    ".png");
    want += Entry(names.back());
  }
  want += kEnd;
  // The expected page swaps the empty-title head for the one with the 5000-byte title.
  EXPECT_EQ(WritePage(folder, std::string(5000, 't'), names, 100, true),
            Head(std::string(5000, 't')) + want.substr(Head("").size()));
}

TEST(PageWriter, CreationFailsWhenThePageCannotBeHadAlone) {
  {
    TempFolder folder;
    // A folder stands where the page should go.
    folder.MakeFolder("index.html");
    EXPECT_FALSE(CreatePage(folder.folder()));
  }
  {
    TempFolder folder;
    const auto page = folder.Write("index.html", "keep me");
    // A separate open of the page holds an exclusive flock, so CreatePage cannot have the page
    // alone.
    const int other = ::open(page.c_str(), O_RDONLY);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, LOCK_EX), 0);
    EXPECT_FALSE(CreatePage(folder.folder()));
    ::close(other);
    EXPECT_EQ(ReadFile(page), "keep me");  // a failed creation costs the old page nothing
  }
  // A missing folder gives no page either.
  EXPECT_FALSE(CreatePage("/nonexistent-folder-for-marbelow/"));
}

}  // namespace
}  // namespace gallery
