import { act, fireEvent, render, screen } from "@testing-library/react";
import { Toaster } from "sonner";
import { describe, expect, it } from "vitest";
import { flush, memoryHost } from "../../test/host";
import {
  asNotionConfig,
  asNotionConnections,
  asNotionPages,
  attendeeNames,
  buildNotionExportMarkdown,
  effectiveConnection,
  exportDuration,
  isNotionPageReference,
  pageUrlOf,
  splitHeading,
  type NotionConnection,
  type NotionExportInput,
} from "./notion-model";
import { NotionBlock } from "./notion-settings";
import { savedToast, VIDEO_DEFAULTS, VideoRecordingBlock } from "./video-recording-settings";

describe("the exported Notion page", () => {
  it.each<[number, string]>([
    [3725, "1h 2m 5s"],
    [60, "1m"],
    [3600, "1h"],
    [3601, "1h 1s"],
    [59.6, "1m"],
    [0.4, "0s"],
    [45, "45s"],
  ])("a duration of %s s is written %j", (seconds, text) => {
    expect(exportDuration(seconds)).toBe(text);
  });

  const base: NotionExportInput = {
    recording: {
      id: "rec-1",
      created_at: "2026-03-04T10:00:00Z",
      duration: 3725,
      kind: "recording",
      event_title: "Roadmap review",
      event_attendees: JSON.stringify([{ name: " Ann Lee " }, "Bo", { email: "x@y" }, ""]),
      meeting_url: "https://meet.example/abc",
    },
    notes: "# My notes\n\nAgreed on Q3.",
    transcript: "  first line \r\n\r\n second line ",
    summary: "   ",
    summaryType: "summary",
    includeNotes: true,
    includeSummary: true,
    includeTranscript: true,
    cloudUrl: "https://app.quillory.com/calls/42",
    formatTime: (v) => `<${v}>`,
  };

  it("writes metadata, notes and transcript, and leaves out an empty summary", () => {
    expect(buildNotionExportMarkdown(base)).toBe(
      [
        "## Metadata",
        "",
        "- Recording ID: `rec-1`",
        "- Recorded: <2026-03-04T10:00:00Z>",
        "- Duration: 1h 2m 5s",
        "- Type: recording",
        "- Calendar Event: Roadmap review",
        "- Attendees: Ann Lee, Bo",
        "- Meeting URL: https://meet.example/abc",
        "- Quillory Call: [Open call](https://app.quillory.com/calls/42)",
        "",
        "## Notes",
        "",
        "Agreed on Q3.",
        "",
        "## Transcript",
        "",
        "- first line",
        "- second line",
      ].join("\n"),
    );
  });

  it.each<[string | null, string, string | null]>([
    ["# Key points\n\n- a\n- b", "summary", "## Key points\n\n- a\n- b"],
    ["- a\n- b", "action_items", "## Action Items\n\n- a\n- b"],
    ["- a", "summary", "## Summary\n\n- a"],
    // A heading alone is the body.
    ["# Only a heading", "summary", "## Summary\n\n# Only a heading"],
    ["", "summary", null],
    [null, "summary", null],
  ])("summary %j of type %s", (summary, summaryType, section) => {
    const text = buildNotionExportMarkdown({ ...base, summary, summaryType, includeNotes: false, includeTranscript: false });
    const after = text.split("\n\n## ").slice(1).map((s) => `## ${s}`);
    expect(after).toEqual(section ? [section] : []);
  });

  it("leaves out what is not included, and the duration when there is none", () => {
    const text = buildNotionExportMarkdown({ ...base, recording: { id: "r", duration: 0 }, summary: "x", includeNotes: false, includeSummary: false, includeTranscript: false, cloudUrl: null });
    expect(text).toBe("## Metadata\n\n- Recording ID: `r`");
  });

  it.each<[unknown, string[]]>([
    ['[{"name":"Ann"},"Bo"]', ["Ann", "Bo"]],
    ["Ann, Bo ,, ", ["Ann", "Bo"]],
    ['{"name":"Ann"}', []],
    [null, []],
  ])("attendees of %j", (value, names) => {
    expect(attendeeNames(value)).toEqual(names);
  });

  it("takes a leading heading off a body", () => {
    expect(splitHeading("\r\n# Title\r\n\r\nbody  ")).toEqual({ heading: "Title", body: "body" });
  });
});

