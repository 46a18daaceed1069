#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "audio/render.h"
#include "audio/sound.h"
#include "audio/wav.h"
#include "console/console.h"
#include "operations/melody_play.h"
#include "operations/operations.h"
#include "record/melody_choice.h"
#include "record/record_file.h"
#include "system/system.h"

namespace zavorin {
namespace {

// A melody judged and measured, ready to be played in its turn.
struct Judged {
  Melody melody;
  SongLength length;
};

// "1:30", or "1:02:05" past an hour, for the whole seconds in `frames`.
std::string clock_time(std::int64_t frames) {
  const std::int64_t seconds = frames / kSampleRate;
  char text[32];
  if (seconds >= 3600) {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                  static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(seconds / 60),
                  static_cast<long long>(seconds % 60));
  }
  return text;
}

// The status line on a terminal: "zavorin: playing 2 of 3, HipD: 0:41 of
// 1:30", for the melody heard, which is behind the one rendered by as much
// as the buffer ahead of the device holds. Drawn again as the second heard
// changes; erased at the end.
class PlayingLine {
 public:
  explicit PlayingLine(std::size_t count) : count_(count), shown_(shows_progress()) {}
  ~PlayingLine() { erase(); }
  PlayingLine(const PlayingLine&) = delete;
  PlayingLine& operator=(const PlayingLine&) = delete;

  // The melody whose first frame is frame `start` of the stream.
  void begin(std::size_t index, const Melody& melody, std::int64_t start, std::int64_t frames) {
    if (!shown_) return;
    heard_.push_back({index, shown_name(melody.stored_name(), Stream::error), start, frames});
  }

  // Draws the line for `played`, the frames of the stream heard so far.
  void draw(std::int64_t played) {
    if (!shown_ || heard_.empty()) return;
    while (heard_.size() > 1 && heard_[1].start <= played) heard_.pop_front();
    const Entry& now = heard_.front();
    const std::int64_t into = std::min(std::max<std::int64_t>(played - now.start, 0), now.frames);
    const std::string line = "zavorin: playing " + std::to_string(now.index + 1) + " of " +
                             std::to_string(count_) + ", " + now.name + ": " +
                             clock_time(into) + " of " + clock_time(now.frames);
    if (line == drawn_) return;
    draw_status_line(line);
    drawn_ = line;
  }

  void erase() {
    if (!drawn_.empty()) erase_status_line();
    drawn_.clear();
  }

 private:
  struct Entry {
    std::size_t index;
    std::string name;
    std::int64_t start;
    std::int64_t frames;
  };
  std::size_t count_;
  bool shown_;
  std::deque<Entry> heard_;
  std::string drawn_;
};

void say_cannot_play() { warn("this build cannot play: it was built without SDL2"); }

// Silences and closes the device, and ends the run by the stop that came.
[[noreturn]] void end_stopped(SoundOut& sound, PlayingLine& line) {
  sound.close();
  line.erase();
  flush_output();
  end_by_stop();
}

// Plays the judged melodies of `record` in turn, with `bank`, into one
// stream: false after the line that says why not.
bool play_in_turn(const File& file, const char* record, const Bank& bank,
                  const std::vector<Judged>& melodies) {
  // A stop from here on lets go of the device before it ends the run.
  NoteStops notes;
  SoundOut sound;
  std::string why;
  if (!sound.open(why)) {
    warn("the sound device does not open: " + why);
    return false;
  }
  PlayingLine line(melodies.size());
  const Waiting waiting = [&] {
    line.draw(sound.played());
    return !stop_noted();
  };
  std::int64_t given = 0;
  for (std::size_t i = 0; i < melodies.size(); ++i) {
    MelodyPlay play(file, record, melodies[i].melody, bank);
    if (!play.read()) return false;
    play.measured(melodies[i].length);
    line.begin(i, melodies[i].melody, given, melodies[i].length.frames);
    const Playback played = play.play(
        [&](const std::int16_t* samples, std::size_t frames) {
          return waiting() && sound.put(samples, frames, waiting);
        },
        {});
    if (stop_noted()) end_stopped(sound, line);
    if (played != Playback::done) {
      sound.close();
      line.erase();
      play.report(played, nullptr);
      return false;
    }
    given += melodies[i].length.frames;
  }
  if (!sound.drain(waiting)) end_stopped(sound, line);
  sound.close();
  line.erase();
  return true;
}

// Judges the melody as --render judges it: false after the line that says
// why it cannot be played.
bool judge(const File& file, const char* record, const Bank& bank, Judged& judged,
           bool& cannot_render) {
  MelodyPlay play(file, record, judged.melody, bank);
  if (!play.read()) return false;
  // A build without the playback library says so once, not for each.
  if (playback_library().empty()) {
    cannot_render = true;
    return false;
  }
  if (!play.measure()) return false;
  judged.length = play.length();
  return true;
}

}  // namespace

bool play_melody(const char* word, const char* bnk, const char* record) {
  OpenMelody opened;
  if (!opened.open(word, bnk, record)) return false;
  std::vector<Judged> melodies{{opened.melody, {}}};
  bool cannot_render = false;
  if (!judge(opened.file, record, opened.bank, melodies[0], cannot_render)) {
    if (cannot_render) say_cannot_render();
    return false;
  }
  if (!sound_built()) {
    say_cannot_play();
    return false;
  }
  return play_in_turn(opened.file, record, opened.bank, melodies) && opened.close(record);
}

bool play_all(const char* record) {
  File file;
  Directory directory;
  if (!open_to_read(record, file) || !read_directory(file, record, directory)) return false;
  if (directory.count == 0) {
    warn(std::string(record) + " holds no melody: nothing played");
    return close_after_reading(file, Kind::rec, record);
  }
  Bank bank;
  if (!take_bank(nullptr, record, file, directory, bank)) return false;
  // Every melody is judged before any sound, as --render RECORD judges
  // them before it writes any: a run that cannot play them all plays none.
  std::vector<Judged> melodies;
  bool good = true;
  bool cannot_render = false;
  const Walk walk = walk_heads(file, directory, [&](const EntryHead& entry) {
    Judged judged{melody_of(entry), {}};
    if (judge(file, record, bank, judged, cannot_render)) {
      melodies.push_back(judged);
    } else {
      good = false;
    }
    return true;
  });
  if (walk == Walk::damaged || walk == Walk::read_failed) {
    report(Kind::rec, record, walk == Walk::damaged ? "file damaged" : "read failed");
    return false;
  }
  if (cannot_render) say_cannot_render();
  if (!good) return false;
  if (!sound_built()) {
    say_cannot_play();
    return false;
  }
  return play_in_turn(file, record, bank, melodies) &&
         close_after_reading(file, Kind::rec, record);
}

}  // namespace zavorin
