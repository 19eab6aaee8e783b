// What the dashboard keeps of the hosted workspace for its sidebar: whether
// the user is signed in, the workspace's Collections and the subset pinned
// to the sidebar, the pinned companies and series, and the operations the
// sidebar hands over (move a Collection, add dropped cloud recordings, send
// a local recording). Every cloud call carries the workspace request context
// read at the moment of the call; a failing call is shown with the command's
// own error text, never hidden.

import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { toast } from "sonner";
import { emit, errorText, invoke } from "../shell/bridge";
import { SIGN_IN_REFUSED } from "../shell/sign-in";
import type { OrganizationData } from "../shell/generated/commands";
import type { AuthStatus } from "../shell/hand-built-replies";
import { useListen } from "../shell/listeners";
import { readJson, readKey, writeKey } from "../shell/storage";
import { workspaceContext, workspaceContextKey } from "../shell/workspace-context";
import { asHostedCollection, asMembership, displayName, type HostedCollection } from "../workspace/hosted-collections";
import { invalidateCollections, ListingSuperseded, loadCollections } from "../workspace/collection-listing";
import { asRecordingLinks, linkedCloudIds } from "../workspace/workspace-model";
import { readCloud } from "../shell/cloud-read";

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

const byName = (a: SmartEntity, b: SmartEntity) => a.name.localeCompare(b.name);

/** Pins an entity (on) or unpins it (off); the list stays sorted by name. */
export function toggleSmartFavorite(list: readonly SmartEntity[], entity: SmartEntity, on: boolean): SmartEntity[] {
  const rest = list.filter((e) => !(e.kind === entity.kind && e.id === entity.id));
  return (on ? [...rest, entity] : rest).sort(byName);
}

/**
 * The pinned entities with the names, subtitles and avatars the workspace
 * now gives them; null when nothing changed (so nothing is stored).
 */
export function refreshSmartFavorites(list: readonly SmartEntity[], discovered: readonly SmartEntity[]): SmartEntity[] | null {
  let changed = false;
  const next = list.map((e) => {
    const found = discovered.find((d) => d.kind === e.kind && d.id === e.id);
    if (!found) return e;
    const name = found.name.trim() || e.name;
    const subtitle = found.subtitle ?? e.subtitle;
    const avatarUrl = found.avatarUrl ?? e.avatarUrl;
    if (name === e.name && subtitle === e.subtitle && avatarUrl === e.avatarUrl) return e;
    changed = true;
    return { ...e, name, ...(subtitle !== undefined ? { subtitle } : {}), ...(avatarUrl !== undefined ? { avatarUrl } : {}) };
  });
  return changed ? next.sort(byName) : null;
}

export const VISIBILITY_PREFIX = "sidebar.collection-visibility.v1:";

export function visibilityKey(contextKey: string, ownerId: string, collectionId: string): string {
  return VISIBILITY_PREFIX + JSON.stringify([contextKey, ownerId, collectionId]);
}

/**
 * The sidebar's Collections: stored "shown", or without a stored choice the
 * ones the user created or made a favourite in the workspace.
 */
export function sidebarCollections(all: readonly HostedCollection[], contextKey: string, ownerId: string | null, favorites: ReadonlySet<string> = new Set()): HostedCollection[] {
  if (!ownerId) return [];
  return all.filter((c) => {
    const stored = readKey(visibilityKey(contextKey, ownerId, c.id));
    return stored === "shown" || (stored !== "hidden" && (c.createdByCurrentUser || favorites.has(c.id)));
  });
}

export type HostedListing = "loading" | "listed" | "failed";

