#pragma once
// A simulated Windows for the host tests: both registry views (HKCU keys are
// shared between the views, as HKCU\Software is; HKLM keys are split), files,
// named mutexes in the global and the per-session namespaces, processes with
// scripted outcomes, top-level windows, message boxes and the dialog answered
// from scripts, the environment, a captured console and the restart requests.
// Any call can be made to fail with a chosen Windows error code. The string
// table is the program's own (res/messages.inc).

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/Platform.h"

namespace kivo::sim {

// ProgramData's access list on a clean Windows, owner SYSTEM: SYSTEM,
// Administrators and each folder's creator with full control; Users may read,
// and may add files and folders (FILE_ADD_FILE, FILE_ADD_SUBDIRECTORY, and
// write attributes and extended attributes: 0x116) to it and its subfolders.
// Applications keep the data of standard users there without elevation
// ("ProgramData", learn.microsoft.com/windows-hardware/customize/desktop/
// unattend/microsoft-windows-shell-setup-folderlocations-programdata).
inline constexpr std::u16string_view programDataAccessList =
    u"O:SYD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICIIO;GA;;;CO)(A;OICI;0x1200a9;;;BU)(A;CI;0x116;;;BU)";

// The calls that a fault can be attached to.
enum class SimCall {
    OpenKey,        // target: key path (Platform::OpenKey and RegistryKey::OpenSubKey, full path)
    OpenKeyToWrite, // target: key path; only opens for writing (a key whose access list grants reading)
    CreateKey,      // target: key path
    DeleteKey,      // target: key path
    QueryValue,     // target: value name
    SetValue,       // target: value name
    DeleteValue,    // target: value name
    CreateMutex,    // target: mutex name
    AppendToFile,   // target: file path
    ReadFileStart,  // target: file path
    ExpandEnvironment,
    FormatCatalogueText,
    StartProgram,   // target: file
    CurrentDirectory,
    ShutdownPrivilege,  // no target
    RestartRequest,     // target: "ExitWindowsEx" or "InitiateSystemShutdownExW"
    CreateFolder,       // target: folder path (CreateProtectedFolder)
    CopyFile,           // target: the new file's path or the source's
    OpenEntry,          // target: path (OpenEntryNoFollow and OpenEntry::OpenChild)
    DeleteEntry,        // target: path (OpenEntry::Delete)
    ListFolder,         // target: folder path
    DeleteAtRestart,    // target: path
    RegisterTask,       // target: task name; the code is an HRESULT
    FindTask,           // target: task name; the code is an HRESULT
    DeleteTask,         // target: task name; the code is an HRESULT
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

// Whether this process may open a mutex that another process holds.
enum class MutexAccess { Openable, Denied };

// A task in the simulated Task Scheduler: the XML it was registered from, and
// what Task Scheduler took from it.
struct SimTask {
    std::u16string definitionXml;
    bool enabled = true;
    std::u16string program;
    std::u16string arguments;
};

// Thrown from the simulated Windows where the power goes: the run ends
// there, with nothing after that point done. A test catches it, then
// restarts the simulated Windows (SimulateRestart).
struct PowerCut {};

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
    // Creates the missing keys of the path volatile, as CreateVolatileKey does.
    void CreateVolatileRegistryKey(RegistryRoot root, RegistryView view, std::u16string_view path);
    void SetRegistryBytes(RegistryRoot root, RegistryView view, std::u16string_view path,
                          std::u16string_view name, RegistryType type, std::vector<std::uint8_t> data);
    // REG_SZ with its terminating NUL.
    void SetRegistryString(RegistryRoot root, RegistryView view, std::u16string_view path,
                           std::u16string_view name, std::u16string_view text);
    void SetRegistryDword(RegistryRoot root, RegistryView view, std::u16string_view path,
                          std::u16string_view name, std::uint32_t value);
    void DeleteRegistryTree(RegistryRoot root, RegistryView view, std::u16string_view path);
    bool RegistryKeyExists(RegistryRoot root, RegistryView view, std::u16string_view path) const;
    bool RegistryKeyIsVolatile(RegistryRoot root, RegistryView view, std::u16string_view path) const;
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
    // Gives the file or folder at `path` the 8.3 name `shortName` (one
    // component, "KIVO_S~1.EXE"), as a volume that makes short names does.
    void SetShortName(std::u16string_view path, std::u16string_view shortName);
    void RemoveFile(std::u16string_view path);
    bool FileExists(std::u16string_view path) const;
    std::string FileContents(std::u16string_view path) const;  // raw bytes

