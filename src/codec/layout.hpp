#pragma once

#include "qpconv/options.hpp"

namespace qpconv::detail {

// With the default width, a soft line break follows the byte that brings an encoded line to this
// many characters or more (unless it is the line's last), so that no encoded line is longer than
// 76 characters.
inline constexpr int soft_break_at = 73;

}  // namespace qpconv::detail
