// The second run gets its arguments back from quotedArguments: whatever the
// first run was given, Windows' argument rules must split that text into
// exactly the same arguments, or the second run does something else.

#include <cstddef>
#include <cstdint>
#include <span>

#include "core/CommandLine.h"
#include "settings/CarriedSettings.h"
#include "tests/fuzz/FuzzSupport.h"

using namespace kivo;
using namespace kivo::fuzz;

namespace {

void CheckSplitsBack(std::u16string_view text, const std::vector<std::u16string>& expected) {
    for (DoubledQuote rule : {DoubledQuote::StaysQuoted, DoubledQuote::EndsQuoted}) {
        const std::vector<std::u16string> split = SplitWindowsArguments(text, rule);
        if (split != expected) {
            Fail("<" + Printable(text) + "> splits into " + Printable(split) + ", expected " +
                 Printable(expected) + (rule == DoubledQuote::EndsQuoted ? " (CommandLineToArgvW)" : " (C runtime)"));
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::u16string> arguments = ArgumentsFromBytes(std::span(data, size));
    const std::vector<std::u16string_view> overridable = OverridableProperties();
    const CCommandLine commandLine(arguments, overridable);

    const std::vector<std::u16string> given(arguments.begin() + 1, arguments.end());
    CheckSplitsBack(commandLine.quotedArguments, given);
    for (const std::u16string& argument : given) CheckSplitsBack(QuoteArgument(argument), {argument});
    return 0;
}
