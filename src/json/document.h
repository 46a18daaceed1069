// A JSON document written as it is made: the frame (objects and arrays
// opened, their members, their ends) is written here, and each member is
// dumped by nlohmann/json the moment it is given, so that no run holds more
// than one member at a time. Each member of an object or array opened here
// stands on a line of its own; a member given whole is dumped on one line.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.h"

namespace zavorin::json {

// Where the document's text goes, piece by piece.
using Sink = void (*)(std::string_view text);

class Document {
 public:
  explicit Document(Sink sink) : sink_(sink) {}

  // Opens an object or an array: the document itself when nothing is open,
  // else the next element of the open array.
  void open_object();
  void open_array();
  // Opens an object or an array as the field `key` of the open object.
  void open_object(std::string_view key);
  void open_array(std::string_view key);

  // The next element of the open array, written whole.
  void add(const Value& element);
  // The field `key` of the open object, written whole.
  void add(std::string_view key, const Value& value);

  // Closes what was opened last; closing the document ends it with a line
  // end. A document left open (a run that failed midway) is never closed
  // for it: its text stays unended.
  void close();

 private:
  struct Level {
    bool object;
    bool empty;
  };
  void next_member();
  void next_field(std::string_view key);
  void open(bool object);

  Sink sink_;
  std::vector<Level> open_;
};

// The text nlohmann/json dumps for `value`, on one line, with every
// control character escaped: those JSON demands (below U+0020) and also
// U+007F to U+009F, so that no document holds a byte a terminal acts on.
std::string dump(const Value& value);

}  // namespace zavorin::json
