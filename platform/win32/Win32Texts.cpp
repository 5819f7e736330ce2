// The program's string tables and the Windows message formatter.

#include "platform/win32/Handles.h"
#include "platform/win32/Win32Platform.h"
#include "platform/win32/WideText.h"

namespace kivo {
namespace {

using win32::FromWide;
using win32::UniqueLocalBuffer;

// A string table block holds 16 entries, each a length and that many units.
constexpr std::uint32_t EntriesPerBlock = 16;

// The formatter writes CR LF for each line feed of the source; the
// catalogue's texts have bare line feeds and keep them.
std::u16string WithBareLineFeeds(std::u16string text) {
    std::u16string::size_type at = 0;
    while ((at = text.find(u"\r\n", at)) != std::u16string::npos) {
        text.erase(at, 1);
        ++at;
    }
    return text;
}

}  // namespace

std::optional<std::u16string> Win32Platform::LoadStringExact(std::uint16_t language,
                                                             std::uint32_t id) {
    const HMODULE module = ::GetModuleHandleW(nullptr);
    const HRSRC found =
        ::FindResourceExW(module, RT_STRING,
                          MAKEINTRESOURCEW(static_cast<WORD>(id / EntriesPerBlock + 1)), language);
    if (!found) {
        return std::nullopt;
    }
    const HGLOBAL loaded = ::LoadResource(module, found);
    const auto* units = loaded ? static_cast<const WORD*>(::LockResource(loaded)) : nullptr;
    if (!units) {
        return std::nullopt;
    }
    const std::size_t total = ::SizeofResource(module, found) / sizeof(WORD);

    std::size_t at = 0;
    for (std::uint32_t entry = 0; entry < id % EntriesPerBlock; ++entry) {
        if (at >= total) {
            return std::nullopt;
        }
        at += 1 + units[at];
    }
    if (at >= total || units[at] == 0 || units[at] > total - at - 1) {
        return std::nullopt;
    }
    return std::u16string(reinterpret_cast<const char16_t*>(units + at + 1), units[at]);
}

std::optional<std::u16string> Win32Platform::FormatCatalogueText(
    std::u16string_view source, const std::vector<MessageInsert>& inserts) {
    const std::wstring pattern = win32::ToWide(source);
    std::vector<std::wstring> texts;
    texts.reserve(inserts.size());
    std::vector<DWORD_PTR> arguments;
    arguments.reserve(inserts.size());
    for (const MessageInsert& insert : inserts) {
        if (const auto* text = std::get_if<std::u16string>(&insert)) {
            texts.push_back(win32::ToWide(*text));
            arguments.push_back(reinterpret_cast<DWORD_PTR>(texts.back().c_str()));
        } else {
            // %n!d! reads an int from the low bytes of its slot.
            arguments.push_back(static_cast<DWORD_PTR>(
                static_cast<std::intptr_t>(std::get<int>(insert))));
        }
    }

    UniqueLocalBuffer buffer;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_ARGUMENT_ARRAY,
        pattern.c_str(), 0, 0, reinterpret_cast<LPWSTR>(buffer.Receive()), 0,
        reinterpret_cast<va_list*>(arguments.empty() ? nullptr : arguments.data()));
    if (length == 0 || !buffer) {
        return std::nullopt;
    }
    return WithBareLineFeeds(FromWide(buffer.Get(), length));
}

}  // namespace kivo
