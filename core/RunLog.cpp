#include "core/RunLog.h"

#include "core/Footprint.h"
#include "core/PathLimits.h"
#include "core/SystemRunLog.h"

namespace kivo {

std::string RunLogBytes(std::u16string_view text) {
    std::string bytes;
    bytes.reserve(text.size() + 8);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c == u'\n') {
            bytes += "\r\n";
        } else if (c <= 0xFF) {
            bytes += static_cast<char>(c);
        } else {
            // One question mark per character, also for a surrogate pair.
            if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
                text[i + 1] <= 0xDFFF)
                ++i;
            bytes += '?';
        }
    }
    return bytes;
}

bool IsAbsoluteFolder(std::u16string_view folder) {
    const auto isLetter = [](char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); };
    if (folder.size() >= 3 && isLetter(folder[0]) && folder[1] == u':' && folder[2] == u'\\') return true;
    return folder.starts_with(u"\\\\");
}

void RunLog::Write(std::u16string_view text) {
    if (path_.empty()) return;
    const std::string bytes = RunLogBytes(text);
    const std::span<const std::uint8_t> data(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                             bytes.size());
    // A line that cannot be written is dropped; the run goes on.
    if (file_) {
        (void)file_->Append(data);
    } else {
        (void)platform_.AppendToFile(path_, data);
    }
}

void RunLog::Open(std::u16string_view baseName) {
    path_.clear();
    file_.reset();
    whyNotSystemLog_.clear();
    if (platform_.ProcessIsLocalSystem()) {
        SystemRunLog system = OpenSystemRunLog(platform_, baseName);
        if (system.file) {
            file_ = std::move(system.file);
            path_ = std::move(system.path);
            return;
        }
        whyNotSystemLog_ = FormatText(u"Run log not in %s : %s", {FormatArg(system.path), FormatArg(system.whyNot)});
        if (system.error != winerror::Success) {
            whyNotSystemLog_ += FormatText(u"(%d)", {FormatArg(static_cast<int>(system.error))});
        }
    }
    // A name too long for the path buffer leaves the log off; the run goes on.
    if (runLogFolder.size() + 1 + baseName.size() + runLogExtension.size() >= pathBufferChars) return;

    // Only the folder is expanded: a '%' in the program's name is its own.
    const auto folder = platform_.ExpandEnvironment(runLogFolder);
    // An empty TEMP would put the log at the root of the current drive, a
    // relative one in the current folder, and an unset one stays "%TEMP%":
    // none of them is a place anybody looks.
    if (!folder || !IsAbsoluteFolder(*folder)) return;
    std::u16string path = *folder + u"\\";
    path += baseName;
    path += runLogExtension;
    if (path.size() >= pathBufferChars) return;
    path_ = std::move(path);
}

}  // namespace kivo
