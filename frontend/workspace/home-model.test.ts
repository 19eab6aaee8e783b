import { describe, expect, it } from "vitest";
import { invoke } from "../shell/bridge";
import { memoryHost } from "../test/host";
import { asCloudRecording, mergeRecordings } from "./workspace-model";
import { asUpcomingEvent, asUpcomingEvents, joinable, loadUpcomingEvents, matchEvent, MeetingBotSender, stillUpcoming, timeBadge, type UpcomingEvent } from "./home-model";

const NOW = Date.parse("2026-12-27T12:00:00Z");
const at = (minutes: number) => new Date(NOW + minutes * 60_000).toISOString();
const event = (fields: Record<string, unknown>): UpcomingEvent => asUpcomingEvent({ id: "4201", title: "Design review", startTime: at(0), endTime: at(30), ...fields })!;

describe("upcoming events", () => {
  it.each<[string, number, number, string | null, boolean]>([
    ["ended 4 minutes ago, started an hour ago", -60, -4, "Live now", true],
    ["ended 6 minutes ago", -60, -6, null, false],
    ["under way", -10, 20, "Live now", true],
    ["starting in 30 minutes", 30, 60, "In 30 min", true],
    ["starting in 90 minutes", 90, 120, null, true],
  ])("an event %s", (_name, start, end, badge, shown) => {
    const e = event({ startTime: at(start), endTime: at(end) });
    expect(timeBadge(e, NOW)).toBe(badge);
    expect(stillUpcoming(e, NOW)).toBe(shown);
  });

  it("reads every page, merged by id, and refuses a page that repeats the last", async () => {
    const pages = [
      { authenticated: true, events: [{ id: "1", title: " ", startTime: at(10), endTime: at(20) }], hasMore: true },
      { authenticated: true, events: [{ id: "2", title: "Later", startTime: at(5), endTime: at(20) }, { id: "old", startTime: at(-100), endTime: at(-50) }], hasMore: false },
    ];
    const host = memoryHost();
    const asked: object[] = [];
    host.handlePartial("list_quillory_upcoming_events", (args) => (asked.push(args.request), pages[asked.length - 1]!));
    const list = await loadUpcomingEvents(invoke, {}, NOW);
    if (list === "signed-out") throw new Error("read as signed out");
    expect(asUpcomingEvents(list).map((e) => [e.id, e.title])).toEqual([["2", "Later"], ["1", "Untitled meeting"]]);
    expect(asked[0]).toMatchObject({ page: 1, pageSize: 100, start: at(-120), end: new Date(NOW + 30 * 86_400_000).toISOString() });

    const stuck = { authenticated: true, events: [{ id: "1", startTime: at(10), endTime: at(20) }], hasMore: true };
    host.handlePartial("list_quillory_upcoming_events", () => stuck);
    await expect(loadUpcomingEvents(invoke, {}, NOW)).rejects.toThrow("Quillory upcoming meeting pagination did not advance");
  });

  it("opens only web meeting links", () => {
    expect([joinable("https://meet.example/x"), joinable("http://x.example"), joinable("javascript:alert(1)"), joinable("file:///etc/passwd"), joinable(null)]).toEqual([true, true, false, false, false]);
  });
});

describe("matching an event to its recording", () => {
  const card = (id: string, title: string, startedAt: string, calendarEvent?: Record<string, unknown>) => asCloudRecording({ id, publicId: `p${id}`, title, displayTs: startedAt, ...(calendarEvent ? { calendarEvent } : {}) })!;

  it("takes the recording of the same calendar event", () => {
    const entries = mergeRecordings([], [card("1", "Other", at(-3000), { id: "4201" }), card("2", "Design review", at(0))], []);
    expect(matchEvent(event({}), entries)?.cloud?.id).toBe("1");
  });

  it("takes the single recording of the same minute and title, and none when two share them", () => {
    const one = mergeRecordings([], [card("1", "design  REVIEW", at(0)), card("2", "Design review", at(60))], []);
    expect(matchEvent(event({}), one)?.cloud?.id).toBe("1");
    const two = mergeRecordings([], [card("1", "Design review", at(0)), card("2", "Design review", new Date(NOW + 20_000).toISOString())], []);
    expect(matchEvent(event({}), two)).toBeNull();
  });
});

describe("sending the meeting bot", () => {
  const sender = (notifyFails = false) => {
    const host = memoryHost();
    host.handlePartial("send_quillory_bot", () => ({ authenticated: true, success: true, recordingId: "900", recordingPublicId: "p900" }));
    host.handle("notify_quillory_bot_sent", () => {
      if (notifyFails) throw new Error("no claim");
      return null;
    });
    const bot = new MeetingBotSender(invoke, () => ({ workspaceId: "1" }));
    return { bot, calls: () => host.calls.map((c) => [c.cmd, c.args]) };
  };

  it("sends one request for the same link sent twice, and says it is already joining", async () => {
    const { bot, calls } = sender();
    const first = await bot.send("https://Meet.Example/abc#join", null, () => {});
    const second = await bot.send("  https://meet.example/abc ", null, () => {});
    expect(first.kind).toBe("sent");
    expect(second).toEqual({ kind: "already", reference: { recordingId: "900", recordingPublicId: "p900" } });
    expect(calls().filter(([c]) => c === "send_quillory_bot")).toHaveLength(1);
  });

  it("links the bot to the local recording being made, and reports a failed link without failing the send", async () => {
    const { bot, calls } = sender(true);
    const failures: unknown[] = [];
    const outcome = await bot.send("https://meet.example/abc", "local-7", (e) => failures.push(e));
    expect(outcome.kind).toBe("sent");
    expect(calls()[1]).toEqual(["notify_quillory_bot_sent", { request: { joinUrl: "https://meet.example/abc", localRecordingId: "local-7" } }]);
    expect(failures).toHaveLength(1);
  });

  it("fails with the service's message and lets the link be sent again", async () => {
    let n = 0;
    memoryHost().handlePartial("send_quillory_bot", () => (++n === 1 ? { authenticated: true, success: false, message: "That link is not supported" } : { authenticated: true, success: true }));
    const bot = new MeetingBotSender(invoke, () => ({}));
    await expect(bot.send("https://meet.example/x", null, () => {})).rejects.toThrow("That link is not supported");
    expect((await bot.send("https://meet.example/x", null, () => {})).kind).toBe("sent");
  });
});
