/*
 * Tests for the application object over a simulated platform: how it splits the program path,
 * which start-up faults end a run, how catalogue messages are looked up, and how the box language
 * and Windows bitness are chosen. Each case builds a fresh sim::SimPlatform, changes one field,
 * then constructs CKivoServerInstallApp or calls RunProgram on it and checks the app's fields or
 * the platform's console, files and mutexes.
 */
#include <gtest/gtest.h>

#include "app/RunFlow.h"
#include "core/Footprint.h"
#include "core/KivoServerInstallApp.h"
#include "tests/unit/TestSupport.h"

namespace kivo {
namespace {

using test::U8;

// The folder keeps its trailing backslash. The base name drops only the text after the last dot of
// the name, so "kivo.server.install.exe" gives "kivo.server.install" and "setup" stays whole. A
// dot in the folder ("a.b") is not taken for the extension.
TEST(App, SplitsTheProgramPathIntoFolderAndName) {
    struct Case {
        std::u16string path;
        std::string folder;
        std::string name;
        std::string baseName;  // names the run log
    };
    const std::vector<Case> cases = {
        {u"C:\\dist\\upgrade.exe", R"(C:\dist\)", "upgrade.exe", "upgrade"},
        {u"C:\\dist\\setup", R"(C:\dist\)", "setup", "setup"},
        {u"D:\\a.b\\kivo_server_install.exe", R"(D:\a.b\)", "kivo_server_install.exe", "kivo_server_install"},
        {u"C:\\dist\\kivo.server.install.exe", R"(C:\dist\)", "kivo.server.install.exe", "kivo.server.install"},
    };
    for (const Case& c : cases) {
        sim::SimPlatform platform;
        platform.moduleFileName = c.path;
        const CKivoServerInstallApp app(platform);
        EXPECT_EQ(U8(app.programFolder), c.folder);
        EXPECT_EQ(U8(app.programName), c.name);
        EXPECT_EQ(U8(app.programBaseName), c.baseName);
        // Constructing the app is enough to write the "<name> start." line.
        EXPECT_EQ(U8(platform.console), c.name + " start.\n");
    }
}

TEST(App, StartUpFailuresEndTheRunBeforeAnythingElse) {
    struct Case {
        const char* what;
        void (*breakIt)(sim::SimPlatform&);
    };
    // "C:\" (3) + 252 + "\a.exe" (6) is 261 characters, one past 260. The last case is "C:\" + 256
    // = 259 characters, so the whole path fits, but its file name part alone is 256 characters.
    const std::vector<Case> cases = {
        {"no module handle", [](sim::SimPlatform& p) { p.moduleHandle = false; }},
        {"dialog support fails", [](sim::SimPlatform& p) { p.dialogFrameworkInitialises = false; }},
        {"program path unreadable", [](sim::SimPlatform& p) { p.moduleFileName.clear(); }},
        {"program path cut at 260 characters",
         [](sim::SimPlatform& p) { p.moduleFileName = u"C:\\" + std::u16string(252, u'd') + u"\\a.exe"; }},
        {"file name part too long", [](sim::SimPlatform& p) { p.moduleFileName = u"C:\\" + std::u16string(256, u'n'); }},
    };
    for (const Case& c : cases) {
        sim::SimPlatform platform;
        c.breakIt(platform);
        // Each broken start-up must end with exit code 1 and the two failure lines, and leave
        // neither a run log nor the instance mutex, so the fault is caught before either is made.
        EXPECT_EQ(RunProgram(platform, {platform.moduleFileName, u"/Q"}), 1) << c.what;
        EXPECT_EQ(U8(platform.console), "Initialization is failed.\nAbormal end.\n") << c.what;
        EXPECT_FALSE(platform.FileExists(test::runLogPath)) << c.what;
        EXPECT_FALSE(platform.MutexExists(instanceMutexName)) << c.what;
    }
}

TEST(App, MessagesComeFromTheCatalogueInExactlyTheRequestedLanguage) {
    sim::SimPlatform platform;
    const CKivoServerInstallApp app(platform);
    // Inserts arguments into the message for the given language: here a text and a number.
    EXPECT_EQ(U8(app.GetMessageText(1033, 209, {u"X", -5})), "X uninstall abnormal end(-5)\n");
    EXPECT_EQ(U8(app.GetMessageText(1041, 200, {u"setup.exe"})),
              "既に起動されています。\nsetup.exeを終了します。\n");
    EXPECT_EQ(U8(app.GetMessageText(1033, 213, {u"V01L11", u"Direct Type"})),
              "V01L11 Server Type is \"Direct Type\".\n\nIt reboots when the installation ends.\n\n"
              "Is installation executed?\n");
    // An unknown message id, or a language with no catalogue such as 1031, gives an empty text;
    // there is no fallback to English.
    EXPECT_EQ(U8(app.GetMessageText(1033, 199)), "");
    EXPECT_EQ(U8(app.GetMessageText(1031, 200, {u"x"})), "");

    // A failed formatting call, here with code 87, also yields an empty text rather than an error.
    platform.AddFault(sim::SimCall::FormatCatalogueText, u"", 87);
    EXPECT_EQ(U8(app.GetMessageText(1033, 202)), "");
}

TEST(App, BoxesAreJapaneseOnlyForExactlyLocale1041) {
    // 0x10411 has 1041 in its low 16 bits, yet still gives 1033, so the whole LCID is compared; 0
    // and any other value also give 1033.
    const std::vector<std::pair<std::uint32_t, std::uint16_t>> cases = {
        {1041, 1041}, {1033, 1033}, {2057, 1033}, {0x10411, 1033}, {0, 1033}};
    for (const auto& [lcid, language] : cases) {
        sim::SimPlatform platform;
        platform.userLcid = lcid;
        EXPECT_EQ(CKivoServerInstallApp(platform).UserLanguage(), language) << lcid;
    }
}

TEST(App, AFailedBitnessQueryCountsAs64BitWindows) {
    struct Case {
        const char* query;
        std::optional<bool> wow64;
        WindowsBitness bitness;
    };
    const std::vector<Case> cases = {
        {"fails", std::nullopt, WindowsBitness::Bits64},
        {"64-bit", true, WindowsBitness::Bits64},
        {"32-bit", false, WindowsBitness::Bits32},
    };
    for (const Case& c : cases) {
        sim::SimPlatform platform;
        // nullopt models a failed query, which the app treats like a 64-bit answer.
        platform.wow64 = c.wow64;
        EXPECT_EQ(CKivoServerInstallApp(platform).Bitness(), c.bitness) << c.query;
    }
}

}  // namespace
}  // namespace kivo
