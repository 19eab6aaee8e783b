import { describe, expect, it } from "vitest";
import { cloudFolder } from "../test/replies";
import { asHostedCollection, hostedGroupOf, hostedTree, judgeCollectionMove, moveDestinations, type HostedCollection } from "./hosted-collections";

function c(id: string, parent: string | null, name = id.toUpperCase(), extra: Partial<HostedCollection> = {}): HostedCollection {
  return { id, name, parent: parent ? { id: parent, name: parent.toUpperCase() } : null, permission: "", createdByCurrentUser: false, canManage: true, ...extra };
}

const tree = (list: HostedCollection[]) => hostedTree(list).map((r) => `${"  ".repeat(r.depth)}${r.collection.id}`);

describe("hosted Collection tree", () => {
  it.each([
    ["children under their parent, sorted by name", [c("b", null), c("a", null), c("a2", "a"), c("a1", "a")], ["a", "  a1", "  a2", "b"]],
    ["a parent outside the group makes a root", [c("x", "elsewhere"), c("y", null)], ["x", "y"]],
    ["a Collection that is its own parent is a root", [c("self", "self"), c("kid", "self")], ["self", "  kid"]],
    ["a two-member cycle lists each once", [c("a", "b"), c("b", "a")], ["a", "  b"]],
    ["a cycle below a root lists each once", [c("r", null), c("p", "q"), c("q", "p")], ["r", "p", "  q"]],
    ["a blank name sorts as Untitled Collection", [c("u", null, " "), c("t", null, "Team")], ["t", "u"]],
  ])("%s", (_, list, rows) => expect(tree(list)).toEqual(rows));
});

describe("judging a Collection move", () => {
  const all = [c("root", null), c("mid", "root"), c("leaf", "mid"), c("other", null)];
  it.each([
    ["gone", { collectionId: "ghost", name: "Ghost" }, "other", false, "Can't move here", "This Collection is no longer available in the active workspace."],
    ["into itself", { collectionId: "root", name: "Root" }, "root", false, "Can't move here", "A Collection can't be moved into itself."],
    ["already there", { collectionId: "mid", name: "Mid" }, "root", false, "Already here", "MID is already in ROOT."],
    ["into its own child", { collectionId: "root", name: "Root" }, "mid", false, "Can't move here", "A Collection can't be moved into one of its nested Collections."],
    ["into a grandchild", { collectionId: "root", name: "Root" }, "leaf", false, "Can't move here", "A Collection can't be moved into one of its nested Collections."],
    ["under another", { collectionId: "mid", name: "Mid" }, "other", true, "Move into OTHER", "OTHER is ready. Drop to move the Collection inside it."],
    ["to the top level", { collectionId: "mid", name: "Mid" }, null, true, "Move to workspace", ""],
    ["already at the top", { collectionId: "root", name: "Root" }, null, false, "Already here", "ROOT is already at the workspace top level."],
  ])("%s", (_, dragged, target, ok, title, description) => {
    const verdict = judgeCollectionMove(dragged, target ? all.find((x) => x.id === target)! : null, all);
    expect({ ok: verdict.ok, title: verdict.title, description: verdict.description }).toEqual({ ok, title, description });
  });

  it("stops on a parent cycle above the target", () => {
    const cyclic = [c("a", "b"), c("b", "a"), c("z", null)];
    expect(judgeCollectionMove({ collectionId: "z", name: "Z" }, cyclic[0], cyclic).ok).toBe(true);
  });
});

describe("reading the service's Collections", () => {
  it("groups by owner and permission and drops records without an id", () => {
    expect(asHostedCollection(cloudFolder({ id: " ", name: "x" }))).toBeNull();
    // Whose a Collection is, the listing says from the user's id.
    const mine = { ...asHostedCollection(cloudFolder({ id: "1", name: "Mine", permission: "shared" }))!, createdByCurrentUser: true };
    const shared = asHostedCollection(cloudFolder({ id: "2", name: "Shared", permission: "shared", parent: { id: " ", name: "" } }))!;
    const rest = asHostedCollection(cloudFolder({ id: "3", name: "Rest", permission: "workspace" }))!;
    expect([mine, shared, rest].map(hostedGroupOf)).toEqual(["Personal", "Shared", "Workspace"]);
    expect(shared.parent).toBeNull();
  });
});

describe("the move dialog's destinations", () => {
  const all = [c("root", null), c("mid", "root"), c("leaf", "mid"), c("side", "root"), c("other", null), c("loop-a", "loop-b"), c("loop-b", "loop-a")];
  it.each([
    ["a root leaves out itself and everything under it", "root", ["other", "loop-a", "loop-b"]],
    ["a middle one leaves out itself and its child, keeps its parent and sibling", "mid", ["root", "side", "other", "loop-a", "loop-b"]],
    ["a member of a parent cycle leaves out the whole cycle", "loop-a", ["root", "mid", "leaf", "side", "other"]],
  ])("%s", (_, id, ids) => expect(moveDestinations(id, all).map((x) => x.id)).toEqual(ids));
});
