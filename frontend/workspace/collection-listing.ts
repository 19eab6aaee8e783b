// The workspace's whole Collection list, as the sidebar and the workspace
// browser both load it: every page of `list_quillory_folders` with the
// nested ones, then the ownership step that says which are the user's.

import { transport, type Transport } from "../shell/bridge";
import { workspaceContext, workspaceContextKey, type CloudWorkspaceContext } from "../shell/workspace-context";
import type { SpaceAccessResult } from "../shell/generated/commands";
import { asHostedCollection, type HostedCollection } from "./hosted-collections";
import { UNREADABLE_ANSWER } from "./workspace-model";
import { readCloud } from "../shell/cloud-read";

export const COLLECTION_PAGE_SIZE = 100;
export const PAGINATION_STUCK = "Quillory Collection pagination did not advance";

export interface CollectionListing {
  authenticated: boolean;
  /** The environment and workspace the reply says it is for, when it says. */
  environment: string | null;
  workspaceId: string | null;
  collections: HostedCollection[];
}

/** A listing that a newer one replaced before it finished: nothing to show or report. */
export class ListingSuperseded extends Error {
  constructor() {
    super("A newer Collection listing replaced this one");
    this.name = "ListingSuperseded";
  }
}

/**
 * Pages 1, 2, … until the service says there are no more. A page that says
 * there are more but repeats the ids of an earlier page fails the load: a
 * service stuck on one page would otherwise be asked for ever.
 */
export async function listAllCollections(context: CloudWorkspaceContext = workspaceContext(), signal?: AbortSignal): Promise<CollectionListing> {
  const out: HostedCollection[] = [];
  const seenPages = new Set<string>();
  let environment: string | null = null;
  let workspaceId: string | null = null;
  for (let page = 1; ; page++) {
    if (signal?.aborted) throw new ListingSuperseded();
    const reply = await readCloud("list_quillory_folders", { request: { context, page, pageSize: COLLECTION_PAGE_SIZE, filter: { includeSubfolders: true } } });
    if (!reply || reply.authenticated !== true) return { authenticated: false, environment, workspaceId, collections: [] };
    if (typeof reply.environment === "string") environment = reply.environment;
    if (typeof reply.workspaceId === "string") workspaceId = reply.workspaceId;
    if (!Array.isArray(reply.folders)) throw new Error(UNREADABLE_ANSWER);
    const ids: string[] = [];
    for (const folder of reply.folders) {
      const c = asHostedCollection(folder);
      if (!c) continue;
      ids.push(c.id);
      if (!out.some((x) => x.id === c.id)) out.push(c);
    }
    if (reply.hasMore !== true) return { authenticated: true, environment, workspaceId, collections: out };
    const pageKey = [...ids].sort().join("\u0000");
    if (seenPages.has(pageKey)) throw new Error(PAGINATION_STUCK);
    seenPages.add(pageKey);
  }
}

/**
 * Whose Collections these are: the access list of the first one names the
 * signed-in user's workspace id, so that each Collection is the user's when
 * they created it, the first one manageable as its access list says and the
 * others when they are the user's. Without that answer the listing's own
 * flags stand and no owner is known.
 */
export async function withOwnership(collections: HostedCollection[], context: CloudWorkspaceContext = workspaceContext()): Promise<{ collections: HostedCollection[]; owner: string | null }> {
  const first = collections[0];
  const unowned = () => ({ collections, owner: null });
  if (!first) return { collections, owner: null };
  let access: SpaceAccessResult;
  try {
    access = await readCloud("list_quillory_space_access", { request: { context, spaceId: first.id } });
  } catch {
    return unowned();
  }
  const userId = access.currentUserId ?? "";
  if (!access.authenticated || !access.success || access.spaceId !== first.id || !userId) return unowned();
  const firstCanManage = access.canManage === true;
  return {
    owner: userId,
    collections: collections.map((c, i) => {
      const mine = c.creatorId === userId;
      return { ...c, createdByCurrentUser: mine, canManage: i === 0 ? firstCanManage : mine };
    }),
  };
}

export interface OwnedListing {
  authenticated: boolean;
  collections: HostedCollection[];
  owner: string | null;
}

