/*
 * Formats text by hand. FormatText walks the format once and takes one argument for each
 * conversion, in order. It hands ints to DecimalText or HexText, which build their digits least
 * significant first by inserting each one at the front.
 */
#include "core/TextFormat.h"

#include <cstdint>

namespace kivo {

std::u16string DecimalText(int value) {
    std::u16string digits;
    // Work in 64 bits so that INT_MIN has a positive counterpart.
    std::int64_t magnitude = value;
    const bool negative = magnitude < 0;
    // Example: -2147483648 becomes 2147483648 in 64 bits, a value an int could not hold.
    if (negative) magnitude = -magnitude;
    // do-while, so zero still writes one digit, "0".
    do {
        digits.insert(digits.begin(), static_cast<char16_t>(u'0' + magnitude % 10));
        magnitude /= 10;
    } while (magnitude != 0);
    if (negative) digits.insert(digits.begin(), u'-');
    return digits;
}

static std::u16string HexText(int value) {
    std::u16string digits;
    // The conversion is modular, so negative ints show their 32-bit two's-complement pattern: -1
    // gives ffffffff.
    auto bits = static_cast<std::uint32_t>(value);
    do {
        digits.insert(digits.begin(), u"0123456789abcdef"[bits % 16]);
        bits /= 16;
    } while (bits != 0);
    return digits;
}

std::u16string FormatText(std::u16string_view format, std::initializer_list<FormatArg> args) {
    std::u16string out;
    auto next = args.begin();
    for (std::size_t i = 0; i < format.size(); ++i) {
        const char16_t c = format[i];
        // A lone % at the very end is copied as it stands.
        if (c != u'%' || i + 1 == format.size()) {
            out += c;
            continue;
        }
        const char16_t conversion = format[++i];
        if (conversion == u'%') {
            out += u'%';
            continue;
        }
        // Any conversion letter other than % takes an argument, even an unknown letter or one of
        // the wrong kind, so later conversions stay paired with their own arguments.
        if (next == args.end()) continue;
        const FormatArg& arg = *next++;
        if (conversion == u's') {
            if (const auto* text = std::get_if<std::u16string_view>(&arg)) out += *text;
        } else if (conversion == u'd') {
            if (const int* number = std::get_if<int>(&arg)) out += DecimalText(*number);
        } else if (conversion == u'x') {
            if (const int* number = std::get_if<int>(&arg)) out += HexText(*number);
        }
    }
    return out;
}

}  // namespace kivo
