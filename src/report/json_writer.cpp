// The reports as one JSON document (zavorin(1)), streamed as it is made:
// each problem and note goes into the "findings" of its melody, or of the
// file at the end, and the text of each problem into its "problems".
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "console/console.h"
#include "json/document.h"
#include "json/name.h"
#include "report/writer.h"

namespace zavorin::reports {
namespace {

class JsonWriter final : public Writer {
 public:
  JsonWriter() : document_(put) {}

  // The document stays unended, as far as it was made.
  void stop() override {}

  // --list: {"file": RECORD, "melodies": [...]}.
  void list_begin(std::string_view file) override {
    document_.open_object();
    document_.text("file", json::text_of(file));
    document_.open_array("melodies");
  }

  void listed(const Entry& entry) override {
    document_.open_object(json::Layout::line);
    document_.number("number", entry.number);
    document_.name("name", entry.name);
    document_.number("offset", entry.offset);
    document_.number("size", entry.size);
    document_.close();
  }

  void list_end() override {
    document_.close();
    document_.close();
  }

  void check_begin(const Subject& subject) override {
    document_.open_object();
    document_.text("file", json::text_of(subject.file));
    document_.text("kind", subject.song ? "song" : subject.bank ? "bank" : "record");
    document_.number("size", subject.size);
  }

  void signature(bool signed_file) override { document_.flag("signature", signed_file); }

  void directory(const Directory& directory) override {
    document_.field("directory_offset",
                    directory.offset_read ? json::Value(directory.offset) : json::Value(nullptr));
  }

  void bank_place(const BankPlace& place) override {
    document_.open_object("bank");
    document_.text("file", json::text_of(place.file));
    document_.number("offset", place.offset);
    document_.number("size", place.size);
    if (place.from != BankFrom::alone && place.size == 0) document_.text("status", "none");
  }

  void bank_status(bank::Status status) override {
    switch (status) {
      case bank::Status::read_failed:
        break;
      case bank::Status::too_short:
        document_.text("status", "too_short");
        break;
      case bank::Status::no_signature:
        document_.text("status", "no_signature");
        break;
      case bank::Status::ok:
        document_.text("status", "read");
        break;
    }
  }

  void bank_layout(const bank::Layout& layout) override {
    document_.open_object("version", json::Layout::line);
    document_.number("major", layout.major);
    document_.number("minor", layout.minor);
    document_.close();
    document_.number("used", layout.used);
    document_.number("total", layout.total);
    document_.open_object("name_list", json::Layout::line);
    document_.number("entries", layout.entries());
    document_.number("at", layout.names_at);
    document_.flag("inside", layout.names_inside);
    document_.close();
  }

  void bank_records(const bank::Layout& layout) override {
    document_.open_object("records", json::Layout::line);
    document_.number("at", layout.records_at);
    document_.flag("inside", layout.records_inside);
    document_.close();
    document_.flag("in_order", layout.in_order);
  }

  void bank_order(const bank::Layout&) override {}

  void bank_names(const std::vector<bank::HeldTwice>& held_twice,
                  const bank::SharedNames& shared) override {
    document_.open_array("held_twice", json::Layout::line);
    for (const bank::HeldTwice& held : held_twice) {
      // The name, found by its first holder: `shared` is in their order.
      const auto name = std::lower_bound(
          shared.names.begin(), shared.names.end(), held.first,
          [&](const bank::SharedNames::Name& a, std::uint32_t first) {
            return shared.first_of(a) < first;
          });
      const bool apart = name != shared.names.end() && name->played_apart;
      document_.open_object();
      document_.number("entry", held.entry + 1);
      document_.number("first", held.first + 1);
      document_.text("severity", apart ? "problem" : "note");
      document_.close();
    }
    document_.close();
  }

  void bank_end() override { document_.close(); }

  void melody_count(std::int16_t count) override { document_.number("count", count); }

  // The melodies, each an element of one line that ends with its problems.
  void melodies_begin() override {
    document_.open_array("melodies");
    melodies_open_ = true;
  }

