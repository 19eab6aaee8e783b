#pragma once
// Checks one argument value against its declared kind, with the JSON
// codec's texts for a mismatch ("invalid type: string \"1\", expected u32",
// "unknown variant `Keep`, expected one of ...", ...). No coercion: "1" is
// no number and 1 is no boolean.
//
// Scalars and lists go through the codec's value-tree reader. A record
// argument is read whole by its owner's reader when the table names one
// (ValueType::check); until then only its shape (object or array) is
// checked here, and the body reads its members.

#include "core/nlohmann.hpp"

#include "commands/value_type.hpp"
#include "core/error.hpp"

namespace ql::commands {

// Ok when `value` is of kind `type`, else the mismatch text.
Result<void> read_value(const ValueType& type, const nlohmann::json& value);

// Puts a value that read_value accepted in the one form a body reads: an
// enumeration given as its one-key map ({"keep": null}) becomes its
// spelling ("keep"), in a list too. Other values stay as they are.
void settle_value(const ValueType& type, nlohmann::json& value);

}  // namespace ql::commands
