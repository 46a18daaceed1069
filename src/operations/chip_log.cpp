// --vgm and --dro: the register writes AdPlug's ROL player makes to the
// chip as it plays a melody for --render, as a VGM file (or its gzip form,
// .vgz) or a DRO 2.0 file. Each file is written in two passes of the
// player over one load of the song, the capture being cheap: the silent
// pass that judges and measures the melody counts what the header must
// tell before the data (the VGM data's size, the DRO codemap and its
// pairs), the second, after the player's rewind, writes the file front to
// back. Every output is thus written the one way,
// whether a regular file, standard output, a FIFO or a compressed stream,
// and no part of the data is held in memory.
#include <algorithm>
#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "audio/chip_writes.h"
#include "audio/render.h"
#include "console/console.h"
#include "dro/dro.h"
#include "files/output_file.h"
#include "json/name.h"
#include "operations/every_melody.h"
#include "operations/melody_play.h"
#include "operations/operations.h"
#include "record/melody_choice.h"
#include "record/record_file.h"
#include "system/system.h"
#include "vgm/gzip.h"
#include "vgm/vgm.h"

namespace zavorin {
namespace {

// The jobs of every melody at once where -j does not say: the processors
// the run may use, up to this many.
constexpr unsigned kMostJobsByDefault = 32;

// What a file holds: the VGM file, plain or in its gzip form, or the DRO.
enum class Form { vgm, vgz, dro };

Kind kind_of(ChipLog log) { return log == ChipLog::vgm ? Kind::vgm : Kind::dro; }
const char* extension_of(ChipLog log) { return log == ChipLog::vgm ? ".vgm" : ".dro"; }

Form form_of(ChipLog log, const std::string& name) {
  if (log == ChipLog::dro) return Form::dro;
  return name.size() > 4 && name.compare(name.size() - 4, 4, ".vgz") == 0 ? Form::vgz : Form::vgm;
}

void say_cannot_capture() {
  warn("this build cannot write VGM or DRO files: it was built without AdPlug");
}

void say_cannot_compress() {
  warn("this build cannot write .vgz files: it was built without zlib; name a .vgm file");
}

// What the GD3 block of a melody's VGM file tells.
vgm::Tags tags_of(const MelodyPlay& play, const Melody& melody, const char* record,
                  const Bank& bank, const char* version) {
  vgm::Tags tags;
  tags.title = json::text_of(melody.stored_name());
  tags.game = json::text_of(stem_of(record));
  tags.converter = std::string("zavorin ") + version;
  tags.notes = "ticks a beat: " + std::to_string(play.parsed().head.ticks_per_beat) +
               "; bank: " + json::text_of(file_name_of(bank.name));
  return tags;
}

// What the silent pass found of a melody's file: the size of the VGM
// data, or the DRO codemap and its pairs.
struct Plan {
  std::int64_t vgm_data = 0;
  dro::Pairs dro{nullptr, 0, 0};
  bool fits = true;  // within the codemap's registers
};

// The silent pass of the melody, read and judged, with the first pass of
// its file: false after the line that says why not.
bool measure(MelodyPlay& play, ChipLog log, Plan& plan) {
  vgm::Data counted(nullptr);
  const bool measured = play.measure([&](std::int64_t frame, int reg, int value) {
    if (log == ChipLog::vgm) return counted.write(frame, reg, value);
    plan.fits = plan.dro.write(frame, reg, value) && plan.fits;
    return true;
  });
  if (!measured) return false;
  if (log == ChipLog::vgm) {
    counted.end(play.length().frames);
    plan.vgm_data = counted.size();
  } else {
    plan.dro.end(play.length().frames);
  }
  return true;
}

// Writes the file of a melody, measured with its plan, into `out`; false
// after the line that says why not.
class FileWriter {
 public:
  FileWriter(const MelodyPlay& play, const Plan& plan, Form form, OutputFile& out,
             const std::atomic<bool>* stopping)
      : play_(play), plan_(plan), form_(form), out_(out), stopping_(stopping) {}

  bool write(const vgm::Tags& tags) {
    const Playback outcome = form_ == Form::dro ? write_dro() : write_vgm(tags);
    if (outcome == Playback::write_failed) {
      report(form_ == Form::dro ? Kind::dro : Kind::vgm, out_.name, "write failed");
    } else if (outcome != Playback::done) {
      play_.report(outcome, &out_);
    }
    return outcome == Playback::done;
  }

 private:
  std::int64_t frames() const { return play_.length().frames; }

