// The workspace browser's shared state and its load rules: the local
// recordings with their cloud links, the cloud snapshot (recordings,
// Collections, upcoming meetings) with its offline copy, the workspace's
// recurring meetings (listed once per reset, again on the refresh button),
// and the resets
// that sign-in, workspace and environment changes cause. Every asynchronous
// step captures the reset generation and the context key when it starts
// and applies its result only when both are unchanged.

import { useCallback, useEffect, useRef, useState } from "react";
import { asLocalRecordings, type LocalRecording } from "../library/recordings/recording-model";
import { asCollections, type LocalCollection } from "../library/collections/local-collections";
import { errorText, invoke } from "../shell/bridge";
import { readCloud } from "../shell/cloud-read";
import { useListen } from "../shell/listeners";
import { workspaceContext, workspaceContextKey } from "../shell/workspace-context";
import { refreshCloud } from "./cloud-refresh";
import { invalidateCollections } from "./collection-listing";
import type { HostedCollection } from "./hosted-collections";
import { EntityPageCache } from "./entity-pages";
import { clearWorkspaceCaches } from "./offline-cache";
import { asCloudRecordings, asRecordingLinks, RecentMemberships, UNREADABLE_ANSWER, type CloudRecording, type CloudState, type RecordingLink } from "./workspace-model";
import type { CloudEvent } from "./home-model";
import type { CloudRecordingSeries } from "../shell/generated/commands";

export type WorkspaceSeries = CloudRecordingSeries[];

export interface WorkspaceData {
  state: CloudState;
  refreshing: boolean;
  banner: string | null;
  snapshotAt: number | null;
  locals: LocalRecording[];
  /** True until the first local load has answered. */
  localLoading: boolean;
  /** Why the library's recordings could not be listed, in the user's words; null when they were. */
  localFailure: string | null;
  links: RecordingLink[];
  localFolders: LocalCollection[];
  cloud: CloudRecording[];
  cloudHasMore: boolean;
  collections: HostedCollection[];
  upcoming: CloudEvent[];
  /** The workspace's recurring meetings; null until listed for this reset. */
  series: WorkspaceSeries | null;
  /** Why the last listing of the series failed, for the frame's banner. */
  seriesFailure: string | null;
  /** Lists the series: once per reset unless forced (the refresh button lists them again). */
  loadSeries(forced: boolean): void;
  /** Bumped by every reset: dialogs and open entities close on it. */
  generation: number;
  memberships: RecentMemberships;
  /** The opened entities' server pages, emptied by a refresh's new recordings and by every reset. */
  entityPages: EntityPageCache;
  refresh(forced: boolean): void;
  loadLocal(): void;
  setCollections(update: (list: HostedCollection[]) => HostedCollection[]): void;
  setCloud(update: (list: CloudRecording[]) => CloudRecording[]): void;
  signOut(): void;
  /** Whether a step begun at `at` may still apply its result. */
  isCurrent(at: { generation: number; key: string }): boolean;
  stamp(): { generation: number; key: string };
}

