#include "core/KivoServerInstallApp.h"

#include <optional>

#include "core/Footprint.h"
#include "core/PathLimits.h"

namespace kivo {

namespace {

constexpr std::size_t driveChars = 2;

struct SplitPath {
    std::u16string drive;
    std::u16string folder;
    std::u16string name;
    std::u16string extension;
};

// Drive, folder (with its trailing separator), file name and extension (with
// its dot); none when a part does not fit its buffer.
std::optional<SplitPath> Split(std::u16string_view path) {
    SplitPath parts;
    std::size_t start = 0;
    if (path.size() >= 2 && path[1] == u':') {
        parts.drive = path.substr(0, 2);
        start = 2;
    }
    const std::size_t lastSeparator = path.find_last_of(u"\\/");
    std::size_t fileStart = start;
    if (lastSeparator != std::u16string_view::npos && lastSeparator >= start) {
        parts.folder = path.substr(start, lastSeparator + 1 - start);
        fileStart = lastSeparator + 1;
    }
    const std::u16string_view file = path.substr(fileStart);
    const std::size_t dot = file.rfind(u'.');
    parts.name = file.substr(0, dot);
    if (dot != std::u16string_view::npos) parts.extension = file.substr(dot);
    if (parts.drive.size() > driveChars || parts.folder.size() > splitPartChars ||
        parts.name.size() > splitPartChars || parts.extension.size() > splitPartChars)
        return std::nullopt;
    return parts;
}

}  // namespace

CKivoServerInstallApp::CKivoServerInstallApp(Platform& platformToUse)
    : platform(platformToUse), log(platformToUse) {
    if (!platform.HasModuleHandle()) throw StartupFailure{};
    if (!platform.InitDialogFramework()) throw StartupFailure{};

    const std::u16string path = platform.ModuleFileName();
    // A path cut at the buffer's end would point beside the program's own
    // folder, where the packages are looked for: treat it as unreadable.
    if (path.empty() || path.size() >= pathBufferChars) throw StartupFailure{};
    const auto parts = Split(path);
    if (!parts) throw StartupFailure{};

    programFolder = parts->drive + parts->folder;
    programName = parts->name + parts->extension;
    programBaseName = parts->name;
    WriteToConsole(programName + u" start.\n");
}

CKivoServerInstallApp::~CKivoServerInstallApp() { ReleaseInstanceMutex(); }

void CKivoServerInstallApp::UseCommandLine(const CCommandLine& commandLine) {
    commandLine_ = &commandLine;
    const std::optional<bool> stationVisible = platform.WindowStationIsVisible();
    if (stationVisible == false) {
        unattendedBecause_ = noVisibleStationReason;
    } else if (platform.ProcessSessionId() == 0u) {
        unattendedBecause_ = u"session 0";
    } else if (!stationVisible && platform.ProcessIsLocalSystem()) {
        unattendedBecause_ = u"window station unknown, LocalSystem";
    } else {
        unattendedBecause_ = {};
    }
}

namespace {

// Creates the mutex into `held`; false when another run holds it. A mutex
// that exists but cannot be opened is held too: another account's run (a
// deployment tool's, as SYSTEM) grants an administrator less than the full
// access that the creation asks for.
bool TakeMutex(Platform& platform, std::u16string_view name, std::unique_ptr<MutexHandle>& held) {
    WinError lastError = winerror::Success;
    held = platform.CreateOwnedMutex(name, lastError);
    if (lastError == winerror::AlreadyExists) return false;
    return !(lastError == winerror::AccessDenied && !held);
}

void ReleaseMutex(std::unique_ptr<MutexHandle>& held) {
    if (!held) return;
    held->Release();
    held.reset();
}

}  // namespace

bool CKivoServerInstallApp::TakeInstanceMutex(std::u16string_view name) {
    // In session 0 a plain name already lies in the global namespace: the
    // "Global\" name is the same mutex, and taking it again would meet this
    // run's own. A session that cannot be asked takes both names.
    const bool sessionZero = platform.ProcessSessionId() == 0u;
    const std::u16string globalName = std::u16string(globalNamespacePrefix) + std::u16string(name);
    if (TakeMutex(platform, name, instanceMutex_) &&
        (sessionZero || TakeMutex(platform, globalName, globalInstanceMutex_))) {
        return true;
    }
    ReleaseInstanceMutex();
    return false;
}

void CKivoServerInstallApp::ReleaseInstanceMutex() {
    ReleaseMutex(globalInstanceMutex_);
    ReleaseMutex(instanceMutex_);
}

std::u16string CKivoServerInstallApp::GetMessageText(std::uint16_t language, std::uint32_t id,
                                                     const std::vector<MessageInsert>& inserts) const {
    const auto source = platform.LoadStringExact(language, id);
    if (!source || source->empty()) return {};
    return platform.FormatCatalogueText(*source, inserts).value_or(std::u16string{});
}

void CKivoServerInstallApp::WriteMessage(Message message, const std::vector<MessageInsert>& inserts) {
    WriteToConsole(GetMessageText(languageEnglish, MessageId(message), inserts));
}

BoxAnswer CKivoServerInstallApp::ShowMessage(Message message, const std::vector<MessageInsert>& inserts) {
    BoxStyle style = BoxStyle::InformationOk;
    switch (ShownWith(message)) {
        case Shown::ConsoleOnly: return BoxAnswer::Ok;
        case Shown::InformationBox: style = BoxStyle::InformationOk; break;
        case Shown::ErrorBox: style = BoxStyle::ErrorOk; break;
        case Shown::YesNoBox: style = BoxStyle::InformationYesNo; break;
    }
    return platform.ShowMessageBox(GetMessageText(UserLanguage(), MessageId(message), inserts), programName, style);
}

void CKivoServerInstallApp::Say(Message message, const std::vector<MessageInsert>& inserts) {
    WriteMessage(message, inserts);
    if (!Quiet()) ShowMessage(message, inserts);
}

std::uint16_t CKivoServerInstallApp::UserLanguage() const {
    return platform.GetUserDefaultLCID() == languageJapanese ? languageJapanese : languageEnglish;
}

WindowsBitness CKivoServerInstallApp::Bitness() const {
    if (!bitness_) {
        const auto wow64 = platform.IsWow64Process();
        bitness_ = wow64.has_value() && !*wow64 ? WindowsBitness::Bits32 : WindowsBitness::Bits64;
    }
    return *bitness_;
}

}  // namespace kivo
