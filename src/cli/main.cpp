// zavorin: packs ROL songs and one BNK instrument bank into a record file,
// and lists the melodies a record file holds.
//
// Exit status: 0 when the run did what was asked (also when the option word
// names no operation, and for the usage text); 1 when an operation printed an
// error line or the console output could not be written; 2 when the chosen
// operation lacks a file name.
#include <cstring>
#include <string>
#include <vector>

#include "audio/render.h"
#include "cli/console.h"
#include "cli/version.h"
#include "record/operations.h"
#include "record/output.h"
#include "system/system.h"

namespace {

// The operations in the order the option word is searched for their letter.
enum class Operation { none, new_record, add, list, bank, help, version, unknown };

// The long words are exact and come first: "--bank" holds an n, and must
// never empty a record file. Any other word that starts with "--" is a
// mistake, not a word to search for letters.
Operation choose(const char* word) {
  static constexpr struct {
    const char* word;
    Operation operation;
  } kLongWords[] = {{"--new", Operation::new_record}, {"--add", Operation::add},
                    {"--list", Operation::list},      {"--bank", Operation::bank},
                    {"--help", Operation::help},      {"--version", Operation::version}};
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

// Runs one operation on its file names; the exit status it earns.
int run(Operation operation, const std::vector<std::string>& words) {
  using namespace zavorin;
  if (operation == Operation::help) {
    print_usage();
    return 0;
  }
  const std::size_t needed = operation == Operation::none ? 2 : operation == Operation::list ? 3 : 4;
  if (words.size() < needed || operation == Operation::unknown) {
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
    // A build that renders names the library it plays with.
    const std::string playback = zavorin::playback_library();
    if (!playback.empty()) zavorin::put(playback + "\n");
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
