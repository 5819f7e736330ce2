#pragma once
// The run context that every road works in: the platform, the program's folder
// and name, whether the run is quiet (by "/Q" or for want of a visible window
// station), the run log, and the messenger that says a catalogue message on
// the console and, unless quiet, in a box.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "KivoRelease.h"
#include "core/CommandLine.h"
#include "core/Message.h"
#include "core/RunLog.h"
#include "core/ServerType.h"
#include "platform/Platform.h"

namespace kivo {

// Thrown by the constructor when the program cannot start.
struct StartupFailure {};

// From res/release.txt, through the generated KivoRelease.h.
inline constexpr std::u16string_view releaseLabel = u"" KIVO_RELEASE_LABEL;
inline constexpr std::uint16_t languageEnglish = 1033;
inline constexpr std::uint16_t languageJapanese = 1041;
// Why a run is unattended, when its window station is not visible.
inline constexpr std::u16string_view noVisibleStationReason = u"no visible window station";

class CKivoServerInstallApp {
public:
    // Reads the program's folder and name and writes the start line.
    explicit CKivoServerInstallApp(Platform& platform);
    ~CKivoServerInstallApp();
    CKivoServerInstallApp(const CKivoServerInstallApp&) = delete;
    CKivoServerInstallApp& operator=(const CKivoServerInstallApp&) = delete;

    Platform& platform;
    std::u16string programFolder;  // ends with a backslash
    std::u16string programName = u"Unknown Executable";
    // The program's file name without its extension, which names the run log.
    std::u16string programBaseName;
    // The run's command line, once parsed; it must outlive the run context's
    // use of it. With it the run decides whether it is quiet, and asks
    // whether its window station is visible.
    void UseCommandLine(const CCommandLine& commandLine);
    // No boxes and no dialog, every question answered as "/Q" answers it: the
    // command line's "/Q", or a window station that nobody sees (a service's
    // or a deployment tool's system context), where a box would wait for an
    // answer that never comes. A run whose command line is not parsed yet
    // counts as interactive. Every road reads quietness here, never from the
    // command line.
    bool Quiet() const { return commandLine_ != nullptr && (commandLine_->quiet || Unattended()); }
    // Nobody can answer a box in this run: its window station is not
    // visible, or it runs in session 0, where services and what they start
    // run and whose boxes nobody sees since Windows Vista ("Interactive
    // Services", learn.microsoft.com), or its station cannot be asked and it
    // runs as LocalSystem, which a logged-on user never is. Decided once the
    // command line is used; the boxes and the restart follow this one rule.
    bool Unattended() const { return !unattendedBecause_.empty(); }
    // Why, in the run log's words: "no visible window station", "session 0"
    // or "window station unknown, LocalSystem"; empty when attended.
    std::u16string_view UnattendedBecause() const { return unattendedBecause_; }
    RunLog log;

    // Takes the single-instance mutex `name` in this session and the same
    // name in the global namespace, so that runs in other sessions (a
    // deployment tool's in session 0, a logon's RunOnce run) are kept out
    // too; in session 0, where the two names are one mutex, it takes it once.
    // False when another run holds either, or holds it for another account
    // so that it cannot be opened; a mutex that cannot be created for another
    // reason does not stop the run.
    bool TakeInstanceMutex(std::u16string_view name);
    void ReleaseInstanceMutex();

    // The catalogue text `id` in exactly `language`, formatted with
    // `inserts`; empty when the message or the language is missing.
    std::u16string GetMessageText(std::uint16_t language, std::uint32_t id,
                                  const std::vector<MessageInsert>& inserts = {}) const;
    void WriteToConsole(std::u16string_view text) { platform.WriteToConsole(text); }
    // `message` in English on the console.
    void WriteMessage(Message message, const std::vector<MessageInsert>& inserts = {});
    // `message` in the user's language in a box captioned `programName`, with
    // OK or Yes/No as the catalogue says; the answer. A console-only message
    // shows no box and answers OK.
    BoxAnswer ShowMessage(Message message, const std::vector<MessageInsert>& inserts = {});
    // `message` on the console, and unless the run is quiet in the box that
    // the catalogue gives it, if any.
    void Say(Message message, const std::vector<MessageInsert>& inserts = {});

    // 1041 when the user's default locale is exactly 1041, else 1033.
    std::uint16_t UserLanguage() const;
    // Only a successful query that answers no means 32-bit Windows. Asked
    // of Windows once per run: every road decides by the same answer.
    WindowsBitness Bitness() const;

private:
    const CCommandLine* commandLine_ = nullptr;
    std::u16string_view unattendedBecause_;
    mutable std::optional<WindowsBitness> bitness_;
    std::unique_ptr<MutexHandle> instanceMutex_;
    std::unique_ptr<MutexHandle> globalInstanceMutex_;
};

}  // namespace kivo
