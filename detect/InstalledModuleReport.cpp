/*
 * Writes the installed module into the run log as fixed lines, then one line for each setting
 * placed in the report. Each line goes through Label so that the colons align. ValueText chooses
 * how a setting's value is shown from its member's type and its report style.
 */
#include "detect/InstalledModuleReport.h"

#include <string>

#include "detect/InstalledModule.h"
#include "settings/CarriedSettings.h"

namespace kivo {
namespace {

// "  GuiLang       : ", the label padded so that the colons line up.
std::u16string Label(std::u16string_view name) {
    constexpr std::size_t labelWidth = 14;
    std::u16string label = u"  " + std::u16string(name);
    // Example: "Type" has 4 characters and gets 10 spaces, giving 16 characters before ": ". A
    // name of 14 or more characters gets no padding and pushes its colon to the right.
    if (name.size() < labelWidth) label.append(labelWidth - name.size(), u' ');
    return label + u": ";
}

std::u16string ValueText(const CarriedSetting& row, const CInstalledModule& module) {
    if (const auto* text = std::get_if<std::u16string InstallationSettings::*>(&row.installed)) {
        return module.*(*text);
    }
    // A row that holds no text member is taken as an int32 member; std::get throws
    // bad_variant_access if the variant holds another alternative.
    const std::int32_t value = module.*std::get<std::int32_t InstallationSettings::*>(row.installed);
    switch (row.reportStyle) {
        // Hex goes through %x, so a negative value prints its 32-bit pattern: -1 shows as
        // 0xffffffff.
        case ReportStyle::Hex: return FormatText(u"0x%x", {static_cast<int>(value)});
        // A Disable setting reads "ON" when the feature is on, that is when it is 0.
        case ReportStyle::OnWhenZero: return value != 0 ? u"OFF" : u"ON";
        case ReportStyle::OnWhenSet: return value != 0 ? u"ON" : u"OFF";
        // Any other style, plain decimal included, prints the signed number.
        default: return DecimalText(value);
    }
}

}  // namespace

void WriteInstalledModuleReport(RunLog& log, const CInstalledModule& module) {
    log.Printf(u"Installed Module:\n");
    log.Printf(u"%s%s\n", Label(u"ProductCode"), module.productCode);
    log.Printf(u"%s%s %s\n", Label(u"Type"), module.versionLabel, module.typeName);
    log.Printf(u"%s%s\n", Label(u"DispVersion"), module.displayVersion);
    log.Printf(u"%s%s\n", Label(u"Location"), module.installLocation);
    for (const CarriedSetting* row : SettingsIn(SettingPlace::Report)) {
        log.Printf(u"%s%s\n", Label(row->reportLabel), ValueText(*row, module));
    }
}

}  // namespace kivo
