// A JSON document written as it is made: the frame (objects and arrays
// opened, their members, their ends) is written here, and every key and
// value is dumped by nlohmann/json the moment it is given (all but the hex
// digits of a name, which no dump changes), so that no run
// holds more than a few KiB of it. Each member of a container opened with
// Layout::lines stands on a line of its own, and what is made goes to the
// sink as it fills a buffer of 64 KiB, ending between two members; a
// container opened with Layout::line, and everything in it, stays on one
// line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.h"

namespace zavorin::json {

// Where the document's text goes, piece by piece.
using Sink = void (*)(std::string_view text);

enum class Layout { lines, line };

// A key of an object: always a string literal, so that the document can
// tell a key it has dumped before by where it stands.
class Key {
 public:
  template <std::size_t N>
  consteval Key(const char (&text)[N]) : text_(text, N - 1) {}  // NOLINT: a literal is a key
  std::string_view text() const { return text_; }

 private:
  std::string_view text_;
};

class Document {
 public:
  explicit Document(Sink sink);
  ~Document();
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;

  // Opens an object or an array: the document itself when nothing is open,
  // else the next element of the open array; with a key, as the field
  // `key` of the open object.
  void open_object(Layout layout = Layout::lines);
  void open_array(Layout layout = Layout::lines);
  void open_object(Key key, Layout layout = Layout::lines);
  void open_array(Key key, Layout layout = Layout::lines);

  // Closes what was opened last; closing the document ends it with a line
  // end. A document left open (a run that failed midway) is never closed
  // for it: its text stays unended, as far as it was made.
  void close();

  // The field `key` of the open object.
  void field(Key key, const Value& value);
  void number(Key key, std::int64_t value);
  void decimal(Key key, double value);  // null where not finite
  void flag(Key key, bool value);
  void text(Key key, std::string_view utf8);  // text_of() where not known UTF-8
  // A name held as bytes, by the rule of name.h: {"text": ..., "hex": ...}.
  void name(Key key, std::string_view bytes);

  // The next element of the open array.
  void element(const Value& value);
  void element_text(std::string_view utf8);

 private:
  struct Level {
    bool object;
    Layout layout;
    bool empty;
  };
  void next_member();
  void next_field(Key key);
  void put_key(Key key);
  void open(bool object, Layout layout);
  void put_value(const Value& value);
  void put_text(std::string_view utf8);
  void send_line();

  Sink sink_;
  std::vector<Level> open_;
  std::string line_;                // the lines written and not yet sent
  struct Dumped {
    const char* at;      // the literal
    std::string text;    // its dump, with ':'
  };
  std::vector<Dumped> keys_;
  std::size_t next_key_ = 0;  // where the next key is likely found
  Value text_ = std::string();      // the string being dumped, its room kept
  struct Writer;
  std::unique_ptr<Writer> writer_;  // nlohmann/json's serializer, writing to line_
};

// The text nlohmann/json dumps for `value`, on one line, with every
// control character escaped: those JSON demands (below U+0020) and also
// U+007F to U+009F, so that no document holds a byte a terminal acts on.
std::string dump(const Value& value);

}  // namespace zavorin::json
