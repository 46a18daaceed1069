// --picture: the layout on its own (rows, x in a row, lanes), names as XML
// text, and through the built tool the SVG of songs the tests build, parsed
// back as XML by a small reader of the tests and counted: one note element
// for each note that is not a rest with its data attributes, one instrument
// element for each timbre event the player takes, missing instruments in
// red, rows of at most 1600 px; its refusals; and, where rsvg-convert is
// installed, a render of each picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "fixture.h"
#include "picture/geometry.h"
#include "picture/svg.h"
#include "songs.h"

using namespace fixture;
using zavorin::picture::Rows;

namespace {

// An element of the picture: its name, attributes and parent (-1 for the root).
struct Element {
  std::string name;
  std::map<std::string, std::string> attributes;
  int parent = -1;
  std::string text;

  bool has_class(const std::string& word) const {
    const auto at = attributes.find("class");
    if (at == attributes.end()) return false;
    const std::string padded = " " + at->second + " ";
    return padded.find(" " + word + " ") != std::string::npos;
  }
};

// A reader of the XML the picture must be: one root, tags that match,
// quoted attributes, known entities, no DOCTYPE; `fault` says what broke.
struct Xml {
  std::vector<Element> elements;
  std::string fault;
};

Xml read_xml(const std::string& s) {
  Xml xml;
  std::size_t at = 0;
  std::vector<int> open;
  bool root_seen = false;
  const auto fail = [&](const std::string& why) {
    xml.fault = why + " at byte " + std::to_string(at);
    return xml;
  };
  const auto name_char = [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == ':' || c == '.';
  };
  const auto entities = [&](std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
      if (s[i] == '<') return false;
      if (s[i] != '&') continue;
      const std::size_t end = s.find(';', i);
      const std::string name = s.substr(i + 1, end - i - 1);
      if (end >= to || (name != "amp" && name != "lt" && name != "gt" && name != "quot" && name != "apos")) return false;
    }
    return true;
  };
  if (s.compare(0, 5, "<?xml") == 0) at = s.find("?>") + 2;
  while (at < s.size()) {
    const std::size_t lt = s.find('<', at);
    if (lt == std::string::npos) {
      if (s.find_first_not_of(" \n", at) != std::string::npos) return fail("text behind the root");
      break;
    }
    if (!entities(at, lt)) return fail("a bare & or an unknown entity");
    if (!open.empty()) xml.elements[static_cast<std::size_t>(open.back())].text += s.substr(at, lt - at);
    at = lt + 1;
    if (s.compare(at, 1, "!") == 0) return fail("a DOCTYPE, comment or CDATA");
    if (s.compare(at, 1, "/") == 0) {
      const std::size_t gt = s.find('>', at);
      const std::string name = s.substr(at + 1, gt - at - 1);
      if (open.empty() || xml.elements[static_cast<std::size_t>(open.back())].name != name) {
        return fail("</" + name + "> closes nothing open");
      }
      open.pop_back();
      at = gt + 1;
      continue;
    }
    if (open.empty() && root_seen) return fail("a second root");
    root_seen = true;
    Element element;
    element.parent = open.empty() ? -1 : open.back();
    while (at < s.size() && name_char(s[at])) element.name += s[at++];
    if (element.name.empty()) return fail("a tag without a name");
    for (;;) {
      while (at < s.size() && s[at] == ' ') ++at;
      if (at >= s.size()) return fail("the file ends in a tag");
      if (s[at] == '>' || s.compare(at, 2, "/>") == 0) break;
      std::string name;
      while (at < s.size() && name_char(s[at])) name += s[at++];
      if (name.empty() || s.compare(at, 2, "=\"") != 0) return fail("an attribute without a quoted value");
      const std::size_t end = s.find('"', at + 2);
      if (end == std::string::npos || !entities(at + 2, end)) return fail("a bad attribute value");
      if (!element.attributes.emplace(name, s.substr(at + 2, end - at - 2)).second) {
        return fail("attribute " + name + " twice");
      }
      at = end + 1;
    }
    const bool empty = s[at] == '/';
    at += empty ? 2 : 1;
    xml.elements.push_back(element);
    if (!empty) open.push_back(static_cast<int>(xml.elements.size() - 1));
  }
  if (!open.empty()) return fail("elements left open");
  for (char c : s) {
    if (static_cast<unsigned char>(c) < 0x20 && c != '\n') return fail("a control byte");
  }
  return xml;
}

