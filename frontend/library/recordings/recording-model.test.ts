import { describe, expect, it } from "vitest";
import { createMemoryTransport, invokeThrough } from "../../shell/bridge";
import {
  windowGroups,
  asLocalRecording,
  cloudLinkMap,
  emptyFilters,
  formatDuration,
  groupByDay,
  indexRecordings,
  keepForScope,
  loadScope,
  meetingColor,
  noteExcerpt,
  passesFilters,
  sortRecordings,
  speakersOf,
  titleHighlight,
  transcriptExcerpt,
  type LocalRecording,
} from "./recording-model";

function rec(fields: Record<string, unknown>): LocalRecording {
  return asLocalRecording({ title: "", created_at: "2026-03-04T10:00:00Z", ...fields })!;
}

const local = (y: number, m: number, d: number, h = 12) => new Date(y, m, d, h).toISOString();

describe("recording rows", () => {
  it("reads untrusted rows: no id is no row, wrong types fall back", () => {
    expect(asLocalRecording({ title: "x" })).toBeNull();
    const r = rec({ id: "a", tags: ["t", 3], duration: "12", is_favorite: "yes", kind: "" });
    expect(r).toMatchObject({ tags: ["t"], duration: null, is_favorite: false, kind: "recording" });
  });

  it.each([
    ['["Ann", {"name": " Bob "}, {"name": ""}, {"email": "c@x"}]', ["Ann", "Bob"]],
    ["Ann, Bob ,", ["Ann", "Bob"]],
    ["[]", ["Me"]],
    [null, ["Me"]],
  ])("speakers of %j are %j", (attendees, speakers) => {
    expect(speakersOf({ event_attendees: attendees })).toEqual(speakers);
  });

  it("keeps each mode's rows: snippets only in snippet mode, every kind in a Collection, archive apart", () => {
    const rows = [
      rec({ id: "m" }),
      rec({ id: "s", capture_mode: "screen" }),
      rec({ id: "n", kind: "snippet" }),
      rec({ id: "a", is_archived: true }),
    ];
    const ids = (scope: Parameters<typeof keepForScope>[1]) => keepForScope(rows, scope).map((r) => r.id);
    expect(ids({ mode: "call", archive: false, folderId: null })).toEqual(["m"]);
    expect(ids({ mode: "screen", archive: false, folderId: null })).toEqual(["s"]);
    expect(ids({ mode: "snippet", archive: false, folderId: null })).toEqual(["n"]);
    expect(ids({ mode: "call", archive: false, folderId: "f1" })).toEqual(["m", "s", "n"]);
    expect(ids({ mode: "call", archive: true, folderId: null })).toEqual(["a"]);
  });

  it("loads archive mode as archived recordings and snippets, with the core's argument names", async () => {
    const core = createMemoryTransport();
    core.handlePartial("list_archived_recordings", () => [{ id: "a", is_archived: true, created_at: "" }]);
    core.handlePartial("list_snippets_by_date_range", () => [{ id: "n", kind: "snippet", is_archived: true }]);
    const rows = await loadScope(invokeThrough(core), { mode: "call", archive: true, folderId: null }, new Date("2026-03-04T00:00:00Z"));
    expect(rows.map((r) => r.id)).toEqual(["a", "n"]);
    expect(core.calls.map((c) => [c.cmd, c.args])).toEqual([
      ["list_archived_recordings", { limit: 100000, offset: 0 }],
      ["list_snippets_by_date_range", { start: "1970-01-01T00:00:00.000Z", end: "2026-03-04T00:00:00.000Z", limit: 100000 }],
    ]);
    // Not a list, which this core never answers: the read fails rather than showing an empty library.
    core.handle("get_favorite_recordings", () => ({ error: "x" }) as never);
    await expect(loadScope(invokeThrough(core), { mode: "favorites", archive: false, folderId: null })).rejects.toThrow();
  });
});

