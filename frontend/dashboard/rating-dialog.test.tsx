import { render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it } from "vitest";
import type { LocalRecording } from "../library/recordings/recording-model";
import { memoryHost } from "../test/host";
import { RatingDialog } from "./rating-dialog";

const unconfigured =
  "Feedback could not be delivered. Quillory: Quillory feedback delivery is not configured for this build; Slack: Slack feedback delivery is not configured for this build";
const timedOut = "Feedback could not be delivered. Quillory: Quillory feedback delivery timed out; Slack: Slack feedback delivery timed out";

describe("the rating after a recording", () => {
  it.each([
    [unconfigured, "Feedback cannot be sent from this build: it has no feedback address set up. Your message is still here to copy."],
    [timedOut, "Couldn't send your feedback. Check your connection and try again."],
  ])("a send failing with %j says %j", async (reply, shown) => {
    const host = memoryHost("dashboard");
    host.handle("send_feedback", () => {
      throw new Error(reply);
    });
    const recording = { id: "rec-1", title: "Standup" } as LocalRecording;
    render(<RatingDialog recording={recording} accountEmail={null} onClose={() => {}} />);
    await userEvent.click(screen.getByRole("radio", { name: "4 stars" }));
    await userEvent.click(screen.getByRole("button", { name: "Send Feedback" }));
    await waitFor(() => expect(screen.getByRole("alert").textContent).toBe(shown));
    expect(host.calls.filter((c) => c.cmd === "send_feedback")).toHaveLength(1);
  });
});
