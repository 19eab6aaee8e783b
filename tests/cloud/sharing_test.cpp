// The collection-sharing capabilities answer, and the access-list rule.

#include <gtest/gtest.h>

#include "cloud/sharing_capabilities.hpp"
#include "cloud/sharing_state.hpp"

namespace ql::cloud::test {
namespace {

// Fixes both the value read and the full error text with its position. Columns count from 1 and
// point at the last character read: in {"writeMode":"legacy"} the closing brace is character 22,
// which is where the missing canManage is noticed.
TEST(Capabilities, ReaderTable) {
  struct Case {
    const char* text;
    // Set for text that must be accepted; nullopt means the reader must fail with exactly `error`.
    std::optional<Capabilities> ok;
    const char* error;
  };
  using W = WriteMode;
  // An object may have its keys in either order, and unknown keys are skipped even when repeated,
  // but a repeated known key fails at the end of its second name, before its value is read. The
  // mode is a string or an object with one key whose value is null, and its spelling is
  // case-sensitive. An array is read by position and needs exactly two elements: one is too few,
  // and a third counts as trailing characters.
  for (const auto& c : std::vector<Case>{
           {R"({"writeMode":"legacy","canManage":true})", Capabilities{W::Legacy, true}, ""},
           {R"( { "canManage" : false , "writeMode" : "canonical" , "extra": [1, {"a": 2}] } )",
            Capabilities{W::Canonical, false}, ""},
           {R"({"writeMode":{"canonical":null},"canManage":true})", Capabilities{W::Canonical, true}, ""},
           {R"({"writeMode": { "legacy" : null },"canManage":false})", Capabilities{W::Legacy, false}, ""},
           {R"(["canonical", true])", Capabilities{W::Canonical, true}, ""},
           {R"({"writeMode":"legacy","extra":1,"extra":2,"canManage":true})", Capabilities{W::Legacy, true}, ""},
           {R"({"writeMode":"legacy"})", std::nullopt, "missing field `canManage` at line 1 column 22"},
           {R"({"canManage":true})", std::nullopt, "missing field `writeMode` at line 1 column 18"},
           {R"({"writeMode":"legacy","canManage":true,"canManage":false})", std::nullopt,
            "duplicate field `canManage` at line 1 column 50"},
           {R"({"writeMode":"Legacy","canManage":true})", std::nullopt,
            "unknown variant `Legacy`, expected `legacy` or `canonical` at line 1 column 21"},
           {R"({"writeMode":{"Canonical":null},"canManage":true})", std::nullopt,
            "unknown variant `Canonical`, expected `legacy` or `canonical` at line 1 column 25"},
           {R"({"writeMode":{"canonical":true},"canManage":true})", std::nullopt,
            "invalid type: boolean `true`, expected unit at line 1 column 30"},
           {R"({"writeMode":{},"canManage":true})", std::nullopt, "expected value at line 1 column 15"},
           {R"({"writeMode":{"legacy":null,"canonical":null},"canManage":true})", std::nullopt,
            "expected value at line 1 column 27"},
           {R"({"writeMode":1,"canManage":true})", std::nullopt, "expected value at line 1 column 14"},
           {R"({"writeMode":null,"canManage":true})", std::nullopt, "expected value at line 1 column 14"},
           {R"({"writeMode":["legacy"],"canManage":true})", std::nullopt, "expected value at line 1 column 14"},
           {R"({"writeMode":"legacy","canManage":"yes"})", std::nullopt,
            "invalid type: string \"yes\", expected a boolean at line 1 column 39"},
           {R"(["legacy"])", std::nullopt, "invalid length 1, expected struct Capabilities with 2 elements at line 1 column 10"},
           {R"(["legacy", true, 1])", std::nullopt, "trailing characters at line 1 column 18"},
           {R"("legacy")", std::nullopt, "invalid type: string \"legacy\", expected struct Capabilities at line 1 column 8"},
       }) {
    auto r = read_capabilities(c.text);
    if (c.ok) {
      // Stops the test before an error result is dereferenced on the next line; the text in the
      // message tells which row failed.
      ASSERT_TRUE(r) << c.text << ": " << r.error().message;
      EXPECT_EQ(*r, *c.ok) << c.text;
    } else {
      // Asking a successful result for its error would be undefined, so this check has to come
      // first.
      ASSERT_FALSE(r) << c.text;
      EXPECT_EQ(r.error().message, c.error) << c.text;
    }
  }
}

TEST(AccessRule, InheritedOrExternal) {
  // Fills in just the three fields that vary between the cases; the others keep their defaults.
  auto row = [](std::string type, std::string source, std::vector<std::string> labels) {
    AccessRow r;
    r.principal_type = std::move(type);
    r.source = std::move(source);
    r.source_labels = std::move(labels);
    return r;
  };
  // Neither of these two rows triggers the rule, so in the third case the true answer comes from
  // the group row added beside `user`.
  AccessRow user = row("user", "direct", {});
  AccessRow group = row("group", "direct", {"team"});
  struct Case {
    std::vector<AccessRow> rows;
    bool expected;
  };
  // One matching row is enough, and an empty list gives false. The label "inherited" counts even
  // after another label and with a direct source, and so does a source of "inherited" without
  // labels. The match is exact: "Inherited", "INHERITED" and "External_recipient" leave the last
  // case false.
  for (const auto& [rows, expected] : std::vector<Case>{
           {{}, false},
           {{user, group}, false},
           {{user, row("group", "direct", {"team", "inherited"})}, true},
           {{row("user", "inherited", {})}, true},
           {{row("external_recipient", "direct", {})}, true},
           {{row("user", "Inherited", {"INHERITED"}), row("External_recipient", "direct", {})}, false},
       }) {
    EXPECT_EQ(has_inherited_or_external_access(rows), expected);
  }
}

}  // namespace
}  // namespace ql::cloud::test
