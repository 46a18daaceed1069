#include "picture/picture.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "picture/geometry.h"

namespace zavorin::picture {
namespace {

// The instruments' colours: each differs from its neighbours in lightness
// as well as in hue, and none is a red, an orange or a pink.
constexpr std::array<std::string_view, 10> kColours = {
    "#1F4E9C", "#7FB2F0", "#00796B", "#8FD694", "#5E3C99",
    "#C7B3E8", "#7A5C00", "#F2D04B", "#2B2B2B", "#2A9DC4"};
// Notes played before the voice names an instrument.
constexpr std::string_view kNoInstrument = "#9A9A9A";
constexpr std::string_view kInk = "#222222";

// The heights of the picture's parts, in px.
constexpr int kTitleHeight = 82;  // the title, the facts, the bank and the legend, above the rows
constexpr int kStrip = 30;        // above each row's lanes: measure numbers, tempo marks
constexpr int kRowGap = 14;       // below each row
constexpr int kBottom = 8;
constexpr int kLeastWidth = 900;

const char* const kDrums[] = {"bass drum", "snare", "tom", "cymbal", "hi-hat"};

// The key at which a note is drawn: the note the player sounds.
int key_of(std::int16_t number) { return rol::played_note(number); }

// What the first pass learns of a played voice.
struct VoiceFacts {
  Lane lane;
  std::int64_t top = 0;  // px from the row's top to the lane's
  std::int64_t end = 0;  // the tick at which its last note ends
};

// An instrument as the picture draws it.
struct Style {
  std::string_view colour = kNoInstrument;
  bool missing = false;
};

// The instruments' styles, each judged once: the song's instruments by the
// order first named, others (past the summary's list) one at a time.
class Styles {
 public:
  Styles(const rol::Song& song, Instruments& instruments) : instruments_(instruments) {
    for (const InstrumentName& name : song.instruments) {
      index_.emplace(folded_name(name.text()), static_cast<int>(index_.size()));
    }
    judged_.assign(index_.size(), Judged::not_yet);
  }

  // False where the bank cannot be read.
  bool style(const InstrumentName& name, Style& out) {
    const std::string key = folded_name(name.text());
    const auto at = index_.find(key);
    std::size_t colour = std::hash<std::string>{}(key);
    Found found = Found::found;
    if (at == index_.end()) {
      found = instruments_.find(name.text());
    } else {
      colour = static_cast<std::size_t>(at->second);
      Judged& judged = judged_[colour];
      if (judged == Judged::not_yet) {
        found = instruments_.find(name.text());
        if (found == Found::unreadable) return false;
        judged = found == Found::found ? Judged::found : Judged::missing;
      }
      found = judged == Judged::found ? Found::found : Found::missing;
    }
    if (found == Found::unreadable) return false;
    out.missing = found == Found::missing;
    out.colour = out.missing ? kMissing : kColours[colour % kColours.size()];
    return true;
  }

 private:
  enum class Judged : unsigned char { not_yet, found, missing };
  // The name as the player tells names apart.
  static std::string folded_name(std::string_view name) {
    std::string key;
    for (char c : compared_part(name)) key += static_cast<char>(folded(c));
    return key;
  }
  Instruments& instruments_;
  std::unordered_map<std::string, int> index_;
  std::vector<Judged> judged_;
};

// The opacity of the bars after a volume event of multiplier `v`, in
// twentieths, from 6 to 20: silent notes stay in sight.
int opacity_of(float v) {
  const double held = std::isnan(v) ? 0.0 : v < 0 ? 0.0 : v > 1 ? 1.0 : v;
  return static_cast<int>(std::lround((0.3 + 0.7 * held) * 20));
}
constexpr int kOpaque = 20;

// The most tempo marks a picture draws, and how far apart they stand in a
// row: events closer than that share the mark of the first, which gives the
// tempo the last of them sets.
constexpr int kMostTempoMarks = 512;
constexpr std::int64_t kTempoApart = 720;  // tenths of a px: 3 beats
// The px a byte of a name is given, to tell where a label's name ends.
constexpr std::int64_t kNameWidth = 7;
// A picture of more rows numbers only the first measure of each row.
constexpr std::int64_t kMostNumberedRows = 64;
// The bytes of bend marks held before they are written as one path.
constexpr std::size_t kBendBuffer = 2048;

class Drawing {
 public:
  Drawing(const rol::Song& song, const rol::Performance& play, const Title& title,
          rol::TrackBytes& tracks, Instruments& instruments, Sink& sink)
      : song_(song), play_(play), title_(title), tracks_(tracks), styles_(song, instruments),
        text_(sink), rows_(song.head.ticks_per_beat, song.head.beats_per_measure),
        voices_(song.head.played_voices()) {}

