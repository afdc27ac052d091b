// SPDX-License-Identifier: Apache-2.0
// The host on Windows: every file call relative to the handle of the directory it is in
// (NtCreateFile with a root directory, renames and hard links by handle), never through a
// reparse point under a file's name; positional reads and writes through OVERLAPPED offsets,
// FlushFileBuffers before a file is trusted, and a listing of the directory handle's entries,
// matched without regard to case and without hidden, system and reparse-point entries.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <fcntl.h>
#include <io.h>
#include <windows.h>
// After windows.h, which they need.
#include <shellapi.h>
#include <winternl.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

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

// The status of the open file `handle`, with its change time, which the handle information
// leaves out: a change of its attributes or security descriptor moves it. False if it cannot
// be told.
bool status_of_handle(HANDLE handle, BY_HANDLE_FILE_INFORMATION* info, FileStatus* status) {
  FILE_BASIC_INFO basic = {};
  if (!GetFileInformationByHandle(handle, info) ||
      !GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof(basic))) {
    return false;
  }
  *status = status_from(*info);
  status->changed_ns = (basic.ChangeTime.QuadPart - kTicksFrom1601To1970) * 100;
  return true;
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

// The identity of the open file `handle`; zeros if it cannot be told.
FileIdentity identity_of_handle(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info = {};
  if (!GetFileInformationByHandle(handle, &info)) return {};
  return identity_of(status_from(info));
}

class WindowsTargetFile final : public TargetFile {
 public:
  explicit WindowsTargetFile(HANDLE handle)
      : handle_(handle), identity_(identity_of_handle(handle)) {}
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

  FileIdentity identity() override { return identity_; }

  bool sync() override { return FlushFileBuffers(handle_) != 0; }

  bool close() override {
    const HANDLE handle = handle_;
    handle_ = INVALID_HANDLE_VALUE;
    return CloseHandle(handle) != 0;
  }

 private:
  HANDLE handle_;
  FileIdentity identity_;
  uint64_t end_ = 0;
};

// Whether the last call failed because another process holds the file (a virus scanner or a
// sync client that opened it), which it lets go of within moments.
bool held_by_another() {
  const DWORD error = GetLastError();
  return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION ||
         error == ERROR_ACCESS_DENIED;
}

// A directory held open by its handle, which every call on its files starts from (the root
// directory of the system's relative opens, renames and links). Held without FILE_SHARE_DELETE,
// it cannot be renamed or removed while the tool works in it.
class WindowsDirectory final : public Directory {
 public:
  WindowsDirectory(std::string prefix, HANDLE handle)
      : Directory(std::move(prefix)), handle_(handle) {}
  WindowsDirectory(const Directory& parent, std::string part, HANDLE handle)
      : Directory(parent, std::move(part)), handle_(handle) {}
  ~WindowsDirectory() override { CloseHandle(handle_); }
  WindowsDirectory(const WindowsDirectory&) = delete;
  WindowsDirectory& operator=(const WindowsDirectory&) = delete;

  HANDLE handle() const { return handle_; }

 private:
  HANDLE handle_;
};

// Every Directory this host hands out is one of its own.
HANDLE handle_of(const Directory& directory) {
  return static_cast<const WindowsDirectory&>(directory).handle();
}

// Sets the last error from an NTSTATUS, so that the Win32 error codes tell what failed.
bool succeeded(NTSTATUS status) {
  if (status >= 0) return true;
  SetLastError(RtlNtStatusToDosError(status));
  return false;
}

