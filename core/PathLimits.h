#pragma once
// The fixed path buffers of the launcher: a whole path, and one part of a
// split path (folder, name or extension).

#include <cstddef>

namespace kivo {

inline constexpr std::size_t pathBufferChars = 260;
inline constexpr std::size_t splitPartChars = 255;

}  // namespace kivo
