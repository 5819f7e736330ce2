// Awkward argument vectors across the restart: each vector, made from a seed,
// goes through the launcher's own second-run quoting (CCommandLine) into a
// REG_SZ value written by the launcher's own registry code, is read back as
// Windows reads a RunOnce entry and split by the real CommandLineToArgvW.
//
//   second_run_check.exe SEED COUNT
//
// Prints one JSON line per mismatch (at most 20), then a summary line:
//   {"seed": .., "vectors": .., "mismatches": .., "longest": .., "features": {..}}
// Exit code 0 when every vector came back identical, 1 otherwise, 2 on a
// usage error or when the test key cannot be written.

#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Record.h"
#include "core/CommandLine.h"
#include "core/Footprint.h"
#include "platform/RegistryValues.h"
#include "platform/win32/Win32Platform.h"

namespace {

// Where the RunOnce entry would name the program in a typical setup folder.
const std::wstring programFolder = L"C:\\setup\\";
const std::wstring programName = L"kivo_server_install.exe";
// Windows runs RunOnce commands of at most this many characters.
constexpr size_t longestCommand = 260;
const wchar_t* const testKey = L"Software\\KivoE2E\\SecondRunCheck";
// Written under the launcher's own second-run value name.
const std::wstring valueName(kivo::secondRunValueName.begin(), kivo::secondRunValueName.end());

const std::vector<std::wstring> fragments = {
    L" ", L"  ", L"\t", L" \t ", L"\"", L"\"\"", L"=", L"%", L"%TEMP%", L"^&", L"^", L"&",
    L"|", L"<>", L"'", L"(x)", L"!", L"a", L"Q", L"/Q", L"/L1041", L"KEY=", L"INSTALLDIR=",
    L"C:\\Program Files\\", L"\\\\server\\share", L"日本語", L"フォルダ", L"設定 値",
    L"caf\u00e9",
};

using Vector = std::vector<std::wstring>;

class Generator {
public:
    explicit Generator(std::uint32_t seed) : random_(seed) {}

    // Below `bound`; plain modulo keeps the stream the same on every library.
    size_t Below(size_t bound) { return static_cast<size_t>(random_() % bound); }

    std::wstring Argument() {
        std::wstring argument;
        for (size_t parts = Below(6); parts > 0; --parts) {
            if (Below(4) == 0) {
                // A run of backslashes, often right before a quote.
                argument.append(1 + Below(5), L'\\');
                if (Below(2) == 0) argument += L'"';
            } else {
                argument += fragments[Below(fragments.size())];
            }
        }
        if (Below(4) == 0) argument.append(1 + Below(4), L'\\');
        return argument;
    }

    Vector Arguments() {
        Vector arguments(Below(9));
        for (std::wstring& argument : arguments) argument = Argument();
        return arguments;
    }

private:
    std::mt19937 random_;
};

std::u16string ToU16(const std::wstring& text) { return std::u16string(text.begin(), text.end()); }
std::wstring ToWide(const std::u16string& text) { return std::wstring(text.begin(), text.end()); }

// The command exactly as the first run registers it for the second.
std::wstring SecondRunCommand(const Vector& arguments) {
    std::vector<std::u16string> argv{ToU16(programFolder + programName)};
    for (const std::wstring& argument : arguments) argv.push_back(ToU16(argument));
    const kivo::CCommandLine commandLine(argv, {});
    return L"\"" + programFolder + programName + L"\" " + ToWide(commandLine.quotedArguments);
}

bool Write(kivo::RegistryKey& key, const std::wstring& command) {
    return kivo::SetStringValue(key, kivo::secondRunValueName, ToU16(command)) == kivo::winerror::Success;
}

// As the logon reads the entry: natively, and only as REG_SZ.
std::wstring ReadBack() {
    helpers::UniqueKey key;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, testKey, 0, KEY_READ | KEY_WOW64_64KEY, key.Receive()) !=
        ERROR_SUCCESS)
        return L"<no key>";
    std::vector<wchar_t> buffer(4096);
    DWORD type = 0;
    DWORD size = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
    if (RegQueryValueExW(key.Get(), valueName.c_str(), nullptr, &type,
                         reinterpret_cast<BYTE*>(buffer.data()), &size) != ERROR_SUCCESS)
        return L"<no value>";
    if (type != REG_SZ) return L"<not REG_SZ>";
    std::wstring text(buffer.data(), size / sizeof(wchar_t));
    if (!text.empty() && text.back() == L'\0') text.pop_back();
    return text;
}

