#pragma once
// A simulated Windows for the host tests: both registry views (HKCU keys are
// shared between the views, as HKCU\Software is; HKLM keys are split), files,
// named mutexes, processes with scripted outcomes, top-level windows, message
// boxes and the dialog answered from scripts, the environment, a captured
// console and the restart requests. Any call can be made to fail with a chosen
// Windows error code. The string table is the program's own (res/messages.inc).

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/Platform.h"

namespace kivo::sim {

// The calls that a fault can be attached to.
enum class SimCall {
    OpenKey,        // target: key path (Platform::OpenKey and RegistryKey::OpenSubKey, full path)
    CreateKey,      // target: key path
    DeleteKey,      // target: key path
    QueryValue,     // target: value name
    SetValue,       // target: value name
    DeleteValue,    // target: value name
    CreateMutex,    // target: mutex name
    AppendToFile,   // target: file path
    ExpandEnvironment,
    FormatCatalogueText,
    StartProgram,   // target: file
    CurrentDirectory,
    ShutdownPrivilege,  // no target
    RestartRequest,     // target: "ExitWindowsEx" or "InitiateSystemShutdownExW"
};

struct Fault {
    SimCall call;
    std::u16string target;  // empty: any target; else compared case-insensitively
    WinError code;
};

struct SimValue {
    RegistryType type;
    std::vector<std::uint8_t> data;
};

struct Box {
    std::u16string text;
    std::u16string caption;
    BoxStyle style;
};

struct DialogRun {
    int templateId;
    std::u16string caption;  // as set during the run (template caption if never set)
    int result;
};

// How the next StartProgram call turns out.
struct ProcessScript {
    bool callFails = false;        // ShellExecuteExW returns FALSE
    WinError lastError = 0;        // GetLastError after the call
    std::intptr_t instance = 42;   // hInstApp
    bool giveHandle = true;        // a process handle comes back
    std::uint32_t exitCode = 0;
    std::function<void()> onRun = {};  // what the process does while it runs (when waited for)
};

// One restart request: which call made it, with what reason, and its outcome.
struct RestartCall {
    std::u16string call;  // "ExitWindowsEx" or "InitiateSystemShutdownExW"
    std::uint32_t reason;
    WinError result;
};

struct SimWindow {
    std::u16string title;
    int closeMessages = 0;
};

class SimPlatform : public Platform {
public:
    SimPlatform();
    ~SimPlatform() override;

    // --- Scenario set-up and inspection -----------------------------------------
    void CreateRegistryKey(RegistryRoot root, RegistryView view, std::u16string_view path);
    void SetRegistryBytes(RegistryRoot root, RegistryView view, std::u16string_view path,
                          std::u16string_view name, RegistryType type, std::vector<std::uint8_t> data);
    // REG_SZ with its terminating NUL.
    void SetRegistryString(RegistryRoot root, RegistryView view, std::u16string_view path,
                           std::u16string_view name, std::u16string_view text);
    void SetRegistryDword(RegistryRoot root, RegistryView view, std::u16string_view path,
                          std::u16string_view name, std::uint32_t value);
    void DeleteRegistryTree(RegistryRoot root, RegistryView view, std::u16string_view path);
    bool RegistryKeyExists(RegistryRoot root, RegistryView view, std::u16string_view path) const;
    std::optional<SimValue> RegistryValue(RegistryRoot root, RegistryView view,
                                          std::u16string_view path, std::u16string_view name) const;
    // Value names in the order in which they were first set.
    std::vector<std::u16string> RegistryValueNames(RegistryRoot root, RegistryView view,
                                                   std::u16string_view path) const;
    // The text of a REG_SZ value (up to its first NUL).
    std::optional<std::u16string> RegistryString(RegistryRoot root, RegistryView view,
                                                 std::u16string_view path, std::u16string_view name) const;
    std::optional<std::uint32_t> RegistryDword(RegistryRoot root, RegistryView view,
                                               std::u16string_view path, std::u16string_view name) const;

    // Files and folders; paths compare case-insensitively.
    void AddFile(std::u16string_view path, std::string contents = {});
    void AddDirectory(std::u16string_view path);
    void RemoveFile(std::u16string_view path);
    bool FileExists(std::u16string_view path) const;
    std::string FileContents(std::u16string_view path) const;  // raw bytes

    // A mutex held by another process.
    void HoldMutexElsewhere(std::u16string_view name);
    bool MutexExists(std::u16string_view name) const;

    void AddWindow(std::u16string_view title);
    const SimWindow* FindWindowByTitle(std::u16string_view title) const;

