// The simulated Task Scheduler: a store of tasks by folder and name (compared
// ignoring case), each with the XML it was registered from and what Task
// Scheduler reads from that XML: the Exec action's command and arguments.
// A definition that the schema does not accept is refused (SimTaskSchema).

#include <initializer_list>

#include "platform/sim/SimState.h"
#include "platform/sim/SimTaskSchema.h"

namespace kivo::sim {

namespace {

// HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND): what ITaskFolder::GetTask and
// DeleteTask return for a task or folder that is not there.
constexpr HResult kTaskNotFound = hresult::FileNotFound;

std::u16string TaskKey(std::u16string_view folder, std::u16string_view name) {
    std::u16string key = Fold(folder);
    if (key.empty() || key.back() != u'\\') key += u'\\';
    return key + Fold(name);
}

// The text of `path`'s last element below `element`; empty when one is absent.
std::u16string TextAt(const XmlElement& element, std::initializer_list<std::u16string_view> path) {
    const XmlElement* at = &element;
    for (const auto name : path) {
        at = at->Child(name);
        if (at == nullptr) return {};
    }
    return at->text;
}

}  // namespace

SimTask* SimPlatform::ScheduledTask(std::u16string_view folder, std::u16string_view name) {
    const auto found = state_->tasks.find(TaskKey(folder, name));
    return found == state_->tasks.end() ? nullptr : &found->second;
}

void SimPlatform::AddScheduledTask(std::u16string_view folder, std::u16string_view name, SimTask task) {
    state_->tasks[TaskKey(folder, name)] = std::move(task);
}

std::size_t SimPlatform::ScheduledTaskCount() const { return state_->tasks.size(); }

// "ITaskFolder::RegisterTask method" (learn.microsoft.com/windows/win32/api/
// taskschd/nf-taskschd-itaskfolder-registertask): TASK_CREATE_OR_UPDATE makes
// the task or replaces the one of that name; a missing folder is made here as
// the back end makes it. A definition that the schema does not accept is
// refused with Task Scheduler's error and changes nothing.
HResult SimPlatform::RegisterTask(std::u16string_view folder, std::u16string_view name,
                                  std::u16string_view definitionXml) {
    if (const auto fault = state_->FaultFor(SimCall::RegisterTask, name)) return *fault;
    XmlElement definition;
    if (const HResult refused = ReadTaskDefinition(definitionXml, definition); refused != hresult::Ok) {
        return refused;
    }
    SimTask task;
    task.definitionXml = definitionXml;
    task.enabled = true;
    task.program = TextAt(definition, {u"Actions", u"Exec", u"Command"});
    task.arguments = TextAt(definition, {u"Actions", u"Exec", u"Arguments"});
    state_->tasks[TaskKey(folder, name)] = std::move(task);
    trace.push_back(u"register task " + std::u16string(name));
    return hresult::Ok;
}

HResult SimPlatform::FindTask(std::u16string_view folder, std::u16string_view name,
                              RegisteredTask& task) {
    if (const auto fault = state_->FaultFor(SimCall::FindTask, name)) return *fault;
    const SimTask* found = ScheduledTask(folder, name);
    if (found == nullptr) return kTaskNotFound;
    task = RegisteredTask{found->enabled, found->program, found->arguments};
    return hresult::Ok;
}

// "ITaskFolder::DeleteTask method" (.../nf-taskschd-itaskfolder-deletetask).
HResult SimPlatform::DeleteTask(std::u16string_view folder, std::u16string_view name) {
    if (const auto fault = state_->FaultFor(SimCall::DeleteTask, name)) return *fault;
    if (state_->tasks.erase(TaskKey(folder, name)) == 0) return kTaskNotFound;
    trace.push_back(u"delete task " + std::u16string(name));
    return hresult::Ok;
}

}  // namespace kivo::sim
