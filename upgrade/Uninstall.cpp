#include "upgrade/Uninstall.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "core/Footprint.h"
#include "packages/RunAndWait.h"

namespace kivo {
namespace {

constexpr std::u16string_view blanks = u" \t";

bool StartsWithIgnoringCase(std::u16string_view text, std::u16string_view prefix) {
    const auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; };
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(),
                      [&](char16_t a, char16_t b) { return lower(a) == lower(b); });
}

std::u16string_view AfterBlanks(std::u16string_view text) {
    const std::size_t start = text.find_first_not_of(blanks);
    return start == std::u16string_view::npos ? std::u16string_view() : text.substr(start);
}

// Windows Installer writes "MsiExec.exe /I{code}" unless the package sets
// ARPNOMODIFY, and /I on an installed product is a maintenance pass that
// removes nothing (learn.microsoft.com/windows/win32/msi/arpnomodify).
bool IsWindowsInstallerCommand(const CInstalledModule& module) {
    if (!module.windowsInstaller) return false;
    const std::u16string_view command = AfterBlanks(module.uninstallString);
    return StartsWithIgnoringCase(command, u"MsiExec.exe /I") || StartsWithIgnoringCase(command, u"MsiExec.exe /X");
}

}  // namespace

std::u16string UninstallParameters(const CInstalledModule& module, bool quiet) {
    std::u16string command =
        IsWindowsInstallerCommand(module) ? u"MsiExec.exe /X" + module.productCode : module.uninstallString;
    if (quiet) command += u" /qn";
    // Every known edition uninstalls through Windows Installer, which would
    // otherwise restart Windows when it sees fit: in the middle of the run,
    // before the settings are checked again and the uninstall is recorded.
    // The restart is this run's own, or its caller's under /NORESTART.
    command += u" /norestart";
    // cmd.exe /c keeps a command's quotes only when it holds exactly two with
    // none of &<>()@^| between them; otherwise it strips the first and the
    // last quote, so "C:\Program Files (x86)\...\unins.exe" /X would run
    // C:\Program. Quoted once more, it always loses just the added pair
    // (cmd /?).
    if (AfterBlanks(command).starts_with(u'"')) return u"/c \"" + command + u"\"";
    return u"/c " + command;
}

UninstallOutcome Uninstall(CKivoServerInstallApp& app, const CInstalledModule& module) {
    const std::u16string parameters = UninstallParameters(module, app.Quiet());
    app.log.Printf(u"Uninstall : %s\n", parameters);

    // In a quiet run a failed start must not leave a shell error box that nobody answers.
    const ProgramOutcome outcome =
        RunAndWait(app.platform, {u"open", std::u16string(uninstallShell), parameters, app.Quiet()});
    switch (outcome.kind) {
        case ProgramOutcome::Kind::NotStarted:
            return {static_cast<std::int32_t>(outcome.startError), false};
        case ProgramOutcome::Kind::EndedCodeUnknown:
            // An unknown outcome counts as a failure: a restart now could find
            // the release still there and start the upgrade over, in a loop.
            app.log.Printf(u"Uninstall exit code cannot be read\n");
            return {1, false};
        case ProgramOutcome::Kind::Ended:
            break;
    }
    app.log.Printf(u"Uninstall exit code : %d\n", static_cast<int>(outcome.exitCode));
    // 0 means success, so the code returned for a failure is never 0.
    return {IsSuccessExitCode(outcome.exitCode) ? 0 : static_cast<std::int32_t>(outcome.exitCode), true};
}

}  // namespace kivo
