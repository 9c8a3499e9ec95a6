#pragma once

namespace codec {

// The widths an encoded line may be given.
inline constexpr int min_width = 4;
inline constexpr int max_width = 76;

}  // namespace codec
