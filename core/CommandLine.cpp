/*
 * Parses the launcher's arguments in one pass into switches, property overrides and pass-through
 * arguments, and builds two re-quoted command lines for later runs. Switches match exactly and
 * case-sensitively, so "/q" becomes a pass-through argument.
 */
#include "core/CommandLine.h"

#include <cstdint>
#include <optional>

namespace kivo {
namespace {

// Space plus the control characters tab through carriage return (9 to 13).
bool IsSpace(char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }

// "/L%d": the number after "/L", as the C scanner reads it; none when no
// number follows.
std::optional<int> ScanLanguageNumber(std::u16string_view argument) {
    // Index 2 starts past "/L". White space and one sign may come first, so "/L 1041" and
    // "/L+1041" both give 1041.
    std::size_t i = 2;
    while (i < argument.size() && IsSpace(argument[i])) ++i;
    bool negative = false;
    if (i < argument.size() && (argument[i] == u'+' || argument[i] == u'-')) {
        negative = argument[i] == u'-';
        ++i;
    }
    // "/L" alone or "/Lx" gives none, leaving setupLanguage unchanged.
    if (i == argument.size() || argument[i] < u'0' || argument[i] > u'9') return std::nullopt;
    std::int64_t value = 0;
    for (; i < argument.size() && argument[i] >= u'0' && argument[i] <= u'9'; ++i) {
        value = value * 10 + (argument[i] - u'0');
        // Capping at INT32_MAX + 1 keeps long digit strings from overflowing and lets
        // "-2147483648" come out exact. Positive values above the range are clamped afterwards.
        if (value > INT32_MAX) value = static_cast<std::int64_t>(INT32_MAX) + 1;  // saturate
    }
    if (negative) value = -value;
    if (value > INT32_MAX) value = INT32_MAX;
    return static_cast<int>(value);
}

}  // namespace

std::u16string EncodeInsideQuotes(std::u16string_view text) {
    std::u16string encoded;
    std::size_t backslashes = 0;
    for (char16_t c : text) {
        if (c == u'\\') {
            ++backslashes;
            continue;
        }
        if (c == u'"') {
            // Each backslash before a quote is doubled, and the quote escaped.
            encoded.append(backslashes * 2 + 1, u'\\');
        } else {
            encoded.append(backslashes, u'\\');
        }
        backslashes = 0;
        encoded += c;
    }
    // Backslashes before the closing quote would escape it: double them.
    encoded.append(backslashes * 2, u'\\');
    return encoded;
}

std::u16string QuoteArgument(std::u16string_view argument) {
    return u"\"" + EncodeInsideQuotes(argument) + u"\"";
}

CCommandLine::CCommandLine(const std::vector<std::u16string>& arguments,
                           std::span<const std::u16string_view> overridableProperties) {
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::u16string& argument = arguments[i];
        quotedArguments += u' ';
        quotedArguments += QuoteArgument(argument);
        // Only an exact "/NORESTART" is left out of the system-start copy.
        if (argument != u"/NORESTART") {
            quotedArgumentsAtSystemStart += u' ';
            quotedArgumentsAtSystemStart += QuoteArgument(argument);
        }

        if (argument == u"/Q") {
            quiet = true;
        } else if (argument == u"/KIVOUPDATE") {
            postRebootProc = true;
        } else if (argument == u"/NORESTART") {
            // The package's own installer must not restart either.
            noRestart = true;
            otherArguments.push_back(argument);
        } else if (argument == u"/D" || argument == u"/S") {
            serverType = ServerType::Direct;
        } else if (argument == u"/M" || argument == u"/E") {
            serverType = ServerType::Managed;
        } else if (argument.starts_with(u"/L")) {
            if (const auto number = ScanLanguageNumber(argument)) setupLanguage = *number;
        } else {
            bool isOverride = false;
            for (std::u16string_view property : overridableProperties) {
                // The name must be followed directly by '=': for a property P, "P=1" overrides it,
                // while "P" and "PX=1" do not, and "P=" sets an empty value.
                if (argument.size() > property.size() && argument.starts_with(property) &&
                    argument[property.size()] == u'=') {
                    overrides[std::u16string(property)] = argument.substr(property.size() + 1);
                    isOverride = true;
                    break;
                }
            }
            if (!isOverride) otherArguments.push_back(argument);
        }
    }
}

const std::u16string* CCommandLine::Override(std::u16string_view property) const {
    const auto found = overrides.find(property);
    return found == overrides.end() ? nullptr : &found->second;
}

}  // namespace kivo
