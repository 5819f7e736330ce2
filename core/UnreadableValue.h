#pragma once
// The run-log line that names a registry value of the wrong type or size.

#include <string_view>

#include "core/RunLog.h"
#include "platform/RegistryValues.h"

namespace kivo {

inline void LogIfWrongType(RunLog& log, std::u16string_view name, const ValueQuery& query) {
    if (query.error != winerror::UnsupportedType) return;
    log.Printf(u"Unreadable value %s : type %d, %d bytes\n", name, static_cast<int>(query.type),
               static_cast<int>(query.size));
}

}  // namespace kivo
