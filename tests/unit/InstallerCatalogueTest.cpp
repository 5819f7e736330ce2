#include <gtest/gtest.h>

#include <vector>

#include "install/KivoInstaller.h"
#include "tests/unit/UpgradeTestSupport.h"

namespace kivo {
namespace {

using test::U8;

using InstallerCatalogueTest = test::UpgradeMachine;

TEST_F(InstallerCatalogueTest, HoldsTheFourPackagesInTableOrder) {
    const CKivoInstallerCollection catalogue;
    struct Row {
        std::string fileName;
        int isDirectType, is64Bit, isInternal;
    };
    const std::vector<Row> expected = {
        {"qdal0111_mg_32.exe", 0, 0, 0},
        {"qdal0111_mg_64.exe", 0, 1, 0},
        {"qdal0111_dr_32.exe", 1, 0, 0},
        {"qdal0111_dr_64.exe", 1, 1, 0},
    };
    ASSERT_EQ(catalogue.installers.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const CKivoInstaller& entry = *catalogue.installers[i];
        EXPECT_EQ(U8(entry.fileName), expected[i].fileName);
        EXPECT_EQ(entry.isDirectType, expected[i].isDirectType);
        EXPECT_EQ(entry.is64Bit, expected[i].is64Bit);
        EXPECT_EQ(entry.isInternal, expected[i].isInternal);
    }
}

TEST_F(InstallerCatalogueTest, FindMatchesAllThreeFlagsWhetherOrNotTheFileIsThere) {
    const CKivoInstallerCollection catalogue;
    struct Case {
        std::uint8_t isDirectType, is64Bit, isInternal;
        const char* fileName;  // none: not found
    };
    const std::vector<Case> cases = {
        {0, 0, 0, "qdal0111_mg_32.exe"}, {0, 1, 0, "qdal0111_mg_64.exe"}, {1, 0, 0, "qdal0111_dr_32.exe"},
        {1, 1, 0, "qdal0111_dr_64.exe"}, {0, 0, 1, nullptr},              {0, 1, 1, nullptr},
        {1, 0, 1, nullptr},              {1, 1, 1, nullptr},
    };
    for (const Case& c : cases) {
        const CKivoInstaller* found = catalogue.Find(c.isDirectType, c.is64Bit, c.isInternal);
        if (c.fileName == nullptr) {
            EXPECT_EQ(found, nullptr);
        } else {
            ASSERT_NE(found, nullptr);
            EXPECT_EQ(U8(found->fileName), c.fileName);
        }
    }
}

TEST_F(InstallerCatalogueTest, LooksBesideTheProgramAndCountsAnyObjectOfThatName) {
    const CKivoInstallerCollection catalogue;
    const CKivoInstaller& managed64 = *catalogue.Find(0, 1, 0);
    const CKivoInstaller& direct64 = *catalogue.Find(1, 1, 0);
    platform.currentDirectory = u"D:\\elsewhere";
    platform.AddFile(u"D:\\elsewhere\\qdal0111_dr_64.exe");
    platform.AddDirectory(u"C:\\setup\\qdal0111_mg_64.exe");

    EXPECT_EQ(U8(direct64.GetFullPath(*app)), "C:\\setup\\qdal0111_dr_64.exe");
    EXPECT_FALSE(direct64.Exists(*app)) << "the working directory plays no part";
    EXPECT_TRUE(managed64.Exists(*app)) << "a folder counts";

    platform.AddFile(u"C:\\setup\\qdal0111_dr_64.exe");
    EXPECT_TRUE(direct64.Exists(*app));
}

}  // namespace
}  // namespace kivo
