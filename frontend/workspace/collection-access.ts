// Who can find a Collection, as the access dialog loads and saves it. Saving
// turns the user's choice into the fewest permission and collaborator
// changes, ordered so that the Collection is never exposed more widely than
// under the old or the new setting: towards "Specific people" the
// collaborators are put in place before the permission opens; away from it
// the permission closes before the collaborators go. A failed step stops
// the sequence and the saved state is read back rather than guessed.

import { errorText, invoke } from "../shell/bridge";
import type { SpaceAccessMember, SpaceAccessResult } from "../shell/generated/commands";
import { workspaceContext } from "../shell/workspace-context";
import { normalPermission } from "./hosted-collections";

export type Permission = "private" | "shared" | "public";

export interface AccessMember {
  userId: string;
  displayName: string;
  email: string | null;
  avatarUrl: string | null;
  isOwner: boolean;
  isCollaborator: boolean;
  isActive: boolean;
}

export interface AccessRecord {
  spaceId: string;
  permission: Permission;
  canManage: boolean;
  currentUserId: string | null;
  members: AccessMember[];
}

export const PERMISSION_CHOICES: readonly { value: Permission; title: string; hint: string }[] = [
  { value: "private", title: "Personal", hint: "Only you can find and manage it." },
  { value: "shared", title: "Specific people", hint: "Choose workspace members below." },
  { value: "public", title: "Workspace", hint: "Everyone in this Quillory workspace can find it." },
];

const message = (r: { message: string | null }, fallback: string) => r.message || fallback;

function asMember(m: SpaceAccessMember): AccessMember | null {
  if (!m.userId) return null;
  return {
    userId: m.userId,
    displayName: m.displayName || m.email || m.userId,
    email: m.email || null,
    avatarUrl: m.avatarUrl || null,
    isOwner: m.isOwner,
    isCollaborator: m.isCollaborator,
    isActive: m.isActive,
  };
}

export function asAccessRecord(reply: SpaceAccessResult, fallbackPermission: Permission): AccessRecord | null {
  if (!reply.spaceId) return null;
  return {
    spaceId: reply.spaceId,
    permission: reply.permission ? normalPermission(reply.permission) : fallbackPermission,
    canManage: reply.canManage === true,
    currentUserId: reply.currentUserId || null,
    members: Array.isArray(reply.members) ? reply.members.map(asMember).filter((m): m is AccessMember => m !== null) : [],
  };
}

export function collaboratorIds(record: AccessRecord): Set<string> {
  return new Set(record.members.filter((m) => m.isCollaborator).map((m) => m.userId));
}

/** How many members the dialog shows ticked: the chosen ones and the owners, whose rows are always ticked. */
export function selectedCount(record: AccessRecord, chosen: ReadonlySet<string>): number {
  return chosen.size + record.members.filter((m) => m.isOwner && !chosen.has(m.userId)).length;
}

/** The members the dialog lists: active ones, owners and collaborators, matching the search. */
export function listedMembers(record: AccessRecord, search: string): AccessMember[] {
  const q = search.trim().toLowerCase();
  return record.members.filter((m) => (m.isActive || m.isOwner || m.isCollaborator) && (!q || m.displayName.toLowerCase().includes(q) || (m.email ?? "").toLowerCase().includes(q)));
}

/** The Collection's access, or an error naming why it could not be read. */
export async function loadAccess(spaceId: string, fallbackPermission: Permission, failure = "Collection access could not be loaded"): Promise<AccessRecord> {
  const reply = await invoke("list_quillory_space_access", { request: { context: workspaceContext(), spaceId } });
  if (!reply.authenticated || !reply.success) throw new Error(message(reply, failure));
  const record = asAccessRecord(reply, fallbackPermission);
  if (!record || record.spaceId !== spaceId) throw new Error("Quillory returned access for a different Collection");
  return record;
}

export type AccessStep = { kind: "permission"; permission: Permission } | { kind: "remove"; userId: string } | { kind: "add"; userId: string };

/** The changes from `record` to the choice, in the order that never widens access past either setting. */
export function accessSteps(record: AccessRecord, permission: Permission, chosen: ReadonlySet<string>): AccessStep[] {
  const current = collaboratorIds(record);
  const removals = [...current].filter((id) => !chosen.has(id)).map((userId): AccessStep => ({ kind: "remove", userId }));
  const additions = [...chosen].filter((id) => !current.has(id)).map((userId): AccessStep => ({ kind: "add", userId }));
  const change: AccessStep[] = permission !== record.permission ? [{ kind: "permission", permission }] : [];
  return permission === "shared" ? [...removals, ...additions, ...change] : [...change, ...removals, ...additions];
}

export type SaveOutcome =
  | { kind: "saved"; permission: Permission; record: AccessRecord; updatedAt: string | null }
  | { kind: "reloaded"; error: string; record: AccessRecord }
  | { kind: "lost"; error: string; reloadError: string };

/** Runs the steps one after another; on a failure reads the saved state back. */
export async function saveAccess(record: AccessRecord, permission: Permission, chosen: ReadonlySet<string>): Promise<SaveOutcome> {
  const spaceId = record.spaceId;
  let latest = record;
  let current: Permission = record.permission;
  let updatedAt: string | null = null;
  try {
    for (const step of accessSteps(record, permission, chosen)) {
      const context = workspaceContext();
      if (step.kind === "permission") {
        const reply = await invoke("update_quillory_space_permission", { request: { context, spaceId, permission: step.permission } });
        const space = reply.space;
        if (!reply.authenticated || !reply.success || !space) throw new Error(message(reply, "Collection visibility could not be updated"));
        current = space.permission ? normalPermission(space.permission) : step.permission;
        updatedAt = space.updatedAt || updatedAt;
        continue;
      }
      const command = step.kind === "add" ? "add_quillory_space_collaborator" : "remove_quillory_space_collaborator";
      const reply = await invoke(command, { request: { context, spaceId, userId: step.userId } });
      const failure = step.kind === "add" ? "A collaborator could not be added" : "A collaborator could not be removed";
      if (!reply.authenticated || !reply.success) throw new Error(message(reply, failure));
      latest = asAccessRecord(reply, current) ?? latest;
      if (reply.permission) current = normalPermission(reply.permission);
    }
    return { kind: "saved", permission: current, record: { ...latest, permission: current }, updatedAt };
  } catch (e) {
    const error = errorText(e);
    try {
      const reloaded = await loadAccess(spaceId, current, "The latest Collection access could not be loaded");
      return { kind: "reloaded", error, record: reloaded };
    } catch (reloadFailure) {
      return { kind: "lost", error, reloadError: errorText(reloadFailure) };
    }
  }
}

export function savedToast(permission: Permission, chosenCount: number): string {
  if (permission === "public") return "Everyone in this Quillory workspace can now find it.";
  if (permission === "shared") return `Shared with ${chosenCount} team ${chosenCount === 1 ? "member" : "members"}.`;
  return "This Collection is now private to you.";
}
