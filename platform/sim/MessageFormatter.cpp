/*
 * Expands a Windows-style message source into UTF-16 text, turning escapes and numbered inserts
 * into output whose line breaks are CR LF. FormatWindowsMessageCrLf walks the source once and
 * hands each %N, with any !format!, to FormatInsert. FormatInsert parses flags, width, precision
 * and conversion, then renders the insert through FormatNumber or Pad. A single InsertReader
 * serves the whole walk, so the highest insert number read so far is shared across inserts and
 * decides what each '*' takes. Any malformed escape or mismatched insert makes the whole result
 * none.
 */
#include "platform/sim/MessageFormatter.h"

#include <cstdint>

namespace kivo {

namespace {

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// The inserts as the formatter reads them: by number, and after a '*' the
// one behind the highest read so far (as Windows counts with an array).
class InsertReader {
public:
    explicit InsertReader(const std::vector<MessageInsert>& inserts) : inserts_(inserts) {}

    // A negative number means the insert after the highest one read. Example: after %3, the format
    // %1!*d! takes its width from insert 1 and its value from insert 4, because last_ is still 3.
    const MessageInsert* Get(int number) {
        if (number < 0) number = last_ + 1;
        if (number > last_) last_ = number;
        // Insert numbers are 1-based; 0, or a number past the vector's end, gives nullptr, which
        // each caller turns into a failure.
        if (number < 1 || static_cast<std::size_t>(number) > inserts_.size()) return nullptr;
        return &inserts_[static_cast<std::size_t>(number) - 1];
    }

private:
    const std::vector<MessageInsert>& inserts_;
    int last_ = 0;
};

struct InsertFormat {
    bool left = false;
    bool plus = false;
    bool space = false;
    bool zero = false;
    bool alternate = false;
    int width = 0;
    std::optional<int> precision;
    char16_t conversion = u's';
    std::u16string trailer;  // text between the conversion and the closing '!'
};

std::u16string Digits(std::uint32_t value, unsigned base, bool upper) {
    const char16_t* digits = upper ? u"0123456789ABCDEF" : u"0123456789abcdef";
    std::u16string text;
    do {
        // Digits are prepended; the do-while makes zero still yield the single digit 0.
        text.insert(text.begin(), digits[value % base]);
        value /= base;
    } while (value != 0);
    return text;
}

// Width padding. The '0' flag pads with zeros whatever the conversion and
// even with a precision, as the Windows formatter does.
std::u16string Pad(std::u16string body, const InsertFormat& insertFormat, std::u16string prefix = {}) {
    const auto used = prefix.size() + body.size();
    const auto width = static_cast<std::size_t>(insertFormat.width);
    if (used >= width) return prefix + body;
    const auto fill = width - used;
    // Left alignment wins over '0'. Zeros go between the sign or 0x and the digits, so width 6
    // with '0' turns "-" and "42" into "-00042".
    if (insertFormat.left) return prefix + body + std::u16string(fill, u' ');
    if (insertFormat.zero) return prefix + std::u16string(fill, u'0') + body;
    return std::u16string(fill, u' ') + prefix + body;
}

std::optional<std::u16string> FormatNumber(int value, const InsertFormat& insertFormat) {
    const bool isSigned = insertFormat.conversion == u'd' || insertFormat.conversion == u'i';
    const auto bits = static_cast<std::uint32_t>(value);
    std::u16string prefix;
    // For u, x and X the int's bits are read as unsigned, so -1 prints as 4294967295 or ffffffff.
    std::uint32_t magnitude = bits;
    if (isSigned) {
        if (value < 0) {
            prefix = u"-";
            // Unsigned negation keeps INT_MIN defined: -2147483648 has bits 0x80000000, whose
            // negation is 0x80000000 again, printed as 2147483648.
            magnitude = 0u - bits;
        } else if (insertFormat.plus) {
            prefix = u"+";
        } else if (insertFormat.space) {
            prefix = u" ";
        }
    }
    const bool hex = insertFormat.conversion == u'x' || insertFormat.conversion == u'X';
    std::u16string digits = Digits(magnitude, hex ? 16 : 10, insertFormat.conversion == u'X');
    if (insertFormat.precision) {
        // Precision 0 on the value 0 prints no digits, so !.0d! leaves only padding.
        if (*insertFormat.precision == 0 && magnitude == 0) digits.clear();
        if (digits.size() < static_cast<std::size_t>(*insertFormat.precision)) {
            digits.insert(0, static_cast<std::size_t>(*insertFormat.precision) - digits.size(), u'0');
        }
    }
    if (hex && insertFormat.alternate && magnitude != 0) prefix = insertFormat.conversion == u'X' ? u"0X" : u"0x";
    return Pad(std::move(digits), insertFormat, std::move(prefix));
}

// The widest width or precision the formatter takes, written or from '*';
// beyond it formatting fails rather than building a text of gigabytes.
constexpr int widestField = 100000;

// Reads a '*' argument: a non-negative number no larger than widestField.
std::optional<int> StarArgument(InsertReader& reader, int number) {
    const MessageInsert* insert = reader.Get(number);
    if (insert == nullptr) return std::nullopt;
    const int* value = std::get_if<int>(insert);
    // Rejecting strings, negatives and values above widestField keeps every width and precision
    // within 0..100000.
    if (value == nullptr || *value < 0 || *value > widestField) return std::nullopt;
    return *value;
}

// Formats insert `number` whose format starts at `pos` (just behind the
// number); moves `pos` past the format.
std::optional<std::u16string> FormatInsert(std::u16string_view source, std::size_t& pos, int number,
                                           InsertReader& reader) {
    InsertFormat insertFormat;
    // Without a '!', the insert is plain text: it must be a string, and pos stays on the character
    // after the number.
    if (pos >= source.size() || source[pos] != u'!') {
        const MessageInsert* insert = reader.Get(number);
        if (insert == nullptr || !std::holds_alternative<std::u16string>(*insert)) return std::nullopt;
        return std::get<std::u16string>(*insert);
    }
    const auto close = source.find(u'!', pos + 1);
    if (close == std::u16string_view::npos) return std::nullopt;
    const std::u16string_view text = source.substr(pos + 1, close - pos - 1);
    // pos moves past the closing '!' before parsing; on any later failure the caller drops the
    // whole result, so pos then no longer matters.
    pos = close + 1;

    std::size_t at = 0;
    for (; at < text.size(); ++at) {
        const char16_t c = text[at];
        if (c == u'-') insertFormat.left = true;
        else if (c == u'+') insertFormat.plus = true;
        else if (c == u' ') insertFormat.space = true;
        else if (c == u'0') insertFormat.zero = true;
        else if (c == u'#') insertFormat.alternate = true;
        else if (c == u'*') {
            const auto width = StarArgument(reader, number);
            if (!width) return std::nullopt;
            insertFormat.width = *width;
            // After a '*', the next read takes the insert after the highest one so far: %1!*d!
            // takes its width from insert 1 and its value from insert 2.
            number = -1;
        } else break;
    }
    for (; at < text.size() && IsDigit(text[at]); ++at) {
        // Checked before the step, so that a width from '*' cannot overflow it.
        if (insertFormat.width > (widestField - (text[at] - u'0')) / 10) return std::nullopt;
        // Example: with width 10000 and digit 1, (100000 - 1) / 10 is 9999, which is below 10000,
        // so 100001 is refused.
        insertFormat.width = insertFormat.width * 10 + (text[at] - u'0');
    }
    if (at < text.size() && text[at] == u'.') {
        ++at;
        int precision = 0;
        if (at < text.size() && text[at] == u'*') {
            const auto star = StarArgument(reader, number);
            if (!star) return std::nullopt;
            precision = *star;
            number = -1;
            ++at;
        } else {
            for (; at < text.size() && IsDigit(text[at]); ++at) {
                precision = precision * 10 + (text[at] - u'0');
                // Checked after the step: precision is at most 100000 before it is multiplied, so
                // 1000009 still fits in an int.
                if (precision > widestField) return std::nullopt;
            }
        }
        insertFormat.precision = precision;
    }
    // "l" and "w" name the wide forms, which is what s and c are here anyway;
    // "l" before a number changes nothing on Windows (long is 32 bits).
    if (at < text.size() && (text[at] == u'l' || text[at] == u'w')) {
        const char16_t size = text[at++];
        if (at >= text.size()) return std::nullopt;
        const char16_t conversion = text[at];
        const bool wideText = conversion == u's' || conversion == u'S' || conversion == u'c' ||
                              (size == u'l' && conversion == u'C');
        const bool number = size == u'l' && std::u16string_view(u"diuxX").find(conversion) !=
                                                std::u16string_view::npos;
        // Accepted pairs are ls, ws, lS, wS, lc, wc, lC and ld, li, lu, lx, lX; any other pair,
        // such as wd or wC, fails.
        if (!wideText && !number) return std::nullopt;
        if (conversion == u'S') insertFormat.conversion = u's';
        if (conversion == u'C') insertFormat.conversion = u'c';
    }
    if (at >= text.size()) return std::nullopt;
    // This is true only when a size prefix was consumed, since flags, digits, '.' and '*' are
    // never l or w; so a bare S or C is refused.
    const bool wideForm = at > 0 && (text[at - 1] == u'l' || text[at - 1] == u'w');
    if (std::u16string_view(u"sdiuxXc").find(text[at]) == std::u16string_view::npos &&
        !(wideForm && (text[at] == u'S' || text[at] == u'C'))) {
        return std::nullopt;
    }
    if (text[at] != u'S' && text[at] != u'C') insertFormat.conversion = text[at];
    ++at;
    insertFormat.trailer = std::u16string(text.substr(at));
    // The trailer is copied as literal text, so a '%' inside it is refused rather than expanded.
    if (insertFormat.trailer.find(u'%') != std::u16string::npos) return std::nullopt;

    // The value is read last, after any '*' arguments, which is why number may be -1 here.
    const MessageInsert* insert = reader.Get(number);
    if (insert == nullptr) return std::nullopt;
    std::u16string formatted;
    if (insertFormat.conversion == u's') {
        const auto* string = std::get_if<std::u16string>(insert);
        if (string == nullptr) return std::nullopt;
        std::u16string body = *string;
        if (insertFormat.precision && body.size() > static_cast<std::size_t>(*insertFormat.precision)) {
            // Precision truncates a string: %1!.3s! on "abcdef" gives "abc".
            body.resize(static_cast<std::size_t>(*insertFormat.precision));
        }
        formatted = Pad(std::move(body), insertFormat);
    } else {
        const int* value = std::get_if<int>(insert);
        if (value == nullptr) return std::nullopt;
        if (insertFormat.conversion == u'c') {
            // The insert's low 16 bits become one UTF-16 unit.
            formatted = Pad(std::u16string(1, static_cast<char16_t>(*value)), insertFormat);
        } else {
            auto number = FormatNumber(*value, insertFormat);
            if (!number) return std::nullopt;
            formatted = std::move(*number);
        }
    }
    // The trailer follows the padded field and does not count toward the width.
    return formatted + insertFormat.trailer;
}

}  // namespace

std::optional<std::u16string> FormatWindowsMessageCrLf(std::u16string_view source,
                                                       const std::vector<MessageInsert>& inserts) {
    InsertReader reader(inserts);
    std::u16string out;
    std::size_t pos = 0;
    while (pos < source.size()) {
        const char16_t c = source[pos++];
        if (c == u'%') {
            if (pos >= source.size()) return std::nullopt;
            const char16_t next = source[pos];
            if (next >= u'1' && next <= u'9') {
                int number = next - u'0';
                ++pos;
                // At most two digits: "%123" is insert 12 followed by "3".
                if (pos < source.size() && IsDigit(source[pos])) {
                    number = number * 10 + (source[pos++] - u'0');
                }
                auto insert = FormatInsert(source, pos, number, reader);
                if (!insert) return std::nullopt;
                out += *insert;
                continue;
            }
            // The character after % is consumed; any escape not listed below, such as %% or %!, is
            // copied as itself.
            ++pos;
            // %0 stops at once and drops the rest of the source; if nothing was written before it,
            // the result is none.
            if (next == u'0') break;
            if (next == u'n') out += u"\r\n";
            else if (next == u'r') out += u'\r';
            else if (next == u't') out += u'\t';
            else out += next;
        } else if (c == u'\r') {
            // A CR LF pair in the source becomes one break, not two.
            if (pos < source.size() && source[pos] == u'\n') ++pos;
            out += u"\r\n";
        } else if (c == u'\n') {
            out += u"\r\n";
        } else {
            out += c;
        }
    }
    // FormatMessageW reports an empty result as a failure (it returns 0).
    if (out.empty()) return std::nullopt;
    return out;
}

std::optional<std::u16string> FormatWindowsMessage(std::u16string_view source,
                                                   const std::vector<MessageInsert>& inserts) {
    auto formatted = FormatWindowsMessageCrLf(source, inserts);
    if (!formatted) return std::nullopt;
    std::u16string text;
    for (std::size_t i = 0; i < formatted->size(); ++i) {
        // Only a CR directly before an LF is dropped, so a lone CR from %r stays: "%r%n" formats
        // to CR CR LF and comes back as CR LF.
        if ((*formatted)[i] == u'\r' && i + 1 < formatted->size() && (*formatted)[i + 1] == u'\n') continue;
        text += (*formatted)[i];
    }
    return text;
}

}  // namespace kivo