// The fill an element is drawn in: its own or the nearest group's.
std::string fill_of(const Xml& xml, int index) {
  for (int i = index; i >= 0; i = xml.elements[static_cast<std::size_t>(i)].parent) {
    const auto& attributes = xml.elements[static_cast<std::size_t>(i)].attributes;
    if (attributes.count("fill") != 0) return attributes.at("fill");
  }
  return "";
}

TEST(PictureRows, WholeMeasuresOrBeatsOfAWideOne) {
  struct Case {
    int ticks, measure;
    std::vector<std::int64_t> first_beats;  // of rows 0, 1, 2
    std::int64_t widest;
  };
  for (const Case& c : std::vector<Case>{
           {4, 4, {0, 60, 120}, 60},   // 15 measures of 4 beats a row
           {4, 0, {0, 60, 120}, 60},   // 0 beats a measure drawn as 4
           {1, 3, {0, 60, 120}, 60},
           {48, 7, {0, 56, 112}, 56},
           {2, 62, {0, 62, 124}, 62},
           {2, 100, {0, 62, 124}, 62},  // rows of 62 beats, the measures split where they end
           {65535, 200, {0, 62, 124}, 62},
       }) {
    const Rows rows(c.ticks, c.measure);
    SCOPED_TRACE(std::to_string(c.ticks) + " ticks, " + std::to_string(c.measure) + " beats");
    EXPECT_EQ(rows.widest(), c.widest);
    EXPECT_LE(zavorin::picture::kGutter + rows.widest() * 24 + zavorin::picture::kMargin, 1600);
    for (std::int64_t row = 0; row < 3; ++row) {
      EXPECT_EQ(rows.first_beat(row), c.first_beats[static_cast<std::size_t>(row)]);
      EXPECT_EQ(rows.row_of_beat(rows.first_beat(row)), row);
      EXPECT_EQ(rows.row_of_beat(rows.first_beat(row) + rows.beats_in(row) - 1), row);
      EXPECT_EQ(rows.first_beat(row) + rows.beats_in(row), rows.first_beat(row + 1));
    }
  }
}

TEST(PictureRows, TicksStandInTheirRowsInTenthsOfAPixel) {
  const Rows rows(4, 4);  // 240 ticks a row
  // The ticks 230 to 500: from 1380 px of row 0 to 120 px of row 2.
  EXPECT_EQ(rows.ticks_a_row(), 240);
  EXPECT_EQ(rows.row_of(230), 0);
  EXPECT_EQ(rows.x_of(0, 230), 13800);
  EXPECT_EQ(rows.x_of(0, rows.first_tick(1)), 14400);
  EXPECT_EQ(rows.row_of(500 - 1), 2);
  EXPECT_EQ(rows.x_of(2, 500), 1200);
  EXPECT_EQ(Rows(7, 4).x_of(0, 1), 34);  // 24 / 7 px, in tenths, rounded
  EXPECT_EQ(Rows(7, 4).x_of(1, 7 * 60 + 6), 206);
  // Every tick of a row, and its end, at the ticks a beat that round most.
  for (const int ticks : {1, 3, 7, 48, 59, 61, 127, 32767, 65535}) {
    const Rows any(ticks, 0);
    for (std::int64_t tick = 0; tick <= any.ticks_a_row(); tick += ticks > 1000 ? 97 : 1) {
      ASSERT_EQ(any.x_of(2, any.first_tick(2) + tick), (tick * 480 + ticks) / (2 * ticks)) << ticks << " " << tick;
    }
  }
  EXPECT_EQ(rows.rows_for(0), 1);
  EXPECT_EQ(rows.rows_for(240), 1);
  EXPECT_EQ(rows.rows_for(241), 2);
}

TEST(PictureLane, SpansItsKeysWithRoomAtTwoPixelsAKey) {
  zavorin::picture::Lane lane;
  EXPECT_EQ(lane.height(), zavorin::picture::kLeastLane);
  lane.take(60);
  lane.take(48);
  EXPECT_EQ(lane.height(), (60 - 48 + 1 + 4) * 2);
  EXPECT_EQ(lane.y_of(60), 4);
  EXPECT_EQ(lane.y_of(48), lane.height() - 6);
  EXPECT_EQ(lane.y_of(59) - lane.y_of(60), 2);
}

class StringSink : public zavorin::picture::Sink {
 public:
  bool write(const char* data, std::size_t size) override {
    out.append(data, size);
    return true;
  }
  std::string out;
};

