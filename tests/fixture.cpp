/*
 * Builds the bytes that tests feed to the tool and expect back from it, and checks whole runs. The
 * patterned builders give songs and banks as input; entry() and the record builders put together
 * the output those should lead to. check_run() ties the parts together: it takes a snapshot of the
 * folder, runs the tool through start() and finish(), then compares the console texts, the status
 * and a second snapshot.
 */
#include "fixture.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace fixture {

// Bytes that tell their offset and the seed.
static Bytes pattern(std::size_t size, unsigned seed) {
  Bytes out(size, '\0');
  for (std::size_t i = 0; i < size; ++i) {
    // The multiplier 31 alone would repeat every 256 bytes, so i / 251 shifts the later stretches:
    // with seed 1, offset 0 holds 101 and offset 256 holds 102.
    out[i] = static_cast<char>((i * 31 + seed * 101 + i / 251) & 0xFF);
  }
  return out;
}

Bytes rol(std::size_t size, unsigned seed) {
  Bytes out = pattern(size, seed);
  // The version words of a ROL song, 0.4, which -n and -a ask for.
  const Bytes version("\0\0\x04\0", 4);
  out.replace(0, std::min(size, version.size()), version, 0, std::min(size, version.size()));
  return out;
}

Bytes bnk(std::size_t size, unsigned seed) {
  Bytes out = pattern(size, seed + 1000);
  // The signature, no entries, and a name list and records at byte 20.
  const Bytes header = Bytes("ADLIB-") + Bytes(4, '\0') + le32(20) + le32(20);
  // The header is 6 + 4 + 4 + 4 = 18 bytes and goes in after the first two, so it needs 20; a
  // shorter bank stays pure pattern.
  if (size >= 2 + header.size()) out.replace(2, header.size(), header);
  return out;
}

// The length is given because the literal holds zero bytes; 0x0E is 14, which record_with_count()
// also writes for an empty bank.
const Bytes kEmptyRecord("ZKR-ROLS1\x1A\x0E\0\0\0\0\0", 16);

Bytes le32(std::int32_t v) {
  // Shifting the unsigned form keeps negative values well defined: -2 becomes FE FF FF FF.
  const auto u = static_cast<std::uint32_t>(v);
  return {static_cast<char>(u & 0xFF), static_cast<char>(u >> 8 & 0xFF),
          static_cast<char>(u >> 16 & 0xFF), static_cast<char>(u >> 24 & 0xFF)};
}

Bytes le16(std::int16_t v) {
  const auto u = static_cast<std::uint16_t>(v);
  return {static_cast<char>(u & 0xFF), static_cast<char>(u >> 8)};
}

Bytes entry(const std::string& name, const Bytes& song) {
  Bytes field = name.substr(0, 20);
  field.resize(20, '\0');
  // Takes bytes 44 to 51, byte 53 and all from 197 on, which makes 8 + 1 + (size - 197) = size -
  // 188: a song of 200 bytes gives 12. A song under 197 bytes makes substr() throw before the
  // subtraction can wrap.
  const Bytes data = song.substr(44, 8) + song.substr(53, 1) + song.substr(197);
  return le32(static_cast<std::int32_t>(song.size() - 188)) + field + data;
}

// The first number is the offset of the count: 10 signature bytes, 4 of its own and the bank, so
// 114 for a bank of 100. The count is taken as given, so a caller can state one that does not
// match the tail.
Bytes record_with_count(const Bytes& bank, std::int16_t count, const Bytes& tail) {
  return Bytes("ZKR-ROLS1\x1A", 10) + le32(static_cast<std::int32_t>(14 + bank.size())) + bank +
         le16(count) + tail;
}

Bytes record(const Bytes& bank, const std::vector<Bytes>& entries) {
  Bytes tail;
  for (const Bytes& e : entries) tail += e;
  return record_with_count(bank, static_cast<std::int16_t>(entries.size()), tail);
}

static std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// Must stand before the texts below, as these objects are initialized in the order they are
// defined.
static const std::string kRule = repeat("─", 77) + "\n";

const std::string kBanner = kRule + repeat("░", 12) + repeat("▒", 10) + repeat("▓", 7) +
                            " ROL,BNK file converter  " + repeat("■", 3) + "\n" + kRule;

