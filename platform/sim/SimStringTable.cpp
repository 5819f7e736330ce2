// The program's string table, from the same catalogue as the real resource.

#include <array>

#include "platform/sim/SimState.h"

namespace kivo::sim {

namespace {

// One row of the message catalogue: the message id with its English and Japanese text.
struct CatalogueEntry {
    std::uint32_t id;
    const char16_t* english;
    const char16_t* japanese;
};

// Each catalogue row becomes an entry; name and shown are dropped, and the u"" prefix joins the
// narrow literals into char16_t strings.
#define KIVO_MESSAGE(id, name, shown, en, ja) {id, u"" en, u"" ja},
constexpr CatalogueEntry kCatalogue[] = {
#include "res/messages.inc"
};
#undef KIVO_MESSAGE

// The Windows language IDs for English (United States) and Japanese.
constexpr std::uint16_t kEnglish = 1033;
constexpr std::uint16_t kJapanese = 1041;

}  // namespace

// Scans for the first entry with this id; any other language, or an id not listed, gives nullopt
// with no fallback.
std::optional<std::u16string> SimPlatform::LoadStringExact(std::uint16_t language, std::uint32_t id) {
    if (language != kEnglish && language != kJapanese) return std::nullopt;
    for (const auto& entry : kCatalogue) {
        if (entry.id == id) return std::u16string(language == kEnglish ? entry.english : entry.japanese);
    }
    return std::nullopt;
}

}  // namespace kivo::sim
