/*
 * Checks the prompt text built from a template, and which default summary type the commands store
 * and give back. Setting is strict and refuses an unfit type with an error, while reading is
 * lenient and falls back to "quick".
 */
#include <gtest/gtest.h>

#include <string>

#include "summaries/summary_templates.hpp"
#include "summaries_fixture.hpp"

namespace ql::summaries::test {
namespace {

TEST(TemplateSummaryPrompt, LocalTemplateSections) {
  recordings::Template t;
  t.name = "Standup";
  t.description = "Daily";
  // With no sections the heading stays, and the empty list leaves its line breaks behind.
  EXPECT_EQ(template_summary_prompt(t),
            "Use the following template structure for your summary:\n\nTemplate: Standup\nDaily\n\nSections:\n\n\n"
            "Format each section with a markdown heading (##) and fill in the content based on the transcript.");
  t.sections = {{"Done", "What was done", true}, {"Next", "What comes", false}};
  EXPECT_NE(template_summary_prompt(t).find("Sections:\n1. Done (required): What was done\n2. Next: What comes\n\n"),
            std::string::npos);
}

class DefaultSummaryTypeTest : public SummariesTest {};

TEST_F(DefaultSummaryTypeTest, ValidTypesAreStoredOthersRefused) {
  EXPECT_EQ(answer("get_default_summary_type"), "quick");
  for (const std::string type : {"quick", "detailed", "action_items", "template_meeting-notes"}) {
    EXPECT_EQ(answer("set_default_summary_type", {{"summaryType", type}}), nullptr) << type;
    EXPECT_EQ(answer("get_default_summary_type"), type);
  }
  // Nothing is trimmed here, so " quick" is refused. "template_nope" has the same form as the
  // accepted "template_meeting-notes", so form alone does not suffice.
  for (const std::string& type : {std::string(" quick"), std::string("Quick"), std::string("quick "), std::string("template_"), std::string("template_   "), std::string("template_nope"),
                                 "template_quillory:" + std::string(64, 'a') + ":t1"}) {
    EXPECT_EQ(refusal("set_default_summary_type", {{"summaryType", type}}),
              "Invalid summary type: " + type + ". Must be one of quick, detailed, action_items, or template_<id>.");
  }
  // The refusals left the last accepted value in place.
  EXPECT_EQ(answer("get_default_summary_type"), "template_meeting-notes");
}

TEST_F(DefaultSummaryTypeTest, StoredWorkspaceDefaultOutsideTheScopeReadsAsQuick) {
  // Written straight to the settings, because the command refuses this very value.
  setting("default_summary_type", "template_quillory:" + std::string(64, 'a') + ":t1");
  EXPECT_EQ(answer("get_default_summary_type"), "quick");
  EXPECT_TRUE(logs.contains("Ignoring a default template outside the active Quillory scope"));
  // A stored value that is not a string also reads as the fallback, without an error.
  setting("default_summary_type", 7);
  EXPECT_EQ(answer("get_default_summary_type"), "quick");
}

}  // namespace
}  // namespace ql::summaries::test