    // A mutex held by another process in this process's session, which this
    // process can open.
    void HoldMutexElsewhere(std::u16string_view name);
    // A mutex held by another process in `session`, its name resolved there;
    // one created by another account (SYSTEM, say) may deny this process the
    // full access that CreateMutexW asks for.
    void HoldMutexInSession(std::u16string_view name, std::uint32_t session,
                            MutexAccess access = MutexAccess::Openable);
    // Whether the mutex that `name` leads to from this process's session exists.
    bool MutexExists(std::u16string_view name) const;

    // A junction (or a folder's symbolic link) at `path` that points at
    // `target`. The target's files stay under the target's own path.
    void AddFolderLink(std::u16string_view path, std::u16string_view target);
    // What a standard user may make, as that user (the owner): a folder, a
    // file, or a junction (a folder the user made, turned into a reparse
    // point). AccessDenied where the folder above grants users no right to
    // add a subfolder (or a file), AlreadyExists where the name is taken.
    WinError UserCreatesFolder(std::u16string_view path);
    WinError UserCreatesFile(std::u16string_view path, std::string contents = {});
    WinError UserCreatesLink(std::u16string_view path, std::u16string_view target);
    // Every file and folder, by path.
    std::vector<std::u16string> AllPaths() const;
    // The file's read-only attribute, as a package copied from a CD carries it.
    void SetReadOnly(std::u16string_view path, bool readOnly = true);
    // What an administrator or a service could have done to an entry: given
    // it another owner, or given a file more names (hard links).
    void SetOwner(std::u16string_view path, EntryOwner owner);
    void SetLinkCount(std::u16string_view path, std::uint32_t links);
    // The entry's owner and identity, as its handle would report them.
    std::optional<EntryOwner> OwnerOf(std::u16string_view path) const;
    std::optional<FileIdentity> IdentityOf(std::u16string_view path) const;
    // The access list given when the folder was made with
    // CreateProtectedFolder; empty for other folders, none when not a folder.
    std::optional<std::u16string> FolderAccessList(std::u16string_view path) const;
    void SetFolderAccessList(std::u16string_view path, std::u16string_view sddl);
    // Deletes what DeleteAtNextRestart left for the next start, in the order
    // asked: a file always, a folder only when it is empty by then.
    void ApplyPendingRestartOperations();

    // The Task Scheduler's store; folder and name compare ignoring case.
    SimTask* ScheduledTask(std::u16string_view folder, std::u16string_view name);
    void AddScheduledTask(std::u16string_view folder, std::u16string_view name, SimTask task);
    std::size_t ScheduledTaskCount() const;

    void AddWindow(std::u16string_view title);
    const SimWindow* FindWindowByTitle(std::u16string_view title) const;

    void AddFault(SimCall call, std::u16string_view target, WinError code);
    void ClearFaults();

    // Windows restarts: what it keeps only in memory is gone afterwards.
    // - Every volatile key, with its subkeys. "RegCreateKeyExW function
    //   (winreg.h)" (learn.microsoft.com/windows/win32/api/winreg/
    //   nf-winreg-regcreatekeyexw) says that a volatile key is not preserved
    //   when its hive is unloaded, for HKLM only at a full shutdown: a
    //   restart is one; a shutdown with fast startup is not, and is no
    //   restart here.
    // - Every named mutex: the processes that held them have ended.
    // - The deletions left for the next start (ApplyPendingRestartOperations).
    // Everything else stays as the scenario set it: files, the stable
    // registry, windows, scripts and the record of what the runs did. A
    // scenario still does what Windows does at the next logon itself (such
    // as running and deleting a RunOnce value).
    void SimulateRestart();

