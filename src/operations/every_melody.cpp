#include "operations/every_melody.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

namespace zavorin {
namespace {

// Each melody is judged, then written; where the writer seals its files,
// each is then sealed once every one is written.
enum class Phase { judge, write, seal };

// The names NN-NAME are the tool's own: no OUT stands in for one, and a
// "file exists" line tells only of -f.
constexpr std::string_view kOwnNames;

// The descriptors a run keeps for what it holds open beside the jobs: the
// standard streams, the record file, a folder being made durable.
constexpr unsigned kFilesKept = 16;

// One melody on its way: run by a worker (or in turn, by the walk's own
// thread), then finished by the walk's thread in the order of the melodies.
struct Slot {
  enum class State { empty, waiting, running, done };
  State state = State::empty;
  std::size_t index = 0;  // the melody's place in the walk, from 0
  std::optional<MelodyJob> job;
  HeldText text;
  OutputFile out;
  bool ok = false;
};

// The progress of the whole run on a terminal: one line on standard error,
// drawn again as each melody is done, and erased before any other text and
// at the end.
class MelodiesDone {
 public:
  MelodiesDone(const char* verb, std::int16_t count)
      : verb_(verb), count_(count), shown_(verb != nullptr && shows_progress()) {}
  ~MelodiesDone() { erase(); }
  MelodiesDone(const MelodiesDone&) = delete;
  MelodiesDone& operator=(const MelodiesDone&) = delete;

  void draw(int done) {
    if (!shown_) return;
    draw_status_line("zavorin: " + std::to_string(done) + " of " + std::to_string(count_) +
                     " melodies " + verb_);
  }

  void erase() {
    if (shown_) erase_status_line();
  }

 private:
  const char* verb_;
  int count_;
  bool shown_;
};

// Runs the jobs of one phase: `jobs` workers at once, with at most twice as
// many melodies under way, so that files wait to be named in order without
// holding more than that open. The walk's thread submits each melody and
// finishes them in order as they are done.
class Jobs {
 public:
  // `held` keeps the files written and not yet named, in the order of the
  // melodies, where the writer seals them: the write phase leaves them to
  // it unsynced, and the seal phase takes them from it.
  Jobs(Phase phase, const EveryMelody& how, MelodyWriter& writer, std::atomic<bool>& stopping,
       std::vector<OutputFile>* held)
      : phase_(phase), how_(how), writer_(writer), stopping_(stopping), held_(held),
        slots_(how.jobs > 1 ? 2 * static_cast<std::size_t>(how.jobs) : 1) {
    if (how.jobs <= 1) return;
    // Made while the stops are held, the workers never take them: a stop
    // always finds the walk's thread, which may hold it while it names.
    HoldSignals hold;
    try {
      for (unsigned i = 0; i < how.jobs; ++i) workers_.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
      // Fewer threads than asked for still do the work; none, the walk's own.
    }
  }

  ~Jobs() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      ending_ = true;
    }
    ready_.notify_all();
    for (std::thread& worker : workers_) worker.join();
  }

  Jobs(const Jobs&) = delete;
  Jobs& operator=(const Jobs&) = delete;

