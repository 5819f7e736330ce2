// Registry data are whatever a writer left: any length, odd, without a NUL,
// of any type. Reading them must stay inside the bytes returned and give a
// text without NUL of at most size/2 units, or a number only from a REG_DWORD
// of exactly 4 bytes; a value of the wrong type is unreadable.

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "core/Footprint.h"
#include "platform/RegistryValues.h"
#include "platform/sim/SimPlatform.h"
#include "tests/fuzz/FuzzSupport.h"

using namespace kivo;
using namespace kivo::fuzz;

namespace {


// The text's own properties, whatever produced it.
void CheckText(const std::u16string& text, std::size_t size, const std::uint8_t* bytes, const char* where) {
    if (text.find(u'\0') != std::u16string::npos) Fail(std::string(where) + ": text holds a NUL");
    if (text.size() > size / 2) Fail(std::string(where) + ": text longer than the bytes");
    // A text shorter than the bytes stopped at a NUL unit.
    if (text.size() < size / 2 && (bytes[2 * text.size()] | bytes[2 * text.size() + 1]) != 0) {
        Fail(std::string(where) + ": text stops before the data's first NUL");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const auto bufferBytes = input.ConsumeBool() ? 4096u : input.ConsumeIntegralInRange<std::uint32_t>(1, 64);
    const auto declared = input.ConsumeIntegral<std::uint32_t>();
    const bool dwordType = input.ConsumeBool();
    const std::vector<std::uint8_t> bytes = input.ConsumeRemainingBytes<std::uint8_t>();

    // A copy of exactly the data's length, so that the sanitizer sees any read past it.
    const auto exact = std::make_unique<std::uint8_t[]>(bytes.size());
    std::copy(bytes.begin(), bytes.end(), exact.get());
    const auto part = static_cast<std::uint32_t>(bytes.empty() ? 0 : declared % (bytes.size() + 1));
    CheckText(TextFromRegistryBytes(exact.get(), part), part, exact.get(), "part of the bytes");
    const std::u16string whole = TextFromRegistryBytes(exact.get(), static_cast<std::uint32_t>(bytes.size()));
    CheckText(whole, bytes.size(), exact.get(), "all the bytes");

    // The same bytes stored in the simulated registry and read as the records read them.
    sim::SimPlatform platform;
    platform.SetRegistryBytes(RegistryRoot::LocalMachine, RegistryView::Bits32, productSettingsKeyPath, u"Value",
                              dwordType ? RegistryType::Dword : RegistryType::String, bytes);
    std::unique_ptr<RegistryKey> key;
    if (platform.OpenKey(RegistryRoot::LocalMachine, productSettingsKeyPath, RegistryView::Bits32, RegistryAccess::Read, key) !=
        winerror::Success) {
        Fail("the key just written does not open");
    }

    ValueQuery query;
    const std::optional<std::u16string> text = QueryStringValue(*key, u"Value", bufferBytes, &query);
    if (bytes.size() > bufferBytes) {
        // Longer than the buffer counts as absent, never as unreadable.
        if (text || query.error != winerror::MoreData || ThereButUnreadable(query.error)) {
            Fail("a string longer than the buffer was not reported as MoreData");
        }
    } else if (!text || *text != whole || query.error != winerror::Success) {
        Fail("a string that fits reads back as <" + (text ? Printable(*text) : "none") + ">, not <" +
             Printable(whole) + ">");
    }

    // A text of another type is unreadable whatever its length; of its own
    // type it reads as any string does.
    const std::optional<std::u16string> typedText = QueryTextValue(*key, u"Value", bufferBytes, &query);
    if (dwordType) {
        if (typedText || query.error != winerror::UnsupportedType) Fail("a DWORD was read as a text");
    } else if (typedText != text) {
        Fail("a REG_SZ reads differently as a text than as a string");
    }

    // A number is a REG_DWORD of exactly 4 bytes; anything else is unreadable.
    const std::optional<std::int32_t> number = QueryDwordValue(*key, u"Value", &query);
    if (!dwordType || bytes.size() != 4) {
        if (number || query.error != winerror::UnsupportedType) Fail("a number was read from other data");
    } else {
        std::uint32_t expected = 0;
        for (std::size_t i = 0; i < bytes.size(); ++i) expected |= static_cast<std::uint32_t>(bytes[i]) << (8 * i);
        if (!number || static_cast<std::uint32_t>(*number) != expected) Fail("a number reads back wrong");
    }

    ValueQuery absent;
    if (QueryStringValue(*key, u"Absent", bufferBytes, &absent) || absent.error != winerror::FileNotFound ||
        QueryTextValue(*key, u"Absent", bufferBytes, &absent) || absent.error != winerror::FileNotFound ||
        QueryDwordValue(*key, u"Absent", &absent) || absent.error != winerror::FileNotFound) {
        Fail("an absent value was read, or not reported as FileNotFound");
    }
    return 0;
}
