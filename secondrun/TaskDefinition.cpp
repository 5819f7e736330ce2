// Task Scheduler's XML for the second run. The elements and values are those
// of the Task Scheduler schema ("Task Scheduler Schema Elements",
// learn.microsoft.com/windows/win32/taskschd/task-scheduler-schema-elements).

#include "secondrun/TaskDefinition.h"

namespace kivo {
namespace {

bool IsHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// `text` as XML character data, or none when XML 1.0 cannot carry it
// ("Extensible Markup Language (XML) 1.0", production [2] Char).
std::optional<std::u16string> Escaped(std::u16string_view text) {
    std::u16string escaped;
    escaped.reserve(text.size());
    for (std::size_t at = 0; at < text.size(); ++at) {
        const char16_t unit = text[at];
        switch (unit) {
            case u'&': escaped += u"&amp;"; continue;
            case u'<': escaped += u"&lt;"; continue;
            case u'>': escaped += u"&gt;"; continue;
            case u'"': escaped += u"&quot;"; continue;
            case u'\'': escaped += u"&apos;"; continue;
            // A parser turns a literal carriage return into a line feed; a
            // reference keeps it.
            case u'\r': escaped += u"&#13;"; continue;
            default: break;
        }
        if (unit < 0x20 && unit != u'\t' && unit != u'\n') return std::nullopt;
        if (unit == 0xFFFE || unit == 0xFFFF) return std::nullopt;
        if (IsHighSurrogate(unit)) {
            if (at + 1 == text.size() || !IsLowSurrogate(text[at + 1])) return std::nullopt;
            escaped += unit;
            escaped += text[++at];
            continue;
        }
        if (IsLowSurrogate(unit)) return std::nullopt;
        escaped += unit;
    }
    return escaped;
}

}  // namespace

std::optional<std::u16string> SecondRunTaskDefinition(std::u16string_view program,
                                                      std::u16string_view arguments) {
    const auto command = Escaped(program);
    const auto escapedArguments = Escaped(arguments);
    if (!command || !escapedArguments) return std::nullopt;
    // PT0S: no execution time limit. IgnoreNew: a start while the task runs
    // starts nothing. UserId S-1-5-18 is LocalSystem, language-neutral. No
    // LogonType: the schema's logon types ("logonType Simple Type") have no
    // service account; the registration gives it (TASK_LOGON_SERVICE_ACCOUNT).
    return u"<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n"
           u"<Task version=\"1.2\" xmlns=\"http://schemas.microsoft.com/windows/2004/02/mit/task\">\n"
           u"  <Triggers>\n"
           u"    <BootTrigger>\n"
           u"      <Enabled>true</Enabled>\n"
           u"    </BootTrigger>\n"
           u"  </Triggers>\n"
           u"  <Principals>\n"
           u"    <Principal id=\"Author\">\n"
           u"      <UserId>S-1-5-18</UserId>\n"
           u"      <RunLevel>HighestAvailable</RunLevel>\n"
           u"    </Principal>\n"
           u"  </Principals>\n"
           u"  <Settings>\n"
           u"    <MultipleInstancesPolicy>IgnoreNew</MultipleInstancesPolicy>\n"
           u"    <DisallowStartIfOnBatteries>false</DisallowStartIfOnBatteries>\n"
           u"    <StopIfGoingOnBatteries>false</StopIfGoingOnBatteries>\n"
           u"    <ExecutionTimeLimit>PT0S</ExecutionTimeLimit>\n"
           u"    <Enabled>true</Enabled>\n"
           u"  </Settings>\n"
           u"  <Actions Context=\"Author\">\n"
           u"    <Exec>\n"
           u"      <Command>" + *command + u"</Command>\n"
           u"      <Arguments>" + *escapedArguments + u"</Arguments>\n"
           u"    </Exec>\n"
           u"  </Actions>\n"
           u"</Task>\n";
}

}  // namespace kivo