  Drawn draw() {
    if (!measure()) return finish(Outcome::read_failed);
    head();
    for (std::int64_t row = 0; row < drawn_.rows; ++row) grid(row);
    tempo();
    for (int voice = 0; voice < voices_; ++voice) {
      const Outcome outcome = notes(voice);
      if (outcome != Outcome::done) return finish(outcome);
    }
    text_ << "</svg>\n";
    return finish(text_.flush() ? Outcome::done : Outcome::write_failed);
  }

 private:
  Drawn finish(Outcome outcome) {
    drawn_.outcome = outcome;
    if (outcome == Outcome::done && !text_.ok()) drawn_.outcome = Outcome::write_failed;
    return drawn_;
  }

  bool drum(int voice) const { return song_.head.mode == 0 && voice >= 6; }

  // The first pass: each played voice's keys and end, and so the layout.
  bool measure() {
    end_ = play_.length;
    std::int64_t top = kStrip;
    for (int voice = 0; voice < voices_; ++voice) {
      VoiceFacts& facts = facts_[static_cast<std::size_t>(voice)];
      rol::NoteReader reader(tracks_, song_, voice);
      rol::Note note;
      while (reader.next(note)) {
        if (note.number == 0) continue;
        facts.lane.take(key_of(note.number));
        facts.end = std::max<std::int64_t>(facts.end, note.start + std::max<std::int32_t>(note.duration, 1));
      }
      if (reader.failed()) return false;
      end_ = std::max(end_, facts.end);
      facts.top = top;
      top += facts.lane.height();
    }
    lanes_height_ = top - kStrip;
    row_height_ = top + kRowGap;
    drawn_.rows = rows_.rows_for(end_);
    const std::int64_t beats = drawn_.rows > 1 ? rows_.widest() : last_beat(0);
    drawn_.width = std::max<std::int64_t>(kLeastWidth, kGutter + beats * kBeatWidth + kMargin);
    drawn_.height = kTitleHeight + drawn_.rows * row_height_ + kBottom;
    return true;
  }

  // The beat at which the grid of `row` ends: its last, or the end of the
  // measure where the song ends.
  std::int64_t last_beat(std::int64_t row) const {
    const std::int64_t tpb = song_.head.ticks_per_beat;
    const std::int64_t measure = rows_.beats_per_measure();
    std::int64_t song_beats = (std::max<std::int64_t>(end_, 1) + tpb - 1) / tpb;
    song_beats = (song_beats + measure - 1) / measure * measure;
    return std::min(rows_.first_beat(row) + rows_.widest(), song_beats);
  }

  std::int64_t row_top(std::int64_t row) const { return kTitleHeight + row * row_height_; }

  // The row of an event: an event at the tick where the song ends, at the
  // end of the last row.
  std::int64_t row_of(std::int64_t tick) const {
    return std::min(rows_.row_of(tick), drawn_.rows - 1);
  }
  // The x of a tick in the row of an event, in tenths of a px from the left.
  std::int64_t event_x(std::int64_t row, std::int64_t tick) const {
    return kGutter * 10 + rows_.x_of(row, tick);
  }

