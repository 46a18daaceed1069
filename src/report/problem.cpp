#include "report/problem.h"

#include "console/console.h"

namespace zavorin::reports {

std::string melodies_text(const Melodies& melodies) {
  std::string text = melodies.count == 1 ? "melody " : "melodies ";
  for (std::size_t i = 0; i < melodies.shown; ++i) {
    if (i > 0) text += ",";
    text += std::to_string(melodies.first[i]);
  }
  const std::int64_t more = melodies.count - melodies.shown;
  if (more > 0) text += " and " + std::to_string(more) + " more";
  return text;
}

std::string taken_text(std::string_view name, std::int64_t entry, std::string_view taken) {
  return "instrument " + std::string(name) + ": the player takes the record of entry " +
         std::to_string(entry) + " (" + std::string(taken) +
         "), since the bank's order misleads its search";
}

void Warnings::add(const Problem& problem) { warn(problem.text); }

void Warnings::finish() {
  if (!closing_.empty()) warn(closing_);
  closing_.clear();
}

}  // namespace zavorin::reports
