/*
 * Converts between UTF-16 and UTF-8 one code point at a time. ToUtf8 joins surrogate pairs into
 * one code point, and FromUtf8 splits code points above U+FFFF back into a pair. Neither function
 * has an error path, so every input gives some output.
 */
#include "tests/unit/Utf8.h"

#include <cstdint>

namespace kivo::test {

std::string ToUtf8(std::u16string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        std::uint32_t cp = text[i];
        // A high surrogate joins the next unit only when that unit is a low surrogate. Otherwise
        // the unit, like a lone low surrogate, is encoded by itself as three bytes. Example: D83D
        // DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        // The size of the code point sets the byte count. Example: U+00E9 becomes 0xC0|3 = 0xC3,
        // then 0x80|0x29 = 0xA9.
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

std::u16string FromUtf8(std::string_view text) {
    std::u16string out;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::uint32_t cp = lead;
        std::size_t extra = 0;
        // The lead byte sets how many continuation bytes follow and which of its own bits carry
        // the value. Any byte below 0xC0, continuation bytes included, stands for itself.
        if (lead >= 0xF0) { cp = lead & 0x07; extra = 3; }
        else if (lead >= 0xE0) { cp = lead & 0x0F; extra = 2; }
        else if (lead >= 0xC0) { cp = lead & 0x1F; extra = 1; }
        ++i;
        // Each continuation byte adds its low six bits. A sequence cut off by the end of the text
        // keeps only the bits already read.
        for (std::size_t k = 0; k < extra && i < text.size(); ++k, ++i)
            cp = (cp << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
        // Example: U+1F600 minus 0x10000 is 0xF600, which gives 0xD83D and then 0xDE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
    }
    return out;
}

}  // namespace kivo::test
