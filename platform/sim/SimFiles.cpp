// Simulated files and folders, and the environment. Paths compare
// case-insensitively after the same normalisation Win32 applies.

#include <algorithm>

#include "platform/sim/SimState.h"

namespace kivo::sim {

namespace {

using State = SimPlatform::State;

State::FileEntry* FindEntry(State& state, const std::u16string& normalised) { return state.FindFile(normalised); }

// Creates the folder and every missing parent.
void EnsureDirectory(State& state, const std::u16string& normalised) {
    for (std::u16string path = normalised; !path.empty(); path = ParentPath(path)) {
        auto& entry = state.files[Fold(path)];
        if (entry.path.empty()) {
            entry.path = path;
            entry.directory = true;
            state.Stamp(entry);
        }
    }
}

// FindFirstFileW wildcards: '*' any run, '?' one character.
bool MatchesPattern(std::u16string_view name, std::u16string_view pattern) {
    if (pattern.empty()) return name.empty();
    if (pattern[0] == u'*') {
        for (std::size_t skip = 0; skip <= name.size(); ++skip) {
            if (MatchesPattern(name.substr(skip), pattern.substr(1))) return true;
        }
        return false;
    }
    if (name.empty()) return false;
    if (pattern[0] != u'?' && FoldChar(pattern[0]) != FoldChar(name[0])) return false;
    return MatchesPattern(name.substr(1), pattern.substr(1));
}

}  // namespace

void SimPlatform::AddFile(std::u16string_view path, std::string contents) {
    const auto normalised = NormaliseFilePath(path, currentDirectory);
    if (normalised.empty()) return;
    EnsureDirectory(*state_, ParentPath(normalised));
    auto& entry = state_->files[Fold(normalised)];
    entry.path = normalised;
    entry.directory = false;
    entry.contents = std::move(contents);
    state_->Stamp(entry);
}

void SimPlatform::AddDirectory(std::u16string_view path) {
    const auto normalised = NormaliseFilePath(path, currentDirectory);
    if (!normalised.empty()) EnsureDirectory(*state_, normalised);
}

void SimPlatform::RemoveFile(std::u16string_view path) {
    const auto normalised = NormaliseFilePath(path, currentDirectory);
    if (normalised.empty()) return;
    const auto folded = Fold(normalised);
    const auto prefix = folded.back() == u'\\' ? folded : folded + u'\\';
    for (auto it = state_->files.begin(); it != state_->files.end();) {
        if (it->first == folded || it->first.compare(0, prefix.size(), prefix) == 0) {
            it = state_->files.erase(it);
        } else {
            ++it;
        }
    }
}

void SimPlatform::SetShortName(std::u16string_view path, std::u16string_view shortName) {
    if (auto* entry = FindEntry(*state_, NormaliseFilePath(path, currentDirectory))) entry->shortName = shortName;
}

namespace {

// The prefix that hands a path to the file system as it is ("Naming Files,
// Paths, and Namespaces", learn.microsoft.com/windows/win32/fileio/naming-a-file).
constexpr std::u16string_view verbatimPrefix = u"\\\\?\\";

}  // namespace

// GetFullPathNameW merges the current drive and folder with a relative path
// and resolves "." and ".."; it does not look at the disk, so the file need
// not exist. A path with the \\?\ prefix is passed on as it is ("GetFullPathNameW
// function", learn.microsoft.com/windows/win32/api/fileapi/nf-fileapi-getfullpathnamew;
// "Naming Files, Paths, and Namespaces").
WinError SimPlatform::FullPathName(std::u16string_view path, std::u16string& full) {
    if (path.starts_with(verbatimPrefix)) {
        full = path;
        return winerror::Success;
    }
    std::u16string normalised = NormaliseFilePath(path, currentDirectory);
    if (normalised.empty()) return winerror::InvalidName;
    full = std::move(normalised);
    return winerror::Success;
}

// GetLongPathNameW reads each component from the disk: one that is a short
// (8.3) name is replaced by the long name it belongs to; a component that
// does not exist fails the call ("GetLongPathNameW function",
// learn.microsoft.com/windows/win32/api/fileapi/nf-fileapi-getlongpathnamew).
// The \\?\ prefix is accepted and kept. Short names exist only where a test
// gave them (SetShortName), as on a volume where 8.3 names are made.
WinError SimPlatform::LongPathName(std::u16string_view path, std::u16string& longPath) {
    const bool verbatim = path.starts_with(verbatimPrefix);
    if (verbatim) path.remove_prefix(verbatimPrefix.size());
    const std::u16string normalised = NormaliseFilePath(path, currentDirectory);
    if (normalised.empty()) return winerror::InvalidName;
    std::u16string resolved = normalised.substr(0, 2);
    std::u16string_view rest = std::u16string_view(normalised).substr(2);
    while (!rest.empty()) {
        rest.remove_prefix(1);  // the backslash
        const std::size_t cut = rest.find(u'\\');
        const std::u16string_view component = rest.substr(0, cut);
        rest = cut == std::u16string_view::npos ? std::u16string_view() : rest.substr(cut);
        if (component.empty()) break;  // a drive root
        const std::u16string parent = resolved.size() == 2 ? resolved + u'\\' : resolved;
        const std::u16string candidate = resolved + u'\\' + std::u16string(component);
        const State::FileEntry* found = FindEntry(*state_, candidate);
        if (found == nullptr) {
            for (const auto& [folded, entry] : state_->files) {
                if (!entry.shortName.empty() && EqualsNoCase(entry.shortName, component) &&
                    EqualsNoCase(ParentPath(entry.path), parent)) {
                    found = &entry;
                    break;
                }
            }
        }
        if (found == nullptr) return rest.empty() ? winerror::FileNotFound : winerror::PathNotFound;
        resolved = found->path;
    }
    if (resolved.size() == 2) resolved += u'\\';
    longPath = verbatim ? std::u16string(verbatimPrefix) + resolved : resolved;
    return winerror::Success;
}

bool SimPlatform::FileExists(std::u16string_view path) const {
    return FindEntry(*state_, NormaliseFilePath(path, currentDirectory)) != nullptr;
}

std::string SimPlatform::FileContents(std::u16string_view path) const {
    const auto* entry = FindEntry(*state_, NormaliseFilePath(path, currentDirectory));
    return entry == nullptr ? std::string() : entry->contents;
}

bool SimPlatform::FindFirstFileMatches(std::u16string_view path) {
    const auto normalised = NormaliseFilePath(path, currentDirectory);
    if (normalised.empty()) return false;
    const auto cut = normalised.rfind(u'\\');
    const std::u16string_view name = std::u16string_view(normalised).substr(cut + 1);
    if (name.find_first_of(u"*?") == std::u16string_view::npos) {
        return FindEntry(*state_, normalised) != nullptr;
    }
    const auto folder = Fold(ParentPath(normalised));
    for (const auto& [folded, entry] : state_->files) {
        if (Fold(ParentPath(entry.path)) != folder) continue;
        if (MatchesPattern(std::u16string_view(entry.path).substr(entry.path.rfind(u'\\') + 1), name)) {
            return true;
        }
    }
    return false;
}

bool SimPlatform::FileStatusExists(std::u16string_view path) {
    return FindEntry(*state_, NormaliseFilePath(path, currentDirectory)) != nullptr;
}

bool SimPlatform::IsFolder(std::u16string_view path) {
    const auto* entry = FindEntry(*state_, NormaliseFilePath(path, currentDirectory));
    return entry != nullptr && entry->directory;
}

bool SimPlatform::SameFileName(std::u16string_view a, std::u16string_view b) { return EqualsNoCase(a, b); }
// CreateFileW with OPEN_EXISTING fails with FileNotFound for a missing file,
// PathNotFound for a missing folder on the way, and AccessDenied for a folder
// opened without FILE_FLAG_BACKUP_SEMANTICS ("CreateFileW function",
// learn.microsoft.com/windows/win32/api/fileapi/nf-fileapi-createfilew).
// ReadFile then returns what there is: fewer bytes at the end of the file, none
// for an empty one ("ReadFile function",
// learn.microsoft.com/windows/win32/api/fileapi/nf-fileapi-readfile).
WinError SimPlatform::ReadFileStart(std::u16string_view path, std::size_t count, std::vector<std::uint8_t>& bytes) {
    bytes.clear();
    const auto normaliser = [this](std::u16string_view p) {
        return NormaliseFilePath(p, currentDirectory);
    };
    if (const auto fault = state_->FaultFor(SimCall::ReadFileStart, path, normaliser)) return *fault;
    const auto normalised = NormaliseFilePath(path, currentDirectory);
    if (normalised.empty()) return winerror::PathNotFound;
    const auto* entry = FindEntry(*state_, normalised);
    if (entry == nullptr) {
        const auto* parent = FindEntry(*state_, ParentPath(normalised));
        return parent != nullptr && parent->directory ? winerror::FileNotFound : winerror::PathNotFound;
    }
    if (entry->directory) return winerror::AccessDenied;
    const std::size_t take = std::min(count, entry->contents.size());
    bytes.assign(entry->contents.begin(), entry->contents.begin() + static_cast<std::ptrdiff_t>(take));
    return winerror::Success;
}

bool SimPlatform::AppendToFile(std::u16string_view path, std::span<const std::uint8_t> bytes) {
    const auto normaliser = [this](std::u16string_view p) {
        return NormaliseFilePath(p, currentDirectory);
    };
    if (state_->FaultFor(SimCall::AppendToFile, path, normaliser)) return false;
    const auto normalised = NormaliseFilePath(path, currentDirectory);
    if (normalised.empty()) return false;
    const auto* parent = FindEntry(*state_, ParentPath(normalised));
    if (parent == nullptr || !parent->directory) return false;
    auto& entry = state_->files[Fold(normalised)];
    if (entry.directory) return false;
    if (entry.path.empty()) entry.path = normalised;
    entry.contents.append(bytes.begin(), bytes.end());
    return true;
}

std::optional<std::u16string> SimPlatform::CurrentDirectory() {
    if (state_->FaultFor(SimCall::CurrentDirectory, u"")) return std::nullopt;
    return currentDirectory;
}

std::optional<std::u16string> SimPlatform::ExpandEnvironment(std::u16string_view text) {
    if (state_->FaultFor(SimCall::ExpandEnvironment, text)) return std::nullopt;
    const auto lookup = [this](std::u16string_view name) -> const std::u16string* {
        for (const auto& [key, value] : environment) {
            if (EqualsNoCase(key, name)) return &value;
        }
        return nullptr;
    };
    // As Windows does it: an unknown or empty name is copied with its two
    // percent signs; a lone percent sign stays as it is.
    std::u16string expanded;
    std::size_t pos = 0;
    while (pos < text.size()) {
        if (text[pos] != u'%') {
            const auto next = text.find(u'%', pos);
            const auto end = next == std::u16string_view::npos ? text.size() : next;
            expanded += text.substr(pos, end - pos);
            pos = end;
            continue;
        }
        const auto close = text.find(u'%', pos + 1);
        if (close == std::u16string_view::npos) {
            expanded += text.substr(pos);
            break;
        }
        const auto name = text.substr(pos + 1, close - pos - 1);
        const std::u16string* value = name.empty() ? nullptr : lookup(name);
        if (value != nullptr) {
            expanded += *value;
        } else {
            expanded += text.substr(pos, close - pos + 1);
        }
        pos = close + 1;
    }
    return expanded;
}

}  // namespace kivo::sim
