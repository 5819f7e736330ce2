// Seeds, deletes and dumps registry keys in an explicit view, many at a
// time in one process (each `wine reg` call costs a Wine start).
//
//   reg_tool.exe COMMAND FIELD...     one command from the arguments
//   reg_tool.exe -                    commands from standard input, one per
//                                     line, fields split by tabs (UTF-8;
//                                     \t \n \\ escape a tab, line feed, backslash)
//
// Commands (VIEW is 32 or 64; KEY starts with HKLM\ or HKCU\):
//   set-sz VIEW KEY NAME TEXT         REG_SZ with its terminating NUL
//   set-sz-nonul VIEW KEY NAME TEXT   REG_SZ without one
//   set-dword VIEW KEY NAME NUMBER
//   set-raw VIEW KEY NAME TYPE HEX    any type, data bytes as hex
//   create VIEW KEY
//   delete-tree VIEW KEY              absent keys are no error
//   delete-value VIEW KEY NAME
//   dump VIEW KEY                     one JSON line on standard output:
//     {"key": .., "view": .., "exists": bool, "values": [[name, type, "hex"]..],
//      "subkeys": [..]}
// Stops at the first failing command with exit code 1 and an
// {"error": code, "line": n} line; 2 on a usage error.

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Record.h"

namespace {

using Fields = std::vector<std::wstring>;

using helpers::UniqueKey;

void Print(const std::string& line) {
    std::string bytes = line + "\n";
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), bytes.data(), static_cast<DWORD>(bytes.size()),
              &written, nullptr);
}

bool SplitKey(const std::wstring& whole, HKEY& root, std::wstring& path) {
    size_t slash = whole.find(L'\\');
    std::wstring rootName = whole.substr(0, slash);
    path = slash == std::wstring::npos ? L"" : whole.substr(slash + 1);
    if (rootName == L"HKLM" || rootName == L"HKEY_LOCAL_MACHINE") root = HKEY_LOCAL_MACHINE;
    else if (rootName == L"HKCU" || rootName == L"HKEY_CURRENT_USER") root = HKEY_CURRENT_USER;
    else return false;
    return true;
}

REGSAM ViewFlag(const std::wstring& view) {
    return view == L"64" ? KEY_WOW64_64KEY : KEY_WOW64_32KEY;
}

LSTATUS OpenForWrite(const Fields& f, UniqueKey& key) {
    HKEY root;
    std::wstring path;
    if (!SplitKey(f[2], root, path)) return ERROR_INVALID_PARAMETER;
    return RegCreateKeyExW(root, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                           KEY_ALL_ACCESS | ViewFlag(f[1]), nullptr, key.Receive(), nullptr);
}

std::vector<BYTE> FromHex(const std::wstring& hex) {
    std::vector<BYTE> bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<BYTE>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

std::string ToHex(const BYTE* data, DWORD size) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (DWORD i = 0; i < size; ++i) {
        hex += digits[data[i] >> 4];
        hex += digits[data[i] & 15];
    }
    return hex;
}

LSTATUS SetString(const Fields& f, bool withNul) {
    UniqueKey key;
    if (LSTATUS status = OpenForWrite(f, key)) return status;
    // RegSetValueExW counts a NUL that stands right after the data, so an
    // unterminated value needs a non-NUL character behind it.
    std::wstring text = f[4] + (withNul ? L'\0' : L'X');
    DWORD size = static_cast<DWORD>((f[4].size() + (withNul ? 1 : 0)) * sizeof(wchar_t));
    return RegSetValueExW(key.Get(), f[3].c_str(), 0, REG_SZ,
                          reinterpret_cast<const BYTE*>(text.c_str()), size);
}

LSTATUS Dump(const Fields& f) {
    HKEY root;
    std::wstring path;
    if (!SplitKey(f[2], root, path)) return ERROR_INVALID_PARAMETER;
    helpers::JsonObject line;
    line.Text("key", f[2]).Text("view", f[1]);
    UniqueKey key;
    LSTATUS status = RegOpenKeyExW(root, path.c_str(), 0, KEY_READ | ViewFlag(f[1]), key.Receive());
    if (status == ERROR_FILE_NOT_FOUND) {
        Print(line.Raw("exists", "false").Raw("values", "[]").Raw("subkeys", "[]").Str());
        return ERROR_SUCCESS;
    }
    if (status != ERROR_SUCCESS) return status;
    // Built piece by piece: GCC 12 warns falsely on "literal" + string.
    std::string values = "[";
    std::vector<BYTE> data(1 << 20);
    for (DWORD index = 0;; ++index) {
        wchar_t name[16384];
        DWORD nameLength = 16384;
        DWORD type = 0;
        DWORD size = static_cast<DWORD>(data.size());
        status = RegEnumValueW(key.Get(), index, name, &nameLength, nullptr, &type, data.data(),
                               &size);
        if (status == ERROR_NO_MORE_ITEMS) break;
        if (status != ERROR_SUCCESS) return status;
        values += values.size() > 1 ? ", [" : "[";
        values += helpers::Json(std::wstring(name, nameLength));
        values += ", ";
        values += std::to_string(type);
        values += ", \"";
        values += ToHex(data.data(), size);
        values += "\"]";
    }
    std::string subkeys = "[";
    for (DWORD index = 0;; ++index) {
        wchar_t name[256];
        DWORD nameLength = 256;
        status = RegEnumKeyExW(key.Get(), index, name, &nameLength, nullptr, nullptr, nullptr,
                               nullptr);
        if (status == ERROR_NO_MORE_ITEMS) break;
        if (status != ERROR_SUCCESS) return status;
        subkeys += subkeys.size() > 1 ? ", " : "";
        subkeys += helpers::Json(std::wstring(name, nameLength));
    }
    values += ']';
    subkeys += ']';
    Print(line.Raw("exists", "true").Raw("values", values).Raw("subkeys", subkeys).Str());
    return ERROR_SUCCESS;
}

