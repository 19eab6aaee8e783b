// One cloud refresh of the workspace browser: the sign-in check, the cached
// user (another person's sign-in clears every offline copy before anything
// shows), the offline copy shown while the three parts load, then the
// recordings' first page, every Collection and the upcoming meetings at
// once. A part that fails leaves the others applied and the state stale,
// and the snapshot time stays that of the last complete refresh, so
// "Updated {time}" never claims freshness for a partial result.

import { errorText, type CommandReplies } from "../shell/bridge";
import { loadUpcomingEvents, type CloudEvent } from "./home-model";
import { currentEnvironment, workspaceContext, type CloudWorkspaceContext } from "../shell/workspace-context";
import { ListingSuperseded, loadCollections } from "./collection-listing";
import type { HostedCollection } from "./hosted-collections";
import { cacheKey, CACHE_STALE_MS, clearWorkspaceCaches, readSnapshot, userIdKey, writeSnapshot, type OfflineSnapshot } from "./offline-cache";
import { readKey, writeKey } from "../shell/storage";
import { UNREADABLE_ANSWER, type CloudCard, type CloudState } from "./workspace-model";
import { noteCloudAnswered, readCloud } from "../shell/cloud-read";
import { SIGN_IN_REFUSED } from "../shell/sign-in";

export const RECORDINGS_PAGE_SIZE = 100;
export const NO_WORKSPACE_BANNER = "Choose a Quillory workspace in Settings to sync recordings.";

export interface CloudParts {
  recordings: CloudCard[] | null;
  recordingsHasMore: boolean;
  collections: HostedCollection[] | null;
  owner: string | null;
  upcoming: CloudEvent[] | null;
}

export type RefreshOutcome =
  | { kind: "signed-out" }
  | { kind: "unavailable"; banner: string }
  | { kind: "done"; parts: CloudParts; state: CloudState; snapshotAt: number; banner: string | null; cacheKey: string | null }
  | { kind: "failed"; state: CloudState; banner: string }
  | { kind: "superseded" };

export interface RefreshInput {
  previousState: CloudState;
  previousSnapshotAt: number | null;
  shownCacheKey: string | null;
  now?: () => number;
  /** What is on screen: a part that fails keeps its shown lists in the offline copy. */
  shown?: { recordings: CloudCard[]; collections: HostedCollection[]; upcoming: CloudEvent[] };
  /** Called with the offline copy to show while the parts load. */
  showCache?(key: string, snapshot: OfflineSnapshot, state: CloudState): void;
}

/** Whether the user is signed in to `environment`; null when the check failed. */
function authenticatedFor(status: CommandReplies["get_auth_status"] | null, environment: string): boolean | null {
  if (!status) return null;
  return status.authenticated && status.environment === environment;
}

function upcomingEvents(context: CloudWorkspaceContext, now: number): Promise<CloudEvent[] | "signed-out"> {
  return loadUpcomingEvents(readCloud, context, now);
}

export async function refreshCloud(input: RefreshInput): Promise<RefreshOutcome> {
  const now = input.now ?? Date.now;
  const environment = currentEnvironment();
  // Unknown on a failure: the view does not sign out on a failed check.
  const status = await readCloud("get_auth_status").catch(() => null);
  if (authenticatedFor(status, environment) === false) {
    clearWorkspaceCaches();
    return { kind: "signed-out" };
  }
  const context = workspaceContext();
  if (!context.workspaceId) return { kind: "unavailable", banner: NO_WORKSPACE_BANNER };

  // The three parts start at once; who the user is only names the offline copy.
  const settled = Promise.allSettled([
    (async () => {
      const reply = await readCloud("list_quillory_recordings", { request: { context, page: 1, pageSize: RECORDINGS_PAGE_SIZE, filter: { search: null } } });
      if (!reply || reply.authenticated !== true) return "signed-out" as const;
      if (!Array.isArray(reply.recordings)) throw new Error(UNREADABLE_ANSWER);
      return { list: reply.recordings, hasMore: reply.hasMore === true };
    })(),
    (async () => {
      const listing = await loadCollections(context);
      if (!listing.authenticated) return "signed-out" as const;
      return listing;
    })(),
    upcomingEvents(context, now()),
  ]);
  const cachedUser = readKey(userIdKey(environment, context.workspaceId))?.trim() || null;
  let fresh: string | null = null;
  try {
    const info = await readCloud("get_user_info", { useStaging: context.useStaging, useLocal: context.useLocal });
    fresh = info.sub?.trim() || null;
  } catch {
    fresh = null;
  }
  if (fresh && cachedUser && fresh !== cachedUser) clearWorkspaceCaches();
  if (fresh) writeKey(userIdKey(environment, context.workspaceId), fresh);
  const owner = fresh ?? cachedUser;
  const key = owner ? cacheKey(environment, context.workspaceId, owner) : null;
  if (key && key !== input.shownCacheKey) {
    const snapshot = readSnapshot(key, now());
    if (snapshot) input.showCache?.(key, snapshot, now() - snapshot.fetchedAt > CACHE_STALE_MS ? "stale" : "fresh");
  }

  const [recordings, collections, upcoming] = await settled;
  // Another context's listing replaced this one: its answer belongs to nobody.
  if (collections.status === "rejected" && collections.reason instanceof ListingSuperseded) return { kind: "superseded" };
  const parts: CloudParts = { recordings: null, recordingsHasMore: false, collections: null, owner: null, upcoming: null };
  const failedNames: string[] = [];
  let firstError: unknown = null;
  // A part the cloud refused for the sign-in that the core still holds.
  let refused = false;
  const judge = <T>(r: PromiseSettledResult<T | "signed-out">, name: string, apply: (v: T) => void) => {
    if (r.status === "fulfilled" && r.value !== "signed-out") return apply(r.value as T);
    failedNames.push(name);
    if (r.status === "fulfilled") refused = true;
    if (r.status === "rejected" && firstError === null) firstError = r.reason;
  };
  judge(recordings, "recordings", (v) => {
    parts.recordings = v.list;
    parts.recordingsHasMore = v.hasMore;
  });
  judge(collections, "Collections", (v) => {
    parts.collections = v.collections;
    parts.owner = v.owner;
  });
  judge(upcoming, "upcoming meetings", (v) => {
    parts.upcoming = v;
  });
  if (failedNames.length < 3) noteCloudAnswered();
  if (failedNames.length === 3) {
    const message = firstError !== null ? errorText(firstError) : refused ? SIGN_IN_REFUSED : "Quillory data could not refresh";
    const state: CloudState = input.previousState === "fresh" || input.previousState === "stale" ? "stale" : "unavailable";
    return { kind: "failed", state, banner: message };
  }
  const complete = failedNames.length === 0;
  const snapshotAt = complete ? now() : input.previousSnapshotAt ?? now();
  if (key) {
    writeSnapshot(key, {
      fetchedAt: snapshotAt,
      recordings: parts.recordings ?? input.shown?.recordings ?? [],
      folders: parts.collections ?? input.shown?.collections ?? [],
      upcoming: parts.upcoming ?? input.shown?.upcoming ?? [],
    });
  }
  return {
    kind: "done",
    parts,
    state: complete ? "fresh" : "stale",
    snapshotAt,
    banner: complete ? null : `Could not refresh ${failedNames.join(", ")}. Other Quillory data is up to date.`,
    cacheKey: key,
  };
}
