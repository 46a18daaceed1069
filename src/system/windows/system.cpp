// The seam on Windows. Names arrive as UTF-8 and are turned into the
// system's wide names; every file is opened so that other runs may still
// open it, write it and rename over it (FILE_SHARE_READ, _WRITE and
// _DELETE), as on POSIX systems. Locks are the system's own byte-range
// locks over the whole file; a folder needs no sync of its own, as the
// rename itself is asked to reach the disk.
#define _WIN32_WINNT 0x0A00  // the FILE_RENAME_INFO flags of Windows 10
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>
#include <shellapi.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "system/system.h"

namespace zavorin {
namespace {

HANDLE handle_of(const File& file) { return reinterpret_cast<HANDLE>(file.handle()); }

File::Handle as_handle(HANDLE h) { return reinterpret_cast<File::Handle>(h); }

// FileRenameInfoEx (Windows 10 1607), which some headers hide behind a
// version check that no _WIN32_WINNT passes.
constexpr auto kRenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// UTF-8 to the system's wide characters; empty where the bytes are no
// UTF-8, so that such a name opens nothing.
std::wstring wide(const std::string& text) {
  if (text.empty() || text.size() > 0x7FFFFFFF) return {};
  const int size = static_cast<int>(text.size());
  const int n = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
  if (n <= 0) return {};
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, out.data(), n);
  return out;
}

std::string utf8(const wchar_t* text, std::size_t length) {
  if (length == 0 || length > 0x7FFFFFFF) return {};
  const int size = static_cast<int>(length);
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, text, size, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return {};
  std::string out(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text, size, out.data(), n, nullptr, nullptr);
  return out;
}

// The wide name the system is given. A long name is made absolute with the
// "\\?\" prefix, which lifts the limit of MAX_PATH characters.
std::wstring system_name(const std::string& path) {
  std::wstring name = wide(path);
  if (name.size() < MAX_PATH - 20 || name.rfind(L"\\\\?\\", 0) == 0) return name;
  const DWORD n = ::GetFullPathNameW(name.c_str(), 0, nullptr, nullptr);
  if (n == 0) return name;
  std::wstring full(n, L'\0');
  const DWORD got = ::GetFullPathNameW(name.c_str(), n, full.data(), nullptr);
  if (got == 0 || got >= n) return name;
  full.resize(got);
  if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

bool is_separator(char c) { return c == '/' || c == '\\'; }

// Where the last part of a name starts: behind its last separator, or
// behind the drive of "C:name".
std::size_t last_part_at(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\");
  if (slash != std::string::npos) return slash + 1;
  return path.size() >= 2 && path[1] == ':' ? 2 : 0;
}

// The folder a name lies in; "." for a bare name.
std::string folder_of(const std::string& path) {
  const std::size_t at = last_part_at(path);
  if (at == 0) return ".";
  std::string folder = path.substr(0, at);
  // "dir\" names the folder "dir"; a root ("\", "C:\") or a drive ("C:")
  // keeps what makes it one.
  while (folder.size() > 1 && is_separator(folder.back()) &&
         !(folder.size() == 3 && folder[1] == ':')) {
    folder.pop_back();
  }
  return folder;
}

bool information(HANDLE h, BY_HANDLE_FILE_INFORMATION& info) {
  return ::GetFileInformationByHandle(h, &info) != 0;
}

// A regular file: on a disk, neither a folder nor a link.
bool regular(HANDLE h) {
  BY_HANDLE_FILE_INFORMATION info{};
  return ::GetFileType(h) == FILE_TYPE_DISK && information(h, info) &&
         (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
}

// The reason given for a name that opens but is no regular file on a disk:
// an error code of the application's own (bit 29), which the system has no
// words for.
constexpr DWORD kNotRegular = 0x20000001;
constexpr DWORD kIsFolder = 0x20000002;

// Leaves the reason why `h` is not regular as the last error.
void note_not_regular(HANDLE h) {
  BY_HANDLE_FILE_INFORMATION info{};
  const bool folder = ::GetFileType(h) == FILE_TYPE_DISK && information(h, info) &&
                      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  ::SetLastError(folder ? kIsFolder : kNotRegular);
}

bool missing_error(DWORD error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// What a name that did not open as a regular file is, without following it.
Name kind_by_attributes(const std::wstring& name) {
  const DWORD attributes = ::GetFileAttributesW(name.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    return missing_error(::GetLastError()) ? Name::missing : Name::other;
  }
  return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? Name::link : Name::other;
}

bool position(HANDLE h, std::int64_t& at) {
  LARGE_INTEGER now{};
  if (::SetFilePointerEx(h, LARGE_INTEGER{}, &now, FILE_CURRENT) == 0) return false;
  at = now.QuadPart;
  return true;
}

bool move_to(HANDLE h, std::int64_t at) {
  LARGE_INTEGER to{};
  to.QuadPart = at;
  return ::SetFilePointerEx(h, to, nullptr, FILE_BEGIN) != 0;
}

// Reads or writes at `offset`, or at the position where it is negative.
// ReadFile and WriteFile at an offset move the position of a file opened
// for plain I/O: it is put back, as POSIX pread and pwrite leave it.
bool transfer(const File& file, std::int64_t offset, unsigned char* p, std::size_t size,
              bool writing) {
  const HANDLE h = handle_of(file);
  std::int64_t kept = 0;
  if (offset >= 0 && !position(h, kept)) return false;
  bool ok = true;
  while (ok && size > 0) {
    const DWORD want = size < 0x40000000 ? static_cast<DWORD>(size) : 0x40000000;
    DWORD done = 0;
    OVERLAPPED at{};
    if (offset >= 0) {
      at.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(offset) & 0xFFFFFFFF);
      at.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
    }
    OVERLAPPED* where = offset >= 0 ? &at : nullptr;
    ok = writing ? ::WriteFile(h, p, want, &done, where) != 0
                 : ::ReadFile(h, p, want, &done, where) != 0;
    if (ok && done == 0) ok = false;  // a write that takes nothing, or the end
    p += done;
    if (offset >= 0) offset += done;
    size -= done;
  }
  if (offset >= 0 && !move_to(h, kept)) return false;
  return ok;
}

bool lock(const File& file, DWORD flags) {
  OVERLAPPED whole{};
  return ::LockFileEx(handle_of(file), flags, 0, MAXDWORD, MAXDWORD, &whole) != 0;
}

}  // namespace

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (handle_ != kNone) ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
    handle_ = std::exchange(other.handle_, kNone);
  }
  return *this;
}