  void melody_begin(const Entry& entry) override {
    in_melody_ = true;
    document_.open_object(json::Layout::line);
    document_.number("number", entry.number);
    document_.name("name", entry.name);
    document_.number("offset", entry.offset);
    document_.number("size", entry.size);
  }

  void melody_mode(const rol::Song& song) override {
    document_.number("mode", song.head.mode);
    document_.flag("percussive", song.head.mode == 0);
    document_.number("voices", song.head.played_voices());
    document_.flag("parsed", song.parsed);
  }

  void melody_play(const Play& play) override {
    const rol::Song& song = *play.song;
    const rol::Performance& performance = play.performance;
    document_.number("tracks_size", song.tracks_size);
    document_.number("behind_tracks", play.behind > 0 ? play.behind : 0);
    document_.decimal("beats_a_minute", song.basic_tempo);
    document_.number("ticks_a_beat", song.head.ticks_per_beat);
    document_.number("tempo_events", song.tempo_events);
    document_.number("length_ticks", performance.length);
    document_.flag("playable", play.played());
    if (play.played()) {
      document_.decimal("length_seconds", performance.seconds);
      document_.number("played_ticks", performance.ticks);
      document_.decimal("played_seconds", performance.played_seconds);
      document_.decimal("own_tempo_seconds", performance.own_seconds);
    }
  }

  void melody_ticks(const Play&) override {}

  void melody_instruments(const rol::Song&) override {
    document_.open_array("instruments", json::Layout::line);
  }

  void melody_instrument(const InstrumentName& name, const bank::Match& match) override {
    document_.open_object();
    document_.name("name", name.text());
    document_.flag("found", match.found == bank::Found::found);
    document_.flag("in_bank", match.found != bank::Found::missing);
    if (match.found == bank::Found::taken) document_.number("taken_from", match.entry + 1);
    document_.close();
  }

  void melody_instruments_end(const rol::Song& song, bool) override {
    document_.close();
    document_.flag("more_instruments", song.more_instruments);
  }

  void melody_end() override {
    in_melody_ = false;
    list_problems(melody_findings_, nullptr, 0);
    document_.close();
  }

  void entries(std::int32_t whole, std::int16_t, bool) override {
    close_melodies();
    document_.number("whole_entries", whole);
  }

  void tail(std::int64_t bytes) override { document_.number("tail", bytes); }

  void problem(const Problem& problem) override {
    ++(problem.severity == Severity::problem ? problems_ : notes_);
    std::vector<Problem>& findings = in_melody_ ? melody_findings_ : file_findings_;
    findings.push_back(problem);
    // What only the lines for people need.
    findings.back().head.clear();
    findings.back().tail.clear();
    findings.back().example.clear();
  }

  // The file's findings that come in a batch are listed among the others
  // where they came, made again when the lists are written.
  void problems(const Findings& findings) override {
    if (in_melody_) {
      findings.each([this](const Problem& found) { problem(found); });
      return;
    }
    batch_ = &findings;
    batch_at_ = file_findings_.size();
  }

  void lacking(bool lacking, std::string_view, Remedy) override {
    document_.flag("lacking", lacking);
  }

  bool check_end() override {
    close_melodies();
    list_problems(file_findings_, batch_, batch_at_);
    document_.number("problem_count", problems_);
    document_.number("note_count", notes_);
    document_.close();
    return problems_ == 0;
  }

  // --instruments: {"file", "kind", "entries": [...]}, and for a record file
  // "missing".
  void instruments_begin(std::string_view file, bool record) override {
    record_ = record;
    document_.open_object();
    document_.text("file", json::text_of(file));
    document_.text("kind", record ? "record" : "bank");
    document_.open_array("entries");
  }

  void instruments(std::span<const Instrument> batch) override {
    for (const Instrument& entry : batch) instrument(entry);
  }

  void instruments_entries_end() override {
    document_.close();
    if (record_) document_.open_array("missing");
  }

