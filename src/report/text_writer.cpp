// The reports for people: one fact a line, and each problem on a line of
// its own that begins with kProblem, each note on one that begins with
// kNote, so that grep finds every one; findings of one kind in a row share
// a line (Grouping). Every
// name in a check is shown safely, on a pipe too: no name can forge a line
// that grep then finds or misses. A listing shows a name as the console
// shows it (console/console.h).
#include "report/writer.h"

#include <cstring>
#include <span>
#include <string>

#include "console/console.h"

namespace zavorin::reports {
namespace {

constexpr std::string_view kProblem = "PROBLEM: ";
constexpr std::string_view kNote = "note: ";

std::string number(std::int64_t n) { return std::to_string(n); }

std::string seconds(double value) { return printed(value, "%.3f") + " s"; }

void put_line(std::string_view text) {
  put(text);
  put("\n");
}

// Copies the literal `text` to `at`, without its NUL; the end of the copy.
template <std::size_t N>
char* copy(char* at, const char (&text)[N]) {
  std::memcpy(at, text, N - 1);
  return at + N - 1;
}

// Writes the decimal digits of `number`, below 100000, at `at`; the end of
// them. Two digits at a time, from a table of the hundred pairs.
char* copy_number(char* at, std::uint32_t number) {
  static constexpr char kPairs[] =
      "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
      "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
      "8081828384858687888990919293949596979899";
  const int length = number < 10 ? 1 : number < 100 ? 2 : number < 1000 ? 3 : number < 10000 ? 4 : 5;
  char* end = at + length;
  for (char* last = end; number >= 10; number /= 100) {
    last -= 2;
    std::memcpy(last, kPairs + 2 * (number % 100), 2);
  }
  if (length % 2 == 1) *at = static_cast<char>('0' + number);
  return end;
}

// Writes the name as a terminal may show it at `at`; the end of it.
[[gnu::noinline]] char* copy_shown(char* at, std::string_view name) {
  const std::string shown = safe_name(name);
  std::memcpy(at, shown.data(), shown.size());
  return at + shown.size();
}

class TextWriter final : public Writer {
 public:
  TextWriter() = default;

  ~TextWriter() override { stop(); }

  void stop() override {
    grouping_.flush(print_finding);
    lines_.flush();
  }

  // The listing: on a terminal a name's control bytes are shown as '?', as ls
  // shows them; piped, the listing keeps every byte.
  void list_begin(std::string_view) override {}

  void listed(const Entry& entry) override {
    put("RECORD N:");
    put_number(entry.number);
    put("   /CODE NAME:");
    put(shown_name(entry.name, Stream::console));
    put("\n");
  }

  void list_end() override {}

  void check_begin(const Subject& subject) override {
    if (subject.song) {
      line("file: " + safe_name(subject.file) + ", " + number(subject.size) + " bytes");
      line("kind: ROL song");
      return;
    }
    line((subject.bank ? "bank file: " : "record file: ") + safe_name(subject.file) + ", " +
         number(subject.size) + " bytes");
  }

  void signature(bool signed_file) override {
    if (signed_file) line("signature: ZKR-ROLS1");
  }

  void directory(const Directory& directory) override {
    if (directory.damaged) return;
    line("directory: offset " + number(directory.offset) + " of " + number(directory.size) +
         " bytes");
  }

  void bank_place(const BankPlace& place) override {
    switch (place.from) {
      case BankFrom::own:
        line(place.size == 0
                 ? std::string("bank: none")
                 : "bank: " + number(place.size) + " bytes at offset " + number(place.offset));
        break;
      case BankFrom::given:
        line("bank: " + safe_name(place.file) + ", " + number(place.size) +
             " bytes, in place of the record file's own");
        break;
      case BankFrom::alone:
        break;
    }
  }

  void bank_status(bank::Status) override {}

  void bank_layout(const bank::Layout& layout) override {
    line("bank version: " + number(layout.major) + "." + number(layout.minor));
    line("bank instruments: " + number(layout.used) + " used, " + number(layout.total) + " in all");
    if (layout.names_inside) {
      line("bank name list: " + number(layout.entries()) + " entries at " +
           number(layout.names_at) + ", inside the bank");
    }
  }

  void bank_records(const bank::Layout& layout) override {
    if (layout.records_inside) {
      line("bank records: at " + number(layout.records_at) + ", inside the bank");
    }
  }

