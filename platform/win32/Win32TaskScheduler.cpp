// The second run's task through Task Scheduler's COM interfaces ("Task
// Scheduler 2.0 Interfaces", learn.microsoft.com/windows/win32/taskschd/
// task-scheduler-2-0-interfaces). The task is registered from its XML: the
// object model's boot trigger is not available under every Task Scheduler the
// tests meet, and the XML is what the logic builds and the tests read.

#include <taskschd.h>

#include "platform/win32/ComFunctions.h"
#include "platform/win32/Handles.h"
#include "platform/win32/Win32Platform.h"
#include "platform/win32/WideText.h"

namespace kivo {
namespace {

using win32::ToWide;
using win32::UniqueBstr;
using win32::UniqueComPointer;

// COM for this thread while the object lives. A thread that already has
// another apartment keeps it: the calls below work in either. Without COM's
// libraries nothing below is called.
class ComApartment {
public:
    ComApartment()
        : com_(win32::Com()),
          result_(com_ != nullptr ? com_->initialize(nullptr, COINIT_APARTMENTTHREADED)
                                  : HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND)) {}
    ~ComApartment() {
        if (SUCCEEDED(result_)) com_->uninitialize();
    }
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;

    [[nodiscard]] HRESULT Failure() const { return result_ == RPC_E_CHANGED_MODE ? S_OK : result_; }

private:
    const win32::ComFunctions* com_;
    HRESULT result_;
};

HResult AsHResult(HRESULT result) { return static_cast<HResult>(result); }

// These run only inside a ComApartment, so Com() has answered.
UniqueBstr Bstr(std::u16string_view text) {
    return UniqueBstr(win32::Com()->allocString(reinterpret_cast<const OLECHAR*>(text.data()),
                                          static_cast<UINT>(text.size())));
}

std::u16string FromBstr(const UniqueBstr& text) {
    if (!text) return {};
    return win32::FromWide(text.Get(), win32::Com()->stringLength(text.Get()));
}

// An empty VARIANT, as VariantInit makes it (VT_EMPTY), without loading OLE
// automation for it.
VARIANT EmptyVariant() {
    VARIANT value{};
    value.vt = VT_EMPTY;
    return value;
}

// A VARIANT that borrows a BSTR owned elsewhere; never cleared.
VARIANT BorrowedText(const UniqueBstr& text) {
    VARIANT value = EmptyVariant();
    value.vt = VT_BSTR;
    value.bstrVal = text.Get();
    return value;
}

// The local Task Scheduler, connected as the calling user.
HRESULT Connect(UniqueComPointer<ITaskService>& service) {
    HRESULT result = win32::Com()->createInstance(CLSID_TaskScheduler, nullptr, CLSCTX_INPROC_SERVER,
                                        IID_ITaskService, reinterpret_cast<void**>(service.Receive()));
    if (FAILED(result)) return result;
    const VARIANT none = EmptyVariant();
    return service.Get()->Connect(none, none, none, none);
}

// A folder that is not there reads as "file not found" or as "path not
// found" (Wine gives the latter); both are reported as FileNotFound.
HRESULT OpenFolder(ITaskService& service, std::u16string_view path,
                   UniqueComPointer<ITaskFolder>& folder) {
    const UniqueBstr name = Bstr(path);
    if (!name) return E_OUTOFMEMORY;
    const HRESULT result = service.GetFolder(name.Get(), folder.Receive());
    return result == HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND) ? HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)
                                                               : result;
}

// Connects to the local Task Scheduler and opens `folderPath`. A folder that
// is not there leaves the service connected, for a caller that creates it.
HRESULT ConnectToFolder(std::u16string_view folderPath, UniqueComPointer<ITaskService>& service,
                        UniqueComPointer<ITaskFolder>& folder) {
    const HRESULT result = Connect(service);
    if (FAILED(result)) return result;
    return OpenFolder(*service.Get(), folderPath, folder);
}

}  // namespace

