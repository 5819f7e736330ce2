/*
 * Reads registry values through RegistryKey::QueryValue into fixed-size buffers, decodes them as
 * UTF-16LE text or little-endian 32-bit numbers, and encodes the same layouts for
 * RegistryKey::SetValue. Each query records its error, type and reported size in a ValueQuery.
 * QueryTextValue wraps QueryStringValue, while QueryDwordValue makes its own query. Both then
 * apply a type check that can turn the error into UnsupportedType.
 */
#include "platform/RegistryValues.h"

#include <algorithm>

namespace kivo {

namespace {

bool IsTextType(RegistryType type) {
    return type == RegistryType::String || type == RegistryType::ExpandString;
}

}  // namespace

std::u16string TextFromRegistryBytes(const std::uint8_t* data, std::uint32_t size) {
    std::u16string text;
    // Only whole pairs are read: size 5 gives two units and drops the fifth byte, and size 0 or 1
    // gives an empty text.
    for (std::uint32_t i = 0; i + 1 < size; i += 2) {
        const auto unit = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
        if (unit == u'\0') break;
        text += unit;
    }
    return text;
}

bool ThereButUnreadable(WinError error) {
    return error != winerror::Success && error != winerror::FileNotFound && error != winerror::MoreData;
}

std::optional<std::u16string> QueryStringValue(RegistryKey& key, std::u16string_view name,
                                               std::uint32_t bufferBytes, ValueQuery* query) {
    std::vector<std::uint8_t> buffer(bufferBytes, 0);
    ValueQuery found;
    found.size = bufferBytes;
    found.error = key.QueryValue(name, buffer.data(), found.size, &found.type);
    // The caller's ValueQuery is filled before the error check, so a failed query still reports
    // its error, type and size.
    if (query != nullptr) *query = found;
    if (found.error != winerror::Success) return std::nullopt;
    // The minimum keeps decoding inside the buffer if the reported size is larger than
    // bufferBytes.
    return TextFromRegistryBytes(buffer.data(), std::min(found.size, bufferBytes));
}

std::optional<std::u16string> QueryTextValue(RegistryKey& key, std::u16string_view name,
                                             std::uint32_t bufferBytes, ValueQuery* query) {
    ValueQuery found;
    auto text = QueryStringValue(key, name, bufferBytes, &found);
    // The type decides before the length: only a text may count as too long.
    const bool queried = found.error == winerror::Success || found.error == winerror::MoreData;
    // Only a query that reached the value is type-checked; other errors, such as FileNotFound,
    // pass through unchanged.
    if (queried && !IsTextType(found.type)) {
        found.error = winerror::UnsupportedType;
        text.reset();
    }
    if (query != nullptr) *query = found;
    return text;
}

std::optional<std::int32_t> QueryDwordValue(RegistryKey& key, std::u16string_view name, ValueQuery* query) {
    std::uint8_t buffer[4] = {0, 0, 0, 0};
    ValueQuery found;
    found.size = sizeof buffer;
    found.error = key.QueryValue(name, buffer, found.size, &found.type);
    const bool queried = found.error == winerror::Success || found.error == winerror::MoreData;
    // A DWORD of any other length fails too, and MoreData, whose size is then above four bytes,
    // becomes UnsupportedType.
    if (queried && (found.type != RegistryType::Dword || found.size != sizeof buffer)) {
        found.error = winerror::UnsupportedType;
    }
    if (query != nullptr) *query = found;
    if (found.error != winerror::Success) return std::nullopt;
    // buffer[3] is widened before the 24-bit shift so it cannot land in an int's sign bit; bytes
    // FF FF FF FF give 0xFFFFFFFF, returned as -1.
    const std::uint32_t value = buffer[0] | (buffer[1] << 8) | (buffer[2] << 16) |
                                (static_cast<std::uint32_t>(buffer[3]) << 24);
    return static_cast<std::int32_t>(value);
}

bool HoldsValue(RegistryKey& key, std::u16string_view name, RegistryType type,
                std::span<const std::uint8_t> data) {
    // Room for one byte more, so that longer data do not pass for equal.
    std::vector<std::uint8_t> buffer(data.size() + 1, 0);
    auto size = static_cast<std::uint32_t>(buffer.size());
    RegistryType found = RegistryType::None;
    if (key.QueryValue(name, buffer.data(), size, &found) != winerror::Success) return false;
    // Example: against 4 bytes of data, a stored 5-byte value fills the 5-byte buffer, size comes
    // back as 5, and the match fails.
    return found == type && size == data.size() && std::equal(data.begin(), data.end(), buffer.begin());
}

std::vector<std::uint8_t> StringValueBytes(std::u16string_view text) {
    std::vector<std::uint8_t> data;
    // Example: u"ab" gives 61 00 62 00 00 00, six bytes, which is (2 + 1) * 2.
    data.reserve((text.size() + 1) * 2);
    for (char16_t unit : text) {
        data.push_back(static_cast<std::uint8_t>(unit & 0xFF));
        data.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
    data.push_back(0);
    data.push_back(0);
    return data;
}

std::vector<std::uint8_t> DwordValueBytes(std::uint32_t value) {
    return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
            static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
}

WinError SetStringValue(RegistryKey& key, std::u16string_view name, std::u16string_view text) {
    return key.SetValue(name, RegistryType::String, StringValueBytes(text));
}

WinError SetDwordValue(RegistryKey& key, std::u16string_view name, std::uint32_t value) {
    return key.SetValue(name, RegistryType::Dword, DwordValueBytes(value));
}

}  // namespace kivo
