import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { PartialReply } from "../shell/bridge";
import type { MeetingNotePrompt } from "../shell/hand-built-replies";
import { flush, memoryHost } from "../test/host";
import { MeetingNotePromptWindow, promptSubtitle } from "./meeting-note-prompt";

afterEach(() => vi.useRealTimers());

async function showPrompt(prompt: PartialReply<MeetingNotePrompt> | null = { title: "Weekly sync", app_name: "Zoom" }) {
  const host = memoryHost("meeting-prompt");
  host.handlePartial("get_active_meeting_note_prompt", () => prompt);
  host.handle("dismiss_meeting_note_prompt", () => null);
  render(<MeetingNotePromptWindow />);
  await act(flush);
  if (prompt) await screen.findByTestId("meeting-note-prompt");
  return host;
}

const dismissals = (host: ReturnType<typeof memoryHost>) => host.calls.filter((c) => c.cmd === "dismiss_meeting_note_prompt").length;

describe("meeting note prompt", () => {
  it.each([
    [{ title: "t", app_name: "Zoom", subtitle: "10:00" }, "Zoom · 10:00"],
    [{ title: "t", app_name: "Zoom" }, "Zoom"],
    [{ title: "t", subtitle: "10:00" }, "10:00"],
    [{ title: "t" }, "Meeting active"],
  ])("subtitle of %o is %s", (prompt, expected) => {
    expect(promptSubtitle(prompt)).toBe(expected);
  });

  it("hovering at 10 s left and leaving later resumes with 10 s, not 15", async () => {
    const host = await showPrompt();
    // The countdown restarts on an update, now on the test's clock.
    vi.useFakeTimers();
    await act(async () => host.deliver("meeting-note-prompt-updated", { title: "Weekly sync", app_name: "Zoom" }));
    expect(screen.getByText("Weekly sync")).toBeTruthy();
    await act(async () => vi.advanceTimersByTime(5_000));
    fireEvent.mouseEnter(screen.getByTestId("meeting-note-prompt"));
    await act(async () => vi.advanceTimersByTime(60_000));
    expect(dismissals(host)).toBe(0);
    fireEvent.mouseLeave(screen.getByTestId("meeting-note-prompt"));
    await act(async () => vi.advanceTimersByTime(9_900));
    expect(dismissals(host)).toBe(0);
    expect(screen.queryByText("Weekly sync")).not.toBeNull();
    await act(async () => vi.advanceTimersByTime(100));
    expect(dismissals(host)).toBe(1);
    expect(screen.queryByText("Weekly sync")).toBeNull();
  });

  it("an audio start intent leaves the prompt alone; a screen one removes it and tells the core", async () => {
    const host = await showPrompt();
    await act(async () => host.deliver("recording-start-intent", { captureMode: "audio", origin: "manual" }));
    expect(screen.queryByText("Weekly sync")).not.toBeNull();
    expect(dismissals(host)).toBe(0);
    await act(async () => host.deliver("recording-start-intent", { captureMode: "screen", origin: "manual" }));
    expect(screen.queryByText("Weekly sync")).toBeNull();
    expect(dismissals(host)).toBe(1);
  });

  it("\"Take notes\" dismisses the prompt even when the dashboard cannot open", async () => {
    const host = await showPrompt();
    host.handle("open_dashboard_window", () => {
      throw new Error("no dashboard");
    });
    await act(async () => fireEvent.click(screen.getByRole("button", { name: /Take notes/ })));
    await act(flush);
    expect(dismissals(host)).toBe(1);
    expect(screen.queryByText("Weekly sync")).toBeNull();
    expect(host.emitted.some((e) => e.event === "dashboard-focus-active-recording")).toBe(false);
  });

  it("an update replaces the prompt; the core's dismissal removes it", async () => {
    const host = await showPrompt(null);
    expect(screen.queryByTestId("meeting-note-prompt")).toBeNull();
    await act(async () => host.deliver("meeting-note-prompt-updated", { title: "Standup" }));
    expect(screen.getByText("Standup")).toBeTruthy();
    expect(screen.getByText("Meeting active")).toBeTruthy();
    await act(async () => host.deliver("meeting-note-prompt-dismissed", null));
    expect(screen.queryByText("Standup")).toBeNull();
  });
});
