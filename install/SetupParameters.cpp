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

// Trailing backslashes would escape the closing quote of the property.
std::u16string WithoutTrailingBackslashes(std::u16string text) {
    while (!text.empty() && text.back() == u'\\') text.pop_back();
    return text;
}

std::u16string CarriedText(const CarriedSetting& row, const Info& info) {
    const std::u16string& text = info.*std::get<std::u16string Info::*>(row.carried);
    return row.propertyStyle == PropertyStyle::QuotedFolder ? WithoutTrailingBackslashes(text) : text;
}

// The property of one carried setting, with its leading blank; empty when
// the value is left out.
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
            return FormatText(u" %s=\\\"%s\\\"", {row.property, text});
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

    // Without a stored folder nothing is taken from the record: only the
    // command line's overrides, in an order of their own.
    const bool fromRecord = !WithoutTrailingBackslashes(info.installDir).empty();
    for (const CarriedSetting* row :
         SettingsIn(fromRecord ? SettingPlace::Properties : SettingPlace::OverridesOnly)) {
        const std::u16string_view override = cmd.Override(row->property);
        if (!override.empty()) {
            text += FormatText(u" %s", {override});
        } else if (fromRecord) {
            text += PropertyFromRecord(*row, info, result);
        }
    }

    text += cmd.otherProperties;
    text += u"\"";
    return result;
}

}  // namespace kivo
