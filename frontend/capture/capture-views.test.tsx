import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { createMemoryTransport, installTransport, type MemoryTransport } from "../shell/bridge";
import { calendarEvent } from "../test/replies";
import { useCalendar } from "./use-calendar";
import { upsertEntry, useCloudLiveTranscript, type CloudLiveEntry } from "./use-cloud-live-transcript";

let core: MemoryTransport;
beforeEach(() => {
  localStorage.clear();
  core = createMemoryTransport();
  installTransport(core);
});
afterEach(() => installTransport(null));
const calls = (cmd: string) => core.calls.filter((c) => c.cmd === cmd);
const MEETING = calendarEvent({ id: "m1", title: "Planning", meetingUrl: "https://meet.example/m1" });

describe("useCalendar", () => {
  // This core reads no calendars and answers empty lists; the hook is kept
  // for a core that reads them, whose lists have the same types.
  function grantedCalendar() {
    core.handle("set_calendar_disconnected", () => null);
    core.handle("check_calendar_permission", () => "granted");
    core.handle("get_calendars", () => [
      { id: "work", title: "Work", color: [1, 2, 3], isSubscribed: false, allowsModifications: true },
      { id: "home", title: "Home", color: [1, 2, 3], isSubscribed: false, allowsModifications: true },
    ]);
    core.handle("get_upcoming_meetings", () => [MEETING]);
  }

  it("a stored empty selection shows no meetings and never asks the core for them", async () => {
    grantedCalendar();
    localStorage.setItem("ql-selected-calendars", "[]");
    const { result } = renderHook(() => useCalendar({ refreshInterval: 0 }));
    await act(async () => {});
    await act(async () => window.dispatchEvent(new Event("focus")));
    expect(result.current).toMatchObject({ loading: false, meetings: [], error: null, selectedCalendarIds: [] });
    expect(calls("get_calendars")).toHaveLength(1);
    expect(calls("get_upcoming_meetings")).toHaveLength(0);
  });

  it("a first load without a stored selection selects and stores every calendar, then asks for their meetings", async () => {
    grantedCalendar();
    const { result } = renderHook(() => useCalendar({ refreshInterval: 0 }));
    await act(async () => {});
    expect(result.current.selectedCalendarIds).toEqual(["work", "home"]);
    expect(JSON.parse(localStorage.getItem("ql-selected-calendars")!)).toEqual(["work", "home"]);
    expect(calls("get_upcoming_meetings")[0]!.args).toMatchObject({ hoursAhead: 48, videoOnly: true, calendarIds: ["work", "home"] });
    expect(result.current.meetings).toEqual([MEETING]);
  });
});

describe("the cloud live transcript", () => {
  const entry = (id: string, t: string): CloudLiveEntry => ({ id, text: t, speakerName: null, timestampSeconds: 0 });

  it.each([
    ["a partial never replaces a final", { revision: 1, isFinal: true }, { revision: 2, isFinal: false }, "old"],
    ["a lower revision never replaces a higher", { revision: 3, isFinal: false }, { revision: 2, isFinal: true }, "old"],
    ["a higher revision replaces", { revision: 1, isFinal: false }, { revision: 2, isFinal: false }, "new"],
    ["a final of the same revision replaces its partial", { revision: 2, isFinal: false }, { revision: 2, isFinal: true }, "new"],
  ])("%s", (_name, first, second, kept) => {
    const revisions = new Map<string, { revision: number; isFinal: boolean }>();
    let list = upsertEntry([entry("a", "first line")], revisions, entry("k", "old"), first);
    list = upsertEntry(list, revisions, entry("k", "new"), second);
    expect(list.map((e) => e.text)).toEqual(["first line", kept]);
  });

  it("shows on-device lines until the first bot line, which replaces them, and stops its stream on close", async () => {
    core.handle("stream_quillory_cloud_transcript", () => new Promise(() => {}));
    core.handle("stop_quillory_cloud_transcript", () => null);
    const { result, unmount } = renderHook(() => useCloudLiveTranscript("pub-1", "home", true, "rec-1"));
    await act(async () => {});
    const subscriptionId = calls("stream_quillory_cloud_transcript")[0]!.args.subscriptionId as string;
    await act(async () => core.deliver("transcript", { recording_id: "rec-1", source: "mic", text: "hello", is_final: true }));
    expect(result.current).toMatchObject({ source: "local", entries: [{ id: "local:mic:0", text: "hello", speakerName: "This PC" }] });
    const bot = (fields: Record<string, unknown>) => core.deliver("cloud-live-transcript", { recording_id: subscriptionId, cloud_recording_id: "pub-1", ...fields });
    await act(async () => bot({ utterance_key: "u1", revision: 1, text: "from the bot", is_final: true, speaker_name: "Ana", start: 3 }));
    await act(async () => core.deliver("transcript", { recording_id: "rec-1", source: "mic", text: "ignored now", is_final: true }));
    expect(result.current).toMatchObject({ source: "bot", entries: [{ id: "u1", text: "from the bot", speakerName: "Ana", timestampSeconds: 3 }] });
    unmount();
    expect(calls("stop_quillory_cloud_transcript").map((c) => c.args)).toEqual([{ subscriptionId }]);
  });
});