  // Puts one melody under way, after finishing those before it while there
  // is no room.
  template <class Finish>
  void submit(MelodyJob job, Finish&& finish) {
    while (submitted_ - finished_ == slots_.size()) finish_next(finish);
    Slot& slot = slots_[submitted_ % slots_.size()];
    slot.job.emplace(std::move(job));
    slot.index = submitted_;
    slot.ok = false;
    ++submitted_;
    if (workers_.empty()) {
      run(slot);
      slot.state = Slot::State::done;
      finish_next(finish);
      return;
    }
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      slot.state = Slot::State::waiting;
      waiting_.push_back(&slot);
    }
    ready_.notify_one();
  }

  // Finishes every melody still under way, in order.
  template <class Finish>
  void finish_all(Finish&& finish) {
    while (finished_ < submitted_) finish_next(finish);
  }

 private:
  template <class Finish>
  void finish_next(Finish&& finish) {
    Slot& slot = slots_[finished_ % slots_.size()];
    if (!workers_.empty()) {
      std::unique_lock<std::mutex> lock(mutex_);
      done_.wait(lock, [&] { return slot.state == Slot::State::done; });
    }
    finish(slot);
    slot.job.reset();
    slot.out = OutputFile();
    slot.text.pieces.clear();
    slot.state = Slot::State::empty;
    ++finished_;
  }

  void work() {
    for (;;) {
      Slot* slot = nullptr;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        ready_.wait(lock, [&] { return ending_ || !waiting_.empty(); });
        if (waiting_.empty()) return;
        slot = waiting_.front();
        waiting_.pop_front();
        slot->state = Slot::State::running;
      }
      run(*slot);
      {
        const std::lock_guard<std::mutex> lock(mutex_);
        slot->state = Slot::State::done;
      }
      done_.notify_all();
    }
  }

  // Judges or writes one melody; what it prints is kept for its turn.
  void run(Slot& slot) {
    const HoldText hold(slot.text);
    const MelodyJob& job = *slot.job;
    if (phase_ == Phase::judge) {
      const bool free = judge_output_name(job.name, how_.kind, kOwnNames);
      // Every cause is told: the melody is judged whatever its name.
      slot.ok = writer_.judge(job) && free;
      return;
    }
    if (stopping_.load()) return;
    if (phase_ == Phase::seal) {
      // The record file is locked: the walk finds the melodies it wrote.
      if (slot.index >= held_->size()) {
        report(how_.kind, job.name, "write failed");
        return;
      }
      slot.out = std::move((*held_)[slot.index]);
      slot.ok = writer_.seal(job, slot.out);
    } else {
      slot.ok = open_output(job.name, how_.kind, slot.out, kOwnNames) &&
                writer_.write(job, slot.out, stopping_);
      if (held_ != nullptr) {
        if (!slot.ok) drop_output(slot.out);
        return;
      }
    }
    // Made durable here, beside the other jobs: the naming, in turn, then
    // finds nothing left to write.
    if (slot.ok && !slot.out.to_standard_output() && !sync_data(slot.out.file)) {
      report(how_.kind, job.name, "write failed");
      slot.ok = false;
    }
    if (!slot.ok) drop_output(slot.out);
  }

  const Phase phase_;
  const EveryMelody& how_;
  MelodyWriter& writer_;
  std::atomic<bool>& stopping_;
  std::vector<OutputFile>* held_;
  std::vector<Slot> slots_;
  std::size_t submitted_ = 0;
  std::size_t finished_ = 0;
  std::vector<std::thread> workers_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::condition_variable done_;
  std::deque<Slot*> waiting_;
  bool ending_ = false;
};

// Walks every melody through one phase of the jobs. `finish` sees each
// slot in order; the walk stops early once `stopping` is set.
template <class Finish>
Walk walk_phase(Phase phase, const File& file, const char* record, Directory& directory,
                const EveryMelody& how, MelodyWriter& writer, std::atomic<bool>& stopping,
                std::vector<OutputFile>* held, Finish&& finish) {
  Jobs jobs(phase, how, writer, stopping, held);
  const Walk walk = walk_heads(file, directory, [&](const EntryHead& entry) {
    if (stopping.load()) return false;
    const Melody melody = melody_of(entry);
    jobs.submit(MelodyJob{file, record, directory, melody,
                          numbered_name(melody, directory.count, how.extension)},
                finish);
    return true;
  });
  jobs.finish_all(finish);
  return walk;
}

void report_walk(Walk walk, const char* record) {
  if (walk == Walk::damaged || walk == Walk::read_failed) {
    report(Kind::rec, record, walk == Walk::damaged ? "file damaged" : "read failed");
  }
}

}  // namespace

std::string numbered_name(const Melody& melody, std::int16_t count, std::string_view extension) {
  const std::string width = std::to_string(count);
  std::string number = std::to_string(melody.number);
  number.insert(0, width.size() - number.size(), '0');
  return number + "-" + portable_bytes(melody.stored_name()) + std::string(extension);
}