describe("Notion pages and connections", () => {
  it("what Notion relays without an identifier is left out, and a setting it leaves out keeps its default", () => {
    expect(
      asNotionConnections([
        { id: 0, name: "zero", is_active: true },
        { id: 1.5, name: "fraction", is_active: true },
        { name: "none", is_active: true },
        { id: 3, name: "Main", workspace_name: null, is_active: true, status: "active" },
      ]),
    ).toEqual([{ id: 3, name: "Main", workspaceName: "", isActive: true, status: "active" }]);
    expect(asNotionPages([{ title: "no id" }, { id: "p1", title: "Plan", icon_emoji: "", url: "https://www.notion.so/p1", last_edited_time: null }])).toEqual([
      { id: "p1", title: "Plan", iconEmoji: null, lastEditedTime: null, url: "https://www.notion.so/p1" },
    ]);
    expect(asNotionConfig({ default_connection_id: -1, include_summary: false })).toEqual({
      defaultConnectionId: null,
      defaultParentPageId: null,
      defaultParentPageTitle: null,
      includeNotes: true,
      includeSummary: false,
      includeTranscript: true,
      useDefaultExport: true,
    });
    expect(asNotionConfig(null)).toBeNull();
    expect([pageUrlOf({ page_id: "p", page_url: "https://www.notion.so/p" }), pageUrlOf({ page_id: "p", page_url: "" }), pageUrlOf({ page_id: "p" })]).toEqual(["https://www.notion.so/p", null, null]);
  });

  it.each<[string, boolean]>([
    ["0123456789abcdef0123456789ABCDEF", true],
    ["  https://www.notion.so/Team-Plan-0123456789abcdef0123456789abcdef ", true],
    ["01234567-89ab-cdef-0123-456789abcdef", true],
    ["https://acme.NOTION.SITE/page", true],
    ["notion.so", false],
    ["roadmap", false],
    ["0123456789abcdef", false],
  ])("%j names a Notion page: %s", (text, yes) => {
    expect(isNotionPageReference(text)).toBe(yes);
  });

  const conn = (id: number, isActive: boolean): NotionConnection => ({ id, name: `Conn ${id}`, workspaceName: `WS ${id}`, isActive, status: isActive ? "active" : "inactive" });
  it.each<[number | null, number | null]>([
    [2, 2],
    [1, 2],
    [null, 2],
    [99, 2],
  ])("saved default %j makes %j effective", (saved, effective) => {
    expect(effectiveConnection([conn(1, false), conn(2, true), conn(3, true)], saved)?.id ?? null).toBe(effective);
  });

  it("an inactive saved default shows the first active connection in the picker", async () => {
    const host = memoryHost("dashboard");
    host.handlePartial("get_notion_config_status", () => ({
      default_connection_id: 1,
      default_parent_page_id: null,
      default_parent_page_title: null,
      include_notes: true,
      include_summary: false,
      include_transcript: true,
      use_default_export: true,
    }));
    host.handlePartial("list_notion_connections", () => [
      { id: 1, name: "Old", workspace_name: "Old team", is_active: false, status: "disabled" },
      { id: 2, name: "Main", workspace_name: "Main team", is_active: true, status: "active" },
    ]);
    render(<NotionBlock />);
    await act(flush);
    await act(flush);
    expect(screen.getByRole("button", { name: "Default connection" }).textContent).toBe("Main team");
    expect(screen.getByRole("switch", { name: "Include summary" }).getAttribute("aria-checked")).toBe("false");
  });

  it("a core without Notion shows its error in the block with Retry", async () => {
    const host = memoryHost("dashboard");
    host.handle("get_notion_config_status", () => {
      throw new Error("Notion export is not available yet");
    });
    render(
      <>
        <NotionBlock />
        <Toaster />
      </>,
    );
    await act(flush);
    await act(flush);
    expect(screen.getByText("Couldn’t load Notion settings")).toBeTruthy();
    expect(screen.getAllByText("Notion export is not available yet").length).toBeGreaterThan(0);
    expect(screen.getByRole("button", { name: "Retry" })).toBeTruthy();
    expect(host.calls.filter((c) => c.cmd === "get_notion_config_status").length).toBe(1);
    fireEvent.click(screen.getByRole("button", { name: "Retry" }));
    await act(flush);
    expect(host.calls.filter((c) => c.cmd === "get_notion_config_status").length).toBe(2);
  });
});

