#pragma once
// The Windows message formatter, FormatMessageW with FORMAT_MESSAGE_FROM_STRING
// | FORMAT_MESSAGE_ARGUMENT_ARRAY, for the simulated Windows. Standard C++
// only: a Windows test program compiles this file too and compares it with
// the real formatter.
//
// Supported: %1..%99, each with an optional !printf format! (flags - + space 0
// #, width and precision as digits or *, conversions s ls ws d i u x X c lc
// wc, default s); %0 (end of output), %n (line break), %r, %t, and %x for any
// other x (%% %. %! %space); the source's CR, LF and CR LF become line breaks.
// Fails (none) where the real one fails (a trailing lone %, an insert number
// beyond the inserts, empty output) and where an insert does not fit its
// conversion (a string for !d!, a number for !s!) or the format is not one of
// the above.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Platform.h"

namespace kivo {

// Exactly what FormatMessageW gives back: each line break as CR LF.
std::optional<std::u16string> FormatWindowsMessageCrLf(std::u16string_view source,
                                                       const std::vector<MessageInsert>& inserts);

// What Platform::FormatCatalogueText gives back: the same with each CR LF turned
// back into the line feed of the message catalogue.
std::optional<std::u16string> FormatWindowsMessage(std::u16string_view source,
                                                   const std::vector<MessageInsert>& inserts);

}  // namespace kivo
