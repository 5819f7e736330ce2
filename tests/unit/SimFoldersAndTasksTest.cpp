// The simulated Windows' protected folders, new copies, deletions at the next
// start and task store, against what Microsoft documents for the real calls.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/Footprint.h"
#include "platform/sim/SimPlatform.h"
#include "secondrun/TaskDefinition.h"
#include "tests/unit/Utf8.h"

namespace kivo {
namespace {

using sim::SimCall;
using sim::SimPlatform;
using test::ToUtf8;

// CreateProtectedFolder gives a new folder protectedFolderAccessList and matches names without
// regard to case, so NEW clashes with new. An existing folder is reported AlreadyExists and keeps
// the empty list it had, and a missing parent gives PathNotFound.
TEST(SimProtectedFolderTest, CreationCarriesTheAccessListAndNeverReusesAName) {
    SimPlatform platform;
    platform.AddDirectory(u"C:\\ProgramData\\taken");
    EXPECT_EQ(platform.CreateProtectedFolder(u"C:\\ProgramData\\new"), winerror::Success);
    EXPECT_EQ(ToUtf8(platform.FolderAccessList(u"C:\\ProgramData\\new").value_or(u"<none>")),
              ToUtf8(protectedFolderAccessList));
    EXPECT_EQ(platform.CreateProtectedFolder(u"C:\\ProgramData\\NEW"), winerror::AlreadyExists);
    EXPECT_EQ(platform.CreateProtectedFolder(u"C:\\ProgramData\\taken"), winerror::AlreadyExists);
    EXPECT_EQ(ToUtf8(platform.FolderAccessList(u"C:\\ProgramData\\taken").value_or(u"<none>")), "");
    EXPECT_EQ(platform.CreateProtectedFolder(u"C:\\ProgramData\\missing\\new"), winerror::PathNotFound);
}

// CopyFileNew writes only to a name that is free. An occupied target keeps its contents, a missing
// source gives FileNotFound and a missing target folder gives PathNotFound.
TEST(SimProtectedFolderTest, CopiesAreNewFilesOnly) {
    SimPlatform platform;
    platform.AddFile(u"C:\\setup\\a.exe", "a");
    platform.AddFile(u"C:\\target\\b.exe", "b");
    EXPECT_EQ(platform.CopyFileNew(u"C:\\setup\\a.exe", u"C:\\target\\a.exe"), winerror::Success);
    EXPECT_EQ(platform.FileContents(u"C:\\target\\a.exe"), "a");
    EXPECT_EQ(platform.CopyFileNew(u"C:\\setup\\a.exe", u"C:\\target\\b.exe"), winerror::FileExists);
    EXPECT_EQ(platform.FileContents(u"C:\\target\\b.exe"), "b");
    EXPECT_EQ(platform.CopyFileNew(u"C:\\setup\\gone.exe", u"C:\\target\\c.exe"), winerror::FileNotFound);
    EXPECT_EQ(platform.CopyFileNew(u"C:\\setup\\a.exe", u"C:\\nowhere\\a.exe"), winerror::PathNotFound);
}

// An entry's own handle: what it reports, and a deletion that completes when
// it closes, refused for a folder with entries, a read-only file and the
// running program's file.
TEST(SimProtectedFolderTest, AHandleReportsTheEntryItselfAndDeletesItOnClose) {
    // The tree holds four entries: a plain file, a read-only file, a folder link to C:\elsewhere
    // and the running program's own file.
    SimPlatform platform;
    platform.AddFile(u"C:\\tree\\file", "x");
    platform.AddFile(u"C:\\tree\\locked", "y");
    platform.SetReadOnly(u"C:\\tree\\locked");
    platform.AddFile(u"C:\\elsewhere\\precious", "keep");
    platform.AddFolderLink(u"C:\\tree\\link", u"C:\\elsewhere");
    platform.moduleFileName = u"C:\\tree\\running.exe";
    platform.AddFile(platform.moduleFileName, "MZ");

    // The tree is opened itself, without following links. Facts reports a folder that is no
    // reparse point, with the identity IdentityOf gives for its path.
    std::unique_ptr<OpenEntry> tree;
    ASSERT_EQ(platform.OpenEntryNoFollow(u"C:\\tree", tree), winerror::Success);
    EXPECT_TRUE(tree->Facts().folder && !tree->Facts().reparsePoint);
    EXPECT_EQ(tree->Facts().identity, platform.IdentityOf(u"C:\\tree"));
    std::vector<std::u16string> names;
    ASSERT_EQ(tree->ListNames(names), winerror::Success);
    EXPECT_EQ(names.size(), 4u);

    // The link is opened, not followed. Listing it gives no names, and deleting it removes only
    // the link, leaving the file it points to.
    std::unique_ptr<OpenEntry> link;
    ASSERT_EQ(tree->OpenChild(u"link", link), winerror::Success);
    EXPECT_TRUE(link->Facts().reparsePoint);
    ASSERT_EQ(link->ListNames(names), winerror::Success);
    EXPECT_TRUE(names.empty()) << "the target's entries are never listed through a link";
    EXPECT_EQ(link->Delete(), winerror::Success);
    EXPECT_TRUE(platform.FileExists(u"C:\\tree\\link")) << "gone only when the handle closes";
    link.reset();
    EXPECT_FALSE(platform.FileExists(u"C:\\tree\\link"));
    EXPECT_EQ(platform.FileContents(u"C:\\elsewhere\\precious"), "keep");

    std::unique_ptr<OpenEntry> locked, running, escape;
    ASSERT_EQ(tree->OpenChild(u"locked", locked), winerror::Success);
    // The read-only file refuses deletion until ClearReadOnly is called on the same handle. The
    // running program's file refuses it regardless.
    EXPECT_EQ(locked->Delete(), winerror::AccessDenied);
    EXPECT_EQ(locked->ClearReadOnly(), winerror::Success);
    EXPECT_EQ(locked->Delete(), winerror::Success);
    ASSERT_EQ(tree->OpenChild(u"running.exe", running), winerror::Success);
    EXPECT_EQ(running->Delete(), winerror::AccessDenied);
    // A path that climbs out of the tree fails with 123 instead of opening an entry elsewhere.
    EXPECT_EQ(tree->OpenChild(u"..\\elsewhere", escape), 123u) << "one name, never a path";
    // The plain file and running.exe are still in the tree, so deleting the tree is refused.
    EXPECT_EQ(tree->Delete(), winerror::DirectoryNotEmpty);
}

// ProgramData lets any user add folders and files, which that user owns; a
// protected folder lets users add nothing.
TEST(SimProtectedFolderTest, UsersMakeEntriesUnderProgramDataButNotInAProtectedFolder) {
    // The UserCreates calls act as an ordinary user, and what they make under ProgramData is owned
    // by Other. The folder from CreateProtectedFolder is owned by Administrators and refuses the
    // user's folders and files.
    SimPlatform platform;
    EXPECT_EQ(platform.UserCreatesFolder(u"C:\\ProgramData\\mine"), winerror::Success);
    EXPECT_EQ(platform.OwnerOf(u"C:\\ProgramData\\mine"), EntryOwner::Other);
    EXPECT_EQ(platform.UserCreatesFile(u"C:\\ProgramData\\note.txt", "x"), winerror::Success);
    EXPECT_EQ(platform.UserCreatesLink(u"C:\\ProgramData\\link", u"C:\\Windows"), winerror::Success);
    EXPECT_EQ(platform.UserCreatesFolder(u"C:\\ProgramData\\mine"), winerror::AlreadyExists);
    ASSERT_EQ(platform.CreateProtectedFolder(u"C:\\ProgramData\\ours"), winerror::Success);
    EXPECT_EQ(platform.OwnerOf(u"C:\\ProgramData\\ours"), EntryOwner::Administrators);
    EXPECT_EQ(platform.UserCreatesFolder(u"C:\\ProgramData\\ours\\sub"), winerror::AccessDenied);
    EXPECT_EQ(platform.UserCreatesFile(u"C:\\ProgramData\\ours\\x.exe"), winerror::AccessDenied);
    // The parent is missing on this fresh platform, so the result is PathNotFound.
    EXPECT_EQ(platform.UserCreatesFolder(u"C:\\Windows\\System32\\x"), winerror::PathNotFound);
    EXPECT_NE(platform.IdentityOf(u"C:\\ProgramData\\mine"), platform.IdentityOf(u"C:\\ProgramData\\ours"));
}

// MoveFileEx's deletions at restart run in the order asked, and a folder goes
// only when it is empty by its turn.
TEST(SimProtectedFolderTest, DeletionsAtRestartRemoveAFolderOnlyWhenEmpty) {
    // requests go to DeleteAtNextRestart in the order listed, and folderLeft says whether
    // C:\staged survives the restart.
    struct Case {
        const char* order;
        std::vector<std::u16string> requests;
        bool folderLeft;
    };
    const std::vector<Case> cases = {
        {"file, then folder", {u"C:\\staged\\program.exe", u"C:\\staged"}, false},
        {"folder, then file", {u"C:\\staged", u"C:\\staged\\program.exe"}, true},
        {"folder only", {u"C:\\staged"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.order);
        SimPlatform platform;
        platform.AddFile(u"C:\\staged\\program.exe", "p");
        // Each request is accepted at once, but nothing is deleted before the restart runs.
        for (const auto& path : c.requests) EXPECT_EQ(platform.DeleteAtNextRestart(path), winerror::Success);
        EXPECT_TRUE(platform.FileExists(u"C:\\staged\\program.exe"));  // nothing before the restart

        // The requests run in the order made, so the folder goes only if its file was already
        // removed by its turn, and the queue is empty afterwards.
        platform.ApplyPendingRestartOperations();

        EXPECT_EQ(platform.FileExists(u"C:\\staged"), c.folderLeft);
        EXPECT_TRUE(platform.pendingRestartDeletions.empty());
    }
    SimPlatform platform;
    // A request for a path that does not exist is refused at once with FileNotFound.
    EXPECT_EQ(platform.DeleteAtNextRestart(u"C:\\absent"), winerror::FileNotFound);
}

// Task Scheduler compares folder and task names without regard to case.
std::u16string AsciiUpperCase(std::u16string_view text) {
    // Only a to z change, so the lookup below checks case-insensitive matching of ASCII letters
    // alone.
    std::u16string upper(text);
    for (char16_t& c : upper) {
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
    }
    return upper;
}

TEST(SimTaskStoreTest, RegistersFindsReplacesAndDeletesByName) {
    SimPlatform platform;
    // The program path holds & and angle brackets, and the arguments hold both kinds of quote, so
    // the find below shows they come back from the stored definition unchanged.
    const auto xml = SecondRunTaskDefinition(u"C:\\P & Q\\<x>.exe", u" \"/Q\" 'a'");
    ASSERT_TRUE(xml);

    EXPECT_EQ(platform.RegisterTask(secondRunTaskFolder, secondRunTaskName, *xml), hresult::Ok);
    RegisteredTask task;
    ASSERT_EQ(platform.FindTask(AsciiUpperCase(secondRunTaskFolder), AsciiUpperCase(secondRunTaskName), task),
              hresult::Ok);
    EXPECT_TRUE(task.enabled);
    EXPECT_EQ(ToUtf8(task.program), "C:\\P & Q\\<x>.exe");
    EXPECT_EQ(ToUtf8(task.arguments), " \"/Q\" 'a'");

    // Registering the same folder and name again replaces the task instead of adding a second one.
    EXPECT_EQ(platform.RegisterTask(secondRunTaskFolder, secondRunTaskName, *SecondRunTaskDefinition(u"B.exe", u"")),
              hresult::Ok);
    EXPECT_EQ(platform.ScheduledTaskCount(), 1u);
    ASSERT_EQ(platform.FindTask(secondRunTaskFolder, secondRunTaskName, task), hresult::Ok);
    EXPECT_EQ(ToUtf8(task.program), "B.exe");

    EXPECT_EQ(platform.DeleteTask(secondRunTaskFolder, secondRunTaskName), hresult::Ok);
    // Once the task is deleted, a second delete and a find both report FileNotFound.
    EXPECT_EQ(platform.DeleteTask(secondRunTaskFolder, secondRunTaskName), hresult::FileNotFound);
    EXPECT_EQ(platform.FindTask(secondRunTaskFolder, secondRunTaskName, task), hresult::FileNotFound);

    // The fault makes RegisterTask for this name return the given code unchanged, and no task is
    // stored.
    platform.AddFault(SimCall::RegisterTask, secondRunTaskName, 0x80070005);
    EXPECT_EQ(platform.RegisterTask(secondRunTaskFolder, secondRunTaskName, *xml), 0x80070005u);
    EXPECT_EQ(platform.ScheduledTaskCount(), 0u);
}

TEST(SimTaskStoreTest, WaitsAreRecordedNotWaited) {
    SimPlatform platform;
    // WaitMilliseconds only appends to waits and to the trace, so even a 60-second wait takes no
    // time here.
    platform.WaitMilliseconds(60000);
    platform.WaitMilliseconds(1);
    EXPECT_EQ(platform.waits, (std::vector<std::uint32_t>{60000, 1}));
    EXPECT_EQ(ToUtf8(platform.trace.back()), "wait 1");
}

// Values that XML 1.0 cannot carry give no definition at all, so that no task
// ever runs a command other than the one asked for.
TEST(TaskDefinitionTest, ValuesThatXmlCannotCarryGiveNoDefinition) {
    // lone_high and lone_low are unpaired surrogates; lone_high followed by x is still unpaired.
    const std::u16string lone_high(1, static_cast<char16_t>(0xD800));
    const std::u16string lone_low(1, static_cast<char16_t>(0xDC00));
    const std::u16string nul(1, u'\0');
    // Each bad value is tried both as the arguments and as the program. NUL, the controls 0x01 and
    // 0x1F, unpaired surrogates and U+FFFE each give no definition.
    for (const std::u16string& bad : {nul, std::u16string(u"\x01"), std::u16string(u"\x1f"), lone_high,
                                      lone_low, lone_high + u"x", std::u16string(u"\xFFFE")}) {
        EXPECT_FALSE(SecondRunTaskDefinition(u"C:\\p.exe", bad)) << ToUtf8(bad);
        EXPECT_FALSE(SecondRunTaskDefinition(bad, u"/Q")) << ToUtf8(bad);
    }
    // Tab, line feed and carriage return are allowed, and so is a correctly paired surrogate for
    // U+1F600.
    EXPECT_TRUE(SecondRunTaskDefinition(u"C:\\p.exe", u"tab\tline\ncr\r\U0001F600"));
}

}  // namespace
}  // namespace kivo