describe("video meeting recording", () => {
  it.each<[Partial<typeof VIDEO_DEFAULTS>, Partial<typeof VIDEO_DEFAULTS>, string]>([
    [{ enabled: false }, { enabled: true }, "Video meeting recording enabled"],
    [{ enabled: true }, { enabled: false }, "Video meeting recording disabled"],
    [{ enabled: true, mode: "video" }, { enabled: true, mode: "audio_only" }, "Capture mode set to Audio only"],
    [{ enabled: true }, { enabled: true, standbyTakeoverEnabled: false }, "Video meeting recording settings updated"],
  ])("%j to %j says %j", (before, after, text) => {
    expect(savedToast({ ...VIDEO_DEFAULTS, ...before }, { ...VIDEO_DEFAULTS, ...after })).toBe(text);
  });

  it("a failed read of the video recorder's settings is said in the block and toasted", async () => {
    const failure = "the command did not answer in time";
    const host = memoryHost("dashboard");
    host.handle("get_dazize_desktop_recording_settings", () => {
      throw new Error(failure);
    });
    host.handlePartial("get_dazize_desktop_recording_status", () => ({ authenticated: true, message: "", apiUrl: "", supportsVideo: true, supportsAudioOnly: true }));
    render(
      <>
        <Toaster />
        <VideoRecordingBlock />
      </>,
    );
    for (let i = 0; i < 3; i++) await act(flush);
    expect(screen.getAllByText(failure).length).toBeGreaterThan(0);
    expect(screen.getByText("Video meeting recording is unavailable")).toBeTruthy();
    expect(screen.queryByText("Failed to load video meeting recording settings")).not.toBeNull();
  });

  it("signed out, the switch stays closed and says why", async () => {
    const host = memoryHost("dashboard");
    host.handle("get_dazize_desktop_recording_settings", () => VIDEO_DEFAULTS);
    host.handlePartial("get_dazize_desktop_recording_status", () => ({ authenticated: false, message: "Sign in first", apiUrl: "", supportsVideo: true, supportsAudioOnly: true }));
    render(<VideoRecordingBlock />);
    await act(flush);
    await act(flush);
    const toggle = screen.getByRole("switch", { name: "Enable video meeting recording" }) as HTMLButtonElement;
    expect(toggle.disabled).toBe(true);
    fireEvent.click(toggle);
    expect(host.calls.some((c) => c.cmd === "set_dazize_desktop_recording_settings")).toBe(false);
    expect(screen.getByText("Sign in to Quillory to enable video meeting recording.")).toBeTruthy();
  });

  it("a saved change is announced to the other windows; a refused one goes back", async () => {
    const host = memoryHost("dashboard");
    host.handle("get_dazize_desktop_recording_settings", () => ({ ...VIDEO_DEFAULTS, enabled: true }));
    host.handlePartial("get_dazize_desktop_recording_status", () => ({ authenticated: true, message: "Ready", apiUrl: "https://x", supportsVideo: true, supportsAudioOnly: true }));
    let refuse = false;
    host.handle("set_dazize_desktop_recording_settings", () => {
      if (refuse) throw new Error("bridge down");
      return null;
    });
    render(
      <>
        <VideoRecordingBlock />
        <Toaster />
      </>,
    );
    await act(flush);
    await act(flush);
    fireEvent.click(screen.getByRole("switch", { name: "Take over team recordings automatically" }));
    await act(flush);
    expect(host.emitted).toContainEqual({ event: "dazize-desktop-recording-settings-changed", payload: { ...VIDEO_DEFAULTS, enabled: true, standbyTakeoverEnabled: false } });
    refuse = true;
    fireEvent.click(screen.getByRole("switch", { name: "Take over team recordings automatically" }));
    expect(await screen.findByText("Failed to update video meeting recording settings")).toBeTruthy();
    expect(screen.getByRole("switch", { name: "Take over team recordings automatically" }).getAttribute("aria-checked")).toBe("false");
  });
});
