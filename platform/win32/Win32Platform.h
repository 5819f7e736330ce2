/*
 * Declares Win32Platform, the final Windows implementation of every Platform override, plus the
 * DLL-search limit that the entry point calls first. Its methods are defined by area across the
 * dialog, console, file, folder, entry and process sources. The shown methods convert their
 * char16_t text to wchar_t, make the Windows call, and report a WinError, bool or optional. The
 * class declares no data members, so its calls share no state of their own.
 */
#pragma once
// The real Windows behind the Platform seam. This header stays free of the
// Windows headers so that the entry point sees no raw Windows type.

#include "platform/Platform.h"

namespace kivo {

// Limits the DLL search of this process to the system folder, so that a
// launcher started from a download folder cannot load a planted DLL. Call it
// before anything else in the entry point.
void LimitDllSearchToSystem32();

class Win32Platform final : public Platform {
public:
    // With [[nodiscard]], a caller that ignores the result gets a compiler warning, so a failure
    // code is not dropped by accident.
    [[nodiscard]] WinError OpenKey(RegistryRoot root, std::u16string_view path, RegistryView view,
                                   RegistryAccess access, std::unique_ptr<RegistryKey>& key) override;
    [[nodiscard]] WinError CreateKey(RegistryRoot root, std::u16string_view path, RegistryView view,
                                     std::unique_ptr<RegistryKey>& key) override;
    [[nodiscard]] WinError CreateVolatileKey(RegistryRoot root, std::u16string_view path, RegistryView view,
                                             std::unique_ptr<RegistryKey>& key) override;
    [[nodiscard]] WinError DeleteKey(RegistryRoot root, std::u16string_view path,
                                     RegistryView view) override;

    [[nodiscard]] std::optional<bool> IsWow64Process() override;

    [[nodiscard]] std::unique_ptr<MutexHandle> CreateOwnedMutex(std::u16string_view name,
                                                                WinError& lastError) override;
    [[nodiscard]] std::optional<std::uint32_t> ProcessSessionId() override;

    // Registers the themed control classes once per process, then returns MessageBoxW's button id
    // cast to BoxAnswer.
    BoxAnswer ShowMessageBox(std::u16string_view text, std::u16string_view caption,
                             BoxStyle style) override;
    // Returns the code given to End. If an event handler throws, the dialog ends with -1 and the
    // exception is rethrown here once the modal loop has returned.
    int RunModalDialog(int templateId, DialogEvents& events) override;
    [[nodiscard]] bool InitDialogFramework() override;
    [[nodiscard]] std::uint32_t GetUserDefaultLCID() override;

    [[nodiscard]] bool HasModuleHandle() override;
    [[nodiscard]] std::u16string ModuleFileName() override;
    [[nodiscard]] std::optional<std::u16string> LoadStringExact(std::uint16_t language,
                                                               std::uint32_t id) override;
    [[nodiscard]] std::optional<std::u16string> FormatCatalogueText(
        std::u16string_view source, const std::vector<MessageInsert>& inserts) override;

    [[nodiscard]] std::optional<std::u16string> ExpandEnvironment(
        std::u16string_view text) override;
    [[nodiscard]] bool FindFirstFileMatches(std::u16string_view path) override;
    [[nodiscard]] bool FileStatusExists(std::u16string_view path) override;
    [[nodiscard]] bool IsFolder(std::u16string_view path) override;
    [[nodiscard]] bool SameFileName(std::u16string_view a, std::u16string_view b) override;
    [[nodiscard]] WinError FullPathName(std::u16string_view path, std::u16string& full) override;
    [[nodiscard]] WinError LongPathName(std::u16string_view path, std::u16string& longPath) override;
    [[nodiscard]] WinError ReadFileStart(std::u16string_view path, std::size_t count,
                                         std::vector<std::uint8_t>& bytes) override;
    // False when opening, writing or closing fails.
    [[nodiscard]] bool AppendToFile(std::u16string_view path,
                                    std::span<const std::uint8_t> bytes) override;
    [[nodiscard]] std::optional<std::u16string> CurrentDirectory() override;
    [[nodiscard]] LocalTime Now() override;

    // Writes UTF-16 to a real console, and the ANSI code page to a pipe or file. Empty text or a
    // missing standard output writes nothing.
    void WriteToConsole(std::u16string_view text) override;

    // `process` is filled only when the shell hands back a process handle.
    [[nodiscard]] StartResult StartProgram(const StartRequest& request) override;
    // Blocks until the window whose title matches has handled WM_CLOSE. Returns false when no such
    // window exists.
    bool SendCloseToWindow(std::u16string_view title) override;

    [[nodiscard]] std::optional<bool> WindowStationIsVisible() override;
    [[nodiscard]] std::optional<bool> ProcessUserIsSessionUser() override;
    [[nodiscard]] bool ProcessIsLocalSystem() override;
    void WaitMilliseconds(std::uint32_t milliseconds) override;
    [[nodiscard]] WinError EnableShutdownPrivilege() override;
    [[nodiscard]] WinError ExitWindowsReboot(std::uint32_t reason) override;
    [[nodiscard]] WinError InitiateSystemRestart(std::uint32_t reason) override;

    // Trailing backslashes are dropped except on a root such as "C:\". Returns nullopt when the
    // folder cannot be found.
    [[nodiscard]] std::optional<std::u16string> ProgramDataFolder() override;
    [[nodiscard]] WinError CreateProtectedFolder(std::u16string_view path) override;
    [[nodiscard]] WinError CopyFileNew(std::u16string_view from, std::u16string_view to) override;
    [[nodiscard]] WinError OpenEntryNoFollow(std::u16string_view path, std::unique_ptr<OpenEntry>& entry) override;
    [[nodiscard]] WinError RandomBytes(std::span<std::uint8_t> bytes) override;
    // Keeps the names that start with `prefix`, ignoring case. No match at all gives an empty list
    // and success. `names` changes only on success.
    [[nodiscard]] WinError ListFolder(std::u16string_view folder, std::u16string_view prefix,
                                      std::vector<std::u16string>& names) override;
    // Only schedules the deletion. The entry stays until the next restart.
    [[nodiscard]] WinError DeleteAtNextRestart(std::u16string_view path) override;

    [[nodiscard]] HResult RegisterTask(std::u16string_view folder, std::u16string_view name,
                                       std::u16string_view definitionXml) override;
    [[nodiscard]] HResult FindTask(std::u16string_view folder, std::u16string_view name,
                                   RegisteredTask& task) override;
    [[nodiscard]] HResult DeleteTask(std::u16string_view folder, std::u16string_view name) override;

};

}  // namespace kivo