  void head() {
    // Text is in ink and bars are 2 px strokes unless they say otherwise.
    text_ << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
             "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
             "version=\"1.1\" width=\""
          << drawn_.width << "\" height=\"" << drawn_.height << "\" viewBox=\"0 0 "
          << drawn_.width << ' ' << drawn_.height
          << "\" font-family=\"sans-serif\" font-size=\"12\" fill=\"" << kInk
          << "\" stroke-width=\"" << kKeyStep << "\">\n<title>melody " << title_.number << ' ';
    text_.name(title_.name);
    // The beat and measure lines, and a whole row's lanes and lines, drawn
    // by each row.
    const std::int64_t width = rows_.row_width();
    text_ << "</title>\n<defs><pattern id=\"beat\" width=\"" << kBeatWidth
          << "\" height=\"4\" patternUnits=\"userSpaceOnUse\"><rect width=\"1\" height=\"4\" "
             "fill=\"#D9D9D9\"/></pattern>";
    if (rows_.whole_measures()) {
      text_ << "<pattern id=\"measure\" width=\"" << rows_.beats_per_measure() * kBeatWidth
            << "\" height=\"4\" patternUnits=\"userSpaceOnUse\"><rect width=\"1\" height=\"4\" "
               "fill=\"#6E6E6E\"/></pattern>";
    }
    text_ << "<g id=\"row\">";
    lanes(width);
    // The stroke of the bars of a note in the rows between its first and its
    // last, and the opacities that volume events set.
    text_ << "</g><style type=\"text/css\">.rows{stroke-width:" << width
          << "px;stroke-dasharray:" << kKeyStep << ' ' << row_height_ - kKeyStep << '}';
    for (int opacity = 6; opacity < kOpaque; ++opacity) {
      text_ << ".o" << opacity * 5 << "{stroke-opacity:." << opacity * 5 << '}';
    }
    text_ << "</style>";
    text_ << "</defs>\n"
             "<rect width=\"100%\" height=\"100%\" fill=\"#FFFFFF\"/>\n";
    // The title: number and name, then the facts --check gives.
    text_ << "<text x=\"8\" y=\"18\" font-size=\"15\" font-weight=\"bold\">melody " << title_.number
          << ' ';
    text_.name(title_.name);
    char seconds[48];
    std::snprintf(seconds, sizeof seconds, "%.3f s", play_.seconds);
    text_ << "</text>\n<text x=\"8\" y=\"36\">" << std::int64_t{play_.length}
          << " ticks, " << std::string_view(seconds) << " \xC2\xB7 "
          << (song_.head.mode == 0 ? "percussive" : "melodic")
          << " \xC2\xB7 " << std::int64_t{song_.head.ticks_per_beat}
          << (song_.head.ticks_per_beat == 1 ? " tick a beat, " : " ticks a beat, ")
          << std::int64_t{song_.head.beats_per_measure}
          << (song_.head.beats_per_measure == 0 ? " beats a measure, drawn as 4, " : " beats a measure, ");
    text_.number(song_.basic_tempo);
    text_ << " beats a minute</text>\n<text x=\"8\" y=\"54\">judged against ";
    text_.name(title_.bank);
    text_ << "</text>\n";
    // The legend.
    text_ << "<rect x=\"8\" y=\"63\" width=\"14\" height=\"8\" fill=\"" << kMissing
          << "\"/><text x=\"28\" y=\"71\">missing: the bank lacks it, or its order hides it from the player</text>"
             "<rect x=\"440\" y=\"63\" width=\"14\" height=\"8\" fill=\""
          << kNoInstrument << "\"/><text x=\"460\" y=\"71\">no instrument named yet</text>\n";
  }

  // The lanes of a row `width` px wide, their labels, and its beat and
  // measure lines, from the row's left end.
  void lanes(std::int64_t width) {
    for (int voice = 0; voice < voices_; ++voice) {
      const VoiceFacts& facts = facts_[static_cast<std::size_t>(voice)];
      const int height = facts.lane.height();
      text_ << "<rect y=\"" << facts.top << "\" width=\"" << width << "\" height=\"" << height
            << "\" fill=\"" << (voice % 2 == 0 ? "#F4F6F8" : "#FFFFFF") << "\"/><text x=\"-6\" y=\""
            << facts.top + height / 2 + 4 << "\" text-anchor=\"end\">" << voice;
      if (drum(voice)) text_ << ' ' << std::string_view(kDrums[voice - 6]);
      text_ << "</text>";
    }
    text_ << "<rect y=\"" << kStrip << "\" width=\"" << width << "\" height=\"" << lanes_height_
          << "\" fill=\"url(#beat)\"/>";
    if (rows_.whole_measures()) {
      text_ << "<rect y=\"" << kStrip - 4 << "\" width=\"" << width + 1 << "\" height=\""
            << lanes_height_ + 4 << "\" fill=\"url(#measure)\"/>";
    }
  }

