/*
 * Tests the installer catalogue and lookup. A default-built collection must list its entries in a
 * fixed order with set flags. Find must match server type, bitness and variant together. Each
 * entry's full path and existence must be judged beside the program, using the fixture's simulated
 * platform and app.
 */
#include <gtest/gtest.h>

#include <vector>

#include "packages/KivoInstaller.h"
#include "tests/unit/TestSupport.h"

namespace kivo {
namespace {

using test::U8;

using InstallerCatalogueTest = test::MachineTest;

// Short aliases keep each expectation row on one line.
constexpr auto Direct = ServerType::Direct;
constexpr auto Managed = ServerType::Managed;
constexpr auto Bits32 = WindowsBitness::Bits32;
constexpr auto Bits64 = WindowsBitness::Bits64;

TEST_F(InstallerCatalogueTest, HoldsTheFourPackagesInTableOrder) {
    const CKivoInstallerCollection catalogue;
    struct Row {
        std::string fileName;
        ServerType serverType;
        WindowsBitness bitness;
        bool isInternal;
    };
    // Compared by index, so a reordered catalogue fails even with every entry present.
    const std::vector<Row> expected = {
        {"qdal0111_mg_32.exe", Managed, Bits32, false},
        {"qdal0111_mg_64.exe", Managed, Bits64, false},
        {"qdal0111_dr_32.exe", Direct, Bits32, false},
        {"qdal0111_dr_64.exe", Direct, Bits64, false},
    };
    // ASSERT rather than EXPECT, so the loop never indexes past a shorter catalogue.
    ASSERT_EQ(catalogue.installers.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const CKivoInstaller& entry = catalogue.installers[i];
        EXPECT_EQ(U8(entry.fileName), expected[i].fileName);
        EXPECT_EQ(entry.serverType, expected[i].serverType);
        EXPECT_EQ(entry.bitness, expected[i].bitness);
        EXPECT_EQ(entry.isInternal, expected[i].isInternal);
    }
}

TEST_F(InstallerCatalogueTest, FindMatchesAllThreeFlagsWhetherOrNotTheFileIsThere) {
    const CKivoInstallerCollection catalogue;
    struct Case {
        ServerType serverType;
        WindowsBitness bitness;
        bool isInternal;
        const char* fileName;  // none: not found
    };
    // All eight flag combinations are listed; the four internal ones expect null because no
    // internal entry exists.
    const std::vector<Case> cases = {
        {Managed, Bits32, false, "qdal0111_mg_32.exe"}, {Managed, Bits64, false, "qdal0111_mg_64.exe"},
        {Direct, Bits32, false, "qdal0111_dr_32.exe"},  {Direct, Bits64, false, "qdal0111_dr_64.exe"},
        {Managed, Bits32, true, nullptr},               {Managed, Bits64, true, nullptr},
        {Direct, Bits32, true, nullptr},                {Direct, Bits64, true, nullptr},
    };
    for (const Case& c : cases) {
        // The bool picks PackageVariant::Internal or Ordinary.
        const CKivoInstaller* found = catalogue.Find(c.serverType, c.bitness, c.isInternal ? PackageVariant::Internal : PackageVariant::Ordinary);
        if (c.fileName == nullptr) {
            EXPECT_EQ(found, nullptr);
        } else {
            // ASSERT stops the test before a null result is dereferenced.
            ASSERT_NE(found, nullptr);
            EXPECT_EQ(U8(found->fileName), c.fileName);
        }
    }
}

TEST_F(InstallerCatalogueTest, LooksBesideTheProgramAndCountsAnyObjectOfThatName) {
    const CKivoInstallerCollection catalogue;
    const CKivoInstaller& managed64 = *catalogue.Find(Managed, Bits64, PackageVariant::Ordinary);
    const CKivoInstaller& direct64 = *catalogue.Find(Direct, Bits64, PackageVariant::Ordinary);
    // A matching file in the working directory shows that lookup ignores it.
    platform.currentDirectory = u"D:\\elsewhere";
    platform.AddFile(u"D:\\elsewhere\\qdal0111_dr_64.exe");
    // A directory under C:\setup takes the managed package's name.
    platform.AddDirectory(u"C:\\setup\\qdal0111_mg_64.exe");

    // The folder comes from the program, C:\setup, not from the current directory.
    EXPECT_EQ(U8(direct64.GetFullPath(app)), "C:\\setup\\qdal0111_dr_64.exe");
    EXPECT_FALSE(direct64.Exists(app)) << "the working directory plays no part";
    EXPECT_TRUE(managed64.Exists(app)) << "a folder counts";

    // Only a file beside the program turns Exists true for direct64.
    platform.AddFile(u"C:\\setup\\qdal0111_dr_64.exe");
    EXPECT_TRUE(direct64.Exists(app));
}

}  // namespace
}  // namespace kivo
