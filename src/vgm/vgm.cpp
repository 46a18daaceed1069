/*
 * Turns register writes timed in render frames into VGM commands, and builds the tag block and the
 * header that go around them. Data compares target_, the sample wanted, with sample_, the sample
 * reached, and wait_to() closes the gap before put() stores a command in the block. end() must
 * come last, since it sends the partly filled block. header() narrows its sums to 32 bits and
 * relies on fits() having passed.
 */
#include "vgm/vgm.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "bytes/little_endian.h"
#include "rol/player.h"

namespace zavorin::vgm {
namespace {

constexpr unsigned char kWait = 0x61;       // wait n samples, 16 bits
constexpr unsigned char kShortWait = 0x70;  // wait n + 1 samples, n 0 to 15
constexpr unsigned char kEnd = 0x66;
constexpr std::int64_t kLongestWait = 0xFFFF;
constexpr std::int64_t kLongestShortWait = 16;

constexpr std::uint32_t kGd3Version = 0x100;
constexpr std::size_t kGd3HeaderSize = 12;
constexpr const char* kSystem = "AdLib";

// Overwrites four bytes in place, so the string must already reach at + 4.
void put32(std::string& bytes, std::size_t at, std::uint32_t value) {
  put_le32(reinterpret_cast<unsigned char*>(bytes.data()) + at, static_cast<std::int32_t>(value));
}

// A valid UTF-8 text, as Tags hold, as UTF-16LE with its NUL.
void add_utf16(std::string& out, const std::string& text) {
  const auto add_unit = [&](std::uint32_t unit) {
    out += static_cast<char>(unit & 0xFF);
    out += static_cast<char>((unit >> 8) & 0xFF);
  };
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    // The mask drops the length bits of the lead: C3 A9 has length 2, so C3 & 1F = 3, and 3 << 6 |
    // 29 gives E9.
    std::uint32_t code = length == 1 ? lead : lead & (0x7Fu >> length);
    for (std::size_t k = 1; k < length && i + k < text.size(); ++k) {
      code = code << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3Fu);
    }
    i += length;
    if (code >= 0x10000) {
      // Beyond 16 bits a surrogate pair is needed: 1F600 less 10000 is F600, giving D83D and DE00.
      code -= 0x10000;
      add_unit(0xD800 | (code >> 10));
      add_unit(0xDC00 | (code & 0x3FF));
    } else {
      add_unit(code);
    }
  }
  add_unit(0);
}

}  // namespace

std::int64_t sample_at(std::int64_t frame) {
  // Doubling both sides lets half a divisor be added in integers: frame 4 is 3.55 samples and
  // gives 4. Working from the absolute frame keeps rounding errors from adding up.
  return (frame * kSampleRate * 2 + rol::kChipRate) / (2 * rol::kChipRate);
}

std::string gd3(const Tags& tags) {
  // Each in English, then in Japanese, where the block has both.
  const std::string none;
  const std::string system = kSystem;
  // A text is known by its place alone, so an empty one must stay in the list and still writes its
  // two-byte NUL.
  const std::string* texts[] = {&tags.title, &none,  &tags.game, &none,           &system,    &none,
                                &none /* author */,   &none,     &none /* date */, &tags.converter,
                                &tags.notes};
  std::string strings;
  for (const std::string* text : texts) add_utf16(strings, *text);
  std::string block = "Gd3 " + std::string(kGd3HeaderSize - 4, '\0');
  put32(block, 4, kGd3Version);
  put32(block, 8, static_cast<std::uint32_t>(strings.size()));
  return block + strings;
}

bool Data::flush() {
  const std::size_t size = used_;
  used_ = 0;
  // Without a sink the block is simply dropped, and size_ keeps the count.
  return sink_ == nullptr || size == 0 || (*sink_)(block_, size);
}

bool Data::put(const unsigned char* bytes, std::size_t count) {
  // A command is never split between blocks: with 4094 bytes used, a 3-byte command sends those
  // first and starts the next block.
  if (sizeof block_ - used_ < count && !flush()) return false;
  for (std::size_t i = 0; i < count; ++i) block_[used_ + i] = bytes[i];
  used_ += count;
  size_ += static_cast<std::int64_t>(count);
  return true;
}

bool Data::wait_to(std::int64_t sample) {
  while (sample > sample_) {
    // A gap of 70000 becomes 65535 and 4465, written 61 FF FF and 61 71 11.
    const std::int64_t wait = std::min(sample - sample_, kLongestWait);
    sample_ += wait;
    if (wait <= kLongestShortWait) {
      // The wait is at least 1 here, so 1 to 16 map to 70 to 7F.
      const auto command = static_cast<unsigned char>(kShortWait + wait - 1);
      if (!put(&command, 1)) return false;
    } else {
      const unsigned char command[] = {kWait, static_cast<unsigned char>(wait & 0xFF),
                                       static_cast<unsigned char>(wait >> 8)};
      if (!put(command, sizeof command)) return false;
    }
  }
  return true;
}

// Once the wait is out, sample_ equals target_ and write() can take its short path for the rest of
// the frame. Frames should not decrease: an earlier one adds no wait and lands at the sample
// already reached.
bool Data::write_later(std::int64_t frame, int reg, int value) {
  // The writes of a tick share its frame: its sample is worked out once.
  if (frame != frame_) {
    frame_ = frame;
    target_ = sample_at(frame);
  }
  if (!wait_to(target_)) return false;
  const unsigned char command[] = {kWriteCommand, static_cast<unsigned char>(reg),
                                   static_cast<unsigned char>(value)};
  return put(command, sizeof command);
}

bool Data::end(std::int64_t frames) {
  // header() stores the same sample_at(frames), so this last wait brings the waits up to the total
  // stated there.
  return wait_to(sample_at(frames)) && put(&kEnd, 1) && flush();
}

bool fits(std::int64_t data_size, std::int64_t frames, std::size_t gd3_size) {
  const std::int64_t most = std::numeric_limits<std::uint32_t>::max();
  // The sign tests come first, and the sum is made in 64 bits so that it cannot wrap before the
  // comparison.
  return data_size >= 0 && frames >= 0 && sample_at(frames) <= most &&
         static_cast<std::int64_t>(kHeaderSize) + data_size + static_cast<std::int64_t>(gd3_size) <=
             most;
}

std::string header(std::int64_t data_size, std::int64_t frames, std::size_t gd3_size) {
  std::string bytes(kHeaderSize, '\0');
  const auto gd3_at = static_cast<std::uint32_t>(kHeaderSize + static_cast<std::size_t>(data_size));
  bytes.replace(0, 4, "Vgm ");
  // Offsets count from their own field: with 1000 bytes of data and 100 of tags, gd3_at is 1128,
  // this field 1224 and the one at 0x14 1108.
  put32(bytes, 0x04, static_cast<std::uint32_t>(gd3_at + gd3_size - 4));
  put32(bytes, 0x08, kVersion);
  put32(bytes, 0x14, gd3_at - 0x14);
  put32(bytes, 0x18, static_cast<std::uint32_t>(sample_at(frames)));
  put32(bytes, 0x34, static_cast<std::uint32_t>(kHeaderSize - 0x34));
  put32(bytes, 0x50, kYm3812Clock);
  return bytes;
}

}  // namespace zavorin::vgm
