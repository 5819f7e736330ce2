#pragma once
// printf-style formatting of the launcher's own fixed formats, identical on
// every build: %s takes a text, %d a signed int, %x an int in lower-case
// hexadecimal, %% is a percent sign. A conversion without a matching
// argument (or of the other kind) writes nothing.

#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>

namespace kivo {

using FormatArg = std::variant<std::u16string_view, int>;

std::u16string FormatText(std::u16string_view format, std::initializer_list<FormatArg> args);

// Decimal text of a signed int.
std::u16string DecimalText(int value);

}  // namespace kivo
