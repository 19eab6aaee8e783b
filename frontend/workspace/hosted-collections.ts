// The hosted workspace's Collections as the sidebar shows them: read from the
// workspace service's answer, split into the Personal, Shared and Workspace
// groups, laid out as a tree by their parent links, and judged as targets of
// a dragged Collection. Pure: the links come from the service and may be
// wrong (a parent outside the group, a Collection that is its own parent, a
// cycle), and none of that may hide or repeat a Collection or loop.

import type { CloudFolder, SpaceRecordingMembership } from "../shell/generated/commands";

export interface HostedCollection {
  id: string;
  name: string;
  parent: { id: string; name: string } | null;
  permission: string;
  createdByCurrentUser: boolean;
  canManage: boolean;
  /** The workspace user who created it, when the service said. */
  creatorId?: string;
  /** The id of its page in the web app; without one it has no link and cannot be a parent. */
  publicId?: string;
  itemCount?: number;
  recordingCount?: number;
  recordings?: CollectionMembership[];
  /** `recordings` holds every member. */
  recordingMembershipsComplete?: boolean;
  updatedAt?: string;
}

export interface CollectionMembership {
  recordingId: string;
  recordingPublicId: string;
  folderItemId?: string;
}

/** A membership the service answered; null without a recording id (or without a membership). */
export function asMembership(m: SpaceRecordingMembership | null): CollectionMembership | null {
  const recordingId = (m?.recordingId ?? "").trim();
  if (!m || !recordingId) return null;
  return { recordingId, recordingPublicId: m.recordingPublicId ?? "", ...(m.folderItemId ? { folderItemId: m.folderItemId } : {}) };
}

export type HostedGroup = "Personal" | "Shared" | "Workspace";
export const HOSTED_GROUPS: readonly HostedGroup[] = ["Personal", "Shared", "Workspace"];

/** The tab scope a group header opens. */
export const GROUP_SCOPE: Record<HostedGroup, "private" | "shared" | "workspace"> = { Personal: "private", Shared: "shared", Workspace: "workspace" };

/**
 * One Collection of the service's answer; null without one or without an
 * id. Whose it is and who may manage it are the listing's to say (the
 * service's record does not).
 */
export function asHostedCollection(folder: CloudFolder | null): HostedCollection | null {
  const id = (folder?.id ?? "").trim();
  if (!folder || !id) return null;
  const parentId = (folder.parent?.id ?? "").trim();
  const creatorId = (folder.creatorId ?? "").trim();
  const publicId = (folder.publicId ?? "").trim();
  return {
    id,
    name: folder.name ?? "",
    parent: parentId ? { id: parentId, name: folder.parent?.name ?? "" } : null,
    permission: folder.permission ?? "",
    createdByCurrentUser: false,
    canManage: false,
    ...(creatorId ? { creatorId } : {}),
    ...(publicId ? { publicId } : {}),
    ...(typeof folder.itemCount === "number" ? { itemCount: folder.itemCount } : {}),
    ...(typeof folder.recordingCount === "number" ? { recordingCount: folder.recordingCount } : {}),
    ...(Array.isArray(folder.recordings) ? { recordings: folder.recordings.map(asMembership).filter((m): m is CollectionMembership => m !== null) } : {}),
    ...(typeof folder.recordingMembershipsComplete === "boolean" ? { recordingMembershipsComplete: folder.recordingMembershipsComplete } : {}),
    ...(folder.updatedAt ? { updatedAt: folder.updatedAt } : {}),
  };
}

/** Anything but "shared" and "public" is private. */
export function normalPermission(p: string | null | undefined): "private" | "shared" | "public" {
  return p === "shared" || p === "public" ? p : "private";
}

export function accessLabel(c: Pick<HostedCollection, "permission">): string {
  if (c.permission === "public") return "Workspace Collection";
  if (c.permission === "shared") return "Shared Collection";
  if (c.permission === "private") return "Private Collection";
  return "Collection";
}

/** "{parent} / {name}", or the name alone at the top level. */
export function pathLabel(c: HostedCollection): string {
  return c.parent ? `${c.parent.name.trim() || "Untitled Collection"} / ${displayName(c)}` : displayName(c);
}

