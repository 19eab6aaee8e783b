// Adding one recording entry to a Collection, or removing it, from the
// browser's own menus: every cloud part of the entry at once, then the
// Collection's first page read again so that its count and members are the
// service's, with the memberships just added kept in view. A part that fails
// leaves the others changed, and the toast says how many of how many.

import { errorText, invoke } from "../shell/bridge";
import { workspaceContext } from "../shell/workspace-context";
import { asMembership, type CollectionMembership, type HostedCollection } from "./hosted-collections";

export type MembershipAction = "add" | "remove";


export interface MembershipOutcome {
  /** The toast: a success or an error, with its description. */
  tone: "success" | "error";
  title: string;
  description?: string;
  /** The Collection as the reload found it, when the reload answered. */
  collection: HostedCollection | null;
  succeeded: string[];
  added: CollectionMembership[];
}

const verb = (action: MembershipAction) => (action === "add" ? "added" : "removed");

export async function changeMembership(c: HostedCollection, entryIds: readonly string[], action: MembershipAction, remember: (m: CollectionMembership) => void, forget: (ids: string[]) => void): Promise<MembershipOutcome> {
  const ids = [...new Set(entryIds.map((id) => id.trim()).filter(Boolean))];
  const context = workspaceContext();
  const command = action === "add" ? "add_quillory_recording_to_space" : "remove_quillory_recording_from_space";
  const results = await Promise.allSettled(
    ids.map(async (recordingId) => {
      const reply = await invoke(command, { request: { context, spaceId: c.id, recordingId } });
      if (reply?.authenticated !== true || reply.success !== true) throw new Error(typeof reply?.message === "string" && reply.message ? reply.message : "Collection could not be updated");
      return asMembership(reply.membership);
    }),
  );
  const succeeded: string[] = [];
  const added: CollectionMembership[] = [];
  const failures: string[] = [];
  results.forEach((r, i) => {
    if (r.status === "fulfilled") {
      succeeded.push(ids[i]!);
      if (r.value) added.push(r.value);
    } else failures.push(`${ids[i]}: ${errorText(r.reason)}`);
  });
  const title = action === "add" ? "Could not add recording" : "Could not remove recording";
  if (succeeded.length === 0) return { tone: "error", title, description: failures.join("; ") || "Collection could not be updated", collection: null, succeeded, added };
  if (action === "add") added.forEach(remember);
  else forget(succeeded);
  const counted = `${succeeded.length} of ${ids.length} recording parts were ${verb(action)}.`;
  try {
    const reply = await invoke("list_quillory_folder_recordings", { request: { context, folderId: c.id, page: 1, pageSize: 100 } });
    if (reply?.authenticated !== true) throw new Error("Sign in to refresh this Collection");
    const listed = Array.isArray(reply.recordings) ? reply.recordings.map(asMembership).filter((m): m is CollectionMembership => m !== null) : [];
    const total = typeof reply.totalCount === "number" ? reply.totalCount : 0;
    let members: CollectionMembership[];
    let count: number;
    if (action === "remove") {
      members = listed.filter((m) => !succeeded.includes(m.recordingId));
      count = Math.max(members.length, total - (listed.length - members.length));
    } else {
      members = [...listed, ...added.filter((m) => !listed.some((x) => x.recordingId === m.recordingId))];
      count = Math.max(total, members.length);
    }
    const collection = { ...c, itemCount: count, recordingCount: count, recordings: members, recordingMembershipsComplete: reply.hasMore !== true };
    if (failures.length > 0) return { tone: "error", title: "Collection partially updated", description: `${counted} ${failures.join(". ")}`, collection, succeeded, added };
    return { tone: "success", title: action === "add" ? "Added to Collection" : "Removed from Collection", collection, succeeded, added };
  } catch (e) {
    const reason = `${counted} ${failures.length ? `${failures.join(". ")}. ` : ""}${errorText(e)}`;
    return { tone: "error", title: failures.length ? "Collection partially updated" : "Collection updated, but could not refresh", description: reason, collection: null, succeeded, added };
  }
}
