#pragma once
// The run log: %TEMP%\<program base name>.log, appended to by every run and
// opened and closed around every line, so each line is on disk at once.
// Wide texts become 8-bit bytes (characters above 255 as '?') and each line
// feed becomes CR LF.

#include <optional>
#include <string>
#include <string_view>

#include "app/TextFormat.h"
#include "platform/Platform.h"

namespace kivo {

class RunLog {
public:
    // Empty while the log is off; writes are then dropped.
    std::u16string logPath;

    void Attach(Platform& platform) { platform_ = &platform; }
    void Write(std::u16string_view text);

private:
    Platform* platform_ = nullptr;
};

extern RunLog runLog;

// Turns the log on for `programName` (file name with extension). With none,
// or a name whose path cannot be built, the log stays off.
void InitRunLog(Platform& platform, const std::u16string* programName);

// The bytes that a text becomes in the log file.
std::string RunLogBytes(std::u16string_view text);

template <typename... Args>
void LogPrintf(std::u16string_view format, const Args&... args) {
    runLog.Write(FormatText(format, {FormatArg(args)...}));
}

}  // namespace kivo
