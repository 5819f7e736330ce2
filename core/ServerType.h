#pragma once
// The two kinds of server that the product installs as, and the two kinds of
// Windows its packages are made for.

namespace kivo {

enum class ServerType { Direct, Managed };

enum class WindowsBitness { Bits32, Bits64 };

}  // namespace kivo
