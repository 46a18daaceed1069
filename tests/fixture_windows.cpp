// The fixture's runs of the built tool on Windows: CreateProcessW, standard
// input from a file, standard output to a pipe and standard error to a file.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <iostream>
#include <random>
#include <stdexcept>
#include <string>

#include "fixture.h"

namespace fs = std::filesystem;

namespace fixture {

const bool kPosix = false;

namespace {

std::wstring wide(const std::string& text) {
  if (text.empty()) return {};
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                      nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

// The failure of the call `what`, with its code, as GetLastError() gave it
// right after the call, and the system's words for it: "CreateProcessW
// failed: error 5 (Access is denied.)". `what` is no std::string, whose
// making could call the system before GetLastError() is read.
std::runtime_error failed(const char* what, DWORD code = ::GetLastError()) {
  std::string text = std::string(what) + " failed: error " + std::to_string(code);
  char* words = nullptr;
  const DWORD n = ::FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<char*>(&words), 0, nullptr);
  if (n != 0 && words != nullptr) {
    std::string said(words, n);
    while (!said.empty() && (said.back() == '\n' || said.back() == '\r' || said.back() == ' ')) {
      said.pop_back();
    }
    text += " (" + said + ")";
  }
  ::LocalFree(words);
  return std::runtime_error(text);
}

// One word of a command line as CommandLineToArgvW and the C runtime read
// it back: quoted where it holds white space or a quote, backslashes before
// a quote doubled.
std::wstring quoted(const std::wstring& word) {
  if (!word.empty() && word.find_first_of(L" \t\n\v\"") == std::wstring::npos) return word;
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : word) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    out.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(2 * backslashes, L'\\');
  return out + L"\"";
}

// The built tool: beside the test programs, which the build puts in the
// same folder. The build names it by its path on the building system, which
// under Wine is no Windows name.
std::wstring tool() {
  std::wstring self(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size()));
    if (n == 0) throw failed("GetModuleFileNameW");
    if (n < self.size()) {
      self.resize(n);
      break;
    }
    self.resize(self.size() * 2);
  }
  return (fs::path(self).parent_path() / fs::path(ZAVORIN_BINARY).filename()).wstring();
}

HANDLE inheritable(HANDLE h) {
  if (h == INVALID_HANDLE_VALUE) throw failed("CreateFileW");
  if (::SetHandleInformation(h, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT) == 0) {
    throw failed("SetHandleInformation");
  }
  return h;
}

// How often start() tries CreateProcessW before it gives up.
constexpr int kStarts = 4;

// The failures of CreateProcessW that come of the moment, not of the run
// asked for: the new process never ran a line of the tool, so it is
// started again.
// - ERROR_INTERNAL_ERROR: under Wine, the new process ended while Wine was
//   still starting it. Without Wine's preloader (Debian's wine64-preloader)
//   the kernel places the loader's heap at random, and now and then over
//   the address where Wine maps the shared user data, 0x7ffe0000: the new
//   process then stops with "failed to map the shared user data".
// - ERROR_NOT_ENOUGH_MEMORY: under Wine, the fork of the new process
//   failed, as it does while the system has no room for one more.
bool passing(DWORD code) { return code == ERROR_INTERNAL_ERROR || code == ERROR_NOT_ENOUGH_MEMORY; }

