// The simulated registry: both views, byte-exact values, access rights and
// keys that vanish under their open handles.

#include <algorithm>
#include <cstring>

#include "platform/RegistryValues.h"
#include "platform/sim/SimState.h"

namespace kivo::sim {

namespace {

using State = SimPlatform::State;
using KeyNode = State::KeyNode;

std::shared_ptr<KeyNode> FindKey(const State::Hive& hive, std::u16string_view path) {
    // Each hive maps a key's folded, normalised full path to its shared node; the hive's root node
    // sits under the empty path.
    const auto found = hive.find(Fold(NormaliseKeyPath(path)));
    return found == hive.end() ? nullptr : found->second;
}

// Creates the key and every missing parent; returns the key.
std::shared_ptr<KeyNode> EnsureKey(State::Hive& hive, std::u16string_view path) {
    const std::u16string normalised = NormaliseKeyPath(path);
    // The hive must hold its root under the empty path; otherwise at() throws.
    std::shared_ptr<KeyNode> node = hive.at(u"");
    std::size_t start = 0;
    // For Software\Kivo the loop visits Software and then Software\Kivo, creating each one that is
    // missing. An empty path returns the root. Unlike CreatePath, this applies no volatile rule
    // and no faults, and new keys are stable.
    while (start < normalised.size()) {
        auto end = normalised.find(u'\\', start);
        if (end == std::u16string::npos) end = normalised.size();
        // The map key is folded, but the node keeps the path's original spelling for SubKeyNames
        // to report.
        const std::u16string prefix = normalised.substr(0, end);
        auto& slot = hive[Fold(prefix)];
        if (!slot) {
            slot = std::make_shared<KeyNode>();
            slot->path = prefix;
        }
        node = slot;
        start = end + 1;
    }
    return node;
}

// RegCreateKeyExW as "RegCreateKeyExW function (winreg.h)" describes it
// (learn.microsoft.com/windows/win32/api/winreg/nf-winreg-regcreatekeyexw):
// every missing key along the path is created with the options given
// ("All keys created by the function are volatile"), a key that already
// exists is opened as it is (the volatile flag "is ignored for keys that
// already exist"), and no stable key is made under a volatile one:
// ERROR_CHILD_MUST_BE_VOLATILE, "Cannot create a stable subkey under a
// volatile parent key" ("System Error Codes (1000-1299)",
// learn.microsoft.com/windows/win32/debug/system-error-codes--1000-1299-).
// Only the first missing key can meet that rule, so a refused call creates
// nothing.
WinError CreatePath(State::Hive& hive, std::u16string_view path, bool isVolatile,
                    std::shared_ptr<KeyNode>& created) {
    const std::u16string normalised = NormaliseKeyPath(path);
    std::shared_ptr<KeyNode> node = hive.at(u"");
    std::size_t start = 0;
    while (start < normalised.size()) {
        auto end = normalised.find(u'\\', start);
        if (end == std::u16string::npos) end = normalised.size();
        const std::u16string prefix = normalised.substr(0, end);
        const std::u16string folded = Fold(prefix);
        // A key that already exists is reused with its own volatile flag, whatever the caller
        // asked for.
        if (const auto existing = hive.find(folded); existing != hive.end()) {
            node = existing->second;
        } else {
            // `node` is the parent: the last key that existed or the one just created, and every
            // created key takes the caller's flag. Example: with A volatile, a stable request for
            // A\B\C stops at B and returns before anything is inserted.
            if (node->isVolatile && !isVolatile) return winerror::ChildMustBeVolatile;
            auto child = std::make_shared<KeyNode>();
            child->path = prefix;
            child->isVolatile = isVolatile;
            hive.emplace(folded, child);
            node = std::move(child);
        }
        start = end + 1;
    }
    // `created` is set only on success; after a refusal it keeps whatever the caller had.
    created = std::move(node);
    return winerror::Success;
}

SimValue* FindValue(KeyNode& node, std::u16string_view name) {
    for (auto& [valueName, value] : node.values) {
        // Value names are matched without regard to case, and the first match in insertion order
        // wins.
        if (EqualsNoCase(valueName, name)) return &value;
    }
    return nullptr;
}

void StoreValue(KeyNode& node, std::u16string_view name, SimValue value) {
    // Replacing a value keeps its stored name's spelling and its place in the list; new names go
    // on the end, so the list stays in insertion order.
    if (SimValue* existing = FindValue(node, name)) {
        *existing = std::move(value);
    } else {
        node.values.emplace_back(std::u16string(name), std::move(value));
    }
}

// Removes the key and its subtree from the hive; open handles see them deleted.
void RemoveTree(State::Hive& hive, const std::u16string& folded) {
    const std::u16string prefix = folded + u'\\';
    for (auto it = hive.begin(); it != hive.end();) {
        // An empty path means the hive's root: every key except the root entry is removed.
        // Otherwise the key and every path beginning with it plus a backslash are removed, so for
        // a, a\b goes but ab stays.
        const bool inTree = folded.empty() ? !it->first.empty()
                                           : it->first == folded ||
                                                 it->first.compare(0, prefix.size(), prefix) == 0;
        if (inTree) {
            // Nodes are marked before they are erased, so handles that still hold their shared_ptr
            // report the key as deleted instead of reading stale data.
            it->second->deleted = true;
            it = hive.erase(it);
        } else {
            ++it;
        }
    }
}

auto KeyPathNormaliser() {
    // Fault rules are matched against normalised key paths, so differently spelled paths to the
    // same key meet the same fault.
    return [](std::u16string_view path) { return NormaliseKeyPath(path); };
}

// A handle shares ownership of its node, which keeps the node alive after it leaves the hive; the
// state and hive it refers to must outlive it.
class SimKey : public RegistryKey {
public:
    SimKey(State& state, State::Hive& hive, std::shared_ptr<KeyNode> node, RegistryAccess access)
        : state_(state), hive_(hive), node_(std::move(node)), access_(access) {}

