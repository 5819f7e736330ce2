// Simulated entries opened through handles of their own, owners and access
// lists on folders, what a standard user may make, and the system's random
// number generator. The launcher's removal of a staged folder
// (secondrun/FolderRemoval.cpp) runs on these, as it does on Windows.

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/sim/SimState.h"

namespace kivo::sim {

namespace {

using State = SimPlatform::State;

// The simulated system volume's serial number.
constexpr std::uint64_t volumeSerial = 0x5A17C0DEu;

// Rights in an access mask ("File Security and Access Rights",
// learn.microsoft.com/windows/win32/fileio/file-security-and-access-rights).
constexpr std::uint32_t addFile = 0x2;          // FILE_ADD_FILE
constexpr std::uint32_t addSubdirectory = 0x4;  // FILE_ADD_SUBDIRECTORY

// The rights that the access list `sddl` grants a standard user on the
// folder itself: allow entries for Users (BU), Authenticated Users (AU) or
// Everyone (WD) that are not inherit-only ("ACE Strings",
// learn.microsoft.com/windows/win32/secauthz/ace-strings).
std::uint32_t UserRights(std::u16string_view sddl) {
    std::uint32_t rights = 0;
    for (std::size_t open = sddl.find(u'('); open != std::u16string_view::npos; open = sddl.find(u'(', open + 1)) {
        const std::size_t close = sddl.find(u')', open);
        if (close == std::u16string_view::npos) break;
        std::vector<std::u16string> fields(1);
        for (const char16_t c : sddl.substr(open + 1, close - open - 1)) {
            if (c == u';') fields.emplace_back(); else fields.back() += c;
        }
        if (fields.size() != 6 || fields[0] != u"A" || fields[1].find(u"IO") != std::u16string::npos) continue;
        if (fields[5] != u"BU" && fields[5] != u"AU" && fields[5] != u"WD") continue;
        const std::u16string& mask = fields[2];
        if (mask == u"FA" || mask == u"GA" || mask == u"FW" || mask == u"GW") {
            rights |= addFile | addSubdirectory;
        } else if (mask.starts_with(u"0x")) {
            rights |= static_cast<std::uint32_t>(std::stoul(std::string(mask.begin() + 2, mask.end()), nullptr, 16));
        }
    }
    return rights;
}

FileIdentity IdentityOfEntry(const State::FileEntry& entry) {
    FileIdentity identity;
    identity.volumeSerial = volumeSerial;
    for (std::size_t at = 0; at < 8; ++at) {
        identity.fileId[at] = static_cast<std::uint8_t>(entry.fileId >> (8 * at));
    }
    return identity;
}

// The DACL of a security descriptor string: from "D:" to the next part
// ("S:" for the audit list) or the end.
std::u16string_view DaclPart(std::u16string_view sddl) {
    const std::size_t start = sddl.find(u"D:");
    if (start == std::u16string_view::npos) return {};
    const std::u16string_view dacl = sddl.substr(start);
    const std::size_t audit = dacl.find(u"S:");
    return audit == std::u16string_view::npos ? dacl : dacl.substr(0, audit);
}

// A path already normalised, folded as the file table keys it.
std::u16string FoldedPath(std::u16string_view path) { return Fold(std::u16string(path)); }

bool HasEntries(const State& state, const std::u16string& folded) {
    const std::u16string prefix = folded + u'\\';
    return std::any_of(state.files.begin(), state.files.end(),
                       [&](const auto& item) { return item.first.starts_with(prefix); });
}

}  // namespace

// A handle opened with FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS
// and without FILE_SHARE_DELETE ("CreateFileW function", learn.microsoft.com/
// windows/win32/api/fileapi/nf-fileapi-createfilew): the entry itself, a
// reparse point included, which nobody can rename or delete while it is
// open. "FILE_DISPOSITION_INFO structure" (learn.microsoft.com/windows/win32/
// api/winbase/ns-winbase-file_disposition_info) with the driver's
// FILE_DISPOSITION_INFORMATION page: an entry marked for deletion goes when
// its handle closes.
class SimOpenEntry final : public OpenEntry {
public:
    SimOpenEntry(SimPlatform& platform, State& state, const State::FileEntry& entry)
        : platform_(platform), state_(state), path_(entry.path), fileId_(entry.fileId) {
        facts_.folder = entry.directory;
        facts_.reparsePoint = !entry.linkTarget.empty();
        facts_.readOnly = entry.readOnly;
        facts_.identity = IdentityOfEntry(entry);
        facts_.owner = entry.owner;
        facts_.links = entry.links;
    }

