#include "json/document.h"

namespace zavorin::json {

std::string dump(const Value& value) {
  // Every string the documents hold is valid UTF-8 (name.h); `replace`
  // keeps a dump from ever throwing, should one not be.
  const std::string text = value.dump(-1, ' ', false, Value::error_handler_t::replace);
  // U+007F is one byte, and U+0080 to U+009F are 0xC2 followed by 0x80 to
  // 0x9F; in a dump such bytes stand only inside strings.
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    unsigned code = 0;
    if (byte == 0x7F) {
      code = 0x7F;
    } else if (byte == 0xC2 && i + 1 < text.size() &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9F &&
               static_cast<unsigned char>(text[i + 1]) >= 0x80) {
      code = static_cast<unsigned char>(text[++i]);
    } else {
      out += text[i];
      continue;
    }
    out += "\\u00";
    out += kDigits[code >> 4];
    out += kDigits[code & 0xF];
  }
  return out;
}

void Document::next_member() {
  if (open_.empty()) return;
  Level& level = open_.back();
  sink_(level.empty ? "\n" : ",\n");
  level.empty = false;
}

void Document::next_field(std::string_view key) {
  next_member();
  sink_(dump(Value(key)) + ":");
}

void Document::open(bool object) {
  sink_(object ? "{" : "[");
  open_.push_back(Level{object, true});
}

void Document::open_object() {
  next_member();
  open(true);
}

void Document::open_array() {
  next_member();
  open(false);
}

void Document::open_object(std::string_view key) {
  next_field(key);
  open(true);
}

void Document::open_array(std::string_view key) {
  next_field(key);
  open(false);
}

void Document::add(const Value& element) {
  next_member();
  sink_(dump(element));
}

void Document::add(std::string_view key, const Value& value) {
  next_field(key);
  sink_(dump(value));
}

void Document::close() {
  if (open_.empty()) return;
  const Level level = open_.back();
  open_.pop_back();
  if (!level.empty) sink_("\n");
  sink_(level.object ? "}" : "]");
  if (open_.empty()) sink_("\n");
}

}  // namespace zavorin::json
