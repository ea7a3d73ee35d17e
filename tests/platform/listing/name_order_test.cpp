#include "platform/listing/name_order.h"

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/listing/listing.h"
#include "tests/support/collation_locale.h"
#include "tests/support/temp_folder.h"

namespace platform {
namespace {

using support::TempFolder;

// The one order these names must come in. Case is no difference, so "abc" goes before "Abd" and
// names equal but for case (or for leading zeros) go by their bytes; accents sit beside their
// base letter; digit runs count by value, beyond 64 bits too; a name that is not UTF-8 sorts by
// what it shows (its bad byte as U+FFFD, after every letter) and then by its bytes.
const std::vector<std::string> kInOrder = {
    ".",
    "..",
    ".hidden.jpg",
    "2.jpg",
    "010.jpg",
    "10.jpg",
    "9999999999999999999.jpg",
    "20000000000000000000.jpg",
    "abc.jpg",
    "Abd.jpg",
    "cafe.jpg",
    "CAF\xc3\x89.jpg",  // CAFÉ
    "caf\xc3\xa9.jpg",  // café
    "cafes.jpg",
    "cafz.jpg",
    "caf\xe8.jpg",  // Latin-1, not UTF-8
    "caf\xe9.jpg",
    "cb.jpg",
    "ecole.jpg",
    "\xc3\x89"
    "cole.jpg",  // École
    "\xc3\xa9"
    "cole.jpg",  // école
    "ecoles.jpg",
    "IMG_01.jpg",
    "IMG_1.jpg",
    "img_1.jpg",
    "IMG_2.jpg",
    "IMG_9.jpg",
    "img_10.jpg",
    "IMG_0011.jpg",
    "IMG_100.jpg",
    "IMG_100a.jpg",
    "IMG_100b.jpg",
    "Zebra.jpg",
};

std::vector<std::string> Shuffled(std::vector<std::string> names, unsigned seed) {
  std::mt19937 random(seed);
  std::shuffle(names.begin(), names.end(), random);
  return names;
}

TEST(NameOrder, OneTotalOrderWhateverTheOrderNamesCameIn) {
  // C stands for a desktop that sets no language; the rest must agree on these names.
  for (const char* locale : {"C", "en_GB", "fr_FR", "de_DE"}) {
    SCOPED_TRACE(locale);
    std::vector<std::string> reversed(kInOrder.rbegin(), kInOrder.rend());
    SortNames(reversed, locale);
    EXPECT_EQ(reversed, kInOrder);
    for (unsigned seed = 1; seed <= 5; ++seed) {
      std::vector<std::string> names = Shuffled(kInOrder, seed);
      SortNames(names, locale);
      EXPECT_EQ(names, kInOrder) << "seed " << seed;
    }
  }
  const support::ScopedCollationLocale desktop("fr_FR");
  std::vector<std::string> names = Shuffled(kInOrder, 7);
  SortNames(names);
  EXPECT_EQ(names, kInOrder) << "the desktop's locale";
}

TEST(NameOrder, FollowsTheLanguageOfTheLocale) {
  // Swedish has its own letters after z; German puts ä beside a.
  const std::vector<std::string> names = {"z.jpg", "\xc3\xa4.jpg", "b.jpg"};
  std::vector<std::string> swedish = names, german = names;
  SortNames(swedish, "sv_SE");
  SortNames(german, "de_DE");
  EXPECT_EQ(swedish, (std::vector<std::string>{"b.jpg", "z.jpg", "\xc3\xa4.jpg"}));
  EXPECT_EQ(german, (std::vector<std::string>{"\xc3\xa4.jpg", "b.jpg", "z.jpg"}));
}

TEST(NameOrder, SortByNameMovesWholeItems) {
  struct Item {
    std::string name;
    int tag;
  };
  std::vector<Item> items = {{"IMG_10.jpg", 10}, {"IMG_9.jpg", 9}, {"img_1.jpg", 1}};
  SortByName(
      items, [](const Item& item) { return std::string_view(item.name); }, "en_US");
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].tag, 1);
  EXPECT_EQ(items[1].tag, 9);
  EXPECT_EQ(items[2].tag, 10);
  EXPECT_EQ(items[2].name, "IMG_10.jpg");
}

std::vector<DirEntry> ListAll(const std::string& folder) {
  std::vector<DirEntry> entries;
  EXPECT_TRUE(OpenListing(folder));
  DirEntry entry;
  while (NextEntry(entry)) {
    entries.push_back(entry);
  }
  CloseListing();
  return entries;
}

TEST(NameOrder, EveryListingOfAFolderComesInTheOneOrder) {
  const support::ScopedCollationLocale desktop;
  TempFolder folder;
  std::vector<std::string> want;
  for (const std::string& name : Shuffled(kInOrder, 11)) {
    if (name == "." || name == "..") {
      continue;
    }
    if (name == "cb.jpg") {
      folder.MakeFolder(name);  // folders take their place among the files
    } else {
      folder.Write(name);
    }
  }
  const std::vector<DirEntry> first = ListAll(folder.folder());
  const std::vector<DirEntry> second = ListAll(folder.path().string());
  ASSERT_EQ(first.size(), kInOrder.size());
  ASSERT_EQ(second.size(), kInOrder.size());
  for (std::size_t i = 0; i < kInOrder.size(); ++i) {
    SCOPED_TRACE(kInOrder[i]);
    EXPECT_EQ(first[i].name, kInOrder[i]);
    EXPECT_EQ(first[i].is_folder, i < 2 || kInOrder[i] == "cb.jpg");
    EXPECT_EQ(second[i].name, first[i].name) << "both passes of a run see the same order";
    EXPECT_EQ(second[i].is_folder, first[i].is_folder);
  }
}

}  // namespace
}  // namespace platform