  // A row's lanes, their labels, its beat and measure lines, and the
  // numbers of its measures, as far apart as fits them.
  void grid(std::int64_t row) {
    const std::int64_t first = rows_.first_beat(row);
    const std::int64_t beats = last_beat(row) - first;
    const std::int64_t top = row_top(row);
    if (beats == rows_.widest()) {
      text_ << "<use xlink:href=\"#row\" x=\"" << kGutter << "\" y=\"" << top << "\"/>";
    } else {
      text_ << "<g transform=\"translate(" << kGutter << ',' << top << ")\">";
      lanes(beats * kBeatWidth);
      text_ << "</g>";
    }
    const std::int64_t measure = rows_.beats_per_measure();
    const std::int64_t from = (first + measure - 1) / measure * measure;
    if (!rows_.whole_measures()) {
      // A measure wider than a row: its line where it falls.
      text_ << "<path stroke=\"#6E6E6E\" stroke-width=\"1\" d=\"";
      for (std::int64_t beat = from; beat <= first + beats; beat += measure) {
        text_ << 'M' << kGutter + (beat - first) * kBeatWidth << ".5 " << top + kStrip - 4 << 'v'
              << lanes_height_ + 4;
      }
      text_ << "\"/>";
    }
    const std::int64_t apart = (36 + measure * kBeatWidth - 1) / (measure * kBeatWidth);
    for (std::int64_t beat = from; beat < first + beats; beat += measure) {
      if (beat != first && (drawn_.rows > kMostNumberedRows || beat / measure % apart != 0)) continue;
      text_ << "<text x=\"" << kGutter + (beat - first) * kBeatWidth + 2 << "\" y=\"" << top + 11
            << "\">" << beat / measure + 1 << "</text>";
    }
    text_ << '\n';
  }

  // A mark along the top of the row for the tempo events the player takes:
  // one for those that stand closer than kTempoApart in a row, at the first
  // of them, with the tempo the last sets; at most kMostTempoMarks.
  void tempo() {
    rol::EventTurn turn;
    int marks = 0;
    std::int64_t row = -1, x = 0, first = 0, last = 0;
    float multiplier = 1;
    const auto mark = [&] {
      if (row < 0) return;
      const std::int64_t y = row_top(row) + kStrip;
      text_ << "<g class=\"tempo\" data-start=\"" << first;
      if (last != first) text_ << "\" data-end=\"" << last;
      text_ << "\"><path d=\"M";
      keep_tenths(x);
      text_ << ' ' << y - 12 << "h6l-6 10z\"/><text x=\"";
      keep_tenths(x + 70);
      text_ << "\" y=\"" << y - 4 << "\" font-size=\"11\">";
      text_.number(static_cast<double>(song_.basic_tempo) * static_cast<double>(multiplier));
      text_ << " bpm</text></g>\n";
      ++marks;
    };
    for (const rol::TempoEvent& event : song_.tempo) {
      if (event.tick > play_.length || !turn.takes(event.tick)) break;
      const std::int64_t at_row = row_of(event.tick);
      const std::int64_t at_x = event_x(at_row, event.tick);
      if (at_row != row || at_x - x >= kTempoApart) {
        mark();
        if (marks == kMostTempoMarks) return;
        row = at_row, x = at_x, first = event.tick;
      }
      last = event.tick;
      multiplier = event.multiplier;
    }
    mark();
  }

  void keep_tenths(std::int64_t tenths) { text_.keep(put_tenths(text_.room(24), tenths)); }

  // Closes the open group of notes of one style.
  void close_group() {
    if (open_) text_ << "</g>\n";
    open_ = false;
  }

  // The timbre label of an event, in the lane's top: a mark and the name,
  // or where the name would run into the one before it in the lane, the
  // mark with the name as its title, shown when pointed at.
  void label(int voice, const rol::Event& event, const Style& style) {
    const VoiceFacts& facts = facts_[static_cast<std::size_t>(voice)];
    const std::int64_t row = row_of(event.tick);
    const std::int64_t x = event_x(row, event.tick) / 10;
    const std::int64_t y = row_top(row) + facts.top;
    close_group();
    text_ << "<g class=\"instrument" << (style.missing ? " missing\" fill=\"" : "")
          << (style.missing ? kMissing : "") << "\" data-voice=\"" << voice << "\" data-start=\""
          << std::int64_t{event.tick} << "\"><path";
    if (!style.missing) text_ << " fill=\"" << style.colour << '"';
    text_ << " d=\"M" << x << ' ' << y << "h2v" << facts.lane.height() << "h-2z\"/>";
    // Near the right edge the name stands left of its mark.
    const std::int64_t width = kNameWidth * static_cast<std::int64_t>(event.name.text().size());
    const bool at_edge = x + 64 > drawn_.width;
    const std::int64_t from = at_edge ? x - 2 - width : x + 4;
    if (row == label_row_ && from < label_end_) {
      text_ << "<title>";
      text_.name(event.name.text());
      text_ << "</title></g>\n";
    } else {
      text_ << "<text x=\"" << (at_edge ? x - 2 : x + 4) << "\" y=\"" << y + 11
            << (at_edge ? "\" text-anchor=\"end\">" : "\">");
      text_.name(event.name.text());
      text_ << "</text></g>\n";
      label_row_ = row;
      label_end_ = from + width + 4;
    }
    ++drawn_.instruments;
    if (style.missing) ++drawn_.missing;
  }

