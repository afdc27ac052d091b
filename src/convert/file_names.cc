#include "convert/file_names.h"

namespace vorma {

FileNames file_names(std::string_view directory_prefix, std::string_view name) {
  const std::string prefix(directory_prefix);
  constexpr size_t kReplaced = 3;
  FileNames names;
  names.source = prefix;
  names.source += name;
  names.temporary = prefix;
  names.temporary += name.substr(0, name.find_last_of('.'));
  names.temporary += ".snd";
  names.backup = name.size() < kReplaced
                     ? names.source + ".voc"
                     : names.source.substr(0, names.source.size() - kReplaced) + "voc";
  return names;
}

}  // namespace vorma
