import { describe, expect, it } from "vitest";
import type { MemoryTransport } from "../shell/bridge";
import { memoryHost } from "../test/host";
import type { CollectionMembership, HostedCollection } from "./hosted-collections";
import { changeMembership } from "./membership-change";

const collection: HostedCollection = { id: "11", name: "Product", parent: null, permission: "shared", createdByCurrentUser: true, canManage: true };
const m = (id: string): CollectionMembership => ({ recordingId: id, recordingPublicId: `p${id}` });

function host(failing: string[], listed: string[], totalCount: number): MemoryTransport {
  const h = memoryHost("dashboard");
  localStorage.setItem("selected_workspace", "1");
  const answer = (args: Record<string, unknown>) => {
    const id = (args.request as { recordingId: string }).recordingId;
    return failing.includes(id) ? { authenticated: true, success: false, message: "still processing" } : { authenticated: true, success: true, membership: m(id) };
  };
  h.handlePartial("add_quillory_recording_to_space", answer);
  h.handlePartial("remove_quillory_recording_from_space", answer);
  h.handlePartial("list_quillory_folder_recordings", () => ({ authenticated: true, folderId: "11", recordings: listed.map(m), hasMore: false, totalCount }));
  return h;
}

describe("changing one entry's membership", () => {
  it("adds a split recording of three parts with one failing: partly updated, the listing lagging behind kept whole", async () => {
    host(["303"], ["301"], 1);
    const remembered: string[] = [];
    const outcome = await changeMembership(collection, ["301", "302", "303", " 302"], "add", (x) => remembered.push(x.recordingId), () => {});
    expect(outcome).toMatchObject({ tone: "error", title: "Collection partially updated", description: "2 of 3 recording parts were added. 303: still processing", succeeded: ["301", "302"] });
    expect(remembered).toEqual(["301", "302"]);
    expect(outcome.collection).toMatchObject({ itemCount: 2, recordings: [m("301"), m("302")], recordingMembershipsComplete: true });
  });

  it("removes the parts and counts what is left even while the listing still shows them", async () => {
    host([], ["301", "302", "309"], 3);
    const forgotten: string[][] = [];
    const outcome = await changeMembership(collection, ["301", "302"], "remove", () => {}, (ids) => forgotten.push(ids));
    expect(outcome).toMatchObject({ tone: "success", title: "Removed from Collection", collection: { itemCount: 1, recordings: [m("309")] } });
    expect(forgotten).toEqual([["301", "302"]]);
  });

  it("fails with every part's reason when none changed", async () => {
    host(["301", "302"], [], 0);
    expect(await changeMembership(collection, ["301", "302"], "add", () => {}, () => {})).toMatchObject({ tone: "error", title: "Could not add recording", description: "301: still processing; 302: still processing", collection: null });
  });

  it("says the change was made when only the reload fails", async () => {
    const h = host([], [], 0);
    h.handlePartial("list_quillory_folder_recordings", () => ({ authenticated: false }));
    expect(await changeMembership(collection, ["301"], "add", () => {}, () => {})).toMatchObject({ title: "Collection updated, but could not refresh", description: "1 of 1 recording parts were added. Sign in to refresh this Collection" });
  });
});
