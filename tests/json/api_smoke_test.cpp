/*
 * Instantiates the codec's reading, writing and command-argument templates over a nested record,
 * so an interface change that breaks these calls shows up when the test is built. Holder carries a
 * list of Word records and an optional Kind, and each type supplies its own json_declaration
 * overload selected by a std::type_identity tag. The test asserts nothing about the results.
 */
#include <gtest/gtest.h>

#include "json/codec.hpp"
#include "json/command_args.hpp"

namespace smoke {
struct Word {
  std::string word;
  std::optional<std::string> punctuated_word;
  double start = 0;
  std::optional<std::uint32_t> speaker;
  std::vector<std::int64_t> ids;
  nlohmann::json extra;
};
inline auto json_declaration(std::type_identity<Word>) {
  using namespace ql::json::decl;
  return record<Word>("Word", field("word", &Word::word),
                      field("punctuated_word", &Word::punctuated_word, defaulted),
                      field("start", &Word::start), field("speaker", &Word::speaker, omit_when_none),
                      field("ids", &Word::ids, defaulted), field("extra", &Word::extra, optional));
}
enum class Kind { a, b };
inline auto json_declaration(std::type_identity<Kind>) {
  return ql::json::decl::enumeration<Kind>("Kind", {{Kind::a, "a"}, {Kind::b, "b"}});
}
struct Holder {
  std::vector<Word> words;
  std::optional<Kind> kind;
};
inline auto json_declaration(std::type_identity<Holder>) {
  using namespace ql::json::decl;
  return record<Holder>("Holder", field("words", &Holder::words), field("kind", &Holder::kind));
}
}  // namespace smoke

TEST(JsonApi, Compiles) {
  // An empty object has no `words`, which Holder declares without `defaulted`, so this call
  // compiles but yields an error.
  auto r = ql::json::read<smoke::Holder>("{}");
  auto v = ql::json::from_value<smoke::Holder>(nlohmann::json::object());
  auto s = ql::json::write(smoke::Holder{});
  auto a = ql::json::required_arg<smoke::Kind>(nullptr, "cmd", "key");
  (void)r; (void)v; (void)s; (void)a;
}
