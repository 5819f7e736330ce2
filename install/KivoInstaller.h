#pragma once
// The four setup packages of the release, beside the launcher.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kivo {

class CCommandLine;
class CKivoServerInstallApp;
class CKivoUpgradeInfo;

struct SetupPackage {
    std::u16string_view fileName;
    std::uint8_t isDirectType;
    std::uint8_t is64Bit;
    std::uint8_t isInternal;
};

// Four packages and an end row with an empty file name.
extern const SetupPackage setupPackages[5];

class CKivoInstaller {
public:
    CKivoInstaller(std::u16string_view fileName, std::uint8_t isDirectType, std::uint8_t is64Bit,
                   std::uint8_t isInternal);
    virtual ~CKivoInstaller() = default;

    std::u16string fileName;
    std::uint8_t isDirectType;
    std::uint8_t is64Bit;
    std::uint8_t isInternal;

    // programFolder followed by fileName.
    std::u16string GetFullPath(const CKivoServerInstallApp& app) const;
    // Whether anything of that path exists (a folder counts).
    bool Exists(const CKivoServerInstallApp& app) const;
    // Builds the parameter string, starts the package, clears the stored
    // settings once it has started and waits for it (install/RunSetup.cpp).
    std::int32_t RunSetup(CKivoServerInstallApp& app, const CKivoUpgradeInfo& upgradeInfo,
                          const CCommandLine& commandLine) const;
};

class CKivoInstallerCollection {
public:
    CKivoInstallerCollection();
    virtual ~CKivoInstallerCollection() = default;

    std::vector<std::unique_ptr<CKivoInstaller>> installers;

    // The first entry with these three flags, whether or not its file is there.
    const CKivoInstaller* Find(std::uint8_t isDirectType, std::uint8_t is64Bit,
                               std::uint8_t isInternal) const;
};

}  // namespace kivo
