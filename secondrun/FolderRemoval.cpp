// The walk: list, open each entry relative to its folder, judge it by its own
// handle, empty a real folder first, then mark the entry for deletion.

#include "secondrun/FolderRemoval.h"

#include <memory>
#include <vector>

namespace kivo {
namespace {

void Note(std::optional<RemovalFailure>& first, std::u16string_view path, WinError error) {
    if (!first) first = RemovalFailure{std::u16string(path), error};
}

std::u16string Inside(std::u16string_view folder, std::u16string_view name) {
    std::u16string path(folder);
    return path.append(u"\\").append(name);
}

void RemoveEntry(OpenEntry& entry, std::u16string_view path, std::optional<RemovalFailure>& first);

// Every entry of a real folder (never a reparse point's target).
void RemoveContents(OpenEntry& folder, std::u16string_view path, std::optional<RemovalFailure>& first) {
    std::vector<std::u16string> names;
    if (const WinError listed = folder.ListNames(names)) {
        Note(first, path, listed);
        return;
    }
    for (const std::u16string& name : names) {
        std::unique_ptr<OpenEntry> child;
        const WinError opened = folder.OpenChild(name, child);
        // Gone since the listing: nothing left to remove.
        if (opened == winerror::FileNotFound) continue;
        if (opened != winerror::Success) {
            Note(first, Inside(path, name), opened);
            continue;
        }
        RemoveEntry(*child, Inside(path, name), first);
        // The child's handle closes here, which completes its deletion.
    }
}

void RemoveEntry(OpenEntry& entry, std::u16string_view path, std::optional<RemovalFailure>& first) {
    const EntryFacts& facts = entry.Facts();
    if (facts.folder && !facts.reparsePoint) RemoveContents(entry, path, first);
    // A package copied with the read-only attribute cannot be deleted until
    // the attribute is cleared, through the same handle.
    if (facts.readOnly && !facts.reparsePoint) {
        if (const WinError cleared = entry.ClearReadOnly()) {
            Note(first, path, cleared);
            return;
        }
    }
    if (const WinError deleted = entry.Delete()) Note(first, path, deleted);
}

}  // namespace

std::optional<RemovalFailure> RemoveOpenFolder(OpenEntry& folder, std::u16string_view path) {
    std::optional<RemovalFailure> first;
    RemoveEntry(folder, path, first);
    return first;
}

}  // namespace kivo
