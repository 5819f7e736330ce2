#pragma once
// What the Wine suite's stand-ins share: one JSON object per line, UTF-8,
// appended to a record file that the Python driver reads back. Each line is
// written by a single append, so lines of concurrent stand-ins never mix.

#include <windows.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "Owners.h"

namespace helpers {

inline std::string Utf8(std::wstring_view text) {
    if (text.empty()) return {};
    int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                   nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(),
                        size, nullptr, nullptr);
    return bytes;
}

inline std::wstring Wide(std::string_view bytes) {
    if (bytes.empty()) return {};
    int size = MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()),
                                   nullptr, 0);
    std::wstring text(static_cast<size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), text.data(),
                        size);
    return text;
}

inline std::string Json(std::wstring_view text) {
    std::string out = "\"";
    for (unsigned char c : Utf8(text)) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                    out += escaped;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    out += '"';
    return out;
}

// Builds {"key": value, ...} field by field.
class JsonObject {
public:
    JsonObject& Text(std::string_view key, std::wstring_view value) {
        return Raw(key, Json(value));
    }
    JsonObject& Number(std::string_view key, long long value) {
        return Raw(key, std::to_string(value));
    }
    JsonObject& Raw(std::string_view key, std::string_view json) {
        body_ += body_.empty() ? "{\"" : ", \"";
        body_ += key;
        body_ += "\": ";
        body_ += json;
        return *this;
    }
    std::string Str() const { return body_.empty() ? std::string("{}") : body_ + '}'; }

private:
    std::string body_;
};

inline std::wstring EnvironmentValue(const wchar_t* name) {
    wchar_t buffer[32768];
    DWORD length = GetEnvironmentVariableW(name, buffer, 32768);
    if (length == 0 || length >= 32768) return {};
    return std::wstring(buffer, length);
}

// The stand-ins' shared record: KIVO_E2E_RECORD, inherited from the driver
// through the launcher, or a fixed file when a stand-in runs on its own.
inline std::wstring DefaultRecordPath() {
    std::wstring path = EnvironmentValue(L"KIVO_E2E_RECORD");
    return path.empty() ? L"C:\\kivo_e2e_record.jsonl" : path;
}

inline bool AppendLine(const std::wstring& path, const std::string& line) {
    UniqueFileHandle file(CreateFileW(path.c_str(), FILE_APPEND_DATA,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return false;
    std::string bytes = line + "\n";
    DWORD written = 0;
    BOOL ok = WriteFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                        nullptr);
    return ok && written == bytes.size();
}

// The program's own file name, as the stand-in was copied under it.
inline std::wstring OwnFileName() {
    wchar_t path[MAX_PATH];
    DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring whole(path, length);
    size_t slash = whole.find_last_of(L"\\/");
    return slash == std::wstring::npos ? whole : whole.substr(slash + 1);
}

inline std::wstring OwnPath() {
    wchar_t path[MAX_PATH];
    DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    return std::wstring(path, length);
}

inline std::wstring CurrentDirectory() {
    wchar_t path[MAX_PATH];
    DWORD length = GetCurrentDirectoryW(MAX_PATH, path);
    return length < MAX_PATH ? std::wstring(path, length) : std::wstring();
}

}  // namespace helpers
