#pragma once
// Reading registry values into fixed-size buffers, the way the launcher's
// records read them. Types are never checked.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Platform.h"

namespace kivo {

// The text of `size` bytes of UTF-16LE data: up to the first NUL, never past
// the bytes returned (an odd last byte is dropped).
std::u16string TextFromRegistryBytes(const std::uint8_t* data, std::uint32_t size);

// A string value read into a buffer of `bufferBytes`; none when the query
// fails (absent, or longer than the buffer). `error`, when given, receives the
// query's result.
std::optional<std::u16string> QueryStringValue(RegistryKey& key, std::u16string_view name,
                                               std::uint32_t bufferBytes, WinError* error = nullptr);

// A number read into a 4-byte buffer; none when the query fails. Shorter data
// fill the low bytes of a zeroed buffer.
std::optional<std::int32_t> QueryDwordValue(RegistryKey& key, std::u16string_view name,
                                            WinError* error = nullptr);

// A value (or key) that is there but could not be read: not "absent", and not
// "longer than the buffer", which the records treat as absent.
bool ThereButUnreadable(WinError error);

// REG_SZ data: the UTF-16LE text with its terminating NUL.
[[nodiscard]] WinError SetStringValue(RegistryKey& key, std::u16string_view name,
                                      std::u16string_view text);
[[nodiscard]] WinError SetDwordValue(RegistryKey& key, std::u16string_view name,
                                     std::uint32_t value);

}  // namespace kivo