LSTATUS DeleteTree(const Fields& f) {
    HKEY root;
    std::wstring path;
    if (!SplitKey(f[2], root, path)) return ERROR_INVALID_PARAMETER;
    size_t last = path.find_last_of(L'\\');
    std::wstring parentPath = last == std::wstring::npos ? L"" : path.substr(0, last);
    std::wstring leaf = last == std::wstring::npos ? path : path.substr(last + 1);
    UniqueKey parent;
    LSTATUS status = RegOpenKeyExW(root, parentPath.c_str(), 0, KEY_ALL_ACCESS | ViewFlag(f[1]),
                                   parent.Receive());
    if (status == ERROR_FILE_NOT_FOUND) return ERROR_SUCCESS;
    if (status != ERROR_SUCCESS) return status;
    {
        UniqueKey target;
        status = RegOpenKeyExW(parent.Get(), leaf.c_str(), 0, KEY_ALL_ACCESS | ViewFlag(f[1]),
                               target.Receive());
        if (status == ERROR_FILE_NOT_FOUND) return ERROR_SUCCESS;
        if (status != ERROR_SUCCESS) return status;
        if ((status = RegDeleteTreeW(target.Get(), nullptr))) return status;
    }
    return RegDeleteKeyExW(parent.Get(), leaf.c_str(), ViewFlag(f[1]), 0);
}

// Returns a Windows error code, or -1 for a malformed command.
long Run(const Fields& f) {
    auto needs = [&](size_t count) { return f.size() == count; };
    const std::wstring& command = f[0];
    if (command == L"set-sz" && needs(5)) return SetString(f, true);
    if (command == L"set-sz-nonul" && needs(5)) return SetString(f, false);
    if (command == L"set-dword" && needs(5)) {
        UniqueKey key;
        if (LSTATUS status = OpenForWrite(f, key)) return status;
        DWORD value = static_cast<DWORD>(std::stoll(f[4]));
        return RegSetValueExW(key.Get(), f[3].c_str(), 0, REG_DWORD,
                              reinterpret_cast<const BYTE*>(&value), sizeof value);
    }
    if (command == L"set-raw" && needs(6)) {
        UniqueKey key;
        if (LSTATUS status = OpenForWrite(f, key)) return status;
        std::vector<BYTE> data = FromHex(f[5]);
        return RegSetValueExW(key.Get(), f[3].c_str(), 0, static_cast<DWORD>(std::stoul(f[4])),
                              data.data(), static_cast<DWORD>(data.size()));
    }
    if (command == L"create" && needs(3)) {
        UniqueKey key;
        return OpenForWrite(f, key);
    }
    if (command == L"delete-tree" && needs(3)) return DeleteTree(f);
    if (command == L"delete-value" && needs(4)) {
        UniqueKey key;
        if (LSTATUS status = OpenForWrite(f, key)) return status;
        return RegDeleteValueW(key.Get(), f[3].c_str());
    }
    if (command == L"dump" && needs(3)) return Dump(f);
    return -1;
}

std::wstring Unescape(const std::wstring& field) {
    std::wstring text;
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] == L'\\' && i + 1 < field.size()) {
            wchar_t next = field[++i];
            text += next == L't' ? L'\t' : next == L'n' ? L'\n' : next;
        } else {
            text += field[i];
        }
    }
    return text;
}

std::vector<Fields> ReadCommands() {
    std::string input;
    char chunk[65536];
    DWORD read = 0;
    while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), chunk, sizeof chunk, &read, nullptr) && read)
        input.append(chunk, read);
    std::vector<Fields> commands;
    size_t start = 0;
    while (start < input.size()) {
        size_t end = input.find('\n', start);
        if (end == std::string::npos) end = input.size();
        std::wstring line = helpers::Wide(std::string_view(input).substr(start, end - start));
        start = end + 1;
        if (!line.empty() && line.back() == L'\r') line.pop_back();
        if (line.empty()) continue;
        Fields fields;
        size_t from = 0;
        for (;;) {
            size_t tab = line.find(L'\t', from);
            fields.push_back(Unescape(line.substr(from, tab - from)));
            if (tab == std::wstring::npos) break;
            from = tab + 1;
        }
        commands.push_back(fields);
    }
    return commands;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) return 2;
    std::vector<Fields> commands;
    if (std::wstring(argv[1]) == L"-") commands = ReadCommands();
    else commands.push_back(Fields(argv + 1, argv + argc));
    for (size_t i = 0; i < commands.size(); ++i) {
        long status = Run(commands[i]);
        if (status == -1) return 2;
        if (status != ERROR_SUCCESS) {
            Print(helpers::JsonObject().Number("error", status).Number("line", i + 1).Str());
            return 1;
        }
    }
    return 0;
}
