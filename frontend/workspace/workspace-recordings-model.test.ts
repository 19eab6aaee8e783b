import { describe, expect, it } from "vitest";
import { asLocalRecording } from "../library/recordings/recording-model";
import { asCloudRecording, type RecordingEntry } from "./workspace-model";
import { compactSource } from "./workspace-recordings-table";
import { bulkHints, bulkReach, chooseOrder, collectionReachNote, isReadyEntry, liveState, orderEntries, reachNote, groupByDay } from "./workspace-recordings-model";

const NOW = Date.parse("2026-12-27T12:00:00Z");
const hours = (h: number) => new Date(NOW + h * 3_600_000).toISOString();

const cloud = (over: Record<string, unknown>) => asCloudRecording({ id: "c1", publicId: "p1", title: "Cloud call", ...over })!;
const cloudEntry = (key: string, over: Record<string, unknown> = {}): RecordingEntry => {
  const c = cloud({ id: key, publicId: `p-${key}`, ...over });
  return { key: `cloud:${key}`, local: null, cloud: c, cloudRecordingIds: [c.id], origin: "cloud", syncStatus: null };
};
const localEntry = (key: string, over: Record<string, unknown> = {}): RecordingEntry => ({
  key: `local:${key}`,
  local: asLocalRecording({ id: key, title: key, created_at: "2026-12-27T09:00:00Z", visited_at: "2026-12-27T09:00:00Z", ...over })!,
  cloud: null,
  cloudRecordingIds: [],
  origin: "local",
  syncStatus: null,
});

describe("whether a cloud recording is live", () => {
  it.each([
    ["recording bot, started an hour ago", { startedAt: hours(-1), status: { bot: "IN_CALL_RECORDING" } }, "recording"],
    ["waiting bot", { startedAt: hours(-1), status: { bot: "in_call_not_recording" } }, "waiting"],
    ["bot in the waiting room", { startedAt: hours(0.5), status: { bot: "in_waiting_room" } }, "joining"],
    ["joining bot", { startedAt: hours(-23), status: { bot: "joining_call" } }, "joining"],
    // Completed an hour ago: the bot's stale status no longer makes it live.
    ["completed, the bot still says recording", { startedAt: hours(-2), completedAt: hours(-1), status: { bot: "in_call_recording" } }, null],
    ["started more than a day ago", { startedAt: hours(-25), status: { bot: "in_call_recording" } }, null],
    ["starts two hours ahead, the bot joining", { startedAt: hours(2), status: { bot: "joining_call" } }, null],
    ["any other bot state", { startedAt: hours(-1), status: { bot: "done" } }, null],
    ["no start at all", { status: { bot: "in_call_recording" } }, null],
  ])("%s", (_, over, expected) => expect(liveState(cloud(over), NOW)).toBe(expected));

  it("takes the start from the calendar event when the recording has none of its own", () => {
    expect(liveState(cloud({ calendarEvent: { startTime: hours(-0.2), title: "Sync" }, status: { bot: "in_call_recording" } }), NOW)).toBe("recording");
    expect(liveState(cloud({ calendarEvent: { startTime: hours(3), title: "Sync" }, createdAt: hours(-0.1), status: { bot: "in_call_recording" } }), NOW)).toBeNull();
  });
});

describe("readiness", () => {
  it.each([
    ["a cloud recording with nothing yet", cloudEntry("a"), false],
    ["a cloud recording with a length", cloudEntry("b", { durationSeconds: 30 }), true],
    ["a cloud recording whose transcript is COMPLETE", cloudEntry("c", { status: { transcript: "COMPLETE" } }), true],
    ["a cloud recording with only an edited short summary", cloudEntry("d", { userEditShortSummary: "Agreed." }), true],
    ["a blank summary does not count", cloudEntry("e", { summary: "   " }), false],
    ["a live one", cloudEntry("f", { startedAt: hours(-0.1), status: { bot: "in_call_recording" } }), true],
    ["a local recording with a transcript", localEntry("g", { transcript: "hello" }), true],
    ["an empty local recording", localEntry("h"), false],
  ])("%s", (_, entry, ready) => expect(isReadyEntry(entry, NOW)).toBe(ready));
});