export function useWorkspaceData(options: { onRefresh?(): void; onCollectionsChange?(list: HostedCollection[]): void } = {}): WorkspaceData {
  const [state, setState] = useState<CloudState>("loading");
  const [refreshing, setRefreshing] = useState(false);
  const [banner, setBanner] = useState<string | null>(null);
  const [snapshotAt, setSnapshotAt] = useState<number | null>(null);
  const [locals, setLocals] = useState<LocalRecording[]>([]);
  const [localLoading, setLocalLoading] = useState(true);
  const [localFailure, setLocalFailure] = useState<string | null>(null);
  const [links, setLinks] = useState<RecordingLink[]>([]);
  const [localFolders, setLocalFolders] = useState<LocalCollection[]>([]);
  const [cloud, setCloudState] = useState<CloudRecording[]>([]);
  const [cloudHasMore, setCloudHasMore] = useState(false);
  const [collections, setCollectionsState] = useState<HostedCollection[]>([]);
  const [upcoming, setUpcoming] = useState<CloudEvent[]>([]);
  const [series, setSeries] = useState<WorkspaceSeries | null>(null);
  const [seriesFailure, setSeriesFailure] = useState<string | null>(null);
  // Only the newest listing applies; a signed-out or failed one may be asked again.
  const seriesRun = useRef({ number: 0, loaded: false, running: false });
  const [generation, setGeneration] = useState(0);
  const generationRef = useRef(0);
  const refreshNumber = useRef(0);
  const memberships = useRef(new RecentMemberships()).current;
  const entityPages = useRef(new EntityPageCache()).current;
  const opts = useRef(options);
  opts.current = options;
  const live = useRef({ state, snapshotAt, shownKey: null as string | null, cloud, collections, upcoming });
  live.current = { ...live.current, state, snapshotAt, cloud, collections, upcoming };

  const stamp = useCallback(() => ({ generation: generationRef.current, key: workspaceContextKey() }), []);
  const isCurrent = useCallback((at: { generation: number; key: string }) => at.generation === generationRef.current && at.key === workspaceContextKey(), []);

  const applyCollections = useCallback(
    (list: HostedCollection[]) => {
      const merged = list.map((c) => memberships.merge(c));
      setCollectionsState(merged);
      opts.current.onCollectionsChange?.(merged);
    },
    [memberships],
  );

  const loadLocal = useCallback(() => {
    const at = stamp();
    const context = workspaceContext();
    const environment = workspaceContextKey(context).split(":")[0];
    void Promise.all([
      invoke("list_recordings", { limit: 1000, offset: 0 }).then(asLocalRecordings, (e: unknown) => errorText(e)),
      context.workspaceId ? invoke("list_cloud_recording_links", { workspaceId: context.workspaceId, environment }).then(asRecordingLinks, () => []) : Promise.resolve([]),
      invoke("list_recording_folders").then(asCollections, () => null),
    ]).then(([rows, found, folders]) => {
      if (!isCurrent(at)) return;
      // A library that cannot be listed is not an empty one: the page says why.
      setLocalFailure(typeof rows === "string" ? rows || "The library's recordings could not be listed. Try again." : null);
      setLocals((Array.isArray(rows) ? rows : []).filter((r) => !r.is_archived));
      setLocalLoading(false);
      setLinks(found);
      if (folders) setLocalFolders(folders);
    });
  }, [isCurrent, stamp]);

  const loadSeries = useCallback(
    (forced: boolean) => {
      const run = seriesRun.current;
      if (!forced && (run.loaded || run.running)) return;
      const mine = ++run.number;
      run.running = true;
      const at = stamp();
      const applies = () => mine === seriesRun.current.number && isCurrent(at);
      setSeriesFailure(null);
      void readCloud("list_quillory_series", { request: { context: workspaceContext() } })
        .then((reply) => {
          if (!applies()) return;
          if (reply?.authenticated !== true) return setSeries([]);
          if (!Array.isArray(reply.series)) throw new Error(UNREADABLE_ANSWER);
          seriesRun.current.loaded = true;
          setSeries(reply.series);
        })
        .catch((e: unknown) => {
          if (!applies()) return;
          setSeries((shown) => shown ?? []);
          setSeriesFailure(errorText(e));
        })
        .finally(() => {
          if (mine === seriesRun.current.number) seriesRun.current.running = false;
        });
    },
    [isCurrent, stamp],
  );

  const refresh = useCallback(
    (forced: boolean) => {
      const mine = ++refreshNumber.current;
      const at = stamp();
      // The user asked for a fresh list: one begun before does not answer it.
      if (forced) invalidateCollections();
      opts.current.onRefresh?.();
      if (forced) setRefreshing(true);
      setBanner(null);
      const applies = () => mine === refreshNumber.current && isCurrent(at);
      void refreshCloud({
        previousState: live.current.state,
        previousSnapshotAt: live.current.snapshotAt,
        shownCacheKey: live.current.shownKey,
        shown: { recordings: live.current.cloud.map((r) => r.raw), collections: live.current.collections, upcoming: live.current.upcoming },
        showCache: (key, snapshot, cachedState) => {
          if (!applies()) return;
          // The copy is what the last refresh saw; until this one answers, the
          // pill says it is connecting rather than "Updated".
          setRefreshing(true);
          live.current.shownKey = key;
          setCloudState(asCloudRecordings(snapshot.recordings));
          applyCollections(snapshot.folders);
          setUpcoming(snapshot.upcoming);
          setSnapshotAt(snapshot.fetchedAt);
          setState(cachedState);
        },
      })
        .then((outcome) => {
          if (!applies() || outcome.kind === "superseded") return;
          // A reset drops the local load under way with everything else: load again.
          if (outcome.kind === "signed-out") {
            resetTo("signed-out");
            loadLocal();
            return;
          }
          if (outcome.kind === "unavailable") {
            resetTo("unavailable");
            setBanner(outcome.banner);
            loadLocal();
            return;
          }
          if (outcome.kind === "failed") {
            setState(outcome.state);
            setBanner(outcome.banner);
            return;
          }
          const { parts } = outcome;
          if (parts.recordings) {
            entityPages.clear();
            setCloudState(asCloudRecordings(parts.recordings));
            setCloudHasMore(parts.recordingsHasMore);
          }
          if (parts.collections) applyCollections(parts.collections);
          if (parts.upcoming) setUpcoming(parts.upcoming);
          live.current.shownKey = outcome.cacheKey;
          setSnapshotAt(outcome.snapshotAt);
          setState(outcome.state);
          setBanner(outcome.banner);
        })
        .finally(() => {
          if (mine === refreshNumber.current) setRefreshing(false);
        });
    },
    // resetTo is defined below and stable through refs.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [applyCollections, isCurrent, loadLocal, stamp],
  );

  const resetTo = (next: CloudState) => {
    generationRef.current += 1;
    setGeneration(generationRef.current);
    live.current.shownKey = null;
    memberships.clear();
    entityPages.clear();
    setCloudState([]);
    setCloudHasMore(false);
    applyCollections([]);
    setUpcoming([]);
    seriesRun.current = { number: seriesRun.current.number + 1, loaded: false, running: false };
    setSeries(null);
    setSeriesFailure(null);
    setSnapshotAt(null);
    setBanner(null);
    setState(next);
  };
  const resetRef = useRef(resetTo);
  resetRef.current = resetTo;

  const resetAndReload = useCallback(
    (next: CloudState, clearCaches: boolean) => {
      if (clearCaches) {
        clearWorkspaceCaches();
        invalidateCollections();
      }
      resetRef.current(next);
      loadLocal();
      refresh(false);
    },
    [loadLocal, refresh],
  );

  useEffect(() => {
    loadLocal();
    refresh(false);
  }, [loadLocal, refresh]);

  useListen<{ authenticated?: unknown; credentialsReplaced?: unknown }>(
    "quillory-auth-changed",
    ({ payload }) => {
      if (payload?.authenticated === false) {
        clearWorkspaceCaches();
        invalidateCollections();
        resetRef.current("signed-out");
        loadLocal();
        refresh(false);
      } else if (payload?.credentialsReplaced === true) resetAndReload("loading", true);
    },
    "QuilloryWorkspace",
  );
  useListen("auth-completed", () => resetAndReload("loading", true), "QuilloryWorkspace");
  useListen("quillory-workspace-changed", () => resetAndReload("loading", false), "QuilloryWorkspace");
  useListen("quillory-environment-changed", () => resetAndReload("loading", false), "QuilloryWorkspace");
  useListen<{ environment?: unknown; workspaceId?: unknown }>(
    "quillory-recording-synced",
    ({ payload }) => {
      loadLocal();
      if (`${String(payload?.environment ?? "")}:${String(payload?.workspaceId ?? "")}` === workspaceContextKey()) refresh(false);
    },
    "QuilloryWorkspace",
  );
  const startTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => () => void (startTimer.current && clearTimeout(startTimer.current)), []);
  useListen(
    "recording-started",
    () => {
      loadLocal();
      if (startTimer.current) clearTimeout(startTimer.current);
      startTimer.current = setTimeout(loadLocal, 500);
    },
    "QuilloryWorkspace",
  );
  for (const event of ["recording-stopped", "session-stopped", "recording-deleted", "recording-updated", "favorite-changed", "recording-folder-changed", "recording-folders-changed"] as const) {
    // The list is fixed, so the hooks run in the same order every render.
    // eslint-disable-next-line react-hooks/rules-of-hooks
    useListen(event, loadLocal, "QuilloryWorkspace");
  }
  const bannerRef = useRef(banner);
  bannerRef.current = banner;
  useEffect(() => {
    const onFocus = () => {
      if (!document.hidden) refresh(bannerRef.current !== null);
    };
    window.addEventListener("focus", onFocus);
    return () => window.removeEventListener("focus", onFocus);
  }, [refresh]);

  const setCollections = useCallback((update: (list: HostedCollection[]) => HostedCollection[]) => {
    setCollectionsState((list) => {
      const next = update(list);
      opts.current.onCollectionsChange?.(next);
      return next;
    });
  }, []);
  const setCloud = useCallback((update: (list: CloudRecording[]) => CloudRecording[]) => setCloudState(update), []);
  const signOut = useCallback(() => {
    clearWorkspaceCaches();
    resetRef.current("signed-out");
  }, []);

  return { state, refreshing, banner, snapshotAt, locals, localLoading, localFailure, links, localFolders, cloud, cloudHasMore, collections, upcoming, series, seriesFailure, loadSeries, generation, memberships, entityPages, refresh, loadLocal, setCollections, setCloud, signOut, isCurrent, stamp };
}
