// SPDX-License-Identifier: Apache-2.0
// A disk that forgets, on command, everything that was not flushed: what a power cut leaves.
//
//   crash_disk MOUNTPOINT SIZE_MB [FUSE OPTIONS]
//
// Serves one file, MOUNTPOINT/disk, through FUSE, for a loop device to use as its backing file.
// Every write is held in memory as volatile until the file is synced: the loop device syncs its
// backing file for each cache flush the file system above it asks for (a journal commit, an
// fsync), and only then do the writes before it become durable. Writing "cut PATH" to
// MOUNTPOINT/control saves the durable contents alone to PATH (a sparse image), atomically with
// respect to flushes: the disk as a power cut at that moment would leave it. Reading
// MOUNTPOINT/control gives the number of flushes so far. Writing "record PATH" appends to PATH,
// from then on, the blocks each flush makes durable (its number, their count, then each
// block's index and bytes), so that the disk a cut at any later flush leaves can be rebuilt:
//
//   crash_disk replay IMAGE LOG FROM TO
//
// applies to IMAGE, in place, the blocks of the flushes after FROM up to TO; and
//
//   crash_disk flushes LOG
//
// prints the numbers of the flushes LOG holds, one a line.
//
// One thread: every request is handled in turn, so a cut falls between two of them.
#define FUSE_USE_VERSION 31
#include <fcntl.h>
#include <fuse.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr uint64_t kBlock = 4096;
constexpr char kDisk[] = "/disk";
constexpr char kControl[] = "/control";

struct Disk {
  uint64_t size = 0;
  std::vector<uint8_t> durable;                      // what survives a power cut
  std::map<uint64_t, std::vector<uint8_t>> pending;  // written, not yet flushed, by block
  std::vector<bool> touched;                         // blocks ever made durable
  uint64_t flushes = 0;
  std::FILE* record = nullptr;  // where each flush's blocks go, once asked for
};

Disk disk;

// The block `index` as the disk reads it now: the latest write, flushed or not.
const uint8_t* current(uint64_t index) {
  const auto found = disk.pending.find(index);
  return found != disk.pending.end() ? found->second.data() : disk.durable.data() + index * kBlock;
}

// A flush's record: its number and how many blocks follow, each its index and its bytes.
struct RecordHeader {
  uint64_t flush;
  uint64_t blocks;
};

void flush() {
  if (disk.record != nullptr && !disk.pending.empty()) {
    const RecordHeader header{disk.flushes + 1, disk.pending.size()};
    (void)std::fwrite(&header, sizeof header, 1, disk.record);
    for (const auto& [index, bytes] : disk.pending) {
      (void)std::fwrite(&index, sizeof index, 1, disk.record);
      (void)std::fwrite(bytes.data(), 1, kBlock, disk.record);
    }
    (void)std::fflush(disk.record);
  }
  for (auto& [index, bytes] : disk.pending) {
    std::copy(bytes.begin(), bytes.end(),
              disk.durable.begin() + static_cast<ptrdiff_t>(index * kBlock));
    disk.touched[index] = true;
  }
  disk.pending.clear();
  ++disk.flushes;
}

// Saves the durable blocks to `path`, sparse where nothing durable was ever written.
int cut(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return -errno;
  int result = ::ftruncate(fd, static_cast<off_t>(disk.size)) == 0 ? 0 : -errno;
  for (uint64_t index = 0; result == 0 && index < disk.touched.size(); ++index) {
    if (!disk.touched[index]) continue;
    const auto written = ::pwrite(fd, disk.durable.data() + index * kBlock, kBlock,
                                  static_cast<off_t>(index * kBlock));
    if (written != static_cast<ssize_t>(kBlock)) result = -EIO;
  }
  if (result == 0 && ::fsync(fd) != 0) result = -errno;
  ::close(fd);
  return result;
}

int get_attributes(const char* path, struct stat* info, fuse_file_info* /*file*/) {
  std::memset(info, 0, sizeof *info);
  if (std::strcmp(path, "/") == 0) {
    info->st_mode = S_IFDIR | 0755;
    info->st_nlink = 2;
  } else if (std::strcmp(path, kDisk) == 0) {
    info->st_mode = S_IFREG | 0600;
    info->st_nlink = 1;
    info->st_size = static_cast<off_t>(disk.size);
  } else if (std::strcmp(path, kControl) == 0) {
    info->st_mode = S_IFREG | 0600;
    info->st_nlink = 1;
    info->st_size = 64;
  } else {
    return -ENOENT;
  }
  return 0;
}