  void bank_order(const bank::Layout& layout) override {
    if (layout.in_order) line("bank order: the used names in the player's order");
  }

  void bank_names(const std::vector<bank::HeldTwice>& held_twice,
                  const bank::SharedNames&) override {
    if (held_twice.empty()) line("bank names: each held once");
  }

  void bank_end() override {}

  void melody_count(std::int16_t count) override {
    if (count >= 0) line("melodies: " + number(count) + " counted");
  }

  void melodies_begin() override {}

  void melody_begin(const Entry& entry) override {
    const std::string name = safe_name(entry.name);
    line("RECORD N:" + number(entry.number) + "   /CODE NAME:" + name);
    line("  size: " + number(entry.size) + " bytes");
  }

  void melody_mode(const rol::Song& song) override {
    line("  mode: " + number(song.head.mode) + ", " +
         (song.head.mode == 0 ? "percussive, " : "melodic, ") + number(song.head.played_voices()) +
         " voices played");
  }

  void melody_play(const Play& play) override {
    const rol::Song& song = *play.song;
    const rol::Performance& performance = play.performance;
    line("  tracks: parsed, " + number(song.tracks_size) + " bytes" +
         (play.behind > 0 ? ", " + number(play.behind) + " bytes behind them" : ""));
    line("  tempo: " + printed(song.basic_tempo, "%g") + " beats a minute, " +
         number(song.head.ticks_per_beat) + " ticks a beat, " + number(song.tempo_events) +
         " tempo events");
    if (!play.played()) {
      line("  length: " + number(performance.length) + " ticks");
    } else {
      line("  length: " + number(performance.length) + " ticks, " + seconds(performance.seconds) +
           "; the render plays " + number(performance.ticks) + " ticks, " +
           seconds(performance.played_seconds));
    }
  }

  void melody_ticks(const Play& play) override {
    const rol::Song& song = *play.song;
    if (song.head.ticks_per_beat <= rol::kMostTicksPerBeat) return;
    std::string text = "  ticks a beat: " + number(song.head.ticks_per_beat) +
                       ", above the player's cap of " + number(rol::kMostTicksPerBeat) +
                       ", so it plays at " + number(rol::kMostTicksPerBeat);
    if (play.played()) {
      text += "; at the song's own tempo the " + number(play.performance.length) + " ticks last " +
              seconds(play.performance.own_seconds);
    }
    line(text);
  }

  void melody_instruments(const rol::Song& song) override {
    if (song.instruments.empty()) {
      line("  instruments: none");
      return;
    }
    std::string used = "  instruments:";
    for (const InstrumentName& name : song.instruments) {
      used.append(" ").append(safe_name(name.text()));
    }
    line(used);
  }

  void melody_instrument(const InstrumentName&, const bank::Match&) override {}

  void melody_instruments_end(const rol::Song&, bool all_found) override {
    if (all_found) line("  missing from the bank: none");
  }

  void melody_end() override {}

  void entries(std::int32_t whole, std::int16_t counted, bool damaged) override {
    if (!damaged) line("entries: " + number(whole) + " whole of " + number(counted) + " counted");
  }

  void tail(std::int64_t bytes) override {
    if (bytes == 0) line("tail: none");
  }

  void problem(const Problem& problem) override {
    ++(problem.severity == Severity::problem ? problems_ : notes_);
    grouping_.add(problem, print_finding);
  }

  void problems(const Findings& findings) override {
    findings.each([this](const Problem& found) { problem(found); });
  }

  // After the problems, how to bring in what the melodies lack.
  void lacking(bool lacking, std::string_view record, Remedy remedy) override {
    if (!lacking) return;
    if (remedy == Remedy::fill) line("to bring them in: zavorin --fill-bank BNK... " + safe_name(record));
    if (remedy == Remedy::splice) {
      line("to bring them in: zavorin -b BNK " + safe_name(record) + ", then --fill-bank BNK... " +
           safe_name(record));
    }
  }

  bool check_end() override {
    std::string result = problems_ == 0   ? std::string("result: no problem")
                         : problems_ == 1 ? std::string("result: 1 problem")
                                          : "result: " + number(problems_) + " problems";
    if (notes_ > 0) result += " (" + number(notes_) + (notes_ == 1 ? " note)" : " notes)");
    line(result);
    return problems_ == 0;
  }

  // The listing's lines are gathered in pieces of about 64 KiB, each made in
  // place: a bank holds up to 65535 entries, and a listing's numbers cost no
  // division.
  void instruments_begin(std::string_view, bool) override {}

