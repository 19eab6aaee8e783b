#pragma once
// nlohmann's JSON value trees (`nlohmann::json`, sorted keys, and
// `nlohmann::ordered_json`, insertion order) with their heavy machinery
// compiled once.
//
// Include this header, never <nlohmann/json.hpp> itself. The value tree
// classes, the parser, lexer and SAX builders behind `parse`, and the
// serializer behind `dump` are instantiated in core/nlohmann_instances.cpp
// and core/nlohmann_ordered_instances.cpp only; every other unit sees the declarations below and calls that one
// copy instead of generating its own (they used to be a third to two thirds
// of the object code of any unit that parsed or dumped).
//
// `parse` on text (std::string, std::string_view, const char* and string
// literals) lands on the instantiated readers. Other inputs (streams, byte
// vectors, iterator pairs of other types) still work; they just compile their
// own reader where used.

// Without this, nlohmann includes <ranges> (a large header nothing else here
// needs) only to mark `items()` views as borrowed ranges, which no code uses.
// Every unit that parses JSON paid for it.
#define JSON_HAS_RANGES 0
// A value tree converts to other types only when asked (`get<T>()`,
// `get_to`, `static_cast`), never implicitly. The implicit conversion
// operator is a template that overload resolution tries against every
// parameter type a tree is handed to (comparisons of records that hold a
// tree, path and string constructors, test matchers), each try running
// nlohmann's long chain of conversion traits: most of the per-unit cost of
// those traits.
#define JSON_USE_IMPLICIT_CONVERSIONS 0
#include <nlohmann/json.hpp>

#include <string>

namespace ql::nlohmann_instances {
// The two input adapters `parse` builds from text: one over contiguous
// characters (pointers, string views, literals), one over a std::string.
using CharsInput = nlohmann::detail::iterator_input_adapter<const char*>;
using StringInput = nlohmann::detail::iterator_input_adapter<std::string::const_iterator>;
}  // namespace ql::nlohmann_instances

// QL_NLOHMANN_TREE_INSTANCES(extern, TREE) declares one tree's instances,
// QL_NLOHMANN_TREE_INSTANCES(, TREE) defines them.
#define QL_NLOHMANN_TREE_INSTANCES(EXT, TREE)                                                \
  EXT template class nlohmann::TREE;                                                         \
  EXT template class nlohmann::detail::serializer<nlohmann::TREE>;                           \
  EXT template class nlohmann::detail::json_sax_dom_parser<nlohmann::TREE>;                  \
  EXT template class nlohmann::detail::json_sax_dom_callback_parser<nlohmann::TREE>;         \
  EXT template class nlohmann::detail::lexer<nlohmann::TREE, ql::nlohmann_instances::CharsInput>;  \
  EXT template class nlohmann::detail::lexer<nlohmann::TREE, ql::nlohmann_instances::StringInput>; \
  EXT template class nlohmann::detail::parser<nlohmann::TREE, ql::nlohmann_instances::CharsInput>; \
  EXT template class nlohmann::detail::parser<nlohmann::TREE, ql::nlohmann_instances::StringInput>;

#ifndef QL_NLOHMANN_INSTANCES_UNIT
QL_NLOHMANN_TREE_INSTANCES(extern, basic_json<>)
QL_NLOHMANN_TREE_INSTANCES(extern, basic_json<nlohmann::ordered_map>)
#endif
