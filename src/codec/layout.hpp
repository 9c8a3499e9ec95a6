#pragma once

namespace codec {

// With the default width, a soft line break follows the byte that brings an encoded line to this
// many characters or more (unless it is the line's last), so that no encoded line is longer than
// 76 characters.
inline constexpr int soft_break_at = 73;

// The widths an encoded line may be given.
inline constexpr int min_width = 4;
inline constexpr int max_width = 76;

}  // namespace codec
