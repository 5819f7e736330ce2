// Staging the release into its protected folder, and checking it is whole.

#include "secondrun/StagedRelease.h"

#include "core/Footprint.h"

namespace kivo {
namespace {

void AppendDigits(std::u16string& text, int value, int width) {
    std::u16string digits(static_cast<std::size_t>(width), u'0');
    for (int at = width - 1; at >= 0 && value > 0; --at, value /= 10) {
        digits[static_cast<std::size_t>(at)] = static_cast<char16_t>(u'0' + value % 10);
    }
    text += digits;
}

bool IsGone(WinError error) {
    return error == winerror::FileNotFound || error == winerror::PathNotFound;
}

}  // namespace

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

std::u16string StagedFolderName(const LocalTime& runStart) {
    std::u16string name(stagedReleaseFolderStem);
    AppendDigits(name, runStart.year, 4);
    AppendDigits(name, runStart.month, 2);
    AppendDigits(name, runStart.day, 2);
    name += u'T';
    AppendDigits(name, runStart.hour, 2);
    AppendDigits(name, runStart.minute, 2);
    AppendDigits(name, runStart.second, 2);
    return name;
}

namespace {

// Removes every staged release under ProgramData; false, with the error and
// the path in `result`, when one cannot be listed or removed.
bool RemoveEarlierStagedReleases(Platform& platform, const std::u16string& programData, StagingResult& result) {
    std::vector<std::u16string> earlier;
    if (const WinError error = platform.ListFolder(programData, stagedReleaseFolderStem, earlier)) {
        result.error = error;
        result.failedPath = programData;
        return false;
    }
    for (const std::u16string& name : earlier) {
        const std::u16string path = Joined(programData, name);
        const WinError error = platform.RemoveFolderTree(path);
        if (error != winerror::Success && !IsGone(error)) {
            result.error = error;
            result.failedPath = path;
            return false;
        }
    }
    return true;
}

}  // namespace

StagingResult StageRelease(Platform& platform, std::u16string_view sourceFolder,
                           const std::vector<std::u16string>& fileNames, const LocalTime& runStart) {
    StagingResult result;
    const auto programData = platform.ProgramDataFolder();
    if (!programData) {
        result.error = winerror::PathNotFound;
        return result;
    }

    if (!RemoveEarlierStagedReleases(platform, *programData, result)) return result;

    const std::u16string folder = Joined(*programData, StagedFolderName(runStart));
    // A folder that is there is not ours, whoever made it: never removed here.
    if (const WinError error = platform.CreateProtectedFolder(folder)) {
        result.error = error;
        result.failedPath = folder;
        return result;
    }
    for (const std::u16string& name : fileNames) {
        const std::u16string source = Joined(sourceFolder, name);
        if (const WinError error = platform.CopyFileNew(source, Joined(folder, name))) {
            result.error = error;
            result.failedPath = source;
            result.cleanupError = platform.RemoveFolderTree(folder);
            return result;
        }
    }
    result.folder = folder;
    if (!fileNames.empty()) result.program = Joined(folder, fileNames.front());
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