File::~File() {
  if (handle_ != kNone) ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

bool File::close() {
  if (handle_ == kNone) return true;
  return ::CloseHandle(reinterpret_cast<HANDLE>(std::exchange(handle_, kNone))) != 0;
}

File open_regular(const char* path, Access access) {
  const DWORD rights = access == Access::read ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE;
  // A folder does not open without FILE_FLAG_BACKUP_SEMANTICS; a device or
  // a pipe opens and is refused by its type.
  File file(as_handle(::CreateFileW(system_name(path).c_str(), rights, kShareAll, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)));
  if (file && !regular(handle_of(file))) {
    note_not_regular(handle_of(file));
    const DWORD reason = ::GetLastError();
    file = File();
    ::SetLastError(reason);
  }
  return file;
}

Name open_unfollowed(const char* path, bool create, File& file) {
  const std::wstring name = system_name(path);
  file = File(as_handle(::CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll,
                                      nullptr, create ? OPEN_ALWAYS : OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                                      nullptr)));
  if (!file) {
    const DWORD error = ::GetLastError();
    if (missing_error(error)) return Name::missing;
    const Name kind = kind_by_attributes(name);
    return kind == Name::missing ? Name::other : kind;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  const bool known = information(handle_of(file), info);
  if (known && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    file = File();
    return Name::link;
  }
  if (!known || !regular(handle_of(file))) {
    file = File();
    return Name::other;
  }
  return Name::regular;
}

Name name_kind(const char* path) {
  const std::wstring name = system_name(path);
  const DWORD attributes = ::GetFileAttributesW(name.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    return missing_error(::GetLastError()) ? Name::missing : Name::other;
  }
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return Name::link;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return Name::other;
  // A device name ("NUL", "COM1") has attributes too: its type tells.
  File probe(as_handle(::CreateFileW(name.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                     OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr)));
  return probe && regular(handle_of(probe)) ? Name::regular : Name::other;
}

std::string follow_links(const char* path) {
  // A link of this name that leads to a file is followed to that file's
  // full name, as the system gives it. A link that leads nowhere yet stays
  // as named.
  const std::wstring name = system_name(path);
  const DWORD attributes = ::GetFileAttributesW(name.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    return path;
  }
  File target(as_handle(::CreateFileW(name.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr)));
  if (!target) return path;
  std::wstring full(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetFinalPathNameByHandleW(handle_of(target), full.data(),
                                                static_cast<DWORD>(full.size()), 0);
    if (n == 0) return path;
    if (n < full.size()) {
      full.resize(n);
      break;
    }
    full.resize(n + 1);
  }
  if (full.rfind(L"\\\\?\\UNC\\", 0) == 0) {
    full = L"\\\\" + full.substr(8);
  } else if (full.rfind(L"\\\\?\\", 0) == 0) {
    full = full.substr(4);
  }
  const std::string followed = utf8(full.data(), full.size());
  return followed.empty() ? std::string(path) : followed;
}

std::string file_name_of(const std::string& path) { return path.substr(last_part_at(path)); }

bool folder_writable(const std::string& path) {
  // Who may make a file in a folder is told by its access list, which only
  // an attempt reads right: a file that the system removes as soon as it is
  // closed, or when the process ends, whatever ends it.
  if (file_name_of(path).empty()) return false;
  const std::string folder = folder_of(path);
  const DWORD attributes = ::GetFileAttributesW(system_name(folder).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    return false;
  }
  std::random_device seed;
  std::minstd_rand pick(seed());
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string probe = folder + "\\.zavorin-probe-" + std::to_string(pick());
    File file(as_handle(::CreateFileW(system_name(probe).c_str(), GENERIC_WRITE, kShareAll,
                                      nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE,
                                      nullptr)));
    if (file) return file.close();
    if (::GetLastError() != ERROR_FILE_EXISTS) return false;
  }
  return false;
}