export interface HostedState {
  /** null while unknown. */
  signedIn: boolean | null;
  workspaceName: string | null;
  localCollectionsEnabled: boolean;
  collections: HostedCollection[];
  pinned: HostedCollection[];
  /** The ids of the user's favourite Collections, as the workspace keeps them. */
  favorites: ReadonlySet<string>;
  /** Makes a Collection a favourite in the workspace (on) or no longer one. */
  setFavorite(c: HostedCollection, on: boolean): Promise<void>;
  entities: SmartEntity[];
  pending: ReadonlySet<string>;
  movePending: ReadonlySet<string>;
  /** Why the Collections cannot be listed, in the user's words, while they cannot. */
  error: string | null;
  /**
   * Whether the list shown is the workspace's: "loading" until the first
   * listing for this sign-in and workspace answers, "failed" while the last
   * one failed (`error` says why), "listed" once one answered.
   */
  listing: HostedListing;
  /** Lists again after a change to the list: a listing begun before it starts over. */
  refresh(): void;
  /** Lists again, joining a listing already under way for the same workspace. */
  sync(): void;
  hide(c: HostedCollection): void;
  setShown(id: string, visible: boolean): void;
  move(id: string, parentId: string | null): Promise<HostedCollection | null>;
  addCloudRecordings(c: HostedCollection, ids: readonly string[]): Promise<void>;
  sendLocalRecording(c: HostedCollection | null, localId: string, title: string): Promise<void>;
  unpinEntity(e: SmartEntity): void;
  toggleEntity(e: SmartEntity, on: boolean): void;
  /** Companies and series the browser came across: pinned ones take their current names. */
  discoverEntities(found: readonly SmartEntity[]): void;
}

/** What the browser opens after recordings were added to a Collection. */
export interface CollectionOpenTarget {
  kind: "folder";
  id: string;
  publicId: string | null;
  title: string;
  subtitle: string;
  promotedRecordingIds: string[];
  requestId: string;
}

export function collectionTarget(c: HostedCollection, promoted: readonly string[] = []): CollectionOpenTarget {
  return {
    kind: "folder",
    id: c.id,
    publicId: c.publicId ?? null,
    title: displayName(c),
    subtitle: c.parent ? `In ${c.parent.name}` : "Quillory Collection",
    promotedRecordingIds: [...promoted],
    requestId: crypto.randomUUID(),
  };
}

/**
 * The selected workspace's name. The selection holds the workspace's
 * segment identifier, but a selection made by its number (as the core's
 * own workspace id is) must name the same workspace rather than none.
 */
export function workspaceNameOf(list: readonly OrganizationData[], selected: string): string | null {
  if (!selected) return null;
  const found = list.find((w) => w.segment_identifier === selected) ?? list.find((w) => String(w.id) === selected);
  return found?.name || null;
}

const replyMessage = (r: { message: string | null }, fallback: string) => r.message || fallback;

/**
 * The cloud ids of a local recording, uploading it first when it has none:
 * its links in part order, else one upload of its primary media file.
 */
export async function handOffLocalRecording(localId: string, title: string): Promise<{ ids: string[]; uploaded: boolean }> {
  const context = workspaceContext();
  const environment = workspaceContextKey(context).split(":")[0];
  const links = asRecordingLinks(await invoke("list_cloud_recording_links", { workspaceId: context.workspaceId, environment }));
  const ids = linkedCloudIds(links, localId);
  if (ids.length > 0) return { ids, uploaded: false };
  const path = await invoke("get_recording_primary_media_path", { recordingId: localId });
  if (typeof path !== "string" || !path) throw new Error("No local audio or video file is available");
  const cloudId = await invoke("upload_recording", { filePath: path, workspaceId: context.workspaceId, title: title || "Untitled recording", localRecordingId: localId, useStaging: context.useStaging, useLocal: context.useLocal });
  if (typeof cloudId !== "string" || !cloudId.trim()) throw new Error("Quillory did not return a recording ID");
  return { ids: [cloudId.trim()], uploaded: true };
}

export const MEMBERSHIP_EVENT = "quillory-collection-membership-changed";

/** Adds each id to the Collection at once; the failures, in order, as errors. */
async function addEach(spaceId: string, ids: readonly string[], signedOut: () => void): Promise<{ added: number; failures: string[] }> {
  const context = workspaceContext();
  const key = workspaceContextKey(context);
  const results = await Promise.allSettled(
    ids.map(async (recordingId) => {
      const reply = await invoke("add_quillory_recording_to_space", { request: { context, spaceId, recordingId } });
      if (key !== workspaceContextKey()) throw new Error("Quillory workspace changed while adding the recording");
      if (reply?.authenticated !== true) {
        signedOut();
        throw new Error("Sign in to Quillory to update this Collection");
      }
      const membership = asMembership(reply.membership);
      if (reply.success !== true || !membership) throw new Error(replyMessage(reply, "Quillory could not add this recording"));
      await emit(MEMBERSHIP_EVENT, { contextKey: key, spaceId, recordingId: membership.recordingId, membership });
    }),
  );
  const failures = results.filter((r): r is PromiseRejectedResult => r.status === "rejected").map((r) => errorText(r.reason));
  return { added: ids.length - failures.length, failures };
}