bool write_every_melody(const char* record, const EveryMelody& how, MelodyWriter& writer) {
  File file;
  Directory directory;
  if (!open_to_read(record, file) || !read_directory(file, record, directory)) return false;
  if (directory.count == 0) {
    warn(std::string(record) + " holds no melody: nothing written");
    return close_after_reading(file, Kind::rec, record);
  }
  std::atomic<bool> stopping{false};
  writer.begin(file, record, directory);
  // Never more jobs than melodies, nor than the files the run may hold
  // open: each job under way holds one, and twice as many are under way
  // as run; a few stay for the run's own, beside those it was started
  // with. A writer that seals its files holds every one open until the
  // end: the limit is raised for them first, as far as the runner may.
  EveryMelody at_once = how;
  const unsigned count = static_cast<unsigned>(directory.count);
  const unsigned in_use = open_files_in_use();
  const unsigned allowed = open_files_allowed(in_use + count + 2 * how.jobs + kFilesKept);
  const unsigned files = allowed > in_use ? allowed - in_use : 0;
  const unsigned by_files = files > kFilesKept + 2 ? (files - kFilesKept) / 2 : 1;
  at_once.jobs = std::max(1u, std::min({how.jobs, count, by_files}));
  const bool can_hold = files >= count + 2 * at_once.jobs + kFilesKept;
  std::vector<OutputFile> held;

  // First every melody and every name is judged, so that where any cannot
  // be written nothing at all is.
  bool good = true;
  Walk walk = walk_phase(Phase::judge, file, record, directory, at_once, writer, stopping, nullptr,
                         [&](Slot& slot) {
                           print_held(slot.text);
                           good = good && slot.ok;
                         });
  report_walk(walk, record);

  // Then each is written, and named in turn (where the writer seals them,
  // once every one is written); the first that fails stops the run there,
  // and what the later ones did is given up.
  int written = 0;
  std::string last;
  const bool sealing = walk == Walk::done && good && writer.seal_at_end(can_hold);
  const auto name_it = [&](Slot& slot) {
    if (stopping.load()) {
      drop_output(slot.out);
      return;
    }
    print_held(slot.text);
    if (slot.ok && close_output(slot.out, false)) {
      ++written;
      last = slot.job->name;
      if (how.each_line != nullptr && !quiet()) {
        put(std::string(how.each_line) + ": " + last + "\n");
      }
    } else {
      stopping.store(true);
    }
  };
  if (walk == Walk::done && good) {
    MelodiesDone progress(how.progress, directory.count);
    progress.draw(0);
    int done = 0;
    if (sealing) held.reserve(count);
    walk = walk_phase(Phase::write, file, record, directory, at_once, writer, stopping,
                      sealing ? &held : nullptr, [&](Slot& slot) {
                        progress.erase();
                        if (!sealing) {
                          name_it(slot);
                        } else if (stopping.load()) {
                          drop_output(slot.out);
                        } else {
                          print_held(slot.text);
                          // Kept open and without a name until every
                          // melody is written.
                          if (slot.ok) held.push_back(std::move(slot.out));
                          else stopping.store(true);
                        }
                        progress.draw(sealing ? ++done : written);
                      });
    progress.erase();
    report_walk(walk, record);
  }
  // Sealed and named in turn, once every melody is written.
  if (sealing && walk == Walk::done && good && !stopping.load()) {
    writer.written_all();
    walk = walk_phase(Phase::seal, file, record, directory, at_once, writer, stopping, &held,
                      name_it);
    report_walk(walk, record);
  }
  for (OutputFile& out : held) {
    if (out.file || !out.temporary.empty()) drop_output(out);
  }

  // The names are made durable once, for all of them.
  bool done = walk == Walk::done && good && !stopping.load();
  if (done && written > 0 && !sync_folder_of(last)) {
    report(how.kind, last, "write failed");
    done = false;
  }
  done = close_after_reading(file, Kind::rec, record) && done;
  // A run that stops after writing some files keeps them: it says how many,
  // last, and exits 3, as 1 would say that it wrote none.
  if (!done && written > 0) {
    warn("stopped after writing " + std::to_string(written) + " of " +
         std::to_string(directory.count) + " files");
    note_stopped_partway();
  }
  return done;
}

}  // namespace zavorin