    void AddFault(SimCall call, std::u16string_view target, WinError code);
    void ClearFaults();

    // Scriptable state, read and written directly by tests.
    std::optional<bool> wow64 = true;
    std::uint32_t userLcid = 1033;
    bool moduleHandle = true;
    bool dialogFrameworkInitialises = true;
    std::u16string moduleFileName = u"C:\\setup\\kivo_server_install.exe";
    std::u16string currentDirectory = u"C:\\setup";
    std::map<std::u16string, std::u16string> environment;  // names compare case-insensitively
    LocalTime now{2026, 12, 17, 4, 9, 5, 7};  // Thu Dec 17 09:05:07 2026
    std::u16string console;                    // everything written to the console
    std::vector<Box> boxes;                    // every box shown, in order
    std::deque<BoxAnswer> boxAnswers;          // answers in order; when empty: Yes, or Ok
    std::vector<DialogRun> dialogs;
    // One script per dialog run: the control ids pressed, in order; none =
    // the window cannot be created. When empty, the dialog fails to open.
    std::deque<std::optional<std::vector<int>>> dialogScripts;
    std::vector<StartRequest> launches;
    std::deque<ProcessScript> processScripts;  // when empty: starts, exit code 0
    // Whether the window station is visible (an interactive session); none:
    // the query fails.
    std::optional<bool> windowStationVisible = true;
    // Whether the process's user is the user logged on in its session; none:
    // the session's user cannot be read.
    std::optional<bool> processUserIsSessionUser = true;
    bool processIsLocalSystem = false;  // the token's user is S-1-5-18
    // What the restart requests answer, one entry per request in order,
    // whichever call makes it; when empty, a RestartRequest fault or success.
    std::deque<WinError> restartAnswers;
    int restartRequests = 0;  // requests made, taken or refused
    std::vector<RestartCall> restartCalls;
    std::vector<std::uint32_t> waits;  // WaitMilliseconds calls, in order; nothing sleeps
    // Notable events in order: "box", "dialog", "launch <file> <parameters>",
    // "wait", "close <title>", "restart" (a request, taken or refused),
    // "pause <milliseconds>", "mutex release".
    std::vector<std::u16string> trace;

    // --- Platform ------------------------------------------------------------------
    WinError OpenKey(RegistryRoot root, std::u16string_view path, RegistryView view,
                     RegistryAccess access, std::unique_ptr<RegistryKey>& key) override;
    WinError CreateKey(RegistryRoot root, std::u16string_view path, RegistryView view,
                       std::unique_ptr<RegistryKey>& key) override;
    WinError DeleteKey(RegistryRoot root, std::u16string_view path, RegistryView view) override;
    std::optional<bool> IsWow64Process() override;
    std::unique_ptr<MutexHandle> CreateOwnedMutex(std::u16string_view name, WinError& lastError) override;
    BoxAnswer ShowMessageBox(std::u16string_view text, std::u16string_view caption, BoxStyle style) override;
    int RunModalDialog(int templateId, DialogEvents& events) override;
    bool InitDialogFramework() override;
    std::uint32_t GetUserDefaultLCID() override;
    bool HasModuleHandle() override;
    std::u16string ModuleFileName() override;
    std::optional<std::u16string> LoadStringExact(std::uint16_t language, std::uint32_t id) override;
    std::optional<std::u16string> FormatCatalogueText(std::u16string_view source,
                                                const std::vector<MessageInsert>& inserts) override;
    std::optional<std::u16string> ExpandEnvironment(std::u16string_view text) override;
    bool FindFirstFileMatches(std::u16string_view path) override;
    bool FileStatusExists(std::u16string_view path) override;
    bool IsFolder(std::u16string_view path) override;
    bool AppendToFile(std::u16string_view path, std::span<const std::uint8_t> bytes) override;
    std::optional<std::u16string> CurrentDirectory() override;
    LocalTime Now() override;
    void WriteToConsole(std::u16string_view text) override;
    StartResult StartProgram(const StartRequest& request) override;
    bool SendCloseToWindow(std::u16string_view title) override;
    std::optional<bool> WindowStationIsVisible() override;
    std::optional<bool> ProcessUserIsSessionUser() override;
    bool ProcessIsLocalSystem() override;
    void WaitMilliseconds(std::uint32_t milliseconds) override;
    WinError EnableShutdownPrivilege() override;
    WinError ExitWindowsReboot(std::uint32_t reason) override;
    WinError InitiateSystemRestart(std::uint32_t reason) override;

    // Implementation detail shared with the sim's key and handle classes.
    struct State;

private:
    std::unique_ptr<State> state_;
};

}  // namespace kivo::sim