/** "k of n recording parts were added. " before the first failure, when some were. */
export function partialAddText(added: number, total: number, firstFailure: string): string {
  return added > 0 ? `${added} of ${total} recording parts were added. ${firstFailure}` : firstFailure;
}

export interface HostedStateOptions {
  /** Opens a Collection in the workspace browser, with the recordings just added first. */
  onOpen?(target: CollectionOpenTarget): void;
}

export function useHostedState(hostedOptions: HostedStateOptions = {}): HostedState {
  const options = useRef(hostedOptions);
  options.current = hostedOptions;
  const [signedIn, setSignedIn] = useState<boolean | null>(null);
  const [workspaceName, setWorkspaceName] = useState<string | null>(null);
  const [localCollectionsEnabled, setLocalEnabled] = useState(true);
  const [collections, setCollections] = useState<HostedCollection[]>([]);
  const [ownerId, setOwnerId] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [listing, setListing] = useState<HostedListing>("loading");
  const [pending] = useState<ReadonlySet<string>>(new Set());
  const [movePending, setMovePending] = useState<ReadonlySet<string>>(new Set());
  const [entities, setEntities] = useState<SmartEntity[]>([]);
  const [favorites, setFavorites] = useState<ReadonlySet<string>>(new Set());
  const [visibility, setVisibility] = useState(0);
  const generation = useRef(0);

  const load = useCallback(() => {
    const mine = ++generation.current;
    const context = workspaceContext();
    const key = workspaceContextKey(context);
    const current = () => mine === generation.current && key === workspaceContextKey();
    setEntities(readSmartFavorites(readJson(smartFavoritesKey(key))));
    void (async () => {
      let status: AuthStatus;
      try {
        status = await readCloud("get_auth_status");
      } catch {
        return;
      }
      if (!current()) return;
      const environment = key.split(":")[0];
      const signed = status.authenticated && (!status.environment || status.environment === environment);
      setSignedIn(signed);
      if (!signed) {
        setFavorites(new Set());
        setCollections([]);
        setError(null);
        setListing("loading");
        setLocalEnabled(true);
        setWorkspaceName(null);
        return;
      }
      const { useStaging, useLocal } = context;
      // The list is the long part: asked for at once, beside the rest.
      const listing = loadCollections(context);
      listing.catch(() => {});
      // The favourites are the workspace's; a failed read keeps those shown.
      void readCloud("list_quillory_favorite_folders", { request: { context } }).then(
        (reply) => {
          if (current() && reply.authenticated && Array.isArray(reply.folders)) setFavorites(new Set(reply.folders.map(asHostedCollection).filter((c): c is HostedCollection => c !== null).map((c) => c.id)));
        },
        (e) => console.warn("[Dashboard] Could not read the favourite Collections", e),
      );
      const [workspaces, policy, user] = await Promise.allSettled([
        readCloud("get_workspaces", { useStaging, useLocal }),
        readCloud("get_quillory_collection_policy", { context }),
        readCloud("get_user_info", { useStaging, useLocal }),
      ]);
      if (!current()) return;
      if (workspaces.status === "fulfilled" && context.workspaceId) {
        setWorkspaceName(workspaceNameOf(workspaces.value, context.workspaceId));
      } else {
        if (workspaces.status === "rejected") console.warn("[DashboardSidebar] Could not resolve workspace name", workspaces.reason);
        setWorkspaceName(null);
      }
      // Unknown counts as allowed: a failed read does not hide the local Collections.
      setLocalEnabled(policy.status === "fulfilled" ? policy.value.localCollectionsEnabled !== false : true);
      setOwnerId((user.status === "fulfilled" && user.value.sub) || null);
      try {
        const listed = await listing;
        if (!current()) return;
        if (!listed.authenticated) {
          // The core still holds a sign-in (it said so above), yet the cloud
          // took none of it: that is a refused sign-in, not a signed-out user.
          setCollections([]);
          setError(SIGN_IN_REFUSED);
          setListing("failed");
          return;
        }
        if (listed.owner) setOwnerId(listed.owner);
        setCollections(listed.collections);
        setError(null);
        setListing("listed");
      } catch (e) {
        if (e instanceof ListingSuperseded) return;
        console.error("[Dashboard] Could not refresh Quillory Collections", e);
        if (current()) {
          setError(errorText(e));
          setListing("failed");
        }
      }
    })();
  }, []);

  useEffect(() => load(), [load]);
  // Asked for after a change to the list (a Collection made, moved, filled):
  // a listing begun before the change would not show it.
  const refresh = useCallback(() => {
    invalidateCollections();
    load();
  }, [load]);
  // Another person, workspace or environment: nothing of the last one may stay on screen.
  // Another workspace or environment has a context key of its own, so only a
  // change of person makes a listing under way for this key out of date.
  const restart = useCallback(
    (personChanged: boolean) => {
      if (personChanged) invalidateCollections();
      setSignedIn(null);
      setCollections([]);
      setFavorites(new Set());
      setMovePending(new Set());
      setError(null);
      setListing("loading");
      load();
    },
    [load],
  );
  for (const event of ["quillory-auth-changed", "auth-completed", "quillory-workspace-changed", "quillory-environment-changed"] as const) {
    // The list of events is fixed, so the hooks run in the same order every render.
    // eslint-disable-next-line react-hooks/rules-of-hooks
    useListen(event, () => restart(event === "quillory-auth-changed" || event === "auth-completed"), "Dashboard");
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
  const pinned = useMemo(() => sidebarCollections(collections, contextKey, ownerId, favorites), [collections, contextKey, ownerId, favorites, visibility]);

  const setFavorite = async (c: HostedCollection, on: boolean) => {
    const context = workspaceContext();
    const key = workspaceContextKey(context);
    const flip = (value: boolean) =>
      setFavorites((set) => {
        const next = new Set(set);
        if (value) next.add(c.id);
        else next.delete(c.id);
        return next;
      });
    flip(on);
    try {
      const reply = await invoke("set_quillory_folder_favorite", { request: { context, folderId: c.id, favorited: on } });
      if (key !== workspaceContextKey()) return;
      if (reply?.authenticated === false) setSignedIn(false);
      if (reply?.success !== true) throw new Error(replyMessage(reply, "Quillory could not update this favorite"));
    } catch (e) {
      if (key !== workspaceContextKey()) return;
      flip(!on);
      toast.error(on ? "Could not add to favorites" : "Could not remove from favorites", { description: errorText(e) });
    }
  };

  const setShown = (id: string, visible: boolean) => {
    try {
      if (!collections.some((x) => x.id === id)) return;
      if (!ownerId) throw new Error("Reconnect to Quillory before changing Collection visibility");
      writeKey(visibilityKey(contextKey, ownerId, id), visible ? "shown" : "hidden");
      setVisibility((n) => n + 1);
    } catch (e) {
      toast.error("Could not save Collection sidebar choice", { description: errorText(e) });
    }
  };
  const hide = (c: HostedCollection) => setShown(c.id, false);

  const openAfterAdd = (c: HostedCollection, ids: readonly string[]) => options.current.onOpen?.(collectionTarget(c, ids));

  const move = async (id: string, parentId: string | null): Promise<HostedCollection | null> => {
    if (parentId === id) {
      toast.error("A Collection cannot be moved inside itself");
      return null;
    }
    if (movePending.has(id)) return null;
    const c = collections.find((x) => x.id === id);
    if (!c || !c.canManage) {
      toast.error("Only a Collection owner can move this Collection");
      return null;
    }
    if ((c.parent?.id ?? null) === parentId) return c;
    const context = workspaceContext();
    if (!context.workspaceId) {
      toast.error("Choose a Quillory workspace before moving a Collection");
      return null;
    }
    setMovePending((s) => new Set([...s, id]));
    const key = workspaceContextKey(context);
    try {
      const reply = await invoke("move_quillory_space", { request: { context, spaceId: id, parentCollectionId: parentId } });
      if (key !== workspaceContextKey()) return null;
      if (reply?.authenticated === false) {
        setSignedIn(false);
        throw new Error("Sign in to Quillory to move a Collection");
      }
      const returned = asHostedCollection(reply.space);
      if (reply?.success !== true || !returned) throw new Error(replyMessage(reply, "Quillory could not move this Collection"));
      if ((returned.parent?.id ?? null) !== parentId) throw new Error("Quillory returned a different Collection destination");
      // The listing's counts and members stand: the move reply does not carry them.
      const moved: HostedCollection = { ...c, ...returned, canManage: c.canManage, createdByCurrentUser: c.createdByCurrentUser, itemCount: c.itemCount, recordingCount: c.recordingCount, recordings: c.recordings, recordingMembershipsComplete: c.recordingMembershipsComplete };
      setCollections((list) => list.map((x) => (x.id === id ? moved : x)));
      const parent = parentId ? collections.find((x) => x.id === parentId) : null;
      toast.success("Collection moved", { description: parent ? `Now inside ${displayName(parent)}.` : "Now at the workspace top level." });
      refresh();
      return moved;
    } catch (e) {
      if (key === workspaceContextKey()) toast.error("Could not move Collection", { description: errorText(e) });
      return null;
    } finally {
      setMovePending((s) => new Set([...s].filter((x) => x !== id)));
    }
  };

  const signedOut = () => setSignedIn(false);

  const addCloudRecordings = async (c: HostedCollection, ids: readonly string[]) => {
    const clean = [...new Set(ids.map((id) => id.trim()).filter(Boolean))];
    if (clean.length === 0) {
      toast.error("Could not add recording to Collection", { description: "The dragged recording has no Quillory identity" });
      return;
    }
    const key = workspaceContextKey();
    const { added, failures } = await addEach(c.id, clean, signedOut);
    if (key !== workspaceContextKey()) return;
    if (added > 0) refresh();
    if (failures.length > 0) {
      toast.error("Could not add recording to Collection", { description: partialAddText(added, clean.length, failures[0]!) });
      return;
    }
    toast.success(clean.length > 1 ? `Added ${clean.length} recording parts to Collection` : "Added to Collection");
    openAfterAdd(c, clean);
  };

  const sendLocalRecording = async (c: HostedCollection | null, localId: string, title: string) => {
    const context = workspaceContext();
    if (!context.workspaceId) {
      toast.error("Choose a Quillory workspace before uploading");
      return;
    }
    const loading = toast.loading(c ? "Sending to hosted Collection…" : "Syncing with Quillory…", { description: title || "Recording" });
    let handedOff = false;
    try {
      const { ids, uploaded } = await handOffLocalRecording(localId, title);
      handedOff = true;
      if (!c) {
        toast.success(uploaded ? "Uploaded to Quillory" : "Already synced with Quillory", { id: loading });
        return;
      }
      const { added, failures } = await addEach(c.id, ids, signedOut);
      if (added > 0) refresh();
      if (failures.length > 0) throw new Error(partialAddText(added, ids.length, failures[0]!));
      toast.success(uploaded ? "Uploaded and added to Collection" : "Added to Collection", { id: loading });
      openAfterAdd(c, ids);
    } catch (e) {
      const title = c && handedOff ? "Recording is in Quillory, but could not be added to Collection" : "Could not upload recording to Quillory";
      toast.error(title, { id: loading, description: errorText(e) });
    }
  };

  // Both write the list of the context they were read for; a change of
  // context reads the new one before anything is toggled there.
  const storeEntities = (next: SmartEntity[]) => {
    writeKey(smartFavoritesKey(contextKey), JSON.stringify(next));
    setEntities(next);
  };
  const toggleEntity = (e: SmartEntity, on: boolean) => storeEntities(toggleSmartFavorite(entities, e, on));
  const unpinEntity = (e: SmartEntity) => toggleEntity(e, false);
  const discoverEntities = (found: readonly SmartEntity[]) => {
    const next = refreshSmartFavorites(entities, found);
    if (next) storeEntities(next);
  };

  return { signedIn, workspaceName, localCollectionsEnabled, collections, pinned, favorites, setFavorite, entities, pending, movePending, error, listing, refresh, sync: load, hide, setShown, move, addCloudRecordings, sendLocalRecording, unpinEntity, toggleEntity, discoverEntities };
}