// Opens `name` in `directory`, never through a reparse point under that name, or returns
// INVALID_HANDLE_VALUE with the last error set. `options` adds to synchronous I/O and
// FILE_OPEN_REPARSE_POINT.
HANDLE open_in(const Directory& directory, const std::string& name, ACCESS_MASK access, ULONG share,
               ULONG disposition, ULONG options) {
  std::wstring wide = to_wide(name);
  UNICODE_STRING object_name = {};
  object_name.Buffer = wide.data();
  object_name.Length = static_cast<USHORT>(wide.size() * sizeof(wchar_t));
  object_name.MaximumLength = object_name.Length;
  OBJECT_ATTRIBUTES attributes = {};
  InitializeObjectAttributes(&attributes, &object_name, OBJ_CASE_INSENSITIVE, handle_of(directory),
                             nullptr);
  IO_STATUS_BLOCK io = {};
  HANDLE handle = INVALID_HANDLE_VALUE;
  const NTSTATUS status = NtCreateFile(
      &handle, access | SYNCHRONIZE, &attributes, &io, nullptr, FILE_ATTRIBUTE_NORMAL, share,
      disposition, options | FILE_SYNCHRONOUS_IO_NONALERT | FILE_OPEN_REPARSE_POINT, nullptr, 0);
  return succeeded(status) ? handle : INVALID_HANDLE_VALUE;
}

constexpr ULONG kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The entries the search does not offer. A reparse point (a symbolic link, a junction) is not
// an ordinary file, whatever it points to.
constexpr DWORD kNotOffered = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN |
                              FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_REPARSE_POINT;

