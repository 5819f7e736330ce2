// The protected copy of the release: what is staged, where, with which access
// list, and that a failure at any step leaves nothing of it behind, never
// takes over a folder that someone else made and never follows a link.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Footprint.h"
#include "packages/KivoInstaller.h"
#include "secondrun/StagedRelease.h"
#include "tests/unit/TestSupport.h"

namespace kivo {
namespace {

using sim::SimCall;
using sim::SimPlatform;
using test::ToUtf8;

constexpr char16_t setupFolder[] = u"C:\\setup";
constexpr char16_t programData[] = u"C:\\ProgramData";
// A staged folder's name: the stem and a run's start time.
std::u16string Staged(std::u16string_view startTime) {
    return std::u16string(stagedReleaseFolderStem) + std::u16string(startTime);
}
// The simulated clock's time (Thu Dec 17 09:05:07 2026) as the folder's name.
const std::u16string stagedFolder = std::u16string(programData) + u"\\" + Staged(u"20261217T090507");

class StagedReleaseTest : public ::testing::Test {
protected:
    StagedReleaseTest() {
        platform.AddFile(u"C:\\setup\\kivo_server_install.exe", "program");
        for (const CKivoInstaller& installer : installers.installers) {
            platform.AddFile(std::u16string(setupFolder) + u"\\" + installer.fileName,
                             "package " + ToUtf8(installer.fileName));
        }
    }

    // This program and the 64-bit packages, as the first run on 64-bit Windows stages them.
    std::vector<std::u16string> FilesToStage() {
        CKivoServerInstallApp app(platform);
        return ReleaseFilesToStage(app, installers, WindowsBitness::Bits64);
    }

    StagingResult Stage() { return StageRelease(platform, setupFolder, FilesToStage(), platform.now); }

    // Every entry of ProgramData that carries the staged folders' stem.
    std::vector<std::u16string> StagedEntries() {
        std::vector<std::u16string> names;
        EXPECT_EQ(platform.ListFolder(programData, stagedReleaseFolderStem, names), winerror::Success);
        return names;
    }