    WinError QueryValue(std::u16string_view name, std::uint8_t* buffer, std::uint32_t& size,
                        RegistryType* type) override {
        // A deleted key is reported before any injected fault is consulted.
        if (node_->deleted) return kKeyDeleted;
        if (auto fault = state_.FaultFor(SimCall::QueryValue, name)) return *fault;
        // KEY_WRITE carries no query right.
        if (access_ != RegistryAccess::Read) return winerror::AccessDenied;
        const SimValue* value = FindValue(*node_, name);
        if (value == nullptr) return winerror::FileNotFound;
        const auto needed = static_cast<std::uint32_t>(value->data.size());
        if (type != nullptr) *type = value->type;
        // A null buffer is a size query: the needed size is returned with Success.
        if (buffer == nullptr) {
            size = needed;
            return winerror::Success;
        }
        // The type is already written at this point. Example: a 6-byte value with size 4 sets size
        // to 6 and returns MoreData, and the buffer is left untouched.
        if (needed > size) {
            size = needed;
            return winerror::MoreData;
        }
        // A zero-length value copies nothing, and size becomes 0.
        if (needed > 0) std::memcpy(buffer, value->data.data(), needed);
        size = needed;
        return winerror::Success;
    }

    WinError SetValue(std::u16string_view name, RegistryType type,
                      std::span<const std::uint8_t> data) override {
        if (node_->deleted) return kKeyDeleted;
        if (auto fault = state_.FaultFor(SimCall::SetValue, name)) return *fault;
        // Read handles cannot write; only the Write access given at open or create allows it.
        if (access_ != RegistryAccess::Write) return winerror::AccessDenied;
        StoreValue(*node_, name, SimValue{type, std::vector<std::uint8_t>(data.begin(), data.end())});
        return winerror::Success;
    }

    WinError DeleteValue(std::u16string_view name) override {
        if (node_->deleted) return kKeyDeleted;
        if (auto fault = state_.FaultFor(SimCall::DeleteValue, name)) return *fault;
        if (access_ != RegistryAccess::Write) return winerror::AccessDenied;
        const SimValue* value = FindValue(*node_, name);
        if (value == nullptr) return winerror::FileNotFound;
        // Removal goes by the found value's address, so only that one entry is erased even if
        // other names fold alike.
        std::erase_if(node_->values, [value](const auto& entry) { return &entry.second == value; });
        return winerror::Success;
    }

    WinError OpenSubKey(std::u16string_view name, RegistryAccess access,
                        std::unique_ptr<RegistryKey>& subKey) override {
        if (node_->deleted) return kKeyDeleted;
        const std::u16string fullPath = NormaliseKeyPath(node_->path + u'\\' + std::u16string(name));
        // The fault for opening is checked first, then, only for write access, the one for opening
        // to write; both use the full path.
        if (auto fault = state_.FaultFor(SimCall::OpenKey, fullPath, KeyPathNormaliser())) {
            return *fault;
        }
        if (access == RegistryAccess::Write) {
            if (auto fault = state_.FaultFor(SimCall::OpenKeyToWrite, fullPath, KeyPathNormaliser())) return *fault;
        }
        auto node = FindKey(hive_, fullPath);
        if (!node) return winerror::FileNotFound;
        // The new handle takes the access asked for here, not the access of its parent handle.
        subKey = std::make_unique<SimKey>(state_, hive_, std::move(node), access);
        return winerror::Success;
    }