Vector Split(const std::wstring& commandLine) {
    int count = 0;
    helpers::UniqueLocalMemory<LPWSTR*> argv(CommandLineToArgvW(commandLine.c_str(), &count));
    if (!argv) return {L"<CommandLineToArgvW failed>"};
    return Vector(argv.Get(), argv.Get() + count);
}

std::string JsonList(const Vector& items) {
    std::string json = "[";
    for (const std::wstring& item : items) json += (json.size() > 1 ? ", " : "") + helpers::Json(item);
    return json + "]";
}

void Print(const std::string& line) {
    std::string bytes = line + "\n";
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), bytes.data(), static_cast<DWORD>(bytes.size()),
              &written, nullptr);
}

// How often each kind of awkwardness occurred, so that the caller can see
// that the vectors were awkward at all.
void CountFeatures(const Vector& arguments, std::map<std::string, long long>& features) {
    for (const std::wstring& argument : arguments) {
        auto has = [&](const wchar_t* part) { return argument.find(part) != std::wstring::npos; };
        features["empty"] += argument.empty();
        features["blank"] += has(L" ") || has(L"\t");
        features["quote"] += has(L"\"");
        features["backslash before quote"] += has(L"\\\"");
        features["trailing backslash"] += !argument.empty() && argument.back() == L'\\';
        features["equals"] += has(L"=");
        features["percent"] += has(L"%");
        features["caret ampersand"] += has(L"^&");
        features["japanese"] += has(L"日本語") || has(L"フォルダ") || has(L"設定");
    }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 3) return 2;
    const auto seed = static_cast<std::uint32_t>(std::wcstoul(argv[1], nullptr, 10));
    const long count = std::wcstol(argv[2], nullptr, 10);

    kivo::Win32Platform platform;
    std::unique_ptr<kivo::RegistryKey> key;
    // The view in which the launcher registers its second run.
    if (platform.CreateKey(kivo::RegistryRoot::CurrentUser, ToU16(testKey), kivo::RegistryView::Bits32,
                           key) != kivo::winerror::Success)
        return 2;

    Generator generator(seed);
    std::map<std::string, long long> features;
    long mismatches = 0;
    size_t longest = 0;
    for (long index = 0; index < count; ++index) {
        Vector arguments;
        std::wstring command;
        do {
            arguments = generator.Arguments();
            command = SecondRunCommand(arguments);
        } while (command.size() > longestCommand);
        longest = std::max(longest, command.size());
        CountFeatures(arguments, features);

        Vector expected{programFolder + programName};
        expected.insert(expected.end(), arguments.begin(), arguments.end());
        const std::wstring readBack = Write(*key, command) ? ReadBack() : L"<not written>";
        const Vector parsed = Split(readBack);
        if (readBack == command && parsed == expected) continue;
        if (++mismatches <= 20) {
            Print(helpers::JsonObject()
                      .Number("vector", index)
                      .Raw("arguments", JsonList(arguments))
                      .Text("command", command)
                      .Text("read_back", readBack)
                      .Raw("parsed", JsonList(parsed))
                      .Str());
        }
    }
    key.reset();
    RegDeleteTreeW(HKEY_CURRENT_USER, testKey);

    std::string counts = "{";
    for (const auto& [name, number] : features)
        counts += (counts.size() > 1 ? ", " : "") + helpers::Json(helpers::Wide(name)) + ": " +
                  std::to_string(number);
    Print(helpers::JsonObject()
              .Number("seed", seed)
              .Number("vectors", count)
              .Number("mismatches", mismatches)
              .Number("longest", static_cast<long long>(longest))
              .Raw("features", counts + "}")
              .Str());
    return mismatches == 0 ? 0 : 1;
}