namespace {

constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// `path` with its last part cut to 200 bytes, so that any folder takes a
// name made of it and a suffix, however long the name; it is cut between
// two characters, never inside one.
std::string stem_beside(const std::string& path) {
  constexpr std::size_t kKept = 200;
  const std::size_t at = last_part_at(path);
  std::size_t kept = std::min(path.size() - at, kKept);
  while (kept > 0 && at + kept < path.size() &&
         (static_cast<unsigned char>(path[at + kept]) & 0xC0) == 0x80) {
    --kept;
  }
  return path.substr(0, at + kept);
}

}  // namespace

File create_beside(const std::string& path, std::string& temporary) {
  const std::string stem = stem_beside(path);
  std::random_device seed;
  std::minstd_rand pick(seed());
  for (int attempt = 0; attempt < 100; ++attempt) {
    temporary = stem + ".zavorin-";
    for (int i = 0; i < 6; ++i) temporary += kLetters[pick() % (sizeof kLetters - 1)];
    File file(as_handle(::CreateFileW(system_name(temporary).c_str(),
                                      GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL, nullptr)));
    if (file) return file;
    if (::GetLastError() != ERROR_FILE_EXISTS) break;
  }
  temporary.clear();
  return File();
}

namespace {

// A name beside `path` that is free: the stem of create_beside with
// ".zavorin-old-" and six random letters.
std::string free_name_beside(const std::string& path) {
  const std::string stem = stem_beside(path);
  std::random_device seed;
  std::minstd_rand pick(seed());
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = stem + ".zavorin-old-";
    for (int i = 0; i < 6; ++i) name += kLetters[pick() % (sizeof kLetters - 1)];
    if (::GetFileAttributesW(system_name(name).c_str()) == INVALID_FILE_ATTRIBUTES &&
        missing_error(::GetLastError())) {
      return name;
    }
  }
  return {};
}

