#pragma once
// Reading registry values into fixed-size buffers, the way the launcher's
// records read them, and the bytes in which it writes them.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Platform.h"

namespace kivo {

// How a query went: its result, and the value's type and data size (also
// when the data did not fit).
struct ValueQuery {
    WinError error = winerror::Success;
    RegistryType type = RegistryType::None;
    std::uint32_t size = 0;
};

// The text of `size` bytes of UTF-16LE data: up to the first NUL, never past
// the bytes returned (an odd last byte is dropped).
std::u16string TextFromRegistryBytes(const std::uint8_t* data, std::uint32_t size);

// A value of any type read as a text into a buffer of `bufferBytes`; none
// when the query fails (absent, or longer than the buffer).
std::optional<std::u16string> QueryStringValue(RegistryKey& key, std::u16string_view name,
                                               std::uint32_t bufferBytes, ValueQuery* query = nullptr);

// A text: REG_SZ or REG_EXPAND_SZ, not expanded. A value of another type is
// unreadable (UnsupportedType) whatever its length; a text longer than the
// buffer gives MoreData, which the records treat as absent.
std::optional<std::u16string> QueryTextValue(RegistryKey& key, std::u16string_view name,
                                             std::uint32_t bufferBytes, ValueQuery* query = nullptr);

// A number or flag: REG_DWORD with 4 bytes of data; anything else under the
// name is unreadable (UnsupportedType).
std::optional<std::int32_t> QueryDwordValue(RegistryKey& key, std::u16string_view name,
                                            ValueQuery* query = nullptr);

// A value (or key) that is there but could not be read: not "absent", and not
// "longer than the buffer", which the records treat as absent.
bool ThereButUnreadable(WinError error);

// Whether the value is there with exactly this type and these bytes.
bool HoldsValue(RegistryKey& key, std::u16string_view name, RegistryType type,
                std::span<const std::uint8_t> data);

// REG_SZ data: the UTF-16LE text with its terminating NUL.
std::vector<std::uint8_t> StringValueBytes(std::u16string_view text);
// REG_DWORD data: four bytes, low byte first.
std::vector<std::uint8_t> DwordValueBytes(std::uint32_t value);

[[nodiscard]] WinError SetStringValue(RegistryKey& key, std::u16string_view name,
                                      std::u16string_view text);
[[nodiscard]] WinError SetDwordValue(RegistryKey& key, std::u16string_view name,
                                     std::uint32_t value);

}  // namespace kivo
