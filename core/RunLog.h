#pragma once
// The run log: %TEMP%\<program base name>.log, appended to by every run and
// opened and closed around every line, so each line is on disk at once. A
// run as LocalSystem logs in its own folder under ProgramData instead
// (core/SystemRunLog.h), through one handle held for the run, each line
// written through it at once; when that folder or file fails a check, the
// log stays in %TEMP% and says why.
// Wide texts become 8-bit bytes (characters above 255 as '?') and each line
// feed becomes CR LF.

#include <memory>
#include <string>
#include <string_view>

#include "core/TextFormat.h"
#include "platform/Platform.h"

namespace kivo {

class RunLog {
public:
    explicit RunLog(Platform& platform) : platform_(platform) {}

    // Turns the log on for the program's file name without its extension
    // (the run context's `programBaseName`). When the path cannot be built,
    // or the expanded %TEMP% is empty or not an absolute folder, the log
    // stays off and lines are dropped.
    void Open(std::u16string_view baseName);
    bool IsOpen() const { return !path_.empty(); }
    const std::u16string& Path() const { return path_; }
    // For a run as LocalSystem whose log is not under ProgramData: the line
    // that says why, without its line feed; empty otherwise.
    const std::u16string& WhyNotSystemLog() const { return whyNotSystemLog_; }

    void Write(std::u16string_view text);

    template <typename... Args>
    void Printf(std::u16string_view format, const Args&... args) {
        Write(FormatText(format, {FormatArg(args)...}));
    }

private:
    Platform& platform_;
    std::u16string path_;  // empty while the log is off
    std::unique_ptr<AppendingFile> file_;  // the held log of a run as LocalSystem
    std::u16string whyNotSystemLog_;
};

// Whether a folder is given from a drive's root ("C:\...") or a share's
// ("\\server\share..."), as the run log's folder must be.
bool IsAbsoluteFolder(std::u16string_view folder);

// The bytes that a text becomes in the log file.
std::string RunLogBytes(std::u16string_view text);

}  // namespace kivo
