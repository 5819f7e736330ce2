#pragma once
// The catalogue: the setup packages of the release, which lie beside the
// launcher, one for each server type and Windows bitness.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/KivoServerInstallApp.h"
#include "core/ServerType.h"

namespace kivo {

// Which entry of a server type and bitness: the ordinary package, or the
// in-house variant that stands in for it.
enum class PackageVariant { Ordinary, Internal };

struct SetupPackage {
    std::u16string_view fileName;
    ServerType serverType;
    WindowsBitness bitness;
    bool isInternal;  // an in-house variant that stands in for the ordinary one
};

class CKivoInstaller {
public:
    explicit CKivoInstaller(const SetupPackage& package);

    std::u16string fileName;
    ServerType serverType;
    WindowsBitness bitness;
    bool isInternal;

    // programFolder followed by fileName.
    std::u16string GetFullPath(const CKivoServerInstallApp& app) const;
    // Whether anything of that path exists (a folder counts).
    bool Exists(const CKivoServerInstallApp& app) const;
    // Why a package whose name is there cannot be started: its full path is
    // longer than 259 characters, it is a folder, it cannot be read, it is
    // empty, or it does not begin as a Windows program does. Empty when it
    // can be started as far as this tells, or is not there.
    std::u16string WhyUnusable(const CKivoServerInstallApp& app) const;
};

class CKivoInstallerCollection {
public:
    CKivoInstallerCollection();

    std::vector<CKivoInstaller> installers;

    // The first entry with these keys, whether or not its file is there.
    const CKivoInstaller* Find(ServerType serverType, WindowsBitness bitness, PackageVariant variant) const;
    // The first entry with these keys for this Windows, if its file is there.
    // Later entries with the same keys are never tried.
    const CKivoInstaller* FindPresent(const CKivoServerInstallApp& app, ServerType serverType,
                                      PackageVariant variant) const;
    // The ordinary package of a type that is there, else its internal variant.
    const CKivoInstaller* FindPresentOfType(const CKivoServerInstallApp& app, ServerType serverType) const;
};

// The first package for this Windows whose name is there but that cannot be
// started, each such package logged with its reason; none when there is none.
// Both roads ask before they change anything, so that the second run of an
// upgrade never meets one that the first run let pass.
const CKivoInstaller* FindUnusablePackage(CKivoServerInstallApp& app, const CKivoInstallerCollection& installers);

}  // namespace kivo
