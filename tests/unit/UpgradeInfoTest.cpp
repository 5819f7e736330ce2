#include <gtest/gtest.h>

#include <vector>

#include "tests/unit/UpgradeTestSupport.h"
#include "upgrade/KivoUpgradeInfo.h"

namespace kivo {
namespace {

using test::LogLines;
using test::U8;

constexpr auto hkcu = RegistryRoot::CurrentUser;
constexpr auto view = RegistryView::Bits32;

class UpgradeInfoTest : public test::UpgradeMachine {
protected:
    std::optional<std::uint32_t> StoredNumber(std::u16string_view name) const {
        return platform.RegistryDword(hkcu, view, upgradeInfoKeyPath, name);
    }
};

// A record far from the defaults, to see that Load resets and fills.
CKivoUpgradeInfo NonDefaultRecord() {
    CKivoUpgradeInfo info(nullptr);
    info.guiLang = 99;
    info.installDir = u"D:\\old";
    info.isDirectType = true;
    info.localUseDisable = false;
    info.simpleSignOn = false;
    info.updateUrl = u"http://old";
    info.updateTime = 5;
    return info;
}

void ExpectDefaults(const CKivoUpgradeInfo& info) {
    EXPECT_EQ(info.guiLang, 0);
    EXPECT_EQ(U8(info.installDir), "");
    EXPECT_FALSE(info.isDirectType);
    EXPECT_FALSE(info.clipboardLinkDisable);
    EXPECT_TRUE(info.localUseDisable);
    EXPECT_TRUE(info.blackOutDisable);
    EXPECT_FALSE(info.remotePrintDisable);
    EXPECT_FALSE(info.virtualAudioDisable);
    EXPECT_FALSE(info.usbRedirectEnable);
    EXPECT_FALSE(info.smartCardEnable);
    EXPECT_TRUE(info.simpleSignOn);
    EXPECT_EQ(info.updateMode, 0);
    EXPECT_EQ(U8(info.updateUrl), "");
    EXPECT_EQ(info.updateWeek, 0);
    EXPECT_EQ(info.updateTime, 0);
}

TEST_F(UpgradeInfoTest, TakesTheModulesSettingsOrTheDefaults) {
    ExpectDefaults(CKivoUpgradeInfo(nullptr));

    CInstalledModule module = test::EarlierDirectRelease();
    module.installLocation = std::u16string(u"C:\\KIVO\\\0junk", 13);
    const CKivoUpgradeInfo info(&module);
    EXPECT_EQ(info.guiLang, 1041);
    EXPECT_EQ(U8(info.installDir), "C:\\KIVO\\") << "text up to the first NUL";
    EXPECT_TRUE(info.isDirectType);
    EXPECT_TRUE(info.clipboardLinkDisable) << "5 counts as switched off";
    EXPECT_FALSE(info.localUseDisable);
    EXPECT_TRUE(info.blackOutDisable);
    EXPECT_FALSE(info.remotePrintDisable);
    EXPECT_TRUE(info.virtualAudioDisable);
    EXPECT_TRUE(info.usbRedirectEnable);
    EXPECT_TRUE(info.smartCardEnable);
    EXPECT_FALSE(info.simpleSignOn);
    EXPECT_EQ(info.updateMode, 7);
    EXPECT_EQ(U8(info.updateUrl), "http://update.example.test/kivo");
    EXPECT_EQ(info.updateWeek, 3);
    EXPECT_EQ(info.updateTime, 22);
}

TEST_F(UpgradeInfoTest, SaveWritesFifteenValuesInOrderAndLogsTheReadBack) {
    const CInstalledModule module = test::EarlierDirectRelease();
    ASSERT_TRUE(CKivoUpgradeInfo(&module).Save(platform));

    std::vector<std::string> names;
    for (const auto& name : platform.RegistryValueNames(hkcu, view, upgradeInfoKeyPath)) names.push_back(U8(name));
    EXPECT_EQ(names, (std::vector<std::string>{"GUILang", "InstallDir", "ExeType", "ClipboardLinkDisable",
                                               "LocalUseDsiable", "BllackOutDisable", "RemotePrintDisable",
                                               "VirtualAudioDisable", "USBRedirectEnable", "SimpleSignOn",
                                               "SmartCard", "UpdateMode", "UpdateUrl", "UpdateWeek",
                                               "UpdateTime"}));

    for (std::u16string_view text : {u"InstallDir", u"UpdateUrl"}) {
        const auto value = platform.RegistryValue(hkcu, view, upgradeInfoKeyPath, text);
        ASSERT_TRUE(value);
        EXPECT_EQ(value->type, RegistryType::String);
    }
    const auto installDir = platform.RegistryValue(hkcu, view, upgradeInfoKeyPath, u"InstallDir");
    EXPECT_EQ(installDir->data.size(), (module.installLocation.size() + 1) * 2) << "text and its NUL";
    const auto exeType = platform.RegistryValue(hkcu, view, upgradeInfoKeyPath, u"ExeType");
    EXPECT_EQ(exeType->type, RegistryType::Dword);
    EXPECT_EQ(exeType->data.size(), 4u);
    EXPECT_EQ(StoredNumber(u"ClipboardLinkDisable"), 1u) << "a flag is stored as 1";
    EXPECT_EQ(StoredNumber(u"LocalUseDsiable"), 0u);
    EXPECT_EQ(StoredNumber(u"UpdateMode"), 7u) << "a number is stored unchanged";
    EXPECT_EQ(StoredNumber(u"GUILang"), 1041u);

    EXPECT_EQ(Log(), LogLines(test::earlierReleaseReadBack));
}

TEST_F(UpgradeInfoTest, LoadsBackEveryFieldSavedFromAModule) {
    // Negative numbers and texts at the longest length the detection reads.
    CInstalledModule module = test::EarlierDirectRelease();
    module.installLocation = u"C:\\" + std::u16string(2044, u'd');
    module.autoUpdateServer = std::u16string(2047, u'u');
    module.updateWeek = -1;
    module.updateTime = -2147483647 - 1;
    const CKivoUpgradeInfo saved(&module);
    ASSERT_TRUE(saved.Save(platform));

    CKivoUpgradeInfo loaded = NonDefaultRecord();
    ASSERT_TRUE(loaded.Load(platform));
    EXPECT_EQ(loaded.guiLang, saved.guiLang);
    EXPECT_EQ(loaded.installDir, saved.installDir);
    EXPECT_EQ(loaded.isDirectType, saved.isDirectType);
    EXPECT_EQ(loaded.clipboardLinkDisable, saved.clipboardLinkDisable);
    EXPECT_EQ(loaded.localUseDisable, saved.localUseDisable);
    EXPECT_EQ(loaded.blackOutDisable, saved.blackOutDisable);
    EXPECT_EQ(loaded.remotePrintDisable, saved.remotePrintDisable);
    EXPECT_EQ(loaded.virtualAudioDisable, saved.virtualAudioDisable);
    EXPECT_EQ(loaded.usbRedirectEnable, saved.usbRedirectEnable);
    EXPECT_EQ(loaded.smartCardEnable, saved.smartCardEnable);
    EXPECT_EQ(loaded.simpleSignOn, saved.simpleSignOn);
    EXPECT_EQ(loaded.updateMode, 1) << "any non-zero mode reads back as 1";
    EXPECT_EQ(loaded.updateUrl, saved.updateUrl);
    EXPECT_EQ(loaded.updateWeek, -1);
    EXPECT_EQ(loaded.updateTime, -2147483647 - 1);

    // Defaults survive a round trip too.
    ASSERT_TRUE(CKivoUpgradeInfo(nullptr).Save(platform));
    ASSERT_TRUE(loaded.Load(platform));
    ExpectDefaults(loaded);
}

TEST_F(UpgradeInfoTest, LoadDropsTextsLongerThanItsBuffer) {
    platform.SetRegistryString(hkcu, view, upgradeInfoKeyPath, u"InstallDir", std::u16string(2048, u'd'));
    platform.SetRegistryString(hkcu, view, upgradeInfoKeyPath, u"UpdateUrl", u"http://u");
    CKivoUpgradeInfo info(nullptr);
    ASSERT_TRUE(info.Load(platform));
    EXPECT_EQ(U8(info.installDir), "");
    EXPECT_EQ(U8(info.updateUrl), "http://u");
    EXPECT_EQ(Log(), LogLines("UpdateUrl : http://u\n"));
}

TEST_F(UpgradeInfoTest, LoadWithoutKeyChangesNothingAndLogsNothing) {
    CKivoUpgradeInfo info = NonDefaultRecord();
    EXPECT_FALSE(info.Load(platform));
    EXPECT_EQ(info.guiLang, 99);
    EXPECT_EQ(U8(info.installDir), "D:\\old");
    EXPECT_TRUE(info.isDirectType);
    EXPECT_FALSE(info.simpleSignOn);
    EXPECT_EQ(Log(), "");
}

TEST_F(UpgradeInfoTest, LoadResetsFieldsWhoseValuesAreMissing) {
    platform.SetRegistryDword(hkcu, view, upgradeInfoKeyPath, u"ExeType", 2);
    CKivoUpgradeInfo info = NonDefaultRecord();
    info.isDirectType = false;
    ASSERT_TRUE(info.Load(platform));
    EXPECT_TRUE(info.isDirectType);
    info.isDirectType = false;
    ExpectDefaults(info);
    EXPECT_EQ(Log(), LogLines("Type : Standalone\n"));
}

TEST_F(UpgradeInfoTest, SaveStopsAtTheFirstValueThatCannotBeSet) {
    struct Case {
        sim::SimCall call;
        std::u16string target;
        std::size_t valuesWritten;
    };
    const std::vector<Case> cases = {
        {sim::SimCall::CreateKey, std::u16string(upgradeInfoKeyPath), 0},
        {sim::SimCall::SetValue, u"GUILang", 0},
        {sim::SimCall::SetValue, u"SimpleSignOn", 9},
        {sim::SimCall::SetValue, u"UpdateTime", 14},
    };
    const CInstalledModule module = test::EarlierDirectRelease();
    for (const Case& c : cases) {
        SCOPED_TRACE(U8(c.target));
        platform.DeleteRegistryTree(hkcu, view, upgradeInfoKeyPath);
        platform.ClearFaults();
        platform.AddFault(c.call, c.target, winerror::AccessDenied);
        const std::string logBefore = Log();

        EXPECT_FALSE(CKivoUpgradeInfo(&module).Save(platform));
        EXPECT_EQ(platform.RegistryValueNames(hkcu, view, upgradeInfoKeyPath).size(), c.valuesWritten);
        EXPECT_EQ(Log(), logBefore) << "no read-back after a failure";
    }
}

TEST_F(UpgradeInfoTest, DeleteRemovesTheKey) {
    ASSERT_TRUE(CKivoUpgradeInfo(nullptr).Save(platform));
    EXPECT_EQ(DeleteUpgradeInfo(platform), winerror::Success);
    EXPECT_FALSE(platform.RegistryKeyExists(hkcu, view, upgradeInfoKeyPath));
    EXPECT_NE(DeleteUpgradeInfo(platform), winerror::Success);
}

}  // namespace
}  // namespace kivo