describe("filters and sorting", () => {
  const rows = indexRecordings([
    rec({ id: "standup", event_title: "Standup", tags: ["team"] }),
    rec({ id: "retro", event_title: "Retro" }),
    rec({ id: "plain", title: "Voice memo" }),
  ]);
  const pass = (patch: Partial<ReturnType<typeof emptyFilters>>, query = "", fullText: string[] = []) =>
    rows.filter((r) => passesFilters(r, { ...emptyFilters(), ...patch }, query, new Set(fullText))).map((r) => r.row.id);

  it("a meeting filter \"is not\" hides that meeting and keeps recordings without an event", () => {
    expect(pass({ meetings: new Set(["Standup"]) })).toEqual(["standup"]);
    expect(pass({ meetings: new Set(["Standup"]), meetingCondition: "is not" })).toEqual(["retro", "plain"]);
  });

  it("the Collection \"Recordings\" holds the recordings without a folder", () => {
    const items = indexRecordings([rec({ id: "loose" }), rec({ id: "filed", folder_id: "f1" })]);
    const ids = (folderId: string, folderCondition: "is" | "is not" = "is") =>
      items.filter((r) => passesFilters(r, { ...emptyFilters(), folderId, folderCondition }, "", new Set())).map((r) => r.row.id);
    expect(ids("__main_recordings__")).toEqual(["loose"]);
    expect(ids("f1")).toEqual(["filed"]);
    expect(ids("f1", "is not")).toEqual(["loose"]);
  });

  it("search matches title, event and speakers, or the core's full-text ids", () => {
    expect(pass({}, "  MEMO ")).toEqual(["plain"]);
    expect(pass({}, "me")).toEqual(["standup", "retro", "plain"]); // the speaker "Me"
    expect(pass({}, "budget", ["retro"])).toEqual(["retro"]);
    expect(pass({ types: new Set() })).toEqual([]);
  });

  it("sorts stably: equal keys keep the load order", () => {
    const items = indexRecordings([
      rec({ id: "b", title: "Same", duration: 5 }),
      rec({ id: "a", title: "Same", duration: 5 }),
      rec({ id: "c", title: "alpha", duration: null }),
    ]);
    expect(sortRecordings(items, "name", "asc").map((i) => i.row.id)).toEqual(["c", "b", "a"]);
    expect(sortRecordings(items, "duration", "desc").map((i) => i.row.id)).toEqual(["b", "a", "c"]);
  });
});

describe("day groups", () => {
  const now = new Date(2026, 2, 4, 15);
  it("heads today's and yesterday's rows; the year only for another year; an invalid date opens no group", () => {
    const items = indexRecordings([
      rec({ id: "1", created_at: local(2026, 2, 4, 9) }),
      rec({ id: "2", created_at: local(2026, 2, 4, 8) }),
      rec({ id: "bad", created_at: "" }),
      rec({ id: "3", created_at: local(2026, 2, 3) }),
      rec({ id: "4", created_at: local(2025, 11, 31) }),
    ]);
    const groups = groupByDay(items, true, now, "en-GB");
    expect(groups.map((g) => [g.heading, g.items.map((i) => i.row.id)])).toEqual([
      ["Today, 4 March", ["1", "2", "bad"]],
      ["Yesterday, 3 March", ["3"]],
      ["31 December 2025", ["4"]],
    ]);
    expect(groupByDay(items, false, now)).toHaveLength(1);
    expect(groupByDay(indexRecordings([rec({ id: "x", created_at: "" })]), true, now)[0].heading).toBeNull();
  });
});