int read_directory(const char* path, void* buffer, fuse_fill_dir_t fill, off_t /*offset*/,
                   fuse_file_info* /*file*/, fuse_readdir_flags /*flags*/) {
  if (std::strcmp(path, "/") != 0) return -ENOENT;
  for (const char* name : {".", "..", kDisk + 1, kControl + 1}) {
    (void)fill(buffer, name, nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
  }
  return 0;
}

int open_file(const char* path, fuse_file_info* file) {
  if (std::strcmp(path, kDisk) != 0 && std::strcmp(path, kControl) != 0) return -ENOENT;
  file->direct_io = 1;  // no page cache between the loop device and this disk
  return 0;
}

int read_file(const char* path, char* buffer, size_t count, off_t offset,
              fuse_file_info* /*file*/) {
  if (std::strcmp(path, kControl) == 0) {
    const std::string text = std::to_string(disk.flushes) + "\n";
    if (static_cast<size_t>(offset) >= text.size()) return 0;
    const size_t n = std::min(count, text.size() - static_cast<size_t>(offset));
    std::copy_n(text.data() + offset, n, buffer);
    return static_cast<int>(n);
  }
  const auto start = static_cast<uint64_t>(offset);
  if (start >= disk.size) return 0;
  const uint64_t end = std::min<uint64_t>(disk.size, start + count);
  for (uint64_t at = start; at < end;) {
    const uint64_t index = at / kBlock;
    const uint64_t within = at % kBlock;
    const uint64_t n = std::min(end - at, kBlock - within);
    std::memcpy(buffer + (at - start), current(index) + within, n);
    at += n;
  }
  return static_cast<int>(end - start);
}

int write_file(const char* path, const char* buffer, size_t count, off_t offset,
               fuse_file_info* /*file*/) {
  if (std::strcmp(path, kControl) == 0) {
    std::string command(buffer, count);
    while (!command.empty() && (command.back() == '\n' || command.back() == ' ')) {
      command.pop_back();
    }
    if (command.rfind("record ", 0) == 0) {
      if (disk.record != nullptr) return -EBUSY;
      disk.record = std::fopen(command.substr(7).c_str(), "wbe");
      return disk.record != nullptr ? static_cast<int>(count) : -errno;
    }
    if (command.rfind("cut ", 0) != 0) return -EINVAL;
    const int result = cut(command.substr(4));
    return result == 0 ? static_cast<int>(count) : result;
  }
  const auto start = static_cast<uint64_t>(offset);
  if (start + count > disk.size) return -ENOSPC;
  for (uint64_t at = start; at < start + count;) {
    const uint64_t index = at / kBlock;
    const uint64_t within = at % kBlock;
    const uint64_t n = std::min(start + count - at, kBlock - within);
    auto [entry, fresh] = disk.pending.try_emplace(index);
    if (fresh) {
      const uint8_t* old = disk.durable.data() + index * kBlock;
      entry->second.assign(old, old + kBlock);
    }
    std::memcpy(entry->second.data() + within, buffer + (at - start), n);
    at += n;
  }
  return static_cast<int>(count);
}

int sync_file(const char* path, int /*data_only*/, fuse_file_info* /*file*/) {
  if (std::strcmp(path, kDisk) == 0) flush();
  return 0;
}

int truncate_file(const char* /*path*/, off_t /*size*/, fuse_file_info* /*file*/) { return 0; }

// Reads LOG's records in turn, calling `each(header, index, block)` for every block; false if
// the log cannot be read or ends inside a record.
template <typename Each>
bool read_log(const char* path, Each each) {
  std::FILE* log = std::fopen(path, "rbe");
  if (log == nullptr) return false;
  RecordHeader header = {};
  std::vector<uint8_t> block(kBlock);
  bool whole = true;
  while (whole && std::fread(&header, sizeof header, 1, log) == 1) {
    for (uint64_t i = 0; whole && i < header.blocks; ++i) {
      uint64_t index = 0;
      whole = std::fread(&index, sizeof index, 1, log) == 1 &&
              std::fread(block.data(), 1, kBlock, log) == kBlock && each(header, index, block);
    }
  }
  (void)std::fclose(log);
  return whole;
}

int replay(const char* image, const char* log, uint64_t from, uint64_t to) {
  const int fd = ::open(image, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return 1;
  const bool done = read_log(log, [fd, from, to](const RecordHeader& header, uint64_t index,
                                                 const std::vector<uint8_t>& block) {
    if (header.flush <= from || header.flush > to) return true;
    return ::pwrite(fd, block.data(), kBlock, static_cast<off_t>(index * kBlock)) ==
           static_cast<ssize_t>(kBlock);
  });
  return ::close(fd) == 0 && done ? 0 : 1;
}

int list_flushes(const char* log) {
  uint64_t last = 0;
  const bool done = read_log(log, [&last](const RecordHeader& header, uint64_t /*index*/,
                                          const std::vector<uint8_t>& /*block*/) {
    if (header.flush != last)
      (void)std::printf("%llu\n", static_cast<unsigned long long>(header.flush));
    last = header.flush;
    return true;
  });
  return done ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 6 && std::strcmp(argv[1], "replay") == 0) {
    return replay(argv[2], argv[3], std::strtoull(argv[4], nullptr, 10),
                  std::strtoull(argv[5], nullptr, 10));
  }
  if (argc == 3 && std::strcmp(argv[1], "flushes") == 0) return list_flushes(argv[2]);
  if (argc < 3) {
    (void)std::fprintf(stderr, "usage: %s MOUNTPOINT SIZE_MB [FUSE OPTIONS]\n", argv[0]);
    return 2;
  }
  disk.size = std::strtoull(argv[2], nullptr, 10) << 20;
  disk.durable.assign(disk.size, 0);
  disk.touched.assign(disk.size / kBlock, false);

  fuse_operations operations = {};
  operations.getattr = get_attributes;
  operations.readdir = read_directory;
  operations.open = open_file;
  operations.read = read_file;
  operations.write = write_file;
  operations.fsync = sync_file;
  operations.truncate = truncate_file;

  // In the foreground, one thread, the mount point first.
  std::vector<char*> fuse_arguments = {argv[0], argv[1], const_cast<char*>("-f"),
                                       const_cast<char*>("-s")};
  for (int i = 3; i < argc; ++i) fuse_arguments.push_back(argv[i]);
  return fuse_main(static_cast<int>(fuse_arguments.size()), fuse_arguments.data(), &operations,
                   nullptr);
}