// The rename with POSIX semantics: one step, over a file that is open.
bool rename_posix(const std::wstring& from, const std::wstring& to) {
  File file(as_handle(::CreateFileW(from.c_str(), DELETE | GENERIC_WRITE | SYNCHRONIZE, kShareAll,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT,
                                    nullptr)));
  if (!file) return false;
  const std::size_t bytes = to.size() * sizeof(wchar_t);
  std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + bytes);
  auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  rename->Flags = FILE_RENAME_FLAG_REPLACE_IF_EXISTS | FILE_RENAME_FLAG_POSIX_SEMANTICS;
  rename->RootDirectory = nullptr;
  rename->FileNameLength = static_cast<DWORD>(bytes);
  std::memcpy(rename->FileName, to.data(), bytes);
  if (::SetFileInformationByHandle(handle_of(file), kRenameInfoEx, rename,
                                   static_cast<DWORD>(buffer.size())) == 0) {
    (void)file.close();
    return false;
  }
  // The flush of the renamed file commits the change of its name too.
  const bool flushed = ::FlushFileBuffers(handle_of(file)) != 0;
  return file.close() && flushed;
}

bool rename_through(const std::wstring& from, const std::wstring& to, DWORD flags) {
  return ::MoveFileExW(from.c_str(), to.c_str(), flags | MOVEFILE_WRITE_THROUGH) != 0;
}

}  // namespace

bool replace_with(const std::string& temporary, const std::string& path) {
  const std::wstring from = system_name(temporary);
  const std::wstring to = system_name(path);
  // The runs of this tool hold the record file open, and locked, while they
  // replace it. A rename with POSIX semantics (Windows 10 1607 and later,
  // on NTFS) replaces a file that is still open, in one step. Without it,
  // MoveFileExW replaces a file that nobody holds open; one that is held
  // open is first moved aside, which the system allows as every open of it
  // shares the right to delete, and removed once the new file stands under
  // its name: for that moment the name is missing. Every rename here writes
  // through to the disk before it returns: the folder needs no sync.
  if (rename_posix(from, to) || rename_through(from, to, MOVEFILE_REPLACE_EXISTING)) return true;
  const DWORD error = ::GetLastError();
  if (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) return false;
  const std::string aside = free_name_beside(path);
  if (aside.empty()) return false;
  const std::wstring old = system_name(aside);
  if (!rename_through(to, old, 0)) return false;
  if (!rename_through(from, to, 0)) {
    (void)rename_through(old, to, 0);
    return false;
  }
  // Removed at the last close of the old file.
  (void)::DeleteFileW(old.c_str());
  return true;
}

File create_unnamed(const std::string& path, std::string& temporary) {
  return create_beside(path, temporary);
}

Naming give_name(const File&, const std::string& temporary, const std::string& path) {
  // Without MOVEFILE_REPLACE_EXISTING the move refuses a name that exists.
  // The file may stay open: every open of it shares the right to delete.
  const std::wstring from = system_name(temporary);
  if (rename_through(from, system_name(path), 0)) return Naming::named;
  const DWORD error = ::GetLastError();
  (void)::DeleteFileW(from.c_str());
  return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS ? Naming::exists
                                                                      : Naming::failed;
}

bool sync_folder_of(const std::string&) {
  // A folder cannot be flushed on Windows: the file system journals its
  // names, and flushing a file commits that journal as far as the file's
  // own changes, its name among them.
  return true;
}

void remove_name(const std::string& path) { (void)::DeleteFileW(system_name(path).c_str()); }

bool lock_exclusive(const File& file) { return lock(file, LOCKFILE_EXCLUSIVE_LOCK); }
bool lock_shared(const File& file) { return lock(file, 0); }

bool unlock(const File& file) {
  OVERLAPPED whole{};
  return ::UnlockFileEx(handle_of(file), 0, MAXDWORD, MAXDWORD, &whole) != 0;
}

bool same_file(const File& a, const File& b) {
  BY_HANDLE_FILE_INFORMATION ia{};
  BY_HANDLE_FILE_INFORMATION ib{};
  return information(handle_of(a), ia) && information(handle_of(b), ib) &&
         ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber &&
         ia.nFileIndexHigh == ib.nFileIndexHigh && ia.nFileIndexLow == ib.nFileIndexLow;
}

