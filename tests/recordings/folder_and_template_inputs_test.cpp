// The folder descriptions and the local template as their commands read
// them from the argument value.

#include <gtest/gtest.h>

#include "json/codec.hpp"
#include "recordings/folder_inputs.hpp"
#include "recordings/local_template.hpp"

namespace ql::recordings {
namespace {

template <class T>
std::string input_outcome(std::string_view text) {
  // The text has to be valid JSON, because the parse result is dereferenced unchecked. Only errors
  // of the conversion into T are reported.
  auto r = json::from_value<T>(*json::parse(text));
  return r ? "ok" : r.error().message;
}

TEST(FolderInputs, OptionalMembersAndForms) {
  auto plain = json::from_value<CreateRecordingFolderInput>(*json::parse(R"({"name":"a","useAsDefault":null})"));
  ASSERT_TRUE(plain);
  EXPECT_EQ(*plain, (CreateRecordingFolderInput{"a", std::nullopt, std::nullopt, std::nullopt}));
  // An array is read by position in the order of the struct's members, and a null leaves its
  // member unset: here the second stays empty while the third becomes "b".
  auto positional = json::from_value<CreateRecordingFolderInput>(*json::parse(R"(["a", null, "b", true])"));
  ASSERT_TRUE(positional);
  EXPECT_EQ(*positional, (CreateRecordingFolderInput{"a", std::nullopt, "b", true}));
  auto update = json::from_value<UpdateRecordingFolderInput>(*json::parse(R"({"name":" x ","moveExistingRecordings":false})"));
  ASSERT_TRUE(update);
  // The name is passed on with its spaces; any trimming is left to the code that uses the input.
  EXPECT_EQ(update->name, " x ");
  EXPECT_EQ(update->move_existing_recordings, false);
  struct Case {
    const char* text;
    std::string outcome;
  };
  // Too short and too long arrays give different messages: one element names the struct and its 4
  // members, five elements only ask for fewer. An empty name is accepted, since this step checks
  // the form and not the content.
  for (const auto& c : std::vector<Case>{
           {R"({"name":"a","useAsDefault":"yes"})", "invalid type: string \"yes\", expected a boolean"},
           {R"({"description":"x"})", "missing field `name`"},
           {R"(["a"])", "invalid length 1, expected struct CreateRecordingFolderInput with 4 elements"},
           {R"(["a",null,null,null,null])", "invalid length 5, expected fewer elements in array"},
           {"5", "invalid type: integer `5`, expected struct CreateRecordingFolderInput"},
           {R"({"name":""})", "ok"},
       })
    EXPECT_EQ(input_outcome<CreateRecordingFolderInput>(c.text), c.outcome) << c.text;
  // The update has one member more than the creation, so an array of four, which fits there, is
  // too short here.
  EXPECT_EQ(input_outcome<UpdateRecordingFolderInput>(R"(["a",null,null,null])"),
            "invalid length 4, expected struct UpdateRecordingFolderInput with 5 elements");
}

TEST(LocalTemplate, EveryMemberRequired) {
  // Four valid members without the braces. Each case adds its own ending, so an error can only
  // come from the sections or the isBuiltIn part.
  const std::string head = R"("id":"t","name":"n","icon":"i","description":"d")";
  auto empty = json::from_value<Template>(*json::parse("{" + head + R"(,"sections":[],"isBuiltIn":false})"));
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->sections.empty());
  // The positional form also works inside the sections, where ["a","b",true] gives title, prompt
  // and required.
  auto positional = json::from_value<Template>(*json::parse(R"(["t","n","i","d",[["a","b",true]],true])"));
  ASSERT_TRUE(positional);
  EXPECT_EQ(positional->sections, (std::vector<TemplateSection>{{"a", "b", true}}));
  struct Case {
    std::string text;
    std::string outcome;
  };
  // Keys are compared exactly: IsBuiltIn is skipped as an unknown key, and isBuiltIn then counts
  // as missing. There is no default for either of the two booleans.
  for (const auto& c : std::vector<Case>{
           {"{" + head + R"(,"sections":[]})", "missing field `isBuiltIn`"},
           {"{" + head + R"(,"sections":[],"IsBuiltIn":true})", "missing field `isBuiltIn`"},
           {"{" + head + R"(,"sections":[{"title":"a","prompt":"b"}],"isBuiltIn":true})", "missing field `required`"},
           {"{" + head + R"(,"sections":[["a","b"]],"isBuiltIn":true})",
            "invalid length 2, expected struct TemplateSection with 3 elements"},
           {"{" + head + R"(,"sections":[7],"isBuiltIn":true})", "invalid type: integer `7`, expected struct TemplateSection"},
           {R"(["t","n","i","d",[]])", "invalid length 5, expected struct Template with 6 elements"},
       })
    EXPECT_EQ(input_outcome<Template>(c.text), c.outcome) << c.text;
}

}  // namespace
}  // namespace ql::recordings