  // A short mark where a pitch event bends: at the key of the note then
  // sounding, or in the middle of the lane. The marks of a voice are
  // written as one path, a buffer at a time.
  void bend(int voice, const rol::Event& event, int key) {
    const VoiceFacts& facts = facts_[static_cast<std::size_t>(voice)];
    const std::int64_t row = row_of(event.tick);
    const std::int64_t y = row_top(row) + facts.top +
                           (key < 0 ? facts.lane.height() / 2 : facts.lane.y_of(key) + 1);
    char mark[64];
    char* at = put(mark, "M");
    at = put_tenths(at, event_x(row, event.tick));
    *at++ = ' ';
    at = put_integer(at, y - 5);
    at = put(at, "v10");
    bends_.append(mark, static_cast<std::size_t>(at - mark));
    if (bends_.size() >= kBendBuffer) write_bends();
  }
  void write_bends() {
    if (bends_.empty()) return;
    text_ << "<path class=\"pitch\" stroke=\"" << kInk
          << "\" stroke-width=\"1\" d=\"" << std::string_view(bends_) << "\"/>\n";
    bends_.clear();
  }

  // Opens a group of the notes that share a colour, where it changes: each
  // note is a stroke of a key step's width, from its start to its end, its
  // opacity a class of the style sheet.
  void restyle(const Style& style) {
    if (open_ && style.colour.data() == colour_.data()) return;
    close_group();
    text_ << "<g fill=\"" << style.colour << "\" stroke=\"" << style.colour << "\">";
    open_ = true;
    colour_ = style.colour;
  }

  // "M x y h width" of a bar, x in tenths of a px from the row's start.
  static char* bar(char* at, std::int64_t y, std::int64_t x0, std::int64_t x1) {
    at = put(at, "M");
    at = put_tenths(at, kGutter * 10 + x0);
    *at++ = ' ';
    at = put_integer(at, y);
    *at++ = 'h';
    return put_tenths(at, std::max<std::int64_t>(x1 - x0, 10));
  }

  // Moves the row of the notes on to the one that holds `tick`.
  void row_at(std::int64_t tick) {
    if (tick >= row_next_ + rows_.ticks_a_row()) {
      row_ = rows_.row_of(tick);
      row_first_ = rows_.first_tick(row_);
      row_next_ = row_first_ + rows_.ticks_a_row();
    }
    while (tick >= row_next_) {
      ++row_;
      row_first_ = row_next_;
      row_next_ += rows_.ticks_a_row();
    }
  }

  // A note: one path of one bar, or where it crosses row breaks, of the bars
  // of its first and last rows, in a group with one dashed stroke as wide as
  // a row that draws the bars of the rows between.
  void note(int voice, const rol::Note& note, const Style& style, int opacity) {
    const VoiceFacts& facts = facts_[static_cast<std::size_t>(voice)];
    const std::int64_t key_y = facts.top + facts.lane.y_of(key_of(note.number)) + kKeyStep / 2;
    const std::int64_t end = note.start + std::max<std::int32_t>(note.duration, 1);
    row_at(note.start);
    const std::int64_t y = row_top(row_) + key_y;
    char* at = text_.room(512);
    const bool one = end <= row_next_;
    const std::int64_t last_row = one ? row_ : rows_.row_of(end - 1);
    const bool spans = last_row > row_ + 1;
    at = put(at, spans ? "<g class=\"note" : "<path class=\"note");
    if (style.missing) at = put(at, " missing");
    if (opacity < kOpaque) {
      at = put(at, " o");
      at = put_integer(at, opacity * 5);
    }
    at = put(at, "\" data-voice=\"");
    at = put_integer(at, voice);
    at = put(at, "\" data-key=\"");
    at = put_integer(at, note.number);
    at = put(at, "\" data-start=\"");
    at = put_integer(at, note.start);
    at = put(at, "\" data-ticks=\"");
    at = put_integer(at, note.duration);
    at = put(at, spans ? "\"><path d=\"" : "\" d=\"");
    if (one) {
      at = bar(at, y, rows_.x_at(row_first_, note.start), rows_.x_at(row_first_, end));
      text_.keep(put(at, "\"/>\n"));
      return;
    }
    at = bar(at, y, rows_.x_at(row_first_, note.start), rows_.row_width() * 10);
    const std::int64_t last_first = rows_.first_tick(last_row);
    at = bar(at, row_top(last_row) + key_y, 0, rows_.x_at(last_first, end));
    if (!spans) {
      text_.keep(put(at, "\"/>\n"));
      return;
    }
    at = put(at, "\"/><path class=\"rows\" d=\"M");
    at = put_integer(at, kGutter + rows_.row_width() / 2);
    *at++ = ' ';
    at = put_integer(at, y + row_height_ - kKeyStep / 2);
    *at++ = 'v';
    at = put_integer(at, (last_row - row_ - 2) * row_height_ + kKeyStep);
    text_.keep(put(at, "\"/></g>\n"));
  }

