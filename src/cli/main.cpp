// zavorin: packs ROL songs and one BNK instrument bank into a record file,
// lists the melodies a record file holds, checks it and takes songs out.
//
// Exit status: 0 when the run did what was asked (also when the option word
// names no operation, and for the usage text); 1 when an operation printed an
// error line, a check found a problem, or the console output could not be
// written; 2 when the chosen operation lacks a file name or is given more
// than it takes.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "cli/console.h"
#include "cli/version.h"
#include "record/operations.h"
#include "record/output.h"
#include "system/system.h"

namespace {

// The operations in the order the option word is searched for their letter.
enum class Operation { none, new_record, add, list, bank, help, version, unknown, check, extract };

// The long words are exact and come first: "--bank" holds an n, and must
// never empty a record file. Any other word that starts with "--" is a
// mistake, not a word to search for letters.
Operation choose(const char* word) {
  static constexpr struct {
    const char* word;
    Operation operation;
  } kLongWords[] = {{"--new", Operation::new_record}, {"--add", Operation::add},
                    {"--list", Operation::list},      {"--bank", Operation::bank},
                    {"--help", Operation::help},      {"--version", Operation::version},
                    {"--check", Operation::check},    {"--extract", Operation::extract}};
  for (const auto& [long_word, operation] : kLongWords) {
    if (std::strcmp(word, long_word) == 0) return operation;
  }
  if (std::strncmp(word, "--", 2) == 0) return Operation::unknown;
  if (std::strchr(word, 'n') != nullptr) return Operation::new_record;
  if (std::strchr(word, 'a') != nullptr) return Operation::add;
  if (std::strchr(word, 'l') != nullptr) return Operation::list;
  if (std::strchr(word, 'b') != nullptr) return Operation::bank;
  return Operation::none;
}

// The most words a run of `operation` takes: the words that only read a
// record file take no more than their names (--check [BNK] RECORD,
// --extract [MELODY RECORD [OUT] | RECORD]); the others ignore the rest.
std::size_t most_words(Operation operation) {
  if (operation == Operation::check) return 4;
  if (operation == Operation::extract) return 5;
  return SIZE_MAX;
}

// True when the run writes a song's bytes to standard output: then every
// console text goes to standard error.
bool writes_standard_output(Operation operation, const std::vector<std::string>& words) {
  return operation == Operation::extract && words.size() == 5 && words[4] == "-";
}

// Runs one operation on its file names; the exit status it earns.
int run(Operation operation, const std::vector<std::string>& words) {
  using namespace zavorin;
  if (operation == Operation::help) {
    print_usage();
    return 0;
  }
  const std::size_t needed = operation == Operation::none ? 2
                             : operation == Operation::list || operation == Operation::check ||
                                     operation == Operation::extract
                                 ? 3
                                 : 4;
  if (words.size() < needed || words.size() > most_words(operation) ||
      operation == Operation::unknown) {
    print_usage();
    return 2;
  }
  const char* input = needed > 2 ? words[2].c_str() : nullptr;
  const char* record = needed > 3 ? words[3].c_str() : nullptr;
  bool ok = true;
  switch (operation) {
    case Operation::none:
    case Operation::help:
    case Operation::version:
    case Operation::unknown:
      break;
    case Operation::new_record:
      ok = new_record_file(record, input);
      break;
    case Operation::add:
      ok = add_melody(record, input);
      break;
    case Operation::list:
      ok = list_melodies(input);
      break;
    case Operation::bank:
      ok = adjust_bank(input, record);
      break;
    case Operation::check:
      ok = check_record(words.size() == 4 ? input : nullptr, words.back().c_str());
      break;
    case Operation::extract:
      ok = words.size() == 3 ? extract_all(input)
                             : extract_melody(input, words[3].c_str(),
                                              words.size() == 5 ? words[4].c_str() : nullptr);
      break;
  }
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  // A closed standard output still fails the run.
  if (!zavorin::start_console()) zavorin::mark_output_failed();
  const std::vector<std::string> words = zavorin::command_line(argc, argv);
  const Operation operation = words.size() < 2 ? Operation::help : choose(words[1].c_str());
  if (writes_standard_output(operation, words)) zavorin::console_to_standard_error();
  if (operation == Operation::version) {
    zavorin::put("zavorin ");
    zavorin::put(zavorin::kVersion);
    zavorin::put("\n");
    return zavorin::finish_output() ? 0 : 1;
  }

  // A console that cannot be written is found before any file is touched:
  // a run that exits 1 has then changed nothing, and a script may retry it.
  zavorin::print_banner();
  zavorin::flush_output();
  int status = 1;
  if (zavorin::output_ok()) status = run(operation, words);
  zavorin::print_closing();
  if (!zavorin::finish_output() && status == 0) status = 1;
  return status;
}
