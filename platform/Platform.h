#pragma once
// The one seam between the launcher's logic and Windows. The logic in every
// other folder sees only this interface; platform/win32 is
// the real back end and platform/sim a simulated Windows for host tests.
// Every error code that crosses it is a Windows error code (0 = success).

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kivo {

using WinError = std::uint32_t;

// The Windows error codes that the logic names.
namespace winerror {
inline constexpr WinError Success = 0;
inline constexpr WinError FileNotFound = 2;
inline constexpr WinError PathNotFound = 3;
inline constexpr WinError AccessDenied = 5;
inline constexpr WinError InvalidHandle = 6;
inline constexpr WinError NotEnoughMemory = 8;
inline constexpr WinError FileExists = 80;
// ERROR_NOT_READY: among others, what InitiateSystemShutdownEx answers while
// no user is logged on yet.
inline constexpr WinError NotReady = 21;
inline constexpr WinError InvalidParameter = 87;
inline constexpr WinError InsufficientBuffer = 122;
inline constexpr WinError InvalidName = 123;
// ERROR_DIR_NOT_EMPTY: a folder that still has entries cannot be deleted.
inline constexpr WinError DirectoryNotEmpty = 145;
inline constexpr WinError AlreadyExists = 183;
inline constexpr WinError MoreData = 234;
// ERROR_CHILD_MUST_BE_VOLATILE: a stable key asked for under a volatile one.
inline constexpr WinError ChildMustBeVolatile = 1021;
// ERROR_SHUTDOWN_IN_PROGRESS: a shutdown has already begun.
inline constexpr WinError ShutdownInProgress = 1115;
inline constexpr WinError NotAllAssigned = 1300;
// "Success, restart required": what an installer returns when it did its work
// and leaves the restart to its caller. The launcher returns it the same way.
inline constexpr WinError SuccessRebootRequired = 3010;
// ERROR_UNSUPPORTED_TYPE: a registry value of another type (or size) than its reader takes.
inline constexpr WinError UnsupportedType = 1630;
}  // namespace winerror

// A COM result (HRESULT) as its 32 bits, logged in hex; 0 = success.
using HResult = std::uint32_t;

namespace hresult {
inline constexpr HResult Ok = 0;
// HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND): no such task or task folder.
inline constexpr HResult FileNotFound = 0x80070002;
}  // namespace hresult

// The access list of a protected folder, in the security descriptor
// definition language: owner Administrators; LocalSystem and Administrators
// with full control, inherited by files and subfolders; nothing else, and
// protected, so that nothing is inherited from the folder above.
inline constexpr std::u16string_view protectedFolderAccessList =
    u"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";

// Who owns a file or folder, as its security descriptor names it.
enum class EntryOwner { LocalSystem, Administrators, Other };

// A file or folder's identity: the volume's serial number and the file ID
// within it (FILE_ID_INFO, 16 bytes; a 64-bit file index in the first eight
// bytes, little-endian, the rest zero, where the file system has no longer
// IDs).
struct FileIdentity {
    std::uint64_t volumeSerial = 0;
    std::array<std::uint8_t, 16> fileId{};
    bool operator==(const FileIdentity&) const = default;
};

// What an open entry's own handle reports.
struct EntryFacts {
    bool folder = false;
    bool reparsePoint = false;  // a junction, symbolic link or mount point
    bool readOnly = false;
    FileIdentity identity;
    EntryOwner owner = EntryOwner::Other;
    std::uint32_t links = 1;  // the file's names (hard links); 1 for a folder
};

// A file opened for appending through a handle of its own, never through a
// reparse point, sharing reading and appending; closed in the destructor.
class AppendingFile {
public:
    virtual ~AppendingFile() = default;
    // Read once through the handle when it was opened.
    [[nodiscard]] virtual const EntryFacts& Facts() const = 0;
    // Writes `bytes` at the file's end, wherever other writers left it.
    [[nodiscard]] virtual WinError Append(std::span<const std::uint8_t> bytes) = 0;
};

// A file or folder opened without following a reparse point, with delete
// access, sharing reading and writing but not deletion: while it is open
// nobody can rename, replace or delete it. Closing it (the destructor)
// completes a deletion asked for through Delete.
class OpenEntry {
public:
    virtual ~OpenEntry() = default;
    // Read once through the handle when it was opened.
    [[nodiscard]] virtual const EntryFacts& Facts() const = 0;
    // The names of a folder's entries, without "." and ".."; `names` is
    // untouched on failure.
    [[nodiscard]] virtual WinError ListNames(std::vector<std::u16string>& names) = 0;
    // Opens the entry `name` of this folder relative to this handle, the same
    // way: never through a reparse point, never by a path that could lead
    // elsewhere. `child` is untouched on failure.
    [[nodiscard]] virtual WinError OpenChild(std::u16string_view name, std::unique_ptr<OpenEntry>& child) = 0;
    // Whether the entry's access list (DACL) is the one that `sddl` gives:
    // protected or not alike, the same entries in the same order.
    [[nodiscard]] virtual WinError HasAccessList(std::u16string_view sddl, bool& same) = 0;
    // Opens the file `name` of this folder for appending, relative to this
    // handle, and makes it when it is missing; a reparse point there is
    // opened as itself, never followed. `file` is untouched on failure.
    [[nodiscard]] virtual WinError OpenFileToAppend(std::u16string_view name, std::unique_ptr<AppendingFile>& file) = 0;
    // Clears the read-only attribute through this handle.
    [[nodiscard]] virtual WinError ClearReadOnly() = 0;
    // Marks the entry for deletion when this handle closes (a reparse point
    // goes as itself). A folder must be empty by then (DirectoryNotEmpty); a
    // read-only file or a running program's file cannot be (AccessDenied).
    [[nodiscard]] virtual WinError Delete() = 0;
};

// A registered task as Task Scheduler gives it back.
struct RegisteredTask {
    bool enabled = false;
    std::u16string program;    // the first Exec action's path
    std::u16string arguments;  // and its arguments
};

enum class RegistryRoot { LocalMachine, CurrentUser };

// Which registry view a key is opened in. The shipping program is a 32-bit
// process, so "no view flag" there means Bits32; the x64 build names the view
// explicitly on every call to behave the same.
enum class RegistryView { Bits32, Bits64 };

enum class RegistryAccess { Read, Write };

// Registry value types as Windows numbers them; a value read may hold any number.
enum class RegistryType : std::uint32_t { None = 0, String = 1, ExpandString = 2, Binary = 3, Dword = 4, Qword = 11 };

// An open registry key; closing happens in the destructor.
class RegistryKey {
public:
    virtual ~RegistryKey() = default;

    // RegQueryValueExW semantics: on entry `size` is the buffer's size in
    // bytes; on success it is the number of bytes written. When the data do
    // not fit, returns MoreData, sets `size` to the bytes needed and leaves
    // the buffer untouched. `type`, when given, receives the value's type on
    // success and with MoreData; it is not checked here.
    [[nodiscard]] virtual WinError QueryValue(std::u16string_view name, std::uint8_t* buffer,
                                              std::uint32_t& size, RegistryType* type = nullptr) = 0;

    // RegSetValueExW semantics: `data` is stored as given, byte for byte.
    [[nodiscard]] virtual WinError SetValue(std::u16string_view name, RegistryType type,
                                            std::span<const std::uint8_t> data) = 0;

    // RegDeleteValueW: FileNotFound when there is no such value.
    [[nodiscard]] virtual WinError DeleteValue(std::u16string_view name) = 0;

    // Opens a subkey in the same view, with the given access. `subKey` is
    // untouched on failure.
    [[nodiscard]] virtual WinError OpenSubKey(std::u16string_view name, RegistryAccess access,
                                              std::unique_ptr<RegistryKey>& subKey) = 0;

    // RegEnumKeyExW to the end: the names of the key's subkeys (a key opened
    // for reading). `names` is untouched on failure.
    [[nodiscard]] virtual WinError SubKeyNames(std::vector<std::u16string>& names) = 0;
};

// The single-instance mutex; the destructor closes the handle.
class MutexHandle {
public:
    virtual ~MutexHandle() = default;
    virtual void Release() = 0;
};

// A started process; the destructor closes the handle.
class ProcessHandle {
public:
    virtual ~ProcessHandle() = default;
    // Blocks without a time limit until the process has ended.
    virtual void WaitForExit() = 0;
    // The exit code once the process has ended; none if it cannot be read.
    [[nodiscard]] virtual std::optional<std::uint32_t> ExitCode() = 0;
};

struct StartRequest {
    std::u16string verb;        // "open"
    std::u16string file;        // program or document
    std::u16string parameters;  // passed verbatim behind the file
    bool noUi = false;          // SEE_MASK_FLAG_NO_UI: the shell shows no error box
};

struct StartResult {
    // 0 when the program was started; otherwise why not (see ShellStartError).
    WinError error = 0;
    std::unique_ptr<ProcessHandle> process;  // may be null even when started
};

// The outcome of ShellExecuteExW as one Windows error: 0 when the call
// succeeded and the instance value (hInstApp) is above 32. Otherwise: the last
// error when the call failed and left one; else the instance value when it is
// one of the shell's error numbers (1 to 32); else 1. Never 0 for a failure.
WinError ShellStartError(bool succeeded, WinError lastError, std::intptr_t instance);

enum class BoxStyle { InformationOk, ErrorOk, InformationYesNo };

// Answers of a message box, numbered as Windows does.
enum class BoxAnswer : int { Ok = 1, Cancel = 2, Yes = 6, No = 7 };

// A dialog window while its modal loop runs.
class DialogWindow {
public:
    virtual ~DialogWindow() = default;
    virtual void SetCaption(std::u16string_view caption) = 0;
    virtual void End(int code) = 0;
};

// What a modal dialog does with its window; see install/ModalDialog.h.
class DialogEvents {
public:
    virtual ~DialogEvents() = default;
    // Called once the window and its controls exist. True gives the keyboard
    // focus to the first control.
    virtual bool OnInitDialog(DialogWindow& window) = 0;
    // A WM_COMMAND: control id and notification code.
    virtual void OnCommand(DialogWindow& window, int controlId, int notificationCode) = 0;
};

struct LocalTime {
    int year = 1970;
    int month = 1;       // 1..12
    int day = 1;         // 1..31
    int dayOfWeek = 4;   // 0 = Sunday
    int hour = 0;
    int minute = 0;
    int second = 0;
};

using MessageInsert = std::variant<std::u16string, int>;

class Platform {
public:
    virtual ~Platform() = default;

    // --- Registry -----------------------------------------------------------
    [[nodiscard]] virtual WinError OpenKey(RegistryRoot root, std::u16string_view path,
                                           RegistryView view, RegistryAccess access,
                                           std::unique_ptr<RegistryKey>& key) = 0;
    // RegCreateKeyExW: no class, REG_OPTION_NON_VOLATILE, KEY_WRITE, default security.
    // Every missing key along the path is created; Windows refuses a stable
    // key under a volatile one (ERROR_CHILD_MUST_BE_VOLATILE, 1021).
    [[nodiscard]] virtual WinError CreateKey(RegistryRoot root, std::u16string_view path,
                                             RegistryView view, std::unique_ptr<RegistryKey>& key) = 0;
    // The same with REG_OPTION_VOLATILE: every key that the call creates
    // along the path is volatile, kept in memory only and gone after the next
    // restart; a key that already exists is opened as it is, stable or not.
    [[nodiscard]] virtual WinError CreateVolatileKey(RegistryRoot root, std::u16string_view path,
                                                     RegistryView view, std::unique_ptr<RegistryKey>& key) = 0;
    // Deletes a key with everything under it (RegDeleteTreeW); FileNotFound
    // when it is not there.
    [[nodiscard]] virtual WinError DeleteKey(RegistryRoot root, std::u16string_view path,
                                             RegistryView view) = 0;

    // --- Bitness --------------------------------------------------------------
    // Whether this process runs on 64-bit Windows in the sense of
    // IsWow64Process: true = 64-bit Windows, false = 32-bit Windows, none =
    // the query failed. The x64 build always answers true.
    [[nodiscard]] virtual std::optional<bool> IsWow64Process() = 0;

    // --- Single instance ------------------------------------------------------
    // CreateMutexW(default security, initially owned, name). `lastError` is
    // GetLastError right after the call; the handle may be null. A mutex that
    // exists but grants this account less than full access gives a null
    // handle and AccessDenied.
    [[nodiscard]] virtual std::unique_ptr<MutexHandle> CreateOwnedMutex(std::u16string_view name,
                                                                        WinError& lastError) = 0;
    // ProcessIdToSessionId of this process: the Windows session whose
    // namespace a mutex name without prefix lies in. None when it cannot be
    // asked.
    [[nodiscard]] virtual std::optional<std::uint32_t> ProcessSessionId() = 0;

    // --- User interface -------------------------------------------------------
    // A message box without owner window.
    virtual BoxAnswer ShowMessageBox(std::u16string_view text, std::u16string_view caption,
                                     BoxStyle style) = 0;
    // Runs a modal dialog from the program's template `templateId`; returns
    // the code passed to End, or -1 when the window cannot be created.
    virtual int RunModalDialog(int templateId, DialogEvents& events) = 0;
    // Start-up of the dialog support; false when it cannot be initialised.
    [[nodiscard]] virtual bool InitDialogFramework() = 0;
    [[nodiscard]] virtual std::uint32_t GetUserDefaultLCID() = 0;

    // --- Own module and texts -------------------------------------------------
    [[nodiscard]] virtual bool HasModuleHandle() = 0;
    // Full path of the program file, whole; empty when it cannot be read.
    [[nodiscard]] virtual std::u16string ModuleFileName() = 0;
    // The string-table entry `id` in exactly `language`; none when that
    // language's block or the entry is missing.
    [[nodiscard]] virtual std::optional<std::u16string> LoadStringExact(std::uint16_t language,
                                                                       std::uint32_t id) = 0;
    // The Windows message formatter over `source` (%1!s!, %2!d! ...), with the
    // source's own line feeds kept; none when formatting fails.
    [[nodiscard]] virtual std::optional<std::u16string> FormatCatalogueText(
        std::u16string_view source, const std::vector<MessageInsert>& inserts) = 0;

    // --- Environment, files, time ----------------------------------------------
    // ExpandEnvironmentStringsW with a buffer large enough; none on failure.
    [[nodiscard]] virtual std::optional<std::u16string> ExpandEnvironment(
        std::u16string_view text) = 0;
    // FindFirstFileW on the exact path (closed at once): does an entry match?
    [[nodiscard]] virtual bool FindFirstFileMatches(std::u16string_view path) = 0;
    // The runtime's file-status query: does any object of that path exist?
    [[nodiscard]] virtual bool FileStatusExists(std::u16string_view path) = 0;
    // Whether the path names a folder.
    [[nodiscard]] virtual bool IsFolder(std::u16string_view path) = 0;
    // Whether two file names are the same name to the file system: an
    // ordinal comparison that ignores case (CompareStringOrdinal).
    [[nodiscard]] virtual bool SameFileName(std::u16string_view a, std::u16string_view b) = 0;
    // GetFullPathNameW: `path` made absolute against the current directory,
    // "." and ".." resolved; the file need not exist. 0 and `full` set, or
    // the error, with `full` untouched.
    [[nodiscard]] virtual WinError FullPathName(std::u16string_view path, std::u16string& full) = 0;
    // GetLongPathNameW: each short (8.3) component of an existing path
    // replaced by its long name. 0 and `longPath` set, or the error (the file
    // or a folder on the way missing), with `longPath` untouched.
    [[nodiscard]] virtual WinError LongPathName(std::u16string_view path, std::u16string& longPath) = 0;
    // The first `count` bytes of a file, or all of a shorter one: CreateFileW
    // for reading, sharing reads, then ReadFile. 0, or the error of the step
    // that failed (a folder cannot be opened so: AccessDenied).
    [[nodiscard]] virtual WinError ReadFileStart(std::u16string_view path, std::size_t count,
                                                 std::vector<std::uint8_t>& bytes) = 0;
    // Opens `path` for appending, writes `bytes`, closes it. False on failure.
    [[nodiscard]] virtual bool AppendToFile(std::u16string_view path,
                                            std::span<const std::uint8_t> bytes) = 0;
    // The process's current directory, whole; none when it cannot be read.
    [[nodiscard]] virtual std::optional<std::u16string> CurrentDirectory() = 0;
    [[nodiscard]] virtual LocalTime Now() = 0;

    // --- Console ---------------------------------------------------------------
    virtual void WriteToConsole(std::u16string_view text) = 0;

    // --- Processes and windows ---------------------------------------------------
    [[nodiscard]] virtual StartResult StartProgram(const StartRequest& request) = 0;
    // FindWindowW(NULL, title) and, when found, SendMessageW(WM_CLOSE, 0, 0),
    // which returns once the window has handled it. False when not found.
    virtual bool SendCloseToWindow(std::u16string_view title) = 0;

    // --- Restart -----------------------------------------------------------------
    // Whether the process's window station has WSF_VISIBLE (an interactive
    // session); none when it cannot be asked.
    [[nodiscard]] virtual std::optional<bool> WindowStationIsVisible() = 0;
    // Whether the process's token user is the user logged on in the
    // process's own session; none when either cannot be read. False for a
    // session that nobody is logged on to.
    [[nodiscard]] virtual std::optional<bool> ProcessUserIsSessionUser() = 0;
    // Whether the process's token user is LocalSystem (S-1-5-18); false when
    // the token cannot be read.
    [[nodiscard]] virtual bool ProcessIsLocalSystem() = 0;
    // Sleep: blocks the thread for the given time.
    virtual void WaitMilliseconds(std::uint32_t milliseconds) = 0;
    // Enables SeShutdownPrivilege in the process's token: 0, or the error of
    // the step that failed (NotAllAssigned when the token lacks it).
    [[nodiscard]] virtual WinError EnableShutdownPrivilege() = 0;
    // ExitWindowsEx(EWX_REBOOT, reason): 0 when Windows took the request,
    // else its last error. Applications are not forced.
    [[nodiscard]] virtual WinError ExitWindowsReboot(std::uint32_t reason) = 0;
    // InitiateSystemShutdownExW on the local computer: no message, no
    // time-out, applications not forced, restart, `reason`. 0 when taken,
    // else its last error.
    [[nodiscard]] virtual WinError InitiateSystemRestart(std::uint32_t reason) = 0;

    // --- Protected folders and the next restart ----------------------------------
    // The ProgramData folder as the shell knows it (FOLDERID_ProgramData, not
    // the environment), without a trailing backslash; none on failure.
    [[nodiscard]] virtual std::optional<std::u16string> ProgramDataFolder() = 0;
    // CreateDirectoryW with the security descriptor protectedFolderAccessList
    // in the same call: AlreadyExists when the name exists (that folder is
    // not touched), PathNotFound when the parent is missing.
    [[nodiscard]] virtual WinError CreateProtectedFolder(std::u16string_view path) = 0;
    // CopyFileW that fails when `to` exists (FileExists); `to` is new.
    [[nodiscard]] virtual WinError CopyFileNew(std::u16string_view from, std::u16string_view to) = 0;
    // Opens the file or folder at `path` as an OpenEntry: the last part of
    // the path is never followed when it is a reparse point. FileNotFound or
    // PathNotFound when nothing is there; `entry` is untouched on failure.
    [[nodiscard]] virtual WinError OpenEntryNoFollow(std::u16string_view path, std::unique_ptr<OpenEntry>& entry) = 0;
    // The names of the entries of `folder` (files, folders and links) that
    // start with `prefix`, ignoring case; an empty list when there is none.
    // `names` is untouched on failure.
    [[nodiscard]] virtual WinError ListFolder(std::u16string_view folder, std::u16string_view prefix,
                                              std::vector<std::u16string>& names) = 0;
    // MoveFileExW(path, NULL, MOVEFILE_DELAY_UNTIL_REBOOT): Windows deletes
    // the file, or the folder if it is empty by then, at the next start.
    [[nodiscard]] virtual WinError DeleteAtNextRestart(std::u16string_view path) = 0;
    // Fills `bytes` from the system's random number generator, which nobody
    // can predict; 0 or the error.
    [[nodiscard]] virtual WinError RandomBytes(std::span<std::uint8_t> bytes) = 0;

    // --- Task Scheduler -------------------------------------------------------
    // Each call connects to the local Task Scheduler through COM and returns
    // 0 or the failing call's HRESULT. `folder` is a Task Scheduler folder
    // path ("\\Name").
    // ITaskFolder::RegisterTask with TASK_CREATE_OR_UPDATE and a service
    // account logon (TASK_LOGON_SERVICE_ACCOUNT) as LocalSystem, from
    // `definitionXml`; the folder is made when it is missing. A task of that
    // name is replaced. A definition that the Task Scheduler schema does not
    // accept is refused with a SCHED_E_ error (0x80041316 to 0x8004131D) and
    // changes nothing.
    [[nodiscard]] virtual HResult RegisterTask(std::u16string_view folder, std::u16string_view name,
                                               std::u16string_view definitionXml) = 0;
    // The registered task: whether it is enabled, and its first action's
    // program and arguments when that is an Exec action (empty otherwise).
    // hresult::FileNotFound when there is no such task or folder (whichever
    // of "file" or "path not found" Task Scheduler gives); `task` is
    // untouched on failure.
    [[nodiscard]] virtual HResult FindTask(std::u16string_view folder, std::u16string_view name,
                                           RegisteredTask& task) = 0;
    // ITaskFolder::DeleteTask; hresult::FileNotFound when it is not there.
    // The folder stays.
    [[nodiscard]] virtual HResult DeleteTask(std::u16string_view folder, std::u16string_view name) = 0;
};

}  // namespace kivo