    SimPlatform platform;
    CKivoInstallerCollection installers;
};

TEST_F(StagedReleaseTest, CopiesTheProgramAndThisBitnessPackagesIntoANewProtectedFolder) {
    const auto files = FilesToStage();
    ASSERT_EQ(files.size(), 3u);
    EXPECT_EQ(ToUtf8(files[0]), "kivo_server_install.exe");
    for (const auto& name : files) EXPECT_EQ(ToUtf8(name).find("_32"), std::string::npos) << ToUtf8(name);

    const StagingResult result = StageRelease(platform, setupFolder, files, platform.now);

    ASSERT_EQ(result.error, winerror::Success) << ToUtf8(result.failedPath);
    EXPECT_EQ(ToUtf8(result.folder), ToUtf8(stagedFolder));
    EXPECT_EQ(ToUtf8(result.program), ToUtf8(stagedFolder) + "\\kivo_server_install.exe");
    EXPECT_EQ(ToUtf8(platform.FolderAccessList(stagedFolder).value_or(u"<none>")),
              "O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)");
    for (const auto& name : files) {
        EXPECT_EQ(platform.FileContents(std::u16string(stagedFolder) + u"\\" + name),
                  platform.FileContents(std::u16string(setupFolder) + u"\\" + name))
            << ToUtf8(name);
    }
    EXPECT_EQ(MissingStagedFile(platform, result.folder, files), std::nullopt);
}

TEST_F(StagedReleaseTest, OnlyThePackagesThatArePresentAreStaged) {
    platform.RemoveFile(u"C:\\setup\\" + installers.Find(ServerType::Direct, WindowsBitness::Bits64,
                                                         PackageVariant::Ordinary)->fileName);
    CKivoServerInstallApp app(platform);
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

TEST_F(StagedReleaseTest, FolderNameIsTheStemAndTheRunsStartTime) {
    EXPECT_EQ(ToUtf8(StagedFolderName(LocalTime{2027, 1, 2, 6, 3, 4, 5})),
              ToUtf8(Staged(u"20270102T030405")));
}

TEST_F(StagedReleaseTest, AnEarlierStagedFolderGoesWithoutFollowingItsJunction) {
    const std::u16string earlier = std::u16string(programData) + u"\\" + Staged(u"20261201T120000");
    platform.AddFile(earlier + u"\\kivo_server_install.exe", "old program");
    platform.AddFile(u"C:\\Windows\\System32\\config\\SAM", "keep me");
    platform.AddFolderLink(earlier + u"\\planted", u"C:\\Windows\\System32\\config");
    platform.AddFile(u"C:\\ProgramData\\kivo_other\\data", "other product");

    const StagingResult result = Stage();

    ASSERT_EQ(result.error, winerror::Success) << ToUtf8(result.failedPath);
    EXPECT_FALSE(platform.FileExists(earlier));
    EXPECT_EQ(platform.FileContents(u"C:\\Windows\\System32\\config\\SAM"), "keep me");
    EXPECT_EQ(platform.FileContents(u"C:\\ProgramData\\kivo_other\\data"), "other product");
    ASSERT_EQ(StagedEntries().size(), 1u);
    EXPECT_EQ(ToUtf8(StagedEntries()[0]), ToUtf8(Staged(u"20261217T090507")));
}

// A standard user can make folders under ProgramData and owns them. A folder
// of the stem's name is removed as an earlier one; one that a user makes again
// right after that removal must not become the staged folder.
class UserRacingTheRemoval : public SimPlatform {
public:
    WinError RemoveFolderTree(std::u16string_view path) override {
        const WinError error = SimPlatform::RemoveFolderTree(path);
        AddFile(std::u16string(stagedFolder) + u"\\kivo_server_install.exe", "planted");
        return error;
    }
};

TEST(StagedReleaseRaceTest, AFolderThatSomeoneElseMadeIsNeverTakenOver) {
    UserRacingTheRemoval platform;
    platform.AddFile(u"C:\\setup\\kivo_server_install.exe", "program");
    platform.AddDirectory(stagedFolder);

    const StagingResult result =
        StageRelease(platform, setupFolder, {u"kivo_server_install.exe"}, platform.now);

    EXPECT_EQ(result.error, winerror::AlreadyExists);
    EXPECT_EQ(ToUtf8(result.failedPath), ToUtf8(stagedFolder));
    EXPECT_TRUE(result.folder.empty());
    EXPECT_EQ(platform.FileContents(std::u16string(stagedFolder) + u"\\kivo_server_install.exe"), "planted");
    EXPECT_EQ(ToUtf8(platform.FolderAccessList(stagedFolder).value_or(u"<none>")), "");
}

TEST_F(StagedReleaseTest, AFailureAtAnyStepLeavesNoPartialCopy) {
    const std::u16string earlier = std::u16string(programData) + u"\\" + Staged(u"20261201T120000");
    const std::u16string package = installers.Find(ServerType::Direct, WindowsBitness::Bits64,
                                                    PackageVariant::Ordinary)->fileName;
    struct Case {
        const char* step;
        SimCall call;
        std::u16string target;
        WinError code;
        std::u16string failedPath;
        std::vector<std::string> left;  // the stem's entries under ProgramData afterwards
    };
    const std::vector<Case> cases = {
        {"listing ProgramData", SimCall::ListFolder, programData, winerror::AccessDenied, programData,
         {ToUtf8(Staged(u"20261201T120000"))}},
        {"removing the earlier folder", SimCall::RemoveFolderTree, earlier, winerror::AccessDenied, earlier,
         {ToUtf8(Staged(u"20261201T120000"))}},
        {"making the folder", SimCall::CreateFolder, stagedFolder, winerror::AccessDenied, stagedFolder, {}},
        {"copying the program", SimCall::CopyFile, u"C:\\setup\\kivo_server_install.exe", 32,
         u"C:\\setup\\kivo_server_install.exe", {}},
        {"copying the last package", SimCall::CopyFile, u"C:\\setup\\" + package, 112,
         u"C:\\setup\\" + package, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        platform.AddFile(earlier + u"\\kivo_server_install.exe", "old program");
        platform.AddFault(c.call, c.target, c.code);

        const StagingResult result = Stage();

        EXPECT_EQ(result.error, c.code);
        EXPECT_EQ(ToUtf8(result.failedPath), ToUtf8(c.failedPath));
        EXPECT_EQ(result.cleanupError, winerror::Success);
        EXPECT_TRUE(result.folder.empty() && result.program.empty());
        platform.ClearFaults();
        std::vector<std::string> left;
        for (const auto& name : StagedEntries()) left.push_back(ToUtf8(name));
        EXPECT_EQ(left, c.left);
        platform.RemoveFile(earlier);
    }
}

TEST_F(StagedReleaseTest, APartialCopyThatCannotBeRemovedIsReported) {
    platform.AddFault(SimCall::CopyFile, u"C:\\setup\\kivo_server_install.exe", winerror::AccessDenied);
    platform.AddFault(SimCall::RemoveFolderTree, stagedFolder, 32);

    const StagingResult result = Stage();

    EXPECT_EQ(result.error, winerror::AccessDenied);
    EXPECT_EQ(result.cleanupError, 32u);
}

TEST_F(StagedReleaseTest, NothingIsStagedWithoutProgramData) {
    platform.programDataFolder.reset();
    const StagingResult result = Stage();
    EXPECT_EQ(result.error, winerror::PathNotFound);
    EXPECT_TRUE(result.failedPath.empty());
}

TEST_F(StagedReleaseTest, TheWholeCheckNamesTheFirstMissingFile) {
    const auto files = FilesToStage();
    const StagingResult result = StageRelease(platform, setupFolder, files, platform.now);
    ASSERT_EQ(result.error, winerror::Success);
    const std::u16string lost = result.folder + u"\\" + files[1];
    platform.RemoveFile(lost);
    EXPECT_EQ(ToUtf8(MissingStagedFile(platform, result.folder, files).value_or(u"<whole>")), ToUtf8(lost));
    platform.AddDirectory(lost);  // a folder of that name is no package
    EXPECT_EQ(ToUtf8(MissingStagedFile(platform, result.folder, files).value_or(u"<whole>")), ToUtf8(lost));
}

}  // namespace
}  // namespace kivo
