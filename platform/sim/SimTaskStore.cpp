// The simulated Task Scheduler: a store of tasks by folder and name (compared
// ignoring case), each with the XML it was registered from and what Task
// Scheduler reads from that XML: the Exec action's command and arguments.

#include "platform/sim/SimState.h"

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

// The text of the first <element> in `xml`, with the XML escapes resolved;
// empty when there is none.
std::u16string ElementText(std::u16string_view xml, std::u16string_view element) {
    const std::u16string open = u"<" + std::u16string(element) + u">";
    const std::u16string close = u"</" + std::u16string(element) + u">";
    const auto start = xml.find(open);
    if (start == std::u16string_view::npos) return {};
    const auto from = start + open.size();
    const auto end = xml.find(close, from);
    if (end == std::u16string_view::npos) return {};
    const std::u16string_view raw = xml.substr(from, end - from);
    static const std::pair<std::u16string_view, char16_t> escapes[] = {
        {u"&amp;", u'&'}, {u"&lt;", u'<'}, {u"&gt;", u'>'}, {u"&quot;", u'"'}, {u"&apos;", u'\''},
        {u"&#13;", u'\r'}};
    std::u16string text;
    for (std::size_t at = 0; at < raw.size();) {
        bool replaced = false;
        for (const auto& [escape, character] : escapes) {
            if (raw.substr(at, escape.size()) == escape) {
                text += character;
                at += escape.size();
                replaced = true;
                break;
            }
        }
        if (!replaced) text += raw[at++];
    }
    return text;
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
// the back end makes it.
HResult SimPlatform::RegisterTask(std::u16string_view folder, std::u16string_view name,
                                  std::u16string_view definitionXml) {
    if (const auto fault = state_->FaultFor(SimCall::RegisterTask, name)) return *fault;
    SimTask task;
    task.definitionXml = definitionXml;
    task.enabled = true;
    task.program = ElementText(definitionXml, u"Command");
    task.arguments = ElementText(definitionXml, u"Arguments");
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
