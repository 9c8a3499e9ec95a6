#pragma once

#include <ostream>
#include <string_view>

#include "engine/strict.hpp"

namespace console {

// Tells the faults of `report` on `out`, each as "qpconv: NAME:LINE:COLUMN: what", then how many
// more there were than it shows; `name` is the file's, as messages show it, "-" for standard
// input. Returns whether there were any.
bool tell_faults(const FaultReport& report, std::string_view name, std::ostream& out);

}  // namespace console
