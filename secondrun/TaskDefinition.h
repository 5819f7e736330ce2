#pragma once
// The definition of the task that starts the second run of an upgrade made as
// SYSTEM: Task Scheduler's XML, which the back end registers as it is (the
// object model cannot make a boot trigger under every Task Scheduler the tests
// meet, and the XML is the one text that tests can read back).

#include <optional>
#include <string>
#include <string_view>

namespace kivo {

// The task: started at system start, as LocalSystem (S-1-5-18) with the
// highest run level, without a time limit, neither held back nor stopped on
// batteries, one instance at a time; its one action runs `program` with
// `arguments`. It names no logon type: the schema lists none for a service
// account, and the registration gives one (see Platform::RegisterTask). The
// text is UTF-16 and says so in its declaration. None when `program` or
// `arguments` hold a character that XML 1.0 cannot carry (a control character
// other than tab, line feed and carriage return, or half of a surrogate pair),
// so that a task never runs another command than the one asked for.
std::optional<std::u16string> SecondRunTaskDefinition(std::u16string_view program,
                                                      std::u16string_view arguments);

}  // namespace kivo
