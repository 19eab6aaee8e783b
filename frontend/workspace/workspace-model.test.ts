import { describe, expect, it } from "vitest";
import { asLocalRecording, type LocalRecording } from "../library/recordings/recording-model";
import { asCloudRecording, durationText, isWebUrl, mergeRecordings, parseCloudTime, RecentMemberships, type CloudRecording, type RecordingLink } from "./workspace-model";

const local = (id: string, created: string): LocalRecording => asLocalRecording({ id, title: id, created_at: created, visited_at: created })!;
const cloud = (id: string, displayTs: string, publicId = `pub-${id}`): CloudRecording => asCloudRecording({ id, publicId, title: `cloud ${id}`, displayTs })!;
const link = (localRecordingId: string, cloudRecordingId: string, partNumber: number): RecordingLink => ({ localRecordingId, cloudRecordingId, partNumber, syncStatus: "synced" });

describe("merging local recordings with their cloud copies", () => {
  it("shows a split upload of three parts as one synced entry with the parts in part order", () => {
    const entries = mergeRecordings(
      [local("L", "2026-12-20T10:00:00Z")],
      [cloud("303", "2026-12-20T10:20:00Z"), cloud("301", "2026-12-20T10:00:00Z"), cloud("302", "2026-12-20T10:10:00Z")],
      // Out of order, and the third part named by its public id.
      [link("L", "302", 2), link("L", "pub-303", 3), link("L", "301", 1)],
    );
    expect(entries).toHaveLength(1);
    expect(entries[0]).toMatchObject({ key: "cloud:pub-301", origin: "synced", cloudRecordingIds: ["301", "302", "303"] });
    expect(entries[0]!.local?.id).toBe("L");
  });

  it("keeps cloud-only and local-only entries apart, newest first, and a linked local row whose cloud copy is unknown as synced", () => {
    const entries = mergeRecordings(
      [local("old", "2026-12-01T09:00:00Z"), local("linked", "2026-12-23T09:00:00Z")],
      [cloud("9", "2026-12-22T09:00:00")],
      [link("linked", "elsewhere", 1)],
    );
    expect(entries.map((e) => [e.key, e.origin])).toEqual([
      ["local:linked", "synced"],
      ["cloud:pub-9", "cloud"],
      ["local:old", "local"],
    ]);
  });

  it.each(["uploading", "processing", "error", "failed"])("shows an upload %s as this device's recording, never synced, and hides its empty cloud copy", (syncStatus) => {
    const unfinished: RecordingLink = { localRecordingId: "L", cloudRecordingId: "7", partNumber: 0, syncStatus, source: "upload" };
    for (const clouds of [[cloud("7", "2026-12-20T10:00:00Z")], []]) {
      const entries = mergeRecordings([local("L", "2026-12-20T10:00:00Z")], clouds, [unfinished]);
      expect(entries.map((e) => [e.key, e.origin, e.cloud, e.syncStatus])).toEqual([["local:L", "local", null, syncStatus]]);
    }
  });

  it("pairs a shared capture's link before its upload ends: the capture fills that recording", () => {
    const capture: RecordingLink = { localRecordingId: "L", cloudRecordingId: "7", partNumber: 0, syncStatus: "pending", source: "canonical_capture" };
    const entries = mergeRecordings([local("L", "2026-12-20T10:00:00Z")], [cloud("7", "2026-12-20T10:00:00Z")], [capture]);
    expect(entries.map((e) => [e.key, e.origin])).toEqual([["cloud:pub-7", "synced"]]);
  });

  it("gives a cloud id claimed by two local recordings to the one being recorded now", () => {
    const entries = mergeRecordings([local("a", "2026-12-01T09:00:00Z"), local("b", "2026-12-02T09:00:00Z")], [cloud("5", "2026-12-03T09:00:00Z")], [link("a", "5", 1), link("b", "5", 1)], "a");
    expect(entries.find((e) => e.key === "cloud:pub-5")?.local?.id).toBe("a");
  });
});

describe("display helpers", () => {
  it.each([
    [0, "No duration"],
    [20, "1 min"],
    [59 * 60, "59 min"],
    [3600, "1h"],
    [3600 + 25 * 60, "1h 25m"],
  ])("%s seconds read %s", (s, text) => expect(durationText(s)).toBe(text));

  it("reads a zoneless cloud time as UTC", () => {
    expect(parseCloudTime("2026-12-21T10:00:00")).toBe(Date.parse("2026-12-21T10:00:00Z"));
    expect(parseCloudTime("2026-12-21 10:00:00.5")).toBe(Date.parse("2026-12-21T10:00:00.5Z"));
    expect(parseCloudTime("2026-12-21T10:00:00+02:00")).toBe(Date.parse("2026-12-21T08:00:00Z"));
  });

  it.each([
    ["https://app.quillory.com/folders/f-1", true],
    ["http://localhost:3000/collections", true],
    ["file:///etc/passwd", false],
    ["javascript:alert(1)", false],
    ["quillory://callback", false],
    ["not a url", false],
  ])("%s may be opened: %s", (url, ok) => expect(isWebUrl(url)).toBe(ok));
});

describe("memberships just added", () => {
  it("stay listed for 60 seconds and raise the counts to the merged count", () => {
    let now = 1_000;
    const recent = new RecentMemberships(() => now);
    recent.remember("c1", { recordingId: "301", recordingPublicId: "p301" });
    const listed = { id: "c1", name: "C", parent: null, permission: "private", createdByCurrentUser: true, canManage: true, itemCount: 1, recordingCount: 1, recordings: [{ recordingId: "302", recordingPublicId: "p302" }] };
    expect(recent.merge(listed)).toMatchObject({ itemCount: 2, recordingCount: 2, recordings: [{ recordingId: "302" }, { recordingId: "301" }] });
    now += 59_999;
    expect(recent.of("c1")).toHaveLength(1);
    now += 1;
    expect(recent.of("c1")).toEqual([]);
    expect(recent.merge(listed)).toBe(listed);
  });
});