TEST(PictureText, NamesAsXmlText) {
  StringSink sink;
  {
    zavorin::picture::Text text(sink);
    text.name(std::string("<&\">a\x01\x1b\x7f", 8));
    text << '|';
    text.name("\xC3\xA9\xC2\x85\xFF\xC3");  // é, a C1 control, two bytes that are not UTF-8
    text << '|' << std::int64_t{-1234567} << '|';
    text.px(12.25).px(-0.04).px(7);
    ASSERT_TRUE(text.flush());
  }
  EXPECT_EQ(sink.out, "&lt;&amp;&quot;&gt;a???|\xC3\xA9?\xEF\xBF\xBD\xEF\xBF\xBD|-1234567|12.307");
}

const Bytes kPiano = "piano1";

// A song of the tests, and what its picture must hold.
struct PictureCase {
  const char* title;
  songs::Song (*song)();
  int instruments;          // timbre events the player takes
  int missing_notes;        // notes of a missing instrument
  int missing_labels;
  std::int64_t most_rows;   // at least this many rows: height grows with them
  int split_notes;          // notes that cross a row break
};

songs::Song percussive() {
  songs::Song song;
  song.tempo_events = {{4, 2.0f}, {2, 1.0f}};
  songs::Voice& lead = song.voices[0];
  lead.notes = {{60, 4}, {0, 2}, {5, 2}, {120, 4}};
  lead.timbres = {{0, kPiano}, {6, "ghost"}, {7, kPiano}, {3, "late"}};  // the last never taken
  lead.volumes = {{0, 0.5f}, {6, 2.0f}};
  lead.pitches = {{0, 1.0f}, {9, 2.0f}};
  songs::Voice& drum = song.voices[7];
  drum.notes = {{1, 2}, {0, 2}, {30, 2}};
  drum.timbres = {{0, "SNARE1"}};
  song.voices[10].notes = {{50, 10}};
  return song;
}

songs::Song melodic() {
  songs::Song song = percussive();
  song.mode = 1;
  song.ticks_per_beat = 120;
  song.beats_per_measure = 0;
  song.voices[9].notes = {{60, 20}};  // not played in melodic mode
  song.voices[9].timbres = {{0, "ghost"}};
  return song;
}

// 1 tick a beat: 60 beats a row, and a note of 200 beats across four rows.
songs::Song long_rows() {
  songs::Song song;
  song.ticks_per_beat = 1;
  song.voices[0].notes = {{48, 50}, {72, 200}, {50, 10}};
  song.voices[0].timbres = {{0, kPiano}};
  song.voices[3].notes = {{40, 3}, {0, 97}, {40, 3}};
  song.voices[3].timbres = {{0, "ghost"}, {100, kPiano}};
  return song;
}

// A measure of 100 beats, split at beat 62.
songs::Song wide_measure() {
  songs::Song song;
  song.ticks_per_beat = 2;
  song.beats_per_measure = 100;
  song.voices[2].notes = {{60, 120}, {61, 100}};
  return song;
}

// The song of the most rows the player plays: 1 tick a beat, rows of one
// measure of 31 beats, 32,766 ticks; one note of that length a voice, and a
// tempo, volume and pitch event at each tick, which the size the picture may
// have does not count.
songs::Song longest() {
  songs::Song song;
  song.ticks_per_beat = 1;
  song.beats_per_measure = 31;
  for (std::int16_t tick = 0; tick < 32766; ++tick) {
    song.tempo_events.push_back({tick, tick % 2 != 0 ? 2.0f : 1.0f});
  }
  for (songs::Voice& voice : song.voices) {
    voice.notes = {{60, 32766}};
    for (std::int16_t tick = 0; tick < 32766; ++tick) {
      voice.volumes.push_back({tick, tick % 2 != 0 ? 0.5f : 1.0f});
      voice.pitches.push_back({tick, tick % 2 != 0 ? 1.5f : 1.0f});
    }
  }
  return song;
}

// The costliest notes: each across three rows, from near a row's right end
// (where its label stands left of its mark), of the widest key, after a
// timbre event whose name the bank lacks and is all '&', and a rest of a
// tick behind it, with a volume and a pitch event at each tick.
songs::Song widest_notes() {
  songs::Song song = longest();
  song.tempo_events.clear();
  for (songs::Voice& voice : song.voices) {
    voice.notes = {{0, 29}};
    for (std::int16_t tick = 29; tick + 62 <= 32766; tick = static_cast<std::int16_t>(tick + 62)) {
      voice.notes.push_back({-32768, 61});
      voice.notes.push_back({0, 1});
      voice.timbres.push_back({tick, "&&&&&&&&&"});
    }
  }
  return song;
}