    // Scriptable state, read and written directly by tests.
    std::optional<bool> wow64 = true;
    std::uint32_t userLcid = 1033;
    bool moduleHandle = true;
    bool dialogFrameworkInitialises = true;
    std::u16string moduleFileName = u"C:\\setup\\kivo_server_install.exe";
    std::u16string currentDirectory = u"C:\\setup";
    // The Windows session this process runs in (0: services and what they
    // start); whether ProcessIdToSessionId answers.
    std::uint32_t sessionId = 1;
    bool sessionIdKnown = true;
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
    // The process token's user: LocalSystem (S-1-5-18) or an ordinary account.
    bool localSystem = false;
    // FOLDERID_ProgramData; none: the shell cannot give it.
    std::optional<std::u16string> programDataFolder = u"C:\\ProgramData";
    // Called with the full path of each entry right before OpenEntryNoFollow
    // or OpenChild opens it: a scenario swaps the entry for a junction there,
    // between the listing and the open, as a racing user would.
    std::function<void(const std::u16string& path)> beforeOpenEntry;
    // The system's random number generator: these values first, one per
    // 8 bytes asked for, then a fixed-seed sequence.
    std::deque<std::uint64_t> randomValues;
    std::uint64_t randomState = 0x9E3779B97F4A7C15u;
    // Paths left for deletion at the next start, in the order asked.
    std::vector<std::u16string> pendingRestartDeletions;
    // Every WaitMilliseconds, in order; nothing actually waits.
    std::vector<std::uint32_t> waits;
    // The wait, counted in `waits` from 1, during which the power goes: that
    // WaitMilliseconds is recorded, then throws PowerCut. What the run wrote
    // before it stays: the registry's lazy flusher writes changes to disk at
    // regular intervals ("RegFlushKey function (winreg.h)",
    // learn.microsoft.com/windows/win32/api/winreg/nf-winreg-regflushkey),
    // and an orderly restart writes them all.
    std::optional<std::size_t> powerCutDuringWait;
    // Whether the process's user is the user logged on in its session; none:
    // the session's user cannot be read.
    std::optional<bool> processUserIsSessionUser = true;
    // What the restart requests answer, one entry per request in order,
    // whichever call makes it; when empty, a RestartRequest fault or success.
    std::deque<WinError> restartAnswers;
    int restartRequests = 0;  // requests made, taken or refused
    std::vector<RestartCall> restartCalls;
    // Notable events in order: "box", "dialog", "launch <file> <parameters>",
    // "wait", "close <title>", "restart" (a request, taken or refused), "mutex release",
    // "create folder <path>", "delete <path>" (an entry deleted through its handle), "register task <name>",
    // "delete task <name>", "wait <milliseconds>".
    std::vector<std::u16string> trace;

    // --- Platform ------------------------------------------------------------------
    WinError OpenKey(RegistryRoot root, std::u16string_view path, RegistryView view,
                     RegistryAccess access, std::unique_ptr<RegistryKey>& key) override;
    WinError CreateKey(RegistryRoot root, std::u16string_view path, RegistryView view,
                       std::unique_ptr<RegistryKey>& key) override;
    WinError CreateVolatileKey(RegistryRoot root, std::u16string_view path, RegistryView view,
                               std::unique_ptr<RegistryKey>& key) override;
    WinError DeleteKey(RegistryRoot root, std::u16string_view path, RegistryView view) override;
    std::optional<bool> IsWow64Process() override;
    std::unique_ptr<MutexHandle> CreateOwnedMutex(std::u16string_view name, WinError& lastError) override;
    std::optional<std::uint32_t> ProcessSessionId() override;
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
    bool SameFileName(std::u16string_view a, std::u16string_view b) override;
    WinError FullPathName(std::u16string_view path, std::u16string& full) override;
    WinError LongPathName(std::u16string_view path, std::u16string& longPath) override;
    WinError ReadFileStart(std::u16string_view path, std::size_t count, std::vector<std::uint8_t>& bytes) override;
    bool AppendToFile(std::u16string_view path, std::span<const std::uint8_t> bytes) override;
    std::optional<std::u16string> CurrentDirectory() override;
    LocalTime Now() override;
    void WriteToConsole(std::u16string_view text) override;
    StartResult StartProgram(const StartRequest& request) override;
    bool SendCloseToWindow(std::u16string_view title) override;
    std::optional<bool> WindowStationIsVisible() override;
    std::optional<bool> ProcessUserIsSessionUser() override;
    WinError EnableShutdownPrivilege() override;
    WinError ExitWindowsReboot(std::uint32_t reason) override;
    WinError InitiateSystemRestart(std::uint32_t reason) override;
    bool ProcessIsLocalSystem() override;
    std::optional<std::u16string> ProgramDataFolder() override;
    WinError CreateProtectedFolder(std::u16string_view path) override;
    WinError CopyFileNew(std::u16string_view from, std::u16string_view to) override;
    WinError OpenEntryNoFollow(std::u16string_view path, std::unique_ptr<OpenEntry>& entry) override;
    WinError RandomBytes(std::span<std::uint8_t> bytes) override;
    WinError ListFolder(std::u16string_view folder, std::u16string_view prefix,
                        std::vector<std::u16string>& names) override;
    WinError DeleteAtNextRestart(std::u16string_view path) override;
    HResult RegisterTask(std::u16string_view folder, std::u16string_view name,
                         std::u16string_view definitionXml) override;
    HResult FindTask(std::u16string_view folder, std::u16string_view name, RegisteredTask& task) override;
    HResult DeleteTask(std::u16string_view folder, std::u16string_view name) override;
    void WaitMilliseconds(std::uint32_t milliseconds) override;

    // Implementation detail shared with the sim's key and handle classes.
    struct State;

private:
    std::unique_ptr<State> state_;
};

}  // namespace kivo::sim