  void instruments(std::span<const Instrument> batch) override {
    Counter number = number_;
    for (const Instrument& entry : batch) {
      // "ENTRY 3: name  record 2", with its marks.
      number.next();
      char* at = copy(lines_.room(), "ENTRY ");
      at = number.copy_to(at);
      at = copy(at, ": ");
      // Most names are printable ASCII, and are copied as they are; a name
      // is at most 9 bytes, and so is its shown form.
      const std::string_view name = entry.name();
      if (shows_as_is(name)) {
        // The field holds 9 bytes, whatever the name's length.
        std::memcpy(at, name.data(), kInstrumentNameSize);
        at += name.size();
      } else {
        at = copy_shown(at, name);
      }
      at = copy(at, "  record ");
      at = copy_number(at, entry.record);
      if (!entry.read) at = copy(at, "  [not read]");
      if (entry.lost) at = copy(at, "  [lost to order]");
      lines_.used(at);
      if (entry.users != nullptr) lines_.add("  " + melodies_text(*entry.users));
      lines_.add("\n");
      // What the player plays in its place, on a line of its own.
      if (entry.taken_from > 0) {
        lines_.add("  " +
                   taken_text(safe_name(name), entry.taken_from, safe_name(entry.taken_name.text())) +
                   "\n");
      }
    }
    number_ = number;
  }

  void instruments_entries_end() override { stop(); }

  void missing(const InstrumentName& name, const Melodies& users) override {
    put("MISSING: " + safe_name(name.text()) + "  " + melodies_text(users) + "\n");
  }

  void instruments_end() override {}

  void song_instruments(std::string_view, const std::vector<InstrumentName>& names) override {
    for (const InstrumentName& name : names) {
      put("INSTRUMENT: " + safe_name(name.text()) + "  song\n");
    }
  }

 private:
  // Each line of a check: after the findings that wait to be told as one.
  void line(std::string_view text) {
    grouping_.flush(print_finding);
    put_line(text);
  }

  static void print_finding(Severity severity, std::string_view text) {
    put(severity == Severity::problem ? kProblem : kNote);
    put_line(text);
  }

  // The numbers of the entries, from 1, counted in decimal digits as they
  // go.
  class Counter {
   public:
    // Counts one more, up to 99999: a bank has at most 65535 entries.
    void next() {
      std::size_t at = kDigits;
      // Nines roll over to zeros, from the last digit on.
      while (at > first_ && digits_[at - 1] == '9') digits_[--at] = '0';
      if (at == first_) {
        digits_[--first_] = '1';  // a digit more
      } else {
        ++digits_[at - 1];
      }
    }
    // Writes the number at `at`; the end of it.
    char* copy_to(char* at) const {
      std::memcpy(at, digits_ + first_, kDigits);
      return at + (kDigits - first_);
    }

   private:
    static constexpr std::size_t kDigits = 5;
    // The digits stand at the end of the first kDigits; those behind them
    // are there so that a copy of kDigits bytes never reads past the array.
    char digits_[2 * kDigits] = {};
    std::size_t first_ = kDigits;
  };

  // Lines gathered in pieces of about 64 KiB and printed a piece at a time.
  class Lines {
   public:
    // The longest line made in place: the entry's number, a name of 9
    // bytes and its record, with both marks.
    static constexpr std::size_t kLongest = 96;

    // Room for kLongest bytes, to be given back with used().
    char* room() {
      if (sizeof bytes_ - size_ < kLongest) flush();
      return bytes_ + size_;
    }
    void used(const char* end) { size_ = static_cast<std::size_t>(end - bytes_); }
    void add(std::string_view text) {
      if (text.size() > sizeof bytes_ - size_) flush();
      if (text.size() > sizeof bytes_) {
        put(text);
        return;
      }
      std::memcpy(bytes_ + size_, text.data(), text.size());
      size_ += text.size();
    }
    void flush() {
      if (size_ == 0) return;
      put(std::string_view(bytes_, size_));
      size_ = 0;
    }

   private:
    char bytes_[1 << 16];
    std::size_t size_ = 0;
  };

  std::int64_t problems_ = 0;
  std::int64_t notes_ = 0;
  Grouping grouping_;
  Counter number_;
  Lines lines_;
};

}  // namespace

std::unique_ptr<Writer> text_writer() { return std::make_unique<TextWriter>(); }

}  // namespace zavorin::reports
