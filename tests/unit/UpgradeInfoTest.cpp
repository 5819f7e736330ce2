/*
 * Tests the per-user upgrade record CKivoUpgradeInfo. It is filled from an installed module
 * through CarriedFrom, saved or written into the upgrade info key of the current user's 32-bit
 * view, loaded back, checked with IsStored and removed with DeleteUpgradeInfo. Save writes fifteen
 * values in the settings table's order, stops at the first value it cannot set, and logs a
 * read-back only on success. Load first resets every field to its default and then fills it from
 * the values it finds. It refuses a key that lacks some feature values, or has a value of the
 * wrong type, and in that case it leaves the object as it was and logs which value is at fault.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "core/Footprint.h"
#include "settings/CarriedSettings.h"
#include "settings/KivoUpgradeInfo.h"
#include "tests/unit/UpgradeTestSupport.h"

namespace kivo {
namespace {

using test::LogLines;
using test::U8;

constexpr auto hkcu = RegistryRoot::CurrentUser;
constexpr auto view = RegistryView::Bits32;

// StoredNumber reads one DWORD from the upgrade key and returns nullopt when that value is absent.
class UpgradeInfoTest : public test::MachineTest {
protected:
    std::optional<std::uint32_t> StoredNumber(std::u16string_view name) const {
        return platform.RegistryDword(hkcu, view, upgradeInfoKeyPath, name);
    }
};

// The defaults of a fresh installation, every field spelt out.
CKivoUpgradeInfo Defaults() {
    // The expected result of a default-constructed CKivoUpgradeInfo, set one field at a time, so
    // that a change to any default shows up here.
    CKivoUpgradeInfo info;
    info.guiLang = 0;
    info.installDir = u"";
    info.serverType = ServerType::Managed;
    info.clipboardLinkDisable = false;
    info.localUseDisable = true;
    info.blackOutDisable = true;
    info.remotePrintDisable = false;
    info.virtualAudioDisable = false;
    info.usbRedirectEnable = false;
    info.smartCardEnable = false;
    info.simpleSignOn = true;
    info.updateMode = 0;
    info.updateUrl = u"";
    info.updateWeek = 0;
    info.updateTime = 0;
    return info;
}

// A record far from the defaults, to see that Load resets and fills.
CKivoUpgradeInfo NonDefaultRecord() {
    // Its fields differ from Defaults wherever possible, so a field that Load forgets to reset or
    // fill shows up in a comparison.
    CKivoUpgradeInfo info;
    info.guiLang = 99;
    info.installDir = u"D:\\old";
    info.serverType = ServerType::Direct;
    info.localUseDisable = false;
    info.simpleSignOn = false;
    info.updateUrl = u"http://old";
    info.updateTime = 5;
    return info;
}

TEST_F(UpgradeInfoTest, TakesTheModulesSettingsOrTheDefaults) {
    EXPECT_EQ(CKivoUpgradeInfo(), Defaults());

    CInstalledModule module = test::EarlierDirectRelease();
    // Thirteen characters: the eight of "C:\KIVO\", an embedded NUL and four more; only the part
    // before the NUL must be carried over.
    module.installLocation = std::u16string(u"C:\\KIVO\\\0junk", 13);
    CKivoUpgradeInfo expected;
    expected.guiLang = 1041;
    expected.installDir = u"C:\\KIVO\\";  // the text up to the first NUL
    expected.serverType = ServerType::Direct;
    expected.clipboardLinkDisable = true;  // 5 counts as switched off
    expected.localUseDisable = false;
    expected.blackOutDisable = true;
    expected.remotePrintDisable = false;
    expected.virtualAudioDisable = true;
    expected.usbRedirectEnable = true;
    expected.smartCardEnable = true;
    expected.simpleSignOn = false;
    expected.updateMode = 7;
    expected.updateUrl = u"http://update.example.test/kivo";
    expected.updateWeek = 3;
    expected.updateTime = 22;
    EXPECT_EQ(test::CarriedFrom(module), expected);
}

TEST_F(UpgradeInfoTest, SaveWritesFifteenValuesInOrderAndLogsTheReadBack) {
    const CInstalledModule module = test::EarlierDirectRelease();
    // Save writes to the fixture's platform and returns false on any failure, which
    // SaveStopsAtTheFirstValueThatCannotBeSet checks.
    ASSERT_TRUE(test::CarriedFrom(module).Save(app));

    // In the settings table's order, under its names: the footprint test spells them out.
    std::vector<std::string> names;
    // The simulated key lists its value names in the order they were written, so this comparison
    // checks the order of writing as well as the set of names.
    for (const auto& name : platform.RegistryValueNames(hkcu, view, upgradeInfoKeyPath)) names.push_back(U8(name));
    std::vector<std::string> saveOrder;
    for (const CarriedSetting* row : SettingsIn(SettingPlace::UpgradeKeySave)) saveOrder.push_back(U8(row->storedValue));
    EXPECT_EQ(saveOrder.size(), 15u);
    EXPECT_EQ(names, saveOrder);

    for (std::u16string_view text : {u"InstallDir", u"UpdateUrl"}) {
        const auto value = platform.RegistryValue(hkcu, view, upgradeInfoKeyPath, text);
        ASSERT_TRUE(value);
        EXPECT_EQ(value->type, RegistryType::String);
    }
    const auto installDir = platform.RegistryValue(hkcu, view, upgradeInfoKeyPath, u"InstallDir");
    // UTF-16 text takes two bytes per character, and the terminating NUL is stored too; a
    // 3-character folder would take 8 bytes.
    EXPECT_EQ(installDir->data.size(), (module.installLocation.size() + 1) * 2) << "text and its NUL";
    const auto exeType = platform.RegistryValue(hkcu, view, upgradeInfoKeyPath, u"ExeType");
    EXPECT_EQ(exeType->type, RegistryType::Dword);
    EXPECT_EQ(exeType->data.size(), 4u);
    EXPECT_EQ(StoredNumber(u"ClipboardLinkDisable"), 1u) << "a flag is stored as 1";
    // This is the flag's stored name as it stands; it must match the settings table, or Load and
    // the footprint would no longer find it.
    EXPECT_EQ(StoredNumber(u"LocalUseDsiable"), 0u);
    EXPECT_EQ(StoredNumber(u"UpdateMode"), 7u) << "a number is stored unchanged";
    EXPECT_EQ(StoredNumber(u"GUILang"), 1041u);

    // The read-back that follows a successful save is compared line by line with the expected text
    // kept in the test support.
    EXPECT_EQ(Log(), LogLines(test::earlierReleaseReadBack));
}

TEST_F(UpgradeInfoTest, LoadsBackEveryFieldSavedFromAModule) {
    // Negative numbers and texts at the longest length the detection reads:
    // 2048 characters, which a value without a terminating NUL can hold.
    CInstalledModule module = test::EarlierDirectRelease();
    // Three plus 2045 characters, which is the 2048-character limit exactly, with no room left for
    // a NUL inside the buffer.
    module.installLocation = u"C:\\" + std::u16string(2045, u'd');
    module.autoUpdateServer = std::u16string(2048, u'u');
    module.updateWeek = -1;
    // The smallest 32-bit int is written as a subtraction because the literal 2147483648 does not
    // fit in an int.
    module.updateTime = -2147483647 - 1;
    const CKivoUpgradeInfo saved = test::CarriedFrom(module);
    ASSERT_TRUE(saved.Save(app));

    // Starting from non-default values proves that Load overwrites every field instead of keeping
    // the old ones.
    CKivoUpgradeInfo loaded = NonDefaultRecord();
    ASSERT_TRUE(loaded.Load(app));
    CKivoUpgradeInfo expected = saved;
    expected.updateMode = 1;  // any non-zero mode reads back as 1
    expected.updateWeek = -1;
    expected.updateTime = -2147483647 - 1;
    EXPECT_EQ(loaded, expected);

    // Defaults survive a round trip too.
    ASSERT_TRUE(CKivoUpgradeInfo().Save(app));
    ASSERT_TRUE(loaded.Load(app));
    EXPECT_EQ(loaded, Defaults());
}

TEST_F(UpgradeInfoTest, LoadDropsTextsLongerThanItsBuffer) {
    // 2049 characters is one more than Load's buffer holds, so the value counts as absent rather
    // than being cut short.
    platform.SetRegistryString(hkcu, view, upgradeInfoKeyPath, u"InstallDir", std::u16string(2049, u'd'));
    platform.SetRegistryDword(hkcu, view, upgradeInfoKeyPath, u"GUILang", 1041);
    CKivoUpgradeInfo info;
    ASSERT_TRUE(info.Load(app));
    EXPECT_EQ(U8(info.installDir), "");
    EXPECT_EQ(info.guiLang, 1041);
    // The dropped text writes no log line; GUILang alone, with a folder that cannot be read, is
    // still a key that Load accepts.
    EXPECT_EQ(Log(), LogLines("GUILang : 1041\n"));
}

// Only the first run writes feature values, and it writes all fifteen: a key
// with some of them is what a failed write or delete left behind, and its
// defaults would install in place of the rest. Language, folder and server
// type alone (a key written by hand, or the mark's) load as they are.
TEST(UpgradeInfoPartialKey, IsNeitherLoadedNorChanged) {
    // Writes the full record and then deletes the named values, which copies what a write or
    // delete that failed halfway leaves behind.
    const auto without = [](std::vector<std::u16string> names) {
        return [=](sim::SimPlatform& p) {
            ASSERT_TRUE(test::CarriedFrom(test::EarlierDirectRelease()).Write(p));
            std::unique_ptr<RegistryKey> key;
            ASSERT_EQ(p.OpenKey(hkcu, upgradeInfoKeyPath, view, RegistryAccess::Write, key), winerror::Success);
            for (const auto& name : names) ASSERT_EQ(key->DeleteValue(name), winerror::Success);
        };
    };
    struct Case {
        const char* name;
        std::function<void(sim::SimPlatform&)> store;
        std::vector<std::string> missing;  // none: the key loads
    };
    const std::vector<Case> cases = {
        {"whole, with the mark beside it",
         [](sim::SimPlatform& p) {
             ASSERT_TRUE(test::CarriedFrom(test::EarlierDirectRelease()).Write(p));
             // The uninstall mark beside a whole record is not a feature value, so the key still
             // loads.
             p.SetRegistryDword(hkcu, view, upgradeInfoKeyPath, uninstallReportedValueName, 1);
         },
         {}},
        {"the mark only",
         [](sim::SimPlatform& p) { p.SetRegistryDword(hkcu, view, upgradeInfoKeyPath, uninstallReportedValueName, 1); },
         {}},
        {"language, folder and type only", without({u"ClipboardLinkDisable", u"LocalUseDsiable", u"BllackOutDisable",
                                                    u"RemotePrintDisable", u"VirtualAudioDisable", u"USBRedirectEnable",
                                                    u"SimpleSignOn", u"SmartCard", u"UpdateMode", u"UpdateUrl",
                                                    u"UpdateWeek", u"UpdateTime"}),
         {}},
        // A rewrite after the uninstall that stopped at UpdateUrl, whose
        // delete failed as well.
        {"the last three values gone", without({u"UpdateUrl", u"UpdateWeek", u"UpdateTime"}),
         {"UpdateUrl", "UpdateWeek", "UpdateTime"}},
        {"every feature value, no server type", without({u"ExeType"}), {"ExeType"}},
        {"one feature value alone",
         [](sim::SimPlatform& p) { p.SetRegistryDword(hkcu, view, upgradeInfoKeyPath, u"SmartCard", 1); },
         {"GUILang", "InstallDir", "ExeType", "ClipboardLinkDisable", "LocalUseDsiable", "BllackOutDisable",
          "RemotePrintDisable", "VirtualAudioDisable", "USBRedirectEnable", "SimpleSignOn", "UpdateMode",
          "UpdateUrl", "UpdateWeek", "UpdateTime"}},
        {"a text too long to read",
         [](sim::SimPlatform& p) {
             ASSERT_TRUE(test::CarriedFrom(test::EarlierDirectRelease()).Write(p));
             p.SetRegistryString(hkcu, view, upgradeInfoKeyPath, u"UpdateUrl", std::u16string(2049, u'u'));
         },
         {"UpdateUrl"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::Machine machine;
        c.store(machine.platform);
        // A snapshot of the value names, used to show that Load neither deletes nor writes
        // anything, even in a key it refuses.
        const auto storedBefore = machine.platform.RegistryValueNames(hkcu, view, upgradeInfoKeyPath);

        CKivoUpgradeInfo info = NonDefaultRecord();
        LoadDetails details;
        // LoadDetails reports whether the key was refused for being partial, as distinct from
        // having no key at all.
        const bool loaded = info.Load(machine.app, details);

        EXPECT_EQ(loaded, c.missing.empty());
        EXPECT_EQ(details.partial, !c.missing.empty());
        std::string missingLines;
        for (const std::string& name : c.missing) missingLines += "Missing value " + name + "\n";
        const std::string log = machine.Log();
        EXPECT_EQ(log.find("Missing value") == std::string::npos, c.missing.empty()) << log;
        if (!c.missing.empty()) {
            // The missing values are logged last, in the settings table's order, one line each.
            EXPECT_TRUE(log.ends_with(LogLines(missingLines))) << log;
            // A refused key leaves the object untouched, unlike a key that loads, where Load first
            // resets every field.
            EXPECT_EQ(info, NonDefaultRecord()) << "nothing taken from a partial key";
        }
        EXPECT_EQ(machine.platform.RegistryValueNames(hkcu, view, upgradeInfoKeyPath), storedBefore) << "key kept";
    }
}

TEST_F(UpgradeInfoTest, LoadWithoutKeyChangesNothingAndLogsNothing) {
    CKivoUpgradeInfo info = NonDefaultRecord();
    EXPECT_FALSE(info.Load(app));
    EXPECT_EQ(info, NonDefaultRecord());
    EXPECT_EQ(Log(), "");
}

TEST_F(UpgradeInfoTest, LoadResetsFieldsWhoseValuesAreMissing) {
    // Only ExeType is stored; 2 is not 0, so the server type becomes Direct and every other field
    // falls back to its default.
    platform.SetRegistryDword(hkcu, view, upgradeInfoKeyPath, u"ExeType", 2);
    CKivoUpgradeInfo info = NonDefaultRecord();
    info.serverType = ServerType::Managed;
    ASSERT_TRUE(info.Load(app));
    CKivoUpgradeInfo expected = Defaults();
    expected.serverType = ServerType::Direct;  // any non-zero ExeType
    EXPECT_EQ(info, expected);
    // Load logs only the values it read, and it names server type Direct as Standalone.
    EXPECT_EQ(Log(), LogLines("Type : Standalone\n"));
}

TEST_F(UpgradeInfoTest, SaveStopsAtTheFirstValueThatCannotBeSet) {
    struct Case {
        sim::SimCall call;
        std::u16string target;
        std::size_t valuesWritten;
    };
    // valuesWritten counts the values that exist when Save stops: a failing CreateKey or a fault
    // on GUILang leaves none, SimpleSignOn leaves the nine before it, and UpdateTime, the last
    // value, leaves fourteen.
    const std::vector<Case> cases = {
        {sim::SimCall::CreateKey, std::u16string(upgradeInfoKeyPath), 0},
        {sim::SimCall::SetValue, u"GUILang", 0},
        {sim::SimCall::SetValue, u"SimpleSignOn", 9},
        {sim::SimCall::SetValue, u"UpdateTime", 14},
    };
    const CInstalledModule module = test::EarlierDirectRelease();
    for (const Case& c : cases) {
        SCOPED_TRACE(U8(c.target));
        test::Machine machine;
        machine.platform.AddFault(c.call, c.target, winerror::AccessDenied);

        EXPECT_FALSE(test::CarriedFrom(module).Save(machine.app));
        EXPECT_EQ(machine.platform.RegistryValueNames(hkcu, view, upgradeInfoKeyPath).size(), c.valuesWritten);
        // No read-back happens after a failure, so the log stays empty even when fourteen values
        // were set.
        EXPECT_EQ(machine.Log(), "") << "no read-back after a failure";
    }
}

TEST_F(UpgradeInfoTest, DeleteRemovesTheKeyWithItsSubkeysAndCountsAnAbsentKeyAsDeleted) {
    ASSERT_TRUE(CKivoUpgradeInfo().Save(app));
    // A subkey under the upgrade key shows that the whole subtree is deleted, not only its values.
    const std::u16string subKey = std::u16string(upgradeInfoKeyPath) + u"\\Left\\Behind";
    platform.SetRegistryDword(hkcu, view, subKey, u"Stale", 1);

    EXPECT_EQ(DeleteUpgradeInfo(platform), winerror::Success);
    EXPECT_FALSE(platform.RegistryKeyExists(hkcu, view, upgradeInfoKeyPath));
    EXPECT_TRUE(platform.RegistryKeyExists(hkcu, view, u"Software\\Halvorn\\Kivo")) << "only the key itself goes";
    // Deleting a key that is already gone still returns Success, so a caller may delete it more
    // than once.
    EXPECT_EQ(DeleteUpgradeInfo(platform), winerror::Success);

    ASSERT_TRUE(CKivoUpgradeInfo().Save(app));
    platform.AddFault(sim::SimCall::DeleteKey, upgradeInfoKeyPath, winerror::AccessDenied);
    // Any other error is returned as it is, not turned into Success.
    EXPECT_EQ(DeleteUpgradeInfo(platform), winerror::AccessDenied);
}

}  // namespace
}  // namespace kivo

namespace kivo {
namespace {

// A stored value of the wrong type would be read as raw bytes ("0" as ON,
// "1041" as language 49): Load refuses the key and names the value.
TEST(UpgradeInfoWrongType, LoadRefusesTheKeyAndNamesTheValue) {
    // The UTF-16 text "1041" and its NUL, ten bytes; read as raw bytes, it would give a wrong
    // language.
    const std::vector<std::uint8_t> text1041 = {'1', 0, '0', 0, '4', 0, '1', 0, 0, 0};  // 10 bytes
    struct Case {
        const char* name;
        std::u16string value;
        RegistryType type;
        std::vector<std::uint8_t> data;
        std::string logLine;
    };
    // The types in the log lines are the registry's own type numbers: 1 REG_SZ, 3 REG_BINARY, 11
    // REG_QWORD.
    const std::vector<Case> cases = {
        {"number of REG_QWORD", u"ExeType", RegistryType::Qword, {1, 0, 0, 0, 0, 0, 0, 0},
         "Unreadable value ExeType : type 11, 8 bytes\n"},
        {"flag of REG_SZ", u"USBRedirectEnable", RegistryType::String, {'0', 0, 0, 0},
         "Unreadable value USBRedirectEnable : type 1, 4 bytes\n"},
        {"text of REG_BINARY", u"InstallDir", RegistryType::Binary, {'D', 0, ':', 0, 0, 0},
         "Unreadable value InstallDir : type 3, 6 bytes\n"},
        {"language of 10-byte REG_SZ", u"GUILang", RegistryType::String, text1041,
         "Unreadable value GUILang : type 1, 10 bytes\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::Machine machine;
        // A complete record is written first, so the one wrong-typed value is the only reason for
        // Load to refuse the key.
        ASSERT_TRUE(test::CarriedFrom(test::EarlierDirectRelease()).Write(machine.platform));
        machine.platform.SetRegistryBytes(hkcu, view, upgradeInfoKeyPath, c.value, c.type, c.data);

        CKivoUpgradeInfo info;
        WinError error = winerror::Success;
        EXPECT_FALSE(info.Load(machine.app, error));
        EXPECT_EQ(error, winerror::UnsupportedType);
        // The object was default-constructed and must still equal that; nothing read before the
        // bad value is kept.
        EXPECT_EQ(info, CKivoUpgradeInfo()) << "nothing taken from a refused key";
        EXPECT_NE(machine.Log().find(LogLines(c.logLine)), std::string::npos) << machine.Log();
    }
}

TEST(UpgradeInfoWrongType, ATextValueOfExpandTypeIsReadUnexpanded) {
    test::Machine machine;
    // The UTF-16 bytes of "%X%" with a NUL, stored as REG_EXPAND_SZ; Load reads the text without
    // expanding the variable in it.
    machine.platform.SetRegistryBytes(hkcu, view, upgradeInfoKeyPath, u"InstallDir", RegistryType::ExpandString,
                                      {'%', 0, 'X', 0, '%', 0, 0, 0});
    CKivoUpgradeInfo info;
    ASSERT_TRUE(info.Load(machine.app));
    EXPECT_EQ(U8(info.installDir), "%X%");
}

// IsStored is true only when every value is present with the type and data that Write gives it;
// other values beside them, such as the mark, do not matter.
TEST(UpgradeInfoIsStored, OnlyEveryValueExactlyAsWrittenCounts) {
    const CKivoUpgradeInfo record = test::CarriedFrom(test::EarlierDirectRelease());
    struct Case {
        const char* name;
        std::function<void(sim::SimPlatform&)> change;
        bool stored;
    };
    const std::vector<Case> cases = {
        {"as written, with the mark beside it",
         [](sim::SimPlatform& p) { p.SetRegistryDword(hkcu, view, upgradeInfoKeyPath, uninstallReportedValueName, 1); },
         true},
        {"key gone", [](sim::SimPlatform& p) { p.DeleteRegistryTree(hkcu, view, u"Software\\Halvorn\\KIVO"); },
         false},
        {"one value gone",
         [](sim::SimPlatform& p) {
             // The tree is cleared and written again, so that UpdateTime is the only value
             // missing.
             p.DeleteRegistryTree(hkcu, view, upgradeInfoKeyPath);
             ASSERT_TRUE(test::CarriedFrom(test::EarlierDirectRelease()).Write(p));
             std::unique_ptr<RegistryKey> key;
             ASSERT_EQ(p.OpenKey(hkcu, upgradeInfoKeyPath, view, RegistryAccess::Write, key), winerror::Success);
             ASSERT_EQ(key->DeleteValue(u"UpdateTime"), winerror::Success);
         },
         false},
        {"a number changed", [](sim::SimPlatform& p) { p.SetRegistryDword(hkcu, view, upgradeInfoKeyPath, u"GUILang", 1033); },
         false},
        {"the same number as another type",
         [](sim::SimPlatform& p) {
             // The same four bytes as the DWORD 3, but of REG_BINARY, still do not count as
             // stored.
             p.SetRegistryBytes(hkcu, view, upgradeInfoKeyPath, u"UpdateWeek", RegistryType::Binary, {3, 0, 0, 0});
         },
         false},
        {"a text one character longer",
         [](sim::SimPlatform& p) {
             p.SetRegistryString(hkcu, view, upgradeInfoKeyPath, u"InstallDir", u"C:\\Program Files\\Halvorn\\KIVO\\x");
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::SimPlatform platform;
        // Write stores the record straight into the platform, the same values that Save writes
        // through the app.
        ASSERT_TRUE(record.Write(platform));
        c.change(platform);
        EXPECT_EQ(record.IsStored(platform), c.stored);
    }
}

}  // namespace
}  // namespace kivo
