#pragma once
// Text helpers of the simulated Windows: case-insensitive comparison the way
// the registry and the file system compare names, and path normalisation.

#include <string>
#include <string_view>

namespace kivo::sim {

// Upper case for the letters that matter in names (ASCII, Latin-1, Greek,
// Cyrillic, full-width Latin); everything else stays as it is.
char16_t FoldChar(char16_t c);
std::u16string Fold(std::u16string_view text);
bool EqualsNoCase(std::u16string_view a, std::u16string_view b);

// A registry key path with empty components dropped ("A\\\\B\\" -> "A\\B").
std::u16string NormaliseKeyPath(std::u16string_view path);

// A file path made absolute the way Win32 does it: '/' counts as '\\', runs
// of backslashes collapse, "." and ".." are resolved, a leading backslash
// means the current drive and a relative path hangs below `currentDirectory`.
// The result has no trailing backslash except for a drive root ("C:\\").
// Empty when nothing sensible can be made of it.
std::u16string NormaliseFilePath(std::u16string_view path, std::u16string_view currentDirectory);

// The folder that holds a normalised path; empty for a drive root.
std::u16string ParentPath(std::u16string_view normalised);

// The UTF-16LE bytes of `text`, optionally with a terminating NUL.
std::string Utf16LeBytes(std::u16string_view text, bool terminate);

}  // namespace kivo::sim