bool names_file(const char* path, const File& file) {
  File named(as_handle(::CreateFileW(system_name(path).c_str(), FILE_READ_ATTRIBUTES, kShareAll,
                                     nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr)));
  return named && same_file(named, file);
}

std::int64_t link_count(const File& file) {
  BY_HANDLE_FILE_INFORMATION info{};
  return information(handle_of(file), info) ? static_cast<std::int64_t>(info.nNumberOfLinks) : 0;
}

bool copy_owner_and_mode(const File& model, const File& file) {
  // The attributes that stand for a mode: read-only, hidden, kept out of
  // the index. The owner and the access list stay those the folder gives a
  // new file.
  constexpr DWORD kKept =
      FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
  FILE_BASIC_INFO info{};
  if (::GetFileInformationByHandleEx(handle_of(model), FileBasicInfo, &info, sizeof info) == 0) {
    return false;
  }
  const DWORD kept = info.FileAttributes & kKept;
  FILE_BASIC_INFO change{};  // times of 0 stay as they are
  change.FileAttributes = kept != 0 ? kept : FILE_ATTRIBUTE_NORMAL;
  return ::SetFileInformationByHandle(handle_of(file), FileBasicInfo, &change, sizeof change) != 0;
}

std::int64_t file_size(const File& file) {
  LARGE_INTEGER size{};
  return ::GetFileSizeEx(handle_of(file), &size) != 0 ? size.QuadPart : -1;
}

std::int64_t read_some(const File& file, void* data, std::size_t size) {
  const DWORD want = size < 0x40000000 ? static_cast<DWORD>(size) : 0x40000000;
  DWORD done = 0;
  if (::ReadFile(handle_of(file), data, want, &done, nullptr) != 0) return done;
  // The writer of a pipe went away: the end of the input.
  return ::GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;
}

bool read_at(const File& file, std::int64_t offset, void* data, std::size_t size) {
  return offset >= 0 && transfer(file, offset, static_cast<unsigned char*>(data), size, false);
}

bool write_all(const File& file, const void* data, std::size_t size) {
  auto* p = const_cast<unsigned char*>(static_cast<const unsigned char*>(data));
  return transfer(file, -1, p, size, true);
}

bool write_at(const File& file, std::int64_t offset, const void* data, std::size_t size) {
  auto* p = const_cast<unsigned char*>(static_cast<const unsigned char*>(data));
  return offset >= 0 && transfer(file, offset, p, size, true);
}

// A pipe or a console has no position: SetFilePointerEx would not say so.
bool seek_to(const File& file, std::int64_t offset) {
  return offset >= 0 && ::GetFileType(handle_of(file)) == FILE_TYPE_DISK &&
         move_to(handle_of(file), offset);
}

bool seek_by(const File& file, std::int64_t delta) {
  std::int64_t at = 0;
  return ::GetFileType(handle_of(file)) == FILE_TYPE_DISK && position(handle_of(file), at) &&
         at + delta >= 0 && move_to(handle_of(file), at + delta);
}

bool cut(const File& file, std::int64_t size) {
  // SetEndOfFile cuts at the position, which is then put back.
  const HANDLE h = handle_of(file);
  std::int64_t kept = 0;
  if (size < 0 || !position(h, kept) || !move_to(h, size)) return false;
  const bool cut_done = ::SetEndOfFile(h) != 0;
  return move_to(h, kept) && cut_done;
}

bool sync_data(const File& file) { return ::FlushFileBuffers(handle_of(file)) != 0; }
bool sync_all(const File& file) { return ::FlushFileBuffers(handle_of(file)) != 0; }

std::int64_t copy_in_system(const File&, const File&, std::int64_t) { return 0; }

namespace {

UINT output_page_before = 0;
UINT input_page_before = 0;

void restore_code_pages() {
  if (output_page_before != 0) ::SetConsoleOutputCP(std::exchange(output_page_before, 0));
  if (input_page_before != 0) ::SetConsoleCP(std::exchange(input_page_before, 0));
}

bool is_console(HANDLE h) {
  DWORD mode = 0;
  return h != nullptr && h != INVALID_HANDLE_VALUE && ::GetConsoleMode(h, &mode) != 0;
}

// A standard handle that leads nowhere: none given, or one that was closed.
bool closed(HANDLE h) {
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return true;
  DWORD flags = 0;
  return ::GetHandleInformation(h, &flags) == 0;
}

}  // namespace

