#pragma once
// What the simulated Task Scheduler checks before it registers a task: the
// definition must be XML that the Task Scheduler schema accepts ("2.5 XML Task
// Definition Format", learn.microsoft.com/openspecs/windows_protocols/ms-tsch/
// 0d6383e4-de92-43e7-b0bb-a60cfa36379f: the server validates a definition
// against the schema and returns an error if it is invalid). The model covers
// the types a second-run task is made of; the contents of other complex types
// are taken as they are.

#include <string_view>

#include "platform/Platform.h"
#include "platform/sim/SimXml.h"

namespace kivo::sim {

// What Task Scheduler returns for a definition it refuses ("Task Scheduler
// error and success constants", learn.microsoft.com/windows/win32/taskschd/
// task-scheduler-error-and-success-constants).
namespace taskxml {
inline constexpr HResult UnexpectedNode = 0x80041316;  // SCHED_E_UNEXPECTEDNODE
inline constexpr HResult UnexpectedNamespace = 0x80041317;  // SCHED_E_NAMESPACE
inline constexpr HResult InvalidValue = 0x80041318;  // SCHED_E_INVALIDVALUE
inline constexpr HResult MissingNode = 0x80041319;  // SCHED_E_MISSINGNODE
inline constexpr HResult Malformed = 0x8004131A;  // SCHED_E_MALFORMEDXML
inline constexpr HResult TooManyNodes = 0x8004131D;  // SCHED_E_TOO_MANY_NODES
}  // namespace taskxml

// hresult::Ok with the document element in `task` when the schema accepts
// `definitionXml`; otherwise the error of the first fault found, and `task`
// is untouched.
[[nodiscard]] HResult ReadTaskDefinition(std::u16string_view definitionXml, XmlElement& task);

}  // namespace kivo::sim
