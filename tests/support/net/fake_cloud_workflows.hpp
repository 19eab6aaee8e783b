#pragma once
// The fake cloud's workflow capabilities as the series integrations dialog
// reads them: workflows on, creation keys supported, and every block a
// series automation to a Collection, a Slack channel or a Notion page needs.
//
//   GET /v3/rest/workflows/capabilities   {enabled, supportsCreationKey, blockTypes}
//
// Registered after the templates' routes (fake_cloud_templates.cpp), whose
// answer for the same route it replaces.

namespace ql::test {

class FakeCloud;

void serve_workflow_capabilities(FakeCloud& cloud);

}  // namespace ql::test
