// The Task Scheduler schema as far as the simulated Task Scheduler checks it:
// one row for each complex type and each simple type, each from its page under
// learn.microsoft.com/windows/win32/taskschd/ ("Task Scheduler Schema").

#include "platform/sim/SimTaskSchema.h"

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <vector>

namespace kivo::sim {
namespace {

constexpr std::u16string_view kTaskNamespace = u"http://schemas.microsoft.com/windows/2004/02/mit/task";

// A child element that a complex type lists, and its type: a complex or simple
// type below, kAnyContent for a complex type whose contents are not modelled,
// or the name of a simple type whose values are not checked (text only).
struct Child {
    std::u16string_view element;
    std::u16string_view type;
    bool required = false;
};
constexpr std::u16string_view kAnyContent = u"*";

struct ComplexType {
    std::u16string_view name;
    // Each child at most once (xs:all, or a sequence of single elements);
    // otherwise a child may repeat (a choice group).
    bool eachOnce;
    std::vector<std::u16string_view> attributes;
    std::vector<Child> children;
};

const std::vector<ComplexType>& ComplexTypes() {
    static const std::vector<ComplexType> types = {
        // taskschedulerschema-tasktype-complextype
        {u"taskType", true, {u"version"},
         {{u"RegistrationInfo", kAnyContent}, {u"Triggers", u"triggersType"}, {u"Settings", u"settingsType"},
          {u"Data", kAnyContent}, {u"Principals", u"principalsType"}, {u"Actions", u"actionsType", true}}},
        // taskschedulerschema-triggerstype-complextype (the triggerGroup group)
        {u"triggersType", false, {},
         {{u"BootTrigger", u"bootTriggerType"}, {u"RegistrationTrigger", kAnyContent},
          {u"IdleTrigger", kAnyContent}, {u"TimeTrigger", kAnyContent}, {u"EventTrigger", kAnyContent},
          {u"LogonTrigger", kAnyContent}, {u"SessionStateChangeTrigger", kAnyContent},
          {u"CalendarTrigger", kAnyContent}}},
        // taskschedulerschema-boottriggertype-complextype, with the elements
        // and the id of taskschedulerschema-triggerbasetype-complextype
        {u"bootTriggerType", true, {u"id"},
         {{u"Enabled", u"boolean"}, {u"StartBoundary", u"dateTime"}, {u"EndBoundary", u"dateTime"},
          {u"Repetition", kAnyContent}, {u"ExecutionTimeLimit", u"duration"}, {u"Delay", u"duration"}}},
        // taskschedulerschema-principalstype-complextype
        {u"principalsType", false, {}, {{u"Principal", u"principalType"}}},
        // taskschedulerschema-principaltype-complextype
        {u"principalType", true, {u"id"},
         {{u"UserId", u"nonEmptyString"}, {u"LogonType", u"logonType"}, {u"GroupId", u"nonEmptyString"},
          {u"DisplayName", u"string"}, {u"RunLevel", u"runLevelType"},
          {u"ProcessTokenSidType", u"processTokenSidType"}, {u"RequiredPrivileges", kAnyContent}}},
        // taskschedulerschema-settingstype-complextype
        {u"settingsType", true, {},
         {{u"AllowStartOnDemand", u"boolean"}, {u"RestartOnFailure", kAnyContent},
          {u"MultipleInstancesPolicy", u"multipleInstancesPolicyType"},
          {u"DisallowStartIfOnBatteries", u"boolean"}, {u"StopIfGoingOnBatteries", u"boolean"},
          {u"AllowHardTerminate", u"boolean"}, {u"StartWhenAvailable", u"boolean"},
          {u"NetworkProfileName", u"string"}, {u"RunOnlyIfNetworkAvailable", u"boolean"},
          {u"WakeToRun", u"boolean"}, {u"Enabled", u"boolean"}, {u"Hidden", u"boolean"},
          {u"DeleteExpiredTaskAfter", u"duration"}, {u"IdleSettings", kAnyContent},
          {u"NetworkSettings", kAnyContent}, {u"ExecutionTimeLimit", u"duration"}, {u"Priority", u"priorityType"},
          {u"RunOnlyIfIdle", u"boolean"}, {u"UseUnifiedSchedulingEngine", u"boolean"},
          {u"DisallowStartOnRemoteAppSession", u"boolean"}}},
        // taskschedulerschema-actionstype-complextype (the actionGroup group)
        {u"actionsType", false, {u"Context"},
         {{u"Exec", u"execType"}, {u"ComHandler", kAnyContent}, {u"SendEmail", kAnyContent},
          {u"ShowMessage", kAnyContent}}},
        // taskschedulerschema-exectype-complextype, with the id of
        // taskschedulerschema-actionbasetype-complextype
        {u"execType", true, {u"id"},
         {{u"Command", u"pathType", true}, {u"Arguments", u"string"}, {u"WorkingDirectory", u"pathType"}}},
    };
    return types;
}

std::u16string_view Trimmed(std::u16string_view text) {
    const auto isSpace = [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; };
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
    return text;
}

// xs:boolean, white space collapsed ("XML Schema Part 2: Datatypes", 3.2.2).
bool IsBoolean(std::u16string_view text) {
    const auto value = Trimmed(text);
    return value == u"true" || value == u"false" || value == u"1" || value == u"0";
}

// A duration in the form the schema's duration elements give, PnYnMnDTnHnMnS
// (for example "ExecutionTimeLimit (settingsType) Element"), which is
// xs:duration without a sign ("XML Schema Part 2: Datatypes", 3.2.6): at least
// one part, and a 'T' only before a time part; seconds may have a fraction.
bool IsDuration(std::u16string_view text) {
    const auto value = Trimmed(text);
    if (value.size() < 2 || value[0] != u'P') return false;
    static constexpr std::u16string_view dateParts = u"YMD";
    static constexpr std::u16string_view timeParts = u"HMS";
    std::size_t at = 1;
    bool inTime = false;
    bool any = false;
    std::size_t next = 0;  // the first part still allowed in this half
    while (at < value.size()) {
        if (value[at] == u'T') {
            if (inTime || at + 1 == value.size()) return false;
            inTime = true;
            next = 0;
            ++at;
            continue;
        }
        const std::size_t from = at;
        while (at < value.size() && value[at] >= u'0' && value[at] <= u'9') ++at;
        if (at == from || at == value.size()) return false;
        bool fraction = false;
        if (value[at] == u'.') {
            const std::size_t point = ++at;
            while (at < value.size() && value[at] >= u'0' && value[at] <= u'9') ++at;
            if (at == point || at == value.size()) return false;
            fraction = true;
        }
        const auto parts = inTime ? timeParts : dateParts;
        const auto part = parts.find(value[at], next);
        if (part == std::u16string_view::npos || (fraction && !(inTime && value[at] == u'S'))) return false;
        next = part + 1;
        any = true;
        ++at;
    }
    // "PT" alone has no part; a trailing T was refused above.
    return any;
}

bool OneOf(std::u16string_view text, std::initializer_list<std::u16string_view> values) {
    return std::find(values.begin(), values.end(), text) != values.end();
}

// The simple types whose values are checked; none for the others.
std::optional<bool> SimpleValueAccepted(std::u16string_view type, std::u16string_view text) {
    if (type == u"boolean") return IsBoolean(text);
    if (type == u"duration") return IsDuration(text);
    // taskschedulerschema-logontype-simpletype
    if (type == u"logonType") return OneOf(text, {u"S4U", u"Password", u"InteractiveToken", u"InteractiveTokenOrPassword"});
    // taskschedulerschema-runleveltype-simpletype
    if (type == u"runLevelType") return OneOf(text, {u"LeastPrivilege", u"HighestAvailable"});
    // taskschedulerschema-multipleinstancespolicytype-simpletype
    if (type == u"multipleInstancesPolicyType") {
        return OneOf(text, {u"Parallel", u"Queue", u"IgnoreNew", u"StopExisting"});
    }
    return std::nullopt;
}

const ComplexType* FindComplexType(std::u16string_view name) {
    for (const auto& type : ComplexTypes()) {
        if (type.name == name) return &type;
    }
    return nullptr;
}

HResult CheckElement(const XmlElement& element, std::u16string_view typeName) {
    if (typeName == kAnyContent) return hresult::Ok;
    const ComplexType* type = FindComplexType(typeName);
    if (type == nullptr) {
        // A simple type: text only, and a value it lists.
        if (!element.children.empty()) return taskxml::UnexpectedNode;
        const auto accepted = SimpleValueAccepted(typeName, element.text);
        return accepted.value_or(true) ? hresult::Ok : taskxml::InvalidValue;
    }
    for (const auto& attribute : element.attributes) {
        if (!attribute.space.empty()) return taskxml::UnexpectedNamespace;
        if (std::find(type->attributes.begin(), type->attributes.end(), attribute.name) == type->attributes.end()) {
            return taskxml::UnexpectedNode;
        }
    }
    std::vector<std::u16string_view> seen;
    for (const auto& child : element.children) {
        if (child.space != kTaskNamespace) return taskxml::UnexpectedNamespace;
        const auto row = std::find_if(type->children.begin(), type->children.end(),
                                      [&](const Child& listed) { return listed.element == child.name; });
        if (row == type->children.end()) return taskxml::UnexpectedNode;
        if (type->eachOnce && std::find(seen.begin(), seen.end(), row->element) != seen.end()) {
            return taskxml::TooManyNodes;
        }
        seen.push_back(row->element);
        if (const HResult refused = CheckElement(child, row->type); refused != hresult::Ok) return refused;
    }
    for (const auto& listed : type->children) {
        if (listed.required && std::find(seen.begin(), seen.end(), listed.element) == seen.end()) {
            return taskxml::MissingNode;
        }
    }
    return hresult::Ok;
}

// The schema's key reference ContextKeyRef ("Task Scheduler Schema",
// task-scheduler-schema): an Actions Context names the id of a principal.
bool ContextNamesAPrincipal(const XmlElement& task) {
    const XmlElement* actions = task.Child(u"Actions");
    const std::u16string* context = actions == nullptr ? nullptr : actions->Attribute(u"Context");
    if (context == nullptr) return true;
    const XmlElement* principals = task.Child(u"Principals");
    if (principals == nullptr) return false;
    return std::any_of(principals->children.begin(), principals->children.end(), [&](const XmlElement& principal) {
        const std::u16string* id = principal.Attribute(u"id");
        return id != nullptr && *id == *context;
    });
}

}  // namespace

HResult ReadTaskDefinition(std::u16string_view definitionXml, XmlElement& task) {
    auto document = ParseXml(definitionXml);
    if (!document) return taskxml::Malformed;
    // taskschedulerschema-task-element: the document is one Task element.
    if (document->space != kTaskNamespace) return taskxml::UnexpectedNamespace;
    if (document->name != u"Task") return taskxml::UnexpectedNode;
    if (const HResult refused = CheckElement(*document, u"taskType"); refused != hresult::Ok) return refused;
    if (!ContextNamesAPrincipal(*document)) return taskxml::InvalidValue;
    task = std::move(*document);
    return hresult::Ok;
}

}  // namespace kivo::sim
