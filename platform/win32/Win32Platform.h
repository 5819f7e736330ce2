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
    [[nodiscard]] WinError OpenKey(RegistryRoot root, std::u16string_view path, RegistryView view,
                                   RegistryAccess access, std::unique_ptr<RegistryKey>& key) override;
    [[nodiscard]] WinError CreateKey(RegistryRoot root, std::u16string_view path, RegistryView view,
                                     std::unique_ptr<RegistryKey>& key) override;
    [[nodiscard]] WinError DeleteKey(RegistryRoot root, std::u16string_view path,
                                     RegistryView view) override;

    [[nodiscard]] std::optional<bool> IsWow64Process() override;

    [[nodiscard]] std::unique_ptr<MutexHandle> CreateOwnedMutex(std::u16string_view name,
                                                                WinError& lastError) override;

    BoxAnswer ShowMessageBox(std::u16string_view text, std::u16string_view caption,
                             BoxStyle style) override;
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
    [[nodiscard]] bool AppendToFile(std::u16string_view path,
                                    std::span<const std::uint8_t> bytes) override;
    [[nodiscard]] std::optional<std::u16string> CurrentDirectory() override;
    [[nodiscard]] LocalTime Now() override;

    void WriteToConsole(std::u16string_view text) override;

    [[nodiscard]] StartResult StartProgram(const StartRequest& request) override;
    bool SendCloseToWindow(std::u16string_view title) override;

    [[nodiscard]] std::optional<bool> WindowStationIsVisible() override;
    [[nodiscard]] std::optional<bool> ProcessUserIsSessionUser() override;
    [[nodiscard]] bool ProcessIsLocalSystem() override;
    void WaitMilliseconds(std::uint32_t milliseconds) override;
    [[nodiscard]] WinError EnableShutdownPrivilege() override;
    [[nodiscard]] WinError ExitWindowsReboot(std::uint32_t reason) override;
    [[nodiscard]] WinError InitiateSystemRestart(std::uint32_t reason) override;
};

}  // namespace kivo
