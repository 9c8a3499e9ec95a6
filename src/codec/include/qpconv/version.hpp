#pragma once

#include "qpconv/export.h"

namespace qpconv {

// The library's version, "1.2.0" (see qpconv.h for what its numbers promise).
QPCONV_API const char* version();

}  // namespace qpconv
