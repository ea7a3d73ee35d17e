#include "platform/listing/name_order.h"

#include <algorithm>
#include <numeric>

#include <QByteArray>
#include <QCollator>
#include <QFile>
#include <QLocale>
#include <QString>

namespace platform {
namespace {

// The desktop's choice is its collation locale (LC_ALL, LC_COLLATE or LANG, as Qt reads them), the
// one its file managers sort by. C and POSIX name no language, and Qt collates them by code
// point: IMG_10 before IMG_9, Zebra before éclair. There the language-neutral Unicode order
// (the CLDR root, which English uses untailored) keeps case, accents and digits in their place.
QLocale CollationLocale(std::string_view name) {
  QLocale locale =
      name.empty() ? QLocale().collation()
                   : QLocale(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
  if (locale.language() == QLocale::C) {
    locale = QLocale(QLocale::English, QLocale::UnitedStates);
  }
  return locale;
}

int DotRank(std::string_view name) {
  if (name == ".") {
    return 0;
  }
  return name == ".." ? 1 : 2;
}

}  // namespace

std::vector<std::size_t> NameOrder(const std::vector<std::string_view>& names,
                                   std::string_view locale) {
  QCollator collator(CollationLocale(locale));
  collator.setNumericMode(true);
  // Secondary strength: case is no difference at all, so names equal but for case fall through
  // to their bytes, while accents still count, right after the base letters.
  collator.setCaseSensitivity(Qt::CaseInsensitive);
  collator.setIgnorePunctuation(false);

  // One key per name, made once: comparing keys is a byte compare, where comparing names would
  // run the collation algorithm again at every step of the sort. A name that is not UTF-8 is
  // keyed as it is shown, its stray bytes as U+FFFD; its bytes still tell it from its neighbours.
  std::vector<QCollatorSortKey> keys;
  keys.reserve(names.size());
  for (const std::string_view name : names) {
    const QByteArray bytes =
        QByteArray::fromRawData(name.data(), static_cast<qsizetype>(name.size()));
    keys.push_back(collator.sortKey(QFile::decodeName(bytes)));
  }

  std::vector<std::size_t> order(names.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    const int by_dots = DotRank(names[a]) - DotRank(names[b]);
    if (by_dots != 0) {
      return by_dots < 0;
    }
    const int by_key = keys[a].compare(keys[b]);
    if (by_key != 0) {
      return by_key < 0;
    }
    return names[a] < names[b];  // char_traits compares as unsigned bytes, like memcmp
  });
  return order;
}

}  // namespace platform
