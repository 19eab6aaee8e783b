import { describe, expect, it } from "vitest";
import type { MemoryTransport } from "../shell/bridge";
import { memoryHost } from "../test/host";
import { accessSteps, saveAccess, savedToast, selectedCount, type AccessRecord } from "./collection-access";

const member = (userId: string, extra: Record<string, unknown> = {}) => ({ userId, displayName: userId, email: null, avatarUrl: null, isOwner: false, isCollaborator: false, isActive: true, ...extra });
const record = (permission: AccessRecord["permission"], collaborators: string[]): AccessRecord => ({
  spaceId: "s1",
  permission,
  canManage: true,
  currentUserId: "101",
  members: [member("101", { isOwner: true }), ...["102", "103", "104"].map((id) => member(id, { isCollaborator: collaborators.includes(id) }))],
});

/** A host whose access commands answer as the service would, recording the order of the steps. */
function accessHost(failOn: string | null = null): { host: MemoryTransport; steps: string[] } {
  const host = memoryHost("dashboard");
  localStorage.setItem("selected_workspace", "1");
  const steps: string[] = [];
  const reply = (extra: Record<string, unknown> = {}) => ({ authenticated: true, success: true, spaceId: "s1", canManage: true, members: [], ...extra });
  const step = <T,>(name: string, answer: () => T) => (args: { request: object }) => {
    const request = args.request as Record<string, unknown>;
    const label = `${name}:${String(request.permission ?? request.userId)}`;
    steps.push(label);
    if (label === failOn) return { authenticated: true, success: false, message: "The service said no" };
    return answer();
  };
  host.handlePartial("update_quillory_space_permission", step("permission", () => ({ authenticated: true, success: true, space: { id: "s1", permission: "x", updatedAt: "t" } })));
  host.handlePartial("add_quillory_space_collaborator", step("add", () => reply()));
  host.handlePartial("remove_quillory_space_collaborator", step("remove", () => reply()));
  host.handlePartial("list_quillory_space_access", () => reply({ permission: "shared", members: [member("101", { isOwner: true }), member("102", { isCollaborator: true })] }));
  return { host, steps };
}

describe("saving a Collection's access", () => {
  it.each([
    ["Personal to Specific people: the collaborators first, then the permission", record("private", []), "shared", ["102", "103"], ["add:102", "add:103", "permission:shared"]],
    ["Specific people to Personal: the permission first, then the collaborators go", record("shared", ["102", "103"]), "private", [], ["permission:private", "remove:102", "remove:103"]],
    ["Specific people to Workspace: the permission opens before the collaborators go", record("shared", ["102"]), "public", [], ["permission:public", "remove:102"]],
    ["within Specific people: removals before additions, the permission untouched", record("shared", ["102"]), "shared", ["103"], ["remove:102", "add:103"]],
    ["nothing changed: no call at all", record("shared", ["102"]), "shared", ["102"], []],
  ] as const)("%s", async (_, before, permission, chosen, expected) => {
    const { steps } = accessHost();
    expect(accessSteps(before, permission, new Set(chosen)).map((s) => `${s.kind}:${s.kind === "permission" ? s.permission : s.userId}`)).toEqual(expected);
    const outcome = await saveAccess(before, permission, new Set(chosen));
    expect(steps).toEqual(expected);
    expect(outcome.kind).toBe("saved");
  });

  it("stops at a failed step and shows the saved state read back", async () => {
    const { steps } = accessHost("remove:102");
    const outcome = await saveAccess(record("shared", ["102", "103"]), "private", new Set());
    expect(steps).toEqual(["permission:private", "remove:102"]);
    expect(outcome).toMatchObject({ kind: "reloaded", error: "The service said no", record: { permission: "shared" } });
  });

  it("says so when the saved state cannot be read back either", async () => {
    const { host } = accessHost("add:102");
    host.handlePartial("list_quillory_space_access", () => ({ authenticated: true, success: true, spaceId: "other" }));
    expect(await saveAccess(record("private", []), "shared", new Set(["102"]))).toEqual({ kind: "lost", error: "The service said no", reloadError: "Quillory returned access for a different Collection" });
  });

  it.each([
    ["public", 0, "Everyone in this Quillory workspace can now find it."],
    ["shared", 1, "Shared with 1 team member."],
    ["shared", 2, "Shared with 2 team members."],
    ["private", 0, "This Collection is now private to you."],
  ] as const)("the toast for %s with %s people", (permission, n, text) => expect(savedToast(permission, n)).toBe(text));
});

describe("the members counted as selected", () => {
  it.each([
    ["the owner alone, ticked though not chosen", [], 1],
    ["the owner and two chosen", ["102", "103"], 3],
    ["an owner who is also chosen counts once", ["101", "102"], 2],
  ])("%s", (_, chosen, n) => expect(selectedCount(record("shared", []), new Set(chosen))).toBe(n));
});
