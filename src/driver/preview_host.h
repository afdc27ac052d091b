// SPDX-License-Identifier: Apache-2.0
// What a dry run sees: the host as the real run would find it after the files before, so that
// a dry run foretells what a later file meets (a name given twice, a shared backup name).
#ifndef VORMA_DRIVER_PREVIEW_HOST_H_
#define VORMA_DRIVER_PREVIEW_HOST_H_

#include <memory>
#include <set>
#include <string>
#include <utility>

#include "convert/file_names.h"
#include "host/host_wrapper.h"

namespace vorma {

// A host on which what a dry run foretold has happened: the files it would convert are PCM
// files with their backups beside them, and the backups it would restore are gone. Everything
// else it asks of the host it wraps.
class PreviewHost final : public HostWrapper {
 public:
  explicit PreviewHost(Host* host) : HostWrapper(host) {}

  // The dry run foretold that `names.source` of `directory` is converted, or restored.
  void will_convert(const Directory& directory, const FileNames& names);
  void will_restore(const Directory& directory, const FileNames& names);

  bool exists(Directory& directory, const std::string& name) override;
  // A file foretold converted reads as the header of a PCM file, which is no A-law.
  std::unique_ptr<SourceFile> open_source(Directory& directory, const std::string& name) override;

 private:
  // A file by its directory's identity (else its path) and its name: a directory of a walk is
  // closed and another may be opened at its address.
  using Key = std::pair<std::string, std::string>;
  static Key key(const Directory& directory, const std::string& name);
  std::set<Key> created_;
  std::set<Key> converted_;
  std::set<Key> removed_;
};

}  // namespace vorma

#endif  // VORMA_DRIVER_PREVIEW_HOST_H_
