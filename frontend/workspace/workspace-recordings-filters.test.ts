import { describe, expect, it } from "vitest";
import { asLocalRecording } from "../library/recordings/recording-model";
import { dayOf } from "../library/filters/filter-model";
import { asCloudRecording, mergeRecordings, type RecordingEntry } from "./workspace-model";
import { chipOptions, emptyChipFilters, passesChips, type ChipFilters } from "./workspace-recordings-filters";

// Three entries: a synced one whose two sides disagree on meeting and tags,
// a cloud-only one with a named attendee, and a local-only one with no event.
const local = (id: string, over: Record<string, unknown>) => asLocalRecording({ id, title: id, created_at: "2026-12-20T10:00:00", visited_at: "2026-12-20T10:00:00", ...over })!;
const cloud = (id: string, over: Record<string, unknown>) => asCloudRecording({ id, publicId: `p-${id}`, title: `cloud ${id}`, ...over })!;
const entries: RecordingEntry[] = mergeRecordings(
  [local("synced", { event_title: "Local standup", tags: ["local-tag"], event_attendees: '["Zoe"]' }), local("here", { tags: ["beta"], created_at: "2026-12-22T23:30:00" })],
  [
    cloud("301", { displayTs: "2026-12-21T09:00:00", calendarEvent: { title: "Weekly sync" }, tags: [{ name: "alpha" }], attendees: [{ id: "a1", person: { id: "pp1", firstName: "Ann", lastName: "Lee" } }] }),
    cloud("302", { displayTs: "2026-12-18T09:00:00", calendarEvent: { title: "Customer call" }, tags: [{ name: "beta" }, { name: "alpha" }], attendees: [{ id: "a2", speaker: 2 }] }),
  ],
  [{ localRecordingId: "synced", cloudRecordingId: "301", partNumber: 1, syncStatus: "synced" }],
);
const keysOf = (f: Partial<ChipFilters>) => entries.filter((e) => passesChips(e, { ...emptyChipFilters(), ...f })).map((e) => e.key).sort();
const synced = entries.find((e) => e.local?.id === "synced")!.key;
const cloudOnly = entries.find((e) => e.cloud?.id === "302")!.key;
const localOnly = entries.find((e) => e.local?.id === "here")!.key;
const day = (iso: string) => dayOf(new Date(iso));

describe("the workspace list's filter chips", () => {
  it.each<[string, Partial<ChipFilters>, string[]]>([
    ["no chip keeps everything", {}, [synced, cloudOnly, localOnly]],
    // The cloud's calendar event names a synced recording's meeting, not the local title.
    ["meeting is the cloud event's title", { meetings: new Set(["Weekly sync"]) }, [synced]],
    ["meeting is the local title of a synced entry: no match", { meetings: new Set(["Local standup"]) }, []],
    ["meeting is not: recordings without any event stay", { meetings: new Set(["Weekly sync"]), meetingCondition: "is not" }, [cloudOnly, localOnly]],
    ["speakers: a person's full name", { speakers: new Set(["Ann Lee"]) }, [synced]],
    ["speakers: an unassigned speaker by number", { speakers: new Set(["Speaker 2"]) }, [cloudOnly]],
    ["speakers: a local recording without attendees is 'Me'", { speakers: new Set(["Me"]) }, [localOnly]],
    ["tags: any chosen tag", { tags: new Set(["beta"]) }, [cloudOnly, localOnly]],
    ["tags: a synced entry shows its cloud tags", { tags: new Set(["local-tag"]) }, []],
    ["tags is not", { tags: new Set(["alpha"]), tagCondition: "is not" }, [localOnly]],
    ["date: whole days, the last one to its end", { date: { start: day("2026-12-21T00:00:00"), end: day("2026-12-22T00:00:00") } }, [synced, localOnly]],
    ["date is not", { date: { start: day("2026-12-18T12:00:00"), end: day("2026-12-18T12:00:00") }, dateCondition: "is not" }, [synced, localOnly]],
    ["chips add up", { tags: new Set(["alpha"]), speakers: new Set(["Speaker 2"]) }, [cloudOnly]],
  ])("%s", (_name, filters, expected) => {
    expect(keysOf(filters)).toEqual([...expected].sort());
  });

  it("offers the meetings in list order and the speakers and tags sorted, each once", () => {
    expect(chipOptions(entries)).toEqual({
      meetings: ["Weekly sync", "Customer call"],
      speakers: ["Ann Lee", "Me", "Speaker 2"],
      tags: ["alpha", "beta"],
    });
  });
});
