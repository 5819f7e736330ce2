#pragma once
// Every released edition of the product under the installer product code
// with which it registers itself in the uninstall registry.

#include <string_view>

#include "core/ServerType.h"

namespace kivo {

struct KnownEdition {
    std::u16string_view productCode;
    std::u16string_view versionLabel;
    std::u16string_view typeName;
    ServerType serverType;
};

// The editions of detect/known_editions.csv, oldest first and Direct before
// Managed within a release, followed by an end row with an empty product code.
extern const KnownEdition knownEditions[];

}  // namespace kivo
