#pragma once

namespace tessik {

// The release of both programs, from the project's version in CMake.
inline constexpr const char kVersion[] = TESSIK_VERSION;

} // namespace tessik
