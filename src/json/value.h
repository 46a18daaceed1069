// One element of a JSON document, as nlohmann/json holds it. Its members
// keep the order in which they were set, so that every document lists its
// fields in the order the manual gives.
#pragma once

#include <nlohmann/json.hpp>

namespace zavorin::json {

using Value = nlohmann::ordered_json;

}  // namespace zavorin::json
