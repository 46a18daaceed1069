/*
 * Chooses the report's form, JSON or text, from the console's setting.
 */
#include "report/writer.h"

#include "console/console.h"

namespace zavorin::reports {

// Asks json_output() at each call; the caller owns the writer.
std::unique_ptr<Writer> make_writer() { return json_output() ? json_writer() : text_writer(); }

}  // namespace zavorin::reports
