/*
 * Registers one fixed answer on the fake cloud for the workflow capabilities route: the body is a
 * literal, with nothing computed from the request or kept here between calls.
 */
#include "support/net/fake_cloud_workflows.hpp"

#include "support/net/fake_cloud.hpp"

namespace ql::test {

void serve_workflow_capabilities(FakeCloud& cloud) {
  cloud.on_rest("GET", "workflows/capabilities", FakeReply::json(200, R"({
    "enabled": true,
    "supportsCreationKey": true,
    "blockTypes": ["trigger_call_completed", "condition_recording_in_series", "action_add_to_folder",
                   "action_send_to_slack", "data_get_call", "data_get_transcript", "action_create_notion_page"],
    "triggers": ["recording.completed"],
    "actions": ["slack.post", "notion.page"]
  })"));
}

}  // namespace ql::test