  // The notes and events of a voice, in the order of their ticks. Each note
  // and each stretch of silence shows a mark at its first bend only.
  Outcome notes(int voice) {
    rol::NoteReader notes(tracks_, song_, voice);
    rol::EventReader timbres(tracks_, song_, voice, rol::Track::timbre);
    rol::EventReader volumes(tracks_, song_, voice, rol::Track::volume);
    rol::EventReader pitches(tracks_, song_, voice, rol::Track::pitch);
    rol::Event timbre, volume, pitch;
    bool has_timbre = timbres.next(timbre);
    bool has_volume = volumes.next(volume);
    bool has_pitch = pitches.next(pitch);
    Style style;
    int opacity = kOpaque;
    open_ = false;
    row_ = 0, row_first_ = 0, row_next_ = rows_.ticks_a_row();
    label_row_ = -1;
    // The note last drawn, to place the bends while it sounds.
    int key = -1;
    std::int64_t sounding_until = -1;
    bool note_bent = false, silence_bent = false;
    const auto events_until = [&](std::int64_t tick) {
      while ((has_timbre && timbre.tick <= tick) || (has_volume && volume.tick <= tick) ||
             (has_pitch && pitch.tick < tick)) {
        if (has_timbre && timbre.tick <= tick &&
            !(has_pitch && pitch.tick < timbre.tick)) {
          if (!styles_.style(timbre.name, style)) return false;
          label(voice, timbre, style);
          has_timbre = timbres.next(timbre);
        } else if (has_volume && volume.tick <= tick && !(has_pitch && pitch.tick < volume.tick)) {
          opacity = opacity_of(volume.value);
          has_volume = volumes.next(volume);
        } else {
          const bool sounding = pitch.tick < sounding_until;
          bool& bent = sounding ? note_bent : silence_bent;
          if (!bent) bend(voice, pitch, sounding ? key : -1);
          bent = true;
          has_pitch = pitches.next(pitch);
        }
      }
      return true;
    };
    rol::Note next;
    while (notes.next(next)) {
      if (!events_until(next.start)) return Outcome::bank_unreadable;
      if (next.number == 0) continue;
      restyle(style);
      note(voice, next, style, opacity);
      ++drawn_.notes;
      key = key_of(next.number);
      sounding_until = next.start + std::max<std::int32_t>(next.duration, 1);
      note_bent = silence_bent = false;
    }
    if (!events_until(INT64_MAX)) return Outcome::bank_unreadable;
    close_group();
    write_bends();
    if (notes.failed() || timbres.failed() || volumes.failed() || pitches.failed()) {
      return Outcome::read_failed;
    }
    return text_.ok() ? Outcome::done : Outcome::write_failed;
  }

  const rol::Song& song_;
  const rol::Performance& play_;
  const Title& title_;
  rol::TrackBytes& tracks_;
  Styles styles_;
  Text text_;
  Rows rows_;
  int voices_;
  std::array<VoiceFacts, rol::kVoices> facts_{};
  std::int64_t end_ = 0;
  std::int64_t lanes_height_ = 0;
  std::int64_t row_height_ = 0;
  Drawn drawn_;
  // The open group of notes of one style.
  bool open_ = false;
  std::string_view colour_;
  // Where the name of the voice's last label shown ends: its row and x.
  std::int64_t label_row_ = -1, label_end_ = 0;
  // The row of the note last drawn: its first tick and the next row's.
  std::int64_t row_ = 0, row_first_ = 0, row_next_ = 0;
  std::string bends_;
};

}  // namespace

Drawn draw(const rol::Song& song, const rol::Performance& play, const Title& title,
           rol::TrackBytes& tracks, Instruments& instruments, Sink& sink) {
  return Drawing(song, play, title, tracks, instruments, sink).draw();
}

}  // namespace zavorin::picture
