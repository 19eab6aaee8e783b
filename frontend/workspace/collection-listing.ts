// The workspace's whole Collection list, as the sidebar and the workspace
// browser both load it: every page of `list_quillory_folders` with the
// nested ones, then the ownership step that says which are the user's.

import { invoke } from "../shell/bridge";
import { workspaceContext, type CloudWorkspaceContext } from "../shell/workspace-context";
import { asHostedCollection, type HostedCollection } from "./hosted-collections";

export const COLLECTION_PAGE_SIZE = 100;
export const PAGINATION_STUCK = "Quillory Collection pagination did not advance";

export interface CollectionListing {
  authenticated: boolean;
  /** The environment and workspace the reply says it is for, when it says. */
  environment: string | null;
  workspaceId: string | null;
  collections: HostedCollection[];
}

/**
 * Pages 1, 2, … until the service says there are no more. A page that says
 * there are more but repeats the ids of an earlier page fails the load: a
 * service stuck on one page would otherwise be asked for ever.
 */
export async function listAllCollections(context: CloudWorkspaceContext = workspaceContext()): Promise<CollectionListing> {
  const out: HostedCollection[] = [];
  const seenPages = new Set<string>();
  let environment: string | null = null;
  let workspaceId: string | null = null;
  for (let page = 1; ; page++) {
    const reply = (await invoke("list_quillory_folders", { request: { context, page, pageSize: COLLECTION_PAGE_SIZE, filter: { includeSubfolders: true } } })) as unknown as Record<string, unknown> | null;
    if (!reply || reply.authenticated !== true) return { authenticated: false, environment, workspaceId, collections: [] };
    if (typeof reply.environment === "string") environment = reply.environment;
    if (typeof reply.workspaceId === "string") workspaceId = reply.workspaceId;
    const items = Array.isArray(reply.folders) ? reply.folders : [];
    const ids: string[] = [];
    for (const item of items) {
      const c = asHostedCollection(item);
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
  let access: Record<string, unknown> | null;
  try {
    access = (await invoke("list_quillory_space_access", { request: { context, spaceId: first.id } })) as unknown as Record<string, unknown> | null;
  } catch {
    return unowned();
  }
  const userId = typeof access?.currentUserId === "string" ? access.currentUserId : "";
  if (!access || access.authenticated !== true || access.success !== true || access.spaceId !== first.id || !userId) return unowned();
  const firstCanManage = access.canManage === true;
  return {
    owner: userId,
    collections: collections.map((c, i) => {
      const mine = c.creatorId === userId;
      return { ...c, createdByCurrentUser: mine, canManage: i === 0 ? firstCanManage : mine };
    }),
  };
}
