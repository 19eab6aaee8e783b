import { describe, expect, it } from "vitest";
import { feedbackFailureText } from "./feedback-dialog";

describe("a failed feedback send", () => {
  it("asks for a retry only when a route exists", () => {
    const noRoute = "Feedback cannot be sent from this build: it has no feedback address set up. Your message is still here to copy.";
    const retry = "Failed to send feedback. Please try again.";
    const cases: [string, string][] = [
      [
        "Feedback could not be delivered. Quillory: Quillory feedback delivery is not configured for this build; Slack: Slack feedback delivery is not configured for this build",
        noRoute,
      ],
      ["Feedback could not be delivered. Quillory: Not authenticated; Slack: Slack feedback delivery is not configured for this build", noRoute],
      ["Feedback could not be delivered. Quillory: Quillory feedback delivery timed out; Slack: Slack feedback delivery is not configured for this build", retry],
      ["Feedback could not be delivered. Quillory: Not authenticated; Slack: error sending request for url (https://hooks.example/x)", retry],
      ["the command did not answer in time", retry],
    ];
    for (const [error, text] of cases) expect(feedbackFailureText(error), error).toBe(text);
  });
});
