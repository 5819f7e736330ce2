#pragma once
// The catalogue's messages by name, and what each shows besides the console
// (res/messages.inc).

#include <cstdint>

namespace kivo {

enum class Shown { ConsoleOnly, InformationBox, ErrorBox, YesNoBox };

enum class Message : std::uint32_t {
#define KIVO_MESSAGE(id, name, shown, english, japanese) name = id,
#include "res/messages.inc"
#undef KIVO_MESSAGE
};

constexpr std::uint32_t MessageId(Message message) { return static_cast<std::uint32_t>(message); }

constexpr Shown ShownWith(Message message) {
    switch (message) {
#define KIVO_MESSAGE(id, name, shown, english, japanese) \
    case Message::name:                                  \
        return Shown::shown;
#include "res/messages.inc"
#undef KIVO_MESSAGE
    }
    return Shown::ConsoleOnly;
}

}  // namespace kivo
