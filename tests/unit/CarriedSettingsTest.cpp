/*
 * Consistency checks over the table of carried settings. Each row ties an installed-settings field
 * and an upgrade-info field to names in the product key, the report, the stored upgrade value and
 * a property, each read or written in a given style. The tests walk CarriedSettingRows() and
 * SettingsIn(place). They assert that each place lists exactly the rows named there, and that each
 * style agrees with the member-pointer type held in the row's variants.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "settings/CarriedSettings.h"
#include "tests/unit/Utf8.h"

namespace kivo {
namespace {

using Installed = InstallationSettings;
using Info = CKivoUpgradeInfo;

// A label for failure traces: the stored value's name when there is one, otherwise the product
// value's name.
std::string Name(const CarriedSetting& row) {
    return test::ToUtf8(!row.storedValue.empty() ? row.storedValue : row.productValue);
}

// Each place lists exactly the rows that have a name there, each once and
// only rows of the table: a row left out of a place, listed twice or not in
// the table would drop a setting, write it twice or reach one never checked.
TEST(CarriedSettingsTable, EachPlaceListsEachOfItsRowsOnce) {
    // A row has a name in a place when that place's field is not empty. Both upgrade-key places
    // use storedValue, and both property places use property. Count marks the end of the enum and
    // is not a place.
    const auto named = [](const CarriedSetting& row, SettingPlace place) {
        switch (place) {
            case SettingPlace::ProductKey: return !row.productValue.empty();
            case SettingPlace::Report: return !row.reportLabel.empty();
            case SettingPlace::UpgradeKeyLoad:
            case SettingPlace::UpgradeKeySave: return !row.storedValue.empty();
            case SettingPlace::Properties:
            case SettingPlace::OverridesOnly: return !row.property.empty();
            case SettingPlace::Count: break;
        }
        return false;
    };
    const std::span<const CarriedSetting* const> table = CarriedSettingRows();
    // Iterates every enumerator below Count, so a place added before Count is covered with no
    // change here.
    for (std::size_t index = 0; index < static_cast<std::size_t>(SettingPlace::Count); ++index) {
        SCOPED_TRACE("place " + std::to_string(index));
        const auto place = static_cast<SettingPlace>(index);
        const std::vector<const CarriedSetting*> listed = SettingsIn(place);
        for (const CarriedSetting* row : listed) {
            // Pointers are compared, so a row counts as in the table only if it is the same
            // object, not an equal copy.
            ASSERT_NE(std::find(table.begin(), table.end(), row), table.end()) << "listed but not in the table";
        }
        for (const CarriedSetting* row : table) {
            SCOPED_TRACE(Name(*row));
            const auto times = std::count(listed.begin(), listed.end(), row);
            // A count of 2 or more shows a duplicate; 1 where the row has no name shows a stray
            // entry.
            EXPECT_EQ(times, named(*row, place) ? 1 : 0) << "listed once exactly where it has a name";
        }
    }
}

// A style reads its field as one type; a row whose style and field disagree
// would read, store or pass its value wrongly.
TEST(CarriedSettingsTable, EachStyleFitsItsFieldsType) {
    for (const CarriedSetting* const rowAt : CarriedSettingRows()) {
        const CarriedSetting& row = *rowAt;
        SCOPED_TRACE(Name(row));
        // A row reaching the product key or the report needs an installed field. It must hold a
        // u16string member pointer exactly when the report style is Text.
        if (!row.productValue.empty() || !row.reportLabel.empty()) {
            ASSERT_FALSE(std::holds_alternative<std::monostate>(row.installed));
            const bool text = std::holds_alternative<std::u16string Installed::*>(row.installed);
            EXPECT_EQ(text, row.reportStyle == ReportStyle::Text);
        }
        // Without a stored value nothing is carried, so the row must not make a property either;
        // the remaining checks need a carried field.
        if (row.storedValue.empty()) {
            EXPECT_TRUE(row.property.empty()) << "a property is made from the carried value";
            continue;
        }
        const bool number = std::holds_alternative<std::int32_t Info::*>(row.carried);
        const bool flag = std::holds_alternative<bool Info::*>(row.carried);
        const bool text = std::holds_alternative<std::u16string Info::*>(row.carried);
        const bool type = std::holds_alternative<ServerType Info::*>(row.carried);
        // Number and ZeroOrOne both read an int32 field, and the two flag styles read a bool.
        switch (row.storedStyle) {
            case StoredStyle::Number:
            case StoredStyle::ZeroOrOne: EXPECT_TRUE(number); break;
            case StoredStyle::DisableFlag:
            case StoredStyle::EnableFlag: EXPECT_TRUE(flag); break;
            case StoredStyle::ServerType: EXPECT_TRUE(type); break;
            case StoredStyle::Text: EXPECT_TRUE(text); break;
        }
        if (row.property.empty()) continue;
        // Property styles follow the same split: the flag styles need a bool, while OneWhenZero
        // and Number need an int32; both quoted styles need text.
        switch (row.propertyStyle) {
            case PropertyStyle::OneWhenFalse:
            case PropertyStyle::OneWhenTrue: EXPECT_TRUE(flag); break;
            case PropertyStyle::OneWhenZero:
            case PropertyStyle::Number: EXPECT_TRUE(number); break;
            case PropertyStyle::QuotedText:
            case PropertyStyle::QuotedFolder: EXPECT_TRUE(text); break;
        }
        // A flag's stored polarity and its property's agree.
        if (row.storedStyle == StoredStyle::DisableFlag) {
            EXPECT_EQ(row.propertyStyle, PropertyStyle::OneWhenFalse);
        }
        if (row.storedStyle == StoredStyle::EnableFlag) {
            EXPECT_EQ(row.propertyStyle, PropertyStyle::OneWhenTrue);
        }
    }
}

}  // namespace
}  // namespace kivo
