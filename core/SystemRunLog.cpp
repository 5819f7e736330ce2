/*
 * Opens the run log of a LocalSystem run under ProgramData and refuses it at the first check that
 * fails. The folder is made or found, then opened by handle without following links, and checked
 * for type, owner and access list. Only then is the log file opened relative to that handle and
 * checked for links and owner. Each refusal goes through Refused, which fills path, whyNot and
 * error and leaves file empty, so a caller tells success by file being set.
 */
#include "core/SystemRunLog.h"

#include <optional>

#include "core/Footprint.h"

namespace kivo {
namespace {

// The same owner rule serves the folder and the file; any owner other than these two is refused.
bool OwnedBySystemOrAdministrators(const EntryFacts& facts) {
    return facts.owner == EntryOwner::LocalSystem || facts.owner == EntryOwner::Administrators;
}

// error stays Success for refusals that come from a failed check rather than a failed call, such
// as "a link".
SystemRunLog Refused(std::u16string path, std::u16string_view why, WinError error = winerror::Success) {
    SystemRunLog refused;
    refused.path = std::move(path);
    refused.whyNot = why;
    refused.error = error;
    return refused;
}

}  // namespace

SystemRunLog OpenSystemRunLog(Platform& platform, std::u16string_view baseName) {
    const std::optional<std::u16string> programData = platform.ProgramDataFolder();
    // Without ProgramData no full path can be built, so the refusal reports only the bare folder
    // name.
    if (!programData) return Refused(std::u16string(systemRunLogFolderName), u"ProgramData unknown");
    const std::u16string folderPath = *programData + u"\\" + std::u16string(systemRunLogFolderName);

    // Made once, by the first run as LocalSystem; every later one checks
    // what is there, whoever made it.
    const WinError made = platform.CreateProtectedFolder(folderPath);
    // AlreadyExists is accepted because the folder is made only once; the checks below decide
    // whether an existing folder can be used.
    if (made != winerror::Success && made != winerror::AlreadyExists) {
        return Refused(folderPath, u"cannot be made", made);
    }
    std::unique_ptr<OpenEntry> folder;
    // A nonzero WinError counts as failure here, so Success must convert to false.
    if (const WinError opened = platform.OpenEntryNoFollow(folderPath, folder)) {
        return Refused(folderPath, u"cannot be opened", opened);
    }
    const EntryFacts& facts = folder->Facts();
    // These facts come from the open handle, so they describe what was opened rather than what the
    // path names later.
    if (facts.reparsePoint) return Refused(folderPath, u"a link");
    if (!facts.folder) return Refused(folderPath, u"not a folder");
    if (!OwnedBySystemOrAdministrators(facts)) return Refused(folderPath, u"owned by another account");
    bool sameAccessList = false;
    if (const WinError read = folder->HasAccessList(protectedFolderAccessList, sameAccessList)) {
        return Refused(folderPath, u"access list unreadable", read);
    }
    if (!sameAccessList) return Refused(folderPath, u"another access list");

    const std::u16string fileName = std::u16string(baseName) + std::u16string(runLogExtension);
    const std::u16string filePath = folderPath + u"\\" + fileName;
    SystemRunLog log;
    if (const WinError opened = folder->OpenFileToAppend(fileName, log.file)) {
        return Refused(filePath, u"cannot be opened", opened);
    }
    const EntryFacts& fileFacts = log.file->Facts();
    if (fileFacts.reparsePoint) return Refused(filePath, u"a link");
    // links counts the file's names; more than one means the same data is also reachable by
    // another path, so it is refused.
    if (fileFacts.links != 1) return Refused(filePath, u"more than one link");
    if (!OwnedBySystemOrAdministrators(fileFacts)) return Refused(filePath, u"owned by another account");
    // Returning Refused at any earlier step drops `log`, releasing the file opened at 53, so a
    // caller never holds a handle that failed a check.
    log.path = filePath;
    return log;
}

}  // namespace kivo
