/*
 * Tests for FindInstalledModule and WriteInstalledModuleReport on a simulated machine. Entries
 * under the uninstall key in the 32-bit and 64-bit registry views are matched against the known
 * editions table, and the first accepted row yields a CInstalledModule. Its settings come from the
 * product settings key and from driver-file probes under the install location. DetectionTest
 * builds on test::MachineTest, whose platform, app and Log() the tests use; SetUp creates both
 * uninstall keys, and Register adds one entry. The cases check the log lines each search leaves,
 * size and type limits on read values, when a read counts as unreadable, and the shape of the
 * editions table.
 */
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "core/Footprint.h"
#include "core/RunLog.h"
#include "detect/InstalledModule.h"
#include "detect/InstalledModuleReport.h"
#include "tests/unit/TestSupport.h"
#include "tests/unit/UpgradeTestSupport.h"

namespace kivo {
namespace {

using test::U8;

constexpr auto HKLM = RegistryRoot::LocalMachine;
constexpr auto View32 = RegistryView::Bits32;
constexpr auto View64 = RegistryView::Bits64;

// Rows of the editions table by position: 0 = V01L02 Standalone ... 22 = V01L11 Direct.
std::u16string Code(int row) { return std::u16string(knownEditions[row].productCode); }

class DetectionTest : public test::MachineTest {
protected:
    // Both uninstall keys exist from the start, so an empty search logs "No installed module"
    // rather than a missing key.
    void SetUp() override {
        platform.CreateRegistryKey(HKLM, View32, uninstallKeyPath);
        platform.CreateRegistryKey(HKLM, View64, uninstallKeyPath);
    }

