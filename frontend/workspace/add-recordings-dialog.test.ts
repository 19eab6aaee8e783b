import { describe, expect, it } from "vitest";
import { asLocalRecording } from "../library/recordings/recording-model";
import { uploadCandidates } from "./add-recordings-dialog";

describe("the recordings the Add recordings dialog offers to upload", () => {
  it("are the unarchived ones with no cloud link, matched by title, event or participants", () => {
    const row = (id: string, extra: Record<string, unknown> = {}) => asLocalRecording({ id, title: id, created_at: "2026-12-27T09:00:00Z", visited_at: "2026-12-27T09:00:00Z", ...extra })!;
    const locals = [row("kickoff", { event_title: "Q1 planning" }), row("synced"), row("old", { is_archived: true }), row("call", { event_attendees: "Grace Hopper" })];
    const links = [{ localRecordingId: "synced", cloudRecordingId: "301", partNumber: 1, syncStatus: "synced" }];
    expect(uploadCandidates(locals, links, "").map((r) => r.id)).toEqual(["kickoff", "call"]);
    expect(uploadCandidates(locals, links, "planning").map((r) => r.id)).toEqual(["kickoff"]);
    expect(uploadCandidates(locals, links, "grace").map((r) => r.id)).toEqual(["call"]);
  });
});
