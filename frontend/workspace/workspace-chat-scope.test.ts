import { describe, expect, it } from "vitest";
import { createMemoryTransport, invokeThrough } from "../shell/bridge";
import { asLocalRecording } from "../library/recordings/recording-model";
import { recordingDragPayload } from "../library/recordings/recording-drag";
import { answerQuestion, droppedEntries, type ChatDeps, type ChatScope } from "./workspace-chat-route";
import { recentChatScope, withEntries } from "./workspace-chat-scope";
import { asCloudRecording, mergeRecordings, type RecordingEntry } from "./workspace-model";

const localRow = (id: string) => asLocalRecording({ id, title: id, created_at: "2026-12-20T10:00:00Z", visited_at: "2026-12-20T10:00:00Z" })!;
const cloudRow = (id: string) => asCloudRecording({ id, publicId: `pub-${id}`, title: `cloud ${id}`, displayTs: "2026-12-21T10:00:00Z" })!;
// A synced pair (local "synced-local" with cloud 301), cloud-only 302 and 303, and local-only "only-here".
const entries: RecordingEntry[] = mergeRecordings([localRow("synced-local"), localRow("only-here")], [cloudRow("301"), cloudRow("302"), cloudRow("303")], [{ localRecordingId: "synced-local", cloudRecordingId: "301", partNumber: 1, syncStatus: "synced" }]);
const byCloud = (id: string) => entries.find((e) => e.cloud?.id === id)!;
const onlyHere = entries.find((e) => e.local?.id === "only-here")!;

// Records every command; the cloud agent and the local assistant answer at once.
function recorder() {
  const core = createMemoryTransport();
  core.handlePartial("ask_quillory_workspace", () => ({ authenticated: true, success: true, text: "From the cloud.", chatGeneratedId: "c1" }));
  core.handlePartial("list_quillory_recordings", () => ({ authenticated: true, recordings: [{ id: "301" }, { id: "302" }, { id: "303" }], hasMore: false, totalCount: 3 }));
  core.handle("ask_local_recordings_question", () => null);
  const calls = () => core.calls.map((c) => ({ command: c.cmd, args: c.args }));
  let n = 0;
  const deps: ChatDeps = {
    invoke: invokeThrough(core),
    stream: async () => ({ text: () => "From this device.", stop: () => {} }),
    newId: () => `req-${++n}`,
    context: () => ({ workspaceId: "1", useStaging: false, useLocal: true }),
    current: () => true,
    idCache: new Map(),
    device: "PC",
  };
  const ask = (scope: ChatScope, backend = "ql_agent") => answerQuestion(deps, { question: "What was decided?", backend, scope, chatGeneratedId: null, onStream: () => {} });
  const cloudScope = () => (calls().find((c) => c.command === "ask_quillory_workspace")!.args.request as { scope: unknown }).scope;
  return {
    deps,
    get calls() {
      return calls();
    },
    ask,
    cloudScope,
  };
}

describe("the Recent list's chips narrow the chat's scope", () => {
  it("asks the cloud agent about the recordings the chips keep, not the whole listing", async () => {
    const r = recorder();
    await r.ask(recentChatScope({ source: "all", chips: true, entries: [byCloud("302")] }, "", entries));
    expect(r.calls.map((c) => c.command)).toEqual(["ask_quillory_workspace"]);
    expect(r.cloudScope()).toEqual({ recordingIds: ["302"], folderIds: [] });
  });

  it("without a chip the listing gives the ids, and the source maps onto the chat's words", async () => {
    const r = recorder();
    const scope = recentChatScope({ source: "cloud", chips: false, entries: [byCloud("302")] }, "", entries);
    expect(scope).toMatchObject({ kind: "recent", source: "quillory", chips: false });
    await r.ask(scope);
    expect(r.calls[0]!.command).toBe("list_quillory_recordings");
    expect(r.cloudScope()).toEqual({ recordingIds: ["301", "302", "303"], folderIds: [] });
  });

  it("a chip that keeps only local-only recordings folds them in as evidence and answers from it alone", async () => {
    const r = recorder();
    const answer = await r.ask(recentChatScope({ source: "all", chips: true, entries: [onlyHere] }, "", entries));
    expect(r.calls.map((c) => c.command)).toEqual(["ask_local_recordings_question"]);
    expect(r.calls[0]!.args.recordingIds).toEqual(["only-here"]);
    expect(answer.text).toBe("From this device.");
  });

  it("a chip that keeps nothing on this device refuses the local assistant's question", async () => {
    const r = recorder();
    await expect(r.ask(recentChatScope({ source: "all", chips: true, entries: [byCloud("302")] }, "", entries), "llama_run")).rejects.toThrow("There are no recordings from this scope on this PC.");
    expect(r.calls).toEqual([]);
  });
});

describe("recordings put in the chat's scope", () => {
  it.each<[string, Parameters<typeof droppedEntries>[0], RecordingEntry[]]>([
    ["a local row of a synced pair, by its local id", recordingDragPayload("synced-local", "x", ["301"]), [byCloud("301")]],
    ["a cloud-only row, by its cloud id", { hosted: { recordingId: "303", title: "x" } }, [byCloud("303")]],
    ["a cloud row by its public id", { hosted: { recordingId: "pub-302", title: "x" } }, [byCloud("302")]],
    [
      "a selection of several, in list order",
      { local: { recordingId: "only-here", title: "x" }, selectionCount: 3, selection: { hosted: ["303", "302"], local: [{ recordingId: "only-here", title: "x", hasCloud: false }] } },
      entries.filter((e) => e.cloud?.id === "302" || e.cloud?.id === "303" || e.local?.id === "only-here"),
    ],
    ["a recording the list does not show", { hosted: { recordingId: "999", title: "x" } }, []],
  ])("a drop of %s", (_name, payload, expected) => {
    expect(droppedEntries(payload, entries).map((e) => e.key)).toEqual(expected.map((e) => e.key));
  });

  it("asks the cloud agent about exactly the dropped recordings", async () => {
    const r = recorder();
    await r.ask({ kind: "dropped", entries: [byCloud("303"), byCloud("302")] });
    expect(r.cloudScope()).toEqual({ recordingIds: ["303", "302"], folderIds: [] });
  });

  it("adds entries once each", () => {
    expect(withEntries([byCloud("302")], [byCloud("302"), byCloud("303"), byCloud("303")]).map((e) => e.key)).toEqual([byCloud("302").key, byCloud("303").key]);
  });
});