describe("search excerpts", () => {
  it.each([
    ["[mic] we agreed on the budget", "Me: we agreed on the budget"],
    ["[Speaker 3] the budget is final", "Speaker 3: the budget is final"],
    ["[not_you] budget", "Speaker 2: budget"],
    ["[Dana] budget", "Dana: budget"],
    ["plain budget line", "Transcript: plain budget line"],
  ])("a transcript line %j gives %j", (line, excerpt) => {
    expect(transcriptExcerpt(`intro\n${line}\nlater budget`, "budget")).toBe(excerpt);
  });

  it("cuts long notes 24 characters before and 160 after the hit", () => {
    const notes = `${"a".repeat(30)}needle${"b".repeat(200)}`;
    expect(noteExcerpt(notes, "NEEDLE")).toBe(`Note: …${"a".repeat(24)}needle${"b".repeat(160)}…`);
    expect(noteExcerpt("nothing", "needle")).toBeNull();
  });

  it("highlights only at a word start", () => {
    expect(titleHighlight("Roadmap: map review", "map")).toEqual({ start: 9, end: 12 });
    expect(titleHighlight("Roadmap", "map")).toBeNull();
  });
});

describe("small pieces", () => {
  it("formats durations", () => {
    expect([formatDuration(5), formatDuration(65.9), formatDuration(3725), formatDuration(null)]).toEqual(["0:05", "1:05", "1:02:05", "0:00"]);
  });
  it("colours a meeting by its title's hash, within 1 … 8", () => {
    expect(meetingColor("")).toBe(1);
    expect(meetingColor("a")).toBe((97 % 8) + 1);
    for (const t of ["Standup", "Weekly sync with a very long title to overflow the hash"]) expect(meetingColor(t)).toBeGreaterThanOrEqual(1);
  });
  it("groups cloud links by local recording, without duplicates or blanks", () => {
    const map = cloudLinkMap([
      { localRecordingId: "a", cloudRecordingId: "1", source: "upload", syncStatus: "synced" },
      { localRecordingId: "a", cloudRecordingId: "1", source: "upload", syncStatus: "synced" },
      { localRecordingId: "a", cloudRecordingId: "2", source: "canonical_capture", syncStatus: "pending" },
      { localRecordingId: "b", cloudRecordingId: "", source: "upload", syncStatus: "synced" },
    ]);
    expect([...map]).toEqual([["a", ["1", "2"]]]);
  });
  it.each(["uploading", "processing", "error", "failed", ""])("counts an upload %s as not in the cloud: its recording is made before a byte is sent", (syncStatus) => {
    expect([...cloudLinkMap([{ localRecordingId: "a", cloudRecordingId: "1", source: "upload", syncStatus }])]).toEqual([]);
  });
});

describe("drawing only the rows in view", () => {
  // Two groups with headings (36 px): rows of 10 px; group A's rows span
  // 36 … 536, group B's heading 536 … 572 and its rows 572 … 1072.
  const groups = [
    { heading: "A", items: new Array(50).fill(0) },
    { heading: "B", items: new Array(50).fill(0) },
  ];
  it.each([
    ["the top of the list", 0, 100, 0, [{ from: 0, to: 7, before: 0, after: 430 }, { from: 0, to: 0, before: 0, after: 500 }]],
    ["the list starting 200 px down the view", -200, 300, 0, [{ from: 0, to: 7, before: 0, after: 430 }, { from: 0, to: 0, before: 0, after: 500 }]],
    ["across both groups", 500, 100, 0, [{ from: 46, to: 50, before: 460, after: 0 }, { from: 0, to: 3, before: 0, after: 470 }]],
    ["the end, with overscan", 1000, 200, 50, [{ from: 50, to: 50, before: 500, after: 0 }, { from: 37, to: 50, before: 370, after: 0 }]],
  ])("at %s", (_name, top, height, overscan, expected) => {
    expect(windowGroups(groups, 10, 36, top, height, overscan)).toEqual(expected);
  });

  it("draws everything while the view has no height", () => {
    expect(windowGroups(groups, 10, 36, 0, 0, 0)).toBeNull();
  });

  it("spacers and drawn rows always add up to the group's height", () => {
    for (const top of [-50, 0, 123, 537, 999, 5000]) {
      for (const w of windowGroups(groups, 10, 36, top, 240, 30)!) expect(w.before + (w.to - w.from) * 10 + w.after).toBe(500);
    }
  });
});
