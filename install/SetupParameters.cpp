#include "install/SetupParameters.h"

#include "app/CommandLine.h"
#include "app/TextFormat.h"
#include "upgrade/KivoUpgradeInfo.h"

namespace kivo {

namespace {

// The stored settings live in a key the user can write, and the package runs
// elevated: a double quote would end the quoted value and pass further
// options to the installer.
bool SafeToQuote(std::u16string_view value) {
    return value.find(u'"') == std::u16string_view::npos;
}

std::u16string_view Flag(bool value) {
    return value ? u"1" : u"0";
}

// One property: the override when the command line gave one, else the value
// from the record (which may be nothing).
void AppendProperty(std::u16string& text, const std::u16string& override,
                    const std::u16string& fromRecord) {
    if (!override.empty()) {
        text += FormatText(u" %s", {override});
    } else {
        text += fromRecord;
    }
}

std::u16string FlagProperty(std::u16string_view name, bool value) {
    return FormatText(u" %s=%s", {name, Flag(value)});
}

std::u16string NumberProperty(std::u16string_view name, std::int32_t value) {
    return FormatText(u" %s=%d", {name, static_cast<int>(value)});
}

std::u16string QuotedProperty(std::u16string_view name, std::u16string_view value) {
    return FormatText(u" %s=\\\"%s\\\"", {name, value});
}

}  // namespace

SetupParameters BuildSetupParameters(const CKivoUpgradeInfo& info, const CCommandLine& cmd) {
    SetupParameters result;
    std::u16string& text = result.text;

    if (cmd.setupLanguage == 1033 || cmd.setupLanguage == 1041) {
        text += FormatText(u"/l%d ", {cmd.setupLanguage});
    } else if (info.guiLang != 0) {
        text += FormatText(u"/l%d ", {static_cast<int>(info.guiLang)});
    }

    // The double quote opens the option string for the Windows installer.
    text += cmd.quiet ? u"/s /v\"/qn" : u"/v\"/qf";

    // Trailing backslashes would escape the closing quote of INSTALLDIR.
    std::u16string installDir = info.installDir;
    while (!installDir.empty() && installDir.back() == u'\\') {
        installDir.pop_back();
    }

    if (!installDir.empty()) {
        std::u16string installDirProperty;
        if (cmd.installDirOverride.empty()) {
            if (SafeToQuote(installDir)) {
                installDirProperty = QuotedProperty(u"INSTALLDIR", installDir);
            } else {
                result.ignoredValues.push_back(u"InstallDir");
            }
        }
        std::u16string updateUrlProperty;
        if (cmd.updateUrlOverride.empty() && !info.updateUrl.empty()) {
            if (SafeToQuote(info.updateUrl)) {
                updateUrlProperty = QuotedProperty(u"KIVO_UPDATE_URL", info.updateUrl);
            } else {
                result.ignoredValues.push_back(u"UpdateUrl");
            }
        }
        AppendProperty(text, cmd.installDirOverride, installDirProperty);
        AppendProperty(text, cmd.clipboardLinkOverride,
                       FlagProperty(u"KIVO_CLIPBOARD_LINK", !info.clipboardLinkDisable));
        AppendProperty(text, cmd.localUseOverride, FlagProperty(u"KIVO_LOCALUSE", !info.localUseDisable));
        AppendProperty(text, cmd.printerOverride, FlagProperty(u"KIVO_PRINTER", !info.remotePrintDisable));
        AppendProperty(text, cmd.audioOverride, FlagProperty(u"KIVO_AUDIO", !info.virtualAudioDisable));
        AppendProperty(text, cmd.uoiOverride, FlagProperty(u"KIVO_UOI", info.usbRedirectEnable));
        AppendProperty(text, cmd.credentialOverride, FlagProperty(u"KIVO_CREDENTIAL", info.simpleSignOn));
        AppendProperty(text, cmd.smartCardOverride, FlagProperty(u"KIVO_SMARTCARD", info.smartCardEnable));
        AppendProperty(text, cmd.updateOverride, FlagProperty(u"KIVO_UPDATE", info.updateMode == 0));
        AppendProperty(text, cmd.updateUrlOverride, updateUrlProperty);
        AppendProperty(text, cmd.updateWeekOverride, NumberProperty(u"KIVO_UPDATE_WEEK", info.updateWeek));
        AppendProperty(text, cmd.updateTimeOverride, NumberProperty(u"KIVO_UPDATE_TIME", info.updateTime));
    } else {
        // Without a stored folder nothing is taken from the record; note that
        // smart card comes before credential here.
        for (const std::u16string* override :
             {&cmd.installDirOverride, &cmd.clipboardLinkOverride, &cmd.localUseOverride,
              &cmd.printerOverride, &cmd.audioOverride, &cmd.uoiOverride, &cmd.smartCardOverride,
              &cmd.credentialOverride, &cmd.updateOverride, &cmd.updateUrlOverride,
              &cmd.updateWeekOverride, &cmd.updateTimeOverride}) {
            AppendProperty(text, *override, u"");
        }
    }

    text += cmd.otherProperties;
    text += u"\"";
    return result;
}

}  // namespace kivo
