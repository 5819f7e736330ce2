#pragma once
// The launcher's arguments: switches, installer-property overrides,
// pass-through properties, and a re-quoted copy of every argument for the
// run after the restart.

#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/ServerType.h"

namespace kivo {

class CCommandLine {
public:
    // `arguments[0]` is the program path and is skipped. `overridableProperties`
    // names the installer properties that an argument may override.
    CCommandLine(const std::vector<std::u16string>& arguments,
                 std::span<const std::u16string_view> overridableProperties);

    // The override value of `property`; none when the command line gave none.
    const std::u16string* Override(std::u16string_view property) const;
    virtual ~CCommandLine() = default;

    // "/Q" as given. Whether the run is quiet is the run context's to say
    // (CKivoServerInstallApp::Quiet).
    bool quiet = false;
    bool postRebootProc = false;
    // "/NORESTART": the caller restarts Windows; the run ends with 3010 where
    // it would have restarted. The argument is also passed on to the package.
    bool noRestart = false;
    int setupLanguage = 0;
    std::optional<ServerType> serverType;  // none when no switch gave one
    // "NAME=value" arguments whose NAME is one of the overridable installer
    // properties: the value as given. The last one of a name wins.
    std::map<std::u16string, std::u16string, std::less<>> overrides;
    // Every other argument that is no switch, as given, in order: passed on
    // to the package.
    std::vector<std::u16string> otherArguments;
    std::u16string quotedArguments;
    // The same without "/NORESTART", for a second run that Windows starts at
    // system start: no caller waits there to restart after it.
    std::u16string quotedArgumentsAtSystemStart;
};

// The text to put between two double quotes so that Windows' standard
// argument parsing gives `text` back unchanged: backslashes before a quote
// doubled and the quote escaped, trailing backslashes doubled.
std::u16string EncodeInsideQuotes(std::u16string_view text);

// One argument quoted that way: "arg".
std::u16string QuoteArgument(std::u16string_view argument);

}  // namespace kivo