    // Writes the four values of an uninstall entry, named by the row's product code, in the given
    // view; the version is always "1.10.0".
    void Register(RegistryView view, int row, std::u16string_view displayName,
                  std::u16string_view location = u"C:\\Program Files\\KIVO") {
        const std::u16string key = std::u16string(uninstallKeyPath) + u"\\" + Code(row);
        platform.CreateRegistryKey(HKLM, view, key);
        platform.SetRegistryString(HKLM, view, key, displayNameValueName, displayName);
        platform.SetRegistryString(HKLM, view, key, displayVersionValueName, u"1.10.0");
        platform.SetRegistryString(HKLM, view, key, installLocationValueName, location);
        platform.SetRegistryString(HKLM, view, key, uninstallStringValueName, u"MsiExec.exe /X" + Code(row));
    }
};

// Each case builds its own Machine because the cases vary which uninstall keys exist. A missing
// key in a searched view logs "No key in the registry" in place of "No installed module", with
// "(64)" for the 64-bit view. When the bitness query fails, the 64-bit view is searched as on
// 64-bit Windows.
TEST_F(DetectionTest, NothingInstalled) {
    struct Case {
        const char* machine;
        std::optional<bool> wow64;
        bool uninstallKey32;
        bool uninstallKey64;
        std::string log;
    };
    const std::vector<Case> cases = {
        {"32-bit Windows", false, true, true, "find an installed module\r\nNo installed module\r\n"},
        {"64-bit Windows", true, true, true, "find an installed module\r\nNo installed module\r\n"},
        {"bitness query fails", std::nullopt, true, false,
         "find an installed module\r\nNo key in the registry(64)\r\n"},
        {"no 32-bit uninstall key", true, false, true, "find an installed module\r\nNo key in the registry\r\n"},
        {"no 64-bit uninstall key", true, true, false, "find an installed module\r\nNo key in the registry(64)\r\n"},
    };
    for (const Case& c : cases) {
        test::Machine machine;
        machine.platform.wow64 = c.wow64;
        if (c.uninstallKey32) machine.platform.CreateRegistryKey(HKLM, View32, uninstallKeyPath);
        if (c.uninstallKey64) machine.platform.CreateRegistryKey(HKLM, View64, uninstallKeyPath);
        EXPECT_EQ(FindInstalledModule(machine.app), nullptr) << c.machine;
        EXPECT_EQ(machine.Log(), c.log) << c.machine;
    }
}

TEST_F(DetectionTest, On32BitWindowsThe64BitViewIsNeverSearched) {
    platform.wow64 = false;
    // An entry only in the 64-bit view stays unseen when the platform reports 32-bit Windows.
    Register(View64, 22, u"KIVO V01L11");
    EXPECT_EQ(FindInstalledModule(app), nullptr);
    EXPECT_EQ(Log(), "find an installed module\r\nNo installed module\r\n");
}

TEST_F(DetectionTest, AModuleIn32BitViewLeavesOneFoundLine) {
    Register(View32, 20, u"KIVO V01L10");
    const auto module = FindInstalledModule(app);
    ASSERT_NE(module, nullptr);
    CInstalledModule expected;  // no settings key: the settings keep their defaults
    expected.productCode = Code(20);
    expected.versionLabel = u"V01L10";
    expected.typeName = u"Direct";
    expected.serverType = ServerType::Direct;
    expected.displayName = u"KIVO V01L10";
    expected.displayVersion = u"1.10.0";
    expected.installLocation = u"C:\\Program Files\\KIVO";
    expected.uninstallString = u"MsiExec.exe /X" + Code(20);
    EXPECT_EQ(*module, expected);
    // A 32-bit find leaves exactly one "found" line, naming the product code.
    EXPECT_EQ(Log(), "find an installed module\r\nfound an installed 32bit module(" + U8(Code(20)) + ").\r\n");
}

// An entry with an empty display name is logged as found, then rejected, and the search goes on.
// An accepted 64-bit entry leaves its "found" line twice, so the log is the header, the rejected
// line once and the accepted line twice.
TEST_F(DetectionTest, AModuleIn64BitViewLeavesTwoFoundLinesAndARejectedOneLeavesOne) {
    Register(View64, 9, u"");  // V01L05 Managed, no display name: rejected
    Register(View64, 23, u"KIVO V01L11 Managed");
    const auto module = FindInstalledModule(app);
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(U8(module->productCode), U8(Code(23)));
    EXPECT_EQ(module->serverType, ServerType::Managed);
    const std::string rejected = "found an installed 64bit module(" + U8(Code(9)) + ").\r\n";
    const std::string accepted = "found an installed 64bit module(" + U8(Code(23)) + ").\r\n";
    EXPECT_EQ(Log(), "find an installed module\r\n" + rejected + accepted + accepted);
}

// Rows are tried in table order, not in the order they were registered, so row 1 beats row 23, and
// the rejected row 0 is skipped. The 32-bit view is searched to the end before the 64-bit one, so
// the 64-bit row 0 is never reached even though it comes first in the table.
TEST_F(DetectionTest, TheFirstRowInTableOrderWinsAndThe32BitViewComesFirst) {
    Register(View32, 23, u"newer");
    Register(View32, 1, u"older ECM");
    Register(View32, 0, u"");  // rejected; the search goes on
    Register(View64, 0, u"64-bit oldest");
    const auto module = FindInstalledModule(app);
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(U8(module->displayName), "older ECM");
    EXPECT_EQ(U8(module->typeName), "ECM");
}

TEST_F(DetectionTest, DisplayNameLimits) {
    const std::u16string key = std::u16string(uninstallKeyPath) + u"\\" + Code(16);
    // 4098 bytes of data: longer than the buffer, so the name counts as absent.
    Register(View32, 16, std::u16string(2048, u'n'));
    Register(View32, 18, std::u16string(2047, u'm'));  // 4096 bytes with the NUL: accepted
    auto module = FindInstalledModule(app);
    ASSERT_NE(module, nullptr);
    // Row 16 comes earlier in the table but its name is too long, so the search falls through to
    // row 18.
    EXPECT_EQ(U8(module->productCode), U8(Code(18)));
    EXPECT_EQ(module->displayName.size(), 2047u);

    // 4096 bytes without a terminating NUL: taken as its 2048 characters.
    std::vector<std::uint8_t> unterminated;
    // Each character as a low byte 'u' then a zero byte, two bytes per UTF-16 unit, with no
    // terminating zero.
    for (int i = 0; i < 2048; ++i) unterminated.insert(unterminated.end(), {'u', 0});
    platform.SetRegistryBytes(HKLM, View32, key, displayNameValueName, RegistryType::String, unterminated);
    module = FindInstalledModule(app);
    ASSERT_NE(module, nullptr);
    // With its name now readable, the earlier table row 16 wins again.
    EXPECT_EQ(U8(module->productCode), U8(Code(16)));
    EXPECT_EQ(module->displayName, std::u16string(2048, u'u'));
}

// With no settings key, the credential provider driver file is present yet simpleSignOn stays 0:
// the probes run only when the key exists.
TEST_F(DetectionTest, SettingsKeyAbsentKeepsDefaultsAndMakesNoProbe) {
    Register(View32, 22, u"KIVO");
    platform.AddFile(u"C:\\Program Files\\KIVO" + std::u16string(credentialProviderDriverFile));
    const auto module = FindInstalledModule(app);
    ASSERT_NE(module, nullptr);
    InstallationSettings expected;  // the defaults, the probes not made
    expected.guiLang = 1033;
    expected.simpleSignOn = 0;
    expected.smartCardEnable = 0;
    expected.autoUpdateServer = u"";
    EXPECT_EQ(static_cast<const InstallationSettings&>(*module), expected);
}

TEST_F(DetectionTest, SettingsComeFromThe32BitSettingsKeyAndOverrideTheProbes) {
    Register(View64, 22, u"KIVO", u"C:\\Program Files\\KIVO\\");  // trailing backslash: a doubled separator
    platform.AddFile(u"C:\\Program Files\\KIVO" + std::u16string(credentialProviderDriverFile));
    platform.AddFile(u"C:\\Program Files\\KIVO" + std::u16string(smartCardDriverFile));
    const std::u16string key(productSettingsKeyPath);
    platform.CreateRegistryKey(HKLM, View32, key);
    platform.SetRegistryDword(HKLM, View32, key, u"SmartCardEnable", 0);
    // A disable value other than 0 or 1 is kept as read, here 5, and the report still shows it as
    // OFF.
    platform.SetRegistryDword(HKLM, View32, key, u"ClipboardLinkDisable", 5);
    platform.SetRegistryDword(HKLM, View32, key, u"LocalUseDisable", 1);
    platform.SetRegistryDword(HKLM, View32, key, u"BlackOutDisable", 1);
    platform.SetRegistryDword(HKLM, View32, key, u"CollaborationDisable", 1);
    platform.SetRegistryDword(HKLM, View32, key, u"RemotePrintDisable", 1);
    platform.SetRegistryDword(HKLM, View32, key, u"VirtualAudioDisable", 1);
    platform.SetRegistryDword(HKLM, View32, key, u"USBRedirectEnable", 1);
    platform.SetRegistryDword(HKLM, View32, key, u"UpdateMode", 2);
    platform.SetRegistryString(HKLM, View32, key, u"AutoUpdateServer", u"http://update.example/kivo");
    platform.SetRegistryDword(HKLM, View32, key, u"UpdateWeek", 3);
    platform.SetRegistryDword(HKLM, View32, key, u"UpdateTime", 22);
    // Eight bytes are no number: the field keeps its value (and the upgrade
    // road stops on it).
    platform.SetRegistryBytes(HKLM, View32, key, u"GUILang", RegistryType::Dword, {0x11, 4, 0, 0, 0, 0, 0, 0});
    platform.SetRegistryDword(HKLM, View64, key, u"UpdateWeek", 6);  // the 64-bit view is not read

    const auto module = FindInstalledModule(app);
    ASSERT_NE(module, nullptr);
    InstallationSettings expected;
    expected.guiLang = 1033;        // the value is unreadable: the default stays
    expected.simpleSignOn = 1;      // the probe, no value
    expected.smartCardEnable = 0;   // the value 0 overrides the probe
    expected.clipboardLinkDisable = 5;
    expected.localUseDisable = 1;
    expected.blackOutDisable = 1;
    expected.collaborationDisable = 1;
    expected.remotePrintDisable = 1;
    expected.virtualAudioDisable = 1;
    expected.usbRedirectEnable = 1;
    expected.updateMode = 2;
    expected.autoUpdateServer = u"http://update.example/kivo";
    expected.updateWeek = 3;
    expected.updateTime = 22;
    EXPECT_EQ(static_cast<const InstallationSettings&>(*module), expected);

    // The report goes to "report.log" in the user's temp folder. It prints the location as
    // registered, GuiLang in hex (1033 as 0x409), a set disable flag as OFF and a set enable flag
    // as ON.
    RunLog report(platform);
    report.Open(u"report");
    WriteInstalledModuleReport(report, *module);
    EXPECT_EQ(platform.FileContents(u"C:\\Users\\admin\\AppData\\Local\\Temp\\report.log"),
              "Installed Module:\r\n"
              "  ProductCode   : " + U8(Code(22)) + "\r\n"
              "  Type          : V01L11 Direct\r\n"
              "  DispVersion   : 1.10.0\r\n"
              "  Location      : C:\\Program Files\\KIVO\\\r\n"
              "  GuiLang       : 0x409\r\n"
              "  ClipBoard     : OFF\r\n"
              "  LocalUse      : OFF\r\n"
              "  BlackOut      : OFF\r\n"
              "  Collaboration : OFF\r\n"
              "  RemotePrint   : OFF\r\n"
              "  VirtualAudio  : OFF\r\n"
              "  USBRedirect   : ON\r\n"
              "  SimpleSignOn  : ON\r\n"
              "  SmartCard     : OFF\r\n"
              "  UpdateMode    : 2\r\n"
              "  UpdateUrl     : http://update.example/kivo\r\n"
              "  UpdateWeek    : 3\r\n"
              "  UpdateTime    : 22\r\n");
}

// The settings key exists but is empty, so the probes run. An empty location turns the probe path
// into "C:" plus the driver file name, and only the smart card driver is there.
TEST_F(DetectionTest, AnEmptyInstallLocationProbesTheRootOfTheCurrentDrive) {
    Register(View32, 22, u"KIVO", u"");
    platform.CreateRegistryKey(HKLM, View32, productSettingsKeyPath);
    platform.AddFile(u"C:" + std::u16string(smartCardDriverFile));
    const auto module = FindInstalledModule(app);
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(module->smartCardEnable, 1);
    EXPECT_EQ(module->simpleSignOn, 0);
}

// Absent or too long counts as "not set"; a value or key that is there but
// cannot be read is noted, so that the upgrade does not carry a default.
TEST(DetectionUnreadable, OnlyWhatIsThereButUnreadableIsNoted) {
    // Each case injects one fault. Access denied on a value, on the install location or on opening
    // the settings key sets settingsUnreadable; a settings key that is not found does not.
    struct Case {
        const char* name;
        sim::SimCall call;
        std::u16string_view target;
        WinError code;
        bool unreadable;
    };
    const std::vector<Case> cases = {
        {"value access denied", sim::SimCall::QueryValue, u"UpdateWeek", winerror::AccessDenied, true},
        {"folder access denied", sim::SimCall::QueryValue, installLocationValueName, winerror::AccessDenied, true},
        {"settings key access denied", sim::SimCall::OpenKey, productSettingsKeyPath, winerror::AccessDenied, true},
        {"settings key absent", sim::SimCall::OpenKey, productSettingsKeyPath, winerror::FileNotFound, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::Machine machine;
        sim::SimPlatform& platform = machine.platform;
        const std::u16string key = std::u16string(uninstallKeyPath) + u"\\" + Code(22);
        platform.SetRegistryString(HKLM, View32, key, displayNameValueName, u"KIVO");
        platform.SetRegistryString(HKLM, View32, key, installLocationValueName, u"C:\\KIVO");
        // A readable value under the settings key, so each case differs from a clean read only by
        // its fault.
        platform.SetRegistryDword(HKLM, View32, productSettingsKeyPath, u"UpdateWeek", 3);
        platform.AddFault(c.call, c.target, c.code);

        const auto module = FindInstalledModule(machine.app);
        ASSERT_NE(module, nullptr);
        EXPECT_EQ(module->settingsUnreadable, c.unreadable);
    }
}

// The type decides before the length: only a text of a text type may be too
// long and count as absent; anything else of the wrong type is unreadable and
// named in the run log. The name of the entry is read whatever its type.
TEST(DetectionUnreadable, ValuesOfTheWrongTypeAreUnreadableAndLogged) {
    const std::u16string entry = std::u16string(uninstallKeyPath) + u"\\" + Code(22);
    const std::u16string product(productSettingsKeyPath);
    const std::vector<std::uint8_t> zeroText = {'0', 0, 0, 0};
    struct Case {
        const char* name;
        std::u16string key;
        std::u16string_view value;
        RegistryType type;
        std::vector<std::uint8_t> data;
        bool unreadable;
        std::string logLine;  // empty: none
    };
    // REG_EXPAND_SZ is accepted as text. A text value stored as REG_BINARY or REG_DWORD is
    // unreadable. A 5000-byte URL counts as absent as REG_SZ but is unreadable as REG_BINARY. A
    // number must be a 4-byte REG_DWORD, so both the 8-byte REG_QWORD and the 2-byte REG_DWORD
    // fail. The log line gives the numeric registry type and the byte count.
    const std::vector<Case> cases = {
        {"text of REG_EXPAND_SZ", entry, installLocationValueName, RegistryType::ExpandString,
         {'D', 0, ':', 0, 0, 0}, false, ""},
        {"folder of REG_BINARY", entry, installLocationValueName, RegistryType::Binary, {'D', 0, ':', 0, 0, 0}, true,
         "Unreadable value InstallLocation : type 3, 6 bytes\n"},
        {"version of REG_DWORD", entry, displayVersionValueName, RegistryType::Dword, {1, 0, 0, 0}, true,
         "Unreadable value DisplayVersion : type 4, 4 bytes\n"},
        {"long URL of REG_BINARY", product, u"AutoUpdateServer", RegistryType::Binary,
         std::vector<std::uint8_t>(5000, 'a'), true, "Unreadable value AutoUpdateServer : type 3, 5000 bytes\n"},
        {"long URL of REG_SZ counts as absent", product, u"AutoUpdateServer", RegistryType::String,
         std::vector<std::uint8_t>(5000, 'a'), false, ""},
        {"flag of REG_SZ", product, u"USBRedirectEnable", RegistryType::String, zeroText, true,
         "Unreadable value USBRedirectEnable : type 1, 4 bytes\n"},
        {"number of REG_QWORD", product, u"GUILang", RegistryType::Qword, {0x11, 4, 0, 0, 0, 0, 0, 0}, true,
         "Unreadable value GUILang : type 11, 8 bytes\n"},
        {"number of 2 bytes", product, u"UpdateWeek", RegistryType::Dword, {3, 0}, true,
         "Unreadable value UpdateWeek : type 4, 2 bytes\n"},
        {"name of REG_BINARY", entry, displayNameValueName, RegistryType::Binary, {'K', 0, 0, 0}, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::Machine machine;
        sim::SimPlatform& platform = machine.platform;
        // The display name lets the entry be accepted and UpdateWeek creates the settings key; the
        // case's value then overwrites or adds the single value under test.
        platform.SetRegistryString(HKLM, View32, entry, displayNameValueName, u"KIVO");
        platform.SetRegistryDword(HKLM, View32, product, u"UpdateWeek", 3);
        platform.SetRegistryBytes(HKLM, View32, c.key, c.value, c.type, c.data);

        const auto module = FindInstalledModule(machine.app);
        ASSERT_NE(module, nullptr);
        EXPECT_EQ(module->settingsUnreadable, c.unreadable);
        // Checked before the exact line, so an unexpected "Unreadable value" line fails a case
        // that expects none.
        EXPECT_EQ(machine.Log().find("Unreadable value") != std::string::npos, !c.logLine.empty()) << machine.Log();
        if (!c.logLine.empty()) {
            EXPECT_NE(machine.Log().find(test::LogLines(c.logLine)), std::string::npos);
        }
    }
}

// The table ends at a row with an empty product code. There are 24 rows before it, in pairs, and
// the even index of each pair is Direct. The terminator's typeName is empty too.
TEST(KnownEditions, ProductCodesAreDistinctUpperCaseBracedGuids) {
    const std::regex guid(R"(\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\})");
    std::set<std::string> seen;
    int rows = 0;
    for (const KnownEdition* edition = knownEditions; !edition->productCode.empty(); ++edition, ++rows) {
        const std::string code = U8(edition->productCode);
        EXPECT_TRUE(std::regex_match(code, guid)) << code;
        // insert returns false in .second for a code already seen, which marks a duplicate.
        EXPECT_TRUE(seen.insert(code).second) << "duplicate " << code;
        // Within a release the Direct (Standalone) row comes first.
        EXPECT_EQ(edition->serverType, rows % 2 == 0 ? ServerType::Direct : ServerType::Managed) << code;
    }
    EXPECT_EQ(rows, 24);
    EXPECT_EQ(U8(knownEditions[6].versionLabel), "V01L05 beta");
    EXPECT_EQ(U8(knownEditions[23].versionLabel), "V01L11");
    EXPECT_TRUE(knownEditions[24].typeName.empty());
}

}  // namespace
}  // namespace kivo
