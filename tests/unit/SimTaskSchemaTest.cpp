// The simulated Task Scheduler reads a task definition as Task Scheduler does:
// a definition that the schema does not accept is refused with Task
// Scheduler's error and leaves the registered task as it was. Each case is the
// launcher's own definition with one change.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/Footprint.h"
#include "platform/sim/SimPlatform.h"
#include "platform/sim/SimTaskSchema.h"
#include "secondrun/TaskDefinition.h"
#include "tests/unit/Utf8.h"

namespace kivo {
namespace {

using sim::SimPlatform;
using test::FromUtf8;
using test::ToUtf8;

// The argument string starts with a space and is kept exactly as given. The last test checks that
// it comes back unchanged after the inserted text.
constexpr char16_t kProgram[] = u"C:\\ProgramData\\staged\\kivo_server_install.exe";
constexpr char16_t kArguments[] = u" \"/Q\" \"/D\"";

// The launcher's definition is converted to UTF-8, so each edit is a plain string replacement.
std::string LauncherDefinition() { return ToUtf8(*SecondRunTaskDefinition(kProgram, kArguments)); }

// Texts of the launcher's definition (the first occurrence of each) and
// what replaces them.
using Changes = std::vector<std::pair<std::string, std::string>>;

// An edit holds its trace name, its replacements and the HRESULT that registering the edited
// definition must give.
struct Edit {
    const char* name;
    Changes changes;
    HResult expected;
};

// SCHED_E_ errors ("Task Scheduler error and success constants").
constexpr HResult kNode = sim::taskxml::UnexpectedNode;
// Short names keep the table of edits on readable lines.
constexpr HResult kSpace = sim::taskxml::UnexpectedNamespace;
constexpr HResult kValue = sim::taskxml::InvalidValue;
constexpr HResult kMissing = sim::taskxml::MissingNode;
constexpr HResult kMalformed = sim::taskxml::Malformed;
constexpr HResult kTwice = sim::taskxml::TooManyNodes;

// Each edit changes the launcher's definition in one respect, and Task Scheduler's schema must
// refuse the result with the listed error.
const std::vector<Edit> kEdits = {
    // The definition the launcher wrote before: logonType lists no service account.
    {"LogonType ServiceAccount", {{"<RunLevel>", "<LogonType>ServiceAccount</LogonType>\n      <RunLevel>"}}, kValue},

    // An element that its parent's type does not list.
    {"taskType: unknown child", {{"  <Actions", "  <Schedule/>\n  <Actions"}}, kNode},
    {"principalType: a password element", {{"<RunLevel>", "<Password>secret</Password><RunLevel>"}}, kNode},
    {"settingsType: unknown setting", {{"<Enabled>true</Enabled>\n  </Settings>", "<Enabled>true</Enabled><KeepRunning>true</KeepRunning></Settings>"}}, kNode},
    {"bootTriggerType: a logon trigger's UserId", {{"<Enabled>true</Enabled>\n    </BootTrigger>", "<UserId>S-1-5-18</UserId></BootTrigger>"}}, kNode},
    {"execType: unknown child", {{"<Arguments>", "<Program>x.exe</Program><Arguments>"}}, kNode},
    {"execType: unknown attribute", {{"<Exec>", "<Exec Context=\"Author\">"}}, kNode},
    {"a simple type with a child element", {{"<UserId>S-1-5-18</UserId>", "<UserId><Sid>S-1-5-18</Sid></UserId>"}}, kNode},
    {"an element of another namespace", {{"<Settings>", "<Settings><x:Note xmlns:x=\"urn:other\"/>"}}, kSpace},
    {"a document of another namespace", {{"xmlns=\"http://schemas.microsoft.com/windows/2004/02/mit/task\"", "xmlns=\"urn:other\""}}, kSpace},
    {"an xs:all child twice", {{"<Arguments>", "<Command>C:\\other.exe</Command><Arguments>"}}, kTwice},

    // A value outside its simple type.
    {"logonType: a TASK_LOGON_TYPE name", {{"<RunLevel>", "<LogonType>Group</LogonType><RunLevel>"}}, kValue},
    {"runLevelType", {{"HighestAvailable", "Highest"}}, kValue},
    {"multipleInstancesPolicyType", {{"IgnoreNew", "IgnoreExisting"}}, kValue},
    {"boolean: yes", {{"<StopIfGoingOnBatteries>false", "<StopIfGoingOnBatteries>no"}}, kValue},
    {"boolean: a capital letter", {{"<DisallowStartIfOnBatteries>false", "<DisallowStartIfOnBatteries>False"}}, kValue},
    {"duration: a number", {{"PT0S", "0"}}, kValue},
    {"duration: no part", {{"PT0S", "PT"}}, kValue},
    {"duration: hours before the T", {{"PT0S", "P72H"}}, kValue},
    {"duration: parts out of order", {{"PT0S", "PT5S1M"}}, kValue},
    {"duration: a sign", {{"PT0S", "-PT1H"}}, kValue},
    {"duration: a boot trigger's delay", {{"<Enabled>true</Enabled>\n    </BootTrigger>", "<Delay>5 minutes</Delay></BootTrigger>"}}, kValue},

    // What must be there.
    {"no Actions", {{"<Actions Context=\"Author\">", "<Data>"}, {"</Actions>", "</Data>"}}, kMissing},
    {"no Exec/Command", {{"<Command>", "<WorkingDirectory>"}, {"</Command>", "</WorkingDirectory>"}}, kMissing},
    {"Actions Context names no principal", {{"Context=\"Author\"", "Context=\"Installer\""}}, kValue},
    {"Actions Context without Principals", {{"<Principals>", "<Data><Principals>"}, {"</Principals>", "</Principals></Data>"}},
     kValue},

    // Not XML.
    {"an unclosed element", {{"</Task>", ""}}, kMalformed},
    {"an entity XML does not predefine", {{"<Command>", "<Command>&nbsp;"}}, kMalformed},
    {"a document type declaration", {{"<Task ", "<!DOCTYPE Task []>\n<Task "}}, kMalformed},
    {"an unbound prefix", {{"<Settings>", "<Settings><x:Note/>"}}, kMalformed},
};

// Changes are applied in order, each to the first occurrence of its text, so a later change sees
// the result of earlier ones. A text that is not found fails the test, and that change is skipped.
// This keeps the table in step with the definition whenever the definition changes.
std::u16string Edited(const Edit& edit) {
    std::string xml = LauncherDefinition();
    for (const auto& [from, to] : edit.changes) {
        const auto at = xml.find(from);
        EXPECT_NE(at, std::string::npos) << edit.name << ": no \"" << from << "\" in the definition";
        if (at != std::string::npos) xml.replace(at, from.size(), to);
    }
    return FromUtf8(xml);
}

TEST(SimTaskSchemaTest, RefusesWhatTheSchemaDoesNotAcceptAndKeepsTheTask) {
    SimPlatform platform;
    // The valid definition is registered first. One platform serves every edit, so each check also
    // shows that no earlier refusal altered the stored task.
    ASSERT_EQ(platform.RegisterTask(secondRunTaskFolder, secondRunTaskName, FromUtf8(LauncherDefinition())),
              hresult::Ok);
    for (const Edit& edit : kEdits) {
        SCOPED_TRACE(edit.name);
        const std::u16string xml = Edited(edit);
        EXPECT_EQ(platform.RegisterTask(secondRunTaskFolder, secondRunTaskName, xml), edit.expected) << ToUtf8(xml);
        RegisteredTask task;
        // Both the parsed program and the exact stored XML must equal the launcher's original
        // after every refused registration.
        ASSERT_EQ(platform.FindTask(secondRunTaskFolder, secondRunTaskName, task), hresult::Ok);
        EXPECT_EQ(ToUtf8(task.program), ToUtf8(kProgram));
        EXPECT_EQ(ToUtf8(platform.ScheduledTask(secondRunTaskFolder, secondRunTaskName)->definitionXml),
                  LauncherDefinition());
    }
}

// What the schema allows, written otherwise than the launcher writes it.
TEST(SimTaskSchemaTest, AcceptsTheLauncherDefinitionAndOtherValidForms) {
    // Each accepted form is registered on a fresh platform, so no case depends on what an earlier
    // case registered.
    const std::vector<Edit> accepted = {
        {"the launcher's definition", {}, hresult::Ok},
        {"logonType S4U", {{"<RunLevel>", "<LogonType>S4U</LogonType><RunLevel>"}}, hresult::Ok},
        {"boolean 1 with white space", {{"<Enabled>true</Enabled>\n  </Settings>", "<Enabled> 1 </Enabled></Settings>"}}, hresult::Ok},
        {"a full duration", {{"PT0S", "P1Y2M3DT4H5M6.5S"}}, hresult::Ok},
        {"a boot trigger's delay", {{"<Enabled>true</Enabled>\n    </BootTrigger>", "<Enabled>true</Enabled><Delay>PT30S</Delay></BootTrigger>"}}, hresult::Ok},
        {"other trigger and action kinds, not modelled", {{"</Actions>", "<ShowMessage><Title>x</Title></ShowMessage></Actions>"}}, hresult::Ok},
        {"a prefix bound to the task namespace", {{"<Settings>", "<Settings xmlns:t=\"http://schemas.microsoft.com/windows/2004/02/mit/task\"><t:Hidden>false</t:Hidden>"}}, hresult::Ok},
        {"no Context", {{"<Actions Context=\"Author\">", "<Actions>"}}, hresult::Ok},
    };
    for (const Edit& edit : accepted) {
        SimPlatform platform;
        const std::u16string xml = Edited(edit);
        EXPECT_EQ(platform.RegisterTask(secondRunTaskFolder, secondRunTaskName, xml), hresult::Ok)
            << edit.name << "\n" << ToUtf8(xml);
    }
}

// The command and arguments come back as an XML reader gives them: references
// resolved, CDATA taken as it is, comments left out, line ends as line feeds.
TEST(SimTaskSchemaTest, ReadsTheExecActionAsXmlGivesIt) {
    SimPlatform platform;
    // The inserted arguments are read as follows. The comment is dropped. The CDATA section stays
    // literally "a<b". &#x1F600; becomes one character outside the 16-bit range. The literal CR LF
    // becomes LF, while &#13; stays CR. The original arguments then follow after "x".
    const Edit edit = {"", {{"<Arguments>", "<Arguments><!-- note --><![CDATA[a<b]]> &#x1F600;\r\n&#13;x"}}, hresult::Ok};
    ASSERT_EQ(platform.RegisterTask(secondRunTaskFolder, secondRunTaskName, Edited(edit)), hresult::Ok);
    RegisteredTask task;
    ASSERT_EQ(platform.FindTask(secondRunTaskFolder, secondRunTaskName, task), hresult::Ok);
    EXPECT_EQ(ToUtf8(task.arguments), ToUtf8(u"a<b \U0001F600\n\rx" + std::u16string(kArguments)));
}

}  // namespace
}  // namespace kivo
