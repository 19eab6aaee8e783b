// What the dashboard keeps of the hosted workspace for its sidebar: whether
// the user is signed in, the workspace's Collections and the subset pinned
// to the sidebar, the pinned companies and series, and the operations the
// sidebar hands over (move a Collection, add dropped cloud recordings, send
// a local recording). Every cloud call carries the workspace request context
// read at the moment of the call; a failing call is shown with the command's
// own error text, never hidden.

import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { toast } from "sonner";
import { errorText, invoke } from "../shell/bridge";
import { useListen } from "../shell/listeners";
import { readJson, readKey, writeKey } from "../shell/storage";
import { workspaceContext, workspaceContextKey } from "../shell/workspace-context";
import { asHostedCollection, displayName, type HostedCollection } from "../workspace/hosted-collections";

export interface SmartEntity {
  kind: "company" | "series";
  id: string;
  name: string;
  subtitle?: string;
  avatarUrl?: string;
}

export const SMART_FAVORITES_KEY = "quillory.smartSidebarFavorites";

export function smartFavoritesKey(contextKey: string): string {
  return `${SMART_FAVORITES_KEY}:${contextKey || "unscoped"}`;
}

/** The pinned companies and series of a context: malformed entries dropped, the later of two duplicates kept. */
export function readSmartFavorites(value: unknown): SmartEntity[] {
  if (!Array.isArray(value)) return [];
  const out: SmartEntity[] = [];
  for (const item of value) {
    if (!item || typeof item !== "object") continue;
    const v = item as Record<string, unknown>;
    if (v.kind !== "company" && v.kind !== "series") continue;
    const id = typeof v.id === "string" ? v.id.trim() : "";
    const name = typeof v.name === "string" ? v.name.trim() : "";
    if (!id || !name) continue;
    const entity: SmartEntity = { kind: v.kind, id, name };
    if (typeof v.subtitle === "string" && !(v.kind === "company" && v.subtitle === "Company")) entity.subtitle = v.subtitle;
    if (typeof v.avatarUrl === "string") entity.avatarUrl = v.avatarUrl;
    const at = out.findIndex((e) => e.kind === entity.kind && e.id === entity.id);
    if (at >= 0) out.splice(at, 1);
    out.push(entity);
  }
  return out;
}

export const VISIBILITY_PREFIX = "sidebar.collection-visibility.v1:";

export function visibilityKey(contextKey: string, ownerId: string, collectionId: string): string {
  return VISIBILITY_PREFIX + JSON.stringify([contextKey, ownerId, collectionId]);
}

/** The sidebar's Collections: stored "shown", or without a stored choice the ones the user created. */
export function sidebarCollections(all: readonly HostedCollection[], contextKey: string, ownerId: string | null): HostedCollection[] {
  if (!ownerId) return [];
  return all.filter((c) => {
    const stored = readKey(visibilityKey(contextKey, ownerId, c.id));
    return stored === "shown" || (stored !== "hidden" && c.createdByCurrentUser);
  });
}

export interface HostedState {
  /** null while unknown. */
  signedIn: boolean | null;
  workspaceName: string | null;
  localCollectionsEnabled: boolean;
  collections: HostedCollection[];
  pinned: HostedCollection[];
  entities: SmartEntity[];
  pending: ReadonlySet<string>;
  movePending: ReadonlySet<string>;
  /** The failing command and its error, while the Collections cannot be listed. */
  error: string | null;
  refresh(): void;
  hide(c: HostedCollection): void;
  move(id: string, parentId: string | null): Promise<void>;
  addCloudRecordings(c: HostedCollection, ids: readonly string[]): Promise<void>;
  sendLocalRecording(c: HostedCollection | null, localId: string, title: string): Promise<void>;
  unpinEntity(e: SmartEntity): void;
}

const PAGE_SIZE = 100;

function authenticated(reply: unknown): boolean {
  return !!reply && typeof reply === "object" && (reply as { authenticated?: unknown }).authenticated === true;
}

/** Every page of the workspace's Collections, until a page brings nothing new. */
async function listAllCollections(): Promise<{ authenticated: boolean; collections: HostedCollection[] }> {
  const context = workspaceContext();
  const out: HostedCollection[] = [];
  for (let page = 1; ; page++) {
    // Read as a plain record, so the walk also takes a bare list or "items".
    const reply = (await invoke("list_quillory_folders", { request: { context, page, pageSize: PAGE_SIZE, filter: { includeSubfolders: true } } })) as unknown as Record<string, unknown> | null;
    if (reply && reply.authenticated === false) return { authenticated: false, collections: [] };
    const items = Array.isArray(reply?.folders) ? reply.folders : Array.isArray(reply?.items) ? reply.items : Array.isArray(reply) ? reply : [];
    let added = 0;
    for (const item of items) {
      const c = asHostedCollection(item);
      if (c && !out.some((x) => x.id === c.id)) {
        out.push(c);
        added++;
      }
    }
    // A page that adds nothing ends the walk, so a service that repeats itself cannot loop it.
    if (added === 0 || items.length < PAGE_SIZE || reply?.hasMore === false) return { authenticated: true, collections: out };
  }
}

