// The console texts of the front end: the opening banner, the usage text and
// the closing lines. A quiet run prints neither banner nor closing lines.
#pragma once

namespace zavorin {

void print_banner();
void print_usage();
void print_closing();

}  // namespace zavorin
