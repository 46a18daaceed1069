#include "json/document.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "json/name.h"

namespace zavorin::json {
namespace {

constexpr auto kOnError = Value::error_handler_t::replace;

// Whole lines are sent on once they fill this much, as a stream's buffer
// would send them.
constexpr std::size_t kSendAt = 64 * 1024;

// Escapes U+007F to U+009F in dumped text. U+007F is one byte, and U+0080
// to U+009F are 0xC2 followed by 0x80 to 0x9F; in a dump such bytes stand
// only inside strings.
void escape_controls(std::string& text) {
  const auto first = [&](char byte) {
    const void* found = std::memchr(text.data(), byte, text.size());
    return found == nullptr ? text.size()
                            : static_cast<std::size_t>(static_cast<const char*>(found) - text.data());
  };
  const std::size_t at = std::min(first('\x7F'), first('\xC2'));
  if (at == text.size()) return;
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out = text.substr(0, at);
  for (std::size_t i = at; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    const unsigned next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0U;
    unsigned code = 0;
    if (byte == 0x7F) {
      code = byte;
    } else if (byte == 0xC2 && next >= 0x80 && next <= 0x9F) {
      code = next;
      ++i;
    } else {
      out += text[i];
      continue;
    }
    out += "\\u00";
    out += kDigits[code >> 4];
    out += kDigits[code & 0xF];
  }
  text = std::move(out);
}

}  // namespace

std::string dump(const Value& value) {
  // Every string the documents hold is valid UTF-8 (name.h); `replace`
  // keeps a dump from ever throwing, should one not be.
  std::string text = value.dump(-1, ' ', false, kOnError);
  escape_controls(text);
  return text;
}

// One serializer for the whole document, writing to its line: a dump
// through Value::dump() would make one for every value.
struct Document::Writer {
  explicit Writer(std::string& line)
      : serializer(nlohmann::detail::output_adapter<char>(line), ' ', kOnError) {}
  nlohmann::detail::serializer<Value> serializer;
};

Document::Document(Sink sink) : sink_(sink), writer_(std::make_unique<Writer>(line_)) {}

// An unended document keeps what it made.
Document::~Document() { send_line(); }

void Document::put_value(const Value& value) {
  writer_->serializer.dump(value, false, false, 0);
}

void Document::put_text(std::string_view utf8) {
  text_.get_ref<std::string&>().assign(utf8);
  put_value(text_);
}

void Document::send_line() {
  if (line_.empty()) return;
  escape_controls(line_);
  sink_(line_);
  line_.clear();
}

void Document::next_member() {
  if (open_.empty()) return;
  Level& level = open_.back();
  if (!level.empty) line_ += ',';
  if (level.layout == Layout::lines) line_ += '\n';
  // A long line goes out in pieces, each ending between two members: the
  // bytes are the same, and a line of 65535 elements is never held whole.
  if (line_.size() >= kSendAt) send_line();
  level.empty = false;
}

void Document::next_field(Key key) {
  next_member();
  put_key(key);
}

void Document::put_key(Key key) {
  // The documents use a few keys many times: each literal is dumped once.
  // Their fields come in the same order element after element, so the key
  // behind the last one found is looked at first.
  const auto found = [&](std::size_t at) {
    if (keys_[at].at != key.text().data()) return false;
    line_ += keys_[at].text;
    next_key_ = at + 1;
    return true;
  };
  if (next_key_ < keys_.size() && found(next_key_)) return;
  for (std::size_t at = 0; at < keys_.size(); ++at) {
    if (found(at)) return;
  }
  const std::size_t from = line_.size();
  put_text(key.text());
  line_ += ':';
  keys_.push_back(Dumped{key.text().data(), line_.substr(from)});
  next_key_ = keys_.size();
}

void Document::open(bool object, Layout layout) {
  // Inside a container on one line, everything stays on that line.
  if (!open_.empty() && open_.back().layout == Layout::line) layout = Layout::line;
  line_ += object ? '{' : '[';
  open_.push_back(Level{object, layout, true});
}

void Document::open_object(Layout layout) {
  next_member();
  open(true, layout);
}

void Document::open_array(Layout layout) {
  next_member();
  open(false, layout);
}

void Document::open_object(Key key, Layout layout) {
  next_field(key);
  open(true, layout);
}

void Document::open_array(Key key, Layout layout) {
  next_field(key);
  open(false, layout);
}

void Document::close() {
  if (open_.empty()) return;
  const Level level = open_.back();
  open_.pop_back();
  if (level.layout == Layout::lines && !level.empty) line_ += '\n';
  line_ += level.object ? '}' : ']';
  if (open_.empty()) {
    line_ += '\n';
    send_line();
  }
}

void Document::field(Key key, const Value& value) {
  next_field(key);
  put_value(value);
}

void Document::number(Key key, std::int64_t value) {
  next_field(key);
  put_value(Value(value));
}

void Document::decimal(Key key, double value) {
  next_field(key);
  put_value(std::isfinite(value) ? Value(value) : Value(nullptr));
}

void Document::flag(Key key, bool value) {
  next_field(key);
  put_value(Value(value));
}

void Document::text(Key key, std::string_view utf8) {
  next_field(key);
  put_text(utf8);
}

void Document::name(Key key, std::string_view bytes) {
  bytes = bytes.substr(0, bytes.find('\0'));
  // An object of two fields, always the same: written here whole.
  next_field(key);
  line_ += '{';
  put_key("text");
  text_of(bytes, text_.get_ref<std::string&>());
  put_value(text_);
  line_ += ',';
  put_key("hex");
  // Hex digits are the one string no dump changes: they are written as
  // they are, between the quotes.
  line_ += '"';
  append_hex(bytes, line_);
  line_ += "\"}";
}

void Document::element(const Value& value) {
  next_member();
  put_value(value);
}

void Document::element_text(std::string_view utf8) {
  next_member();
  put_text(utf8);
}

}  // namespace zavorin::json
