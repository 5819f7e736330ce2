#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <variant>
#include <vector>

#include "settings/CarriedSettings.h"
#include "tests/unit/Utf8.h"

namespace kivo {
namespace {

using Installed = InstallationSettings;
using Info = CKivoUpgradeInfo;

std::string Name(const CarriedSetting& row) {
    return test::ToUtf8(!row.storedValue.empty() ? row.storedValue : row.productValue);
}

// Each place lists exactly the rows that have a name there, at 0..n-1, with
// no gap and no position twice: a row added with a wrong position would
// otherwise slip in a setting at another's place or drop one.
TEST(CarriedSettingsTable, EachPlaceListsItsRowsAtContiguousUniquePositions) {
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
    for (std::size_t index = 0; index < static_cast<std::size_t>(SettingPlace::Count); ++index) {
        SCOPED_TRACE("place " + std::to_string(index));
        const auto place = static_cast<SettingPlace>(index);
        std::vector<int> positions;
        for (const CarriedSetting& row : CarriedSettingRows()) {
            SCOPED_TRACE(Name(row));
            EXPECT_EQ(row.position[index] != -1, named(row, place)) << "listed exactly where it has a name";
            EXPECT_GE(row.position[index], -1);
            if (row.position[index] != -1) positions.push_back(row.position[index]);
        }
        std::sort(positions.begin(), positions.end());
        for (std::size_t at = 0; at < positions.size(); ++at) EXPECT_EQ(positions[at], static_cast<int>(at));
        EXPECT_EQ(SettingsIn(place).size(), positions.size());
    }
}

// A style reads its field as one type; a row whose style and field disagree
// would read, store or pass its value wrongly.
TEST(CarriedSettingsTable, EachStyleFitsItsFieldsType) {
    for (const CarriedSetting& row : CarriedSettingRows()) {
        SCOPED_TRACE(Name(row));
        if (!row.productValue.empty() || !row.reportLabel.empty()) {
            ASSERT_FALSE(std::holds_alternative<std::monostate>(row.installed));
            const bool text = std::holds_alternative<std::u16string Installed::*>(row.installed);
            EXPECT_EQ(text, row.reportStyle == ReportStyle::Text);
        }
        if (row.storedValue.empty()) {
            EXPECT_TRUE(row.property.empty()) << "a property is made from the carried value";
            continue;
        }
        const bool number = std::holds_alternative<std::int32_t Info::*>(row.carried);
        const bool flag = std::holds_alternative<bool Info::*>(row.carried);
        const bool text = std::holds_alternative<std::u16string Info::*>(row.carried);
        const bool type = std::holds_alternative<ServerType Info::*>(row.carried);
        switch (row.storedStyle) {
            case StoredStyle::Number:
            case StoredStyle::ZeroOrOne: EXPECT_TRUE(number); break;
            case StoredStyle::DisableFlag:
            case StoredStyle::EnableFlag: EXPECT_TRUE(flag); break;
            case StoredStyle::ServerType: EXPECT_TRUE(type); break;
            case StoredStyle::Text: EXPECT_TRUE(text); break;
        }
        if (row.property.empty()) continue;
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