    ~SimOpenEntry() override {
        if (!deleteOnClose_) return;
        const auto found = state_.files.find(Fold(path_));
        if (found != state_.files.end() && found->second.fileId == fileId_) {
            state_.files.erase(found);
            platform_.trace.push_back(u"delete " + path_);
        }
    }

    const EntryFacts& Facts() const override { return facts_; }

    WinError ListNames(std::vector<std::u16string>& names) override {
        const State::FileEntry* entry = Entry();
        if (entry == nullptr) return winerror::InvalidHandle;
        if (!entry->directory) return 267;  // ERROR_DIRECTORY
        // A junction opened as itself holds nothing of its own: its
        // target's entries are never listed through it.
        if (!entry->linkTarget.empty()) {
            names.clear();
            return winerror::Success;
        }
        const std::u16string folded = Fold(path_);
        std::vector<std::u16string> found;
        for (const auto& [key, child] : state_.files) {
            if (Fold(ParentPath(child.path)) == folded) found.push_back(child.path.substr(child.path.rfind(u'\\') + 1));
        }
        names = std::move(found);
        return winerror::Success;
    }

    WinError OpenChild(std::u16string_view name, std::unique_ptr<OpenEntry>& child) override {
        const State::FileEntry* entry = Entry();
        if (entry == nullptr) return winerror::InvalidHandle;
        // A relative name is one component: no separators, no "." or "..".
        if (name.empty() || name == u"." || name == u".." || name.find_first_of(u"\\/") != std::u16string_view::npos) {
            return 123;  // ERROR_INVALID_NAME
        }
        if (!entry->directory || !entry->linkTarget.empty()) return 267;  // ERROR_DIRECTORY
        return platform_.OpenEntryNoFollow(path_ + u'\\' + std::u16string(name), child);
    }

    // The access list as CreateProtectedFolder gave it; a folder made any
    // other way inherits its list from the folder above, which is never
    // protected.
    WinError HasAccessList(std::u16string_view sddl, bool& same) override {
        const State::FileEntry* entry = Entry();
        if (entry == nullptr) return winerror::InvalidHandle;
        same = !entry->accessList.empty() && DaclPart(entry->accessList) == DaclPart(sddl);
        return winerror::Success;
    }

    // "NtCreateFile function (winternl.h)" with FILE_OPEN_IF,
    // FILE_NON_DIRECTORY_FILE and FILE_OPEN_REPARSE_POINT: a folder, or a
    // junction, which is one, is refused (STATUS_FILE_IS_A_DIRECTORY, which
    // Windows reports as ERROR_ACCESS_DENIED); a missing file is made, owned
    // by the process's account.
    WinError OpenFileToAppend(std::u16string_view name, std::unique_ptr<AppendingFile>& file) override;

    WinError ClearReadOnly() override {
        State::FileEntry* entry = Entry();
        if (entry == nullptr) return winerror::InvalidHandle;
        entry->readOnly = false;
        facts_.readOnly = false;
        return winerror::Success;
    }

    // "SetFileInformationByHandle function" (learn.microsoft.com/windows/
    // win32/api/fileapi/nf-fileapi-setfileinformationbyhandle) with
    // FileDispositionInfo: a folder that is not empty cannot be marked
    // (ERROR_DIR_NOT_EMPTY); a read-only file, or the running program's
    // file, which is mapped as its image, cannot be deleted (ERROR_ACCESS_DENIED).
    WinError Delete() override {
        State::FileEntry* entry = Entry();
        if (entry == nullptr) return winerror::InvalidHandle;
        if (const auto fault = state_.FaultFor(SimCall::DeleteEntry, path_, FoldedPath)) {
            return *fault;
        }
        const std::u16string folded = Fold(path_);
        if (entry->directory && entry->linkTarget.empty() && HasEntries(state_, folded)) {
            return winerror::DirectoryNotEmpty;
        }
        if (entry->readOnly) return winerror::AccessDenied;
        if (Fold(NormaliseFilePath(platform_.moduleFileName, platform_.currentDirectory)) == folded) {
            return winerror::AccessDenied;
        }
        deleteOnClose_ = true;
        return winerror::Success;
    }

private:
    State::FileEntry* Entry() {
        State::FileEntry* entry = state_.FindFile(path_);
        return entry != nullptr && entry->fileId == fileId_ ? entry : nullptr;
    }

