// Feeds arbitrary bytes to the listing, the add and the bank splice as the
// record file, and checks each result against the format: a refused file is
// unchanged, an accepted one has exactly the bytes the format gives, and no
// run leaves a descriptor or a temporary file behind.
#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "check.h"
#include "operations/operations.h"

using fuzz::check;
const char* const fuzz::kTarget = "record_fuzzer";

namespace {

using Bytes = std::string;

const char* const kRecord = "m.rec";
const char* const kSong = "s.rol";
const char* const kBank = "b.bnk";
const Bytes kName = "fuzzed";

// A song that -a takes without a word: the version words 0.4, the rest of
// the header bytes that tell their offset, then tracks that parse: a basic
// tempo of 120, no tempo event, and 11 voices of four empty tracks each,
// every track behind its 15-byte name.
Bytes song_bytes() {
  Bytes song(197, '\0');
  for (std::size_t i = 0; i < song.size(); ++i) song[i] = static_cast<char>(i * 7 + 3);
  song.replace(0, 4, Bytes("\0\0\x04\0", 4));
  song += Bytes("\0\0\xf0\x42\0\0", 6);
  for (int track = 0; track < 4 * 11; ++track) song += Bytes(15, 't') + Bytes(2, '\0');
  return song;
}

// A bank the player reads: its header, naming no instrument, and 3 bytes.
Bytes bank_bytes() {
  return Bytes("\x01\x00" "ADLIB-" "\x00\x00\x00\x00" "\x14\x00\x00\x00" "\x14\x00\x00\x00" "\x00\x01\x02", 23);
}

void write_file(const char* name, const Bytes& bytes) {
  const int fd = ::open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) ||
      ::close(fd) != 0) {
    std::abort();
  }
}

Bytes read_file(const char* name) {
  Bytes out;
  const int fd = ::open(name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) std::abort();
  char buffer[65536];
  ssize_t n;
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<std::size_t>(n));
  ::close(fd);
  return out;
}