// The notes that the picture must hold, as "voice key start ticks".
std::vector<std::string> notes_of(const songs::Song& song) {
  std::vector<std::string> notes;
  for (int voice = 0; voice < (song.mode == 0 ? 11 : 9); ++voice) {
    int start = 0;
    for (const songs::Note& note : song.voices[static_cast<std::size_t>(voice)].notes) {
      if (note.note != 0) {
        notes.push_back(std::to_string(voice) + " " + std::to_string(note.note) + " " +
                        std::to_string(start) + " " + std::to_string(note.duration));
      }
      start += note.duration;
    }
  }
  std::sort(notes.begin(), notes.end());
  return notes;
}

class Picture : public ::testing::TestWithParam<PictureCase> {};

TEST_P(Picture, HoldsEachNoteAndInstrumentThePlayerTakes) {
  const PictureCase& c = GetParam();
  const songs::Song song = c.song();
  TempDir dir;
  dir.write("m.rec", record(songs::bnk({.names = {kPiano, "snare1"}}),
                            {entry("song", songs::rol(song))}));
  const Result r = run(dir.path(), {"--picture", "1", "m.rec"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.err, "");
  const Bytes svg = dir.read("song.svg");
  const Xml xml = read_xml(svg);
  ASSERT_EQ(xml.fault, "");
  const Element& root = xml.elements.at(0);
  EXPECT_EQ(root.name, "svg");
  EXPECT_EQ(root.attributes.at("xmlns"), "http://www.w3.org/2000/svg");
  EXPECT_LE(std::stoi(root.attributes.at("width")), 1600);
  EXPECT_GE(std::stoi(root.attributes.at("height")),
            64 + c.most_rows * 30);

  std::vector<std::string> notes;
  int missing_notes = 0, instruments = 0, missing_labels = 0, split = 0;
  for (std::size_t i = 0; i < xml.elements.size(); ++i) {
    const Element& e = xml.elements[i];
    EXPECT_NE(e.name, "script");
    for (const char* link : {"href", "xlink:href"}) {
      if (e.attributes.count(link) != 0) {
        EXPECT_EQ(e.attributes.at(link).substr(0, 1), "#");
      }
    }
    if (e.name == "text") {
      EXPECT_GE(std::stoi(e.attributes.count("font-size") ? e.attributes.at("font-size") : "12"), 11);
    }
    if (e.has_class("note")) {
      notes.push_back(e.attributes.at("data-voice") + " " + e.attributes.at("data-key") + " " +
                      e.attributes.at("data-start") + " " + e.attributes.at("data-ticks"));
      const bool red = fill_of(xml, static_cast<int>(i)) == "#D62728";
      EXPECT_EQ(red, e.has_class("missing")) << notes.back();
      missing_notes += e.has_class("missing");
      // A note across a row break: a path of a bar a row, or a group.
      const std::string d = e.attributes.count("d") != 0 ? e.attributes.at("d") : "";
      split += e.name == "g" || std::count(d.begin(), d.end(), 'M') > 1;
    }
    if (e.has_class("instrument")) {
      ++instruments;
      missing_labels += e.has_class("missing");
    }
  }
  std::sort(notes.begin(), notes.end());
  EXPECT_EQ(notes, notes_of(song));
  EXPECT_EQ(instruments, c.instruments);
  EXPECT_EQ(missing_notes, c.missing_notes);
  EXPECT_EQ(missing_labels, c.missing_labels);
  EXPECT_EQ(split, c.split_notes);
  EXPECT_LE(svg.size(), (notes.size() + static_cast<std::size_t>(instruments)) * 200 + 256 * 1024);

  // The same bytes to standard output; and librsvg renders it.
  const Result out = run(dir.path(), {"--picture", "song", "m.rec", "-"});
  EXPECT_EQ(out.status, 0);
  EXPECT_TRUE(out.out == svg);
  if (std::system("rsvg-convert --version >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "rsvg-convert is not installed: the render is not tried";
  }
  // A picture too high for one image is drawn smaller.
  const double height = std::stod(root.attributes.at("height"));
  const std::string command = "rsvg-convert --zoom " + std::to_string(std::min(1.0, 30000 / height)) +
                              " -o '" + (dir / "song.png").string() + "' '" +
                              (dir / "song.svg").string() + "'";
  EXPECT_EQ(std::system(command.c_str()), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Songs, Picture,
    ::testing::Values(PictureCase{"percussive", percussive, 4, 1, 1, 1, 0},
                      PictureCase{"melodic", melodic, 4, 1, 1, 1, 0},
                      PictureCase{"rows", long_rows, 3, 1, 1, 5, 1},
                      PictureCase{"wide_measure", wide_measure, 0, 0, 0, 3, 1},
                      PictureCase{"longest", longest, 0, 0, 0, 1057, 11},
                      PictureCase{"widest_notes", widest_notes, 11 * 528, 11 * 528, 11 * 528, 1057,
                                  11 * 528}),
    [](const auto& param) { return std::string(param.param.title); });

TEST(PictureBank, AnotherBankJudgesTheInstruments) {
  TempDir dir;
  dir.write("m.rec", record(Bytes(), {entry("song", songs::rol(percussive()))}));
  dir.write("all.bnk", songs::bnk({.names = {"ghost", kPiano, "snare1"}}));
  const auto count_missing = [&](const std::string& name) {
    const Xml xml = read_xml(dir.read(name));
    return std::count_if(xml.elements.begin(), xml.elements.end(),
                         [](const Element& e) { return e.has_class("missing"); });
  };
  // Three words after --picture are MELODY RECORD OUT: no bank, all missing.
  ASSERT_EQ(run(dir.path(), {"--picture", "1", "m.rec", "own.svg"}).status, 0);
  EXPECT_EQ(count_missing("own.svg"), 4 + 3 + 2);  // labels, notes of voices 0 and 7
  ASSERT_EQ(run(dir.path(), {"--picture", "1", "all.bnk", "m.rec", "all.svg"}).status, 0);
  EXPECT_EQ(count_missing("all.svg"), 0);
  EXPECT_NE(dir.read("all.svg").find("judged against all.bnk"), std::string::npos);

  // The search for piano1 settles on a range that begins at snare1, whose
  // record the player plays: piano1 is drawn as a bank holding it alone
  // draws it, and a line says whose record it plays; ghost and snare1 the
  // search misses.
  dir.write("mislead.bnk", songs::bnk({.names = {"snare1", kPiano, "ghost"}}));
  dir.write("piano.bnk", songs::bnk({.names = {kPiano}}));
  const Result misled = run(dir.path(), {"--picture", "1", "mislead.bnk", "m.rec", "misled.svg"});
  ASSERT_EQ(misled.status, 0);
  EXPECT_OUTPUT(misled.err,
                "zavorin: melody 1 song: instrument piano1: the player takes the record of entry 1 "
                "(snare1), since the bank's order misleads its search\n");
  ASSERT_EQ(run(dir.path(), {"--picture", "1", "piano.bnk", "m.rec", "piano.svg"}).status, 0);
  EXPECT_EQ(count_missing("misled.svg"), count_missing("piano.svg"));
  EXPECT_LT(count_missing("misled.svg"), count_missing("own.svg"));
}

TEST(PictureRefusal, WhatThePlayerCannotPlayAndNamesThatExist) {
  TempDir dir;
  songs::Song nan = percussive();
  nan.tempo = std::numeric_limits<float>::quiet_NaN();
  songs::Song hostile = percussive();
  hostile.ticks_per_beat = 65535;
  hostile.beats_per_measure = 0;
  hostile.voices[0].timbres = {{0, "<&\"\x01\x1b"}, {5, "]]>\xC3(\xFF"}};
  dir.write("m.rec", record(Bytes(), {entry("nan", songs::rol(nan)),
                                      entry("a<&\"\x02]]>\xFF", songs::rol(hostile))}));
  const Result refused = run(dir.path(), {"--picture", "1", "m.rec", "n.svg"});
  const Result render = run(dir.path(), {"--render", "1", "m.rec", "n.wav"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.out, render.out);
  EXPECT_FALSE(dir.exists("n.svg"));

  const Result drawn = run(dir.path(), {"--picture", "2", "m.rec", "h.svg"});
  ASSERT_EQ(drawn.status, 0) << drawn.out;
  const Bytes svg = dir.read("h.svg");
  EXPECT_EQ(read_xml(svg).fault, "");
  EXPECT_NE(svg.find("<title>melody 2 a&lt;&amp;&quot;?]]&gt;\xEF\xBF\xBD</title>"), std::string::npos);
  EXPECT_NE(svg.find(">&lt;&amp;&quot;?" "?</text>"), std::string::npos);
  // The second name would run into the first: it is the title of its mark.
  EXPECT_NE(svg.find("<title>]]&gt;\xEF\xBF\xBD(\xEF\xBF\xBD</title></g>"), std::string::npos);
  EXPECT_NE(svg.find("65535 ticks a beat, 0 beats a measure, drawn as 4"), std::string::npos);

  const Result again = run(dir.path(), {"--picture", "2", "m.rec", "h.svg"});
  EXPECT_EQ(again.status, 1);
  EXPECT_NE(again.out.find("SVG error :h.svg file exists"), std::string::npos) << again.out;
  EXPECT_TRUE(dir.read("h.svg") == svg);
}

}  // namespace
