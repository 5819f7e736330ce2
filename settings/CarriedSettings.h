#pragma once
// The one table of the settings that an upgrade carries from the earlier
// installation to the new one. Each row names a setting in every place it
// appears: the product's settings key (read by the detection), the
// installed-module report, the upgrade settings key (Save and Load, with its
// misspelt value names kept), and the installer property of the package's
// command line (also the command-line override). Every place lists the
// settings in an order of its own: a list of the rows, one per place.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "settings/InstallationSettings.h"
#include "settings/KivoUpgradeInfo.h"

namespace kivo {

// The places that list the settings, each in its own order.
enum class SettingPlace : std::size_t {
    ProductKey,             // read by the detection
    Report,                 // the installed-module report
    UpgradeKeyLoad,         // read by Load
    UpgradeKeySave,         // written by Save
    Properties,             // the package's properties, with a stored folder
    OverridesOnly,          // the package's properties without one: overrides only
    Count
};

// How the report shows a value.
enum class ReportStyle { Hex, OnWhenZero, OnWhenSet, Decimal, Text };

// How the upgrade key stores a value and how Load's log line shows it.
enum class StoredStyle {
    Number,       // DWORD, "%d"
    ZeroOrOne,    // DWORD, read back as 0 or 1
    DisableFlag,  // DWORD 0/1, "ON" when 0
    EnableFlag,   // DWORD 0/1, "ON" when 1
    ServerType,   // DWORD 1 Direct, 0 Managed: "Standalone" / "Managed"
    Text,         // REG_SZ, "%s"
};

// How the package's property is made from the carried value.
enum class PropertyStyle {
    OneWhenFalse,  // a Disable flag: 1 when the feature stays on
    OneWhenTrue,   // an Enable flag
    OneWhenZero,   // a number whose 0 means the feature is on
    Number,        // "%d"
    QuotedText,    // between backslash-quote pairs; left out when empty
    QuotedFolder,  // the same, without trailing backslashes
};

using InstalledField = std::variant<std::monostate, std::int32_t InstallationSettings::*,
                                    std::u16string InstallationSettings::*>;
using CarriedField = std::variant<std::monostate, std::int32_t CKivoUpgradeInfo::*,
                                  bool CKivoUpgradeInfo::*, std::u16string CKivoUpgradeInfo::*,
                                  ServerType CKivoUpgradeInfo::*>;

// A row names its fields (designated initializers, in this order) and leaves
// out the places it is not in: their names stay empty and their styles are
// never read.
struct CarriedSetting {
    std::u16string_view productValue = {};  // in the product's key; empty when not there
    InstalledField installed = {};
    std::u16string_view reportLabel = {};   // empty when not reported
    ReportStyle reportStyle = ReportStyle::Text;
    std::u16string_view storedValue = {};   // in the upgrade key; empty when not carried
    CarriedField carried = {};
    std::u16string_view loadLabel = {};     // Load's log line
    StoredStyle storedStyle = StoredStyle::Number;
    std::u16string_view property = {};      // installer property; empty when none
    PropertyStyle propertyStyle = PropertyStyle::Number;
};

// Every row, in table order.
std::span<const CarriedSetting* const> CarriedSettingRows();

// The rows of one place, in that place's order.
std::vector<const CarriedSetting*> SettingsIn(SettingPlace place);

// The installer properties that the command line may override, in the order
// of the package properties without a stored folder.
std::vector<std::u16string_view> OverridableProperties();

}  // namespace kivo
