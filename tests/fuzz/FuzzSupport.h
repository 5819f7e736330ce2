#pragma once
// What the fuzz targets share: UTF-16 text made from fuzzer bytes, argument
// vectors, an independent splitter with Windows' argument rules, and a loud
// stop that libFuzzer records as a crash with its input.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kivo::fuzz {

// Bytes 01..FE stand for themselves, so quotes, backslashes and blanks are
// cheap to reach; FF lo hi gives any other unit (surrogates included). A NUL
// unit is never made: no Windows argument or registry text can hold one in
// the places fed from here.
inline std::u16string TextFromBytes(std::span<const std::uint8_t> bytes) {
    std::u16string text;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        char16_t unit = bytes[i];
        if (bytes[i] == 0xFF && i + 2 < bytes.size()) {
            unit = static_cast<char16_t>(bytes[i + 1] | (bytes[i + 2] << 8));
            i += 2;
        }
        if (unit != u'\0') text += unit;
    }
    return text;
}

// The program path followed by the arguments that 00 bytes end; bytes after
// the last 00 make one more argument.
inline std::vector<std::u16string> ArgumentsFromBytes(std::span<const std::uint8_t> bytes) {
    std::vector<std::u16string> arguments{u"C:\\setup\\kivo_server_install.exe"};
    std::size_t start = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != 0x00) continue;
        arguments.push_back(TextFromBytes(bytes.subspan(start, i - start)));
        start = i + 1;
    }
    if (start < bytes.size()) arguments.push_back(TextFromBytes(bytes.subspan(start)));
    return arguments;
}

// What a doubled quote inside a quoted part means. The C runtime since 2008
// reads a literal quote and stays quoted; CommandLineToArgvW (and the older
// runtimes) read a literal quote and end the quoted part. A text meant for an
// unknown reader must split the same way under both.
enum class DoubledQuote { StaysQuoted, EndsQuoted };

// The arguments of a command-line tail (everything after the program name).
inline std::vector<std::u16string> SplitWindowsArguments(std::u16string_view line, DoubledQuote rule) {
    std::vector<std::u16string> arguments;
    const auto blank = [](char16_t c) { return c == u' ' || c == u'\t'; };
    std::size_t i = 0;
    for (;;) {
        while (i < line.size() && blank(line[i])) ++i;
        if (i == line.size()) return arguments;
        std::u16string argument;
        bool quoted = false;
        while (i < line.size() && (quoted || !blank(line[i]))) {
            if (line[i] == u'\\') {
                std::size_t backslashes = 0;
                while (i < line.size() && line[i] == u'\\') ++backslashes, ++i;
                if (i < line.size() && line[i] == u'"') {
                    // 2n+1 before a quote: n backslashes and a literal quote;
                    // 2n: n backslashes, and the quote is read as a quote.
                    argument.append(backslashes / 2, u'\\');
                    if (backslashes % 2 == 1) argument += u'"', ++i;
                } else {
                    argument.append(backslashes, u'\\');
                }
            } else if (line[i] == u'"') {
                ++i;
                if (quoted && i < line.size() && line[i] == u'"') {
                    argument += u'"';
                    ++i;
                    if (rule == DoubledQuote::EndsQuoted) quoted = false;
                } else {
                    quoted = !quoted;
                }
            } else {
                argument += line[i++];
            }
        }
        arguments.push_back(std::move(argument));
    }
}

// Readable output for the report of a failed check: ASCII as it is, the rest
// as \uXXXX.
inline std::string Printable(std::u16string_view text) {
    std::string out;
    for (char16_t c : text) {
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\u%04X", static_cast<unsigned>(c));
            out += buffer;
        }
    }
    return out;
}

inline std::string Printable(const std::vector<std::u16string>& arguments) {
    std::string out = "[";
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (i) out += ", ";
        out += "<" + Printable(arguments[i]) + ">";
    }
    return out + "]";
}

// A failed check: said on stderr, then an abort that libFuzzer saves as a crash.
[[noreturn]] inline void Fail(const std::string& what) {
    std::fprintf(stderr, "fuzz check failed: %s\n", what.c_str());
    std::abort();
}

}  // namespace kivo::fuzz