// Gives the file `handle` the further name (kLink) or the new name (kRename) `to` in
// `directory`, replacing what is there only if `replace`.
enum class NameChange { kLink, kRename };
bool change_name(HANDLE handle, const Directory& directory, const std::string& to,
                 NameChange change, bool replace) {
  // FILE_LINK_INFORMATION and FILE_RENAME_INFORMATION share one layout.
  const std::wstring wide = to_wide(to);
  std::vector<char> buffer(offsetof(FILE_RENAME_INFORMATION, FileName) +
                           (wide.size() + 1) * sizeof(wchar_t));
  auto* info = reinterpret_cast<FILE_RENAME_INFORMATION*>(buffer.data());
  info->ReplaceIfExists = replace ? TRUE : FALSE;
  info->RootDirectory = handle_of(directory);
  info->FileNameLength = static_cast<ULONG>(wide.size() * sizeof(wchar_t));
  std::copy(wide.begin(), wide.end(), info->FileName);
  IO_STATUS_BLOCK io = {};
  const auto information_class =
      change == NameChange::kLink ? FileLinkInformation : FileRenameInformation;
  return succeeded(NtSetInformationFile(handle, &io, info, static_cast<ULONG>(buffer.size()),
                                        information_class));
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
        errors_(GetStdHandle(STD_ERROR_HANDLE)),
        window_(is_console(out_)),
        bytes_(Console::Streams{GetFileType(out_) == FILE_TYPE_CHAR, false, false}) {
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

  // A line on standard error: in UTF-16 to a console window, else the UTF-8 bytes.
  void print_error(std::string_view line) {
    flush();
    if (!is_console(errors_)) {
      bytes_.print_error(line);
      return;
    }
    const std::wstring wide = to_wide(std::string(line));
    DWORD written = 0;
    (void)WriteConsoleW(errors_, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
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
  HANDLE errors_;
  bool window_;
  Console bytes_;
  std::string held_;  // whole pieces of text, never a part of a character
};

class WindowsHost final : public Host {
 public:
  WindowsHost() { SetConsoleCtrlHandler(note_interruption, TRUE); }

  std::unique_ptr<Directory> open_directory(const std::string& directory_prefix) override {
    // The links in the directory's own name are followed as they stand now; nothing later
    // resolves that name again.
    const std::wstring name = system_path(directory_prefix.empty() ? "." : directory_prefix);
    const HANDLE handle =
        CreateFileW(name.c_str(), FILE_LIST_DIRECTORY | FILE_TRAVERSE | SYNCHRONIZE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return nullptr;
    return std::make_unique<WindowsDirectory>(directory_prefix, handle);
  }

  void find_files(Directory& directory, const std::string& name_pattern, NameList* names) override {
    // Names are matched as the system compares them, letters without case. Only the long
    // names count: the short (8.3) name NOTES~1.WAV must not make *.wav match notes.wave.
    const std::string pattern = to_utf8(upper_case(to_wide(name_pattern)));
    list(directory, names,
         [&pattern](const FILE_ID_BOTH_DIR_INFO& entry, const std::wstring& upper) {
           return (entry.FileAttributes & kNotOffered) == 0 &&
                  wildcard_match(pattern, to_utf8(upper));
         });
  }

  void find_subdirectories(Directory& directory, NameList* names) override {
    list(directory, names, [](const FILE_ID_BOTH_DIR_INFO& entry, const std::wstring& upper) {
      constexpr DWORD kNotEntered =
          FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_REPARSE_POINT;
      return (entry.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
             (entry.FileAttributes & kNotEntered) == 0 && upper != L"." && upper != L"..";
    });
  }

  std::unique_ptr<Directory> open_subdirectory(Directory& parent, const std::string& name,
                                               const FileIdentity& listed) override {
    // Never through a reparse point (FILE_OPEN_REPARSE_POINT), and only the directory listed.
    const HANDLE handle =
        open_in(parent, name, FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES,
                FILE_SHARE_READ | FILE_SHARE_WRITE, FILE_OPEN, FILE_DIRECTORY_FILE);
    if (handle == INVALID_HANDLE_VALUE) return nullptr;
    BY_HANDLE_FILE_INFORMATION info = {};
    FileStatus status;
    if (!status_of_handle(handle, &info, &status) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ||
        status.device != listed.device || status.inode != listed.inode) {
      CloseHandle(handle);
      SetLastError(ERROR_FILE_NOT_FOUND);
      return nullptr;
    }
    return std::make_unique<WindowsDirectory>(parent, name + "\\", handle);
  }

  bool is_ordinary_file(Directory& directory, const std::string& name) override {
    if (name.empty() || name.find_first_of("\\/") != std::string::npos) return false;
    const HANDLE handle = open_in(directory, name, FILE_READ_ATTRIBUTES, kShareAll, FILE_OPEN, 0);
    if (handle == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info = {};
    const bool known = GetFileInformationByHandle(handle, &info) != 0;
    CloseHandle(handle);
    return known && (info.dwFileAttributes & kNotOffered) == 0;
  }

  std::unique_ptr<SourceFile> open_source(Directory& directory, const std::string& name) override {
    // A reparse point put under the name is opened itself, and then refused, instead of the
    // file it points to.
    const HANDLE handle = open_in(directory, name, GENERIC_READ, FILE_SHARE_READ, FILE_OPEN,
                                  FILE_NON_DIRECTORY_FILE | FILE_SEQUENTIAL_ONLY);
    if (handle == INVALID_HANDLE_VALUE) return nullptr;
    constexpr DWORD kNotOrdinary = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
    BY_HANDLE_FILE_INFORMATION info = {};
    FileStatus status;
    if (GetFileType(handle) != FILE_TYPE_DISK || !status_of_handle(handle, &info, &status) ||
        (info.dwFileAttributes & kNotOrdinary) != 0) {
      CloseHandle(handle);
      return nullptr;
    }
    return std::make_unique<WindowsSourceFile>(handle, status);
  }

  bool status_of(Directory& directory, const std::string& name, FileStatus* status) override {
    const HANDLE handle = open_in(directory, name, FILE_READ_ATTRIBUTES, kShareAll, FILE_OPEN, 0);
    if (handle == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info = {};
    const bool known = status_of_handle(handle, &info, status);
    CloseHandle(handle);
    return known;
  }

  std::unique_ptr<TargetFile> create_exclusive(Directory& directory,
                                               const std::string& name) override {
    const HANDLE handle =
        open_in(directory, name, GENERIC_WRITE, 0, FILE_CREATE, FILE_NON_DIRECTORY_FILE);
    if (handle == INVALID_HANDLE_VALUE) return nullptr;
    return std::make_unique<WindowsTargetFile>(handle);
  }

  bool creates_unnamed(Directory& /*directory*/) override { return false; }

  std::unique_ptr<SourceFile> claim(Directory& directory, const std::string& name) override {
    // A run writing the file holds it open sharing nothing, so it cannot be opened meanwhile.
    // Claimed, it is held sharing all, so that it can be renamed or removed: two runs on one
    // Windows folder are not kept apart here.
    const HANDLE handle =
        open_in(directory, name, GENERIC_READ, kShareAll, FILE_OPEN, FILE_NON_DIRECTORY_FILE);
    if (handle == INVALID_HANDLE_VALUE) return nullptr;
    BY_HANDLE_FILE_INFORMATION info = {};
    FileStatus status;
    if (!status_of_handle(handle, &info, &status) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      CloseHandle(handle);
      return nullptr;
    }
    return std::make_unique<WindowsSourceFile>(handle, status);
  }

  bool exists(Directory& directory, const std::string& name) override {
    const HANDLE handle = open_in(directory, name, FILE_READ_ATTRIBUTES, kShareAll, FILE_OPEN, 0);
    if (handle != INVALID_HANDLE_VALUE) {
      CloseHandle(handle);
      return true;
    }
    const DWORD error = GetLastError();
    return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
  }

  LinkResult link(Directory& directory, const std::string& from, const std::string& to) override {
    const HANDLE handle = open_in(directory, from, FILE_READ_ATTRIBUTES, kShareAll, FILE_OPEN,
                                  FILE_NON_DIRECTORY_FILE);
    if (handle == INVALID_HANDLE_VALUE) return LinkResult::kFailed;
    // A rename cannot replace a read-only file, so the swap of a read-only source is done by
    // two renames, which may move it.
    BY_HANDLE_FILE_INFORMATION info = {};
    if (GetFileInformationByHandle(handle, &info) &&
        (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
      CloseHandle(handle);
      return LinkResult::kUnsupported;
    }
    const bool linked = change_name(handle, directory, to, NameChange::kLink, false);
    const DWORD error = GetLastError();
    CloseHandle(handle);
    if (linked) return LinkResult::kLinked;
    // FAT and exFAT have no hard links; network shares may refuse them.
    return error == ERROR_INVALID_FUNCTION || error == ERROR_NOT_SUPPORTED ||
                   error == ERROR_INVALID_PARAMETER
               ? LinkResult::kUnsupported
               : LinkResult::kFailed;
  }

  bool rename_no_replace(Directory& directory, const std::string& from,
                         const std::string& to) override {
    return move(directory, from, to, false, nullptr, nullptr);
  }

  Replaced rename_replace(Directory& directory, const std::string& from,
                          const FileIdentity& from_is, const std::string& to,
                          const FileIdentity& to_is) override {
    // The file renamed is the one opened and checked; the one replaced is looked at right
    // before.
    FileStatus target;
    if (!status_of(directory, to, &target) || !(identity_of(target) == to_is)) {
      return Replaced::kChanged;
    }
    bool changed = false;
    const bool moved = move(directory, from, to, true, &from_is, &changed);
    if (changed) return Replaced::kChanged;
    return moved ? Replaced::kYes : Replaced::kFailed;
  }

  bool remove_file(Directory& directory, const std::string& name,
                   const FileIdentity& holding) override {
    return retry_while_busy(
        [&] {
          const HANDLE handle =
              open_in(directory, name, DELETE, kShareAll, FILE_OPEN, FILE_NON_DIRECTORY_FILE);
          if (handle == INVALID_HANDLE_VALUE) return false;
          if (!(identity_of_handle(handle) == holding)) {
            CloseHandle(handle);
            SetLastError(ERROR_FILE_NOT_FOUND);
            return false;
          }
          FILE_DISPOSITION_INFO info = {};
          info.DeleteFile = TRUE;
          const bool removed =
              SetFileInformationByHandle(handle, FileDispositionInfo, &info, sizeof info) != 0;
          const DWORD error = GetLastError();
          CloseHandle(handle);
          SetLastError(error);
          return removed;
        },
        held_by_another, Sleep);
  }

  // No call makes a volume's files durable at once without administrator rights.
  FileSystemSync sync_file_system(Directory& /*directory*/) override {
    return FileSystemSync::kUnsupported;
  }
  bool syncs_file_system_at_once(Directory& /*directory*/) override { return false; }

  // NTFS logs its directory changes itself.
  bool sync_directory(Directory& /*directory*/) override { return true; }

  // Handles are bounded by memory alone.
  // NTFS and ReFS keep a file's index for its life, whatever its names.
  bool identifies_files_by_inode(Directory& /*directory*/) override { return true; }

  // Windows keeps no space for administrators alone: a user's quota is the system's to enforce.
  uint64_t space_for(Directory& /*directory*/, uint32_t /*owner*/) override { return UINT64_MAX; }
  // No rule here is worth foretelling: each call answers for itself.
  Refusal refusal(Directory& /*directory*/, const std::string& /*name*/,
                  const FileStatus& /*status*/) override {
    return Refusal::kNone;
  }

  uint32_t user() override { return 0; }
  size_t open_file_limit() override { return SIZE_MAX; }

  void print(std::string_view text) override { console_.print(text); }
  void print_error(std::string_view line) override { console_.print_error(line); }
  std::string error_text() override {
    const DWORD error = GetLastError();
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string reason =
        length == 0 ? "error " + std::to_string(error) : to_utf8(std::wstring(text, length));
    LocalFree(text);
    // The system's sentences end in a full stop and a line break.
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' ||
                               reason.back() == '.' || reason.back() == ' ')) {
      reason.pop_back();
    }
    return reason;
  }
  // The progress line is drawn on POSIX terminals only.
  bool progress_wanted(bool /*quiet*/) override { return false; }
  void draw_progress(std::string_view /*line*/) override {}
  // '\\' is a separator here, never part of a name.
  std::string shown_name(std::string_view name) override { return escape_name(name, false); }
  void flush_console() override { console_.flush(); }

  int pending_signal() override { return interrupting_event; }

 private:
  // A rename, retried while another process holds one of the files for a moment.
  // Renames `from` to `to`; where `from_is` is given, only if `from` is that file, setting
  // `*changed` if it is not.
  static bool move(const Directory& directory, const std::string& from, const std::string& to,
                   bool replace, const FileIdentity* from_is, bool* changed) {
    return retry_while_busy(
        [&] {
          const HANDLE handle =
              open_in(directory, from, DELETE, kShareAll, FILE_OPEN, FILE_NON_DIRECTORY_FILE);
          if (handle == INVALID_HANDLE_VALUE) return false;
          if (from_is != nullptr && !(identity_of_handle(handle) == *from_is)) {
            CloseHandle(handle);
            *changed = true;
            return false;
          }
          const bool moved = change_name(handle, directory, to, NameChange::kRename, replace);
          const DWORD error = GetLastError();
          CloseHandle(handle);
          SetLastError(error);
          return moved;
        },
        held_by_another, Sleep);
  }

  // Appends to `names`, in the order dir lists them (letters compared without case), the
  // entries of `directory` that `wanted` takes, given the entry and its name in upper case,
  // each with its identity.
  template <typename Wanted>
  static void list(Directory& directory, NameList* names, Wanted wanted) {
    BY_HANDLE_FILE_INFORMATION folder = {};
    (void)GetFileInformationByHandle(handle_of(directory), &folder);
    struct Found {
      std::wstring upper;
      std::string name;
      FileIdentity identity;
    };
    std::vector<Found> found;
    // 64 KiB holds some hundreds of entries, 8-byte aligned as the records are.
    std::vector<uint64_t> buffer(8192);
    FILE_INFO_BY_HANDLE_CLASS next = FileIdBothDirectoryRestartInfo;
    while (GetFileInformationByHandleEx(handle_of(directory), next, buffer.data(),
                                        static_cast<DWORD>(buffer.size() * sizeof(uint64_t)))) {
      next = FileIdBothDirectoryInfo;
      const char* record = reinterpret_cast<const char*>(buffer.data());
      for (;;) {
        const auto* entry = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(record);
        const std::wstring name(entry->FileName, entry->FileNameLength / sizeof(wchar_t));
        std::wstring upper = upper_case(name);
        if (wanted(*entry, upper)) {
          found.push_back(
              {std::move(upper),
               to_utf8(name),
               {folder.dwVolumeSerialNumber, static_cast<uint64_t>(entry->FileId.QuadPart)}});
        }
        if (entry->NextEntryOffset == 0) break;
        record += entry->NextEntryOffset;
      }
    }
    std::sort(found.begin(), found.end(),
              [](const Found& a, const Found& b) { return a.upper < b.upper; });
    for (const Found& entry : found) names->add(entry.name, entry.identity);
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