HANDLE open_shared(const fs::path& p, DWORD access, DWORD disposition) {
  return ::CreateFileW(p.wstring().c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

TempDir::TempDir() {
  static std::atomic<unsigned> serial{0};
  std::random_device seed;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path candidate =
        fs::temp_directory_path() / ("zavorin-test-" + std::to_string(::GetCurrentProcessId()) + "-" +
                                     std::to_string(serial++) + "-" + std::to_string(seed() % 100000));
    std::error_code error;
    if (fs::create_directory(candidate, error)) {
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("cannot make a temporary folder");
}

void set_environment(const std::string& name, const std::string& value) {
  ::SetEnvironmentVariableW(wide(name).c_str(), wide(value).c_str());
}

void unset_environment(const std::string& name) {
  ::SetEnvironmentVariableW(wide(name).c_str(), nullptr);
}

namespace {

// A function of Wine's own kernel32, or null where the tests do not run
// under Wine; through the function type that matches every other.
template <class Function>
Function wine_function(const char* name) {
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(
      ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), name)));
}

using ToUnix = char*(CDECL*)(const wchar_t*);
using ToDos = wchar_t*(CDECL*)(const char*);

bool under_wine() { return wine_function<ToUnix>("wine_get_unix_file_name") != nullptr; }

// The name of `path` on the host system under Wine; empty where it has none.
std::string host_name(const fs::path& path) {
  char* name = wine_function<ToUnix>("wine_get_unix_file_name")(fs::absolute(path).wstring().c_str());
  std::string out = name != nullptr ? name : "";
  ::HeapFree(::GetProcessHeap(), 0, name);
  return out;
}

// Runs `words` on the host system under Wine, through its sh, and waits
// for it. Wine gives no handle of a process of the host: the command
// leaves its exit status in a file, which is waited for, for ten seconds
// at most. True where the command succeeded.
bool run_on_host(const std::vector<std::string>& words) {
  static std::atomic<unsigned> serial{0};
  const fs::path status = fs::temp_directory_path() /
                          ("zavorin-host-" + std::to_string(::GetCurrentProcessId()) + "-" +
                           std::to_string(serial++));
  wchar_t* sh = wine_function<ToDos>("wine_get_dos_file_name")("/bin/sh");
  if (sh == nullptr) return false;
  std::wstring command = L"sh -c " + quoted(L"s=$1; shift; \"$@\"; echo $? >\"$s\"") + L" sh " +
                         quoted(wide(host_name(status)));
  for (const std::string& word : words) command += L" " + quoted(wide(word));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  const BOOL started = ::CreateProcessW(sh, command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                        nullptr, &startup, &process);
  ::HeapFree(::GetProcessHeap(), 0, sh);
  if (started == 0) return false;
  std::string code;
  for (int waited = 0; waited < 1000 && code.empty(); ++waited) {
    ::Sleep(10);
    std::ifstream f(status, std::ios::binary);
    std::getline(f, code);
  }
  std::error_code ignored;
  fs::remove(status, ignored);
  return code == "0";
}

// The folders under which the host system made links: Windows sees them as
// the files they lead to, and removes those in their place, so such a
// folder is removed by the host.
std::vector<fs::path> linked_folders;

}  // namespace