std::int64_t le(const Bytes& b, std::size_t at, int size) {
  std::uint32_t v = 0;
  for (int i = size - 1; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(b[at + static_cast<std::size_t>(i)]);
  return size == 4 ? static_cast<std::int32_t>(v) : static_cast<std::int16_t>(v);
}

Bytes le_bytes(std::uint32_t v, int size) {
  Bytes out;
  for (int i = 0; i < size; ++i) out += static_cast<char>(v >> (8 * i));
  return out;
}

// D, when the directory of `file` can be read: the file holds D and the
// count behind it.
bool directory_of(const Bytes& file, std::int64_t& d) {
  if (file.size() < 14) return false;
  d = le(file, 10, 4);
  return d >= 14 && d + 2 <= static_cast<std::int64_t>(file.size());
}

// Whether the walk over every counted entry stays inside the file; `end` is
// where the last one ends.
bool whole_entries(const Bytes& file, std::int64_t d, std::int64_t& end) {
  const std::int64_t count = le(file, static_cast<std::size_t>(d), 2);
  auto at = static_cast<std::int64_t>(d + 2);
  const auto size = static_cast<std::int64_t>(file.size());
  for (std::int64_t i = 0; i < count; ++i) {
    if (size - at < 24) return false;
    const std::int64_t length = le(file, static_cast<std::size_t>(at), 4);
    if (length < 0 || size - at - 24 < length) return false;
    at += 24 + length;
  }
  end = at;
  return true;
}

std::string work_path;  // the folder of the files a run works on
int work_folder = -1;   // the same, open
int own_folder = -1;    // where libFuzzer keeps its logs and corpus

// Whether a run left a temporary file in the work folder.
bool temporary_left() {
  DIR* folder = ::opendir(work_path.c_str());
  if (folder == nullptr) return false;
  bool left = false;
  while (const dirent* item = ::readdir(folder)) {
    if (std::strstr(item->d_name, ".zavorin-") != nullptr) left = true;
  }
  ::closedir(folder);
  return left;
}

// Whether any descriptor of the process still refers to a file in the work
// folder. libFuzzer's own descriptors (a corpus folder it is reading) are
// elsewhere.
bool work_file_open() {
  DIR* folder = ::opendir("/proc/self/fd");
  if (folder == nullptr) return false;
  bool open = false;
  while (const dirent* item = ::readdir(folder)) {
    char link[4096];
    const ssize_t n = ::readlinkat(::dirfd(folder), item->d_name, link, sizeof link);
    if (n <= 0) continue;
    const std::string target(link, static_cast<std::size_t>(n));
    if (target.rfind(work_path + "/", 0) == 0 && target != work_path + "/name") open = true;
  }
  ::closedir(folder);
  return open;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // A folder of its own, on memory where the machine has it, so that the
  // scratch file of the splice and the syncs stay cheap.
  char folder[] = "/dev/shm/zavorin-fuzz-XXXXXX";
  char fallback[] = "/tmp/zavorin-fuzz-XXXXXX";
  const char* made = ::mkdtemp(folder);
  if (made == nullptr) made = ::mkdtemp(fallback);
  own_folder = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (made == nullptr || own_folder < 0 || ::chdir(made) != 0) std::abort();
  work_folder = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  write_file(kSong, song_bytes());
  write_file(kBank, bank_bytes());
  write_file("name", kName + "\n");
  const int in = ::open("name", O_RDONLY);
  const int out = ::open("/dev/null", O_WRONLY);
  if (in < 0 || out < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0) std::abort();
  ::close(in);
  ::close(out);
  work_path = made;
  if (work_folder < 0 || ::fchdir(own_folder) != 0) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Bytes input(reinterpret_cast<const char*>(data), size);
  if (::fchdir(work_folder) != 0) std::abort();
  std::int64_t d = 0;
  std::int64_t end = 0;
  // A file that is not signed but bears a bank's ADLIB- at bytes 2 to 7 is
  // told as a bank and refused by every word (a ROL song is, only where it
  // holds no directory).
  const bool signed_file = input.compare(0, 10, Bytes("ZKR-ROLS1\x1A", 10)) == 0;
  const bool bank_mark = input.size() >= 8 && input.compare(2, 6, "ADLIB-") == 0;
  const bool readable = directory_of(input, d) && (signed_file || !bank_mark);
  const bool whole = readable && whole_entries(input, d, end);
  const std::int64_t count = readable ? le(input, static_cast<std::size_t>(d), 2) : -1;
  // Bytes behind the counted entries are dropped only from a file that
  // begins with the signature.
  const bool droppable = end == static_cast<std::int64_t>(input.size()) ||
                         input.compare(0, 10, Bytes("ZKR-ROLS1\x1A", 10)) == 0;

  write_file(kRecord, input);
  const bool listed = zavorin::list_melodies(kRecord);
  check(read_file(kRecord) == input, "the listing changed the file");
  // A count below zero is damage.
  check(listed == (whole && count >= 0), "the listing judged the file wrongly");

  ::lseek(0, 0, SEEK_SET);
  const bool added = zavorin::add_melody(kRecord, kSong, nullptr, false);
  // The counted entries must be whole, and what stands behind them, the
  // remains of an add cut off, is written over.
  check(added == (whole && count >= 0 && count < 32767 && droppable),
        "the add judged the file wrongly");
  if (added) {
    const Bytes song = song_bytes();
    Bytes name = kName;
    name.resize(20, '\0');
    Bytes expected = input.substr(0, static_cast<std::size_t>(end));
    expected.replace(static_cast<std::size_t>(d), 2, le_bytes(static_cast<std::uint32_t>(count + 1), 2));
    expected += le_bytes(static_cast<std::uint32_t>(song.size() - 188), 4) + name +
                song.substr(44, 8) + song.substr(53, 1) + song.substr(197);
    check(read_file(kRecord) == expected, "the add wrote the wrong bytes");
  } else {
    check(read_file(kRecord) == input, "a refused add changed the file");
  }

  write_file(kRecord, input);
  const bool spliced = zavorin::adjust_bank(kBank, kRecord);
  check(spliced == (whole && count >= 0 && droppable), "the splice judged the file wrongly");
  if (spliced) {
    const Bytes bank = bank_bytes();
    const Bytes expected = input.substr(0, 10) + le_bytes(static_cast<std::uint32_t>(bank.size() + 14), 4) +
                           bank + input.substr(static_cast<std::size_t>(d), static_cast<std::size_t>(end - d));
    check(read_file(kRecord) == expected, "the splice wrote the wrong bytes");
    check(read_file("VESPOLIN.$$$") == expected, "the scratch file differs from the record file");
  } else {
    check(read_file(kRecord) == input, "a refused splice changed the file");
  }

  check(!work_file_open(), "an operation left a descriptor open");
  check(!temporary_left(), "an operation left a temporary file");
  if (::fchdir(own_folder) != 0) std::abort();
  return 0;
}
