/*
 * Decodes the captured stream bytes afresh on every call; no text is cached.
 */
#include "core/process/command_result.hpp"

#include "core/model/text.hpp"

namespace vell {

std::string CommandResult::text() const { return decodeUtf8Lenient(output); }
std::string CommandResult::errorText() const { return decodeUtf8Lenient(error); }

}  // namespace vell
