// zavorin: packs ROL songs and one BNK instrument bank into a record file,
// and lists the melodies a record file holds.
//
// Exit status: 0 when the run did what was asked (also for the usage text of
// a run without arguments, --help and --version); 1 when an operation
// printed an error line or the console output could not be written; 2 when
// the option word names no operation, or the chosen one lacks a file name.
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
// A new record file chosen by the letter search alone (`new_by_letter`)
// never replaces one that holds melodies: "-bank" holds an n.
enum class Operation { new_record, new_by_letter, add, list, bank, help, version, unknown };

// The long words, exact, and the short words that stand for --help and
// --version; --help prints each row that has a text.
struct Word {
  const char* word;
  Operation operation;
  const char* help;
};

constexpr Word kWords[] = {
    {"--new", Operation::new_record, "--new ROL RECORD      as -n; only -n and --new replace melodies"},
    {"--add", Operation::add, "--add ROL RECORD      as -a"},
    {"--list", Operation::list, "--list RECORD         as -l"},
    {"--bank", Operation::bank, "--bank BNK RECORD     as -b"},
    {"--help", Operation::help, "--help, -h, -?        this text"},
    {"--version", Operation::version, "--version, -V         the version"},
    {"-h", Operation::help, nullptr},
    {"-?", Operation::help, nullptr},
    {"-V", Operation::version, nullptr},
};

// The exact words come first. Any other word that starts with "--", or
// that holds none of the four letters, is a mistake: it names no
// operation, and the usage text says so.
Operation choose(const char* word) {
  for (const Word& w : kWords) {
    if (std::strcmp(word, w.word) == 0) return w.operation;
  }
  if (std::strncmp(word, "--", 2) == 0) return Operation::unknown;
  if (std::strcmp(word, "-n") == 0) return Operation::new_record;
  if (std::strchr(word, 'n') != nullptr) return Operation::new_by_letter;
  if (std::strchr(word, 'a') != nullptr) return Operation::add;
  if (std::strchr(word, 'l') != nullptr) return Operation::list;
  if (std::strchr(word, 'b') != nullptr) return Operation::bank;
  return Operation::unknown;
}

void print_help() {
  using namespace zavorin;
  put("Usage: zavorin OPTION INPUT [RECORD]\n");
  print_usage();
  for (const Word& w : kWords) {
    if (w.help == nullptr) continue;
    put("  ");
    put(w.help);
    put("\n");
  }
  put("The manual: zavorin(1); the record file: zavorin(5).\n");
}

// Runs one operation on its file names; the exit status it earns.
int run(Operation operation, const std::vector<std::string>& words) {
  using namespace zavorin;
  if (operation == Operation::help && words.size() >= 2) {
    print_help();
    return 0;
  }
  if (operation == Operation::help) {
    print_usage();
    return 0;
  }
  const std::size_t needed = operation == Operation::list ? 3 : 4;
  if (words.size() < needed || operation == Operation::unknown) {
    print_usage();
    return 2;
  }
  const char* input = words[2].c_str();
  const char* record = needed > 3 ? words[3].c_str() : nullptr;
  bool ok = true;
  switch (operation) {
    case Operation::help:
    case Operation::version:
    case Operation::unknown:
      break;
    case Operation::new_record:
      ok = new_record_file(record, input, Replace::any);
      break;
    case Operation::new_by_letter:
      ok = new_record_file(record, input, Replace::without_melodies);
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
  }
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  // A closed standard output still fails the run.
  if (!zavorin::start_console()) zavorin::mark_output_failed();
  const std::vector<std::string> words = zavorin::command_line(argc, argv);
  const Operation operation = words.size() < 2 ? Operation::help : choose(words[1].c_str());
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
  if (zavorin::changed_with_fault()) status = 3;
  if (!zavorin::finish_output() && status == 0) status = 1;
  return status;
}
