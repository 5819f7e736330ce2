// The simulated Windows itself: every other host test trusts these behaviours.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "install/SelectInstallerDialog.h"
#include "platform/sim/MessageFormatter.h"
#include "platform/sim/SimPlatform.h"
#include "tests/unit/Utf8.h"

namespace kivo::sim {
namespace {

// Short aliases for the two registry roots and the two registry views keep each simulated call
// below on one line.
constexpr auto HKLM = RegistryRoot::LocalMachine;
constexpr auto HKCU = RegistryRoot::CurrentUser;
constexpr auto V32 = RegistryView::Bits32;
constexpr auto V64 = RegistryView::Bits64;

// Each UTF-16 code unit is emitted low byte first, the same layout a registry string query hands
// back; u"ab" becomes {0x61, 0, 0x62, 0}. No terminator is added, so a caller that wants the NUL
// must include it in the view it passes.
std::vector<std::uint8_t> Utf16(std::u16string_view text) {
    std::vector<std::uint8_t> bytes;
    for (char16_t c : text) {
        bytes.push_back(static_cast<std::uint8_t>(c & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    return bytes;
}

// Copies each char as one byte. A string_view built with an explicit length keeps embedded NULs,
// which AppendToFile's test relies on.
std::vector<std::uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

// Each test gets a fresh SimPlatform, so registry contents, faults and traces never leak from one
// test into another.
class SimRegistryTest : public ::testing::Test {
protected:
    // A failed open is recorded as a non-fatal expectation and the test carries on with whatever
    // key OpenKey left in the out pointer.
    std::unique_ptr<RegistryKey> Open(RegistryRoot root, std::u16string_view path, RegistryView view,
                                      RegistryAccess access = RegistryAccess::Read) {
        std::unique_ptr<RegistryKey> key;
        EXPECT_EQ(sim.OpenKey(root, path, view, access, key), winerror::Success) << "open failed";
        return key;
    }

    SimPlatform sim;
};

// "abc" plus its terminator is 4 code units, which is 8 bytes. The 0xEE fill is a sentinel that
// shows whether the simulated call wrote anything it should not have.
TEST_F(SimRegistryTest, QueryValueKeepsTheByteSemanticsOfTheRealCall) {
    sim.SetRegistryString(HKLM, V32, u"Software\\Kivo", u"Name", u"abc");  // 8 bytes with NUL
    auto key = Open(HKLM, u"Software\\Kivo", V32);

    std::array<std::uint8_t, 16> buffer;
    buffer.fill(0xEE);
    // 7 is one byte short of the 8 needed. The call must report MoreData, report the needed size
    // back through size, and leave every buffer byte untouched.
    std::uint32_t size = 7;
    EXPECT_EQ(key->QueryValue(u"Name", buffer.data(), size), winerror::MoreData);
    EXPECT_EQ(size, 8u);
    for (auto byte : buffer) ASSERT_EQ(byte, 0xEE) << "buffer touched on MoreData";

    // With room to spare, size shrinks to the real data length of 8. Byte 8 is still checked to be
    // 0xEE, so the call neither pads nor adds a terminator past the stored data.
    size = 16;
    ASSERT_EQ(key->QueryValue(u"Name", buffer.data(), size), winerror::Success);
    EXPECT_EQ(size, 8u);
    EXPECT_EQ(std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + 8), Utf16(std::u16string(u"abc\0", 4)));
    EXPECT_EQ(buffer[8], 0xEE) << "nothing may be written behind the data";

    // Exactly the data length is the boundary case and must succeed, not report MoreData.
    size = 8;
    buffer.fill(0xEE);
    EXPECT_EQ(key->QueryValue(u"Name", buffer.data(), size), winerror::Success);
    EXPECT_EQ(size, 8u);
}

TEST_F(SimRegistryTest, UnterminatedStringComesBackWithoutAddedNul) {
    // The stored bytes are "ab" with no NUL. The query returns exactly those 4 bytes and leaves
    // bytes 4 and 5 as sentinel. The RegistryString helper still reads the stored value back as
    // "ab".
    sim.SetRegistryBytes(HKLM, V32, u"Software\\Kivo", u"Raw", RegistryType::String, Utf16(u"ab"));
    auto key = Open(HKLM, u"Software\\Kivo", V32);
    std::array<std::uint8_t, 8> buffer;
    buffer.fill(0xEE);
    std::uint32_t size = 8;
    ASSERT_EQ(key->QueryValue(u"Raw", buffer.data(), size), winerror::Success);
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(buffer[4], 0xEE);
    EXPECT_EQ(buffer[5], 0xEE);
    EXPECT_EQ(sim.RegistryString(HKLM, V32, u"Software\\Kivo", u"Raw"), u"ab");
}

TEST_F(SimRegistryTest, KeyPathsAndValueNamesIgnoreCase) {
    // The DWORD 0x01020304 must come back little-endian as {4, 3, 2, 1}. The path and the value
    // name are looked up in different case from how they were written.
    sim.SetRegistryDword(HKLM, V32, u"Software\\Kivo\\Server", u"Version", 0x01020304);
    auto key = Open(HKLM, u"SOFTWARE\\kivo\\server", V32);
    std::array<std::uint8_t, 4> buffer{};
    std::uint32_t size = 4;
    ASSERT_EQ(key->QueryValue(u"VERSION", buffer.data(), size), winerror::Success);
    EXPECT_EQ(buffer, (std::array<std::uint8_t, 4>{4, 3, 2, 1}));
    // size is still 4 from the previous call. A value name that does not exist gives FileNotFound.
    EXPECT_EQ(key->QueryValue(u"Missing", buffer.data(), size), winerror::FileNotFound);

    // A failed OpenKey must leave the out pointer null.
    std::unique_ptr<RegistryKey> none;
    EXPECT_EQ(sim.OpenKey(HKLM, u"Software\\Other", V32, RegistryAccess::Read, none), winerror::FileNotFound);
    EXPECT_EQ(none, nullptr);
}

TEST_F(SimRegistryTest, CurrentUserIsSharedAndLocalMachineSplitBetweenViews) {
    // A CurrentUser value written through the 32-bit view is visible through the 64-bit view.
    // LocalMachine keys exist only in the view they were made in.
    sim.SetRegistryString(HKCU, V32, u"Software\\Kivo", u"A", u"x");
    EXPECT_EQ(sim.RegistryString(HKCU, V64, u"Software\\Kivo", u"A"), u"x");

    sim.SetRegistryString(HKLM, V64, u"Software\\Kivo", u"A", u"y");
    EXPECT_FALSE(sim.RegistryKeyExists(HKLM, V32, u"Software\\Kivo"));
    std::unique_ptr<RegistryKey> key;
    EXPECT_EQ(sim.OpenKey(HKLM, u"Software\\Kivo", V32, RegistryAccess::Read, key), winerror::FileNotFound);

    // A subkey opens in its parent's view.
    sim.CreateRegistryKey(HKLM, V64, u"Software\\Kivo\\Sub");
    // A subkey opened from its parent resolves in the parent's 64-bit view. A "..\\" path does not
    // climb out to a key that exists only in the 32-bit view.
    auto parent = Open(HKLM, u"Software\\Kivo", V64);
    std::unique_ptr<RegistryKey> sub;
    EXPECT_EQ(parent->OpenSubKey(u"Sub", RegistryAccess::Read, sub), winerror::Success);
    sim.CreateRegistryKey(HKLM, V32, u"Software\\Only32\\Sub");
    EXPECT_EQ(parent->OpenSubKey(u"..\\Only32", RegistryAccess::Read, sub), winerror::FileNotFound);
}

TEST_F(SimRegistryTest, AccessRightsOfTheHandleAreEnforced) {
    sim.SetRegistryString(HKLM, V32, u"Software\\Kivo", u"A", u"x");
    const auto data = Utf16(u"z");

    // A handle opened for Read is refused when it tries to SetValue.
    auto reader = Open(HKLM, u"Software\\Kivo", V32, RegistryAccess::Read);
    EXPECT_EQ(reader->SetValue(u"A", RegistryType::String, data), winerror::AccessDenied);

    std::unique_ptr<RegistryKey> created;
    // CreateKey also makes the missing intermediate key "Software\\New". The handle it returns may
    // write, but a query through it is refused.
    ASSERT_EQ(sim.CreateKey(HKLM, u"Software\\New\\Deep", V32, created), winerror::Success);
    EXPECT_TRUE(sim.RegistryKeyExists(HKLM, V32, u"Software\\New"));
    EXPECT_EQ(created->SetValue(u"B", RegistryType::String, data), winerror::Success);
    std::uint32_t size = 0;
    EXPECT_EQ(created->QueryValue(u"B", nullptr, size), winerror::AccessDenied);
    // RegistryValue reads the store directly without a handle, which confirms the write through
    // the created handle landed.
    EXPECT_EQ(sim.RegistryValue(HKLM, V32, u"Software\\New\\Deep", u"B")->data, data);
}

TEST_F(SimRegistryTest, DeleteKeyTakesTheWholeTreeAndRefusesAbsentKeys) {
    // Deeper and the value under Sub both sit inside the tree that is deleted. Kivo2 shares the
    // name prefix but is a separate key.
    sim.CreateRegistryKey(HKLM, V32, u"Software\\Kivo\\Sub\\Deeper");
    sim.SetRegistryString(HKLM, V32, u"Software\\Kivo\\Sub", u"Name", u"x");
    sim.CreateRegistryKey(HKLM, V32, u"Software\\Kivo2");
    EXPECT_EQ(sim.DeleteKey(HKLM, u"Software\\Absent", V32), winerror::FileNotFound);

    // This handle is opened before its key's tree is deleted. A later write through it must fail
    // with the code the test expects for a vanished key.
    auto sub = Open(HKLM, u"Software\\Kivo\\Sub", V32, RegistryAccess::Write);
    // The delete path is given in lower case and still removes the whole subtree.
    EXPECT_EQ(sim.DeleteKey(HKLM, u"software\\kivo", V32), winerror::Success);
    EXPECT_FALSE(sim.RegistryKeyExists(HKLM, V32, u"Software\\Kivo"));
    EXPECT_FALSE(sim.RegistryKeyExists(HKLM, V32, u"Software\\Kivo\\Sub\\Deeper"));
    EXPECT_TRUE(sim.RegistryKeyExists(HKLM, V32, u"Software\\Kivo2")) << "a sibling sharing the prefix stays";
    EXPECT_EQ(sub->SetValue(u"A", RegistryType::Dword, Bytes("1234")), 1018u);
}

// RegCreateKeyEx as documented: every key that a call creates gets the call's
// options, an existing key keeps its own, and no stable key goes under a
// volatile one (1021), in which case nothing is created.
TEST_F(SimRegistryTest, CreatedKeysTakeTheCallsLifetime) {
    // All cases run on one platform, so keys made by earlier cases remain for later ones.
    // "Software\\Gone\\Child" is only created by the last case, after the refused case has checked
    // that it is absent.
    sim.CreateRegistryKey(HKLM, V32, u"Software\\Stable");
    sim.CreateVolatileRegistryKey(HKLM, V32, u"Software\\Gone");
    struct Case {
        const char* name;
        bool volatileCall;
        std::u16string path;
        WinError result;
        std::vector<std::pair<std::u16string, bool>> keys;  // path, volatile; {} when nothing is created
    };
    const std::vector<Case> cases = {
        {"volatile, parents missing", true, u"Software\\A\\B", winerror::Success,
         {{u"Software\\A", true}, {u"Software\\A\\B", true}}},
        {"volatile on an existing stable key", true, u"Software\\Stable", winerror::Success,
         {{u"Software\\Stable", false}}},
        {"volatile under a stable parent", true, u"Software\\Stable\\Leaf", winerror::Success,
         {{u"Software\\Stable", false}, {u"Software\\Stable\\Leaf", true}}},
        {"stable on an existing volatile key", false, u"Software\\Gone", winerror::Success,
         {{u"Software\\Gone", true}}},
        {"stable under a volatile parent", false, u"Software\\Gone\\Child\\Deeper", 1021, {}},
        {"volatile under a volatile parent", true, u"Software\\Gone\\Child", winerror::Success,
         {{u"Software\\Gone\\Child", true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<RegistryKey> key;
        // Each case chooses between the volatile and the stable creation call.
        const WinError result = c.volatileCall ? sim.CreateVolatileKey(HKLM, c.path, V32, key)
                                               : sim.CreateKey(HKLM, c.path, V32, key);
        EXPECT_EQ(result, c.result);
        // A key handle comes back exactly when the call reports Success.
        EXPECT_EQ(key != nullptr, result == winerror::Success);
        // The refused case gives no key list. Instead it checks that Gone\\Child, the first
        // missing level under the volatile parent, was not created, so a refused call leaves no
        // partial chain of keys.
        if (c.keys.empty()) {
            EXPECT_FALSE(sim.RegistryKeyExists(HKLM, V32, u"Software\\Gone\\Child"));
        }
        for (const auto& [path, isVolatile] : c.keys) {
            EXPECT_TRUE(sim.RegistryKeyExists(HKLM, V32, path));
            EXPECT_EQ(sim.RegistryKeyIsVolatile(HKLM, V32, path), isVolatile);
        }
    }
}

TEST_F(SimRegistryTest, ARestartDropsVolatileKeysWithTheirSubtreesAndMutexes) {
    // The set-up spans both roots and both views. It also includes a handle and two mutexes, so
    // the restart's effect on each can be checked.
    sim.SetRegistryString(HKLM, V32, u"Software\\Kept", u"A", u"x");
    sim.CreateVolatileRegistryKey(HKLM, V32, u"Software\\Gone\\Child");
    // The set-up helper creates the stable key "Set" below a volatile key, which the creation call
    // itself would refuse. The restart still removes it together with its volatile ancestor.
    sim.SetRegistryString(HKLM, V32, u"Software\\Gone\\Child\\Set", u"A", u"x");  // stable, by set-up only
    sim.CreateVolatileRegistryKey(HKCU, V32, u"Volatile Environment");
    sim.CreateVolatileRegistryKey(HKLM, V64, u"Software\\Kept\\Gone");
    // This handle is opened before the restart. Afterwards its key is gone and any write through
    // it fails.
    auto handle = Open(HKLM, u"Software\\Gone\\Child", V32, RegistryAccess::Write);
    sim.HoldMutexElsewhere(u"Elsewhere");
    WinError lastError = 0;
    // The handle "ours" is deliberately kept alive across the restart.
    auto ours = sim.CreateOwnedMutex(u"Ours", lastError);

    sim.SimulateRestart();

    // Every listed root, view and path must be gone after the restart: volatile keys in both roots
    // and in the 64-bit view, and the stable key below a volatile one.
    for (const auto& [root, view, path] : std::vector<std::tuple<RegistryRoot, RegistryView, std::u16string>>{
             {HKLM, V32, u"Software\\Gone"}, {HKLM, V32, u"Software\\Gone\\Child\\Set"},
             {HKCU, V32, u"Volatile Environment"}, {HKLM, V64, u"Software\\Kept\\Gone"}}) {
        EXPECT_FALSE(sim.RegistryKeyExists(root, view, path)) << test::ToUtf8(path);
    }
    // The stable value in the stable key survives the restart.
    EXPECT_TRUE(sim.RegistryString(HKLM, V32, u"Software\\Kept", u"A"));
    EXPECT_EQ(handle->SetValue(u"A", RegistryType::Dword, Bytes("1234")), 1018u) << "the key is gone";
    // The restart removes mutexes held elsewhere as well as those the test created itself.
    EXPECT_FALSE(sim.MutexExists(u"Elsewhere"));
    EXPECT_FALSE(sim.MutexExists(u"Ours"));

    // A handle of a process that ended with the restart does not count for
    // the name taken again after it.
    auto again = sim.CreateOwnedMutex(u"Ours", lastError);
    // Creating "Ours" after the restart reports Success, not AlreadyExists. Resetting the handle
    // kept from before the restart must not remove the new mutex.
    EXPECT_EQ(lastError, winerror::Success);
    ours.reset();
    EXPECT_TRUE(sim.MutexExists(u"Ours"));
}

TEST(SimFaultTest, FaultsHitTheirTargetUntilCleared) {
    // A fault is keyed by call kind and target, and the target matches regardless of case. Calls
    // that take no target use an empty target. The number given to AddFault comes back as the
    // call's error.
    SimPlatform sim;
    sim.CreateRegistryKey(HKLM, V32, u"Software\\Kivo\\Sub");
    sim.SetRegistryString(HKLM, V32, u"Software\\Kivo", u"Name", u"x");
    // This fault is hit both by OpenSubKey("Sub") relative to its parent and by the absolute
    // OpenKey call. The fault therefore applies to the full key path, not to the argument exactly
    // as passed.
    sim.AddFault(SimCall::OpenKey, u"SOFTWARE\\kivo\\sub", 5);
    sim.AddFault(SimCall::QueryValue, u"name", 8);
    sim.AddFault(SimCall::CreateMutex, u"Kivo", 6);
    sim.AddFault(SimCall::AppendToFile, u"c:\\SETUP\\log.txt", 5);
    sim.AddFault(SimCall::StartProgram, u"c:\\SETUP\\setup.exe", 2);
    sim.AddFault(SimCall::ExpandEnvironment, u"", 8);
    sim.AddFault(SimCall::FormatCatalogueText, u"", 8);
    sim.AddFault(SimCall::CurrentDirectory, u"", 8);

    // Running two rounds shows that a fault fires on every call until ClearFaults, not only on the
    // first call.
    for (int round = 0; round < 2; ++round) {  // every time, not once
        std::unique_ptr<RegistryKey> key;
        // The parent Software\\Kivo carries no fault, so it must open normally.
        ASSERT_EQ(sim.OpenKey(HKLM, u"Software\\Kivo", V32, RegistryAccess::Read, key), winerror::Success);
        std::unique_ptr<RegistryKey> sub;
        EXPECT_EQ(key->OpenSubKey(u"Sub", RegistryAccess::Read, sub), 5u);
        EXPECT_EQ(sim.OpenKey(HKLM, u"Software\\Kivo\\Sub", V32, RegistryAccess::Read, sub), 5u);
        EXPECT_EQ(sub, nullptr);
        std::uint8_t buffer[16];
        std::uint32_t size = sizeof buffer;
        EXPECT_EQ(key->QueryValue(u"Name", buffer, size), 8u);

        WinError lastError = 0;
        // A faulted mutex creation returns no handle and puts the fault number in lastError.
        EXPECT_EQ(sim.CreateOwnedMutex(u"Kivo", lastError), nullptr);
        EXPECT_EQ(lastError, 6u);
        EXPECT_FALSE(sim.AppendToFile(u"C:\\setup\\log.txt", Bytes("x")));
        // A different file in the same folder is not affected by the fault.
        EXPECT_TRUE(sim.AppendToFile(u"C:\\setup\\other.txt", Bytes("x")));

        // The file name is matched regardless of case. The failed launch returns the fault number
        // and no process.
        const auto launch = sim.StartProgram({u"open", u"C:\\setup\\SETUP.EXE", u"/s", true});
        EXPECT_EQ(launch.error, 2u);
        EXPECT_EQ(launch.process, nullptr);

        // Calls that return an optional signal an injected fault as nullopt; the fault number
        // itself is not visible to the caller.
        EXPECT_EQ(sim.ExpandEnvironment(u"%TEMP%"), std::nullopt);
        EXPECT_EQ(sim.FormatCatalogueText(u"x", {}), std::nullopt);
        EXPECT_EQ(sim.CurrentDirectory(), std::nullopt);
    }

    // After ClearFaults every earlier target behaves normally again.
    sim.ClearFaults();
    std::unique_ptr<RegistryKey> sub;
    EXPECT_EQ(sim.OpenKey(HKLM, u"Software\\Kivo\\Sub", V32, RegistryAccess::Read, sub), winerror::Success);
    // The sentinel value 99 shows that a successful creation overwrites lastError with 0.
    WinError lastError = 99;
    EXPECT_NE(sim.CreateOwnedMutex(u"Kivo", lastError), nullptr);
    EXPECT_EQ(lastError, 0u);
    EXPECT_TRUE(sim.AppendToFile(u"C:\\setup\\log.txt", Bytes("x")));
    EXPECT_EQ(sim.StartProgram({u"open", u"C:\\setup\\setup.exe", u"", true}).error, winerror::Success);
}

// CreateFileW for reading then ReadFile: a folder cannot be opened so, and
// ReadFile gives what there is.
TEST(SimFileTest, TheStartOfAFileIsReadAsWindowsReadsIt) {
    // Each call asks for at most 2 bytes. program.exe has 3, so only "MZ" is returned; the shorter
    // files return whatever they contain. The fault on held.exe returns its injected number and no
    // bytes.
    SimPlatform sim;
    sim.AddFile(u"C:\\setup\\program.exe", "MZ\x90");
    sim.AddFile(u"C:\\setup\\one.exe", "M");
    sim.AddFile(u"C:\\setup\\empty.exe", "");
    sim.AddDirectory(u"C:\\setup\\folder.exe");
    sim.AddFile(u"C:\\setup\\held.exe", "MZ");
    sim.AddFault(SimCall::ReadFileStart, u"c:\\SETUP\\held.exe", 32);
    struct Case {
        std::u16string path;
        WinError error;
        std::string bytes;
    };
    const Case cases[] = {
        {u"C:\\setup\\program.exe", winerror::Success, "MZ"},
        {u"C:\\setup\\one.exe", winerror::Success, "M"},
        {u"C:\\setup\\empty.exe", winerror::Success, ""},
        {u"C:\\setup\\folder.exe", winerror::AccessDenied, ""},
        {u"C:\\setup\\missing.exe", winerror::FileNotFound, ""},
        {u"C:\\nowhere\\missing.exe", winerror::PathNotFound, ""},
        {u"C:\\setup\\held.exe", 32, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(kivo::test::ToUtf8(c.path));
        // The vector is preloaded with 'x' to show that every call replaces its contents, failures
        // included, where the expected bytes are "".
        std::vector<std::uint8_t> bytes{'x'};
        EXPECT_EQ(sim.ReadFileStart(c.path, 2, bytes), c.error);
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), c.bytes);
    }
}

TEST(SimFileTest, PathsAreLookedUpTheWayWindowsNormalisesThem) {
    // AddFile also creates the file's parent folders. Cases 4 and 5 resolve only if the current
    // drive is C: and the current folder is C:\\setup.
    SimPlatform sim;
    sim.AddFile(u"C:\\setup\\Kivo\\server.msi", "data");
    struct Case {
        std::u16string path;
        bool exists;
    };
    const Case cases[] = {
        {u"C:\\setup\\Kivo\\server.msi", true},
        {u"c:\\SETUP\\kivo\\SERVER.MSI", true},
        {u"C:\\\\setup\\\\\\Kivo\\server.msi", true},
        {u"\\setup\\Kivo\\server.msi", true},        // the current drive
        {u"Kivo\\server.msi", true},                 // below the current folder
        {u"C:/setup/Kivo/server.msi", true},
        {u"C:\\setup\\.\\x\\..\\Kivo\\server.msi", true},
        {u"C:\\setup\\Kivo", true},                  // a folder made for the file
        {u"C:\\setup\\Kivo\\", true},
        {u"C:\\setup\\Kivo\\*.msi", true},
        {u"D:\\setup\\Kivo\\server.msi", false},
        {u"C:\\setup\\server.msi", false},
        {u"C:\\setup\\Kivo\\*.exe", false},
    };
    for (const auto& c : cases) {
        // The trace name narrows each code unit to one char, which is enough for these ASCII
        // paths.
        const std::string name(c.path.begin(), c.path.end());
        EXPECT_EQ(sim.FindFirstFileMatches(c.path), c.exists) << name;
        // Wildcard paths are checked only through FindFirstFileMatches; the status lookup is given
        // only plain paths.
        if (c.path.find(u'*') == std::u16string::npos) {
            EXPECT_EQ(sim.FileStatusExists(c.path), c.exists) << name;
        }
    }
    // The Temp folder exists in a fresh SimPlatform without any set-up. It is the same path that
    // %TEMP% expands to in the environment test.
    EXPECT_TRUE(sim.FileStatusExists(u"C:\\Users\\admin\\AppData\\Local\\Temp"));
}

TEST(SimFileTest, AppendToFileNeedsAnExistingFolderAndAFilePath) {
    // C:\\setup exists as a folder, so appending to it fails. Bytes are appended unchanged,
    // including CR LF and an embedded NUL, and a path that differs only in case writes to the same
    // file: 4 + 3 = 7 bytes.
    SimPlatform sim;
    EXPECT_FALSE(sim.AppendToFile(u"C:\\missing\\log.txt", Bytes("x")));
    EXPECT_FALSE(sim.AppendToFile(u"C:\\setup", Bytes("x")));
    EXPECT_TRUE(sim.AppendToFile(u"C:\\setup\\log.txt", Bytes("ab\r\n")));
    EXPECT_TRUE(sim.AppendToFile(u"c:\\SETUP\\LOG.TXT", Bytes(std::string_view("c\0d", 3))));
    EXPECT_EQ(sim.FileContents(u"C:\\setup\\log.txt"), std::string("ab\r\nc\0d", 7));
    // A failed append creates neither the missing folder nor the file.
    EXPECT_FALSE(sim.FileExists(u"C:\\missing\\log.txt"));
}

TEST(SimEnvironmentTest, ExpandsKnownNamesAndLeavesUnknownOnesAlone) {
    SimPlatform sim;
    // environment is an open map, so a test can add names that ExpandEnvironment then resolves.
    sim.environment[u"Product"] = u"Kivo";
    struct Case {
        std::u16string text, expanded;
    };
    // Names match regardless of case. An unset name, a lone percent sign and "%%TEMP%" are all
    // returned exactly as written.
    const Case cases[] = {
        {u"%TEMP%\\log.txt", u"C:\\Users\\admin\\AppData\\Local\\Temp\\log.txt"},
        {u"%temp%", u"C:\\Users\\admin\\AppData\\Local\\Temp"},
        {u"%PRODUCT%-%product%", u"Kivo-Kivo"},
        {u"%UNSET%\\x", u"%UNSET%\\x"},
        {u"100%", u"100%"},
        {u"%%TEMP%", u"%%TEMP%"},
    };
    for (const auto& c : cases) EXPECT_EQ(sim.ExpandEnvironment(c.text), c.expanded);
}

TEST(SimMutexTest, SecondCreationSeesTheNameTaken) {
    // The sentinel 99 shows that the first creation sets lastError to 0.
    SimPlatform sim;
    WinError lastError = 99;
    {
        auto first = sim.CreateOwnedMutex(u"KivoServerInstall", lastError);
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(lastError, 0u);
        // A second creation of a taken name still returns a handle, but reports AlreadyExists.
        auto second = sim.CreateOwnedMutex(u"KivoServerInstall", lastError);
        EXPECT_NE(second, nullptr);
        EXPECT_EQ(lastError, winerror::AlreadyExists);
        first->Release();
    }
    // After the explicit Release and the end of the scope, the name no longer exists. The trace
    // holds a single "mutex release", from the explicit call only.
    EXPECT_FALSE(sim.MutexExists(u"KivoServerInstall"));
    EXPECT_EQ(sim.trace, std::vector<std::u16string>{u"mutex release"});

    // A mutex held by another process also makes the name count as taken.
    sim.HoldMutexElsewhere(u"Other");
    auto third = sim.CreateOwnedMutex(u"Other", lastError);
    EXPECT_EQ(lastError, winerror::AlreadyExists);
}

TEST(SimMutexTest, NamesLeadToTheGlobalOrTheSessionNamespace) {
    struct Case {
        const char* what;
        std::uint32_t holderSession;
        std::u16string heldName;
        std::uint32_t session;
        std::u16string name;
        bool sameMutex;
    };
    const std::vector<Case> cases = {
        {"session 0's plain names are global", 0, u"Kivo", 0, u"Global\\Kivo", true},
        {"Local\\ in session 0", 0, u"Local\\Kivo", 0, u"Kivo", true},
        {"session 0's name from session 1", 0, u"Kivo", 1, u"Global\\Kivo", true},
        {"Global\\ from session 1 seen in session 0", 1, u"Global\\Kivo", 0, u"Kivo", true},
        {"a session's own namespace", 1, u"Kivo", 1, u"Global\\Kivo", false},
        {"Local\\ in session 1", 1, u"Local\\Kivo", 1, u"Kivo", true},
        {"two sessions", 1, u"Kivo", 2, u"Kivo", false},
        {"session 1's name from session 0", 1, u"Kivo", 0, u"Kivo", false},
        {"prefixes are case sensitive", 0, u"Kivo", 0, u"global\\Kivo", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh platform per case keeps the mutexes held by earlier cases out of later ones.
        SimPlatform sim;
        sim.HoldMutexInSession(c.heldName, c.holderSession);
        sim.sessionId = c.session;
        WinError lastError = 99;
        const auto handle = sim.CreateOwnedMutex(c.name, lastError);
        EXPECT_NE(handle, nullptr);
        EXPECT_EQ(lastError, c.sameMutex ? winerror::AlreadyExists : winerror::Success);
    }
}

TEST(SimMutexTest, AnotherAccountsMutexCannotBeOpened) {
    SimPlatform sim;
    // The held mutex is in session 0 under a plain name, so it is global, and MutexAccess::Denied
    // makes opening it fail.
    sim.HoldMutexInSession(u"Kivo", 0, MutexAccess::Denied);
    WinError lastError = 99;
    EXPECT_EQ(sim.CreateOwnedMutex(u"Global\\Kivo", lastError), nullptr);
    EXPECT_EQ(lastError, winerror::AccessDenied);
    // The caller's default session is 1, as ProcessSessionId confirms below, so the plain name
    // "Kivo" is a separate session-local mutex.
    EXPECT_NE(sim.CreateOwnedMutex(u"Kivo", lastError), nullptr) << "session 1's own name is another mutex";
    EXPECT_EQ(lastError, winerror::Success);

    EXPECT_EQ(sim.ProcessSessionId(), 1u);
    // When sessionIdKnown is cleared, ProcessSessionId reports no session at all.
    sim.sessionIdKnown = false;
    EXPECT_EQ(sim.ProcessSessionId(), std::nullopt);
}

TEST(SimStringTableTest, TextsComeFromTheCatalogueInExactLanguagesOnly) {
    // A text is returned only for an exact pair of language and ID. An unknown ID or an unlisted
    // language gives nullopt, with no fallback to another language. Texts keep their trailing
    // newlines and their insert markers.
    SimPlatform sim;
    EXPECT_EQ(sim.LoadStringExact(1033, 209), u"%1!s! uninstall abnormal end(%2!d!)\n");
    EXPECT_EQ(sim.LoadStringExact(1041, 200), u"既に起動されています。\n%1!s!を終了します。\n");
    EXPECT_EQ(sim.LoadStringExact(1033, 213),
              u"%1!s! Server Type is \"%2!s!\".\n\nIt reboots when the installation ends.\n\n"
              u"Is installation executed?\n");
    EXPECT_EQ(sim.LoadStringExact(1033, 199), std::nullopt);
    EXPECT_EQ(sim.LoadStringExact(1031, 200), std::nullopt);
}

TEST(MessageFormatterTest, FormatsLikeTheWindowsFormatter) {
    using Inserts = std::vector<MessageInsert>;
    // Inserts are numbered with up to two digits, so "%123" means insert 12 followed by "3".
    // "%1!*d!" with {4, 7} takes the width 4 from insert 1 and the value 7 from insert 2, giving "
    // 7". "%1!u!" with -1 prints it as a 32-bit unsigned number. CR and CR LF both become LF, and
    // "%0" ends the output.
    struct Case {
        std::u16string source;
        Inserts inserts;
        std::optional<std::u16string> expected;
    };
    const Case cases[] = {
        {u"%1!s! uninstall abnormal end(%2!d!)\n", {u"X", -5}, u"X uninstall abnormal end(-5)\n"},
        {u"既に起動されています。\n%1!s!を終了します。\n", {u"キボ"}, u"既に起動されています。\nキボを終了します。\n"},
        {u"%1%2 %1", {u"a", u"b"}, u"ab a"},
        {u"[%1!5d!][%1!-5d!][%1!05d!][%1!+d!][%1!.3d!]", {42}, u"[   42][42   ][00042][+42][042]"},
        {u"%1!u! %1!x! %1!X! %1!#x! %2!i!", {-1, 7}, u"4294967295 ffffffff FFFFFFFF 0xffffffff 7"},
        {u"[%1!4s!][%1!-4s!][%1!.1s!][%1!ls!]", {u"ab"}, u"[  ab][ab  ][a][ab]"},
        {u"%1!*d!", {4, 7}, u"   7"},
        {u"100%% %. %! % x", {}, u"100% . !  x"},
        {u"a%nb", {}, u"a\nb"},
        {u"a\r\nb\rc", {}, u"a\nb\nc"},
        {u"a%0b", {}, u"a"},
        {u"%12", {u"a", u"b", u"c", u"d", u"e", u"f", u"g", u"h", u"i", u"j", u"k", u"l"}, u"l"},
        {u"%123", {u"a", u"b", u"c", u"d", u"e", u"f", u"g", u"h", u"i", u"j", u"k", u"l"}, u"l3"},
        {u"%3", {u"a", u"b"}, std::nullopt},       // beyond the inserts
        {u"%1!d!", {u"text"}, std::nullopt},       // wrong kind
        {u"%1!s!", {5}, std::nullopt},
        {u"%1", {5}, std::nullopt},
        {u"end%", {}, std::nullopt},               // lone trailing %
        {u"%0", {}, std::nullopt},                 // empty output
        {u"", {}, std::nullopt},
        {u"%1!q!", {5}, std::nullopt},             // unsupported conversion
    };
    // nullopt is expected for a missing insert, an insert of the wrong kind, an unsupported
    // conversion, a lone trailing percent sign, and empty output.
    for (const auto& c : cases) {
        const std::string name(c.source.begin(), c.source.end());
        EXPECT_EQ(FormatWindowsMessage(c.source, c.inserts), c.expected) << name;
    }
    // The CrLf variant turns every LF back into CR LF, including the one produced by %n.
    EXPECT_EQ(FormatWindowsMessageCrLf(u"a\nb%n", {}), u"a\r\nb\r\n");
}

// The dialog sets its caption when it opens, records every command it receives, and ends with
// result 10 when control 1 is pressed.
class ScriptedDialog : public DialogEvents {
public:
    bool OnInitDialog(DialogWindow& window) override {
        window.SetCaption(u"Server type");
        return true;
    }
    void OnCommand(DialogWindow& window, int controlId, int) override {
        commands.push_back(controlId);
        if (controlId == 1) window.End(10);
    }
    std::vector<int> commands;
};

TEST(SimDialogTest, ScriptPressesControlsUntilTheDialogEnds) {
    SimPlatform sim;
    // Each RunModalDialog call takes the next script. The script's control IDs are pressed in
    // order until the dialog ends, so directButtonId is never delivered. A nullopt script means
    // the dialog cannot be created.
    sim.dialogScripts.push_back(std::vector<int>{managedButtonId, 1, directButtonId});
    sim.dialogScripts.push_back(std::vector<int>{managedButtonId});
    sim.dialogScripts.push_back(std::nullopt);
    ScriptedDialog events;
    EXPECT_EQ(sim.RunModalDialog(104, events), 10);
    EXPECT_EQ(events.commands, (std::vector<int>{managedButtonId, 1}));
    // The second script runs out without control 1 ending the dialog, so the call returns -1.
    EXPECT_EQ(sim.RunModalDialog(104, events), -1);  // never ended
    EXPECT_EQ(sim.RunModalDialog(105, events), -1);  // cannot be created
    EXPECT_EQ(sim.RunModalDialog(105, events), -1);  // no script left
    // Every run is recorded, including the one whose dialog could not be created. That run,
    // dialogs[2], shows "kivo_server_install.exe" as its caption instead of the one set by
    // OnInitDialog.
    ASSERT_EQ(sim.dialogs.size(), 4u);
    EXPECT_EQ(sim.dialogs[0].caption, u"Server type");
    EXPECT_EQ(sim.dialogs[0].result, 10);
    EXPECT_EQ(sim.dialogs[2].caption, u"kivo_server_install.exe");
}

TEST(SimProcessTest, LaunchesFollowTheirScripts) {
    SimPlatform sim;
    int runs = 0;
    // Each StartProgram call takes the next script. With this script the launch succeeds, the
    // callback counts how often the process is run, and 1603 becomes the exit code.
    sim.processScripts.push_back({false, 0, 42, true, 1603, [&] { ++runs; }});
    sim.processScripts.push_back({true, 1223, 5, true, 0, {}});

    auto first = sim.StartProgram({u"open", u"setup.exe", u"/q", true});
    ASSERT_EQ(first.error, winerror::Success);
    ASSERT_NE(first.process, nullptr);
    // Waiting twice runs the callback only once, but both waits appear in the trace.
    first.process->WaitForExit();
    first.process->WaitForExit();
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(first.process->ExitCode(), 1603u);

    auto second = sim.StartProgram({u"open", u"other.exe", u"", true});
    // The second script's 1223 comes back as the launch error, with no process.
    EXPECT_EQ(second.error, 1223u) << "the call's last error";
    EXPECT_EQ(second.process, nullptr);

    sim.AddWindow(u"Kivo Server");
    // Window titles are matched with case, so the lower-case title finds nothing, and only the
    // exact-case call counts a close message.
    EXPECT_FALSE(sim.SendCloseToWindow(u"kivo server"));
    EXPECT_TRUE(sim.SendCloseToWindow(u"Kivo Server"));
    EXPECT_EQ(sim.FindWindowByTitle(u"Kivo Server")->closeMessages, 1);
    // A launch is traced as "launch", the file, a space and the parameters, which is why empty
    // parameters leave a trailing space.
    EXPECT_EQ(sim.trace, (std::vector<std::u16string>{u"launch setup.exe /q", u"wait", u"wait",
                                                       u"launch other.exe ", u"close Kivo Server"}));
}

}  // namespace
}  // namespace kivo::sim
