// SPDX-License-Identifier: Apache-2.0
#include "host/name_list.h"

#include <algorithm>
#include <numeric>

namespace vorma {

// Records the offset before appending, then ends the name with a NUL: adding "a" then "bc" gives
// bytes "a\0bc\0" and starts 0 and 2.
void NameList::add(std::string_view name, FileIdentity identity) {
  starts_.push_back(static_cast<uint32_t>(bytes_.size()));
  bytes_.append(name);
  bytes_.push_back('\0');
  identities_.push_back(identity);
}

// Finds the name's length by scanning to the NUL that add wrote after it.
std::string_view NameList::operator[](size_t index) const {
  const char* start = bytes_.data() + starts_[index];
  return {start, std::char_traits<char>::length(start)};
}

void NameList::shrink_to_fit() {
  bytes_.shrink_to_fit();
  starts_.shrink_to_fit();
  identities_.shrink_to_fit();
}

// Sorts a permutation of indexes, then rebuilds offsets and identities from it, so each name keeps
// its identity while bytes_ stays as written; string_view compares bytes as unsigned, giving byte
// order.
void NameList::sort() {
  std::vector<size_t> order(starts_.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::sort(order.begin(), order.end(),
            [this](size_t a, size_t b) { return (*this)[a] < (*this)[b]; });
  std::vector<uint32_t> starts(order.size());
  std::vector<FileIdentity> identities(order.size());
  for (size_t i = 0; i < order.size(); ++i) {
    starts[i] = starts_[order[i]];
    identities[i] = identities_[order[i]];
  }
  starts_ = std::move(starts);
  identities_ = std::move(identities);
}

}  // namespace vorma