    SimPlatform& platform_;
    State& state_;
    std::u16string path_;
    std::uint64_t fileId_;
    EntryFacts facts_;
    bool deleteOnClose_ = false;
};

// A file opened for appending: each write goes to the end of the file, as
// long as the file the handle opened is still there.
class SimAppendingFile final : public AppendingFile {
public:
    SimAppendingFile(State& state, const State::FileEntry& entry)
        : state_(state), path_(entry.path), fileId_(entry.fileId) {
        facts_.reparsePoint = !entry.linkTarget.empty();
        facts_.readOnly = entry.readOnly;
        facts_.identity = IdentityOfEntry(entry);
        facts_.owner = entry.owner;
        facts_.links = entry.links;
    }

    const EntryFacts& Facts() const override { return facts_; }

    WinError Append(std::span<const std::uint8_t> bytes) override {
        if (const auto fault = state_.FaultFor(SimCall::AppendToFile, path_, FoldedPath)) return *fault;
        State::FileEntry* entry = state_.FindFile(path_);
        if (entry == nullptr || entry->fileId != fileId_) return winerror::InvalidHandle;
        entry->contents.append(bytes.begin(), bytes.end());
        return winerror::Success;
    }

private:
    State& state_;
    std::u16string path_;
    std::uint64_t fileId_;
    EntryFacts facts_;
};

WinError SimOpenEntry::OpenFileToAppend(std::u16string_view name, std::unique_ptr<AppendingFile>& file) {
    const State::FileEntry* folder = Entry();
    if (folder == nullptr) return winerror::InvalidHandle;
    if (name.empty() || name == u"." || name == u".." || name.find_first_of(u"\\/") != std::u16string_view::npos) {
        return 123;  // ERROR_INVALID_NAME
    }
    if (!folder->directory || !folder->linkTarget.empty()) return 267;  // ERROR_DIRECTORY
    const std::u16string path = path_ + u'\\' + std::u16string(name);
    if (const auto fault = state_.FaultFor(SimCall::OpenEntry, path, FoldedPath)) return *fault;
    State::FileEntry* found = state_.FindFile(path);
    if (found == nullptr) {
        State::FileEntry& made = state_.files[Fold(path)];
        made.path = path;
        made.owner = platform_.localSystem ? EntryOwner::LocalSystem : EntryOwner::Administrators;
        found = &made;
    } else if (found->directory) {
        return winerror::AccessDenied;
    }
    state_.Stamp(*found);
    file = std::make_unique<SimAppendingFile>(state_, *found);
    return winerror::Success;
}

WinError SimPlatform::OpenEntryNoFollow(std::u16string_view path, std::unique_ptr<OpenEntry>& entry) {
    const auto normalised = NormaliseFilePath(path, currentDirectory);
    const auto normaliser = [this](std::u16string_view p) { return NormaliseFilePath(p, currentDirectory); };
    if (const auto fault = state_->FaultFor(SimCall::OpenEntry, path, normaliser)) return *fault;
    if (normalised.empty()) return winerror::PathNotFound;
    if (beforeOpenEntry) beforeOpenEntry(normalised);
    State::FileEntry* found = state_->FindFile(normalised);
    if (found == nullptr) {
        const State::FileEntry* parent = state_->FindFile(ParentPath(normalised));
        return parent != nullptr && parent->directory ? winerror::FileNotFound : winerror::PathNotFound;
    }
    state_->Stamp(*found);
    entry = std::make_unique<SimOpenEntry>(*this, *state_, *found);
    return winerror::Success;
}

// "BCryptGenRandom function" (learn.microsoft.com/windows/win32/api/bcrypt/
// nf-bcrypt-bcryptgenrandom) with the system-preferred generator. Here a
// scripted sequence, then a fixed-seed one (splitmix64), so that a scenario
// is repeatable.
WinError SimPlatform::RandomBytes(std::span<std::uint8_t> bytes) {
    for (std::size_t at = 0; at < bytes.size(); at += 8) {
        std::uint64_t value = 0;
        if (!randomValues.empty()) {
            value = randomValues.front();
            randomValues.pop_front();
        } else {
            std::uint64_t z = (randomState += 0x9E3779B97F4A7C15u);
            z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
            z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
            value = z ^ (z >> 31);
        }
        for (std::size_t byte = 0; byte < 8 && at + byte < bytes.size(); ++byte) {
            bytes[at + byte] = static_cast<std::uint8_t>(value >> (8 * (7 - byte)));
        }
    }
    return winerror::Success;
}

namespace {

// Makes an entry as a standard user: the folder above must grant users
// `right`; the new entry is the user's.
WinError UserMakes(State& state, const std::u16string& normalised, std::uint32_t right, State::FileEntry*& made) {
    if (normalised.empty()) return winerror::PathNotFound;
    if (state.FindFile(normalised) != nullptr) return winerror::AlreadyExists;
    const State::FileEntry* parent = state.FindFile(ParentPath(normalised));
    if (parent == nullptr || !parent->directory) return winerror::PathNotFound;
    // The user's own folders give the user full control (the CREATOR OWNER
    // entry that ProgramData passes on).
    if (parent->owner != EntryOwner::Other && (UserRights(parent->accessList) & right) == 0) {
        return winerror::AccessDenied;
    }
    auto& entry = state.files[Fold(normalised)];
    entry.path = normalised;
    entry.owner = EntryOwner::Other;
    state.Stamp(entry);
    made = &entry;
    return winerror::Success;
}

}  // namespace

WinError SimPlatform::UserCreatesFolder(std::u16string_view path) {
    State::FileEntry* made = nullptr;
    const WinError error = UserMakes(*state_, NormaliseFilePath(path, currentDirectory), addSubdirectory, made);
    if (made != nullptr) made->directory = true;
    return error;
}

WinError SimPlatform::UserCreatesFile(std::u16string_view path, std::string contents) {
    State::FileEntry* made = nullptr;
    const WinError error = UserMakes(*state_, NormaliseFilePath(path, currentDirectory), addFile, made);
    if (made != nullptr) made->contents = std::move(contents);
    return error;
}

// A junction is a folder that its owner turns into a mount-point reparse
// point ("Hard links and junctions", learn.microsoft.com/windows/win32/
// fileio/hard-links-and-junctions); no privilege is needed for it.
WinError SimPlatform::UserCreatesLink(std::u16string_view path, std::u16string_view target) {
    State::FileEntry* made = nullptr;
    const WinError error = UserMakes(*state_, NormaliseFilePath(path, currentDirectory), addSubdirectory, made);
    if (made != nullptr) {
        made->directory = true;
        made->linkTarget = NormaliseFilePath(target, currentDirectory);
    }
    return error;
}

std::vector<std::u16string> SimPlatform::AllPaths() const {
    std::vector<std::u16string> paths;
    for (const auto& [folded, entry] : state_->files) paths.push_back(entry.path);
    return paths;
}

void SimPlatform::SetReadOnly(std::u16string_view path, bool readOnly) {
    if (State::FileEntry* entry = state_->FindFile(NormaliseFilePath(path, currentDirectory))) entry->readOnly = readOnly;
}

void SimPlatform::SetOwner(std::u16string_view path, EntryOwner owner) {
    if (State::FileEntry* entry = state_->FindFile(NormaliseFilePath(path, currentDirectory))) entry->owner = owner;
}

void SimPlatform::SetLinkCount(std::u16string_view path, std::uint32_t links) {
    if (State::FileEntry* entry = state_->FindFile(NormaliseFilePath(path, currentDirectory))) entry->links = links;
}

std::optional<EntryOwner> SimPlatform::OwnerOf(std::u16string_view path) const {
    const State::FileEntry* entry = state_->FindFile(NormaliseFilePath(path, currentDirectory));
    if (entry == nullptr) return std::nullopt;
    return entry->owner;
}

std::optional<FileIdentity> SimPlatform::IdentityOf(std::u16string_view path) const {
    State::FileEntry* entry = state_->FindFile(NormaliseFilePath(path, currentDirectory));
    if (entry == nullptr) return std::nullopt;
    state_->Stamp(*entry);
    return IdentityOfEntry(*entry);
}

}  // namespace kivo::sim
