// The protected copy of the release: what is staged, where, with which access
// list and record, that a taken name is never taken over, that a failure at
// any step leaves nothing of it behind, and that staging again after the
// uninstall fills the same recorded folder.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Footprint.h"
#include "packages/KivoInstaller.h"
#include "secondrun/StagedFolders.h"
#include "secondrun/StagedRelease.h"
#include "tests/unit/TestSupport.h"
#include "tests/unit/WholeRunMachines.h"

namespace kivo {
namespace {

using sim::SimCall;
using sim::SimPlatform;
using test::ToUtf8;

constexpr auto hklm = RegistryRoot::LocalMachine;
constexpr auto view32 = RegistryView::Bits32;
constexpr char16_t setupFolder[] = u"C:\\setup";
constexpr char16_t programData[] = u"C:\\ProgramData";
// A staged folder's name: the stem and 16 hexadecimal digits.
std::u16string Staged(std::u16string_view digits) {
    return std::u16string(stagedReleaseFolderStem) + std::u16string(digits);
}
std::u16string InProgramData(std::u16string_view name) { return std::u16string(programData) + u"\\" + std::u16string(name); }
// The first name that the simulated random number generator gives.
const std::u16string stagedFolder = test::stagedReleaseFolder;

std::u16string RecordPath(std::u16string_view name) {
    return std::u16string(stagedFoldersKeyPath) + u"\\" + std::u16string(name);
}

class StagedReleaseTest : public ::testing::Test {
protected:
    StagedReleaseTest() {
        platform.localSystem = true;
        platform.AddFile(u"C:\\setup\\kivo_server_install.exe", "program");
        for (const CKivoInstaller& installer : installers.installers) {
            platform.AddFile(std::u16string(setupFolder) + u"\\" + installer.fileName,
                             "package " + ToUtf8(installer.fileName));
        }
        app.log.Open(u"kivo_server_install");
    }

    // This program and the 64-bit packages, as the first run on 64-bit Windows stages them.
    std::vector<std::u16string> FilesToStage() { return ReleaseFilesToStage(app, installers, WindowsBitness::Bits64); }

    // Stages the 64-bit file set from C:\setup, using the next simulated random draw for the
    // folder name.
    StagingResult Stage() { return StageRelease(app, setupFolder, FilesToStage()); }

    // Every entry of ProgramData that carries the staged folders' stem.
    std::vector<std::string> StagedEntries() {
        // Only names are returned, relative to ProgramData, filtered by the stem. The listing call
        // itself is expected to succeed.
        std::vector<std::u16string> names;
        EXPECT_EQ(platform.ListFolder(programData, stagedReleaseFolderStem, names), winerror::Success);
        std::vector<std::string> texts;
        for (const auto& name : names) texts.push_back(ToUtf8(name));
        return texts;
    }

    bool Recorded(std::u16string_view folder) {
        // The record key is named by the folder's last path component, so the full path is cut
        // after its last backslash.
        return platform.RegistryKeyExists(hklm, view32, RecordPath(folder.substr(folder.rfind(u'\\') + 1)));
    }