HResult Win32Platform::RegisterTask(std::u16string_view folderPath, std::u16string_view name,
                                    std::u16string_view definitionXml) {
    const ComApartment apartment;
    if (FAILED(apartment.Failure())) return AsHResult(apartment.Failure());
    UniqueComPointer<ITaskService> service;
    UniqueComPointer<ITaskFolder> folder;
    HRESULT result = ConnectToFolder(folderPath, service, folder);
    if (result == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) && service) {
        UniqueComPointer<ITaskFolder> root;
        result = OpenFolder(*service.Get(), u"\\", root);
        if (FAILED(result)) return AsHResult(result);
        const UniqueBstr path = Bstr(folderPath);
        if (!path) return AsHResult(E_OUTOFMEMORY);
        const VARIANT defaultSecurity = EmptyVariant();
        result = root.Get()->CreateFolder(path.Get(), defaultSecurity, folder.Receive());
    }
    if (FAILED(result)) return AsHResult(result);

    const UniqueBstr taskName = Bstr(name);
    const UniqueBstr xml = Bstr(definitionXml);
    // LocalSystem by its SID, which no language translates.
    const UniqueBstr system = Bstr(u"S-1-5-18");
    if (!taskName || !xml || !system) return AsHResult(E_OUTOFMEMORY);
    const VARIANT none = EmptyVariant();
    UniqueComPointer<IRegisteredTask> registered;
    result = folder.Get()->RegisterTask(taskName.Get(), xml.Get(), TASK_CREATE_OR_UPDATE,
                                        BorrowedText(system), none, TASK_LOGON_SERVICE_ACCOUNT, none,
                                        registered.Receive());
    return AsHResult(result);
}

namespace {

// The program and arguments of the task's first action, when it starts a
// program; another kind of action, or none, leaves both empty.
HRESULT ReadFirstExecAction(IRegisteredTask& registered, RegisteredTask& found) {
    UniqueComPointer<ITaskDefinition> definition;
    UniqueComPointer<IActionCollection> actions;
    LONG count = 0;
    HRESULT result = registered.get_Definition(definition.Receive());
    if (SUCCEEDED(result)) result = definition.Get()->get_Actions(actions.Receive());
    if (SUCCEEDED(result)) result = actions.Get()->get_Count(&count);
    if (FAILED(result)) return result;
    if (count > 0) {
        UniqueComPointer<IAction> action;
        result = actions.Get()->get_Item(1, action.Receive());
        if (FAILED(result)) return result;
        UniqueComPointer<IExecAction> exec;
        if (SUCCEEDED(action.Get()->QueryInterface(IID_IExecAction,
                                                   reinterpret_cast<void**>(exec.Receive())))) {
            UniqueBstr program;
            UniqueBstr arguments;
            result = exec.Get()->get_Path(program.Receive());
            if (SUCCEEDED(result)) result = exec.Get()->get_Arguments(arguments.Receive());
            if (FAILED(result)) return result;
            found.program = FromBstr(program);
            found.arguments = FromBstr(arguments);
        }
    }
    return S_OK;
}

}  // namespace

HResult Win32Platform::FindTask(std::u16string_view folderPath, std::u16string_view name,
                                RegisteredTask& task) {
    const ComApartment apartment;
    if (FAILED(apartment.Failure())) return AsHResult(apartment.Failure());
    UniqueComPointer<ITaskService> service;
    UniqueComPointer<ITaskFolder> folder;
    HRESULT result = ConnectToFolder(folderPath, service, folder);
    if (FAILED(result)) return AsHResult(result);

    const UniqueBstr taskName = Bstr(name);
    if (!taskName) return AsHResult(E_OUTOFMEMORY);
    UniqueComPointer<IRegisteredTask> registered;
    result = folder.Get()->GetTask(taskName.Get(), registered.Receive());
    if (FAILED(result)) return AsHResult(result);

    RegisteredTask found;
    VARIANT_BOOL enabled = VARIANT_FALSE;
    result = registered.Get()->get_Enabled(&enabled);
    if (FAILED(result)) return AsHResult(result);
    found.enabled = enabled != VARIANT_FALSE;

    result = ReadFirstExecAction(*registered.Get(), found);
    if (FAILED(result)) return AsHResult(result);
    task = std::move(found);
    return AsHResult(S_OK);
}

HResult Win32Platform::DeleteTask(std::u16string_view folderPath, std::u16string_view name) {
    const ComApartment apartment;
    if (FAILED(apartment.Failure())) return AsHResult(apartment.Failure());
    UniqueComPointer<ITaskService> service;
    UniqueComPointer<ITaskFolder> folder;
    HRESULT result = ConnectToFolder(folderPath, service, folder);
    if (FAILED(result)) return AsHResult(result);
    const UniqueBstr taskName = Bstr(name);
    if (!taskName) return AsHResult(E_OUTOFMEMORY);
    return AsHResult(folder.Get()->DeleteTask(taskName.Get(), 0));
}

}  // namespace kivo
