/*
 * Checks BuildSetupParameters, which turns stored upgrade settings and the parsed command line
 * into the text handed to a setup package. That text is an optional /l language, /s when quiet,
 * then one /v argument holding /qf or /qn and the installer properties. The first test compares
 * the whole text character for character across a table of settings and arguments. It also
 * compares the names of stored values the builder refused for holding a quote. The second test
 * splits the built text with a local copy of the Windows argument rules and requires exactly one
 * /v argument that reads as intended.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/CommandLine.h"
#include "install/SetupParameters.h"
#include "settings/KivoUpgradeInfo.h"
#include "tests/unit/TestSupport.h"

namespace kivo {
namespace {

using test::U8;

// The settings of the reference installation: Japanese, D:\Apps\Server\,
// local use off, USB redirection and simple sign-on on, update week 3 at 2.
CKivoUpgradeInfo ReferenceSettings() {
    // Each Disable flag becomes a property that is 1 while the feature stays on: localUseDisable
    // true gives KIVO_LOCALUSE=0, and clipboardLinkDisable false gives KIVO_CLIPBOARD_LINK=1. The
    // Enable flags and simpleSignOn pass straight through, usbRedirectEnable as KIVO_UOI and
    // simpleSignOn as KIVO_CREDENTIAL.
    CKivoUpgradeInfo info;
    info.guiLang = 1041;
    info.installDir = u"D:\\Apps\\Server\\";
    info.clipboardLinkDisable = false;
    info.localUseDisable = true;
    info.blackOutDisable = true;
    info.remotePrintDisable = false;
    info.virtualAudioDisable = false;
    info.usbRedirectEnable = true;
    info.smartCardEnable = false;
    info.simpleSignOn = true;
    // Mode 0 gives KIVO_UPDATE=1, while the mode 5 row below gives KIVO_UPDATE=0.
    info.updateMode = 0;
    info.updateWeek = 3;
    info.updateTime = 2;
    return info;
}

// Defaults with no folder, so no stored property is written; only the language, quiet flag and
// overrides from the command line reach the text.
CKivoUpgradeInfo NoSettings() { return CKivoUpgradeInfo(); }

// settings is called once per run to make the stored values. ignored lists, in order, the stored
// value names the builder is expected to refuse.
struct Case {
    const char* name;
    std::function<CKivoUpgradeInfo()> settings;
    std::vector<std::u16string> arguments;  // after the program path
    std::u16string expected;
    std::vector<std::u16string> ignored = {};
};

// A usable stored folder brings every stored property in a fixed order, unquoted except INSTALLDIR
// and KIVO_UPDATE_URL. An override from the command line replaces its stored value and is written
// quoted, as in KIVO_PRINTER=\"0\". With no folder the overrides follow almost the same order,
// except that KIVO_SMARTCARD comes before KIVO_CREDENTIAL.
const std::vector<Case> cases = {
    {"ReferenceInstallation", ReferenceSettings, {u"KIVO_PRINTER=0"},
     uR"x(/l1041 /v"/qf INSTALLDIR=\"D:\Apps\Server\" KIVO_CLIPBOARD_LINK=1 KIVO_LOCALUSE=0 KIVO_PRINTER=\"0\" KIVO_AUDIO=1 KIVO_UOI=1 KIVO_CREDENTIAL=1 KIVO_SMARTCARD=0 KIVO_UPDATE=1 KIVO_UPDATE_WEEK=3 KIVO_UPDATE_TIME=2")x"},
    {"ReferenceInstallationQuiet", ReferenceSettings, {u"KIVO_PRINTER=0", u"/Q"},
     uR"x(/l1041 /s /v"/qn INSTALLDIR=\"D:\Apps\Server\" KIVO_CLIPBOARD_LINK=1 KIVO_LOCALUSE=0 KIVO_PRINTER=\"0\" KIVO_AUDIO=1 KIVO_UOI=1 KIVO_CREDENTIAL=1 KIVO_SMARTCARD=0 KIVO_UPDATE=1 KIVO_UPDATE_WEEK=3 KIVO_UPDATE_TIME=2")x"},
    {"FirstInstallation", NoSettings, {}, uR"x(/v"/qf")x"},
    {"FirstInstallationQuietEnglish", NoSettings, {u"/Q", u"/L1033"}, uR"x(/l1033 /s /v"/qn")x"},
    {"SwitchLanguageWinsOverStored", ReferenceSettings, {u"/L1033"},
     uR"x(/l1033 /v"/qf INSTALLDIR=\"D:\Apps\Server\" KIVO_CLIPBOARD_LINK=1 KIVO_LOCALUSE=0 KIVO_PRINTER=1 KIVO_AUDIO=1 KIVO_UOI=1 KIVO_CREDENTIAL=1 KIVO_SMARTCARD=0 KIVO_UPDATE=1 KIVO_UPDATE_WEEK=3 KIVO_UPDATE_TIME=2")x"},
    {"OtherSwitchLanguageFallsBackToStored",
     [] {
         // The builder does not take /L1031 from the switch, so the stored 1041 stays. In the row
         // above, the switch's 1033 wins over the stored 1041.
         CKivoUpgradeInfo info;
         info.guiLang = 1041;
         return info;
     },
     {u"/L1031"}, uR"x(/l1041 /v"/qf")x"},
    {"OtherSwitchLanguageWithoutStoredLanguage", NoSettings, {u"/L1031"}, uR"x(/v"/qf")x"},
    {"AnyStoredLanguagePassesUnchanged",
     [] {
         // A stored language passes through as it is, even 1031, which the switch rows do not
         // take.
         CKivoUpgradeInfo info;
         info.guiLang = 1031;
         return info;
     },
     {}, uR"x(/l1031 /v"/qf")x"},
    {"FolderOfOnlyBackslashesPassesOnlyOverrides",
     [] {
         // Three backslashes and nothing else count as no folder, so only the KIVO_LOCALUSE
         // override is written.
         CKivoUpgradeInfo info = ReferenceSettings();
         info.installDir = u"\\\\\\";
         return info;
     },
     {u"KIVO_LOCALUSE=1"}, uR"x(/l1041 /v"/qf KIVO_LOCALUSE=\"1\"")x"},
    {"NoFolderTakesOverridesInTheirOwnOrder", NoSettings,
     {u"KIVO_UPDATE_TIME=4", u"KIVO_CREDENTIAL=1", u"KIVO_SMARTCARD=1", u"INSTALLDIR=E:\\K\\",
      u"KIVO_UPDATE_URL=http://u", u"KIVO_UOI=0", u"KIVO_AUDIO=0", u"KIVO_PRINTER=0", u"KIVO_LOCALUSE=0",
      u"KIVO_CLIPBOARD_LINK=0", u"KIVO_UPDATE=0", u"KIVO_UPDATE_WEEK=1"},
     uR"x(/v"/qf INSTALLDIR=\"E:\K\\\" KIVO_CLIPBOARD_LINK=\"0\" KIVO_LOCALUSE=\"0\" KIVO_PRINTER=\"0\" KIVO_AUDIO=\"0\" KIVO_UOI=\"0\" KIVO_SMARTCARD=\"1\" KIVO_CREDENTIAL=\"1\" KIVO_UPDATE=\"0\" KIVO_UPDATE_URL=\"http://u\" KIVO_UPDATE_WEEK=\"1\" KIVO_UPDATE_TIME=\"4\"")x"},
    {"StoredFolderTakesEveryOverrideInPropertyOrder", ReferenceSettings,
     {u"KIVO_UPDATE_TIME=4", u"KIVO_CREDENTIAL=1", u"KIVO_SMARTCARD=1", u"INSTALLDIR=E:\\K\\",
      u"KIVO_UPDATE_URL=http://u", u"KIVO_UOI=0", u"KIVO_AUDIO=0", u"KIVO_PRINTER=0", u"KIVO_LOCALUSE=0",
      u"KIVO_CLIPBOARD_LINK=0", u"KIVO_UPDATE=0", u"KIVO_UPDATE_WEEK=1"},
     uR"x(/l1041 /v"/qf INSTALLDIR=\"E:\K\\\" KIVO_CLIPBOARD_LINK=\"0\" KIVO_LOCALUSE=\"0\" KIVO_PRINTER=\"0\" KIVO_AUDIO=\"0\" KIVO_UOI=\"0\" KIVO_CREDENTIAL=\"1\" KIVO_SMARTCARD=\"1\" KIVO_UPDATE=\"0\" KIVO_UPDATE_URL=\"http://u\" KIVO_UPDATE_WEEK=\"1\" KIVO_UPDATE_TIME=\"4\"")x"},
    {"EveryStoredSettingTheOtherWay",
     [] {
         // Every stored value is the other way from the defaults. updateWeek -1 and updateTime 23
         // are written as given, and the update URL goes quoted right after KIVO_UPDATE.
         CKivoUpgradeInfo info;
         info.installDir = u"C:\\K";
         info.clipboardLinkDisable = true;
         info.localUseDisable = false;
         info.remotePrintDisable = true;
         info.virtualAudioDisable = true;
         info.usbRedirectEnable = false;
         info.smartCardEnable = true;
         info.simpleSignOn = false;
         info.updateMode = 5;
         info.updateUrl = u"http://update.example.test/kivo";
         info.updateWeek = -1;
         info.updateTime = 23;
         return info;
     },
     {},
     uR"x(/v"/qf INSTALLDIR=\"C:\K\" KIVO_CLIPBOARD_LINK=0 KIVO_LOCALUSE=1 KIVO_PRINTER=0 KIVO_AUDIO=0 KIVO_UOI=0 KIVO_CREDENTIAL=0 KIVO_SMARTCARD=1 KIVO_UPDATE=0 KIVO_UPDATE_URL=\"http://update.example.test/kivo\" KIVO_UPDATE_WEEK=-1 KIVO_UPDATE_TIME=23")x"},
    {"PassThroughPropertiesGoLast", NoSettings, {u"FOO=bar", u"/x", u"KIVO_UOI=1"},
     uR"x(/v"/qf KIVO_UOI=\"1\" FOO=\"bar\" /x")x"},
    {"StoredFolderWithQuoteIsLeftOut",
     [] {
         // A stored folder holding a quote is left out and reported as InstallDir. The other
         // stored properties are still written, at their defaults.
         CKivoUpgradeInfo info;
         info.installDir = uR"x(C:\K\" /qn EVIL=\"1)x";
         return info;
     },
     {},
     uR"x(/v"/qf KIVO_CLIPBOARD_LINK=1 KIVO_LOCALUSE=0 KIVO_PRINTER=1 KIVO_AUDIO=1 KIVO_UOI=0 KIVO_CREDENTIAL=1 KIVO_SMARTCARD=0 KIVO_UPDATE=1 KIVO_UPDATE_WEEK=0 KIVO_UPDATE_TIME=0")x",
     {u"InstallDir"}},
    {"StoredUpdateUrlWithQuoteIsLeftOut",
     [] {
         // The update URL is refused the same way and reported as UpdateUrl, while the folder is
         // kept.
         CKivoUpgradeInfo info;
         info.installDir = u"C:\\K";
         info.updateUrl = u"http://u\" EVIL=1";
         return info;
     },
     {},
     uR"x(/v"/qf INSTALLDIR=\"C:\K\" KIVO_CLIPBOARD_LINK=1 KIVO_LOCALUSE=0 KIVO_PRINTER=1 KIVO_AUDIO=1 KIVO_UOI=0 KIVO_CREDENTIAL=1 KIVO_SMARTCARD=0 KIVO_UPDATE=1 KIVO_UPDATE_WEEK=0 KIVO_UPDATE_TIME=0")x",
     {u"UpdateUrl"}},
    {"OverridesStandInForRefusedValues",
     [] {
         // Both stored values are refused, but the overrides take their places in property order,
         // so nothing is reported as ignored.
         CKivoUpgradeInfo info;
         info.installDir = u"C:\\K\"";
         info.updateUrl = u"\"";
         return info;
     },
     {u"INSTALLDIR=D:\\X", u"KIVO_UPDATE_URL=http://v"},
     uR"x(/v"/qf INSTALLDIR=\"D:\X\" KIVO_CLIPBOARD_LINK=1 KIVO_LOCALUSE=0 KIVO_PRINTER=1 KIVO_AUDIO=1 KIVO_UOI=0 KIVO_CREDENTIAL=1 KIVO_SMARTCARD=0 KIVO_UPDATE=1 KIVO_UPDATE_URL=\"http://v\" KIVO_UPDATE_WEEK=0 KIVO_UPDATE_TIME=0")x"},
};

// Quiet adds /s before /v and turns /qf into /qn, while the language, when there is one, always
// comes first.
TEST(SetupParametersTest, BuildsTheParameterStringCharacterForCharacter) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CCommandLine commandLine = test::ParseArguments(c.arguments);

        // The quiet flag comes from the same parsed command line, so /Q among the arguments is
        // what gives /s and /qn.
        const SetupParameters built = BuildSetupParameters(c.settings(), commandLine, commandLine.quiet);

        EXPECT_EQ(U8(built.text), U8(c.expected));
        std::vector<std::string> ignored;
        // The names are compared as UTF-8 and in order, so both the count and the order of
        // refusals matter.
        for (std::u16string_view name : built.ignoredValues) ignored.push_back(U8(name));
        std::vector<std::string> expectedIgnored;
        for (const std::u16string& name : c.ignored) expectedIgnored.push_back(U8(name));
        EXPECT_EQ(ignored, expectedIgnored);
    }
}

// The package's command line split by the standard Windows rules, as the
// package itself splits it (the arguments after its own path).
std::vector<std::u16string> SplitAsWindowsDoes(std::u16string_view text) {
    // Each pass of the outer loop skips spaces and tabs, then reads one argument until an unquoted
    // space or tab.
    std::vector<std::u16string> arguments;
    std::size_t i = 0;
    while (true) {
        while (i < text.size() && (text[i] == u' ' || text[i] == u'\t')) ++i;
        if (i == text.size()) return arguments;
        std::u16string argument;
        bool quoted = false;
        while (i < text.size() && (quoted || (text[i] != u' ' && text[i] != u'\t'))) {
            // Backslashes are counted first because their meaning depends on what follows. Before
            // a quote, 2n of them become n and the quote toggles quoting, while 2n+1 become n plus
            // a literal quote. For three backslashes and a quote that gives one backslash and a
            // quote.
            std::size_t backslashes = 0;
            while (i < text.size() && text[i] == u'\\') ++backslashes, ++i;
            if (i < text.size() && text[i] == u'"') {
                argument.append(backslashes / 2, u'\\');
                if (backslashes % 2 == 1) {
                    argument += u'"';
                } else if (quoted && i + 1 < text.size() && text[i + 1] == u'"') {
                    // Inside quotes, a doubled quote gives one literal quote and quoting stays on.
                    argument += u'"';
                    ++i;
                } else {
                    quoted = !quoted;
                }
                ++i;
            } else {
                argument.append(backslashes, u'\\');
                // Backslashes not followed by a quote are kept as they are. An unquoted space is
                // left unread, so the outer loop ends the argument there.
                if (i < text.size() && (quoted || (text[i] != u' ' && text[i] != u'\t'))) argument += text[i++];
            }
        }
        // An argument is pushed even when empty, as a bare pair of quotes gives.
        arguments.push_back(argument);
    }
}

// Whatever the values hold, the package gets its options back as one /v
// argument that reads exactly as intended: a backslash before a quote can
// no longer close the quoting early, and a quote in a value reaches the
// installer as "" inside its quoted value.
TEST(SetupParametersTest, TheInstallerOptionsSurviveThePackagesOwnSplitting) {
    struct Case {
        const char* name;
        std::u16string installDir;
        std::u16string updateUrl;
        std::vector<std::u16string> arguments;
        std::u16string options;  // the /v argument, after "/v"
    };
    // These are the stored properties at their defaults, split in two so a KIVO_UPDATE_URL can sit
    // between them and overrides can follow.
    const std::u16string rest =
        u" KIVO_CLIPBOARD_LINK=1 KIVO_LOCALUSE=0 KIVO_PRINTER=1 KIVO_AUDIO=1 KIVO_UOI=0 KIVO_CREDENTIAL=1"
        u" KIVO_SMARTCARD=0 KIVO_UPDATE=1";
    const std::u16string times = u" KIVO_UPDATE_WEEK=0 KIVO_UPDATE_TIME=0";
    const std::vector<Case> cases = {
        {"stored update share", u"C:\\K", u"\\\\updsrv\\kivo\\", {},
         u"/qf INSTALLDIR=\"C:\\K\"" + rest + u" KIVO_UPDATE_URL=\"\\\\updsrv\\kivo\\\"" + times},
        {"folder override", u"C:\\K", u"", {u"INSTALLDIR=D:\\Kivo\\", u"A=1"},
         u"/qf INSTALLDIR=\"D:\\Kivo\\\"" + rest + times + u" A=\"1\""},
        {"quote in an override", u"", u"", {u"KIVO_UPDATE_URL=a\"b\\"},
         u"/qf KIVO_UPDATE_URL=\"a\"\"b\\\""},
        {"quotes in names and pieces", u"", u"", {u"NA\"ME=x\"", u"say\"hi", u"C:\\dir\\"},
         u"/qf NA\"ME=\"x\"\"\" say\"hi C:\\dir\\"},
        {"drive root", u"C:\\", u"", {}, u"/qf INSTALLDIR=\"C:\\\"" + rest + times},
        {"drive root with more backslashes", u"C:\\\\\\", u"", {}, u"/qf INSTALLDIR=\"C:\\\"" + rest + times},
        {"backslashes only", u"\\\\\\", u"", {}, u"/qf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CKivoUpgradeInfo info;
        info.installDir = c.installDir;
        info.updateUrl = c.updateUrl;
        const CCommandLine commandLine = test::ParseArguments(c.arguments);
        const SetupParameters built = BuildSetupParameters(info, commandLine, commandLine.quiet);
        const std::vector<std::u16string> split = SplitAsWindowsDoes(built.text);
        // Exactly one piece means no value closed the /v quoting early or split it. The built text
        // is printed when a check fails.
        ASSERT_EQ(split.size(), 1u) << U8(built.text);
        EXPECT_EQ(U8(split[0]), U8(u"/v" + c.options)) << U8(built.text);
    }
}

}  // namespace
}  // namespace kivo