    // Declared before app because members are built in declaration order, and app is built with a
    // reference to platform.
    SimPlatform platform;
    CKivoServerInstallApp app{platform};
    CKivoInstallerCollection installers;
};

TEST_F(StagedReleaseTest, CopiesTheProgramAndThisBitnessPackagesIntoANewRecordedProtectedFolder) {
    const auto files = FilesToStage();
    // Three files: the program first, then the two 64-bit packages. No name may contain _32.
    ASSERT_EQ(files.size(), 3u);
    EXPECT_EQ(ToUtf8(files[0]), "kivo_server_install.exe");
    for (const auto& name : files) EXPECT_EQ(ToUtf8(name).find("_32"), std::string::npos) << ToUtf8(name);

    const StagingResult result = Stage();

    ASSERT_EQ(result.error, winerror::Success) << ToUtf8(result.failedPath);
    EXPECT_EQ(ToUtf8(result.folder), ToUtf8(stagedFolder));
    EXPECT_EQ(ToUtf8(result.program), ToUtf8(stagedFolder) + "\\kivo_server_install.exe");
    // The folder's access list is compared as exact SDDL text, owner and protection flag included.
    EXPECT_EQ(ToUtf8(platform.FolderAccessList(stagedFolder).value_or(u"<none>")),
              "O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)");
    for (const auto& name : files) {
        EXPECT_EQ(platform.FileContents(std::u16string(stagedFolder) + u"\\" + name),
                  platform.FileContents(std::u16string(setupFolder) + u"\\" + name))
            << ToUtf8(name);
    }
    // nullopt means every listed file is present in the staged folder.
    EXPECT_EQ(MissingStagedFile(platform, result.folder, files), std::nullopt);

    // The record: the volume's serial and the file ID, as the folder's handle reports them.
    const std::u16string record = RecordPath(Staged(u"6e789e6aa1b965f4"));
    const auto serial = platform.RegistryValue(hklm, view32, record, stagedFolderVolumeSerialValueName);
    const auto fileId = platform.RegistryValue(hklm, view32, record, stagedFolderFileIdValueName);
    ASSERT_TRUE(serial && fileId);
    EXPECT_EQ(serial->type, RegistryType::Qword);
    EXPECT_EQ(fileId->type, RegistryType::Binary);
    const FileIdentity identity = *platform.IdentityOf(stagedFolder);
    // The file ID is stored as REG_BINARY, byte for byte as the folder's handle reports it.
    EXPECT_EQ(fileId->data, std::vector<std::uint8_t>(identity.fileId.begin(), identity.fileId.end()));
    EXPECT_EQ(serial->data.size(), 8u);
    // The serial is a REG_QWORD of 8 bytes. Its first byte equals the serial's low 8 bits, so the
    // value is stored least significant byte first.
    EXPECT_EQ(serial->data[0], static_cast<std::uint8_t>(identity.volumeSerial));
    EXPECT_TRUE(IsOwnStagedFolder(app, stagedFolder));
}

TEST_F(StagedReleaseTest, OnlyThePackagesThatArePresentAreStaged) {
    // With the Direct 64-bit package removed, the 32-bit list still holds three names, while the
    // 64-bit list holds only the program and the Managed 64-bit package.
    platform.RemoveFile(u"C:\\setup\\" + installers.Find(ServerType::Direct, WindowsBitness::Bits64,
                                                         PackageVariant::Ordinary)->fileName);
    const auto files = ReleaseFilesToStage(app, installers, WindowsBitness::Bits32);
    std::vector<std::string> names;
    for (const auto& name : files) names.push_back(ToUtf8(name));
    EXPECT_EQ(names, (std::vector<std::string>{
                         "kivo_server_install.exe",
                         ToUtf8(installers.Find(ServerType::Managed, WindowsBitness::Bits32,
                                                PackageVariant::Ordinary)->fileName),
                         ToUtf8(installers.Find(ServerType::Direct, WindowsBitness::Bits32,
                                                PackageVariant::Ordinary)->fileName)}));
    const auto files64 = ReleaseFilesToStage(app, installers, WindowsBitness::Bits64);
    EXPECT_EQ(files64.size(), 2u);
}

TEST_F(StagedReleaseTest, FolderNameIsTheStemAndSixteenHexDigits) {
    // Lowercase and zero-padded to 16 digits. 0x1 gives fifteen zeros followed by 1.
    EXPECT_EQ(ToUtf8(StagedFolderName(0x0123456789ABCDEFu)), ToUtf8(Staged(u"0123456789abcdef")));
    EXPECT_EQ(ToUtf8(StagedFolderName(0x1u)), ToUtf8(Staged(u"0000000000000001")));
}

// An earlier run's staged folder (recorded, no task left) goes before the new
// one is made; a junction inside it is removed as itself, never followed, and
// nothing outside the stem is touched.
TEST_F(StagedReleaseTest, AnEarlierStagedFolderGoesWithoutFollowingItsJunction) {
    // The first staging makes the earlier folder. The second Stage draws again, so its new folder
    // has a different name.
    ASSERT_EQ(Stage().error, winerror::Success);
    const std::u16string earlier = stagedFolder;
    platform.AddFile(u"C:\\Windows\\System32\\config\\SAM", "keep me");
    // A junction inside the earlier folder points at the system config folder. Removing the
    // earlier folder must not empty config.
    platform.AddFolderLink(earlier + u"\\planted", u"C:\\Windows\\System32\\config");
    platform.AddFile(u"C:\\ProgramData\\kivo_other\\data", "other product");

    const StagingResult result = Stage();

    ASSERT_EQ(result.error, winerror::Success) << ToUtf8(result.failedPath);
    EXPECT_FALSE(platform.FileExists(earlier));
    EXPECT_FALSE(Recorded(earlier));
    EXPECT_EQ(platform.FileContents(u"C:\\Windows\\System32\\config\\SAM"), "keep me");
    EXPECT_EQ(platform.FileContents(u"C:\\ProgramData\\kivo_other\\data"), "other product");
    EXPECT_EQ(StagedEntries(), std::vector<std::string>{ToUtf8(result.folder.substr(15))});
    EXPECT_NE(test::RunLogFile(platform).find("Remove staged release " + ToUtf8(earlier) + "\r\n"), std::string::npos);
}

// A standard user can make folders under ProgramData and owns them; a name
// taken in advance is never taken over: staging tries another, a few times.
TEST_F(StagedReleaseTest, ATakenNameIsTriedAgainWithAnotherAndNeverTakenOver) {
    struct Case {
        const char* what;
        int taken;  // how many of the drawn names a user holds
        WinError error;
    };
    // One taken name must be skipped. When all stagedFolderNameTries names are taken, staging must
    // give up with AlreadyExists.
    for (const Case& c : {Case{"one name taken", 1, winerror::Success},
                          Case{"every try taken", stagedFolderNameTries, winerror::AlreadyExists}}) {
        SCOPED_TRACE(c.what);
        // A separate machine with only the program in setup, so the random draws can be queued
        // here one per try.
        SimPlatform machine;
        machine.localSystem = true;
        machine.AddFile(u"C:\\setup\\kivo_server_install.exe", "program");
        CKivoServerInstallApp run(machine);
        run.log.Open(u"kivo_server_install");
        for (int draw = 1; draw <= stagedFolderNameTries; ++draw) {
            // Draw n makes the folder name StagedFolderName(n), so the test can predict and plant
            // every name in advance.
            machine.randomValues.push_back(static_cast<std::uint64_t>(draw));
            if (draw <= c.taken) {
                const std::u16string taken = InProgramData(StagedFolderName(draw));
                ASSERT_EQ(machine.UserCreatesFolder(taken), winerror::Success);
                ASSERT_EQ(machine.UserCreatesFile(taken + u"\\kivo_server_install.exe", "planted"), winerror::Success);
            }
        }

        const StagingResult result = StageRelease(run, setupFolder, {u"kivo_server_install.exe"});

        EXPECT_EQ(result.error, c.error);
        for (int draw = 1; draw <= c.taken; ++draw) {
            const std::u16string taken = InProgramData(StagedFolderName(draw));
            // Each taken folder keeps its planted file and its other owner, and gets no record.
            // Nothing of the user's is adopted.
            EXPECT_EQ(machine.FileContents(taken + u"\\kivo_server_install.exe"), "planted");
            EXPECT_EQ(machine.OwnerOf(taken), EntryOwner::Other);
            EXPECT_FALSE(machine.RegistryKeyExists(hklm, view32, RecordPath(StagedFolderName(draw))));
        }
        if (c.error == winerror::Success) {
            // With draw 1 taken, draw 2 is used, and the log names the taken folder.
            EXPECT_EQ(ToUtf8(result.folder), ToUtf8(InProgramData(StagedFolderName(2))));
            EXPECT_NE(test::RunLogFile(machine).find("Staged folder name taken : " + ToUtf8(InProgramData(StagedFolderName(1)))),
                      std::string::npos);
        } else {
            EXPECT_TRUE(result.folder.empty());
            // When every try fails, no folder is returned, and failedPath names the last name
            // tried.
            EXPECT_EQ(ToUtf8(result.failedPath), ToUtf8(InProgramData(StagedFolderName(stagedFolderNameTries))));
        }
    }
}

TEST_F(StagedReleaseTest, AFailureAtAnyStepLeavesNoPartialCopyAndNoRecord) {
    const std::u16string package = installers.Find(ServerType::Direct, WindowsBitness::Bits64,
                                                    PackageVariant::Ordinary)->fileName;
    struct Case {
        const char* step;
        SimCall call;
        std::u16string target;
        WinError code;
        std::u16string failedPath;
        // A folder that cannot be opened cannot be judged either: it stays,
        // empty, protected and unrecorded.
        std::vector<std::string> left = {};
    };
    // Each step fails with its own code, and the result must report that same code and the path
    // that failed.
    const std::vector<Case> cases = {
        {"making the folder", SimCall::CreateFolder, stagedFolder, winerror::AccessDenied, stagedFolder},
        {"opening it", SimCall::OpenEntry, stagedFolder, 32, stagedFolder, {ToUtf8(Staged(u"6e789e6aa1b965f4"))}},
        {"recording it", SimCall::CreateKey, RecordPath(stagedFolder.substr(15)), winerror::AccessDenied, stagedFolder},
        {"writing its file ID", SimCall::SetValue, std::u16string(stagedFolderFileIdValueName), 1009, stagedFolder},
        {"copying the program", SimCall::CopyFile, u"C:\\setup\\kivo_server_install.exe", 32,
         u"C:\\setup\\kivo_server_install.exe"},
        {"copying the last package", SimCall::CopyFile, u"C:\\setup\\" + package, 112, u"C:\\setup\\" + package},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        // The random state is reset to a fresh simulator's, so every case draws the same first
        // name, stagedFolder.
        platform.randomState = SimPlatform().randomState;
        platform.AddFault(c.call, c.target, c.code);

        const StagingResult result = Stage();

        EXPECT_EQ(result.error, c.code);
        EXPECT_EQ(ToUtf8(result.failedPath), ToUtf8(c.failedPath));
        // Cleanup of the partial copy succeeded, so no cleanup error is reported alongside the
        // step's error.
        EXPECT_EQ(result.cleanupError, winerror::Success);
        EXPECT_TRUE(result.folder.empty() && result.program.empty());
        // Faults are cleared before listing, so the injected failure cannot affect the listing.
        platform.ClearFaults();
        EXPECT_EQ(StagedEntries(), c.left);
        // Clears what the opening case leaves, so the next case finds ProgramData without a stem
        // entry.
        platform.RemoveFile(stagedFolder);
        EXPECT_FALSE(platform.RegistryKeyExists(hklm, view32, std::u16string(stagedFoldersKeyPath) + u"\\" +
                                                                  Staged(u"6e789e6aa1b965f4")));
    }
}

// A partial copy whose removal fails stays recorded, so that a later run can
// still remove it.
TEST_F(StagedReleaseTest, APartialCopyThatCannotBeRemovedIsReportedAndStaysRecorded) {
    platform.AddFault(SimCall::CopyFile, u"C:\\setup\\kivo_server_install.exe", winerror::AccessDenied);
    // The copy fails and then deleting the partial folder fails with 32. The result must carry
    // both errors, and the record must stay so a later run can still find the folder.
    platform.AddFault(SimCall::DeleteEntry, stagedFolder, 32);

    const StagingResult result = Stage();

    EXPECT_EQ(result.error, winerror::AccessDenied);
    EXPECT_EQ(result.cleanupError, 32u);
    EXPECT_TRUE(Recorded(stagedFolder));
}

TEST_F(StagedReleaseTest, NothingIsStagedWithoutProgramData) {
    // Without a ProgramData folder, staging stops before trying any path, so failedPath is empty.
    platform.programDataFolder.reset();
    const StagingResult result = Stage();
    EXPECT_EQ(result.error, winerror::PathNotFound);
    EXPECT_TRUE(result.failedPath.empty());
}

TEST_F(StagedReleaseTest, TheWholeCheckNamesTheFirstMissingFile) {
    const auto files = FilesToStage();
    const StagingResult result = Stage();
    ASSERT_EQ(result.error, winerror::Success);
    // files[1] is the first package. Once it is deleted, the check must name it rather than report
    // the whole set present.
    const std::u16string lost = result.folder + u"\\" + files[1];
    platform.RemoveFile(lost);
    EXPECT_EQ(ToUtf8(MissingStagedFile(platform, result.folder, files).value_or(u"<whole>")), ToUtf8(lost));
    // A directory now stands at the file's path, and it is still reported missing, so the check
    // requires a file and not just any entry.
    platform.AddDirectory(lost);  // a folder of that name is no package
    EXPECT_EQ(ToUtf8(MissingStagedFile(platform, result.folder, files).value_or(u"<whole>")), ToUtf8(lost));
}

// After the uninstall: the files go back into the folder that the task names,
// which is made again under its name when it is gone; a folder of that name
// that is not ours by its record is refused.
TEST_F(StagedReleaseTest, StagingAgainFillsTheSameRecordedFolder) {
    const auto files = FilesToStage();
    ASSERT_EQ(Stage().error, winerror::Success);
    // files[2] is the last package. After it is deleted, StageAgain must put it back into the same
    // folder without making a second stem entry.
    const std::u16string lost = stagedFolder + u"\\" + files[2];

    platform.RemoveFile(lost);
    StagingResult again = StageAgain(app, setupFolder, files, stagedFolder);
    EXPECT_EQ(again.error, winerror::Success);
    EXPECT_EQ(ToUtf8(again.folder), ToUtf8(stagedFolder));
    EXPECT_TRUE(platform.FileExists(lost));
    EXPECT_EQ(StagedEntries().size(), 1u);

    // With the whole folder gone, StageAgain makes it again under the same name and records its
    // new identity.
    platform.RemoveFile(stagedFolder);
    again = StageAgain(app, setupFolder, files, stagedFolder);
    EXPECT_EQ(again.error, winerror::Success);
    EXPECT_EQ(MissingStagedFile(platform, stagedFolder, files), std::nullopt);
    EXPECT_TRUE(IsOwnStagedFolder(app, stagedFolder)) << "recorded anew";

    platform.RemoveFile(stagedFolder);
    // A user's folder at the recorded name is refused. Nothing is copied, so the program is the
    // first file reported missing, and no record is made.
    ASSERT_EQ(platform.UserCreatesFolder(stagedFolder), winerror::Success);
    again = StageAgain(app, setupFolder, files, stagedFolder);
    EXPECT_NE(again.error, winerror::Success);
    EXPECT_EQ(MissingStagedFile(platform, stagedFolder, files), stagedFolder + u"\\kivo_server_install.exe");
    EXPECT_FALSE(Recorded(stagedFolder));
}

}  // namespace
}  // namespace kivo
