/*
 * Checks how Uninstall turns an uninstall entry into the parameters it launches. Each case writes
 * a display name, an UninstallString and an optional WindowsInstaller value into the 32-bit entry
 * of a fresh simulated machine. It then runs FindInstalledModule and Uninstall, with or without
 * /Q. It expects exactly one launch of uninstallShell and an exact run log. The cases show these
 * rules: with WindowsInstaller set to DWORD 1, the command is trimmed and renamed to MsiExec.exe
 * and a leading /I becomes /X; /Q adds /qn; /norestart is always added; and a command that starts
 * with a quote, after any blanks, is wrapped in one more pair of quotes.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/Footprint.h"
#include "tests/unit/TestSupport.h"
#include "upgrade/Uninstall.h"

namespace kivo {
namespace {

using test::U8;

constexpr auto hklm = RegistryRoot::LocalMachine;
constexpr auto view32 = RegistryView::Bits32;

// A WindowsInstaller value kept as a raw registry type and bytes, so that a case can also store it
// with the wrong type or size.
struct WindowsInstallerValue {
    RegistryType type;
    std::vector<std::uint8_t> data;
};
// The DWORD 1 in little-endian bytes: the value that marks the entry as a Windows Installer one.
const WindowsInstallerValue dwordOne{RegistryType::Dword, {1, 0, 0, 0}};

// From the uninstall entry as the detection reads it to the parameters that
// cmd.exe is given and the run log shows.
TEST(UninstallCommandTest, EntryValuesGiveTheShellsParameters) {
    const std::string code = U8(test::EarlierDirectEdition().productCode);
    const std::string unins = R"("C:\Program Files (x86)\Halvorn\KIVO (old)\unins000.exe")";
    struct Case {
        const char* name;
        std::optional<WindowsInstallerValue> windowsInstaller;
        std::string uninstallString;
        bool quiet;
        std::string parameters;
        std::string wrongTypeLine;  // the detection's line, when there is one
    };
    // For example, "blanks first, any case" with dwordOne and /Q: " \tmsiexec.EXE /i" plus the
    // code loses its blanks and becomes "/c MsiExec.exe /X" plus the code and " /qn /norestart".
    const std::vector<Case> cases = {
        {"no WindowsInstaller value: the entry's command", std::nullopt, "MsiExec.exe /I" + code, true,
         "/c MsiExec.exe /I" + code + " /qn /norestart", ""},
        {"Windows Installer's maintenance command becomes its removal", dwordOne, "MsiExec.exe /I" + code, true,
         "/c MsiExec.exe /X" + code + " /qn /norestart", ""},
        {"interactive: Windows Installer's own screens", dwordOne, "MsiExec.exe /X" + code, false,
         "/c MsiExec.exe /X" + code + " /norestart", ""},
        {"blanks first, any case", dwordOne, " \tmsiexec.EXE /i" + code, true,
         "/c MsiExec.exe /X" + code + " /qn /norestart", ""},
        {"the code is the entry's key name", dwordOne, "MsiExec.exe /I{00000000-0000-0000-0000-000000000000}", true,
         "/c MsiExec.exe /X" + code + " /qn /norestart", ""},
        {"another Windows Installer command", dwordOne, "MsiExec.exe /fa" + code, true,
         "/c MsiExec.exe /fa" + code + " /qn /norestart", ""},
        {"MsiExec by its path", dwordOne, R"(C:\Windows\System32\MsiExec.exe /I)" + code, false,
         R"(/c C:\Windows\System32\MsiExec.exe /I)" + code + " /norestart", ""},
        {"WindowsInstaller 0", WindowsInstallerValue{RegistryType::Dword, {0, 0, 0, 0}}, "MsiExec.exe /I" + code,
         true, "/c MsiExec.exe /I" + code + " /qn /norestart", ""},
        {"WindowsInstaller of REG_SZ", WindowsInstallerValue{RegistryType::String, {u'1', 0, 0, 0}},
         "MsiExec.exe /I" + code, true, "/c MsiExec.exe /I" + code + " /qn /norestart",
         "Unreadable value WindowsInstaller : type 1, 4 bytes\r\n"},
        {"WindowsInstaller of REG_QWORD", WindowsInstallerValue{RegistryType::Qword, {1, 0, 0, 0, 0, 0, 0, 0}},
         "MsiExec.exe /I" + code, false, "/c MsiExec.exe /I" + code + " /norestart",
         "Unreadable value WindowsInstaller : type 11, 8 bytes\r\n"},
        {"a quoted path with parentheses is quoted once more", std::nullopt, unins + " /X" + code, true,
         "/c \"" + unins + " /X" + code + " /qn /norestart\"", ""},
        {"blanks before the quote are kept inside", dwordOne, "  \"C:\\KIVO\\unins000.exe\"", false,
         "/c \"  \"C:\\KIVO\\unins000.exe\" /norestart\"", ""},
        {"a quoted MsiExec is the entry's command", dwordOne, "\"MsiExec.exe\" /X" + code, true,
         "/c \"\"MsiExec.exe\" /X" + code + " /qn /norestart\"", ""},
        {"a quote further on: as given", std::nullopt, "C:\\KIVO\\unins000.exe \"/X" + code + "\"", true,
         "/c C:\\KIVO\\unins000.exe \"/X" + code + "\" /qn /norestart", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new machine for each case, so that no launch, log line or registry value carries over
        // to the next case.
        test::Machine machine;
        sim::SimPlatform& platform = machine.platform;
        test::PrepareEmptyUninstallViews(platform);
        const std::u16string entry = test::EarlierReleaseEntryPath();
        platform.SetRegistryString(hklm, view32, entry, displayNameValueName, u"KIVO Server V01L08");
        platform.SetRegistryString(hklm, view32, entry, uninstallStringValueName, test::FromUtf8(c.uninstallString));
        // Without a value the entry has no WindowsInstaller at all, which the first and the
        // quoted-path cases expect to leave the command as given.
        if (c.windowsInstaller) {
            platform.SetRegistryBytes(hklm, view32, entry, windowsInstallerValueName, c.windowsInstaller->type,
                                      c.windowsInstaller->data);
        }
        // /Q is the only thing that adds /qn; without it Windows Installer shows its own screens.
        machine.Arguments(c.quiet ? std::vector<std::u16string>{u"/Q"} : std::vector<std::u16string>{});

        const auto module = FindInstalledModule(machine.app);
        ASSERT_NE(module, nullptr);
        EXPECT_EQ(Uninstall(machine.app, *module).code, 0);

        // A single launch: the uninstall is started once, and not again after a wrong-typed value.
        ASSERT_EQ(platform.launches.size(), 1u);
        EXPECT_EQ(U8(platform.launches[0].file), U8(uninstallShell));
        EXPECT_EQ(U8(platform.launches[0].parameters), c.parameters);
        // The wrong-type line comes between the search and the found line, because the detection
        // reads WindowsInstaller while it reads the entry.
        EXPECT_EQ(machine.Log(), "find an installed module\r\n" + c.wrongTypeLine + "found an installed 32bit module(" +
                                     code + ").\r\nUninstall : " + c.parameters + "\r\nUninstall exit code : 0\r\n");
    }
}

}  // namespace
}  // namespace kivo