    // RegEnumKeyExW in the order of the names.
    WinError SubKeyNames(std::vector<std::u16string>& names) override {
        if (node_->deleted) return kKeyDeleted;
        if (access_ != RegistryAccess::Read) return winerror::AccessDenied;
        // For the root the prefix is empty, so every top-level key qualifies; otherwise it is the
        // folded path plus a backslash.
        const std::u16string prefix = node_->path.empty() ? std::u16string() : Fold(NormaliseKeyPath(node_->path)) + u'\\';
        std::vector<std::u16string> found;
        for (const auto& [folded, node] : hive_) {
            if (folded.empty() || !folded.starts_with(prefix)) continue;
            // Keys more than one level down are skipped, so only direct children are listed.
            if (folded.find(u'\\', prefix.size()) != std::u16string::npos) continue;
            // Names come back in their stored spelling and in the hive's iteration order.
            found.push_back(node->path.substr(node->path.rfind(u'\\') + 1));
        }
        names = std::move(found);
        return winerror::Success;
    }

private:
    State& state_;
    State::Hive& hive_;
    std::shared_ptr<KeyNode> node_;
    RegistryAccess access_;
};

}  // namespace

// --- Platform ------------------------------------------------------------------

WinError SimPlatform::OpenKey(RegistryRoot root, std::u16string_view path, RegistryView view,
                              RegistryAccess access, std::unique_ptr<RegistryKey>& key) {
    // Access is not checked at open time; each operation on the handle enforces it.
    if (auto fault = state_->FaultFor(SimCall::OpenKey, path, KeyPathNormaliser())) return *fault;
    if (access == RegistryAccess::Write) {
        if (auto fault = state_->FaultFor(SimCall::OpenKeyToWrite, path, KeyPathNormaliser())) return *fault;
    }
    auto& hive = state_->HiveOf(root, view);
    auto node = FindKey(hive, path);
    if (!node) return winerror::FileNotFound;
    key = std::make_unique<SimKey>(*state_, hive, std::move(node), access);
    return winerror::Success;
}

namespace {

WinError CreateKeyIn(State& state, RegistryRoot root, std::u16string_view path, RegistryView view, bool isVolatile,
                     std::unique_ptr<RegistryKey>& key) {
    if (auto fault = state.FaultFor(SimCall::CreateKey, path, KeyPathNormaliser())) return *fault;
    auto& hive = state.HiveOf(root, view);
    std::shared_ptr<KeyNode> node;
    if (const WinError refused = CreatePath(hive, path, isVolatile, node); refused != winerror::Success) {
        return refused;
    }
    // Created keys always come back with write access, so a query through this handle fails with
    // AccessDenied.
    key = std::make_unique<SimKey>(state, hive, std::move(node), RegistryAccess::Write);
    return winerror::Success;
}

}  // namespace

WinError SimPlatform::CreateKey(RegistryRoot root, std::u16string_view path, RegistryView view,
                                std::unique_ptr<RegistryKey>& key) {
    return CreateKeyIn(*state_, root, path, view, false, key);
}

WinError SimPlatform::CreateVolatileKey(RegistryRoot root, std::u16string_view path, RegistryView view,
                                        std::unique_ptr<RegistryKey>& key) {
    return CreateKeyIn(*state_, root, path, view, true, key);
}

WinError SimPlatform::DeleteKey(RegistryRoot root, std::u16string_view path, RegistryView view) {
    if (auto fault = state_->FaultFor(SimCall::DeleteKey, path, KeyPathNormaliser())) return *fault;
    auto& hive = state_->HiveOf(root, view);
    const std::u16string folded = Fold(NormaliseKeyPath(path));
    if (folded.empty()) return winerror::AccessDenied;  // a hive's root cannot go
    // A key that does not exist is reported as FileNotFound, before anything is removed.
    if (hive.find(folded) == hive.end()) return winerror::FileNotFound;
    RemoveTree(hive, folded);
    return winerror::Success;
}

// --- Set-up and inspection -------------------------------------------------------

void SimPlatform::CreateRegistryKey(RegistryRoot root, RegistryView view, std::u16string_view path) {
    // This set-up path skips faults and the volatile rule, and makes stable keys.
    EnsureKey(state_->HiveOf(root, view), path);
}

void SimPlatform::CreateVolatileRegistryKey(RegistryRoot root, RegistryView view, std::u16string_view path) {
    std::shared_ptr<KeyNode> node;
    (void)CreatePath(state_->HiveOf(root, view), path, true, node);
}

void SimPlatform::SetRegistryBytes(RegistryRoot root, RegistryView view, std::u16string_view path,
                                   std::u16string_view name, RegistryType type,
                                   std::vector<std::uint8_t> data) {
    // Missing keys along the path are created stable before the value is stored.
    StoreValue(*EnsureKey(state_->HiveOf(root, view), path), name, SimValue{type, std::move(data)});
}

void SimPlatform::SetRegistryString(RegistryRoot root, RegistryView view, std::u16string_view path,
                                    std::u16string_view name, std::u16string_view text) {
    const std::string bytes = Utf16LeBytes(text, true);
    SetRegistryBytes(root, view, path, name, RegistryType::String,
                     std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
}

void SimPlatform::SetRegistryDword(RegistryRoot root, RegistryView view, std::u16string_view path,
                                   std::u16string_view name, std::uint32_t value) {
    // The bytes are stored little-endian: 0x12345678 is stored as 78 56 34 12.
    SetRegistryBytes(root, view, path, name, RegistryType::Dword,
                     {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                      static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)});
}

void SimPlatform::DeleteRegistryTree(RegistryRoot root, RegistryView view, std::u16string_view path) {
    // Unlike DeleteKey, an empty path here clears every key in the hive except the root.
    RemoveTree(state_->HiveOf(root, view), Fold(NormaliseKeyPath(path)));
}

bool SimPlatform::RegistryKeyExists(RegistryRoot root, RegistryView view,
                                    std::u16string_view path) const {
    return FindKey(state_->HiveOf(root, view), path) != nullptr;
}

bool SimPlatform::RegistryKeyIsVolatile(RegistryRoot root, RegistryView view, std::u16string_view path) const {
    const auto node = FindKey(state_->HiveOf(root, view), path);
    return node != nullptr && node->isVolatile;
}

void SimPlatform::State::DropVolatileKeys() {
    for (Hive& hive : hives) {
        // Volatile keys are collected first because RemoveTree erases from the hive, which would
        // disturb a loop still walking it.
        std::vector<std::u16string> volatileKeys;
        for (const auto& [folded, node] : hive) {
            if (node->isVolatile) volatileKeys.push_back(folded);
        }
        // A volatile key's subtree goes with it; a path already gone is skipped.
        for (const std::u16string& folded : volatileKeys) {
            // A volatile key under another volatile key may already have gone with its parent's
            // subtree, so it is skipped.
            if (hive.count(folded) != 0) RemoveTree(hive, folded);
        }
    }
}

std::optional<SimValue> SimPlatform::RegistryValue(RegistryRoot root, RegistryView view,
                                                   std::u16string_view path,
                                                   std::u16string_view name) const {
    auto node = FindKey(state_->HiveOf(root, view), path);
    if (!node) return std::nullopt;
    const SimValue* value = FindValue(*node, name);
    if (value == nullptr) return std::nullopt;
    // A copy is returned, so later changes to the key do not alter it.
    return *value;
}

std::vector<std::u16string> SimPlatform::RegistryValueNames(RegistryRoot root, RegistryView view,
                                                            std::u16string_view path) const {
    std::vector<std::u16string> names;
    if (auto node = FindKey(state_->HiveOf(root, view), path)) {
        // Names are listed in insertion order and in the spelling they were first stored with.
        for (const auto& entry : node->values) names.push_back(entry.first);
    }
    return names;
}

std::optional<std::u16string> SimPlatform::RegistryString(RegistryRoot root, RegistryView view,
                                                          std::u16string_view path,
                                                          std::u16string_view name) const {
    const auto value = RegistryValue(root, view, path, name);
    if (!value) return std::nullopt;
    return TextFromRegistryBytes(value->data.data(), static_cast<std::uint32_t>(value->data.size()));
}

std::optional<std::uint32_t> SimPlatform::RegistryDword(RegistryRoot root, RegistryView view,
                                                        std::u16string_view path,
                                                        std::u16string_view name) const {
    const auto value = RegistryValue(root, view, path, name);
    if (!value) return std::nullopt;
    std::uint32_t number = 0;
    // The bytes are read little-endian. A shorter value leaves the high bytes zero, so {0x34,
    // 0x12} gives 0x1234, and bytes past the fourth are ignored.
    for (std::size_t i = 0; i < 4 && i < value->data.size(); ++i) {
        number |= static_cast<std::uint32_t>(value->data[i]) << (8 * i);
    }
    return number;
}

}  // namespace kivo::sim
