// The collected sources: full UTF-16 path to FormatCode, ordered by plain code-unit
// comparison, which is also the order of conversion.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace velmo::engine {

using SourceList = std::map<std::u16string, uint32_t>;

}  // namespace velmo::engine
