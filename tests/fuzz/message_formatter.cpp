// The simulated formatter stands in for Windows' own under every message of
// the catalogue; on any format and inserts it must end, within bounded
// memory, and agree with itself about success.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>

#include "platform/sim/MessageFormatter.h"
#include "tests/fuzz/FuzzSupport.h"

using namespace kivo;
using namespace kivo::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    std::vector<MessageInsert> inserts(input.ConsumeIntegralInRange(0, 12));
    for (MessageInsert& insert : inserts) {
        if (input.ConsumeBool()) {
            insert = input.ConsumeIntegral<int>();
        } else {
            insert = TextFromBytes(input.ConsumeBytes<std::uint8_t>(input.ConsumeIntegralInRange(0, 32)));
        }
    }
    const std::u16string source = TextFromBytes(input.ConsumeRemainingBytes<std::uint8_t>());

    const auto withCrLf = FormatWindowsMessageCrLf(source, inserts);
    const auto withLf = FormatWindowsMessage(source, inserts);
    if (withCrLf.has_value() != withLf.has_value()) Fail("the two forms disagree about success");
    if (withLf && (withLf->empty() || withLf->size() > withCrLf->size())) {
        Fail("the line-feed form is empty or longer than the CR LF form");
    }
    return 0;
}