  // The bytes of the file, gathered into blocks: each command is a few
  // bytes, and a call of the system or of zlib for each would cost more
  // than the player's whole run.
  bool put(const unsigned char* data, std::size_t size) {
    // A command's few bytes, byte by byte: cheaper than a copy's call.
    if (size <= sizeof block_ - used_ && size <= 8) {
      for (std::size_t i = 0; i < size; ++i) block_[used_ + i] = data[i];
      used_ += size;
      return used_ < sizeof block_ || flush();
    }
    while (size > 0) {
      const std::size_t part = std::min(size, sizeof block_ - used_);
      std::copy(data, data + part, block_ + used_);
      used_ += part;
      data += part;
      size -= part;
      if (used_ == sizeof block_ && !flush()) return false;
    }
    return true;
  }
  bool put(const std::string& bytes) {
    return put(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  }

  // The block to the output: through zlib for a .vgz.
  bool flush() {
    if (stopping_ != nullptr && stopping_->load()) return false;
    const std::size_t size = used_;
    used_ = 0;
    if (gzip_ != nullptr) return gzip_->write(block_, size);
    return write_all(out_.target(), block_, size);
  }

  Playback write_vgm(const vgm::Tags& tags) {
    const std::string gd3 = vgm::gd3(tags);
    if (!vgm::fits(plan_.vgm_data, frames(), gd3.size())) return Playback::too_long;
    const Sink file = [&](const unsigned char* data, std::size_t size) {
      return write_all(out_.target(), data, size);
    };
    std::optional<vgm::Gzip> gzip;
    if (form_ == Form::vgz) gzip_ = &gzip.emplace(file);
    const Sink sink = [&](const unsigned char* data, std::size_t size) { return put(data, size); };
    vgm::Data data(&sink);
    if (!put(vgm::header(plan_.vgm_data, frames(), gd3.size()))) return Playback::write_failed;
    const Playback outcome = play_.capture(
        [&](std::int64_t frame, int reg, int value) { return data.write(frame, reg, value); });
    if (outcome != Playback::done) return outcome;
    if (!data.end(frames())) return Playback::write_failed;
    if (data.size() != plan_.vgm_data) return Playback::song_changed;
    if (!put(gd3) || !flush()) return Playback::write_failed;
    if (gzip_ != nullptr && !gzip_->finish()) return Playback::write_failed;
    return Playback::done;
  }

  Playback write_dro() {
    // The ROL player writes far fewer registers than a codemap holds.
    if (!plan_.fits) return Playback::song_changed;
    if (!dro::fits(plan_.dro.pairs(), frames())) return Playback::too_long;
    const Sink sink = [&](const unsigned char* data, std::size_t size) { return put(data, size); };
    dro::Pairs pairs(&sink, dro::short_code(plan_.dro), dro::long_code(plan_.dro));
    if (!put(dro::header(plan_.dro, frames()))) return Playback::write_failed;
    const Playback outcome = play_.capture(
        [&](std::int64_t frame, int reg, int value) { return pairs.write(frame, reg, value); });
    if (outcome != Playback::done) return outcome;
    if (!pairs.end(frames()) || !flush()) return Playback::write_failed;
    if (pairs.pairs() != plan_.dro.pairs() || pairs.codemap() != plan_.dro.codemap()) {
      return Playback::song_changed;
    }
    return Playback::done;
  }

  const MelodyPlay& play_;
  const Plan& plan_;
  Form form_;
  OutputFile& out_;
  const std::atomic<bool>* stopping_;
  vgm::Gzip* gzip_ = nullptr;  // a .vgz's stream, while its data is written
  unsigned char block_[64 * 1024];
  std::size_t used_ = 0;
};

// Every melody of the record file as NN-NAME.vgm or NN-NAME.dro, with its
// own bank: each judged and measured first, the lengths kept for the writes.
class ChipWriter : public PlayedMelodies {
 public:
  ChipWriter(ChipLog log, const char* version) : log_(log), version_(version) {}

  void begin(const File& record, const char* record_name, const Directory& directory) override {
    PlayedMelodies::begin(record, record_name, directory);
    plans_.assign(static_cast<std::size_t>(directory.count) + 1, Plan{});
  }

  bool write(const MelodyJob& job, OutputFile& out, const std::atomic<bool>& stopping) override {
    MelodyPlay play(job.record, job.record_name, job.melody, bank());
    if (!ready(job, play)) return false;
    FileWriter writer(play, plans_[static_cast<std::size_t>(job.melody.number)],
                      log_ == ChipLog::vgm ? Form::vgm : Form::dro, out, &stopping);
    return writer.write(tags_of(play, job.melody, job.record_name, bank(), version_));
  }

 protected:
  bool measure(const MelodyJob& job, MelodyPlay& play) override {
    // Each melody has a place of its own: no two threads share one.
    return zavorin::measure(play, log_, plans_[static_cast<std::size_t>(job.melody.number)]);
  }

 private:
  ChipLog log_;
  const char* version_;
  std::vector<Plan> plans_;
};

}  // namespace

bool chip_log_melody(ChipLog log, const char* word, const char* bnk, const char* record,
                     const char* out, const char* version) {
  OpenMelody opened;
  if (!opened.open(word, bnk, record, out, extension_of(log), kind_of(log))) return false;
  const Form form = form_of(log, opened.out);
  if (form == Form::vgz && !vgm::gzip_built()) {
    say_cannot_compress();
    return false;
  }
  MelodyPlay play(opened.file, record, opened.melody, opened.bank);
  if (!play.read()) return false;
  if (playback_library().empty()) {
    say_cannot_capture();
    return false;
  }
  Plan plan;
  if (!measure(play, log, plan)) return false;
  const vgm::Tags tags = tags_of(play, opened.melody, record, opened.bank, version);
  const bool written = write_output(opened.out, kind_of(log), true, [&](OutputFile& output) {
    return FileWriter(play, plan, form, output, nullptr).write(tags);
  });
  return written && opened.close(record);
}

bool chip_log_all(ChipLog log, const char* record, unsigned jobs, const char* version) {
  ChipWriter writer(log, version);
  if (jobs == 0) jobs = std::min(usable_processors(), kMostJobsByDefault);
  const bool written = write_every_melody(
      record, EveryMelody{extension_of(log), kind_of(log), "writing", nullptr, jobs}, writer);
  if (writer.cannot_play()) say_cannot_capture();
  return written;
}

}  // namespace zavorin
