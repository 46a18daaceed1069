// Feeds arbitrary bytes to the JSON documents as names, 20 bytes at a time:
// each document must parse back, hold no control byte a terminal obeys,
// and give each name's exact bytes (up to the first NUL) as its hex and the
// name rule's text; a name of valid UTF-8 is its own text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "bytes/utf8.h"
#include "check.h"
#include "json/document.h"
#include "json/name.h"

using fuzz::check;
const char* const fuzz::kTarget = "json_fuzzer";

namespace {

std::string written;
void collect(std::string_view text) { written.append(text); }

bool valid_utf8(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t length = zavorin::utf8_character(p + at, bytes.size() - at);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  written.clear();
  {
    zavorin::json::Document document(collect);
    document.open_object();
    document.open_array("names");
    for (std::size_t at = 0; at < input.size(); at += 20) {
      document.open_object(zavorin::json::Layout::line);
      document.name("name", input.substr(at, 20));
      document.close();
    }
    document.close();
    document.close();
  }
  for (const char c : written) {
    const auto byte = static_cast<unsigned char>(c);
    check(byte >= 0x20 ? byte != 0x7F : byte == '\n', "a control byte in the document");
  }
  check(written.find("\xC2\x80") == std::string::npos, "a C1 control in the document");
  const nlohmann::json document = nlohmann::json::parse(written, nullptr, false);
  check(!document.is_discarded(), "the document does not parse");
  std::size_t index = 0;
  for (std::size_t at = 0; at < input.size(); at += 20, ++index) {
    std::string_view name = input.substr(at, 20);
    name = name.substr(0, name.find('\0'));
    const nlohmann::json& shown = document["names"][index]["name"];
    check(shown["hex"] == zavorin::json::hex_of(name), "hex is not the bytes");
    const std::string text = shown["text"];
    check(text == zavorin::json::text_of(name), "text is not the name rule's");
    check(!valid_utf8(name) || text == name, "valid UTF-8 changed");
  }
  return 0;
}
