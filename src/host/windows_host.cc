// The host on Windows: wide-character file calls on UTF-8 paths, positional reads and writes
// through OVERLAPPED offsets, CREATE_NEW for exclusive creation, FlushFileBuffers before a file
// is trusted, CreateHardLinkW, MoveFileExW with or without MOVEFILE_REPLACE_EXISTING (and
// always with MOVEFILE_WRITE_THROUGH), and the directory search of
// FindFirstFileExW, which matches wildcards itself (without regard to case) and tells hidden
// and system files by their attributes.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <fcntl.h>
#include <io.h>
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "host/console.h"
#include "host/host.h"
#include "host/retry.h"
#include "host/wildcard.h"
#include "host/windows_text.h"

namespace vorma {
namespace {

// `text` with its letters in upper case, as the system folds names to compare them.
std::wstring upper_case(std::wstring text) {
  if (!text.empty()) CharUpperBuffW(text.data(), static_cast<DWORD>(text.size()));
  return text;
}

// ReadFile and WriteFile take 32-bit counts.
constexpr size_t kLargestTransfer = size_t{1} << 30;

// FILETIME counts 100 ns ticks from 1601; FileStatus counts nanoseconds from 1970.
constexpr int64_t kTicksFrom1601To1970 = 116'444'736'000'000'000;

int64_t nanoseconds(const FILETIME& time) {
  const auto ticks =
      static_cast<int64_t>((static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
  return (ticks - kTicksFrom1601To1970) * 100;
}

LARGE_INTEGER ticks_of(int64_t ns) {
  LARGE_INTEGER ticks = {};
  ticks.QuadPart = ns / 100 + kTicksFrom1601To1970;
  return ticks;
}

FileStatus status_from(const BY_HANDLE_FILE_INFORMATION& info) {
  FileStatus status;
  status.device = info.dwVolumeSerialNumber;
  status.inode = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  status.size = (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  status.accessed_ns = nanoseconds(info.ftLastAccessTime);
  status.modified_ns = nanoseconds(info.ftLastWriteTime);
  status.created_ns = nanoseconds(info.ftCreationTime);
  status.permissions = info.dwFileAttributes;
  return status;
}

OVERLAPPED at_offset(uint64_t offset) {
  OVERLAPPED overlapped = {};
  overlapped.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
  overlapped.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return overlapped;
}

class WindowsSourceFile final : public SourceFile {
 public:
  WindowsSourceFile(HANDLE handle, const FileStatus& status) : handle_(handle), status_(status) {}
  ~WindowsSourceFile() override { CloseHandle(handle_); }
  WindowsSourceFile(const WindowsSourceFile&) = delete;
  WindowsSourceFile& operator=(const WindowsSourceFile&) = delete;

  const FileStatus& status() const override { return status_; }
  // Alternate data streams and ACLs are not copied: a new file inherits its directory's ACL.
  std::vector<ExtendedAttribute> extended_attributes() override { return {}; }

  int64_t read_at(uint64_t offset, void* buffer, size_t count) override {
    auto* bytes = static_cast<char*>(buffer);
    size_t done = 0;
    while (done < count) {
      OVERLAPPED overlapped = at_offset(offset + done);
      DWORD got = 0;
      const auto wanted = static_cast<DWORD>(std::min(count - done, kLargestTransfer));
      if (!ReadFile(handle_, bytes + done, wanted, &got, &overlapped)) {
        if (GetLastError() == ERROR_HANDLE_EOF) break;
        return -1;
      }
      if (got == 0) break;
      done += got;
    }
    return static_cast<int64_t>(done);
  }

 private:
  HANDLE handle_;
  FileStatus status_;
};

class WindowsTargetFile final : public TargetFile {
 public:
  explicit WindowsTargetFile(HANDLE handle) : handle_(handle) {}
  ~WindowsTargetFile() override {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  WindowsTargetFile(const WindowsTargetFile&) = delete;
  WindowsTargetFile& operator=(const WindowsTargetFile&) = delete;

  bool append(const void* data, size_t count) override {
    const auto* bytes = static_cast<const char*>(data);
    while (count > 0) {
      OVERLAPPED overlapped = at_offset(end_);
      DWORD put = 0;
      const auto wanted = static_cast<DWORD>(std::min(count, kLargestTransfer));
      if (!WriteFile(handle_, bytes, wanted, &put, &overlapped) || put == 0) return false;
      bytes += put;
      end_ += put;
      count -= put;
    }
    return true;
  }

  bool keep_attributes(const FileStatus& status,
                       const std::vector<ExtendedAttribute>& /*extended*/) override {
    // One call sets the three times and the read-only attribute (0 leaves the attributes as
    // they are). Writes through this handle still work on a file made read-only by it.
    FILE_BASIC_INFO info = {};
    info.CreationTime = ticks_of(status.created_ns);
    info.LastAccessTime = ticks_of(status.accessed_ns);
    info.LastWriteTime = ticks_of(status.modified_ns);
    if ((status.permissions & FILE_ATTRIBUTE_READONLY) != 0) {
      info.FileAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE;
    }
    return SetFileInformationByHandle(handle_, FileBasicInfo, &info, sizeof info) != 0;
  }

  bool sync() override { return FlushFileBuffers(handle_) != 0; }

  bool close() override {
    const HANDLE handle = handle_;
    handle_ = INVALID_HANDLE_VALUE;
    return CloseHandle(handle) != 0;
  }

 private:
  HANDLE handle_;
  uint64_t end_ = 0;
};

// Whether the last call failed because another process holds the file (a virus scanner or a
// sync client that opened it), which it lets go of within moments.
bool held_by_another() {
  const DWORD error = GetLastError();
  return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION ||
         error == ERROR_ACCESS_DENIED;
}

// A directory held open, so that it stays where its name led while the tool works in it.
class WindowsDirectory final : public Directory {
 public:
  WindowsDirectory(std::string prefix, HANDLE handle)
      : Directory(std::move(prefix)), handle_(handle) {}
  ~WindowsDirectory() override { CloseHandle(handle_); }
  WindowsDirectory(const WindowsDirectory&) = delete;
  WindowsDirectory& operator=(const WindowsDirectory&) = delete;

 private:
  HANDLE handle_;
};

// The file `name` of `directory` as the system takes it.
std::wstring path_in(const Directory& directory, const std::string& name) {
  return system_path(directory.prefix() + name);
}

std::atomic<int> interrupting_event{0};

BOOL WINAPI note_interruption(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      interrupting_event = SIGINT;
      return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      // The console window is closing, or the session or the system ending: the process ends
      // when this returns, and the system ends it anyway about 5 s after the event. Wait here
      // meanwhile, so that the conversion removes its temporary files and the tool exits, which
      // ends this thread too.
      interrupting_event = SIGTERM;
      Sleep(4500);
      return TRUE;
    default:
      return FALSE;
  }
}

// Standard output on Windows. A console window gets the text in UTF-16 through WriteConsoleW,
// which shows every name whatever the window's code page (left as the tool found it); the text
// is held until a flush, so that a line costs one call, not one per byte. A file or a pipe gets
// the UTF-8 bytes every host writes, with no \r added to \n.
class WindowsConsole {
 public:
  WindowsConsole()
      : out_(GetStdHandle(STD_OUTPUT_HANDLE)),
        window_(is_console(out_)),
        bytes_(GetFileType(out_) == FILE_TYPE_CHAR) {
    if (!window_) (void)_setmode(_fileno(stdout), _O_BINARY);
  }
  ~WindowsConsole() { flush(); }
  WindowsConsole(const WindowsConsole&) = delete;
  WindowsConsole& operator=(const WindowsConsole&) = delete;

  void print(std::string_view text) {
    if (!window_) {
      bytes_.print(text);
      return;
    }
    held_.append(text);
    if (held_.size() >= kHeldBytes) flush();
  }

  void flush() {
    if (!window_) {
      bytes_.flush();
      return;
    }
    const std::wstring wide = to_wide(held_);
    DWORD written = 0;
    if (!wide.empty()) {
      (void)WriteConsoleW(out_, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
    }
    held_.clear();
  }

 private:
  static constexpr size_t kHeldBytes = 4096;
  HANDLE out_;
  bool window_;
  Console bytes_;
  std::string held_;  // whole pieces of text, never a part of a character
};

class WindowsHost final : public Host {
 public:
  WindowsHost() { SetConsoleCtrlHandler(note_interruption, TRUE); }

  std::unique_ptr<Directory> open_directory(const std::string& directory_prefix) override {
    // Held open without FILE_SHARE_DELETE, the directory cannot be renamed or removed, nor
    // another put in its place, until the tool lets it go.
    const std::wstring name = system_path(directory_prefix.empty() ? "." : directory_prefix);
    const HANDLE handle =
        CreateFileW(name.c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return nullptr;
    return std::make_unique<WindowsDirectory>(directory_prefix, handle);
  }

  std::unique_ptr<SourceFile> open_source(Directory& directory, const std::string& name) override {
    // FILE_FLAG_OPEN_REPARSE_POINT opens a link put under the name itself, which is then
    // refused, instead of the file it points to.
    const HANDLE handle = CreateFileW(
        path_in(directory, name).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return nullptr;
    constexpr DWORD kNotOrdinary = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
    BY_HANDLE_FILE_INFORMATION info = {};
    if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileInformationByHandle(handle, &info) ||
        (info.dwFileAttributes & kNotOrdinary) != 0) {
      CloseHandle(handle);
      return nullptr;
    }
    return std::make_unique<WindowsSourceFile>(handle, status_from(info));
  }

  bool status_of(Directory& directory, const std::string& name, FileStatus* status) override {
    // Access 0 asks for the attributes only; backup semantics would open a directory too,
    // whose status then differs from any source's.
    const HANDLE handle = CreateFileW(
        path_in(directory, name).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info = {};
    const bool known = GetFileInformationByHandle(handle, &info) != 0;
    CloseHandle(handle);
    if (known) *status = status_from(info);
    return known;
  }

  std::unique_ptr<TargetFile> create_exclusive(Directory& directory,
                                               const std::string& name) override {
    const HANDLE handle = CreateFileW(path_in(directory, name).c_str(), GENERIC_WRITE, 0, nullptr,
                                      CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return nullptr;
    return std::make_unique<WindowsTargetFile>(handle);
  }

  bool exists(Directory& directory, const std::string& name) override {
    if (GetFileAttributesW(path_in(directory, name).c_str()) != INVALID_FILE_ATTRIBUTES) {
      return true;
    }
    const DWORD error = GetLastError();
    return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
  }

  LinkResult link(Directory& directory, const std::string& from, const std::string& to) override {
    // A rename cannot replace a read-only file, so the swap of a read-only source is done by
    // two renames, which may move it.
    const std::wstring wide_from = path_in(directory, from);
    const DWORD attributes = GetFileAttributesW(wide_from.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
      return LinkResult::kUnsupported;
    }
    if (CreateHardLinkW(path_in(directory, to).c_str(), wide_from.c_str(), nullptr)) {
      return LinkResult::kLinked;
    }
    const DWORD error = GetLastError();
    // FAT and exFAT have no hard links; network shares may refuse them.
    return error == ERROR_INVALID_FUNCTION || error == ERROR_NOT_SUPPORTED ||
                   error == ERROR_INVALID_PARAMETER
               ? LinkResult::kUnsupported
               : LinkResult::kFailed;
  }

  bool rename_no_replace(Directory& directory, const std::string& from,
                         const std::string& to) override {
    return move(directory, from, to, MOVEFILE_WRITE_THROUGH);
  }

  bool rename_replace(Directory& directory, const std::string& from,
                      const std::string& to) override {
    return move(directory, from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
  }

  bool remove_file(Directory& directory, const std::string& name) override {
    const std::wstring wide = path_in(directory, name);
    return retry_while_busy([&wide] { return DeleteFileW(wide.c_str()) != 0; }, held_by_another,
                            Sleep);
  }

  // NTFS logs its directory changes, and every rename here is written through.
  bool sync_directory(Directory& /*directory*/) override { return true; }

  void find_files(Directory& directory, const std::string& name_pattern,
                  std::vector<std::string>* names) override {
    WIN32_FIND_DATAW entry = {};
    const HANDLE search =
        FindFirstFileExW(path_in(directory, name_pattern).c_str(), FindExInfoBasic, &entry,
                         FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (search == INVALID_HANDLE_VALUE) return;
    // A reparse point (a symbolic link, a junction) is not an ordinary file, whatever it
    // points to.
    constexpr DWORD kNotOffered = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN |
                                  FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_REPARSE_POINT;
    // The search also matches the short (8.3) names the system keeps for long ones: *.wav finds
    // notes.wave by its short name NOTES~1.WAV. So each long name must match by itself, its
    // letters compared without case, as the system compares them.
    const std::string pattern = to_utf8(upper_case(to_wide(name_pattern)));
    std::vector<std::pair<std::wstring, std::string>> found;  // upper-case name, name
    do {
      if ((entry.dwFileAttributes & kNotOffered) != 0) continue;
      std::wstring upper = upper_case(entry.cFileName);
      if (wildcard_match(pattern, to_utf8(upper))) {
        found.emplace_back(std::move(upper), to_utf8(entry.cFileName));
      }
    } while (FindNextFileW(search, &entry));
    FindClose(search);
    // In the order dir lists them: by name, letters compared without case.
    std::sort(found.begin(), found.end());
    for (auto& [upper, name] : found) names->push_back(std::move(name));
  }

  void print(std::string_view text) override { console_.print(text); }
  // '\\' is a separator here, never part of a name.
  std::string shown_name(std::string_view name) override { return escape_name(name, false); }
  void flush_console() override { console_.flush(); }

  int pending_signal() override { return interrupting_event; }

 private:
  // A rename, retried while another process holds one of the files for a moment.
  static bool move(const Directory& directory, const std::string& from, const std::string& to,
                   DWORD flags) {
    const std::wstring wide_from = path_in(directory, from);
    const std::wstring wide_to = path_in(directory, to);
    return retry_while_busy(
        [&] { return MoveFileExW(wide_from.c_str(), wide_to.c_str(), flags) != 0; },
        held_by_another, Sleep);
  }

  WindowsConsole console_;
};

}  // namespace

CommandLine command_line(int /*argc*/, char** /*argv*/) {
  // main's narrow arguments are in the ANSI code page, which cannot hold every name: split the
  // UTF-16 command line the way the C runtime does.
  CommandLine line;
  int count = 0;
  wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  if (arguments == nullptr) return line;
  for (int i = 0; i < count; ++i) line.arguments.push_back(to_utf8(arguments[i]));
  LocalFree(arguments);
  if (line.arguments.size() >= 2 && line.arguments[1] == "/?") line.arguments[1] = "--help";
  return line;
}

Host& platform_host() {
  static WindowsHost host;
  return host;
}

void exit_by_signal(int /*signal_number*/) {
  // ExitProcess runs no destructors: push out what the console holds first.
  platform_host().flush_console();
  (void)std::fflush(stdout);
  // What Windows reports for a console program ended by Ctrl-C.
  ExitProcess(static_cast<UINT>(STATUS_CONTROL_C_EXIT));
}

}  // namespace vorma
