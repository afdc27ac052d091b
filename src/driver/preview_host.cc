// SPDX-License-Identifier: Apache-2.0
#include "driver/preview_host.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "convert/wave_header.h"
#include "host/path.h"

namespace vorma {
namespace {

// A file a dry run foretold converted, as a later look at it would find it: the header of a
// PCM file.
class ConvertedSource final : public SourceFile {
 public:
  explicit ConvertedSource(const FileStatus& status) : status_(status) {
    WaveFormat pcm;
    pcm.format_tag = kFormatTagPcm;
    pcm.channel_count = 1;
    pcm.sample_rate = 8000;
    pcm.byte_rate = 16000;
    pcm.block_alignment = 2;
    pcm.bits_per_sample = 16;
    encode_pcm_header(pcm, 0, &header_);
    status_.size = header_.size();
  }
  const FileStatus& status() const override { return status_; }
  int64_t read_at(uint64_t offset, void* buffer, size_t count) override {
    if (offset >= header_.size()) return 0;
    const size_t got = std::min<size_t>(count, header_.size() - static_cast<size_t>(offset));
    std::memcpy(buffer, header_.data() + offset, got);
    return static_cast<int64_t>(got);
  }
  std::vector<ExtendedAttribute> extended_attributes() override { return {}; }

 private:
  FileStatus status_;
  std::array<uint8_t, kPcmHeaderBytes> header_{};
};

}  // namespace

PreviewHost::Key PreviewHost::key(const Directory& directory, const std::string& name) {
  // By the directory's identity where the host tells it: a path in a deep tree is long, and
  // one is held for every file foretold.
  const FileIdentity& identity = directory.identity();
  if (identity.inode != 0) {
    return {std::to_string(identity.device) + ":" + std::to_string(identity.inode), name_key(name)};
  }
  return {directory.prefix(), name_key(name)};
}

void PreviewHost::will_convert(const Directory& directory, const FileNames& names) {
  created_.insert(key(directory, names.backup));
  converted_.insert(key(directory, names.source));
}

void PreviewHost::will_restore(const Directory& directory, const FileNames& names) {
  removed_.insert(key(directory, names.backup));
}

bool PreviewHost::exists(Directory& directory, const std::string& name) {
  const Key found = key(directory, name);
  if (removed_.count(found) != 0) return false;
  return created_.count(found) != 0 || HostWrapper::exists(directory, name);
}

std::unique_ptr<SourceFile> PreviewHost::open_source(Directory& directory,
                                                     const std::string& name) {
  std::unique_ptr<SourceFile> file = HostWrapper::open_source(directory, name);
  if (file == nullptr || converted_.count(key(directory, name)) == 0) return file;
  return std::make_unique<ConvertedSource>(file->status());
}

}  // namespace vorma
