// Compares the simulated Windows' message formatter with the real
// FormatMessageW over every catalogue text in both languages (with sample
// inserts of the kinds each text asks for) and a table of special forms.
// Prints each difference (UTF-8) and exits 1 if there is any.

#include <windows.h>

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "Record.h"
#include "platform/sim/MessageFormatter.h"

namespace {

using kivo::MessageInsert;
using Inserts = std::vector<MessageInsert>;

struct Case {
    std::u16string source;
    Inserts inserts;
    bool nullArray = false;  // no argument array at all
};

struct CatalogueText {
    int id;
    const char16_t* english;
    const char16_t* japanese;
};

// Each KIVO_MESSAGE entry of res/messages.inc expands to its id and two texts; the empty u""
// prefix joins each narrow literal into a char16_t literal.
const CatalogueText catalogue[] = {
#define KIVO_MESSAGE(id, name, shown, english, japanese) {id, u"" english, u"" japanese},
#include "res/messages.inc"
#undef KIVO_MESSAGE
};

// Sample inserts of the kinds the text's insert marks ask for: %N!d! an int,
// anything else a string (Japanese and path characters included).
Inserts SampleInserts(std::u16string_view text, int variant) {
    // The second string holds a % and non-ASCII characters, so both formatters get insert text
    // that itself looks like a mark.
    static const std::u16string strings[] = {u"V01L11", u"C:\\セットアップ\\kivo 100%.exe",
                                             u"ZOLK 日本語版"};
    static const int numbers[] = {-5, 3010, 2147483647};
    Inserts inserts;
    // The search resumes two characters past each %, so in "100%% sure" the second % is skipped
    // rather than read as a new mark.
    for (size_t at = text.find(u'%'); at != std::u16string_view::npos;
         at = text.find(u'%', at + 2)) {
        // Only a single digit 1 to 9 after % counts as an insert mark.
        if (at + 1 >= text.size() || text[at + 1] < u'1' || text[at + 1] > u'9') continue;
        size_t number = static_cast<size_t>(text[at + 1] - u'0');
        bool isInt = text.substr(at + 2, 3) == u"!d!";
        // The list grows to the highest mark number seen, so a text with only %2 still gets two
        // inserts.
        if (inserts.size() < number) inserts.resize(number);
        // With mark 1 and variant 0 the index is (1 + 0) % 3 = 1, giving 3010 or the path string;
        // variant 1 moves to index 2.
        if (isInt) inserts[number - 1] = numbers[(number + variant) % 3];
        else inserts[number - 1] = strings[(number + variant) % 3];
    }
    return inserts;
}

std::wstring Wide(std::u16string_view text) { return std::wstring(text.begin(), text.end()); }

std::optional<std::u16string> RealFormat(const Case& test) {
    std::vector<std::wstring> strings;
    // Reserving first keeps push_back from reallocating, which would leave earlier c_str pointers
    // in arguments dangling.
    strings.reserve(test.inserts.size());
    std::vector<DWORD_PTR> arguments;
    for (const MessageInsert& insert : test.inserts) {
        if (const auto* text = std::get_if<std::u16string>(&insert)) {
            strings.push_back(Wide(*text));
            arguments.push_back(reinterpret_cast<DWORD_PTR>(strings.back().c_str()));
        } else {
            // Widening through INT_PTR sign-extends, so -5 stays -5 in a 64-bit slot read by %d.
            arguments.push_back(static_cast<DWORD_PTR>(static_cast<INT_PTR>(std::get<int>(insert))));
        }
    }
    std::wstring source = Wide(test.source);
    helpers::UniqueLocalMemory<LPWSTR> buffer;
    // With ARGUMENT_ARRAY the va_list pointer is read as this DWORD_PTR array; the system
    // allocates the result, and buffer owns it.
    DWORD length = FormatMessageW(
        FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_ARGUMENT_ARRAY,
        source.c_str(), 0, 0, reinterpret_cast<LPWSTR>(buffer.Receive()), 0,
        test.nullArray ? nullptr : reinterpret_cast<va_list*>(arguments.data()));
    // A zero length is taken as failure, so a call that formats nothing also yields nullopt.
    if (length == 0) return std::nullopt;
    return std::u16string(buffer.Get(), buffer.Get() + length);
}

std::u16string WithoutCr(std::u16string text) {
    // Only the CR is erased and the search restarts at the same index, now the LF; "a\r\nb"
    // becomes "a\nb", and a lone CR stays.
    for (size_t at = text.find(u"\r\n"); at != std::u16string::npos; at = text.find(u"\r\n", at))
        text.erase(at, 1);
    return text;
}

// The brackets show leading and trailing spaces, and CR and LF are escaped so each text prints on
// one line.
std::wstring Show(const std::optional<std::u16string>& text) {
    if (!text) return L"(fails)";
    std::wstring shown = L"[";
    for (char16_t c : *text) {
        if (c == u'\r') shown += L"\\r";
        else if (c == u'\n') shown += L"\\n";
        else shown += static_cast<wchar_t>(c);
    }
    return shown + L"]";
}

void Print(const std::wstring& text) {
    std::string bytes = helpers::Utf8(text) + "\n";
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), bytes.data(), static_cast<DWORD>(bytes.size()),
              &written, nullptr);
}

bool Compare(const Case& test) {
    std::optional<std::u16string> real = RealFormat(test);
    std::optional<std::u16string> realLf;
    if (real) realLf = WithoutCr(*real);
    std::optional<std::u16string> simCrLf = kivo::FormatWindowsMessageCrLf(test.source, test.inserts);
    std::optional<std::u16string> simLf = kivo::FormatWindowsMessage(test.source, test.inserts);
    // The real result must equal the CR LF formatter exactly, and, with CR LF cut to LF, the
    // line-feed formatter too.
    if (real == simCrLf && realLf == simLf) return true;
    Print(L"DIFFERENCE for source " + Show(test.source));
    Print(L"  real      " + Show(real));
    Print(L"  simulated " + Show(simCrLf));
    Print(L"  simulated, line feeds " + Show(simLf));
    return false;
}

}  // namespace

int wmain() {
    std::vector<Case> cases;
    for (const CatalogueText& text : catalogue) {
        for (const char16_t* source : {text.english, text.japanese}) {
            for (int variant = 0; variant < 2; ++variant)
                cases.push_back({source, SampleInserts(source, variant)});
        }
    }
    // -2147483647 - 1 spells INT_MIN, because 2147483648 alone is not an int literal; true makes
    // RealFormat pass no argument array.
    const std::vector<Case> specialForms = {
        {u"100%% sure", {}},
        {u"%1!s! and %1!s! again", {u"twice"}},
        {u"%1", {u"no format means a string"}},
        {u"%2!d!/%1!s!", {u"first", -2147483647 - 1}},
        {u"before%0after", {}},
        {u"line%nbreak and\r\nCR LF and\rCR", {}},
        {u"%1!s! is missing", {}, true},
        {u"", {}},
        {u"trailing %", {}},
    };
    cases.insert(cases.end(), specialForms.begin(), specialForms.end());

    bool allEqual = true;
    // Using &= instead of && runs every case, so each difference is printed.
    for (const Case& test : cases) allEqual &= Compare(test);
    Print(allEqual ? L"formatter matches on " + std::to_wstring(cases.size()) + L" cases"
                   : L"FAILED");
    return allEqual ? 0 : 1;
}
