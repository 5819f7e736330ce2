#include "packages/KivoInstaller.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "KivoRelease.h"
#include "core/PathLimits.h"

namespace kivo {

namespace {

// The release's packages, in lookup order, named with its package prefix
// (res/release.txt). The shipped release has no internal variant.
constexpr std::array<SetupPackage, 4> setupPackages{{
    {u"" KIVO_PACKAGE_PREFIX "_mg_32.exe", ServerType::Managed, WindowsBitness::Bits32, false},
    {u"" KIVO_PACKAGE_PREFIX "_mg_64.exe", ServerType::Managed, WindowsBitness::Bits64, false},
    {u"" KIVO_PACKAGE_PREFIX "_dr_32.exe", ServerType::Direct, WindowsBitness::Bits32, false},
    {u"" KIVO_PACKAGE_PREFIX "_dr_64.exe", ServerType::Direct, WindowsBitness::Bits64, false},
}};

// The first bytes of every Windows program (the MS-DOS header's signature).
constexpr std::array<std::uint8_t, 2> programHeader{'M', 'Z'};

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

std::u16string CKivoInstaller::WhyUnusable(const CKivoServerInstallApp& app) const {
    if (!Exists(app)) return {};
    const std::u16string path = GetFullPath(app);
    // Starting it fails with PathNotFound once the package's own path no longer fits.
    if (path.size() >= pathBufferChars) {
        return FormatText(u"its path is %d characters long", {static_cast<int>(path.size())});
    }
    // The shell would open a file window on a folder and never return.
    if (app.platform.IsFolder(path)) return u"it is a folder";
    // Only the start of the file is read: a Windows program begins with "MZ".
    // An empty or truncated copy would be found out only by the second run,
    // with the earlier release already uninstalled.
    std::vector<std::uint8_t> start;
    if (const WinError error = app.platform.ReadFileStart(path, programHeader.size(), start);
        error != winerror::Success) {
        return FormatText(u"it cannot be read(%d)", {static_cast<int>(error)});
    }
    if (start.empty()) return u"it is empty";
    if (!std::equal(start.begin(), start.end(), programHeader.begin(), programHeader.end())) {
        return u"it is not a Windows program";
    }
    return {};
}

CKivoInstallerCollection::CKivoInstallerCollection()
    : installers(setupPackages.begin(), setupPackages.end()) {}

const CKivoInstaller* CKivoInstallerCollection::Find(ServerType serverType, WindowsBitness bitness,
                                                     PackageVariant variant) const {
    for (const CKivoInstaller& installer : installers) {
        if (installer.serverType == serverType && installer.bitness == bitness &&
            installer.isInternal == (variant == PackageVariant::Internal)) {
            return &installer;
        }
    }
    return nullptr;
}

const CKivoInstaller* CKivoInstallerCollection::FindPresent(const CKivoServerInstallApp& app, ServerType serverType,
                                                            PackageVariant variant) const {
    const CKivoInstaller* entry = Find(serverType, app.Bitness(), variant);
    return entry != nullptr && entry->Exists(app) ? entry : nullptr;
}

const CKivoInstaller* CKivoInstallerCollection::FindPresentOfType(const CKivoServerInstallApp& app,
                                                                  ServerType serverType) const {
    if (const CKivoInstaller* entry = FindPresent(app, serverType, PackageVariant::Ordinary)) return entry;
    return FindPresent(app, serverType, PackageVariant::Internal);
}

const CKivoInstaller* FindUnusablePackage(CKivoServerInstallApp& app, const CKivoInstallerCollection& installers) {
    const WindowsBitness bitness = app.Bitness();
    const CKivoInstaller* first = nullptr;
    for (const CKivoInstaller& installer : installers.installers) {
        if (installer.bitness != bitness) continue;
        const std::u16string reason = installer.WhyUnusable(app);
        if (reason.empty()) continue;
        app.log.Printf(u"Installer %s cannot be used : %s\n", installer.fileName, reason);
        if (first == nullptr) first = &installer;
    }
    return first;
}

}  // namespace kivo