const std::string kUsage =
    " ZAVORIN   <Option>   <ROL/BNK file:input>  <RECORD file:output>\n"
    "\t   " + repeat("─", 43) + "\n"
    "\t   ■OPTION■\n"
    " \t     -n        : NEW RECORD FILE(defult),INPUT ROL DATA\n"
    " \t     -a\t       : ADD RECORD FILE(Only ROL file)\n"
    " \t     -b\t       : BNK DATA ADJUST\n"
    " \t     -l        : LIST of MELODY\n" + kRule;

const std::string kClosing = kRule + "  \t               " + repeat("■", 8) +
                             " zavorin: songs and one bank in a record file\n" + kRule;

std::string framed(const std::string& body) { return kBanner + body + kClosing; }

void TempDir::write(const std::string& name, const Bytes& bytes) const {
  std::ofstream f(path_ / name, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!f.flush()) throw std::runtime_error("cannot write " + name);
}

// A file that is missing or cannot be read in full gives the same empty string as an empty one.
static Bytes read_file(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::error_code error;
  const auto size = fs::file_size(p, error);
  if (error) return "";
  Bytes bytes(static_cast<std::size_t>(size), '\0');
  if (!f.read(bytes.data(), static_cast<std::streamsize>(bytes.size()))) return "";
  return bytes;
}

Bytes TempDir::read(const std::string& name) const { return read_file(path_ / name); }

std::string posix_reasons(std::string err) {
  if (kPosix) return err;
  static const std::pair<std::string, std::string> kWords[] = {
      {"\r\n", "\n"},
      {"The system cannot find the file specified", "No such file or directory"},
      {"The system cannot find the path specified", "No such file or directory"},
      {"Access is denied", "Permission denied"},
      // Wine's own words for them.
      {"File not found", "No such file or directory"},
      {"Path not found", "No such file or directory"},
      {"Access denied", "Permission denied"},
      {"There is not enough space on the disk", "No space left on device"},
  };
  for (const auto& [windows, posix] : kWords) {
    for (auto at = err.find(windows); at != std::string::npos; at = err.find(windows, at + posix.size())) {
      err.replace(at, windows.size(), posix);
    }
  }
  return err;
}

std::string take_error_output(const fs::path& err) {
  std::string text = read_file(err);
  std::error_code ignored;
  fs::remove(err, ignored);
  return text;
}

bool TempDir::exists(const std::string& name) const { return fs::exists(path_ / name); }

std::vector<std::string> TempDir::leftovers() const {
  std::vector<std::string> names;
  for (const auto& item : fs::directory_iterator(path_)) {
    const std::string name = item.path().filename().string();
    if (name.find(".zavorin-") != std::string::npos) names.push_back(name);
  }
  return names;
}

std::vector<std::pair<std::string, Bytes>> TempDir::snapshot() const {
  std::vector<std::pair<std::string, Bytes>> files;
  for (const auto& item : fs::directory_iterator(path_)) {
    const std::string name = item.path().filename().string();
    // start() keeps the input and error files of the runs here, which are not the tool's work.
    if (name == ".io") continue;
    // Large files (sparse ones, made to test size limits) are told by size
    // and time of change, not read.
    Bytes seen("<dir>");
    if (item.is_regular_file()) {
      const auto size = item.file_size();
      seen = size < (std::uintmax_t{16} << 20)
                 ? read_file(item.path())
                 : std::to_string(size) + "@" +
                       std::to_string(item.last_write_time().time_since_epoch().count());
    }
    files.emplace_back(name, seen);
  }
  std::sort(files.begin(), files.end());
  return files;
}

Result run(const fs::path& dir, const std::vector<std::string>& args, const RunOptions& options) {
  return finish(start(dir, args, options));
}

void check_run(const TempDir& dir, const RunCase& c) {
  Files expected = dir.snapshot();
  const Result r = run(dir.path(), c.args);
  EXPECT_OUTPUT(r.out, framed(c.body));
  EXPECT_OUTPUT(posix_reasons(r.err), c.err);
  EXPECT_EQ(r.status, c.status);
  // Names in made must be new to the folder: one that was there already would be listed twice and
  // fail the size check.
  expected.insert(expected.end(), c.made.begin(), c.made.end());
  std::sort(expected.begin(), expected.end());
  const Files found = dir.snapshot();
  // Leaves the function on a mismatch, since the loop below indexes both lists by one count.
  ASSERT_EQ(found.size(), expected.size());
  for (std::size_t i = 0; i < found.size(); ++i) {
    EXPECT_EQ(found[i].first, expected[i].first);
    EXPECT_TRUE(found[i].second == expected[i].second) << found[i].first << " differs";
  }
}

}  // namespace fixture