/**
 * Whose Collections these are: the access list of the first one names the
 * signed-in user's workspace id, so that each Collection is the user's when
 * they created it, the first one manageable as its access list says and the
 * others when they are the user's. Without that answer the listing's own
 * flags stand and no owner is known.
 */
async function withOwnership(collections: HostedCollection[]): Promise<{ collections: HostedCollection[]; owner: string | null }> {
  const first = collections[0];
  if (!first) return { collections, owner: null };
  let access: Record<string, unknown> | null;
  try {
    access = (await invoke("list_quillory_space_access", { request: { context: workspaceContext(), spaceId: first.id } })) as unknown as Record<string, unknown> | null;
  } catch {
    return { collections, owner: null };
  }
  const userId = typeof access?.currentUserId === "string" ? access.currentUserId : "";
  if (!access || access.authenticated !== true || access.success !== true || access.spaceId !== first.id || !userId) return { collections, owner: null };
  const firstCanManage = access.canManage === true;
  return {
    owner: userId,
    collections: collections.map((c, i) => {
      const mine = c.creatorId === userId;
      return { ...c, createdByCurrentUser: mine, canManage: i === 0 ? firstCanManage : mine };
    }),
  };
}

export function useHostedState(): HostedState {
  const [signedIn, setSignedIn] = useState<boolean | null>(null);
  const [workspaceName, setWorkspaceName] = useState<string | null>(null);
  const [localCollectionsEnabled, setLocalEnabled] = useState(true);
  const [collections, setCollections] = useState<HostedCollection[]>([]);
  const [ownerId, setOwnerId] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [pending] = useState<ReadonlySet<string>>(new Set());
  const [movePending, setMovePending] = useState<ReadonlySet<string>>(new Set());
  const [entities, setEntities] = useState<SmartEntity[]>([]);
  const [visibility, setVisibility] = useState(0);
  const generation = useRef(0);

  const refresh = useCallback(() => {
    const mine = ++generation.current;
    const context = workspaceContext();
    const key = workspaceContextKey(context);
    const current = () => mine === generation.current && key === workspaceContextKey();
    setEntities(readSmartFavorites(readJson(smartFavoritesKey(key))));
    void (async () => {
      let status: unknown;
      try {
        status = await invoke("get_auth_status");
      } catch {
        return;
      }
      if (!current()) return;
      const environment = key.split(":")[0];
      const signed = authenticated(status) && (!(status as { environment?: unknown }).environment || (status as { environment?: unknown }).environment === environment);
      setSignedIn(signed);
      if (!signed) {
        setCollections([]);
        setError(null);
        setLocalEnabled(true);
        setWorkspaceName(null);
        return;
      }
      const { useStaging, useLocal } = context;
      const [workspaces, policy, user] = await Promise.allSettled([
        invoke("get_workspaces", { useStaging, useLocal }),
        invoke("get_quillory_collection_policy", { context }),
        invoke("get_user_info", { useStaging, useLocal }),
      ]);
      if (!current()) return;
      if (workspaces.status === "fulfilled" && Array.isArray(workspaces.value) && context.workspaceId) {
        const found = workspaces.value.find((w) => w && w.segment_identifier === context.workspaceId);
        setWorkspaceName(typeof found?.name === "string" && found.name ? found.name : null);
      } else {
        if (workspaces.status === "rejected") console.warn("[DashboardSidebar] Could not resolve workspace name", workspaces.reason);
        setWorkspaceName(null);
      }
      setLocalEnabled(policy.status === "fulfilled" ? (policy.value as { localCollectionsEnabled?: unknown } | null)?.localCollectionsEnabled !== false : true);
      const sub = user.status === "fulfilled" ? (user.value as { sub?: unknown } | null)?.sub : null;
      setOwnerId(typeof sub === "string" && sub ? sub : null);
      try {
        const listed = await listAllCollections();
        if (!current()) return;
        if (!listed.authenticated) {
          setSignedIn(false);
          setCollections([]);
          setError(null);
          return;
        }
        const owned = await withOwnership(listed.collections);
        if (!current()) return;
        if (owned.owner) setOwnerId(owned.owner);
        setCollections(owned.collections);
        setError(null);
      } catch (e) {
        console.error("[Dashboard] Could not refresh Quillory Collections", e);
        if (current()) setError(`list_quillory_folders: ${errorText(e)}`);
      }
    })();
  }, []);

  useEffect(() => refresh(), [refresh]);
  for (const event of ["quillory-auth-changed", "auth-completed", "quillory-workspace-changed", "quillory-environment-changed"] as const) {
    // The list of events is fixed, so the hooks run in the same order every render.
    // eslint-disable-next-line react-hooks/rules-of-hooks
    useListen(event, refresh, "Dashboard");
  }
  useEffect(() => {
    const onFocus = () => setVisibility((n) => n + 1);
    window.addEventListener("focus", onFocus);
    return () => window.removeEventListener("focus", onFocus);
  }, []);

  const contextKey = workspaceContextKey();
  // The stored choices are read again whenever one changes (`visibility`
  // counts the changes and the window's focus, which may bring another
  // window's choice).
  // eslint-disable-next-line react-hooks/exhaustive-deps
  const pinned = useMemo(() => sidebarCollections(collections, contextKey, ownerId), [collections, contextKey, ownerId, visibility]);

  const hide = (c: HostedCollection) => {
    if (!ownerId) {
      toast.error("Could not save Collection sidebar choice", { description: "Reconnect to Quillory before changing Collection visibility" });
      return;
    }
    writeKey(visibilityKey(contextKey, ownerId, c.id), "hidden");
    setVisibility((n) => n + 1);
  };

  const move = async (id: string, parentId: string | null) => {
    if (parentId === id) {
      toast.error("A Collection cannot be moved inside itself");
      return;
    }
    if (movePending.has(id)) return;
    const c = collections.find((x) => x.id === id);
    if (!c || !c.canManage) {
      toast.error("Only a Collection owner can move this Collection");
      return;
    }
    if ((c.parent?.id ?? null) === parentId) return;
    const context = workspaceContext();
    if (!context.workspaceId) {
      toast.error("Choose a Quillory workspace before moving a Collection");
      return;
    }
    setMovePending((s) => new Set([...s, id]));
    const key = workspaceContextKey(context);
    try {
      const reply = (await invoke("move_quillory_space", { request: { context, spaceId: id, ...(parentId ? { parentCollectionId: parentId } : {}) } })) as unknown as Record<string, unknown> | null;
      if (key !== workspaceContextKey()) return;
      if (reply?.authenticated === false) throw new Error("Sign in to Quillory to move a Collection");
      const moved = asHostedCollection(reply?.space);
      if (reply?.success === false || !moved) throw new Error(typeof reply?.message === "string" && reply.message ? reply.message : "Quillory could not move this Collection");
      const parent = parentId ? collections.find((x) => x.id === parentId) : null;
      toast.success("Collection moved", { description: parent ? `Now inside ${displayName(parent)}.` : "Now at the workspace top level." });
      refresh();
    } catch (e) {
      if (key === workspaceContextKey()) toast.error("Could not move Collection", { description: errorText(e) });
    } finally {
      setMovePending((s) => new Set([...s].filter((x) => x !== id)));
    }
  };

  const addCloudRecordings = async (c: HostedCollection, ids: readonly string[]) => {
    const clean = [...new Set(ids.map((id) => id.trim()).filter(Boolean))];
    if (clean.length === 0) {
      toast.error("Could not add recording to Collection", { description: "The dragged recording has no Quillory identity" });
      return;
    }
    const context = workspaceContext();
    const results = await Promise.allSettled(clean.map((recordingId) => invoke("add_quillory_recording_to_space", { request: { context, spaceId: c.id, recordingId } })));
    const failed = results.filter((r): r is PromiseRejectedResult => r.status === "rejected");
    if (failed.length > 0) {
      const ok = clean.length - failed.length;
      const first = errorText(failed[0].reason);
      toast.error("Could not add recording to Collection", { description: ok > 0 ? `${ok} of ${clean.length} recording parts were added. ${first}` : first });
      return;
    }
    toast.success(clean.length > 1 ? `Added ${clean.length} recording parts to Collection` : "Added to Collection");
    refresh();
  };

  const sendLocalRecording = async (c: HostedCollection | null, localId: string, title: string) => {
    const context = workspaceContext();
    if (!context.workspaceId) {
      toast.error("Choose a Quillory workspace before uploading");
      return;
    }
    const loading = toast.loading(c ? "Sending to hosted Collection…" : "Syncing with Quillory…", { description: title || "Recording" });
    try {
      const path = await invoke("get_recording_primary_media_path", { recordingId: localId });
      if (typeof path !== "string" || !path) throw new Error("No local audio or video file is available");
      const cloudId = await invoke("upload_recording", { filePath: path, workspaceId: context.workspaceId, title: title || "Untitled recording", localRecordingId: localId, useStaging: context.useStaging, useLocal: context.useLocal });
      if (typeof cloudId !== "string" || !cloudId) throw new Error("Quillory did not return a recording ID");
      if (c) await invoke("add_quillory_recording_to_space", { request: { context, spaceId: c.id, recordingId: cloudId } });
      toast.success(c ? "Uploaded and added to Collection" : "Uploaded to Quillory", { id: loading });
    } catch (e) {
      toast.error("Could not upload recording to Quillory", { id: loading, description: errorText(e) });
    }
  };

  const unpinEntity = (e: SmartEntity) => {
    const next = entities.filter((x) => !(x.kind === e.kind && x.id === e.id));
    writeKey(smartFavoritesKey(contextKey), JSON.stringify(next));
    setEntities(next);
  };

  return { signedIn, workspaceName, localCollectionsEnabled, collections, pinned, entities, pending, movePending, error, refresh, hide, move, addCloudRecordings, sendLocalRecording, unpinEntity };
}
