#pragma once
// Small helpers shared by the host tests.

#include <string>
#include <string_view>

#include "app/TextFormat.h"
#include "platform/sim/SimPlatform.h"

namespace kivo::test {

inline constexpr std::u16string_view runLogPath = u"C:\\Users\\admin\\AppData\\Local\\Temp\\kivo_server_install.log";

// The run log's bytes as they are on disk.
inline std::string RunLogFile(const sim::SimPlatform& platform) { return platform.FileContents(runLogPath); }

// UTF-8 of a UTF-16 text, so that failures print readably.
inline std::string U8(std::u16string_view text) { return ToUtf8(text); }

}  // namespace kivo::test
