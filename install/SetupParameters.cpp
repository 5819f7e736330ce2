#include "install/SetupParameters.h"

#include "core/CommandLine.h"
#include "core/TextFormat.h"
#include "settings/CarriedSettings.h"

namespace kivo {

namespace {

using Info = CKivoUpgradeInfo;

// The stored settings live in a key the user can write, and the package runs
// elevated: a double quote would end the quoted value and pass further
// options to the installer.
bool SafeToQuote(std::u16string_view value) {
    return value.find(u'"') == std::u16string_view::npos;
}

// A stored folder without its trailing backslashes, but a drive root keeps
// one: "C:\" stays "C:\", where "C:" would mean the drive's current folder.
std::u16string StoredFolder(std::u16string_view text) {
    std::u16string folder(text);
    while (!folder.empty() && folder.back() == u'\\') folder.pop_back();
    const bool hadBackslash = folder.size() < text.size();
    const bool driveLetter = folder.size() == 2 && folder[1] == u':' &&
                             ((folder[0] >= u'A' && folder[0] <= u'Z') || (folder[0] >= u'a' && folder[0] <= u'z'));
    if (hadBackslash && driveLetter) folder += u'\\';
    return folder;
}

std::u16string CarriedText(const CarriedSetting& row, const Info& info) {
    const std::u16string& text = info.*std::get<std::u16string Info::*>(row.carried);
    return row.propertyStyle == PropertyStyle::QuotedFolder ? StoredFolder(text) : text;
}

// A value as the installer reads it between double quotes, where "" stands
// for one quote.
std::u16string InstallerQuoted(std::u16string_view value) {
    std::u16string quoted = u"\"";
    for (char16_t c : value) {
        quoted += c;
        if (c == u'"') quoted += u'"';
    }
    return quoted + u"\"";
}

// One property as the installer should read it, with its leading blank;
// empty when the value is left out.
std::u16string PropertyFromRecord(const CarriedSetting& row, const Info& info, SetupParameters& result) {
    switch (row.propertyStyle) {
        case PropertyStyle::QuotedFolder:
        case PropertyStyle::QuotedText: {
            const std::u16string text = CarriedText(row, info);
            if (text.empty()) return {};
            if (!SafeToQuote(text)) {
                result.ignoredValues.push_back(row.storedValue);
                return {};
            }
            return FormatText(u" %s=%s", {row.property, InstallerQuoted(text)});
        }
        case PropertyStyle::OneWhenFalse:
            return FormatText(u" %s=%d", {row.property, info.*std::get<bool Info::*>(row.carried) ? 0 : 1});
        case PropertyStyle::OneWhenTrue:
            return FormatText(u" %s=%d", {row.property, info.*std::get<bool Info::*>(row.carried) ? 1 : 0});
        case PropertyStyle::OneWhenZero:
            return FormatText(u" %s=%d",
                              {row.property, info.*std::get<std::int32_t Info::*>(row.carried) == 0 ? 1 : 0});
        case PropertyStyle::Number:
            return FormatText(u" %s=%d",
                              {row.property, static_cast<int>(info.*std::get<std::int32_t Info::*>(row.carried))});
    }
    return {};
}

// An argument passed on to the package: NAME=value becomes a quoted
// property; anything else goes as it is.
std::u16string PassedOn(std::u16string_view argument) {
    const std::size_t equals = argument.find(u'=');
    if (equals == std::u16string_view::npos) return u" " + std::u16string(argument);
    return u" " + std::u16string(argument.substr(0, equals + 1)) + InstallerQuoted(argument.substr(equals + 1));
}

}  // namespace

SetupParameters BuildSetupParameters(const CKivoUpgradeInfo& info, const CCommandLine& cmd, bool quiet) {
    SetupParameters result;
    std::u16string& text = result.text;

    if (cmd.setupLanguage == 1033 || cmd.setupLanguage == 1041) {
        text += FormatText(u"/l%d ", {cmd.setupLanguage});
    } else if (info.guiLang != 0) {
        text += FormatText(u"/l%d ", {static_cast<int>(info.guiLang)});
    }
    if (quiet) text += u"/s ";

    // What the Windows installer gets as its options: the one argument after
    // /v, as the package splits its own command line.
    std::u16string options = quiet ? u"/qn" : u"/qf";

    // Without a stored folder nothing is taken from the record: only the
    // command line's overrides, in an order of their own.
    const bool fromRecord = !StoredFolder(info.installDir).empty();
    for (const CarriedSetting* row :
         SettingsIn(fromRecord ? SettingPlace::Properties : SettingPlace::OverridesOnly)) {
        if (const std::u16string* override = cmd.Override(row->property)) {
            options += FormatText(u" %s=%s", {row->property, InstallerQuoted(*override)});
        } else if (fromRecord) {
            options += PropertyFromRecord(*row, info, result);
        }
    }
    for (const std::u16string& argument : cmd.otherArguments) options += PassedOn(argument);

    text += u"/v\"" + EncodeInsideQuotes(options) + u"\"";
    return result;
}

}  // namespace kivo
