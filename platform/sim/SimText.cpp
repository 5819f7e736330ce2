/*
 * Provides the text rules the simulation relies on. Fold and EqualsNoCase compare text ignoring
 * case through one fixed upper-casing table. NormaliseKeyPath and NormaliseFilePath turn paths
 * into one canonical form, so they can serve as map keys once folded. ParentPath walks such file
 * paths upward. Utf16LeBytes gives text as little-endian UTF-16 bytes.
 */
#include "platform/sim/SimText.h"

#include <vector>

namespace kivo::sim {

// Upper-cases only fixed ranges: ASCII, Latin-1 except the division sign 0xF7, 0xFF to 0x178,
// Greek except final sigma 0x3C2, Cyrillic and fullwidth a–z; for example 0x451 minus 0x50 gives
// 0x401.
char16_t FoldChar(char16_t c) {
    if (c >= u'a' && c <= u'z') return static_cast<char16_t>(c - 0x20);
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<char16_t>(c - 0x20);
    if (c == 0xFF) return 0x178;
    if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return static_cast<char16_t>(c - 0x20);
    if (c >= 0x430 && c <= 0x44F) return static_cast<char16_t>(c - 0x20);
    if (c >= 0x450 && c <= 0x45F) return static_cast<char16_t>(c - 0x50);
    if (c >= 0xFF41 && c <= 0xFF5A) return static_cast<char16_t>(c - 0x20);
    return c;
}

std::u16string Fold(std::u16string_view text) {
    std::u16string folded(text);
    for (auto& c : folded) c = FoldChar(c);
    return folded;
}

// Gives the same answer as comparing Fold(a) with Fold(b), without building either string.
bool EqualsNoCase(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (FoldChar(a[i]) != FoldChar(b[i])) return false;
    }
    return true;
}

namespace {

// Only backslash separates, and empty parts are dropped, so leading, doubled or trailing
// backslashes leave no empty component.
std::vector<std::u16string> SplitComponents(std::u16string_view path) {
    std::vector<std::u16string> parts;
    std::u16string current;
    for (char16_t c : path) {
        if (c == u'\\') {
            if (!current.empty()) parts.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.empty()) parts.push_back(current);
    return parts;
}

bool IsDriveLetter(char16_t c) {
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

bool HasDrive(std::u16string_view path) {
    return path.size() >= 2 && IsDriveLetter(path[0]) && path[1] == u':';
}

}  // namespace

std::u16string NormaliseKeyPath(std::u16string_view path) {
    std::u16string joined;
    for (const auto& part : SplitComponents(path)) {
        if (!joined.empty()) joined += u'\\';
        joined += part;
    }
    return joined;
}

std::u16string NormaliseFilePath(std::u16string_view path, std::u16string_view currentDirectory) {
    std::u16string text(path);
    for (auto& c : text) {
        if (c == u'/') c = u'\\';
    }
    // An empty path gives an empty result, the same as a path that cannot be resolved.
    if (text.empty()) return {};

    std::u16string current(currentDirectory);
    for (auto& c : current) {
        if (c == u'/') c = u'\\';
    }

    std::u16string absolute;
    if (HasDrive(text)) {
        if (text.size() > 2 && text[2] == u'\\') {
            absolute = text;
        } else if (HasDrive(current) && FoldChar(current[0]) == FoldChar(text[0])) {
            // "C:name" is relative to the current folder of that drive.
            absolute = current + u'\\' + text.substr(2);
        } else {
            // A drive-relative name on a drive other than the current one is taken from that
            // drive's root.
            absolute = text.substr(0, 2) + u'\\' + text.substr(2);
        }
    } else if (text[0] == u'\\') {
        // A root-relative path takes the current folder's drive, and without one there is no
        // result.
        if (!HasDrive(current)) return {};
        absolute = current.substr(0, 2) + text;
    } else {
        if (!HasDrive(current)) return {};
        absolute = current + u'\\' + text;
    }

    std::vector<std::u16string> kept;
    // Skips the drive. A ".." at the root is dropped rather than refused, so C:\..\x gives C:\x.
    for (auto& part : SplitComponents(std::u16string_view(absolute).substr(2))) {
        if (part == u".") continue;
        if (part == u"..") {
            if (!kept.empty()) kept.pop_back();
            continue;
        }
        kept.push_back(std::move(part));
    }
    std::u16string result = absolute.substr(0, 2);
    // Only the drive letter is folded; the other components keep their case.
    result[0] = FoldChar(result[0]);
    if (kept.empty()) return result + u'\\';
    for (const auto& part : kept) result += u'\\' + part;
    return result;
}

std::u16string ParentPath(std::u16string_view normalised) {
    if (normalised.size() <= 3) return {};
    const auto cut = normalised.rfind(u'\\');
    if (cut == std::u16string_view::npos) return {};
    if (cut == 2) return std::u16string(normalised.substr(0, 3));
    return std::u16string(normalised.substr(0, cut));
}

// Writes the low byte, then the high byte, of each code unit; terminate adds one UTF-16 null.
std::string Utf16LeBytes(std::u16string_view text, bool terminate) {
    std::string bytes;
    for (char16_t c : text) {
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>(c >> 8);
    }
    if (terminate) bytes.append(2, '\0');
    return bytes;
}

}  // namespace kivo::sim
