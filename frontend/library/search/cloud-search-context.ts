// Who is searching which workspace, for the palette's cloud sources, and the
// upkeep of the workspace's search catalogue on this computer. Runs for the
// whole life of the dashboard: at mount, on sign-in, workspace and
// environment changes, when a recording syncs, and every 15 minutes. Each run
// discards the answers of older runs; one catalogue sync runs per context at
// a time.

import { useCallback, useEffect, useRef, useState } from "react";
import { errorText, invoke, type CommandReplies } from "../../shell/bridge";
import { useListen } from "../../shell/listeners";
import { readKey, removeKey, writeKey } from "../../shell/storage";
import { currentEnvironment, workspaceContext, type CloudWorkspaceContext, type Environment } from "../../shell/workspace-context";
import { cloudLinkMap } from "../recordings/recording-model";
import { listingSettled } from "../../workspace/collection-listing";

export const CATALOG_SYNC_INTERVAL_MS = 15 * 60_000;
export const CACHED_USER_PREFIX = "ql.cached-user-id.v1:";

export interface CloudSearchContext {
  context: CloudWorkspaceContext;
  environment: Environment;
  userId: string;
  /** "<environment>:<workspaceId>:<userId>" */
  key: string;
  access: "online" | "offline-cache";
}

/** Forgets every cached user id (another user signed in, or the sign-in changed). */
export function clearCachedUserIds(storage: Storage | undefined = globalThis.localStorage): void {
  if (!storage) return;
  const keys: string[] = [];
  for (let i = 0; i < storage.length; i++) {
    const k = storage.key(i);
    if (k?.startsWith(CACHED_USER_PREFIX)) keys.push(k);
  }
  for (const k of keys) removeKey(k);
}

/** Signed in to `environment`; an unknown status (a failed check) is not. */
function signedInFor(status: CommandReplies["get_auth_status"] | null, environment: Environment): boolean {
  return status?.authenticated === true && status.environment === environment;
}

export interface CloudSearchState {
  cloud: CloudSearchContext | null;
  /** Local recording id to its cloud recording ids. */
  links: Map<string, string[]>;
  syncing: boolean;
  /** Advances after each finished catalogue sync: the catalogue search runs again. */
  syncRevision: number;
  /** The failing call that keeps the workspace out of the results, as its error. */
  problem: string | null;
}

export function useCloudSearchContext(): CloudSearchState {
  const [cloud, setCloud] = useState<CloudSearchContext | null>(null);
  const [links, setLinks] = useState<Map<string, string[]>>(new Map());
  const [syncing, setSyncing] = useState(false);
  const [syncRevision, setSyncRevision] = useState(0);
  const [problem, setProblem] = useState<string | null>(null);
  const run = useRef(0);
  const pair = useRef<string | null>(null);
  const synced = useRef(new Set<string>());
  const running = useRef(new Map<string, { again: boolean }>());
  const trusted = useRef(true);

  const sync = useCallback((c: CloudSearchContext, forced: boolean) => {
    if (c.access !== "online") return;
    const inFlight = running.current.get(c.key);
    if (inFlight) {
      if (forced) inFlight.again = true;
      return;
    }
    if (synced.current.has(c.key) && !forced) return;
    const entry = { again: false };
    running.current.set(c.key, entry);
    setSyncing(true);
    const once = async (): Promise<void> => {
      try {
        // The index lists every Collection too: after the sidebar's own listing.
        await listingSettled();
        await invoke("sync_quillory_search_catalog", { request: { context: c.context, userId: c.userId } });
        synced.current.add(c.key);
        setProblem(null);
      } catch (error) {
        synced.current.delete(c.key);
        setProblem(`the search index could not be brought up to date. ${errorText(error)}`);
      }
      setSyncRevision((n) => n + 1);
      if (entry.again) {
        entry.again = false;
        return once();
      }
    };
    void once().finally(() => {
      running.current.delete(c.key);
      if (running.current.size === 0) setSyncing(false);
    });
  }, []);

  const resolve = useCallback(
    async (forced: boolean) => {
      const mine = ++run.current;
      const context = workspaceContext();
      const environment = currentEnvironment();
      const pairKey = `${environment}:${context.workspaceId}`;
      if (pair.current !== pairKey || forced) {
        pair.current = pairKey;
        setCloud(null);
        setLinks(new Map());
        synced.current.delete(pairKey);
      }
      const status = await invoke("get_auth_status").catch(() => null);
      if (mine !== run.current) return;
      if (!context.workspaceId || !signedInFor(status, environment)) {
        setCloud(null);
        setProblem(null);
        return;
      }
      const cacheKey = `${CACHED_USER_PREFIX}${environment}:${context.workspaceId}`;
      const cached = readKey(cacheKey);
      let sub: string | null = null;
      try {
        const info = await invoke("get_user_info", { useStaging: context.useStaging, useLocal: context.useLocal });
        sub = typeof info?.sub === "string" && info.sub ? info.sub : null;
        setProblem(null);
      } catch (error) {
        if (mine === run.current) setProblem(`your Quillory account could not be read. ${errorText(error)}`);
      }
      if (mine !== run.current) return;
      if (sub) {
        if (cached && cached !== sub) clearCachedUserIds();
        writeKey(cacheKey, sub);
        trusted.current = true;
      }
      const userId = sub ?? (trusted.current ? cached : null);
      if (!userId) {
        setCloud(null);
        return;
      }
      const next: CloudSearchContext = { context, environment, userId, key: `${environment}:${context.workspaceId}:${userId}`, access: sub ? "online" : "offline-cache" };
      setCloud(next);
      invoke("list_cloud_recording_links", { workspaceId: context.workspaceId, environment })
        .then((reply) => mine === run.current && setLinks(cloudLinkMap(reply)))
        .catch(() => mine === run.current && setLinks(new Map()));
      sync(next, forced);
    },
    [sync],
  );

  useEffect(() => {
    void resolve(false);
    const timer = setInterval(() => void resolve(false), CATALOG_SYNC_INTERVAL_MS);
    return () => clearInterval(timer);
  }, [resolve]);
  useListen(
    "auth-completed",
    () => {
      clearCachedUserIds();
      trusted.current = false;
      void resolve(true);
    },
    "SearchOverlay",
  );
  useListen<{ authenticated?: unknown; credentialsReplaced?: unknown }>(
    "quillory-auth-changed",
    ({ payload }) => {
      trusted.current = false;
      if (payload?.authenticated === false || payload?.credentialsReplaced === true) clearCachedUserIds();
      void resolve(true);
    },
    "SearchOverlay",
  );
  useListen("quillory-workspace-changed", () => void resolve(true), "SearchOverlay");
  useListen("quillory-environment-changed", () => void resolve(true), "SearchOverlay");
  useListen<{ workspaceId?: unknown; environment?: unknown }>(
    "quillory-recording-synced",
    ({ payload }) => {
      if (payload?.workspaceId !== workspaceContext().workspaceId || payload?.environment !== currentEnvironment()) return;
      // A fresh sync of the same context, without dropping what is shown.
      synced.current.delete(`${currentEnvironment()}:${workspaceContext().workspaceId}`);
      if (cloud) synced.current.delete(cloud.key);
      void resolve(false);
    },
    "SearchOverlay",
  );

  return { cloud, links, syncing, syncRevision, problem };
}
