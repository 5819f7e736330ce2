// Code that runs as SYSTEM acts only on what it made. Whatever a standard
// user puts under ProgramData with the staged folders' stem, or swaps in
// while a removal runs, no file outside the launcher's own folders is ever
// deleted, and no task is left whose folder is gone.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/Footprint.h"
#include "secondrun/SecondRun.h"
#include "secondrun/StagedRelease.h"
#include "tests/unit/TestSupport.h"
#include "tests/unit/WholeRunMachines.h"

namespace kivo {
namespace {

using sim::SimCall;
using sim::SimPlatform;
using test::U8;

constexpr auto hklm = RegistryRoot::LocalMachine;
constexpr auto view32 = RegistryView::Bits32;
const std::u16string ours = test::stagedReleaseFolder;
// The staged folder's own name, its last path component: for C:\ProgramData\X it is X. Record keys
// under stagedFoldersKeyPath are named by it.
const std::u16string oursName = ours.substr(ours.rfind(u'\\') + 1);
const std::u16string program = ours + u"\\kivo_server_install.exe";
const std::u16string package = ours + u"\\qdal0111_dr_64.exe";
// Full path of the stem under ProgramData. Every entry that a case plants starts with it, so each
// one looks like a staged folder by name alone.
const std::u16string stem = u"C:\\ProgramData\\" + std::u16string(stagedReleaseFolderStem);
constexpr char16_t systemFile[] = u"C:\\Windows\\System32\\config\\SAM";

// True only for strict descendants. The prefix is compared with folder plus a trailing backslash,
// so a sibling such as folder2 does not count as under folder, and the folder itself fails the
// length test.
bool IsUnder(std::u16string_view path, std::u16string_view folder) {
    return U8(path).size() > folder.size() && test::ToUtf8(path.substr(0, folder.size() + 1)) ==
                                                  test::ToUtf8(std::u16string(folder) + u"\\");
}

// Each case gets a fresh LocalSystem machine with one release staged. The case then plants or
// swaps entries, RemoveAnyRunOnce runs, and the checks confirm that nothing outside the folder
// went and that the record and task agree with the folder.
TEST(StagedFolderRemoval, OnlyTheLaunchersOwnFoldersAreEverRemovedAndNoTaskOutlivesItsFolder) {
    struct Case {
        const char* what;
        std::function<void(SimPlatform&)> arrange;
        // Whether the staged folder is expected to be gone after RemoveAnyRunOnce.
        bool oursRemoved;
        // A line that must appear somewhere in the run log, with the CRLF ending that the log
        // writes.
        std::string logged;
    };
    const std::vector<Case> cases = {
        {"a user's folder with the stem",
         [](SimPlatform& p) {
             // This folder carries the stem but has no record, so removal must log it and leave
             // it, along with the planted program inside.
             ASSERT_EQ(p.UserCreatesFolder(stem + u"mine"), winerror::Success);
             ASSERT_EQ(p.UserCreatesFile(stem + u"mine\\kivo_server_install.exe", "planted"), winerror::Success);
         },
         true, "Leave " + U8(stem) + "mine : not a staged release of this launcher\r\n"},
        {"a user's junction with the stem",
         [](SimPlatform& p) { ASSERT_EQ(p.UserCreatesLink(stem + u"link", u"C:\\Windows\\System32\\config"), 0u); },
         true, "Leave " + U8(stem) + "link : not a staged release of this launcher\r\n"},
        {"a user's file with the stem",
         [](SimPlatform& p) { ASSERT_EQ(p.UserCreatesFile(stem + u"file.exe", "x"), winerror::Success); }, true,
         "Leave " + U8(stem) + "file.exe : not a staged release of this launcher\r\n"},
        {"a recorded name that a user took after a restart removed the folder",
         [](SimPlatform& p) {
             // The record still names the folder, but the folder now there was made by a user. The
             // run must forget the record and keep the user's folder.
             p.RemoveFile(ours);
             ASSERT_EQ(p.UserCreatesFolder(ours), winerror::Success);
             ASSERT_EQ(p.UserCreatesFile(program, "planted"), winerror::Success);
         },
         false, "Forget staged folder " + U8(oursName) + " : another folder\r\n"},
        {"a recorded name that is now a user's junction",
         [](SimPlatform& p) {
             // Here a junction to the system config folder stands at the recorded name. Following
             // it would delete SAM.
             p.RemoveFile(ours);
             ASSERT_EQ(p.UserCreatesLink(ours, u"C:\\Windows\\System32\\config"), winerror::Success);
         },
         false, "Forget staged folder " + U8(oursName) + " : another folder\r\n"},
        {"a subfolder swapped for a junction between the listing and its open",
         [](SimPlatform& p) {
             p.AddFile(ours + u"\\sub\\inner.dat", "ours");
             // The hook fires once, just before the subfolder is opened, and swaps it for a
             // junction. It clears itself first so it cannot fire again. The folder must still be
             // removed, with the junction removed as an entry and never followed.
             p.beforeOpenEntry = [&p](const std::u16string& path) {
                 if (path != ours + u"\\sub") return;
                 p.beforeOpenEntry = nullptr;
                 p.RemoveFile(path);
                 p.AddFolderLink(path, u"C:\\Windows\\System32\\config");
             };
         },
         true, "Remove staged release " + U8(ours) + "\r\n"},
        {"read-only packages",
         [](SimPlatform& p) {
             // Read-only files must not stop removal: the expected outcome is full removal.
             p.SetReadOnly(package);
             p.SetReadOnly(program);
         },
         true, "Remove staged release " + U8(ours) + "\r\n"},
        {"the running program's file in it",
         [](SimPlatform& p) { p.moduleFileName = program; }, false,
         "Remove staged release " + U8(ours) + " failed(5) : " + U8(program) + "\r\n"},
        {"a task that cannot be deleted",
         [](SimPlatform& p) {
             // A task that starts the staged program cannot be deleted, so the folder must stay.
             // Otherwise a user could make a new folder under that name and have the task run
             // their program.
             p.AddScheduledTask(secondRunTaskFolder, secondRunTaskName, {u"", true, program, u"/Q"});
             p.AddFault(SimCall::DeleteTask, u"", 0x80070005);
         },
         false, "Remove task failed(0x80070005)\r\nKeep staged release " + U8(ours) + " : the task starts it\r\n"},
        {"a task that cannot be read",
         [](SimPlatform& p) {
             // If the task cannot be looked up, no staged release can be judged unused, so every
             // one is kept.
             p.AddScheduledTask(secondRunTaskFolder, secondRunTaskName, {u"", true, program, u"/Q"});
             p.AddFault(SimCall::FindTask, u"", 0x80070005);
         },
         false, "Keep staged releases : the task cannot be read(0x80070005)\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SimPlatform platform;
        // LocalSystem can delete anything, so the checks below hold only because the code under
        // test limits itself.
        platform.localSystem = true;
        test::AddPackages(platform, {u"kivo_server_install.exe", u"qdal0111_dr_64.exe"});
        // Bystander files, and the target of the planted junctions. They must survive every case.
        platform.AddFile(systemFile, "keep");
        platform.AddFile(u"C:\\Users\\victim\\Documents\\thesis.docx", "keep");
        CKivoServerInstallApp app(platform);
        app.log.Open(u"kivo_server_install");
        // Every case's paths assume the first staged folder is ours, so staging must give that
        // name.
        ASSERT_EQ(StageRelease(app, u"C:\\setup", {u"kivo_server_install.exe", u"qdal0111_dr_64.exe"}).folder, ours);
        c.arrange(platform);
        // Taken after arrange, so the user's planted entries count as outside and must survive.
        // Entries under ours are left out because removal may delete them.
        std::vector<std::u16string> outside;
        for (const std::u16string& path : platform.AllPaths()) {
            if (path != ours && !IsUnder(path, ours)) outside.push_back(path);
        }

        RemoveAnyRunOnce(app);

        for (const std::u16string& path : outside) EXPECT_TRUE(platform.FileExists(path)) << U8(path) << " deleted";
        EXPECT_EQ(platform.FileContents(systemFile), "keep");
        EXPECT_EQ(!platform.FileExists(ours), c.oursRemoved);
        // The record must exist exactly when the folder exists, is not owned by another account
        // and has a non-empty access list. A missing access list counts as empty.
        EXPECT_EQ(platform.RegistryKeyExists(hklm, view32, std::u16string(stagedFoldersKeyPath) + u"\\" + oursName),
                  platform.FileExists(ours) && platform.OwnerOf(ours) != EntryOwner::Other &&
                      !platform.FolderAccessList(ours).value_or(u"").empty())
            << "a record exactly while its folder is ours";
        // Faults are cleared before the task is read back, so the FindTask fault does not hide a
        // task that remains.
        platform.ClearFaults();
        if (const sim::SimTask* task = platform.ScheduledTask(secondRunTaskFolder, secondRunTaskName)) {
            // The task's folder is its program path up to the last backslash. Any task left must
            // still point into an existing folder.
            EXPECT_TRUE(platform.IsFolder(task->program.substr(0, task->program.rfind(u'\\'))))
                << "a task whose folder is gone";
        }
        EXPECT_NE(test::RunLogFile(platform).find(c.logged), std::string::npos) << test::RunLogFile(platform);
    }
}

}  // namespace
}  // namespace kivo