bool start_console() {
  // Binary streams: "\n" stays one byte, and a byte 0x1A in the input is
  // not its end.
  for (std::FILE* stream : {stdin, stdout, stderr}) {
    const int fd = ::_fileno(stream);
    if (fd >= 0) (void)::_setmode(fd, _O_BINARY);
  }
  // The console shows and reads the UTF-8 texts as UTF-8; its code pages
  // are put back when the process ends.
  const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
  const HANDLE in = ::GetStdHandle(STD_INPUT_HANDLE);
  if (is_console(out)) {
    output_page_before = ::GetConsoleOutputCP();
    ::SetConsoleOutputCP(CP_UTF8);
  }
  if (is_console(in)) {
    input_page_before = ::GetConsoleCP();
    ::SetConsoleCP(CP_UTF8);
  }
  if (output_page_before != 0 || input_page_before != 0) std::atexit(restore_code_pages);
  // A closed standard output fails every write to it: stdio finds no
  // descriptor there. No file the tool opens can take its place, as
  // handles are not handed out by number.
  return !closed(out) && ::_fileno(stdout) >= 0;
}

std::string last_error_text() {
  const DWORD code = ::GetLastError();
  if (code == 0) return {};
  if (code == kNotRegular) return "Not a regular file";
  if (code == kIsFolder) return "Is a directory";
  wchar_t* text = nullptr;
  const DWORD n = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  if (n == 0 || text == nullptr) return "error " + std::to_string(code);
  std::string out = utf8(text, n);
  ::LocalFree(text);
  // The system's sentences end in a full stop and a line end.
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ' ||
                          out.back() == '.')) {
    out.pop_back();
  }
  return out;
}

std::vector<std::string> command_line(int argc, char** argv) {
  // The C runtime gives argv in the ANSI code page; the wide command line
  // holds every name as it was typed.
  int count = 0;
  wchar_t** words = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (words == nullptr) return {argv, argv + argc};
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i) out.push_back(utf8(words[i], std::wcslen(words[i])));
  ::LocalFree(words);
  return out;
}

const File& standard_input() {
  // Never closed: it outlives every use, to the end of the process.
  static const File* const input = new File(as_handle(::GetStdHandle(STD_INPUT_HANDLE)));
  return *input;
}

const File& standard_output() {
  // Never closed: it outlives every use, to the end of the process.
  static const File* const output = new File(as_handle(::GetStdHandle(STD_OUTPUT_HANDLE)));
  return *output;
}

bool is_terminal(const File& file) { return is_console(handle_of(file)); }

namespace {

// While a change runs, Ctrl-C and Ctrl-Break are held: the handler notes
// them and the process ends, as they would have ended it, once the change
// is done. Closing the console, logging off or shutting down end the
// process as soon as their handler returns: it waits for the change.
std::atomic<bool> holding{false};
std::atomic<DWORD> held_event{MAXDWORD};
HANDLE released = nullptr;

BOOL WINAPI hold_handler(DWORD event) {
  if (!holding.load()) return FALSE;
  held_event.store(event);
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) return TRUE;
  if (released != nullptr) ::WaitForSingleObject(released, INFINITE);
  return FALSE;
}

}  // namespace

HoldSignals::HoldSignals() {
  if (released == nullptr) released = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (released != nullptr) ::ResetEvent(released);
  held_event.store(MAXDWORD);
  holding.store(true);
  ::SetConsoleCtrlHandler(hold_handler, TRUE);
}

HoldSignals::~HoldSignals() {
  holding.store(false);
  if (released != nullptr) ::SetEvent(released);
  ::SetConsoleCtrlHandler(hold_handler, FALSE);
  const DWORD event = held_event.load();
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) {
    restore_code_pages();
    ::ExitProcess(static_cast<UINT>(STATUS_CONTROL_C_EXIT));
  }
}

}  // namespace zavorin
