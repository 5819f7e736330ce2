#pragma once
// The launcher's arguments: switches, installer-property overrides,
// pass-through properties, and a re-quoted copy of every argument for the
// run after the restart.

#include <string>
#include <string_view>
#include <vector>

namespace kivo {

class CCommandLine {
public:
    // `arguments[0]` is the program path and is skipped.
    explicit CCommandLine(const std::vector<std::u16string>& arguments);
    virtual ~CCommandLine() = default;

    bool quiet = false;
    bool postRebootProc = false;
    int setupLanguage = 0;
    int serverType = 2;  // 0 Direct, 1 Managed, 2 not given
    std::u16string installDirOverride;
    std::u16string clipboardLinkOverride;
    std::u16string localUseOverride;
    std::u16string printerOverride;
    std::u16string audioOverride;
    std::u16string uoiOverride;
    std::u16string credentialOverride;
    std::u16string smartCardOverride;
    std::u16string updateOverride;
    std::u16string updateUrlOverride;
    std::u16string updateWeekOverride;
    std::u16string updateTimeOverride;
    std::u16string otherProperties;
    std::u16string quotedArguments;
};

// One argument quoted so that Windows' standard argument parsing gives it
// back unchanged: "arg" for plain text, with backslashes before a quote
// doubled, quotes escaped and trailing backslashes doubled.
std::u16string QuoteArgument(std::u16string_view argument);

}  // namespace kivo
