// --fill-bank: gives the record file's bank every instrument its melodies
// need that the player would not find there: the names put in the player's
// order, and those the bank lacks taken from the BNK files given. A change
// of the record file like --remove, through the one replace path.
#include <deque>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "bank/fill.h"
#include "bytes/little_endian.h"
#include "console/console.h"
#include "console/progress.h"
#include "files/file_sources.h"
#include "operations/operations.h"
#include "record/bank_file.h"
#include "record/instrument_needs.h"
#include "record/melody_song.h"
#include "record/record_file.h"
#include "record/replace.h"
#include "report/problem.h"

namespace zavorin {
namespace {

// A BNK file the names are taken from, open to read while the run lives.
struct Donor {
  const char* name = nullptr;
  File file;
  std::unique_ptr<FileBank> source;
};

// Opens each BNK file and judges it as -b does. Its name list is searched
// in place: few names are looked for in it.
bool open_donors(const std::vector<const char*>& bnks, std::deque<Donor>& donors,
                 std::vector<bank::Given>& given) {
  for (const char* bnk : bnks) {
    Donor& donor = donors.emplace_back();
    donor.name = bnk;
    std::int64_t size = 0;
    if (!open_bank(bnk, donor.file, size)) return false;
    donor.source = std::make_unique<FileBank>(donor.file, 0, size);
    const bank::Layout layout = bank::parse(*donor.source, size);
    if (!check_readable(layout, bnk)) return false;
    given.push_back({donor.source.get(), layout});
  }
  return true;
}

// Closes the BNK files the names were taken from: before any change, a
// failed close is a failed read; once the change is made, a warning.
bool close_donors(std::deque<Donor>& donors, bool changed) {
  bool closed = true;
  for (Donor& donor : donors) {
    if (changed) {
      close_after_change(donor.file, donor.name);
    } else {
      closed = close_after_reading(donor.file, Kind::bnk, donor.name) && closed;
    }
  }
  return closed;
}

// Says why the plan failed.
void report_plan(bank::Planned planned, const char* record, const std::deque<Donor>& donors,
                 std::size_t failed) {
  switch (planned) {
    case bank::Planned::done:
      break;
    case bank::Planned::old_read_failed:
      report(Kind::rec, record, "read failed");
      break;
    case bank::Planned::given_read_failed:
      report(Kind::bnk, donors[failed].name, "read failed");
      break;
    case bank::Planned::too_many_entries:
      report(Kind::rec, record, "bank would hold more than 65535 instruments");
      break;
    case bank::Planned::too_many_records:
      report(Kind::rec, record, "bank would hold more than 65536 records");
      break;
  }
}

// Writes the new record file: the old signature, the new directory offset,
// the new bank, then the count and the entries from D on.
Copy assemble(const File& record, const char* record_name, const Directory& directory,
              const bank::Fill& fill, const File& to) {
  unsigned char offset[4];
  put_le32(offset, static_cast<std::int32_t>(kBankAt + fill.size()));
  const std::vector<unsigned char> padding(static_cast<std::size_t>(fill.padding), 0);
  const auto write = [&](const void* data, std::size_t size) {
    return write_all(to, data, size) ? Copy::done : Copy::write_failed;
  };
  const auto copy = [&](std::int64_t begin, std::int64_t end) {
    return seek_to(record, begin) ? copy_bytes(record, to, begin, end, Cache::drop) : Copy::read_failed;
  };
  Copy copied = copy(0, kDirectoryOffsetAt);
  if (copied == Copy::done) copied = write(offset, sizeof offset);
  if (copied == Copy::done) copied = write(fill.front.data(), fill.front.size());
  const std::int64_t area = kBankAt + fill.kept_at;
  if (copied == Copy::done) copied = copy(area, area + fill.kept_size);
  if (copied == Copy::done) copied = write(padding.data(), padding.size());
  if (copied == Copy::done) copied = write(fill.records.data(), fill.records.size());
  if (copied == Copy::done) copied = copy(directory.offset, directory.end);
  if (copied == Copy::read_failed) report(Kind::rec, record_name, "read failed");
  return copied;
}

// The lines of a run that did its job, those of a kind that repeats on one:
// first the melodies whose instruments were not looked for, last the
// entries that left the name list.
void tell(const bank::Fill& fill, const Needs& needs, const std::deque<Donor>& donors) {
  reports::Warnings warnings;
  for (const Unparsed& unparsed : needs.unparsed()) {
    reports::Melodies melodies;
    melodies.add(unparsed.melody.number);
    const std::string who = melody_who(unparsed.melody, Stream::error);
    reports::Problem problem{reports::Topic::melody_tracks, {}, melodies,
                             who + tracks_do_not_parse(unparsed.failure) +
                                 ": the instruments they name are not brought in"};
    problem.group("", " melodies whose tracks do not parse: the instruments they name are not "
                      "brought in",
                  who.substr(0, who.size() - 2));  // less its ": "
    warnings.add(problem);
  }
  // One instrument of a kind: its line, and its part of the kind's line.
  const auto add = [&](reports::Topic topic, const InstrumentName& name, std::string what,
                       std::string group) {
    const std::string shown = shown_name(name.text(), Stream::error);
    reports::Problem problem{topic, {}, {}, "instrument " + shown + " " + what};
    problem.group("", " instruments " + group, shown);
    warnings.add(problem);
  };
  for (const bank::Taken& taken : fill.taken) {
    const std::string& donor = donors[taken.from].name;
    add(reports::Topic::instrument_taken, taken.name, "taken from " + donor,
        "taken from " + donor);
  }
  for (const InstrumentName& name : fill.reordered) {
    add(reports::Topic::instrument_reordered, name, "put back in reach by the order",
        "put back in reach by the order");
  }
  for (const InstrumentName& name : fill.missing) {
    add(reports::Topic::instrument_missing, name, "still missing", "still missing");
  }
  for (const bank::Dropped& dropped : fill.dropped) {
    std::vector<std::int64_t> entries{dropped.entry + 1};
    if (dropped.kept >= 0) entries.push_back(dropped.kept + 1);
    const std::string shown = shown_name(dropped.name.text(), Stream::error);
    reports::Problem problem{
        reports::Topic::bank_names, std::move(entries), {},
        "entry " + std::to_string(dropped.entry + 1) + " of the bank, " + shown +
            ", leaves the name list: " +
            (dropped.kept >= 0 ? "entry " + std::to_string(dropped.kept + 1)
                               : std::string("an instrument taken")) +
            " holds that name; its record stays"};
    problem.group("",
                  " entries of the bank leave the name list, each for an entry kept or taken "
                  "that holds its name; their records stay",
                  "entry " + std::to_string(dropped.entry + 1) + " (" + shown + ")");
    warnings.add(problem);
  }
  warnings.finish();
}

}  // namespace

bool fill_bank(const std::vector<const char*>& bnks, const char* record) {
  std::deque<Donor> donors;
  std::vector<bank::Given> given;
  if (!open_donors(bnks, donors, given)) return false;

  Target target;
  Directory directory;
  if (!find_target(record, target) || !lock_target(target) ||
      !read_directory(target.file, record, directory) ||
      !check_entries(target.file, record, directory) || !check_one_name(target)) {
    return false;
  }
  const std::int64_t bank_size = directory.offset - kBankAt;
  FileBank old(target.file, kBankAt, bank_size);
  const bank::Layout layout = bank::parse(old, bank_size);
  if (bank_size > 0 && !layout.readable()) {
    report(Kind::rec, record,
           layout.status == bank::Status::read_failed
               ? "read failed"
               : "holds a bank the player cannot read: splice one with -b first");
    return false;
  }
  if (bank_size > 0) {
    (void)old.keep(layout.names_at, layout.entries() * static_cast<std::int64_t>(bank::kEntrySize));
  }
  Needs needs;
  if (!read_needs(target.file, record, directory, needs)) return false;

  bank::Fill fill;
  std::size_t failed = 0;
  const bank::Planned planned =
      bank::plan_fill(bank_size > 0 ? &old : nullptr, layout, needs.names(), given, fill, failed);
  if (planned != bank::Planned::done) {
    report_plan(planned, record, donors, failed);
    return false;
  }
  if (fill.unchanged) {
    tell(fill, needs, donors);
    warn(std::string("the bank would stay as it is, byte for byte: ") + record + " not rewritten");
    return close_after_reading(target.file, Kind::rec, record) && close_donors(donors, false);
  }
  if (kBankAt + fill.size() > std::numeric_limits<std::int32_t>::max()) {
    report(Kind::rec, record, "bank would be too large");
    return false;
  }
  const CopyProgress progress(record, kBankAt + fill.size() + directory.end - directory.offset);
  if (!replace_record(target, [&](const File& to) {
        return assemble(target.file, record, directory, fill, to);
      })) {
    return false;
  }
  tell(fill, needs, donors);
  close_after_change(target.file, std::string("the old ") + record);
  return close_donors(donors, true);
}

}  // namespace zavorin
