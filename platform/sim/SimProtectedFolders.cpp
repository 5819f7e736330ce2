// The simulated account, ProgramData, protected folders, new copies, folder
// listing and the deletions left for the next start. Paths are normalised and compared as in SimFiles.cpp.

#include <algorithm>

#include "platform/sim/SimState.h"

namespace kivo::sim {

namespace {

using State = SimPlatform::State;

State::FileEntry* Find(State& state, const std::u16string& normalised) { return state.FindFile(normalised); }

// Whether `entry` lies directly or deeper under the folder whose folded path is `folded`.
bool IsUnder(const std::u16string& entryFolded, const std::u16string& folded) {
    // A folded path that already ends in a backslash, such as a drive root, is used as it is, so
    // the prefix never doubles the separator. For the folder X\Data the prefix is X\Data\, which
    // matches X\Data\a and X\Data\a\b but neither X\Data itself nor X\Database.
    const std::u16string prefix = folded.back() == u'\\' ? folded : folded + u'\\';
    return entryFolded.size() > prefix.size() && entryFolded.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

// The folder entry is made first and only then given its link target. Both paths resolve against
// the current directory. If no entry can be found afterwards, the target is silently dropped.
void SimPlatform::AddFolderLink(std::u16string_view path, std::u16string_view target) {
    AddDirectory(path);
    auto* entry = Find(*state_, NormaliseFilePath(path, currentDirectory));
    if (entry != nullptr) entry->linkTarget = NormaliseFilePath(target, currentDirectory);
}

std::optional<std::u16string> SimPlatform::FolderAccessList(std::u16string_view path) const {
    const auto found = state_->files.find(Fold(NormaliseFilePath(path, currentDirectory)));
    // A missing path and a path naming a file both give nullopt, so callers cannot tell the two
    // apart.
    if (found == state_->files.end() || !found->second.directory) return std::nullopt;
    return found->second.accessList;
}

void SimPlatform::SetFolderAccessList(std::u16string_view path, std::u16string_view sddl) {
    auto* entry = Find(*state_, NormaliseFilePath(path, currentDirectory));
    // Missing paths and files are ignored without any error.
    if (entry == nullptr || !entry->directory) return;
    entry->accessList = std::u16string(sddl);
    // The owner is derived from the descriptor's leading owner field: "O:SY" gives LocalSystem,
    // and anything else, including a descriptor with no owner, gives Administrators.
    entry->owner = sddl.starts_with(u"O:SY") ? EntryOwner::LocalSystem : EntryOwner::Administrators;
}

bool SimPlatform::ProcessIsLocalSystem() { return localSystem; }

std::optional<std::u16string> SimPlatform::ProgramDataFolder() { return programDataFolder; }

// "CreateDirectoryW function" (learn.microsoft.com/windows/win32/api/fileapi/
// nf-fileapi-createdirectoryw): ERROR_ALREADY_EXISTS when the folder exists,
// ERROR_PATH_NOT_FOUND when one or more intermediate folders do not; the
// security descriptor given is the new folder's.
WinError SimPlatform::CreateProtectedFolder(std::u16string_view path) {
    // The normaliser is handed to FaultFor so that an injected fault can match the path however
    // the caller spelled it.
    const auto normaliser = [this](std::u16string_view p) { return NormaliseFilePath(p, currentDirectory); };
    // Faults are checked before any existence test, so an injected fault wins even over a folder
    // that already exists.
    if (const auto fault = state_->FaultFor(SimCall::CreateFolder, path, normaliser)) return *fault;
    const auto normalised = NormaliseFilePath(path, currentDirectory);
    if (normalised.empty()) return winerror::PathNotFound;
    // Any entry, whether file or folder, at the path counts as existing.
    if (Find(*state_, normalised) != nullptr) return winerror::AlreadyExists;
    // Only the immediate parent is checked, and no intermediate folders are created. If the parent
    // is a file, the result is PathNotFound as well.
    const auto* parent = Find(*state_, ParentPath(normalised));
    if (parent == nullptr || !parent->directory) return winerror::PathNotFound;
    auto& entry = state_->files[Fold(normalised)];
    entry.path = normalised;
    entry.directory = true;
    // The access list is copied as it stands now; later changes to protectedFolderAccessList do
    // not reach folders already created.
    entry.accessList = std::u16string(protectedFolderAccessList);
    // The owner that the descriptor names ("O:BA" or "O:SY").
    entry.owner = protectedFolderAccessList.starts_with(u"O:SY") ? EntryOwner::LocalSystem : EntryOwner::Administrators;
    state_->Stamp(entry);
    trace.push_back(u"create folder " + normalised);
    return winerror::Success;
}

// "CopyFileW function" (learn.microsoft.com/windows/win32/api/winbase/
// nf-winbase-copyfilew): with bFailIfExists set, the call fails when the new
// file already exists (ERROR_FILE_EXISTS).
WinError SimPlatform::CopyFileNew(std::u16string_view from, std::u16string_view to) {
    const auto normaliser = [this](std::u16string_view p) { return NormaliseFilePath(p, currentDirectory); };
    // The target's fault is looked up before the source's, so if both paths have faults the
    // target's is returned.
    if (const auto fault = state_->FaultFor(SimCall::CopyFile, to, normaliser)) return *fault;
    if (const auto fault = state_->FaultFor(SimCall::CopyFile, from, normaliser)) return *fault;
    const auto source = NormaliseFilePath(from, currentDirectory);
    const auto target = NormaliseFilePath(to, currentDirectory);
    const auto* sourceEntry = Find(*state_, source);
    if (sourceEntry == nullptr) return winerror::FileNotFound;
    // A folder cannot be copied; it yields AccessDenied rather than FileNotFound.
    if (sourceEntry->directory) return winerror::AccessDenied;
    // Any existing entry at the target, a folder included, refuses the copy with FileExists.
    if (Find(*state_, target) != nullptr) return winerror::FileExists;
    const auto* parent = Find(*state_, ParentPath(target));
    if (parent == nullptr || !parent->directory) return winerror::PathNotFound;
    std::string contents = sourceEntry->contents;
    auto& entry = state_->files[Fold(target)];
    entry.path = target;
    entry.directory = false;
    entry.contents = std::move(contents);
    // The copy's owner follows whether this process runs as LocalSystem, not the owner of the
    // source.
    entry.owner = localSystem ? EntryOwner::LocalSystem : EntryOwner::Administrators;
    state_->Stamp(entry);
    return winerror::Success;
}

WinError SimPlatform::ListFolder(std::u16string_view folder, std::u16string_view prefix,
                                 std::vector<std::u16string>& names) {
    const auto normaliser = [this](std::u16string_view p) { return NormaliseFilePath(p, currentDirectory); };
    // On any failure `names` is left exactly as the caller passed it; it is replaced only on
    // success.
    if (const auto fault = state_->FaultFor(SimCall::ListFolder, folder, normaliser)) return *fault;
    const auto normalised = NormaliseFilePath(folder, currentDirectory);
    const auto* entry = Find(*state_, normalised);
    if (entry == nullptr || !entry->directory) return winerror::PathNotFound;
    const auto folded = Fold(normalised);
    const auto foldedPrefix = Fold(std::u16string(prefix));
    std::vector<std::u16string> found;
    // Every entry is scanned, and only direct children are kept. The order of the result is the
    // iteration order of state_->files.
    for (const auto& [key, child] : state_->files) {
        if (Fold(ParentPath(child.path)) != folded) continue;
        const std::u16string name = child.path.substr(child.path.rfind(u'\\') + 1);
        // The prefix is compared folded, so matching ignores case as Fold defines it; an empty
        // prefix keeps every child.
        if (Fold(name).compare(0, foldedPrefix.size(), foldedPrefix) == 0) found.push_back(name);
    }
    names = std::move(found);
    return winerror::Success;
}

// "MoveFileExW function" (learn.microsoft.com/windows/win32/api/winbase/
// nf-winbase-movefileexw): with MOVEFILE_DELAY_UNTIL_REBOOT and no new name,
// the file is deleted when the system restarts; a folder is removed then only
// if it is empty. The requests run in the order in which they were made.
WinError SimPlatform::DeleteAtNextRestart(std::u16string_view path) {
    const auto normaliser = [this](std::u16string_view p) { return NormaliseFilePath(p, currentDirectory); };
    if (const auto fault = state_->FaultFor(SimCall::DeleteAtRestart, path, normaliser)) return *fault;
    const auto normalised = NormaliseFilePath(path, currentDirectory);
    // The path must exist when the request is made. A duplicate request is queued again; by the
    // time it runs the entry is usually gone, and it is then skipped.
    if (Find(*state_, normalised) == nullptr) return winerror::FileNotFound;
    pendingRestartDeletions.push_back(normalised);
    return winerror::Success;
}

void SimPlatform::ApplyPendingRestartOperations() {
    // Requests run in the order they were made, so deleting a folder's contents before the folder
    // lets the folder go as well.
    for (const std::u16string& path : pendingRestartDeletions) {
        const auto folded = Fold(path);
        const auto found = state_->files.find(folded);
        if (found == state_->files.end()) continue;
        // The folder counts as empty when no entry at any depth lies under its path.
        const bool empty = std::none_of(state_->files.begin(), state_->files.end(),
                                        [&](const auto& item) { return IsUnder(item.first, folded); });
        // A folder link goes even when entries lie under its path, while a plain folder with
        // entries stays. Removing a folder erases only its own entry, never the entries under it.
        if (found->second.directory && found->second.linkTarget.empty() && !empty) continue;
        state_->files.erase(found);
    }
    // The whole list is cleared, so a non-empty folder that was kept is not tried again at a later
    // restart.
    pendingRestartDeletions.clear();
}

void SimPlatform::WaitMilliseconds(std::uint32_t milliseconds) {
    waits.push_back(milliseconds);
    const std::string digits = std::to_string(milliseconds);
    trace.push_back(u"wait " + std::u16string(digits.begin(), digits.end()));
    // powerCutDuringWait counts waits from one and is compared after this wait is recorded. Set to
    // 2, the first wait returns and the second throws PowerCut. The value is reset first, so the
    // cut happens once.
    if (powerCutDuringWait == waits.size()) {
        powerCutDuringWait.reset();
        throw PowerCut{};
    }
}

}  // namespace kivo::sim