interface Flight {
  key: string;
  context: CloudWorkspaceContext;
  host: Transport;
  epoch: number;
  controller: AbortController;
  promise: Promise<OwnedListing>;
  settle(outcome: Promise<OwnedListing>): void;
}

// The sidebar and the workspace browser both want the whole list, on mount
// and on every sign-in, workspace or environment change: each asking for its
// own would page through a large workspace several times over, each copy
// slowing the others. So there is one listing at a time. A request for the
// context under way joins it; a request for another context, or any request
// after the list was declared out of date, starts a new one and the older
// stops paging. Whoever waited on the older gets the newer one's answer when
// it is for the same context, else a ListingSuperseded they drop.
let flight: Flight | null = null;
let epoch = 0;
// A listing that has just answered answers the views that ask right after
// it too (a window's focus on start, a second view mounting): nothing can
// have changed that the list was not declared out of date for.
export const JUST_LISTED_MS = 5_000;
let last: { key: string; epoch: number; host: Transport; at: number; value: OwnedListing } | null = null;
let invalidatedThisTask = false;

function run(f: Flight): void {
  const signal = f.controller.signal;
  void (async () => {
    const listing = await listAllCollections(f.context, signal);
    if (!listing.authenticated) return { authenticated: false, collections: [], owner: null };
    if (signal.aborted) throw new ListingSuperseded();
    const owned = await withOwnership(listing.collections, f.context);
    return { authenticated: true, collections: owned.collections, owner: owned.owner };
  })().then(
    (value) => {
      if (flight === f) {
        flight = null;
        if (value.authenticated) last = { key: f.key, epoch: f.epoch, host: f.host, at: Date.now(), value };
      }
      f.settle(Promise.resolve(value));
    },
    (error: unknown) => {
      // A superseded flight was settled by whatever replaced it.
      if (error instanceof ListingSuperseded && signal.aborted) return;
      if (flight === f) flight = null;
      f.settle(Promise.reject(error instanceof Error ? error : new Error(String(error))));
    },
  );
}

function start(context: CloudWorkspaceContext, key: string): Promise<OwnedListing> {
  const previous = flight;
  let settle!: (outcome: Promise<OwnedListing>) => void;
  const promise = new Promise<OwnedListing>((resolve) => (settle = resolve));
  const next: Flight = { key, context, host: transport(), epoch, controller: new AbortController(), promise, settle };
  flight = next;
  if (previous) {
    previous.controller.abort();
    previous.settle(previous.key === key && previous.host === next.host ? promise : Promise.reject(new ListingSuperseded()));
  }
  run(next);
  return promise;
}

/**
 * The workspace's whole Collection list with its ownership, shared by every
 * caller that asks while one is under way for the same context.
 */
export function loadCollections(context: CloudWorkspaceContext = workspaceContext()): Promise<OwnedListing> {
  const key = workspaceContextKey(context);
  if (flight && flight.key === key && flight.epoch === epoch && flight.host === transport()) return flight.promise;
  if (!flight && last && last.key === key && last.epoch === epoch && last.host === transport() && Date.now() - last.at < JUST_LISTED_MS) return Promise.resolve(last.value);
  return start(context, key);
}

/**
 * Resolves once no listing is under way (at once when none is): work that
 * pages through the same rows for itself waits, rather than halving the
 * speed of the list the user is waiting to see.
 */
export function listingSettled(): Promise<void> {
  const f = flight;
  return f ? f.promise.then(listingSettled, listingSettled) : Promise.resolve();
}

/**
 * Says the list may have changed (a Collection moved or filled, another
 * person signed in): the listing under way starts over, and later requests
 * join the new one. Calls made while one event is handled count once, so
 * the several views that react to the same event list once.
 */
export function invalidateCollections(): void {
  if (invalidatedThisTask) return;
  invalidatedThisTask = true;
  queueMicrotask(() => (invalidatedThisTask = false));
  epoch += 1;
  const f = flight;
  if (!f) return;
  if (f.key === workspaceContextKey() && f.host === transport()) start(f.context, f.key);
  else {
    flight = null;
    f.controller.abort();
    f.settle(Promise.reject(new ListingSuperseded()));
  }
}
