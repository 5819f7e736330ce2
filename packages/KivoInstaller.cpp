#include "packages/KivoInstaller.h"

#include <array>

namespace kivo {

namespace {

// The release's packages, in lookup order. The shipped release has no
// internal variant.
constexpr std::array<SetupPackage, 4> setupPackages{{
    {u"qdal0111_mg_32.exe", ServerType::Managed, WindowsBitness::Bits32, false},
    {u"qdal0111_mg_64.exe", ServerType::Managed, WindowsBitness::Bits64, false},
    {u"qdal0111_dr_32.exe", ServerType::Direct, WindowsBitness::Bits32, false},
    {u"qdal0111_dr_64.exe", ServerType::Direct, WindowsBitness::Bits64, false},
}};

}  // namespace

CKivoInstaller::CKivoInstaller(const SetupPackage& package)
    : fileName(package.fileName),
      serverType(package.serverType),
      bitness(package.bitness),
      isInternal(package.isInternal) {}

std::u16string CKivoInstaller::GetFullPath(const CKivoServerInstallApp& app) const {
    return app.programFolder + fileName;
}

bool CKivoInstaller::Exists(const CKivoServerInstallApp& app) const {
    return app.platform.FileStatusExists(GetFullPath(app));
}

CKivoInstallerCollection::CKivoInstallerCollection()
    : installers(setupPackages.begin(), setupPackages.end()) {}

const CKivoInstaller* CKivoInstallerCollection::Find(ServerType serverType, WindowsBitness bitness,
                                                     bool isInternal) const {
    for (const CKivoInstaller& installer : installers) {
        if (installer.serverType == serverType && installer.bitness == bitness &&
            installer.isInternal == isInternal) {
            return &installer;
        }
    }
    return nullptr;
}

}  // namespace kivo
