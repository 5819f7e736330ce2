#pragma once
// UTF-8 and UTF-16, so that test failures print readably and tables can be
// written as UTF-8 literals.

#include <string>
#include <string_view>

namespace kivo::test {

std::string ToUtf8(std::u16string_view text);
std::u16string FromUtf8(std::string_view text);

}  // namespace kivo::test
