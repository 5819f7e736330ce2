#pragma once
// The application object: the program's folder and name, the console, the
// single-instance mutex, the message catalogue, and the two roads' flows
// (defined in upgrade/ and install/).

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Platform.h"

namespace kivo {

class CCommandLine;
class CInstalledModule;
class CKivoInstaller;
class CKivoInstallerCollection;
class CKivoUpgradeInfo;

// Thrown by the constructor when the program cannot start.
struct StartupFailure {};

inline constexpr std::u16string_view releaseLabel = u"V01L11";
inline constexpr std::uint16_t languageEnglish = 1033;
inline constexpr std::uint16_t languageJapanese = 1041;

// The dialog caption: "kivo_server_install" until the application object
// has read the program's file name.
extern std::u16string appName;

// The console of the run; texts go out as they are.
class Console {
public:
    explicit Console(Platform& platform) : platform_(platform) {}
    Console& operator<<(std::u16string_view text) {
        platform_.WriteConsole(text);
        return *this;
    }

private:
    Platform& platform_;
};

// What the selection hands back on the install road.
struct InstallerChoice {
    const CKivoInstaller* package = nullptr;  // none when no suitable package is present
    bool cancelled = false;                   // the user declined; already told
};

class CKivoServerInstallApp {
public:
    explicit CKivoServerInstallApp(Platform& platform);
    virtual ~CKivoServerInstallApp();
    CKivoServerInstallApp(const CKivoServerInstallApp&) = delete;
    CKivoServerInstallApp& operator=(const CKivoServerInstallApp&) = delete;

    Platform& platform;
    std::unique_ptr<MutexHandle> instanceMutex;
    std::u16string programFolder;
    std::u16string programName = u"Unknown Executable";
    Console console;

    // The catalogue text `id` in exactly `language`, formatted with
    // `inserts`; empty when the message or the language is missing.
    std::u16string GetMessageText(std::uint16_t language, std::uint32_t id,
                                  const std::vector<MessageInsert>& inserts = {}) const;

    // Message `id` in English on the console.
    void WriteMessage(std::uint32_t id, const std::vector<MessageInsert>& inserts = {});
    // Message `id` in the user's language in a box captioned `programName`.
    BoxAnswer ShowMessage(BoxStyle style, std::uint32_t id,
                          const std::vector<MessageInsert>& inserts = {});

    // Releases and closes the single-instance mutex if this run holds it.
    void ReleaseInstanceMutex();

    // Upgrade road (upgrade/UninstallAndRestart.cpp, upgrade/SetRunOnce.cpp).
    int UninstallAndRestart(const CInstalledModule& module, const CCommandLine& commandLine);
    bool SetRunOnce(const CCommandLine& commandLine);

    // Install road (install/SelectInstaller.cpp, install/InstallPackage.cpp).
    InstallerChoice SelectInstaller(const CKivoInstallerCollection& installers,
                                    CKivoUpgradeInfo& upgradeInfo, const CCommandLine& commandLine);
    int InstallPackage(const CKivoInstaller& package, CKivoUpgradeInfo& upgradeInfo,
                       const CCommandLine& commandLine);
};

// 1041 when the user's default locale is exactly 1041, else 1033.
std::uint16_t GetUserLanguage(Platform& platform);

// Whether Windows is 64-bit: only a successful query that answers no means
// 32-bit.
bool Is64BitWindows(Platform& platform);

}  // namespace kivo