describe("ordering", () => {
  const a = cloudEntry("a", { title: "Budget", displayTs: "2026-12-20T10:00:00Z", durationSeconds: 60 });
  const b = cloudEntry("b", { title: "budget", displayTs: "2026-12-22T10:00:00Z", durationSeconds: 600 });
  const c = cloudEntry("c", { title: "Alpha", displayTs: "2026-12-21T10:00:00Z", durationSeconds: 300 });
  const live = cloudEntry("live", { title: "Zulu", startedAt: hours(-0.5), displayTs: "2026-12-01T10:00:00Z", status: { bot: "in_call_recording" } });

  it("puts equal names newest first, in either direction", () => {
    expect(orderEntries([a, c, b], { field: "name", descending: false }, { now: NOW }).map((e) => e.key)).toEqual(["cloud:c", "cloud:b", "cloud:a"]);
    expect(orderEntries([a, c, b], { field: "name", descending: true }, { now: NOW }).map((e) => e.key)).toEqual(["cloud:b", "cloud:a", "cloud:c"]);
  });

  it("keeps the merged order for newest first, unless something is promoted or live", () => {
    expect(orderEntries([a, c, b], { field: "created", descending: true }, { now: NOW }).map((e) => e.key)).toEqual(["cloud:a", "cloud:c", "cloud:b"]);
    expect(orderEntries([a, c, live, b], { field: "duration", descending: true }, { now: NOW }).map((e) => e.key)).toEqual(["cloud:live", "cloud:b", "cloud:c", "cloud:a"]);
    expect(orderEntries([a, c, live], { field: "created", descending: true }, { promoted: ["a"], now: NOW }).map((e) => e.key)).toEqual(["cloud:a", "cloud:live", "cloud:c"]);
  });

  it("flips the order in force and starts another in its own first direction", () => {
    expect(chooseOrder({ field: "created", descending: true }, "created")).toEqual({ field: "created", descending: false });
    expect(chooseOrder({ field: "created", descending: false }, "name")).toEqual({ field: "name", descending: false });
    expect(chooseOrder({ field: "name", descending: false }, "duration")).toEqual({ field: "duration", descending: true });
  });

  it("groups by local day and heads an undated entry 'Date unavailable'", () => {
    const today = cloudEntry("t", { displayTs: hours(-1) });
    const undated = localEntry("u", { created_at: "not a date" });
    expect(groupByDay([today, undated], null, NOW).map((g) => [g.label, g.entries.length])).toEqual([
      ["Today", 1],
      ["Date unavailable", 1],
    ]);
  });
});

describe("bulk actions on a selection", () => {
  const synced: RecordingEntry = { ...localEntry("s"), cloud: cloud({ id: "cs" }), cloudRecordingIds: ["cs"], origin: "synced", key: "cloud:cs" };
  const selection = [localEntry("one"), localEntry("two"), cloudEntry("three")];

  it("'Archive' on two local entries and one cloud entry applies to 2 of 3 selected", () => {
    const reach = bulkReach("archive", selection);
    expect(reach.map((e) => e.key)).toEqual(["local:one", "local:two"]);
    expect(reachNote(reach.length, selection.length)).toBe("Applies to 2 of 3 selected");
    expect(reachNote(bulkReach("refresh", selection).length, 3)).toBe("Applies to 1 of 3 selected");
    expect(reachNote(bulkReach("ask", selection).length, 3)).toBeNull();
  });

  it("explains why Collections take only part of a selection", () => {
    const both = { hosted: true, local: true };
    expect(collectionReachNote(selection, "PC", both)).toBe("Cloud and local recordings go to different Collections");
    expect(collectionReachNote([synced, synced], "PC", both)).toBeNull();
    // Signed out only the folders on this device are offered.
    expect(collectionReachNote([cloudEntry("x"), synced, cloudEntry("y")], "PC", { hosted: false, local: true })).toBe("Applies to 1 of 3 selected — local Collections take recordings on this PC");
    expect(collectionReachNote(selection, "PC", { hosted: true, local: false })).toBe("Applies to 1 of 3 selected — hosted Collections take cloud recordings");
  });

  it("hints with 'it' for one and 'them' for several, naming where they can go", () => {
    expect(bulkHints([localEntry("one")])).toEqual(["Drag it to a Personal Collection, or upload by dragging it", "to a hosted Collection. Drop it into the chat to ask about it."]);
    expect(bulkHints([synced, synced])).toEqual(["Drag them to a Personal or hosted Collection.", "Drop them into the chat to ask about them."]);
    expect(bulkHints([cloudEntry("x"), localEntry("y")])[0]).toBe("Drag them to a hosted Collection.");
  });
});

describe("the table's Source column", () => {
  const base = { origin: true, created: true, company: true, speakers: true, summary: false, meeting: false, tags: false };
  it.each([
    ["the default columns on a wide window", base, 900, false],
    ["the default columns on a narrow window", base, 600, true],
    ["all seven columns however wide", { ...base, summary: true, meeting: true, tags: true }, 4000, true],
  ])("%s", (_, columns, width, compact) => expect(compactSource(columns, width)).toBe(compact));
});
