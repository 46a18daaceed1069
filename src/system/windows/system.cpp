// The seam on Windows. Names arrive as UTF-8 and are turned into the
// system's wide names; every file is opened so that other runs may still
// open it, write it and rename over it (FILE_SHARE_READ, _WRITE and
// _DELETE), as on POSIX systems. Locks are the system's own byte-range
// locks over the whole file; a folder needs no sync of its own, as every
// rename is made durable through the file it renames.
//
// A file is renamed and removed through a handle that was opened on the
// name itself, never through a link: Wine follows a link of the host
// system in every call that takes a name, renames included, and shows it
// as no reparse point. Such a link is told by the file's final name, which
// is that of the file it leads to.
#define _WIN32_WINNT 0x0A00  // the FILE_RENAME_INFO flags of Windows 10
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>
#include <aclapi.h>
#include <winternl.h>
#include <shellapi.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "system/system.h"

#include "system/leftover_names.h"

namespace zavorin {
namespace {

HANDLE handle_of(const File& file) { return reinterpret_cast<HANDLE>(file.handle()); }

File::Handle as_handle(HANDLE h) { return reinterpret_cast<File::Handle>(h); }

// FileRenameInfoEx (Windows 10 1607), which some headers hide behind a
// version check that no _WIN32_WINNT passes.
constexpr auto kRenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Set where a renamed file could not be flushed, so that its new name may
// not be durable: the next sync of a folder fails, and clears it. Files
// written at once may be named from more than one thread.
std::atomic<bool> names_unflushed{false};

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

// `name` made whole, with the "\\?\" prefix, which lifts the limit of
// MAX_PATH characters and which a rename by handle takes; empty where it
// cannot be made whole.
std::wstring verbatim(const std::wstring& name) {
  if (name.empty() || name.rfind(L"\\\\?\\", 0) == 0) return name;
  const DWORD n = ::GetFullPathNameW(name.c_str(), 0, nullptr, nullptr);
  if (n == 0) return {};
  std::wstring full(n, L'\0');
  const DWORD got = ::GetFullPathNameW(name.c_str(), n, full.data(), nullptr);
  if (got == 0 || got >= n) return {};
  full.resize(got);
  if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

// The wide name the system is given: a long one made whole, with the
// "\\?\" prefix.
std::wstring system_name(const std::string& path) {
  const std::wstring name = wide(path);
  if (name.size() < MAX_PATH - 20) return name;
  const std::wstring full = verbatim(name);
  return full.empty() ? name : full;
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
  // "dir\" names the folder "dir"; a root ("\", "C:\", "\\?\C:\") or a
  // drive ("C:") keeps what makes it one.
  while (folder.size() > 1 && is_separator(folder.back()) && folder[folder.size() - 2] != ':') {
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

bool is_folder(HANDLE h) {
  BY_HANDLE_FILE_INFORMATION info{};
  return ::GetFileType(h) == FILE_TYPE_DISK && information(h, info) &&
         (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool is_reparse_point(HANDLE h) {
  BY_HANDLE_FILE_INFORMATION info{};
  return information(h, info) && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// The reason given for a name that opens but is no regular file on a disk:
// an error code of the application's own (bit 29), which the system has no
// words for.
constexpr DWORD kNotRegular = 0x20000001;
constexpr DWORD kIsFolder = 0x20000002;

// Leaves the reason why `h` is not regular as the last error.
void note_not_regular(HANDLE h) { ::SetLastError(is_folder(h) ? kIsFolder : kNotRegular); }

bool missing_error(DWORD error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// The name ntdll gives the object `h` is open on: for a file, Wine gives
// \??\C:\... of any length.
bool object_name(HANDLE h, std::wstring& name) {
  using Query = LONG(NTAPI*)(HANDLE, OBJECT_INFORMATION_CLASS, PVOID, ULONG, PULONG);
  // Found at run time, as no import library of ntdll is linked; through
  // the function type that matches every other.
  static const auto query = reinterpret_cast<Query>(reinterpret_cast<void (*)()>(
      ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "NtQueryObject")));
  // A name counts its bytes in 16 bits.
  std::vector<unsigned char> buffer(sizeof(OBJECT_NAME_INFORMATION) + 0x10000);
  ULONG size = 0;
  if (query == nullptr || query(h, ObjectNameInformation, buffer.data(),
                                static_cast<ULONG>(buffer.size()), &size) < 0) {
    return false;
  }
  const auto* info = reinterpret_cast<const OBJECT_NAME_INFORMATION*>(buffer.data());
  name.assign(info->Name.Buffer, info->Name.Length / sizeof(wchar_t));
  return true;
}

// The full name the system gives the file `h` is open on, every link on
// the way followed, in the "\\?\" form. Wine gives none beyond MAX_PATH
// characters by GetFinalPathNameByHandleW; its NT name stands in.
bool final_name(HANDLE h, std::wstring& name) {
  name.assign(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n =
        ::GetFinalPathNameByHandleW(h, name.data(), static_cast<DWORD>(name.size()), 0);
    if (n == 0) break;
    if (n < name.size()) {
      name.resize(n);
      return true;
    }
    name.resize(n + 1);
  }
  if (!object_name(h, name) || name.rfind(L"\\??\\", 0) != 0) return false;
  name[1] = L'\\';
  return true;
}

// Opens `name` to read its attributes alone, following links; a folder
// opens too.
File open_attributes(const std::wstring& name, DWORD flags = 0) {
  return File(as_handle(::CreateFileW(name.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | flags, nullptr)));
}

// Whether `h`, opened by the name `path`, is the file of that very name and
// not one that a link of that name leads to: its final name is the final
// name of the folder with the last part of `path` behind it. Windows
// compares names without regard to case. False where either cannot be
// told, so that a doubt counts as a link.
bool opened_as_named(const std::string& path, HANDLE h) {
  std::wstring file;
  std::wstring folder;
  const std::wstring last = wide(path.substr(last_part_at(path)));
  const File opened = open_attributes(system_name(folder_of(path)));
  if (last.empty() || !opened || !final_name(h, file) || !final_name(handle_of(opened), folder)) {
    return false;
  }
  if (folder.empty() || folder.back() != L'\\') folder += L'\\';
  folder += last;
  return ::CompareStringOrdinal(file.data(), static_cast<int>(file.size()), folder.data(),
                                static_cast<int>(folder.size()), TRUE) == CSTR_EQUAL;
}

// A final name as the tool passes names on: without the "\\?\" prefix
// where the system reads the name the same without it (no name beyond
// MAX_PATH, no part that ends in a dot or a space, no device's name).
std::string plain_name(const std::wstring& name) {
  std::wstring plain = name;
  if (name.rfind(L"\\\\?\\UNC\\", 0) == 0) {
    plain = L"\\\\" + name.substr(8);
  } else if (name.rfind(L"\\\\?\\", 0) == 0 && name.size() >= 7 && name[5] == L':') {
    plain = name.substr(4);
  }
  if (plain != name && plain.size() < MAX_PATH - 20) {
    std::wstring full(plain.size() + 1, L'\0');
    const DWORD n = ::GetFullPathNameW(plain.c_str(), static_cast<DWORD>(full.size()), full.data(),
                                       nullptr);
    if (n != plain.size() || full.compare(0, n, plain) != 0) plain = name;
  } else {
    plain = name;
  }
  return utf8(plain.data(), plain.size());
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

void (*on_closed_output)() = nullptr;

// A pipe whose reader has gone: being closed, or closed.
bool closed_pipe(DWORD error) { return error == ERROR_NO_DATA || error == ERROR_BROKEN_PIPE; }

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
  if (!ok && writing && closed_pipe(::GetLastError()) && on_closed_output != nullptr &&
      h == ::GetStdHandle(STD_OUTPUT_HANDLE)) {
    on_closed_output();
  }
  if (offset >= 0 && !move_to(h, kept)) return false;
  return ok;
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

Special special_kind(const char* path) {
  // The one device name a user writes to as to a file.
  const std::string name(path);
  const bool null = name.size() == 3 && std::toupper(static_cast<unsigned char>(name[0])) == 'N' &&
                    std::toupper(static_cast<unsigned char>(name[1])) == 'U' &&
                    std::toupper(static_cast<unsigned char>(name[2])) == 'L';
  return null ? Special::null_device : Special::none;
}

File open_special(const char* path, Special kind, void (*)(const char*)) {
  if (kind != Special::null_device || special_kind(path) != Special::null_device) {
    ::SetLastError(ERROR_INVALID_NAME);
    return File();
  }
  return File(as_handle(::CreateFileW(L"\\\\.\\NUL", GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr)));
}

namespace {

// Whether a live run has the old file of `path` moved aside, between the
// two renames of rename_over()'s fallback: it holds that file's lock, or
// has marked it to go at its last close.
bool replace_under_way(const std::string& path) {
  for (const Leftover& leftover : leftovers_of(path)) {
    if (!leftover.moved_aside) continue;
    const File file(as_handle(::CreateFileW(system_name(leftover.name).c_str(), GENERIC_READ,
                                            kShareAll, nullptr, OPEN_EXISTING,
                                            FILE_FLAG_OPEN_REPARSE_POINT, nullptr)));
    if (!file) {
      if (::GetLastError() == ERROR_ACCESS_DENIED) return true;
      continue;
    }
    OVERLAPPED whole{};
    if (::LockFileEx(handle_of(file), LOCKFILE_FAIL_IMMEDIATELY | LOCKFILE_EXCLUSIVE_LOCK, 0,
                     MAXDWORD, MAXDWORD, &whole) == 0) {
      if (::GetLastError() == ERROR_LOCK_VIOLATION) return true;
    }
  }
  return false;
}

File open_regular_once(const char* path, Access access);

}  // namespace

File open_regular(const char* path, Access access) {
  // For that moment the name is missing: an open waits for the new file,
  // three seconds at most.
  const ULONGLONG until = ::GetTickCount64() + 3000;
  for (;;) {
    File file = open_regular_once(path, access);
    const DWORD error = ::GetLastError();
    if (file || !missing_error(error) || ::GetTickCount64() > until || !replace_under_way(path)) {
      ::SetLastError(error);
      return file;
    }
    ::Sleep(2);
  }
}

namespace {

File open_regular_once(const char* path, Access access) {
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
  } else if (!file && ::GetLastError() == ERROR_ACCESS_DENIED) {
    // A folder is refused as denied: it is said as a folder, as elsewhere.
    const DWORD attributes = ::GetFileAttributesW(system_name(path).c_str());
    ::SetLastError(attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0
                       ? kIsFolder
                       : ERROR_ACCESS_DENIED);
  }
  return file;
}

}  // namespace

namespace {

// Opens `name` for reading and writing, a link of that name as itself.
File open_read_write(const std::wstring& name, DWORD disposition) {
  return File(as_handle(::CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll,
                                      nullptr, disposition,
                                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                                      nullptr)));
}

bool exists_error(DWORD error) { return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS; }

// What a name is that did not open for `error`, told by its attributes;
// the error stays the last one, for its reason.
Opened kind_by_error(const std::wstring& name, DWORD error) {
  const DWORD attributes = ::GetFileAttributesW(name.c_str());
  ::SetLastError(error);
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return Opened::link;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return Opened::other;
  }
  if (missing_error(error)) return Opened::missing;
  return error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION ||
                 error == ERROR_LOCK_VIOLATION || error == ERROR_WRITE_PROTECT
             ? Opened::denied
             : Opened::other;
}

}  // namespace

Opened open_unfollowed(const char* path, bool create, unsigned, File& file, bool& created) {
  // There are no permission bits: a new file has the access list its
  // folder gives. It is never made through a link, even one that leads
  // nowhere (Wine creates the file such a link of the host leads to when
  // asked to open the name or create it): only a name that is free is
  // made, and one that stands is then opened as it is.
  const std::wstring name = system_name(path);
  created = false;
  file = File();
  DWORD error = ERROR_FILE_EXISTS;
  if (create) {
    file = open_read_write(name, CREATE_NEW);
    created = static_cast<bool>(file);
    if (!file) error = ::GetLastError();
  }
  if (!file && exists_error(error)) {
    file = open_read_write(name, OPEN_EXISTING);
    if (!file) error = ::GetLastError();
    // A name that stands in the way of a new file but leads to none: a
    // link of the host system that leads nowhere, as Wine shows one.
    if (!file && create && missing_error(error)) return Opened::link;
  }
  if (!file) return kind_by_error(name, error);
  // A link of this name opens as itself on Windows; a link of the host
  // system opens as the file it leads to, which has another final name.
  Opened kind = Opened::regular;
  if (is_reparse_point(handle_of(file))) {
    kind = Opened::link;
  } else if (!regular(handle_of(file))) {
    kind = Opened::other;
  } else if (!opened_as_named(path, handle_of(file))) {
    kind = Opened::link;
  }
  if (kind == Opened::regular) return kind;
  note_not_regular(handle_of(file));
  const DWORD reason = ::GetLastError();
  file = File();
  ::SetLastError(reason);
  return kind;
}

namespace {

// Whether the last part of `path` holds a character that no file name may
// hold (a ':' there names a stream of a file, never a file).
bool forbidden_name(const std::string& path) {
  for (const char c : path.substr(last_part_at(path))) {
    if (static_cast<unsigned char>(c) < 0x20 || std::strchr("<>:\"|?*", c) != nullptr) return true;
  }
  return false;
}

}  // namespace

Name name_kind(const char* path) {
  if (forbidden_name(path)) return Name::invalid;
  const std::wstring name = system_name(path);
  const DWORD attributes = ::GetFileAttributesW(name.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = ::GetLastError();
    if (missing_error(error)) return Name::missing;
    return error == ERROR_ACCESS_DENIED ? Name::denied : Name::other;
  }
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return Name::link;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return Name::other;
  // A device name ("NUL", "COM1") has attributes too: its type tells; and a
  // link of the host system under Wine, its final name.
  const File probe = open_attributes(name, FILE_FLAG_OPEN_REPARSE_POINT);
  if (!probe || !regular(handle_of(probe))) return Name::other;
  return opened_as_named(path, handle_of(probe)) ? Name::regular : Name::link;
}

Name target_kind(const char* path) {
  if (forbidden_name(path)) return Name::invalid;
  const File target = open_attributes(system_name(path));
  if (!target) {
    const DWORD error = ::GetLastError();
    if (missing_error(error)) return Name::missing;
    return error == ERROR_ACCESS_DENIED ? Name::denied : Name::other;
  }
  return regular(handle_of(target)) ? Name::regular : Name::other;
}

bool follow_links(const char* path, std::string& target) {
  // A folder has no sticky bit here: every link is followed, to the full
  // name the system gives the file it leads to. A name that leads to no
  // file (missing, or a link that leads nowhere yet) stays as named, and
  // so does one that is no link.
  target = path;
  const File file = open_attributes(system_name(path));
  std::wstring full;
  if (!file || opened_as_named(path, handle_of(file)) || !final_name(handle_of(file), full)) {
    return true;
  }
  const std::string followed = plain_name(full);
  if (!followed.empty()) target = followed;
  return true;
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

// `path` with the stem of its leftovers in place of its last part. A
// folder takes names of 255 UTF-16 units; the stem is judged in UTF-8
// bytes, of which a name has at least as many.
std::string stem_path(const std::string& path) {
  constexpr std::size_t kNameLimit = 255;
  const std::size_t at = last_part_at(path);
  return path.substr(0, at) + leftover_stem(std::string_view(path).substr(at), kNameLimit);
}

// A name of the shape `infix` gives beside `path` that is free.
std::string free_name_beside(const std::string& path, std::string_view infix) {
  const std::string stem = stem_path(path) + std::string(infix);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = stem + leftover_letters();
    if (::GetFileAttributesW(system_name(name).c_str()) == INVALID_FILE_ATTRIBUTES &&
        missing_error(::GetLastError())) {
      return name;
    }
  }
  return {};
}

}  // namespace

File create_beside(const std::string& path, std::string& temporary) {
  // The new file has the access list its folder gives, as the record file
  // that replaces the old one will have: there are no permission bits.
  const std::string stem = stem_path(path) + std::string(kTemporaryInfix);
  for (int attempt = 0; attempt < 100; ++attempt) {
    temporary = stem + leftover_letters();
    File file(as_handle(::CreateFileW(system_name(temporary).c_str(),
                                      GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL, nullptr)));
    if (file) return file;
    if (::GetLastError() != ERROR_FILE_EXISTS) break;
  }
  temporary.clear();
  return File();
}

std::vector<Leftover> leftovers_of(const std::string& path) {
  // The stem is told apart from other names without regard to case, as
  // the system tells names apart; the rest of the name is the tool's own.
  const std::string folder = path.substr(0, last_part_at(path));
  const std::wstring stem = wide(file_name_of(stem_path(path)));
  std::vector<Leftover> names;
  WIN32_FIND_DATAW found{};
  const HANDLE search =
      ::FindFirstFileW(system_name((folder.empty() ? std::string(".\\") : folder) + "*").c_str(),
                       &found);
  if (stem.empty() || search == INVALID_HANDLE_VALUE) return names;
  do {
    const std::size_t length = std::wcslen(found.cFileName);
    if (length < stem.size() ||
        ::CompareStringOrdinal(found.cFileName, static_cast<int>(stem.size()), stem.data(),
                               static_cast<int>(stem.size()), TRUE) != CSTR_EQUAL) {
      continue;
    }
    const std::string rest = utf8(found.cFileName + stem.size(), length - stem.size());
    const LeftoverKind kind = leftover_kind(rest);
    if (kind != LeftoverKind::none) {
      names.push_back({folder + utf8(found.cFileName, length), kind == LeftoverKind::moved_aside});
    }
  } while (::FindNextFileW(search, &found) != 0);
  ::FindClose(search);
  return names;
}

bool replace_moves_aside() { return true; }

File open_folder_of(const std::string& path) {
  // Opened to be sure it is there: sync_all() of a folder has nothing to
  // do.
  File folder = open_attributes(system_name(folder_of(path)));
  if (folder && !is_folder(handle_of(folder))) {
    folder = File();
    ::SetLastError(ERROR_DIRECTORY);
  }
  return folder;
}

namespace {

// Opens `path` to rename or remove it: the file of that name itself. A
// link of that name opens as itself on Windows (`link` is then set); one
// of the host system under Wine, which would lead the change to the file
// it leads to, does not open. Fails with an empty File where it is no
// regular file.
File open_to_move(const std::string& path, bool& link) {
  link = false;
  File file(as_handle(::CreateFileW(system_name(path).c_str(), DELETE | GENERIC_WRITE | SYNCHRONIZE,
                                    kShareAll, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_OPEN_REPARSE_POINT, nullptr)));
  if (!file) return file;
  link = is_reparse_point(handle_of(file));
  if (!link && (!regular(handle_of(file)) || !opened_as_named(path, handle_of(file)))) {
    file = File();
    ::SetLastError(kNotRegular);
  }
  return file;
}

// Renames the file open as `file` to `to` by the rename `kind` with
// `flags`, then flushes it, which commits its new name too; a flush that
// fails is told by the next sync of the folder. Done through the handle,
// the rename moves the file that was opened, wherever its name now leads.
bool rename_open(const File& file, const std::string& to, FILE_INFO_BY_HANDLE_CLASS kind,
                 DWORD flags) {
  const std::wstring name = verbatim(wide(to));
  if (name.empty()) return false;
  const std::size_t bytes = name.size() * sizeof(wchar_t);
  // The name ends in a NUL, as the system reads it: the structure holds
  // one character of its own.
  std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + bytes);
  auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  rename->Flags = flags;
  rename->RootDirectory = nullptr;
  rename->FileNameLength = static_cast<DWORD>(bytes);
  std::memcpy(rename->FileName, name.data(), bytes);
  if (::SetFileInformationByHandle(handle_of(file), kind, rename,
                                   static_cast<DWORD>(buffer.size())) == 0) {
    return false;
  }
  if (::FlushFileBuffers(handle_of(file)) == 0) names_unflushed = true;
  return true;
}

// A rename that replaces a file of the new name, with POSIX semantics
// where the system has them, or else only one that nobody holds open.
bool rename_replacing(const File& file, const std::string& to) {
  return rename_open(file, to, kRenameInfoEx,
                     FILE_RENAME_FLAG_REPLACE_IF_EXISTS | FILE_RENAME_FLAG_POSIX_SEMANTICS) ||
         rename_open(file, to, FileRenameInfo, TRUE);
}

bool rename_to_free(const File& file, const std::string& to) {
  return rename_open(file, to, FileRenameInfo, FALSE);
}

// Removes the file open as `file`, at the last close of it.
bool remove_open(const File& file) {
  FILE_DISPOSITION_INFO remove{TRUE};
  return ::SetFileInformationByHandle(handle_of(file), FileDispositionInfo, &remove,
                                      sizeof remove) != 0;
}

}  // namespace

bool rename_over(const std::string& temporary, const std::string& path) {
  // The runs of this tool hold the record file open, and locked, while they
  // replace it. A rename with POSIX semantics (Windows 10 1607 and later,
  // on NTFS) replaces a file that is still open, in one step. Without it
  // (Wine, FAT), a rename replaces only a file that nobody holds open; one
  // that is held open is first moved aside, which the system allows as
  // every open of it shares the right to delete, and removed at its last
  // close once the new file stands under its name: for that moment the
  // name is missing, and a run cut off then leaves the old file aside,
  // where the next change puts it back. Each rename is made durable before
  // the next: the folder needs no sync.
  bool link = false;
  const File made = open_to_move(temporary, link);
  if (!made || link) return false;
  if (rename_replacing(made, path)) return true;
  const DWORD error = ::GetLastError();
  if (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) return false;
  // The old file is moved aside only where it is the file of that name
  // itself: a link of the host system would move the file it leads to.
  const File old = open_to_move(path, link);
  const std::string aside = free_name_beside(path, kMovedAsideInfix);
  if (!old || link || aside.empty() || !rename_to_free(old, aside)) return false;
  if (!rename_to_free(made, path)) {
    const DWORD reason = ::GetLastError();
    (void)rename_to_free(old, path);
    ::SetLastError(reason);
    return false;
  }
  // Removed at the last close of the old file, which its run holds open,
  // and locked, while it lives.
  (void)remove_open(old);
  return true;
}

// A folder has no sticky bit here: whoever may rename in it may replace.
bool may_replace(const std::string&) { return true; }

bool rename_if_free(const std::string& from, const std::string& to) {
  bool link = false;
  const File file = open_to_move(from, link);
  return file && !link && rename_to_free(file, to);
}

// Every new file has a name here.
File create_unnamed(const std::string&) { return File(); }

Naming give_name(const File&, const std::string& temporary, const std::string& path) {
  // A second name made where none stands, then the first one taken away,
  // as link and unlink do on POSIX systems: under Wine a link of the host
  // system that leads nowhere stops it, where a rename would replace the
  // link. Where the file system makes no second name (FAT), a rename of
  // the temporary file itself that refuses a name that exists.
  bool link = false;
  File file = open_to_move(temporary, link);
  if (!file || link) return Naming::failed;
  const std::wstring name = system_name(path);
  if (::CreateHardLinkW(name.c_str(), system_name(temporary).c_str(), nullptr) != 0) {
    (void)remove_open(file);
    return Naming::named;
  }
  DWORD error = ::GetLastError();
  if (!exists_error(error)) {
    if (rename_to_free(file, path)) return Naming::named;
    error = ::GetLastError();
  }
  (void)remove_open(file);
  return exists_error(error) ? Naming::exists : Naming::failed;
}

bool sync_folder_of(const std::string& path) {
  const File folder = open_folder_of(path);
  return folder && sync_all(folder);
}

void remove_name(const std::string& path) {
  // A link of that name is removed itself; one of the host system under
  // Wine is left, as its removal would remove the file it leads to.
  bool link = false;
  const File file = open_to_move(path, link);
  if (file) (void)remove_open(file);
}

namespace {

enum class Want { exclusive, shared };

// One try at the lock, never waiting: true where it was taken; false with
// `busy` set where another holds a lock that keeps it.
bool lock_once(const File& file, Want want, bool& busy) {
  OVERLAPPED whole{};
  const DWORD flags =
      LOCKFILE_FAIL_IMMEDIATELY | (want == Want::exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
  if (::LockFileEx(handle_of(file), flags, 0, MAXDWORD, MAXDWORD, &whole) != 0) return true;
  const DWORD error = ::GetLastError();
  busy = error == ERROR_LOCK_VIOLATION;
  return false;
}

// Takes the lock, trying every few milliseconds: after a second it says
// that it waits, and goes on. Ctrl-C and the like are not held while a
// run waits: they end the process, and the wait with it.
bool lock_waiting(const File& file, Want want, void (*on_wait)(const char*), const char* name) {
  constexpr int kTries = 100;
  constexpr DWORD kPause = 10;  // milliseconds
  for (int tried = 0;; ++tried) {
    bool busy = false;
    if (lock_once(file, want, busy)) return true;
    if (!busy) return false;
    if (tried == kTries && on_wait != nullptr) on_wait(name);
    ::Sleep(kPause);
  }
}

}  // namespace

bool lock_exclusive(const File& file, void (*on_wait)(const char*), const char* name) {
  return lock_waiting(file, Want::exclusive, on_wait, name);
}

bool lock_shared(const File& file, void (*on_wait)(const char*), const char* name) {
  return lock_waiting(file, Want::shared, on_wait, name);
}

bool try_lock_exclusive(const File& file) {
  bool busy = false;
  return lock_once(file, Want::exclusive, busy);
}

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
  const File named = open_attributes(system_name(path));
  return named && same_file(named, file);
}

FileIdentity identity_of(const File& file) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!information(handle_of(file), info)) return {};
  return {info.dwVolumeSerialNumber,
          (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

std::int64_t link_count(const File& file) {
  BY_HANDLE_FILE_INFORMATION info{};
  return information(handle_of(file), info) ? static_cast<std::int64_t>(info.nNumberOfLinks) : 0;
}

namespace {

// Whether `sid` is the user of this process's token, or the owner it gives
// the files it makes (the Administrators group, where an administrator
// runs elevated).
bool runner_is(PSID sid) {
  HANDLE token = nullptr;
  if (::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token) == 0) return false;
  bool found = false;
  for (const TOKEN_INFORMATION_CLASS kind : {TokenUser, TokenOwner}) {
    DWORD size = 0;
    (void)::GetTokenInformation(token, kind, nullptr, 0, &size);
    std::vector<unsigned char> buffer(size);
    if (size == 0 || ::GetTokenInformation(token, kind, buffer.data(), size, &size) == 0) continue;
    // TOKEN_USER and TOKEN_OWNER both begin with the SID's address.
    const PSID runner = kind == TokenUser ? reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid
                                          : reinterpret_cast<TOKEN_OWNER*>(buffer.data())->Owner;
    if (::EqualSid(sid, runner) != 0) found = true;
  }
  ::CloseHandle(token);
  return found;
}

}  // namespace

bool owned_by_runner(const File& file) {
  // The owner the file's security descriptor names. A file system that
  // keeps no owners (FAT) gives none: any user who may open such a file
  // may change it, and it counts as the runner's. Wine gives the runner's
  // own user for a file of the host's user that runs it, and another SID
  // for anyone else's.
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const DWORD error = ::GetSecurityInfo(handle_of(file), SE_FILE_OBJECT,
                                        OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr,
                                        nullptr, &descriptor);
  if (error != ERROR_SUCCESS) return error == ERROR_NOT_SUPPORTED;
  const bool mine = owner == nullptr || runner_is(owner);
  ::LocalFree(descriptor);
  return mine;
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

// There are no permission bits: a new file has the access list its folder
// gives, and a copy is readable by whom the folder lets read it.
bool give_new_mode(const File&) { return true; }
bool limit_mode(const File&, const File&, bool) { return true; }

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

void send_to_disk(const File&, std::int64_t, std::int64_t) {}

bool sync_all(const File& file) {
  // A folder cannot be flushed on Windows: the file system journals its
  // names, and the flush of a renamed file commits that journal as far as
  // the file's own changes, its new name among them. A folder is durable
  // where every such flush since its last sync succeeded.
  if (is_folder(handle_of(file))) return !names_unflushed.exchange(false);
  return ::FlushFileBuffers(handle_of(file)) != 0;
}

std::int64_t copy_in_system(const File&, const File&, std::int64_t, bool) { return 0; }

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

Cause last_error_cause() {
  const DWORD code = ::GetLastError();
  if (missing_error(code)) return Cause::missing;
  if (code == kNotRegular || code == kIsFolder) return Cause::not_regular;
  if (code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION ||
      code == ERROR_LOCK_VIOLATION || code == ERROR_WRITE_PROTECT) {
    return Cause::denied;
  }
  return Cause::other;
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

const File& standard_error() {
  // Never closed: it outlives every use, to the end of the process.
  static const File* const error = new File(as_handle(::GetStdHandle(STD_ERROR_HANDLE)));
  return *error;
}

bool is_terminal(const File& file) { return is_console(handle_of(file)); }

unsigned terminal_columns(const File& file) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (::GetConsoleScreenBufferInfo(handle_of(file), &info) == 0) return 0;
  const int columns = info.srWindow.Right - info.srWindow.Left + 1;
  return columns > 0 ? static_cast<unsigned>(columns) : 0;
}

void on_closed_standard_output(void (*stop)()) { on_closed_output = stop; }

bool write_met_closed_pipe() { return closed_pipe(::GetLastError()) || errno == EPIPE; }

void end_process(int status) {
  restore_code_pages();
  ::ExitProcess(static_cast<UINT>(status));
}


namespace {

// While a change runs, Ctrl-C and Ctrl-Break are held: the handler notes
// them and the process ends, as they would have ended it, once the change
// is done. Closing the console, logging off or shutting down end the
// process as soon as their handler returns: it waits for the change. A
// hold of any thread holds them all: the handler runs on a thread of its
// own, and the holds are counted for the whole process.
std::atomic<bool> holding{false};
std::atomic<DWORD> held_event{MAXDWORD};
HANDLE released = nullptr;

// The temporary files a stop removes, as the system names them: one for
// each file being written at once.
std::mutex stop_lock;
std::vector<std::wstring> stop_removes;

void remove_stop_files() {
  const std::lock_guard<std::mutex> lock(stop_lock);
  // Marked to go at their last close, which the end of the process makes.
  for (const std::wstring& name : stop_removes) (void)::DeleteFileW(name.c_str());
}

// While a NoteStops lives, the event of the stop it noted; MAXDWORD for
// none. Closing the console, logging off or shutting down wait, a few
// seconds at most, for the run to let go of what it holds and end.
std::atomic<bool> noting{false};
std::atomic<DWORD> noted{MAXDWORD};
constexpr DWORD kNotedCloseWait = 4000;  // milliseconds

BOOL WINAPI hold_handler(DWORD event) {
  if (noting.load() && !holding.load()) {
    DWORD none = MAXDWORD;
    if (noted.compare_exchange_strong(none, event)) {
      if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) return TRUE;
      ::Sleep(kNotedCloseWait);
      return FALSE;
    }
  }
  if (!holding.load()) {
    remove_stop_files();
    return FALSE;
  }
  held_event.store(event);
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) return TRUE;
  if (released != nullptr) ::WaitForSingleObject(released, INFINITE);
  return FALSE;
}

// Holds within a hold change nothing: the outermost lets go. Counted for
// the whole process, under the lock.
std::mutex hold_lock;
int holds = 0;

// Set once, for the rest of the run: with nothing held and nothing to
// remove, it leaves each event to the system.
void catch_stops() {
  static std::once_flag caught;
  std::call_once(caught, [] { ::SetConsoleCtrlHandler(hold_handler, TRUE); });
}

}  // namespace

HoldSignals::HoldSignals() {
  const std::lock_guard<std::mutex> lock(hold_lock);
  if (holds++ > 0) return;
  catch_stops();
  if (released == nullptr) released = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (released != nullptr) ::ResetEvent(released);
  held_event.store(MAXDWORD);
  holding.store(true);
}

HoldSignals::~HoldSignals() {
  DWORD event = MAXDWORD;
  {
    const std::lock_guard<std::mutex> lock(hold_lock);
    if (--holds > 0) return;
    holding.store(false);
    if (released != nullptr) ::SetEvent(released);
    event = held_event.load();
  }
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) {
    remove_stop_files();
    restore_code_pages();
    ::ExitProcess(static_cast<UINT>(STATUS_CONTROL_C_EXIT));
  }
}

NoteStops::NoteStops() {
  catch_stops();
  noted.store(MAXDWORD);
  noting.store(true);
}

NoteStops::~NoteStops() { noting.store(false); }

bool stop_noted() { return noted.load() != MAXDWORD; }

void end_by_stop() {
  noting.store(false);
  remove_stop_files();
  restore_code_pages();
  ::ExitProcess(static_cast<UINT>(STATUS_CONTROL_C_EXIT));
}

bool SharedLibrary::load(const char* name, std::string& why) {
  // Only the tool's own folder and the system's are searched: never the
  // working folder, where anyone may have put a library of that name.
  handle_ = ::LoadLibraryExW(wide(name).c_str(), nullptr,
                             LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (handle_ != nullptr) return true;
  why = last_error_text();
  if (why.empty()) why = "it does not load";
  return false;
}

void* SharedLibrary::find(const char* symbol) const {
  if (handle_ == nullptr) return nullptr;
  const FARPROC found = ::GetProcAddress(static_cast<HMODULE>(handle_), symbol);
  // A function's address, as dlsym gives it.
  void* address = nullptr;
  static_assert(sizeof address == sizeof found);
  std::memcpy(&address, &found, sizeof address);
  return address;
}

void remove_on_stop(const std::string& temporary) {
  catch_stops();
  if (temporary.empty()) return;
  const std::lock_guard<std::mutex> lock(stop_lock);
  stop_removes.push_back(system_name(temporary));
}

void stop_removing(const std::string& temporary) {
  if (temporary.empty()) return;
  const std::wstring name = system_name(temporary);
  const std::lock_guard<std::mutex> lock(stop_lock);
  const auto found = std::find(stop_removes.begin(), stop_removes.end(), name);
  if (found != stop_removes.end()) stop_removes.erase(found);
}

unsigned open_files_allowed(unsigned) {
  // Handles have no limit of the process's own below the system's.
  return 1u << 20;
}

unsigned open_files_in_use() {
  // Beside a limit of 2^20, the few the run holds count for nothing.
  return 0;
}

unsigned usable_processors() {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system) != 0 && process != 0) {
    unsigned count = 0;
    for (; process != 0; process &= process - 1) ++count;
    return count;
  }
  SYSTEM_INFO info{};
  ::GetSystemInfo(&info);
  return info.dwNumberOfProcessors > 0 ? static_cast<unsigned>(info.dwNumberOfProcessors) : 1u;
}

}  // namespace zavorin
