// Staging the release into its protected, recorded folder, and checking it
// is whole.

#include "secondrun/StagedRelease.h"

#include <memory>

#include "core/Footprint.h"
#include "secondrun/FolderRemoval.h"
#include "secondrun/StagedFolders.h"

namespace kivo {

std::u16string Joined(std::u16string_view folder, std::u16string_view name) {
    std::u16string path(folder);
    if (!path.empty() && path.back() != u'\\') path += u'\\';
    return path += name;
}

std::vector<std::u16string> ReleaseFilesToStage(const CKivoServerInstallApp& app,
                                                const CKivoInstallerCollection& installers,
                                                WindowsBitness bitness) {
    std::vector<std::u16string> names{app.programName};
    for (const CKivoInstaller& installer : installers.installers) {
        if (installer.bitness == bitness && installer.Exists(app)) names.push_back(installer.fileName);
    }
    return names;
}

std::u16string StagedFolderName(std::uint64_t random) {
    std::u16string name(stagedReleaseFolderStem);
    for (int shift = 60; shift >= 0; shift -= 4) name += u"0123456789abcdef"[(random >> shift) & 0xF];
    return name;
}

namespace {

std::u16string_view NameOf(std::u16string_view path) { return path.substr(path.find_last_of(u'\\') + 1); }

// Makes `folder` with its protected access list, opens it, and records it
// with the identity its handle reports. The handle is kept while the files
// are copied, so that nobody can rename or replace the folder meanwhile.
WinError MakeRecordedFolder(Platform& platform, const std::u16string& folder, std::unique_ptr<OpenEntry>& handle) {
    if (const WinError made = platform.CreateProtectedFolder(folder)) return made;
    WinError error = platform.OpenEntryNoFollow(folder, handle);
    if (error == winerror::Success) error = RecordStagedFolder(platform, NameOf(folder), handle->Facts().identity);
    if (error != winerror::Success && handle) {
        // Ours, just made and empty: it goes again.
        (void)RemoveOpenFolder(*handle, folder);
        handle.reset();
    }
    return error;
}

// Copies the files (only the missing ones into a folder that the task
// already starts from). A failure in a new folder removes it, which is ours,
// and its record; a folder that the task names stays for the task's removal,
// which comes first.
bool CopyInto(Platform& platform, std::u16string_view sourceFolder, const std::vector<std::u16string>& fileNames,
              const std::u16string& folder, std::unique_ptr<OpenEntry>& handle, bool onlyMissing,
              StagingResult& result) {
    for (const std::u16string& name : fileNames) {
        const std::u16string target = Joined(folder, name);
        if (onlyMissing && platform.FileStatusExists(target) && !platform.IsFolder(target)) continue;
        const std::u16string source = Joined(sourceFolder, name);
        if (const WinError error = platform.CopyFileNew(source, target)) {
            result.error = error;
            result.failedPath = source;
            if (onlyMissing) return false;
            const std::optional<RemovalFailure> left = RemoveOpenFolder(*handle, folder);
            handle.reset();
            result.cleanupError = left ? left->error : ForgetStagedFolder(platform, NameOf(folder));
            return false;
        }
    }
    result.folder = folder;
    if (!fileNames.empty()) result.program = Joined(folder, fileNames.front());
    return true;
}

}  // namespace

StagingResult StageRelease(CKivoServerInstallApp& app, std::u16string_view sourceFolder,
                           const std::vector<std::u16string>& fileNames) {
    Platform& platform = app.platform;
    StagingResult result;
    const auto programData = platform.ProgramDataFolder();
    if (!programData) {
        result.error = winerror::PathNotFound;
        return result;
    }

    RemoveStagedFolders(app, {});

    std::unique_ptr<OpenEntry> handle;
    std::u16string folder;
    WinError made = winerror::AlreadyExists;
    for (int attempt = 0; attempt < stagedFolderNameTries && made == winerror::AlreadyExists; ++attempt) {
        std::array<std::uint8_t, 8> bytes{};
        if (const WinError random = platform.RandomBytes(bytes)) {
            result.error = random;
            return result;
        }
        std::uint64_t value = 0;
        for (const std::uint8_t byte : bytes) value = value << 8 | byte;
        folder = Joined(*programData, StagedFolderName(value));
        // A name that is there is not ours, whoever made it: never taken over.
        made = MakeRecordedFolder(platform, folder, handle);
        if (made == winerror::AlreadyExists) app.log.Printf(u"Staged folder name taken : %s\n", folder);
    }
    if (made != winerror::Success) {
        result.error = made;
        result.failedPath = folder;
        return result;
    }
    (void)CopyInto(platform, sourceFolder, fileNames, folder, handle, false, result);
    return result;
}

StagingResult StageAgain(CKivoServerInstallApp& app, std::u16string_view sourceFolder,
                         const std::vector<std::u16string>& fileNames, std::u16string_view folder) {
    StagingResult result;
    result.failedPath = folder;
    const auto programData = app.platform.ProgramDataFolder();
    if (!programData) {
        result.error = winerror::PathNotFound;
        return result;
    }
    const std::u16string path(folder);
    std::unique_ptr<OpenEntry> handle;
    for (const StagedFolderRecord& record : ReadStagedFolderRecords(app, *programData)) {
        if (!app.platform.SameFileName(Joined(*programData, record.name), path)) continue;
        CheckedFolder checked = OpenOwnStagedFolder(app.platform, path, record);
        if (!checked.handle) {
            result.error = checked.error != winerror::Success ? checked.error : winerror::AccessDenied;
            return result;
        }
        handle = std::move(checked.handle);
    }
    if (!handle) {
        // Its record went with it: made again under the same name, which the
        // task names, and only if nobody has taken that name meanwhile.
        if (const WinError made = MakeRecordedFolder(app.platform, path, handle)) {
            result.error = made;
            return result;
        }
    }
    result.failedPath.clear();
    (void)CopyInto(app.platform, sourceFolder, fileNames, path, handle, true, result);
    return result;
}

std::optional<std::u16string> MissingStagedFile(Platform& platform, std::u16string_view folder,
                                                const std::vector<std::u16string>& fileNames) {
    for (const std::u16string& name : fileNames) {
        const std::u16string path = Joined(folder, name);
        if (!platform.FileStatusExists(path) || platform.IsFolder(path)) return path;
    }
    return std::nullopt;
}

}  // namespace kivo