/** The Collection and everything nested under it, following parent links (which may loop). */
export function subtreeIds(rootId: string, all: readonly HostedCollection[]): Set<string> {
  const out = new Set([rootId]);
  for (let grew = true; grew; ) {
    grew = false;
    for (const c of all) {
      if (c.parent && out.has(c.parent.id) && !out.has(c.id)) {
        out.add(c.id);
        grew = true;
      }
    }
  }
  return out;
}

/** Where a Collection may be moved: never itself nor anything nested under it. */
export function moveDestinations(id: string, all: readonly HostedCollection[]): HostedCollection[] {
  const excluded = subtreeIds(id, all);
  return all.filter((c) => !excluded.has(c.id));
}

export function displayName(c: Pick<HostedCollection, "name">): string {
  return c.name.trim() ? c.name : "Untitled Collection";
}

export function hostedGroupOf(c: HostedCollection): HostedGroup {
  if (c.createdByCurrentUser) return "Personal";
  if (c.permission === "shared") return "Shared";
  return "Workspace";
}

export interface TreeRow {
  collection: HostedCollection;
  depth: number;
}

const collator = new Intl.Collator(undefined, { sensitivity: "base", numeric: true });

/**
 * The group's Collections as a tree: sorted by display name; a Collection
 * whose parent is missing from the group, or is itself, is a root; children
 * follow their parent one level deeper. Each Collection is listed once: the
 * members of a parent cycle (which no root reaches) are listed afterwards as
 * roots of their own, in sorted order.
 */
export function hostedTree(collections: readonly HostedCollection[]): TreeRow[] {
  const sorted = [...collections].sort((a, b) => collator.compare(displayName(a), displayName(b)));
  const ids = new Set(sorted.map((c) => c.id));
  const children = new Map<string, HostedCollection[]>();
  const roots: HostedCollection[] = [];
  for (const c of sorted) {
    const parent = c.parent?.id;
    if (!parent || parent === c.id || !ids.has(parent)) roots.push(c);
    else children.set(parent, [...(children.get(parent) ?? []), c]);
  }
  const rows: TreeRow[] = [];
  const seen = new Set<string>();
  const walk = (c: HostedCollection, depth: number) => {
    if (seen.has(c.id)) return;
    seen.add(c.id);
    rows.push({ collection: c, depth });
    for (const child of children.get(c.id) ?? []) walk(child, depth + 1);
  };
  for (const root of roots) walk(root, 0);
  for (const c of sorted) walk(c, 0);
  return rows;
}

export interface MoveVerdict {
  ok: boolean;
  title: string;
  description: string;
  /** "warning" for the moves that cannot be made, "info" for "Already here". */
  tone: "warning" | "info" | "none";
}

/**
 * Whether the dragged Collection may go under `target` (or to the top level
 * when `target` is null), judged against the workspace's whole list.
 */
export function judgeCollectionMove(
  dragged: { collectionId: string; name: string },
  target: HostedCollection | null,
  all: readonly HostedCollection[],
): MoveVerdict {
  const byId = new Map(all.map((c) => [c.id, c]));
  const known = byId.get(dragged.collectionId);
  const name = known ? displayName(known) : dragged.name.trim() || "This Collection";
  const cannot = (description: string): MoveVerdict => ({ ok: false, title: "Can't move here", description, tone: "warning" });
  if (!known) return cannot("This Collection is no longer available in the active workspace.");
  if (!target) {
    if (!known.parent) return { ok: false, title: "Already here", description: `${name} is already at the workspace top level.`, tone: "info" };
    return { ok: true, title: "Move to workspace", description: "", tone: "none" };
  }
  if (target.id === known.id) return cannot("A Collection can't be moved into itself.");
  if (known.parent?.id === target.id) return { ok: false, title: "Already here", description: `${name} is already in ${displayName(target)}.`, tone: "info" };
  // Up the target's parent chain: meeting the dragged Collection means the
  // target is nested inside it. The chain may loop; each link is walked once.
  const visited = new Set<string>();
  for (let at = byId.get(target.id)?.parent?.id; at && !visited.has(at); at = byId.get(at)?.parent?.id) {
    if (at === known.id) return cannot("A Collection can't be moved into one of its nested Collections.");
    visited.add(at);
  }
  return { ok: true, title: `Move into ${displayName(target)}`, description: `${displayName(target)} is ready. Drop to move the Collection inside it.`, tone: "none" };
}
