// zavorin: packs ROL songs and one BNK instrument bank into a record file,
// and lists the melodies a record file holds.
//
// Exit status: 0 when the run did what was asked (also for the usage text of
// a run without arguments, --help and --version); 1 when an operation
// printed an error line, a check found a problem, or the console output
// could not be written, and no file changed; 2 for a usage error: prefix
// words that are wrong or stand alone, an option word that names no
// operation, the chosen one given too few words (a long word also too
// many), or an output file named like an option; and for --check on
// trouble: a file it cannot open or read, or a report it cannot write; 3
// when a record file took its new content but a later step (the scratch
// copy, a folder sync, the console) failed.
#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "audio/audio_format.h"
#include "audio/encoder.h"
#include "audio/loudness.h"
#include "audio/render.h"
#include "audio/sound.h"
#include "audio/tags.h"
#include "cli/prefix.h"
#include "cli/usage.h"
#include "console/console.h"
#include "console/version.h"
#include "operations/operations.h"
#include "system/system.h"
#include "vgm/gzip.h"

namespace {

// The operations in the order the option word is searched for their letter,
// then those only a long word names. A new record file chosen by the letter
// search alone (`new_by_letter`) never replaces one that holds melodies:
// "-bank" holds an n.
enum class Operation {
  new_record, new_by_letter, add, list, bank, remove, rename, move, extract, check, render,
  instruments, extract_bank, fill_bank, midi, picture, vgm, dro, play, help, version, unknown,
  mistyped
};

// The long words, exact, and the short words that stand for --help and
// --version: what each runs, how many words it takes after it, and the
// words it takes and the line --help gives it, where it has them. A long
// word refuses a word more or less than it takes; the letters' operations
// ignore any beyond theirs, as they always have.
struct Word {
  const char* word;
  Operation operation;
  std::size_t least;
  std::size_t most;
  const char* operands;  // for --help and the line of a wrong count
  const char* what;
};

constexpr std::size_t kAny = 1000000;

constexpr Word kWords[] = {
    {"--new", Operation::new_record, 2, 3, "ROL RECORD [NAME]", "as -n; over melodies only with -f"},
    {"--add", Operation::add, 2, 3, "ROL RECORD [NAME]", "as -a, NAME in place of the prompt; makes a missing RECORD"},
    {"--list", Operation::list, 1, 1, "RECORD", "as -l"},
    {"--bank", Operation::bank, 2, 2, "BNK RECORD", "as -b"},
    {"--remove", Operation::remove, 2, 2, "MELODY RECORD", "remove a melody"},
    {"--rename", Operation::rename, 3, 3, "MELODY NEWNAME RECORD", "give a melody another name"},
    {"--move", Operation::move, 3, 3, "MELODY POSITION RECORD", "move a melody to another place"},
    {"--extract", Operation::extract, 1, 3, "MELODY RECORD [OUT]", "write a melody out as a ROL file"},
    {"--extract", Operation::extract, 1, 3, "RECORD", "write every melody out as NN-NAME.rol"},
    {"--check", Operation::check, 1, 2, "[BNK] RECORD", "report on a record file, or a bank for it"},
    {"--render", Operation::render, 1, 4, "MELODY RECORD [OUT]", "play a melody into an audio file"},
    {"--render", Operation::render, 1, 4, "MELODY BNK RECORD OUT", "the same, with another bank"},
    {"--render", Operation::render, 1, 4, "RECORD", "play every melody as NN-NAME.wav, all at once"},
    {"--instruments", Operation::instruments, 1, 1, "FILE", "list the instruments of a bank, a record file's or a song's"},
    {"--extract-bank", Operation::extract_bank, 1, 2, "RECORD [OUT]", "write the bank out as a BNK file"},
    {"--fill-bank", Operation::fill_bank, 1, kAny, "[BNK ...] RECORD", "bring in the instruments the melodies lack"},
    {"--midi", Operation::midi, 1, 3, "MELODY RECORD [OUT]", "write a melody as a MIDI file"},
    {"--midi", Operation::midi, 1, 3, "RECORD", "write every melody as NN-NAME.mid"},
    {"--picture", Operation::picture, 2, 4, "MELODY RECORD [OUT]", "draw a melody as an SVG piano roll"},
    {"--picture", Operation::picture, 2, 4, "MELODY BNK RECORD OUT", "the same, with another bank"},
    {"--vgm", Operation::vgm, 1, 4, "MELODY RECORD [OUT]", "write the chip's register writes as VGM (.vgz: gzip)"},
    {"--vgm", Operation::vgm, 1, 4, "MELODY BNK RECORD OUT", "the same, with another bank"},
    {"--vgm", Operation::vgm, 1, 4, "RECORD", "write every melody as NN-NAME.vgm"},
    {"--dro", Operation::dro, 1, 4, "MELODY RECORD [OUT]", "write the chip's register writes as DRO 2.0"},
    {"--dro", Operation::dro, 1, 4, "MELODY BNK RECORD OUT", "the same, with another bank"},
    {"--dro", Operation::dro, 1, 4, "RECORD", "write every melody as NN-NAME.dro"},
    {"--play", Operation::play, 1, 3, "MELODY RECORD", "play a melody on the sound card"},
    {"--play", Operation::play, 1, 3, "MELODY BNK RECORD", "the same, with another bank"},
    {"--play", Operation::play, 1, 3, "RECORD", "play every melody in turn"},
    {"--help", Operation::help, 0, kAny, nullptr, "this text"},
    {"--version", Operation::version, 0, kAny, nullptr, "the version"},
    {"-h", Operation::help, 0, kAny, nullptr, nullptr},
    {"-?", Operation::help, 0, kAny, nullptr, nullptr},
    {"-V", Operation::version, 0, kAny, nullptr, nullptr},
};

// What the letter search chooses takes the words of its letter.
constexpr Word kLetters[] = {
    {"-n", Operation::new_record, 2, kAny, "ROL RECORD", nullptr},
    {"n", Operation::new_by_letter, 2, kAny, "ROL RECORD", nullptr},
    {"a", Operation::add, 2, kAny, "ROL RECORD", nullptr},
    {"l", Operation::list, 1, kAny, "RECORD", nullptr},
    {"b", Operation::bank, 2, kAny, "BNK RECORD", nullptr},
};

// True for what the letter search chose, which takes no NAME and ignores
// the words beyond its own.
bool is_letter_word(const Word& chosen) {
  return &chosen >= std::begin(kLetters) && &chosen < std::end(kLetters);
}

const Word kUnknown{"", Operation::unknown, 0, 0, nullptr, nullptr};
// A long word typed with one dash, where that runs something else.
const Word kMistyped{"", Operation::mistyped, 0, 0, nullptr, nullptr};

bool is_long(const Word& w) { return std::strncmp(w.word, "--", 2) == 0; }

// What the letter search finds in `word`: the first of n, a, l and b.
const Word& by_letter(const char* word) {
  if (std::strcmp(word, "-n") == 0) return kLetters[0];
  for (const Word& w : kLetters) {
    if (w.word[1] == '\0' && std::strchr(word, w.word[0]) != nullptr) return w;
  }
  return kUnknown;
}

bool same_operation(Operation letter, Operation word) {
  return letter == word || (letter == Operation::new_by_letter && word == Operation::new_record);
}

// The long word that `word` is with its first dash left out ("-extract"),
// or null.
const Word* mistyped_long_word(const char* word) {
  for (const Word& w : kWords) {
    if (is_long(w) && std::strcmp(word, w.word + 1) == 0) return &w;
  }
  return nullptr;
}

// How many edits take `a` to `b`: a byte put in, left out or changed, or
// two neighbours swapped.
std::size_t edits(const std::string& a, const std::string& b) {
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[a.size()][b.size()];
}

// The words a mistyped option word meant, for the hint of its usage error:
// the long word, or prefix word, that it is with its first dash left out;
// for a word that starts with "--", each long word within two edits of it,
// the nearest first and then in the order --help gives them. Empty where
// there is none.
std::vector<std::string> meant_words(const std::string& word) {
  if (zavorin::is_prefix_word_with_one_dash(word) || mistyped_long_word(word.c_str()) != nullptr) {
    return {"-" + word};
  }
  if (!word.starts_with("--")) return {};
  std::vector<std::string> longs;
  for (const Word& w : kWords) {
    if (is_long(w) && std::find(longs.begin(), longs.end(), w.word) == longs.end()) longs.emplace_back(w.word);
  }
  for (const std::string& w : zavorin::long_prefix_words()) longs.push_back(w);
  constexpr std::size_t kMostEdits = 2;
  std::vector<std::pair<std::size_t, std::string>> near;
  for (const std::string& w : longs) {
    // Lengths further apart than that take more edits.
    if (word.size() > w.size() + kMostEdits || w.size() > word.size() + kMostEdits) continue;
    const std::size_t distance = edits(word, w);
    if (distance <= kMostEdits) near.emplace_back(distance, w);
  }
  std::stable_sort(near.begin(), near.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string> meant;
  for (const auto& [distance, w] : near) meant.push_back(w);
  return meant;
}

// The exact words come first. A long word typed with one dash acts as the
// long word where that changes nothing (-help, -version), and as its
// letters where they choose what it names (-new, -add, -list); any other
// is a mistake, as the letter search would run another operation. A word
// that starts with "--" and lies near a long word is a mistake too. Any
// other word that starts with "--", or that holds none of the four
// letters, names no operation.
const Word& choose(const char* word) {
  for (const Word& w : kWords) {
    if (std::strcmp(word, w.word) == 0) return w;
  }
  if (zavorin::is_prefix_word_with_one_dash(word)) return kMistyped;
  if (const Word* meant = mistyped_long_word(word)) {
    if (meant->operation == Operation::help || meant->operation == Operation::version) return *meant;
    const Word& letter = by_letter(word);
    return same_operation(letter.operation, meant->operation) ? letter : kMistyped;
  }
  if (std::strncmp(word, "--", 2) == 0) return meant_words(word).empty() ? kUnknown : kMistyped;
  return by_letter(word);
}

bool names_operation(const Word& chosen) {
  return chosen.operation != Operation::unknown && chosen.operation != Operation::mistyped;
}

// True where the words behind the chosen word may hold prefix words: behind
// a word of the table, not behind what the letter search chose.
bool takes_options(const Word& chosen) { return names_operation(chosen) && !is_letter_word(chosen); }

// The prefix words, as --help gives them.
constexpr std::pair<const char*, const char*> kPrefixHelp[] = {
    {"-q, --quiet", "no banner or prompt; errors on standard error"},
    {"--json", "JSON from --list, -l, --check, --instruments"},
    {"-j N, --jobs N", "melodies --render, --vgm or --dro RECORD makes at once, 1 to 256"},
    {"-f, --force", "let an output replace the file under its name"},
    {"--format FORMAT", "what --render writes: wav, flac, opus, ogg, mp3"},
    {"--", "ends them: every word behind it is an operand"},
};

// The line that says which formats this build cannot write, and why;
// empty where it writes them all. Each format names the first library it
// lacks; the line names each of those once, in the order met.
std::string formats_lacking() {
  using zavorin::AudioFormat;
  std::string lacking;
  std::vector<std::string_view> libraries;
  for (const AudioFormat format :
       {AudioFormat::flac, AudioFormat::opus, AudioFormat::ogg, AudioFormat::mp3}) {
    const std::string_view missing = zavorin::missing_encoder(format);
    if (missing.empty()) continue;
    if (!lacking.empty()) lacking += ", ";
    lacking += zavorin::format_word(format);
    if (std::find(libraries.begin(), libraries.end(), missing) == libraries.end()) {
      libraries.push_back(missing);
    }
  }
  if (lacking.empty()) return std::string();
  std::string without;
  for (std::size_t i = 0; i < libraries.size(); ++i) {
    if (i > 0) without += i + 1 == libraries.size() ? " and " : ", ";
    without += libraries[i];
  }
  return "This build cannot write " + lacking + ": it was built without " + without + ".\n";
}

// What --help and --version say of a build without SDL2, and without zlib.
constexpr const char* kNoSound = "This build cannot play: it was built without SDL2.\n";
constexpr const char* kNoGzip = "This build writes no .vgz files: it was built without zlib.\n";

// The libraries that tag the audio files and measure their ReplayGain, or,
// in a build that writes any format with tags, what it lacks of them.
std::string tagging_lines() {
  const bool encodes = !zavorin::encoding_libraries().empty();
  std::string lines;
  const auto line = [&](const std::string& library, const char* lacking) {
    if (!library.empty()) lines += library + "\n";
    else if (encodes) lines += lacking;
  };
  line(zavorin::tags_library(), "This build writes no tags: it was built without TagLib.\n");
  line(zavorin::loudness_library(),
       "This build writes no ReplayGain: it was built without libebur128.\n");
  return lines;
}

void print_help() {
  using namespace zavorin;
  put("Usage: zavorin [-q] [--json] [-j N] [-f] [--format FORMAT] OPTION INPUT [RECORD]\n");
  print_usage();
  constexpr std::size_t kColumn = 32;
  const auto line = [](const std::string& usage, const char* what) {
    put("  " + usage + std::string(kColumn > usage.size() ? kColumn - usage.size() : 1, ' ') + what + "\n");
  };
  for (const Word& w : kWords) {
    if (w.what == nullptr) continue;
    std::string usage(w.word);
    if (w.operands != nullptr) usage.append(" ").append(w.operands);
    if (w.operation == Operation::help) usage += ", -h, -?";
    if (w.operation == Operation::version) usage += ", -V";
    line(usage, w.what);
  }
  // What this build was made without, plainly.
  if (playback_library().empty()) {
    put("This build cannot render, nor write VGM or DRO files: it was built without AdPlug.\n");
  }
  if (!vgm::gzip_built()) put(kNoGzip);
  if (!sound_built()) put(kNoSound);
  put("Before the option word, or among the words behind a long one:\n");
  for (const auto& [usage, what] : kPrefixHelp) line(usage, what);
  put("--render writes the format OUT's extension names (.wav .flac .opus .ogg .mp3),\n"
      "else WAV; --format chooses it for standard output and NN-NAME.EXT.\n");
  put(formats_lacking());
  put("The manual: zavorin(1); the record file: zavorin(5).\n");
}

// The words are the program's name, the option word, then those it takes.
// The OUT a run names, where it names one: the last word of --extract
// MELODY RECORD OUT and --midi MELODY RECORD OUT, of --render and --picture
// with three words or four, and of --extract-bank RECORD OUT.
const std::string* out_word(Operation operation, const std::vector<std::string>& words) {
  const bool out_given = ((operation == Operation::extract || operation == Operation::midi) &&
                          words.size() == 5) ||
                         ((operation == Operation::render || operation == Operation::picture ||
                           operation == Operation::vgm || operation == Operation::dro) &&
                          (words.size() == 5 || words.size() == 6)) ||
                         (operation == Operation::extract_bank && words.size() == 4);
  return out_given ? &words.back() : nullptr;
}

// True when the run writes a song's bytes to standard output: then every
// console text goes to standard error.
bool writes_standard_output(Operation operation, const std::vector<std::string>& words) {
  const std::string* out = out_word(operation, words);
  return out != nullptr && *out == "-";
}

// "A", "A or B", "A, B or C".
std::string one_of(const std::vector<std::string>& words) {
  std::string text;
  for (std::size_t i = 0; i < words.size(); ++i) {
    text += (i == 0 ? "" : i + 1 == words.size() ? " or " : ", ") + words[i];
  }
  return text;
}

// The line on standard error that says what is wrong with the words of a
// run that gets the usage text; empty where they are right. The words from
// `plain_from` on stood behind "--".
std::string usage_fault(const Word& chosen, const std::vector<std::string>& words, std::size_t plain_from) {
  using zavorin::shown_name;
  using zavorin::Stream;
  const std::string word = shown_name(words[1], Stream::error);
  if (chosen.operation == Operation::mistyped) {
    return word + " is not an option; did you mean " + one_of(meant_words(words[1])) + "?";
  }
  if (chosen.operation == Operation::unknown) {
    return word.starts_with("--") ? word + " is not an option"
                                  : word + " names no operation: it holds none of n, a, l and b";
  }
  const std::size_t given = words.size() - 2;
  if (given < chosen.least || given > chosen.most) {
    std::string takes;
    for (const Word& w : kWords) {
      if (is_letter_word(chosen) || w.operation != chosen.operation || w.operands == nullptr || !is_long(w)) {
        continue;
      }
      takes += (takes.empty() ? "" : " or ") + std::string(w.operands);
    }
    if (takes.empty()) takes = chosen.operands;
    const std::string count = given == 0   ? "no operand"
                              : given == 1 ? "1 operand"
                                           : std::to_string(given) + " operands";
    return word + " takes " + takes + " (" + count + " given)";
  }
  // A name that starts with a dash is an option typed in the wrong place
  // far more often than a file: such a file is named ./-x, or stands
  // behind "--".
  const std::string* out = out_word(chosen.operation, words);
  if (out != nullptr && out->size() > 1 && (*out)[0] == '-' && words.size() - 1 < plain_from) {
    const std::string shown = shown_name(*out, Stream::error);
    return "the output file " + shown + " starts with '-': write ./" + shown + " for a file of that name";
  }
  return "";
}

// True when the run changes no file and makes none: it only reads, or
// writes its bytes to standard output.
bool only_reads(Operation operation, const std::vector<std::string>& words) {
  switch (operation) {
    case Operation::list:
    case Operation::check:
    case Operation::instruments:
    case Operation::help:
    case Operation::version:
      return true;
    default:
      return writes_standard_output(operation, words);
  }
}

// The operations that print a JSON document for --json.
bool prints_json(Operation operation) {
  return operation == Operation::list || operation == Operation::check ||
         operation == Operation::instruments;
}

// The operations that write an output file, which -f lets replace the
// file under its name; -n and --new replace a record file.
bool writes_output_file(Operation operation) {
  switch (operation) {
    case Operation::extract:
    case Operation::extract_bank:
    case Operation::render:
    case Operation::midi:
    case Operation::picture:
    case Operation::vgm:
    case Operation::dro:
    case Operation::new_record:
      return true;
    default:
      return false;
  }
}

// Reads the prefix words off the command line, leaving the program's name,
// the operation word and what follows it. Where they are wrong, `mistake`
// says how.
void take_prefix(std::vector<std::string>& words, zavorin::Prefix& prefix, std::string& mistake) {
  using namespace zavorin;
  const bool read = read_prefix({words.begin() + 1, words.end()}, prefix, mistake);
  words.erase(words.begin() + 1, words.begin() + 1 + static_cast<std::ptrdiff_t>(prefix.words));
  if (read && words.size() < 2) mistake = "no operation word behind the prefix words";
}

// Takes the prefix words out of the words behind a long word; `plain_from`
// tells where in `words` those that stood behind "--" start.
void take_words_options(std::vector<std::string>& words, zavorin::Prefix& prefix, std::size_t& plain_from,
                        std::string& mistake) {
  std::vector<std::string> operands(words.begin() + 2, words.end());
  zavorin::take_options(operands, prefix, plain_from, mistake);
  words.resize(2);
  words.insert(words.end(), operands.begin(), operands.end());
  plain_from += 2;
}

// Sets how the run speaks and whether it is forced, by the prefix words.
void apply(const zavorin::Prefix& prefix) {
  using namespace zavorin;
  if (prefix.quiet || prefix.json) set_quiet();
  if (prefix.json) set_json_output();
  if (prefix.force) set_forced();
}

// The usage text of a usage error: on the console, or on standard error in
// a quiet run; then the line on standard error that says what is wrong,
// and, where `try_help`, where to read more.
int usage_error(const std::string& mistake, bool try_help = true) {
  using namespace zavorin;
  if (quiet()) {
    flush_output();
    console_to_standard_error();
  }
  print_usage();
  warn(mistake);
  if (try_help) put_error_output("Try 'zavorin --help'.\n");
  return 2;
}

// A letter word takes the words of its operation and ignores any behind
// them, as it always has; standard error says so.
void tell_ignored(const Word& chosen, const std::vector<std::string>& words) {
  if (!is_letter_word(chosen) || words.size() <= 2 + chosen.least) return;
  // A word meant as a name is shown as a name is.
  std::string ignored;
  for (std::size_t i = 2 + chosen.least; i < words.size(); ++i) {
    ignored.append(ignored.empty() ? "" : " ").append(zavorin::shown_name(words[i], zavorin::Stream::error));
  }
  std::string line = zavorin::shown_name(words[1], zavorin::Stream::error) + " ignores " + ignored;
  if (chosen.operation == Operation::add) line += "; use --add ROL RECORD NAME";
  if (chosen.operation == Operation::new_record || chosen.operation == Operation::new_by_letter) {
    line += "; use --new ROL RECORD NAME";
  }
  zavorin::warn(line);
}

zavorin::ChipLog chip_log(Operation operation) {
  return operation == Operation::vgm ? zavorin::ChipLog::vgm : zavorin::ChipLog::dro;
}

// Runs one operation on the words behind the option word; the exit status
// it earns. `prefix` holds what the prefix words chose: the number of jobs
// is for the render of a whole collection.
int run(const Word& chosen, const std::vector<std::string>& words, std::size_t plain_from,
        const std::string& mistake, const zavorin::Prefix& prefix) {
  using namespace zavorin;
  if (!mistake.empty()) return usage_error(mistake);
  if (chosen.operation == Operation::help) {
    print_help();
    return 0;
  }
  const std::string fault = usage_fault(chosen, words, plain_from);
  if (!fault.empty()) return usage_error(fault, chosen.operation != Operation::mistyped);
  const std::size_t given = words.size() - 2;
  tell_ignored(chosen, words);
  const auto arg = [&](std::size_t i) { return words[2 + i].c_str(); };
  // The NAME of --new and --add; a letter word's third word is ignored.
  const char* name = given == 3 && !is_letter_word(chosen) ? arg(2) : nullptr;
  bool ok = true;
  switch (chosen.operation) {
    case Operation::help:
    case Operation::version:
    case Operation::unknown:
    case Operation::mistyped:
      break;
    case Operation::new_record:
      ok = new_record_file(arg(1), arg(0), is_letter_word(chosen) ? Replace::any : Replace::when_forced, name);
      break;
    case Operation::new_by_letter:
      ok = new_record_file(arg(1), arg(0), Replace::without_melodies, nullptr);
      break;
    case Operation::add:
      // As ar q makes the archive; -a has always wanted the file.
      ok = add_melody(arg(1), arg(0), name, !is_letter_word(chosen));
      break;
    case Operation::list:
      ok = list_melodies(arg(0));
      break;
    case Operation::bank:
      ok = adjust_bank(arg(0), arg(1));
      break;
    case Operation::remove:
      ok = remove_melody(arg(0), arg(1));
      break;
    case Operation::rename:
      ok = rename_melody(arg(0), arg(1), arg(2));
      break;
    case Operation::move:
      ok = move_melody(arg(0), arg(1), arg(2));
      break;
    case Operation::extract:
      ok = given == 1 ? extract_all(arg(0)) : extract_melody(arg(0), arg(1), given == 3 ? arg(2) : nullptr);
      break;
    case Operation::check:
      ok = check_record(given == 2 ? arg(0) : nullptr, arg(given - 1));
      // As grep and diff tell them apart: 1 for what the check found, 2
      // for trouble.
      if (!ok) return error_reported() || !output_ok() ? 2 : 1;
      break;
    case Operation::midi:
      ok = given == 1 ? midi_all(arg(0)) : midi_melody(arg(0), arg(1), given == 3 ? arg(2) : nullptr);
      break;
    case Operation::render:
      // Three words are always MELODY RECORD OUT: OUT is needed with a bank.
      // One is a record file, every melody of which is rendered.
      if (given == 1) {
        ok = render_all(arg(0), static_cast<unsigned>(prefix.jobs), prefix.format);
      } else {
        ok = given == 4 ? render_melody(arg(0), arg(1), arg(2), arg(3), prefix.format)
                        : render_melody(arg(0), nullptr, arg(1), given == 3 ? arg(2) : nullptr,
                                        prefix.format);
      }
      break;
    case Operation::vgm:
    case Operation::dro: {
      // As --render takes its words.
      const ChipLog log = chip_log(chosen.operation);
      if (given == 1) {
        ok = chip_log_all(log, arg(0), static_cast<unsigned>(prefix.jobs), kVersion);
      } else {
        ok = given == 4 ? chip_log_melody(log, arg(0), arg(1), arg(2), arg(3), kVersion)
                        : chip_log_melody(log, arg(0), nullptr, arg(1), given == 3 ? arg(2) : nullptr,
                                          kVersion);
      }
      break;
    }
    case Operation::instruments:
      ok = list_instruments(arg(0));
      break;
    case Operation::extract_bank:
      ok = extract_bank(arg(0), given == 2 ? arg(1) : nullptr);
      break;
    case Operation::fill_bank: {
      std::vector<const char*> bnks;
      for (std::size_t i = 0; i + 1 < given; ++i) bnks.push_back(arg(i));
      ok = fill_bank(bnks, arg(given - 1));
      break;
    }
    case Operation::play:
      // Two words are MELODY RECORD, three MELODY BNK RECORD; one is a
      // record file, every melody of which is played.
      if (given == 1) {
        ok = play_all(arg(0));
      } else {
        ok = given == 3 ? play_melody(arg(0), arg(1), arg(2)) : play_melody(arg(0), nullptr, arg(1));
      }
      break;
    case Operation::picture:
      ok = given == 4 ? picture_melody(arg(0), arg(1), arg(2), arg(3))
                      : picture_melody(arg(0), nullptr, arg(1), given == 3 ? arg(2) : nullptr);
      break;
  }
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  // A closed standard output still fails the run.
  if (!zavorin::start_console()) zavorin::mark_output_failed();
  std::vector<std::string> words = zavorin::command_line(argc, argv);
  zavorin::Prefix prefix;
  std::string mistake;
  take_prefix(words, prefix, mistake);
  // A reader that goes away ends a run that only reads, as it ends any
  // filter: silently, with the status of a failure (2 for --check, where 1
  // tells a problem found).
  if (words.size() < 2 && prefix.words == 0) {
    // Without arguments: the usage text alone, as ever.
    zavorin::end_at_closed_output(1);
    zavorin::print_banner();
    zavorin::print_usage();
    zavorin::print_closing();
    return zavorin::finish_output() ? 0 : 1;
  }
  const Word* chosen = mistake.empty() ? &choose(words[1].c_str()) : &kUnknown;
  std::size_t plain_from = words.size();
  if (mistake.empty() && takes_options(*chosen)) take_words_options(words, prefix, plain_from, mistake);
  apply(prefix);
  if (mistake.empty() && names_operation(*chosen)) {
    if (prefix.json && !prints_json(chosen->operation)) {
      mistake = "--json goes only with --list, -l, --check or --instruments";
    } else if (prefix.force && !writes_output_file(chosen->operation)) {
      mistake = prefix.force_word + " goes only with --extract, --extract-bank, --render, --midi, --picture, --vgm, --dro, -n or --new";
    } else if (prefix.format.has_value() && chosen->operation != Operation::render) {
      mistake = "--format goes only with --render";
    } else if (const std::string* out = out_word(chosen->operation, words);
               prefix.format.has_value() && out != nullptr && *out != "-") {
      // An OUT whose extension names another format is refused: which of
      // the two was meant cannot be told.
      const auto named = zavorin::format_of_extension(*out);
      if (named.has_value() && *named != *prefix.format) {
        mistake = "--format " + std::string(zavorin::format_word(*prefix.format)) +
                  " and the extension of " + *out + " name different formats";
      }
    }
    if (!mistake.empty()) chosen = &kUnknown;
  }
  if (writes_standard_output(chosen->operation, words)) zavorin::console_to_standard_error();
  if (only_reads(chosen->operation, words)) {
    zavorin::end_at_closed_output(chosen->operation == Operation::check ? 2 : 1);
  }
  if (chosen->operation == Operation::version) {
    zavorin::put("zavorin ");
    zavorin::put(zavorin::kVersion);
    zavorin::put("\n");
    // A build that renders names the library it plays with.
    const std::string playback = zavorin::playback_library();
    if (!playback.empty()) zavorin::put(playback + "\n");
    // And the libraries it encodes with, or the formats it lacks.
    for (const std::string& library : zavorin::encoding_libraries()) zavorin::put(library + "\n");
    zavorin::put(formats_lacking());
    zavorin::put(tagging_lines());
    // And the SDL it plays on the sound card with, or that it has none.
    zavorin::put(zavorin::sound_built() ? zavorin::sound_library() + "\n"
                                        : std::string(kNoSound));
    // A build without zlib says that it writes no .vgz files.
    if (!zavorin::vgm::gzip_built()) zavorin::put(kNoGzip);
    return zavorin::finish_output() ? 0 : 1;
  }

  // A console that cannot be written is found before any file is touched:
  // a run that exits 1 has then changed nothing, and a script may retry it.
  zavorin::print_banner();
  zavorin::flush_output();
  int status = 1;
  if (zavorin::output_ok()) status = run(*chosen, words, plain_from, mistake, prefix);
  zavorin::say_last_warning();
  // A record file put back by the repair before the run failed is a change.
  if (status == 1 && zavorin::change_made()) status = 3;
  zavorin::print_closing();
  // A console that breaks after a change still says that the change was
  // made: 1 would tell a script that nothing changed.
  if (!zavorin::finish_output()) {
    if (zavorin::change_made()) {
      zavorin::say_changed_without_console();
      status = 3;
    } else if (status == 0) {
      status = 1;
    }
  }
  if (zavorin::changed_with_fault()) status = 3;
  // A report that could not be written is trouble, not a finding.
  if (chosen->operation == Operation::check && status == 1 && !zavorin::output_ok()) status = 2;
  return status;
}