bool make_link(const fs::path& target, const fs::path& link) {
  if (under_wine()) {
    const std::string name = host_name(link);
    if (name.empty() || !run_on_host({"ln", "-s", target.generic_string(), name})) return false;
    linked_folders.push_back(link.parent_path());
    return true;
  }
  // Windows lets a user make one in developer mode, or with the privilege.
  const DWORD attributes =
      ::CreateSymbolicLinkW(link.wstring().c_str(), fs::path(target).make_preferred().wstring().c_str(),
                            SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) != 0
          ? ::GetFileAttributesW(link.wstring().c_str())
          : INVALID_FILE_ATTRIBUTES;
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

TempDir::~TempDir() {
  const auto inside = [&](const fs::path& folder) {
    return folder.wstring().rfind(path_.wstring(), 0) == 0;
  };
  if (std::any_of(linked_folders.begin(), linked_folders.end(), inside)) {
    (void)run_on_host({"rm", "-rf", host_name(path_)});
    linked_folders.erase(std::remove_if(linked_folders.begin(), linked_folders.end(), inside),
                         linked_folders.end());
  }
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

bool give_away(const fs::path&) { return false; }

std::string why_no_other_user() { return "POSIX-only: users and their permissions"; }

Owner owner_of(const fs::path&) { return {}; }

Started start(const fs::path& dir, const std::vector<std::string>& args,
              const RunOptions& options) {
  if (options.input_fd >= 0 || options.file_limit >= 0) {
    throw std::runtime_error("input_fd and file_limit are POSIX means");
  }
  static std::atomic<unsigned> serial{0};
  const fs::path io = dir / ".io";
  fs::create_directories(io);
  const std::string tag = std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(serial++);
  const fs::path in = io / ("in-" + tag);
  const fs::path err = io / ("err-" + tag);
  {
    std::ofstream f(in, std::ios::binary);
    f << options.input;
    if (!f.flush()) throw std::runtime_error("cannot write the input of a run");
  }

  std::wstring command = quoted(tool());
  for (const std::string& a : args) command += L" " + quoted(wide(a));

  // Standard output is a pipe. A pipe whose reader is gone stands for an
  // output that cannot be written: every write to it fails.
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  if (::CreatePipe(&read_end, &write_end, nullptr, 0) == 0) throw failed("CreatePipe");
  inheritable(write_end);
  if (options.full_stdout) {
    ::CloseHandle(read_end);
    read_end = nullptr;
  }
  const HANDLE input = inheritable(open_shared(in, GENERIC_READ, OPEN_EXISTING));
  const HANDLE error = inheritable(open_shared(err, GENERIC_WRITE, CREATE_ALWAYS));

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input;
  startup.hStdOutput = options.closed_stdout ? INVALID_HANDLE_VALUE : write_end;
  startup.hStdError = error;
  PROCESS_INFORMATION process{};
  BOOL started = FALSE;
  DWORD code = 0;
  for (int attempt = 1;; ++attempt) {
    started = ::CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                               dir.wstring().c_str(), &startup, &process);
    code = ::GetLastError();
    if (started != 0 || !passing(code) || attempt == kStarts) break;
    std::cerr << "fixture: " << failed("CreateProcessW", code).what() << "; starting the tool again ("
              << attempt + 1 << " of " << kStarts << ")" << std::endl;
    ::Sleep(static_cast<DWORD>(100 * attempt));
  }
  ::CloseHandle(write_end);
  ::CloseHandle(input);
  ::CloseHandle(error);
  if (started == 0) {
    if (read_end != nullptr) ::CloseHandle(read_end);
    throw failed("CreateProcessW", code);
  }
  ::CloseHandle(process.hThread);
  return {reinterpret_cast<std::int64_t>(process.hProcess),
          read_end == nullptr ? -1 : reinterpret_cast<std::int64_t>(read_end), err};
}

Result finish(const Started& started) {
  std::string out;
  if (started.out != -1) {
    const auto pipe = reinterpret_cast<HANDLE>(started.out);
    char buffer[65536];
    DWORD n = 0;
    while (::ReadFile(pipe, buffer, sizeof buffer, &n, nullptr) != 0) out.append(buffer, n);
    // The pipe ends when every copy of its write end is closed: the tool
    // closed its standard output, or ended. Any other failure would cut
    // its output short.
    const DWORD why = ::GetLastError();
    ::CloseHandle(pipe);
    if (why != ERROR_BROKEN_PIPE) throw failed("ReadFile of the tool's standard output", why);
  }
  const auto process = reinterpret_cast<HANDLE>(started.pid);
  if (::WaitForSingleObject(process, INFINITE) != WAIT_OBJECT_0) throw failed("WaitForSingleObject");
  DWORD code = 0;
  const BOOL known = ::GetExitCodeProcess(process, &code);
  const DWORD why = ::GetLastError();
  ::CloseHandle(process);
  if (known == 0) throw failed("GetExitCodeProcess", why);
  Result result;
  result.status = static_cast<int>(code);
  result.out = out;
  result.err = take_error_output(started.err);
  return result;
}

}  // namespace fixture
