#include "platform/RegistryValues.h"

#include <vector>

namespace kivo {

std::u16string TextFromRegistryBytes(const std::uint8_t* data, std::uint32_t size) {
    std::u16string text;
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
                                               std::uint32_t bufferBytes, WinError* error) {
    std::vector<std::uint8_t> buffer(bufferBytes, 0);
    std::uint32_t size = bufferBytes;
    const WinError result = key.QueryValue(name, buffer.data(), size);
    if (error != nullptr) *error = result;
    if (result != winerror::Success) return std::nullopt;
    return TextFromRegistryBytes(buffer.data(), size < bufferBytes ? size : bufferBytes);
}

std::optional<std::int32_t> QueryDwordValue(RegistryKey& key, std::u16string_view name, WinError* error) {
    std::uint8_t buffer[4] = {0, 0, 0, 0};
    std::uint32_t size = sizeof buffer;
    const WinError result = key.QueryValue(name, buffer, size);
    if (error != nullptr) *error = result;
    if (result != winerror::Success) return std::nullopt;
    const std::uint32_t value = buffer[0] | (buffer[1] << 8) | (buffer[2] << 16) |
                                (static_cast<std::uint32_t>(buffer[3]) << 24);
    return static_cast<std::int32_t>(value);
}

WinError SetStringValue(RegistryKey& key, std::u16string_view name, std::u16string_view text) {
    std::vector<std::uint8_t> data;
    data.reserve((text.size() + 1) * 2);
    for (char16_t unit : text) {
        data.push_back(static_cast<std::uint8_t>(unit & 0xFF));
        data.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
    data.push_back(0);
    data.push_back(0);
    return key.SetValue(name, RegistryType::String, data);
}

WinError SetDwordValue(RegistryKey& key, std::u16string_view name, std::uint32_t value) {
    const std::uint8_t data[4] = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                                  static_cast<std::uint8_t>(value >> 16),
                                  static_cast<std::uint8_t>(value >> 24)};
    return key.SetValue(name, RegistryType::Dword, data);
}

}  // namespace kivo