  void missing(const InstrumentName& name, const Melodies& users) override {
    document_.open_object(json::Layout::line);
    document_.name("name", name.text());
    put_users(&users);
    document_.close();
  }

  void instruments_end() override {
    if (record_) document_.close();
    document_.close();
  }

  // --instruments of a ROL song: {"file", "kind": "song", "instruments": [...]}.
  void song_instruments(std::string_view file, const std::vector<InstrumentName>& names) override {
    document_.open_object();
    document_.text("file", json::text_of(file));
    document_.text("kind", "song");
    document_.open_array("instruments");
    for (const InstrumentName& name : names) {
      document_.open_object(json::Layout::line);
      document_.name("name", name.text());
      document_.close();
    }
    document_.close();
    document_.close();
  }

 private:
  void instrument(const Instrument& entry) {
    document_.open_object(json::Layout::line);
    document_.number("number", entry.number);
    document_.name("name", entry.name());
    document_.number("record", entry.record);
    document_.number("flag", entry.flag);
    document_.flag("read", entry.read);
    document_.flag("lost_to_order", entry.lost);
    if (entry.taken_from > 0) document_.number("taken_from", entry.taken_from);
    if (record_) put_users(entry.users);
    document_.close();
  }

  void close_melodies() {
    if (melodies_open_) document_.close();
    melodies_open_ = false;
  }

  // "problems", the texts of the problems alone, and "findings", every
  // problem and note with its severity, its topic and what it names; the
  // batch, where there is one, stands before `findings[at]`.
  void list_problems(std::vector<Problem>& findings, const Findings* batch, std::size_t at) {
    // Every finding in order, the batch's counted as they are first met.
    const auto each = [&](const std::function<void(const Problem&)>& take) {
      for (std::size_t i = 0; i <= findings.size(); ++i) {
        if (batch != nullptr && i == at) batch->each(take);
        if (i < findings.size()) take(findings[i]);
      }
    };
    document_.open_array("problems", json::Layout::line);
    each([&](const Problem& finding) {
      if (finding.severity == Severity::problem) document_.element_text(json::text_of(finding.text));
    });
    document_.close();
    document_.open_array("findings", json::Layout::lines);
    each([&](const Problem& finding) {
      document_.open_object(json::Layout::line);
      document_.text("severity", finding.severity == Severity::problem ? "problem" : "note");
      document_.text("topic", topic_name(finding.topic));
      document_.text("text", json::text_of(finding.text));
      document_.open_array("entries", json::Layout::line);
      for (const std::int64_t entry : finding.entries) document_.element(json::Value(entry));
      document_.close();
      put_users(&finding.melodies);
      document_.close();
    });
    document_.close();
    if (batch != nullptr) {
      batch->each([&](const Problem& finding) {
        ++(finding.severity == Severity::problem ? problems_ : notes_);
      });
    }
    findings.clear();
  }

  // The melodies of a record file that use a name: the first numbers, as
  // the line shows them, and how many in all.
  void put_users(const Melodies* users) {
    document_.open_array("melodies", json::Layout::line);
    if (users != nullptr) {
      for (std::size_t i = 0; i < users->shown; ++i) {
        document_.element(json::Value(users->first[i]));
      }
    }
    document_.close();
    document_.number("melody_count", users != nullptr ? users->count : 0);
  }

  json::Document document_;
  std::int64_t problems_ = 0;
  std::int64_t notes_ = 0;
  bool melodies_open_ = false;
  bool in_melody_ = false;
  bool record_ = false;  // an --instruments listing of a record file
  // A melody's findings, and the file's (from its head, its bank and its
  // end), until their lists are written.
  std::vector<Problem> melody_findings_;
  std::vector<Problem> file_findings_;
  const Findings* batch_ = nullptr;  // the file's findings given in a batch
  std::size_t batch_at_ = 0;         // the findings before it
};

}  // namespace

std::unique_ptr<Writer> json_writer() { return std::make_unique<JsonWriter>(); }

}  // namespace zavorin::reports
