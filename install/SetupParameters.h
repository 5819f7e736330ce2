#pragma once
// The setup package's parameter string: language, silent option, the carried
// settings as installer properties (or the command line's overrides), the
// pass-through properties, all inside one quoted option string for the
// Windows installer.

#include <string>
#include <string_view>
#include <vector>

namespace kivo {

class CCommandLine;
class CKivoUpgradeInfo;

struct SetupParameters {
    std::u16string text;
    // Stored values left out because they would break out of their quotes
    // ("InstallDir", "UpdateUrl"), in the order met.
    std::vector<std::u16string_view> ignoredValues;
};

// `quiet`: the run is quiet, and so is the package ("/s", and "/qn" for the
// installer in place of its full interface "/qf").
SetupParameters BuildSetupParameters(const CKivoUpgradeInfo& upgradeInfo,
                                     const CCommandLine& commandLine, bool quiet);

}  // namespace kivo
