// Proves that the launcher's argument quoting survives Windows' standard
// argument parsing: every awkward argument, alone and all in one line, must
// come back from the real CommandLineToArgvW exactly as it went in.
// Prints each mismatch (UTF-8) and exits 1 if there is any.

#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "Record.h"
#include "core/CommandLine.h"

namespace {

const std::vector<std::wstring> awkwardArguments = {
    L"",
    L"plain",
    L"/Q",
    L"with space",
    L"tab\there",
    L"say \"hi\"",
    L"\"",
    L"\"\"",
    L"x\"y z\"",
    L"\\",
    L"\\\\",
    L"ends with\\",
    L"two trailing\\\\",
    L"C:\\Program Files\\Kivo\\",
    L"back\\\"quote",
    L"\\\\\"",
    L"a\\\\b",
    L"\\\\server\\share",
    L"/INSTALLDIR=C:\\a b\\",
    L"日本語 フォルダ\\",
    L"%TEMP% a^&b|c <d>",
};

std::u16string ToU16(const std::wstring& text) { return std::u16string(text.begin(), text.end()); }
std::wstring ToWide(const std::u16string& text) { return std::wstring(text.begin(), text.end()); }

void Print(const std::wstring& text) {
    std::string bytes = helpers::Utf8(text) + "\n";
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), bytes.data(), static_cast<DWORD>(bytes.size()),
              &written, nullptr);
}

std::vector<std::wstring> Parse(const std::wstring& commandLine) {
    int count = 0;
    helpers::UniqueLocalMemory<LPWSTR*> argv(CommandLineToArgvW(commandLine.c_str(), &count));
    return std::vector<std::wstring>(argv.Get(), argv.Get() + count);
}

bool Check(const std::wstring& commandLine, const std::vector<std::wstring>& expected) {
    std::vector<std::wstring> parsed = Parse(commandLine);
    if (parsed.size() == expected.size() + 1 &&
        std::equal(expected.begin(), expected.end(), parsed.begin() + 1))
        return true;
    Print(L"MISMATCH in command line: " + commandLine);
    for (size_t i = 1; i < parsed.size(); ++i) Print(L"  parsed [" + parsed[i] + L"]");
    return false;
}

}  // namespace

int wmain() {
    bool allGood = true;
    std::wstring wholeLine = L"prog";
    for (const std::wstring& argument : awkwardArguments) {
        std::wstring quoted = ToWide(kivo::QuoteArgument(ToU16(argument)));
        allGood &= Check(L"prog " + quoted, {argument});
        // Plain arguments keep the simple "arg" form.
        bool plain = argument.find(L'"') == std::wstring::npos &&
                     (argument.empty() || argument.back() != L'\\');
        if (plain && quoted != L"\"" + argument + L"\"") {
            Print(L"NOT SIMPLY QUOTED: " + quoted);
            allGood = false;
        }
        wholeLine += L" " + quoted;
    }
    allGood &= Check(wholeLine, awkwardArguments);
    Print(allGood ? L"all arguments survive" : L"FAILED");
    return allGood ? 0 : 1;
}
