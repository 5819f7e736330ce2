/*
 * Tests for CCommandLine parsing: the switches, the /L language, /NORESTART, NAME=value overrides,
 * the arguments passed on to the package, and quotedArguments, which repeats every argument for
 * the second-run command. QuoteArgument's escaping is tested on its own. Parse forwards to
 * test::ParseArguments, and PassedOn joins otherArguments with a leading blank, so an empty list
 * gives "".
 */
#include <gtest/gtest.h>

#include "core/CommandLine.h"
#include "tests/unit/TestSupport.h"

namespace kivo {
namespace {

using test::U8;

CCommandLine Parse(std::vector<std::u16string> arguments) { return test::ParseArguments(std::move(arguments)); }

// The arguments passed on to the package, each behind a blank.
std::string PassedOn(const CCommandLine& commandLine) {
    std::string text;
    for (const std::u16string& argument : commandLine.otherArguments) text += " " + U8(argument);
    return text;
}

// With no arguments, quotedArguments is empty and Override returns nullptr for any property name.
TEST(CommandLine, NoArgumentsKeepsEveryDefault) {
    const CCommandLine commandLine = Parse({});
    EXPECT_FALSE(commandLine.quiet);
    EXPECT_FALSE(commandLine.postRebootProc);
    EXPECT_EQ(commandLine.setupLanguage, 0);
    EXPECT_EQ(commandLine.serverType, std::nullopt);
    EXPECT_TRUE(commandLine.otherArguments.empty());
    EXPECT_EQ(U8(commandLine.quotedArguments), "");
    EXPECT_TRUE(commandLine.overrides.empty());
    EXPECT_EQ(commandLine.Override(u"INSTALLDIR"), nullptr);
}

// Switches match exactly, so "/q" and "/d" are not switches and are passed on. /D and /S select
// Direct, /M and /E Managed, and the later one wins. /L takes a decimal number, and a sign is
// accepted ("/L-5" gives -5). "/L" alone, "/Lxyz" and "/LANG" keep the earlier value and are not
// passed on either.
TEST(CommandLine, SwitchesAreCaseSensitiveAndTheLastOneWins) {
    struct Case {
        std::vector<std::u16string> arguments;
        bool quiet;
        bool postRebootProc;
        std::optional<ServerType> serverType;
        int setupLanguage;
        std::string passedOn;
    };
    // none, direct and managed are shorthands for the expected serverType.
    constexpr std::optional<ServerType> none, direct = ServerType::Direct, managed = ServerType::Managed;
    const std::vector<Case> cases = {
        {{u"/Q"}, true, false, none, 0, ""},
        {{u"/KIVOUPDATE"}, false, true, none, 0, ""},
        {{u"/D", u"/M"}, false, false, managed, 0, ""},
        {{u"/M", u"/S"}, false, false, direct, 0, ""},
        {{u"/E"}, false, false, managed, 0, ""},
        {{u"/q", u"/d"}, false, false, none, 0, " /q /d"},
        {{u"/L1041"}, false, false, none, 1041, ""},
        {{u"/L1041", u"/L1033"}, false, false, none, 1033, ""},
        {{u"/L"}, false, false, none, 0, ""},
        {{u"/Lxyz"}, false, false, none, 0, ""},
        {{u"/LANG"}, false, false, none, 0, ""},
        {{u"/L1041", u"/L"}, false, false, none, 1041, ""},
        {{u"/L-5"}, false, false, none, -5, ""},
    };
    for (const Case& c : cases) {
        const CCommandLine commandLine = Parse(c.arguments);
        // Names the failing case by its quoted arguments.
        SCOPED_TRACE(U8(commandLine.quotedArguments));
        EXPECT_EQ(commandLine.quiet, c.quiet);
        EXPECT_EQ(commandLine.postRebootProc, c.postRebootProc);
        EXPECT_EQ(commandLine.serverType, c.serverType);
        EXPECT_EQ(commandLine.setupLanguage, c.setupLanguage);
        EXPECT_EQ(PassedOn(commandLine), c.passedOn);
    }
}

// /NORESTART is read as a switch and also passed on to the package. The match is case-sensitive
// and whole-word: "/norestart", "/NoRestart" and "/NORESTARTX" only pass on.
TEST(CommandLine, NoRestartSetsItsFlagAndIsStillPassedOnToThePackage) {
    struct Case {
        std::vector<std::u16string> arguments;
        bool noRestart;
        std::string passedOn;
    };
    const std::vector<Case> cases = {
        {{u"/NORESTART"}, true, " /NORESTART"},
        {{u"/Q", u"/NORESTART", u"A=b"}, true, " /NORESTART A=b"},
        {{u"/norestart"}, false, " /norestart"},
        {{u"/NoRestart"}, false, " /NoRestart"},
        {{u"/NORESTARTX"}, false, " /NORESTARTX"},
    };
    for (const Case& c : cases) {
        const CCommandLine commandLine = Parse(c.arguments);
        SCOPED_TRACE(U8(commandLine.quotedArguments));
        EXPECT_EQ(commandLine.noRestart, c.noRestart);
        EXPECT_EQ(PassedOn(commandLine), c.passedOn);
    }
    // Repeated in the second-run command like every argument.
    EXPECT_EQ(U8(Parse({u"/NORESTART"}).quotedArguments), R"( "/NORESTART")");
}

// Every known property name in upper case becomes an override and is not passed on. KIVO_PRINTER
// appears twice, and the later "1" wins.
TEST(CommandLine, PropertyPrefixesFillTheirOverrideAndALaterOneWins) {
    const CCommandLine commandLine =
        Parse({u"INSTALLDIR=C:\\Apps", u"KIVO_CLIPBOARD_LINK=0", u"KIVO_LOCALUSE=1", u"KIVO_PRINTER=0",
               u"KIVO_AUDIO=1", u"KIVO_UOI=0", u"KIVO_CREDENTIAL=1", u"KIVO_SMARTCARD=0", u"KIVO_UPDATE=1",
               u"KIVO_UPDATE_URL=http://u/", u"KIVO_UPDATE_WEEK=3", u"KIVO_UPDATE_TIME=4", u"KIVO_PRINTER=1"});
    const std::vector<std::pair<std::u16string, std::string>> expected = {
        {u"INSTALLDIR", R"(C:\Apps)"},  {u"KIVO_CLIPBOARD_LINK", "0"}, {u"KIVO_LOCALUSE", "1"},
        {u"KIVO_PRINTER", "1"},         {u"KIVO_AUDIO", "1"},          {u"KIVO_UOI", "0"},
        {u"KIVO_CREDENTIAL", "1"},      {u"KIVO_SMARTCARD", "0"},      {u"KIVO_UPDATE", "1"},
        {u"KIVO_UPDATE_URL", "http://u/"}, {u"KIVO_UPDATE_WEEK", "3"}, {u"KIVO_UPDATE_TIME", "4"},
    };
    for (const auto& [property, value] : expected) {
        // Asserts first because Override returns nullptr for a missing property, which the next
        // line dereferences.
        ASSERT_NE(commandLine.Override(property), nullptr) << U8(property);
        EXPECT_EQ(U8(*commandLine.Override(property)), value);
    }
    EXPECT_TRUE(commandLine.otherArguments.empty());
}

TEST(CommandLine, EverythingElseIsPassedOnAsGiven) {
    // Lower case, no "=", nothing before "=", an empty argument: none is an override.
    const CCommandLine commandLine =
        Parse({u"installdir=X", u"=x", u"a=b=c", u"", u"REBOOT", u"INSTALLDIR", u"say \"hi\"=1"});
    // Only the known property names count, so "a=b=c" and "say \"hi\"=1" are also passed on
    // unchanged and in their original order.
    EXPECT_EQ(commandLine.otherArguments,
              (std::vector<std::u16string>{u"installdir=X", u"=x", u"a=b=c", u"", u"REBOOT", u"INSTALLDIR",
                                           u"say \"hi\"=1"}));
    EXPECT_TRUE(commandLine.overrides.empty());
    // An empty value is still an override, and a value keeps its quotes and backslashes.
    const CCommandLine empty = Parse({u"INSTALLDIR=", u"KIVO_UPDATE_URL=\\\\srv\\\"x\"\\"});
    // "INSTALLDIR=" gives an override holding an empty text, not a missing one.
    ASSERT_NE(empty.Override(u"INSTALLDIR"), nullptr);
    EXPECT_EQ(U8(*empty.Override(u"INSTALLDIR")), "");
    EXPECT_EQ(U8(*empty.Override(u"KIVO_UPDATE_URL")), R"(\\srv\"x"\)");
}

// Each argument gets a leading blank and double quotes, even an empty one, which becomes ` ""`.
TEST(CommandLine, QuotedArgumentsRepeatEveryArgument) {
    EXPECT_EQ(U8(Parse({u"/Q", u"INSTALLDIR=C:\\x"}).quotedArguments), R"( "/Q" "INSTALLDIR=C:\x")");
    EXPECT_EQ(U8(Parse({u""}).quotedArguments), R"( "")");
    EXPECT_EQ(U8(Parse({u"/Q", u"/M"}).quotedArguments), R"( "/Q" "/M")");
}

// Backslashes are doubled only before a quote, including the closing quote that QuoteArgument
// adds. So "C:\dir\" ends in `\\"`, and "a\\\"b" (two backslashes, a quote) becomes four
// backslashes plus `\"`. Backslashes elsewhere, as in "C:\dir\file", stay single, so the Windows
// argument rules give back the original text.
TEST(CommandLine, QuotingSurvivesWindowsArgumentParsing) {
    struct Case {
        std::u16string argument;
        std::string quoted;
    };
    const std::vector<Case> cases = {
        {u"plain", R"("plain")"},
        {u"with space", R"("with space")"},
        {u"C:\\dir\\file", R"("C:\dir\file")"},
        {u"", R"("")"},
        {u"C:\\dir\\", R"("C:\dir\\")"},
        {u"\\", R"("\\")"},
        {u"say \"hi\"", R"("say \"hi\"")"},
        {u"a\\\"b", R"("a\\\"b")"},
        {u"a\\\\\"b", R"("a\\\\\"b")"},
        {u"INSTALLDIR=\"C:\\x y\\\"", R"("INSTALLDIR=\"C:\x y\\\"")"},
    };
    for (const Case& c : cases) EXPECT_EQ(U8(QuoteArgument(c.argument)), c.quoted) << U8(c.argument);
}

}  // namespace
}  // namespace kivo
