#pragma once
// The inside of the simulated Windows, shared by the files that implement it.
// Handles given out (keys, mutexes, processes) point back at the platform, so
// the platform must outlive them.

#include <array>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/sim/SimPlatform.h"
#include "platform/sim/SimText.h"

namespace kivo::sim {

inline constexpr WinError kKeyDeleted = 1018;  // ERROR_KEY_DELETED

struct SimPlatform::State {
    struct KeyNode {
        std::u16string path;  // as first created
        std::vector<std::pair<std::u16string, SimValue>> values;  // in order of first set
        bool deleted = false;
        bool isVolatile = false;  // gone at the next restart
    };
    // Keys by folded path; the root of each hive is the key "".
    using Hive = std::map<std::u16string, std::shared_ptr<KeyNode>>;
    // HKCU (shared by both views), HKLM 32-bit view, HKLM 64-bit view.
    std::array<Hive, 3> hives;

    struct FileEntry {
        std::u16string path;
        bool directory = false;
        std::string contents;
        std::u16string accessList;  // as given to CreateProtectedFolder
        std::u16string linkTarget;  // a junction or link when not empty
        std::u16string shortName;   // the 8.3 name of the last component, when it has one
        std::uint64_t fileId = 0;   // unique on the volume, never reused
        EntryOwner owner = EntryOwner::Administrators;
        bool readOnly = false;
        std::uint32_t links = 1;  // a file's names (hard links)
    };
    // The last file ID given out; the next entry made gets the one after.
    std::uint64_t lastFileId = 0;
    // Gives a new entry its file ID.
    void Stamp(FileEntry& entry) {
        if (entry.fileId == 0) entry.fileId = ++lastFileId;
    }
    std::map<std::u16string, FileEntry> files;  // by folded normalised path

    struct MutexState {
        int openHandles = 0;
        bool heldElsewhere = false;
        MutexAccess access = MutexAccess::Openable;  // for this process
    };
    // By object path (SimProcesses.cpp resolves names); names are
    // case-sensitive, as in Windows.
    std::map<std::u16string, MutexState> mutexes;
    // Counts the simulated restarts: a handle from before one belongs to a
    // process that has ended, and no longer counts for the name.
    int restarts = 0;

    std::map<std::u16string, SimTask> tasks;  // by folded "folder\\name"

    std::deque<SimWindow> windows;
    std::vector<Fault> faults;

    // What a restart takes from the registry: every volatile key, with
    // everything under it.
    void DropVolatileKeys();

    static std::size_t HiveIndex(RegistryRoot root, RegistryView view) {
        if (root == RegistryRoot::CurrentUser) return 0;
        return view == RegistryView::Bits32 ? 1 : 2;
    }
    Hive& HiveOf(RegistryRoot root, RegistryView view) { return hives[HiveIndex(root, view)]; }
    const Hive& HiveOf(RegistryRoot root, RegistryView view) const {
        return hives[HiveIndex(root, view)];
    }

    // The first fault of `call` whose target is empty or equals `target`
    // once both have gone through `normalise`.
    template <typename Normalise>
    std::optional<WinError> FaultFor(SimCall call, std::u16string_view target,
                                     Normalise normalise) const {
        for (const auto& fault : faults) {
            if (fault.call != call) continue;
            if (fault.target.empty() || EqualsNoCase(normalise(fault.target), normalise(target))) {
                return fault.code;
            }
        }
        return std::nullopt;
    }
    std::optional<WinError> FaultFor(SimCall call, std::u16string_view target) const {
        return FaultFor(call, target, [](std::u16string_view t) { return std::u16string(t); });
    }

    // The file or folder at a normalised path; null when there is none.
    FileEntry* FindFile(const std::u16string& normalised) {
        if (normalised.empty()) return nullptr;
        const auto found = files.find(Fold(normalised));
        return found == files.end() ? nullptr : &found->second;
    }
};

}  // namespace kivo::sim
