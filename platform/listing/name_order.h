// The one order in which Marbelow shows the names of a folder: the page, the folder tree and the
// picture list all list names as the desktop's file managers do.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

// The positions of `names` (file-system bytes) in name order, first shown first. Letter case is
// ignored, an accented letter sits beside its base letter and a run of digits counts by its value
// (IMG_9 before IMG_10, IMG_01 beside IMG_1), by the collation rules of `locale` (a name such as
// "sv_SE"; empty: the desktop's). Names equal under those rules go by their bytes, so the order
// is total: the same names always come in the same order. "." and ".." come first.
std::vector<std::size_t> NameOrder(const std::vector<std::string_view>& names,
                                   std::string_view locale = {});

// Puts `items` in the name order of `name_of(item)`, a std::string_view into the item.
template <class T, class NameOf>
void SortByName(std::vector<T>& items, NameOf name_of, std::string_view locale = {}) {
  std::vector<std::string_view> names;
  names.reserve(items.size());
  for (const T& item : items) {
    names.push_back(name_of(item));
  }
  const std::vector<std::size_t> order = NameOrder(names, locale);
  names.clear();  // they point into `items`, which are about to move
  std::vector<T> sorted;
  sorted.reserve(items.size());
  for (const std::size_t at : order) {
    sorted.push_back(std::move(items[at]));
  }
  items = std::move(sorted);
}

inline void SortNames(std::vector<std::string>& names, std::string_view locale = {}) {
  SortByName(
      names, [](const std::string& name) { return std::string_view(name); }, locale);
}

}  // namespace platform
