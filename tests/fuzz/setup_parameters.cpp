// The package's parameter string comes from values that any user can write
// (the upgrade key) and from the command line, and the package runs elevated.
// Split by Windows' argument rules it must stay "[/lN] [/s] /v...": every
// property inside the one /v argument, nothing behind it.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>

#include "core/CommandLine.h"
#include "install/SetupParameters.h"
#include "settings/CarriedSettings.h"
#include "settings/KivoUpgradeInfo.h"
#include "tests/fuzz/FuzzSupport.h"

using namespace kivo;
using namespace kivo::fuzz;

namespace {

// Reads up to 64 bytes of the input as text through TextFromBytes, so a path or URL may hold
// quotes, backslashes, blanks and any UTF-16 unit but NUL.
std::u16string FuzzedText(FuzzedDataProvider& input) {
    const std::vector<std::uint8_t> bytes = input.ConsumeBytes<std::uint8_t>(input.ConsumeIntegralInRange(0, 64));
    return TextFromBytes(bytes);
}

// True for /l followed by decimal digits, with at most one leading minus, as "/l1033" or "/l-5";
// "/l", "/l-" and "/lx" are false, and so is "/L1033", since the case counts.
bool IsLanguageOption(std::u16string_view argument) {
    if (!argument.starts_with(u"/l")) return false;
    std::u16string_view number = argument.substr(2);
    if (number.starts_with(u'-')) number.remove_prefix(1);
    if (number.empty()) return false;
    for (char16_t c : number) {
        if (c < u'0' || c > u'9') return false;
    }
    return true;
}

// Where the shape breaks; empty when it holds.
std::string ShapeFault(const std::vector<std::u16string>& arguments) {
    // Walks the optional parts in their order, each at most once: for ["/l1041", "/s", "/vX"] at
    // goes 0, 1, 2 and the /v argument is last; ["/s", "/l1041", "/vX"] stops at index 1 with no
    // /v argument.
    std::size_t at = 0;
    if (at < arguments.size() && IsLanguageOption(arguments[at])) ++at;
    if (at < arguments.size() && arguments[at] == u"/s") ++at;
    if (at == arguments.size() || !arguments[at].starts_with(u"/v")) return "no /v argument in its place";
    if (at + 1 != arguments.size()) return "arguments behind the /v argument";
    return {};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    // The upgrade record's fields take fuzzed values, with its numbers over the whole int32 range.
    CKivoUpgradeInfo info;
    info.guiLang = input.ConsumeIntegral<std::int32_t>();
    info.installDir = FuzzedText(input);
    info.serverType = input.ConsumeBool() ? ServerType::Direct : ServerType::Managed;
    info.clipboardLinkDisable = input.ConsumeBool();
    info.localUseDisable = input.ConsumeBool();
    info.blackOutDisable = input.ConsumeBool();
    info.remotePrintDisable = input.ConsumeBool();
    info.virtualAudioDisable = input.ConsumeBool();
    info.usbRedirectEnable = input.ConsumeBool();
    info.smartCardEnable = input.ConsumeBool();
    info.simpleSignOn = input.ConsumeBool();
    info.updateMode = input.ConsumeIntegral<std::int32_t>();
    info.updateUrl = FuzzedText(input);
    info.updateWeek = input.ConsumeIntegral<std::int32_t>();
    info.updateTime = input.ConsumeIntegral<std::int32_t>();
    // The rest of the input becomes the command line, parsed by CCommandLine with the names from
    // OverridableProperties().
    const std::vector<std::uint8_t> rest = input.ConsumeRemainingBytes<std::uint8_t>();
    const std::vector<std::u16string> arguments = ArgumentsFromBytes(rest);

    const std::vector<std::u16string_view> overridable = OverridableProperties();
    const CCommandLine commandLine(arguments, overridable);
    const SetupParameters parameters = BuildSetupParameters(info, commandLine, commandLine.quiet);

    // Both readings of a doubled quote must split the text into the same shape; a break under
    // either one stops the run with the rule's name, the text, its split and the inputs that made
    // it.
    for (DoubledQuote rule : {DoubledQuote::StaysQuoted, DoubledQuote::EndsQuoted}) {
        const std::vector<std::u16string> split = SplitWindowsArguments(parameters.text, rule);
        const std::string fault = ShapeFault(split);
        if (!fault.empty()) {
            Fail(fault + (rule == DoubledQuote::EndsQuoted ? " (CommandLineToArgvW)" : " (C runtime)") +
                 ": <" + Printable(parameters.text) + "> splits into " + Printable(split) +
                 "; installDir <" + Printable(info.installDir) + ">, updateUrl <" + Printable(info.updateUrl) +
                 ">, arguments " + Printable(std::vector(arguments.begin() + 1, arguments.end())));
        }
    }
    return 0;
}
