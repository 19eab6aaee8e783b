// QuilloryWorkspace: the hosted workspace browser inside the dashboard. It
// merges the local recordings with the selected workspace's recordings,
// Collections, people, series and upcoming meetings, keeps an offline copy
// of the last snapshot, and stays usable signed out or offline (the local
// recordings and folders remain). Its variants: "workspace" (a section rail
// and the main area), "embedded" (no rail) and "home" (the recent list
// under the upcoming meetings).

import { ArrowLeft, MoreHorizontal, RefreshCw } from "lucide-react";
import { DropdownMenu, DropdownMenuContent, DropdownMenuItem, DropdownMenuTrigger } from "../ui/dropdown-menu";
import { changeMembership, type MembershipAction } from "./membership-change";
import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { toast } from "sonner";
import { errorText, invoke, emit } from "../shell/bridge";
import { SignInAgainLink } from "../shell/sign-in-again";
import { joinUrl, webAppBase } from "../shell/cloud-links";
import { useListen } from "../shell/listeners";
import { deviceWord } from "../shell/platform";
import { workspaceContext, workspaceContextKey } from "../shell/workspace-context";
import { EmptyState } from "../ui/empty-state";
import { AddCollectionsDialog } from "./add-collections-dialog";
import { AddRecordingsDialog } from "./add-recordings-dialog";
import { CollectionTitle } from "./collection-title";
import { useCollectionActionRequest, type CollectionActionRequest } from "./collection-action-request";
import { fetchCollectionPage, type CollectionPage } from "./collection-pages";
import { entityKey, entityPageKey, type CachedEntityPage } from "./entity-pages";
import { AccessDialog, CreateDialog, DeleteDialog, MoveDialog, moveCollection, RenameDialog } from "./collection-dialogs";
import { CollectionMenu, CollectionsTable, copyCollectionLink, directoryItems, emptyCollectionsText, openCollectionPage, SourceSwitch, storedSource, type CollectionAction, type CollectionDrops, type SourceFilter } from "./collections-section";
import { UpcomingList } from "./directory-sections";
import { DirectoryView } from "./directory-view";
import { EntityPage, type OpenEntity } from "./entity-page";
import { HomePage, type CalendarEventRecord } from "./home-page";
import { RecordDock, useBotDialog, type RecordHandlers } from "./home-record-dock";
import { CollectionIntegrationsDialog } from "./integrations-collection-dialog";
import { SeriesIntegrationsDialog } from "./integrations-series-dialog";
import { WorkspaceChat } from "./workspace-chat";
import type { ChatScope } from "./workspace-chat-route";
import { CloudRecordingWithChat } from "./cloud-recording-chat";
import { entityFilter } from "./workspace-chat-route";
import { recentChatScope, useChatDrops } from "./workspace-chat-scope";
import { displayName, type CollectionMembership, type HostedCollection } from "./hosted-collections";
import { openWebUrl } from "./recording-entries";
import { useWorkspaceData } from "./use-workspace-data";
import { copyCloudLink, openCloudPage, refreshCloudRecording } from "./cloud-recording-view";
import { WorkspaceRecordings, type FilteredView, type RecordingActions } from "./workspace-recordings";
import { useLivePoll } from "./use-live-poll";
import { useLoadMore } from "./load-more";
import { matchesSearch, SearchButton, SearchField, useServerSearch } from "./workspace-search";
import { asCloudRecordings, entryTitle, mergeRecordings, type CloudRecording, type CloudState, type RecordingEntry } from "./workspace-model";
import { invalidateCollections } from "./collection-listing";
import { ChooseWorkspaceNotice } from "./choose-workspace";
import { NO_WORKSPACE_BANNER } from "./cloud-refresh";

export type WorkspaceSection = "recent" | "people" | "companies" | "spaces" | "series" | "upcoming";
export const SECTION_LABELS: Record<WorkspaceSection, string> = { recent: "Recent", people: "People", companies: "Companies", spaces: "Collections", series: "Series", upcoming: "Upcoming" };
const SECTION_ORDER: readonly WorkspaceSection[] = ["recent", "people", "companies", "spaces", "series", "upcoming"];

export interface NavigationTarget {
  requestId: string;
  kind: "recording" | "folder" | "person" | "series" | "company";
  id: string;
  cloudId?: string;
  publicId?: string | null;
  title?: string;
  promotedRecordingIds?: string[];
  /** A series opened to set up its integrations. */
  openIntegrations?: boolean;
}

export interface QuilloryWorkspaceProps {
  variant?: "workspace" | "embedded" | "home";
  initialSection?: WorkspaceSection;
  activeLocalRecordingId?: string | null;
  sidebarCollectionIds?: ReadonlySet<string>;
  pendingQuilloryCollectionMoveIds?: ReadonlySet<string>;
  navigationTarget?: NavigationTarget | null;
  onNavigationTargetHandled?(requestId: string): void;
  onLocalRecordingSelect?(id: string): void;
  onCollectionsChange?(collections: HostedCollection[]): void;
  directoryResetSignal?: number;
  onQuilloryRefresh?(): void;
  onActiveCollectionChange?(id: string | null): void;
  onCollectionVisibilityChange?(id: string, visible: boolean): void;
  onQuilloryCollectionMove?(id: string, parentId: string | null): Promise<HostedCollection | null>;
  onQuilloryRecordingDrop?(collectionId: string, recordingIds: string[]): void;
  onLocalRecordingDropToQuillory?(collectionId: string, localRecordingId: string, title: string): void;
  onCloudAvailableChange?(available: boolean): void;
  collectionAction?: CollectionActionRequest | null;
  onCollectionActionHandled?(requestId: string): void;
  createCollectionRequested?: boolean;
  createCollectionName?: string;
  onCreateCollectionRequestHandled?(): void;
  addCollectionRequested?: boolean;
  onAddCollectionRequestHandled?(): void;
  localCollectionsEnabled?: boolean;
  /** The local library's own list, shown for Recent while no cloud workspace answers. */
  localList?: ReactNode;
  /** Home's "Record" for a meeting without a recording. */
  onStartRecording?(event: CalendarEventRecord): void;
  recordingActive?: boolean;
  onOpenRecent?(): void;
  /** A company's "Integrations": the workflow builder, which the dashboard opens. */
  onEntityIntegrations?(entity: { kind: "company" | "series"; id: string; name: string }): void;
  /** The record dock's starts: a meeting, a snippet, the screen. */
  recordHandlers?: RecordHandlers;
  /** The companies and series pinned to the sidebar, as "{kind}:{id}". */
  smartSidebarFavoriteIds?: ReadonlySet<string>;
  onSmartSidebarFavoriteChange?(entity: SidebarEntity, on: boolean): void;
  onSmartSidebarEntitiesDiscovered?(entities: SidebarEntity[]): void;
}

export interface SidebarEntity {
  kind: "company" | "series";
  id: string;
  name: string;
  subtitle?: string;
  avatarUrl?: string;
}

/** A company or series as the sidebar pins it; a company's stand-in subtitle "Company" is not kept. */
export function sidebarEntity(e: { kind: string; id: string; name: string; item?: { subtitle?: string | null } }): SidebarEntity | null {
  if (e.kind !== "company" && e.kind !== "series") return null;
  const subtitle = e.item?.subtitle ?? undefined;
  return { kind: e.kind, id: e.id, name: e.name, ...(subtitle && !(e.kind === "company" && subtitle === "Company") ? { subtitle } : {}) };
}

export function statusText(state: CloudState, refreshing: boolean, snapshotAt: number | null): string {
  if (refreshing || state === "loading") return "Connecting to Quillory…";
  if (state === "fresh") return snapshotAt ? `Updated ${new Date(snapshotAt).toLocaleTimeString(undefined, { hour: "2-digit", minute: "2-digit" })}` : "Up to date";
  if (state === "stale") return "Showing cached results";
  if (state === "signed-out") return "Local recordings only";
  return "Cloud unavailable";
}

/**
 * Room for the window's top bar (the record buttons, drawn over the page's
 * top right): a view without its header, whose padding leaves that room,
 * puts its banner below it.
 */
export const BELOW_TOP_BAR = "mt-12";

const openAccountSettings = () => void emit("open-settings-modal", { tab: "account", settingId: "quillory-account" });

function ConnectCard({ title, text, button, pill }: { title: string; text: ReactNode; button: string; pill?: string }) {
  return (
    <div data-testid="sign-in-card" className="m-3 flex flex-col items-start gap-2 rounded-[var(--ql-radius-xl)] border border-[var(--ql-border-subtle)] bg-[var(--ql-surface-page,var(--background))] p-4">
      {pill && (
        <span data-testid="status-pill" className="t-caption rounded-full border border-[var(--ql-border-subtle)] px-2 py-0.5 text-[var(--ql-fg-secondary)]">
          {pill}
        </span>
      )}
      <p className="t-title-md">{title}</p>
      <p className="t-body text-[var(--ql-fg-secondary)]">{text}</p>
      <button type="button" onClick={openAccountSettings} className="t-body-strong rounded-[var(--ql-radius-pill)] bg-[var(--ql-surface-brand)] px-3 py-1.5 text-white">
        {button}
      </button>
    </div>
  );
}

interface OpenCollection {
  id: string;
  loading: boolean;
  /** Why its last read failed; what it showed before stays. */
  failed: string | null;
  recordings: CloudRecording[];
  total: number;
  promoted: string[];
  /** Server pages loaded, and whether the service has more. */
  pages: number;
  hasMore: boolean;
}


/** The window event that opens the search field and selects its text. */
export const FOCUS_SEARCH_EVENT = "quillory-workspace-focus-search";

const collectionPage = (c: HostedCollection, n: number, page: CollectionPage): CachedEntityPage => ({
  record: { cacheKey: entityPageKey("space", c.id, n), folderId: c.id, filter: null, page: n, pageSize: 100, hasMore: page.hasMore, totalCount: page.total },
  recordings: page.recordings,
  members: page.members,
});

export function QuilloryWorkspace(props: QuilloryWorkspaceProps) {
  const { variant = "workspace", initialSection = "recent" } = props;
  const data = useWorkspaceData({ onRefresh: props.onQuilloryRefresh, onCollectionsChange: props.onCollectionsChange });
  const [section, setSection] = useState<WorkspaceSection>(initialSection);
  const [open, setOpen] = useState<OpenCollection | null>(null);
  const [source, setSource] = useState<SourceFilter>(() => storedSource());
  const [dialog, setDialog] = useState<{ kind: "access" | "move" | "rename" | "delete"; id: string } | null>(null);
  const [creating, setCreating] = useState<{ name: string } | null>(null);
  const [adding, setAdding] = useState(false);
  const [addingRecordings, setAddingRecordings] = useState(false);
  const [cloudOpen, setCloudOpen] = useState<{ recording: CloudRecording; cloudIds: string[] } | null>(null);
  const [searching, setSearching] = useState<string | null>(null);
  const [searchFocus, setSearchFocus] = useState(0);
  const [entityReload, setEntityReload] = useState(0);
  const [entity, setEntity] = useState<OpenEntity | null>(null);
  const [entityEntries, setEntityEntries] = useState<RecordingEntry[]>([]);
  const [integrationsFor, setIntegrationsFor] = useState<HostedCollection | null>(null);
  const [seriesFor, setSeriesFor] = useState<{ id: string; name: string } | null>(null);
  const [recentView, setRecentView] = useState<FilteredView | null>(null);
  const chatDrops = useChatDrops([section, open?.id ?? "", cloudOpen ? "page" : "", entity ? `${entity.kind}:${entity.id}` : "", data.generation, workspaceContextKey()].join("|"));
  const openRequest = useRef(0);
  const device = deviceWord();
  const bot = useBotDialog(data, props.activeLocalRecordingId ?? null);

  useEffect(() => {
    setSection(initialSection);
    setOpen(null);
    setCloudOpen(null);
    setEntity(null);
  }, [initialSection, props.directoryResetSignal]);
  useEffect(() => {
    setOpen(null);
    setCloudOpen(null);
    setDialog(null);
    setCreating(null);
    setAdding(false);
    setAddingRecordings(false);
    setEntity(null);
    setIntegrationsFor(null);
    setSeriesFor(null);
  }, [data.generation]);
  const { onActiveCollectionChange, onCloudAvailableChange } = props;
  useEffect(() => onActiveCollectionChange?.(open?.id ?? null), [open?.id, onActiveCollectionChange]);
  useEffect(() => onCloudAvailableChange?.(data.state !== "signed-out"), [data.state, onCloudAvailableChange]);

  const signedOut = data.state === "signed-out";
  const more = useLoadMore(data);
  const entries = useMemo(() => mergeRecordings(data.locals, data.cloud, data.links, props.activeLocalRecordingId ?? null), [data.locals, data.cloud, data.links, props.activeLocalRecordingId]);
  // The search closes with the section, the open Collection or the open entity.
  const entityId = entity ? `${entity.kind}:${entity.id}` : "";
  useEffect(() => setSearching(null), [section, open?.id, entityId, data.generation]);
  // The service is searched where recordings are listed; the directories filter their own rows.
  const listsRecordings = section === "recent" || open !== null || entity !== null;
  // Why the last server search failed: said in the banner until the search changes.
  const [searchFailed, setSearchFailed] = useState<string | null>(null);
  const query = listsRecordings ? searching ?? "" : "";
  useEffect(() => setSearchFailed(null), [query]);
  const search = useServerSearch(query, open?.id ?? null, entity && !open ? entityFilter(entity.kind, entity.id) : null, signedOut, () => data.signOut(), setSearchFailed);
  const searched = (list: RecordingEntry[], cloud: readonly CloudRecording[]): RecordingEntry[] => {
    if (!searching?.trim()) return list;
    const extra = search.found.filter((c) => !cloud.some((x) => x.id === c.id));
    const all = extra.length ? mergeRecordings(data.locals, [...cloud, ...extra], data.links, props.activeLocalRecordingId ?? null) : list;
    return all.filter((e) => matchesSearch(e, searching, search.hits));
  };
  const byId = (id: string) => data.collections.find((c) => c.id === id) ?? null;

  // Opens a Collection on its first page: the one kept from an earlier visit
  // at once, else (or with `reload`) read from the service. Reloading the
  // open Collection reads every page it has shown, so it stays on its page.
  const openRef = useRef(open);
  openRef.current = open;
  const openCollection = useCallback(
    async (c: HostedCollection, promoted: readonly string[] = [], reload = false) => {
      const mine = ++openRequest.current;
      const at = data.stamp();
      setSection("spaces");
      const show = (pages: readonly CachedEntityPage[]) => {
        const last = pages[pages.length - 1]!;
        const recordings = pages.flatMap((p) => p.recordings).filter((r, i, all) => all.findIndex((x) => x.id === r.id) === i);
        const members = pages.flatMap((p) => p.members ?? []);
        const total = Math.max(...pages.map((p) => p.record.totalCount ?? 0), recordings.length);
        data.setCollections((list) => list.map((x) => (x.id === c.id ? { ...x, itemCount: total, recordingCount: total, recordings: members, recordingMembershipsComplete: !last.record.hasMore } : x)));
        setOpen({ id: c.id, loading: false, failed: null, recordings, total, promoted: [...promoted], pages: pages.length, hasMore: last.record.hasMore });
      };
      const kept = reload ? null : data.entityPages.get(entityPageKey("space", c.id, 1));
      if (kept) return show([kept]);
      const shown = reload && openRef.current?.id === c.id ? openRef.current.pages : 1;
      setOpen((o) => (o && o.id === c.id ? { ...o, loading: o.recordings.length === 0, failed: null } : { id: c.id, loading: true, failed: null, recordings: [], total: 0, promoted: [...promoted], pages: 1, hasMore: false }));
      try {
        const first = await data.entityPages.load(entityPageKey("space", c.id, 1), () => fetchCollectionPage(c, 1, data.cloud, data.memberships.of(c.id)).then((p) => collectionPage(c, 1, p)), reload);
        const known = [...data.cloud, ...first.recordings];
        const later = await Promise.all(Array.from({ length: first.record.hasMore ? shown - 1 : 0 }, (_, i) => data.entityPages.load(entityPageKey("space", c.id, i + 2), () => fetchCollectionPage(c, i + 2, known, []).then((p) => collectionPage(c, i + 2, p)), true)));
        if (mine !== openRequest.current || !data.isCurrent(at)) return;
        show([first, ...later]);
      } catch (e) {
        if (mine !== openRequest.current || !data.isCurrent(at)) return;
        const reason = errorText(e);
        setOpen((o) => (o && o.id === c.id ? { ...o, loading: false, failed: reason } : o));
        toast.error(`Could not load ${displayName(c)}`, { description: reason });
      }
    },
    [data],
  );

  // The open Collection's next server page, after the loaded ones.
  const loadCollectionPage = async () => {
    const o = open;
    const c = o ? byId(o.id) : null;
    if (!o || !c || !o.hasMore) return;
    const mine = openRequest.current;
    const at = data.stamp();
    const n = o.pages + 1;
    try {
      const next = await data.entityPages.load(entityPageKey("space", c.id, n), () => fetchCollectionPage(c, n, [...data.cloud, ...o.recordings], []).then((p) => collectionPage(c, n, p)));
      if (mine !== openRequest.current || !data.isCurrent(at)) return;
      setOpen((v) => (v && v.id === o.id ? { ...v, recordings: [...v.recordings, ...next.recordings.filter((r) => !v.recordings.some((x) => x.id === r.id))], total: Math.max(v.total, next.record.totalCount ?? 0), pages: n, hasMore: next.record.hasMore } : v));
    } catch (e) {
      toast.error(`Could not load page ${n}`, { description: errorText(e) });
      throw e;
    }
  };

  // A recording from a search: its local row when it has one, else its cloud page.
  const openRecordingTarget = async (t: NavigationTarget) => {
    const ids = [t.id, t.cloudId, t.publicId].filter((x): x is string => !!x);
    const known = entries.find((e) => (e.local && ids.includes(e.local.id)) || (e.cloud && (ids.includes(e.cloud.id) || ids.includes(e.cloud.publicId))));
    if (known?.local) return props.onLocalRecordingSelect?.(known.local.id);
    let cloud = known?.cloud ?? null;
    if (!cloud) {
      const reply = await invoke("get_quillory_recording_detail", { request: { context: workspaceContext(), recordingId: t.publicId || t.cloudId || t.id } });
      cloud = reply?.authenticated === true ? asCloudRecordings([reply.recording])[0] ?? null : null;
      if (!cloud) throw new Error("This recording is no longer available");
    }
    setCloudOpen({ recording: cloud, cloudIds: known?.cloudRecordingIds.length ? known.cloudRecordingIds : [cloud.id] });
  };

  // ---- requests from the dashboard ----
  const handledTargets = useRef(new Set<string>());
  useEffect(() => {
    const t = props.navigationTarget;
    if (!t || data.state === "loading" || signedOut || handledTargets.current.has(t.requestId)) return;
    handledTargets.current.add(t.requestId);
    if (t.kind === "folder") {
      const c = byId(t.id) ?? { id: t.id, name: t.title ?? "", parent: null, permission: "", createdByCurrentUser: false, canManage: false };
      void openCollection(c, t.promotedRecordingIds ?? []);
    } else if (t.kind === "recording") {
      setSection("recent");
      void openRecordingTarget(t).catch((e) => toast.error("Could not open this search result", { description: errorText(e) }));
    } else {
      setSection(t.kind === "person" ? "people" : t.kind === "company" ? "companies" : "series");
      setEntity({ kind: t.kind, id: t.id, name: t.title ?? "", ...(t.promotedRecordingIds?.length ? { promoted: t.promotedRecordingIds } : {}) });
      if (t.kind === "series" && t.openIntegrations) setSeriesFor({ id: t.id, name: t.title ?? "" });
    }
    props.onNavigationTargetHandled?.(t.requestId);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [props.navigationTarget, data.state, data.collections]);

  const runAction = (c: HostedCollection, action: CollectionAction | string) => {
    if (action === "rename" || action === "access" || action === "move" || action === "delete") setDialog({ kind: action, id: c.id });
    else if (action === "copy-link") void copyCollectionLink(c);
    else if (action === "open-in-quillory") void openCollectionPage(c);
    else if (action === "integrations") setIntegrationsFor(c);
    else if (action === "send-bot") bot.open();
    else if (action === "sidebar") props.onCollectionVisibilityChange?.(c.id, !props.sidebarCollectionIds?.has(c.id));
  };
  useCollectionActionRequest(props.collectionAction, data, runAction, props.onCollectionActionHandled);
  useEffect(() => {
    if (!props.createCollectionRequested) return;
    setSection("spaces");
    setOpen(null);
    setCreating({ name: props.createCollectionName ?? "" });
    props.onCreateCollectionRequestHandled?.();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [props.createCollectionRequested]);

  useEffect(() => {
    if (!props.addCollectionRequested) return;
    setSection("spaces");
    setOpen(null);
    setAdding(true);
    props.onAddCollectionRequestHandled?.();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [props.addCollectionRequested]);

  useListen<{ contextKey?: unknown; spaceId?: unknown; recordingId?: unknown; membership?: CollectionMembership | null }>(
    "quillory-collection-membership-changed",
    ({ payload }) => {
      if (typeof payload?.spaceId !== "string" || typeof payload.recordingId !== "string" || payload.contextKey !== workspaceContextKey()) return;
      const membership = payload.membership;
      if (!membership?.recordingId) return;
      data.memberships.remember(payload.spaceId, membership);
      data.entityPages.forget(entityKey("space", payload.spaceId));
      data.setCollections((list) => list.map((c) => (c.id === payload.spaceId ? data.memberships.merge(c) : c)));
    },
    "QuilloryWorkspace",
  );

  // ---- one entry's membership, from its row ----
  const [membershipBusy, setMembershipBusy] = useState(false);
  const changeEntry = async (c: HostedCollection, entry: RecordingEntry, action: MembershipAction) => {
    if (membershipBusy) return;
    setMembershipBusy(true);
    const at = data.stamp();
    const ids = entry.cloudRecordingIds.length ? entry.cloudRecordingIds : entry.cloud ? [entry.cloud.id] : [];
    try {
      const outcome = await changeMembership(c, ids, action, (m) => data.memberships.remember(c.id, m), (gone) => data.memberships.forget(c.id, gone));
      if (!data.isCurrent(at)) return;
      if (outcome.collection) replaceCollection(outcome.collection);
      if (outcome.tone === "success") toast.success(outcome.title);
      else toast.error(outcome.title, { description: outcome.description });
      if (outcome.succeeded.length === 0) return;
      data.entityPages.forget(entityKey("space", c.id));
      if (action === "add") void openCollection(outcome.collection ?? c, outcome.succeeded, true);
      else if (open?.id === c.id) void openCollection(outcome.collection ?? c, open.promoted, true);
    } finally {
      setMembershipBusy(false);
    }
  };
  const rowActions = (entry: RecordingEntry): ReactNode => {
    if (signedOut || (!entry.cloud && entry.cloudRecordingIds.length === 0)) return null;
    const ids = entry.cloudRecordingIds.length ? entry.cloudRecordingIds : [entry.cloud!.id];
    const inOpen = openC && open ? openC : null;
    const targets = data.collections.filter((c) => c.canManage && !ids.every((id) => c.recordings?.some((m) => m.recordingId === id || m.recordingPublicId === id)));
    return (
      <DropdownMenu>
        <DropdownMenuTrigger aria-label={`Actions for ${entryTitle(entry)}`} disabled={membershipBusy} className="mr-2 inline-flex size-8 shrink-0 items-center justify-center rounded-full opacity-60 hover:bg-[var(--ql-surface-hover)] hover:opacity-100">
          <MoreHorizontal aria-hidden className="size-4" />
        </DropdownMenuTrigger>
        <DropdownMenuContent align="end">
          {inOpen && inOpen.canManage && <DropdownMenuItem onSelect={() => void changeEntry(inOpen, entry, "remove")}>Remove from Collection</DropdownMenuItem>}
          {targets.map((c) => (
            <DropdownMenuItem key={c.id} onSelect={() => void changeEntry(c, entry, "add")}>
              Add to {displayName(c)}
            </DropdownMenuItem>
          ))}
        </DropdownMenuContent>
      </DropdownMenu>
    );
  };

  // ---- the recordings list's actions and the cloud recording page ----
  const replaceCloud = (next: CloudRecording) => {
    data.setCloud((list) => list.map((c) => (c.id === next.id ? next : c)));
    setOpen((o) => (o ? { ...o, recordings: o.recordings.map((c) => (c.id === next.id ? next : c)) } : o));
    setCloudOpen((v) => (v && v.recording.id === next.id ? { ...v, recording: next } : v));
  };
  useLivePoll(data.state, data.cloud, data.upcoming, (found) => {
    const known = new Set(data.cloud.map((c) => c.id));
    data.setCloud((list) => [...found.filter((c) => !known.has(c.id)), ...list]);
    found.forEach(replaceCloud);
  });
  const openCloudEntry = (entry: RecordingEntry) => entry.cloud && setCloudOpen({ recording: entry.cloud, cloudIds: entry.cloudRecordingIds.length ? entry.cloudRecordingIds : [entry.cloud.id] });
  const recordingActions: RecordingActions = {
    onLocalOpen: props.onLocalRecordingSelect,
    onCloudOpen: openCloudEntry,
    onRefresh: async (c) => {
      const next = await refreshCloudRecording(c);
      if (next) replaceCloud(next);
    },
    onCopyLink: (c) => void copyCloudLink(c),
    onOpenCloud: (c) => void openCloudPage(c),
    onMembership: signedOut ? undefined : (c, entry, action) => changeEntry(c, entry, action),
    onAsk: chatDrops.ask,
  };
  const holding = (ids: readonly string[]) => data.collections.filter((c) => ids.length > 0 && ids.every((id) => c.recordings?.some((m) => m.recordingId === id || m.recordingPublicId === id))).map(displayName);

  // ---- Collection changes made here ----
  // A Collection this page changed: a listing under way, or one that has
  // just answered, does not have the change and must not overwrite it.
  const replaceCollection = (next: HostedCollection) => (invalidateCollections(), data.setCollections((list) => (list.some((c) => c.id === next.id) ? list.map((c) => (c.id === next.id ? next : c)) : [next, ...list])));
  // The sidebar lists the Collections too: a refresh brings it the new name.
  const renamed = (next: HostedCollection) => (replaceCollection(next), data.refresh(false));
  const move = async (id: string, parentId: string | null): Promise<boolean> => {
    const c = byId(id);
    if (!c) return false;
    try {
      const moved = props.onQuilloryCollectionMove ? await props.onQuilloryCollectionMove(id, parentId) : await moveCollection(c, parentId);
      if (!moved) return false;
      replaceCollection(moved);
      if (!props.onQuilloryCollectionMove) toast.success("Collection moved", { description: parentId ? `Now inside ${displayName(byId(parentId) ?? moved)}.` : "Now at the workspace top level." });
      return true;
    } catch (e) {
      toast.error("Could not move Collection", { description: errorText(e) });
      return false;
    }
  };
  const drops: CollectionDrops = {
    all: data.collections,
    onMove: (id, parentId) => {
      const c = byId(id);
      if (c && !c.canManage) return void toast.error("Only a Collection owner can move this Collection");
      void move(id, parentId);
    },
    onRecordingDrop: props.onQuilloryRecordingDrop,
    onLocalDrop: props.onLocalRecordingDropToQuillory,
  };

  // ---- layout ----
  const openC = open ? byId(open.id) : null;
  const title = openC ? displayName(openC) : entity ? entity.name || SECTION_LABELS[section] : SECTION_LABELS[section];
  // An open Collection whose last read failed shows what it showed before:
  // neither the pill nor the banner may call that current.
  const openFailed = open?.failed != null && openC ? `Could not load ${displayName(openC)}. ${open.failed}` : null;
  const status = statusText(openFailed && data.state === "fresh" ? "stale" : data.state, data.refreshing, data.snapshotAt);
  const seriesFailure = section === "series" ? data.seriesFailure : null;
  const banner = openFailed ?? (searching?.trim() ? searchFailed : null) ?? data.banner ?? seriesFailure;
  const offlinePrefix = data.state !== "fresh" ? (section === "spaces" && !openC ? (data.localFolders.length ? "Local Collections stay available offline" : null) : data.locals.length ? "Local recordings stay available offline" : null) : null;
  const gate = (label: string) =>
    section === "spaces" && data.localFolders.length > 0 && (source === "all" || source === "local") ? null : (
      <EmptyState title={`Connect Quillory to view ${label}`} description={`Your local recordings stay available. Sign in to add your workspace ${label.toLowerCase()} to Dozovoza.`} />
    );
  const noCloud = signedOut || (data.state === "unavailable" && !workspaceContext().workspaceId);
  // The lists the search field narrows: Recent, the Collections and an open one, and the directories with their entities.
  const searchable = variant !== "home" && (section === "recent" || (section === "spaces" && (openC !== null || !noCloud || data.localFolders.length > 0)) || ((section === "people" || section === "companies" || section === "series") && !noCloud));
  const searchableRef = useRef(searchable);
  searchableRef.current = searchable;
  useEffect(() => {
    const focus = () => {
      if (!searchableRef.current) return;
      setSearching((s) => s ?? "");
      setSearchFocus((n) => n + 1);
    };
    window.addEventListener(FOCUS_SEARCH_EVENT, focus);
    return () => window.removeEventListener(FOCUS_SEARCH_EVENT, focus);
  }, []);

  let body: ReactNode;
  // Signed in, Recent is the workspace recordings list, local and cloud merged;
  // signed out it is the local library's own list (its day groups, search and row menus).
  const localOnly = section === "recent" && variant !== "home" && props.localList !== undefined && noCloud;
  // Home says a failed refresh in its own words under its own heading; the
  // browser's banner would repeat it above, under the window's top bar.
  const headerless = localOnly || variant === "home";
  // A library that could not be listed holds nothing "ready": the list says what happened instead.
  const readyCard = signedOut && data.localFailure === null;
  if (localOnly) {
    // The local list keeps its own header and place; the card docks below it.
    body = (
      <div className="relative h-full min-h-0">
        {props.localList}
        {readyCard && (
          <div className="absolute inset-x-0 bottom-14 z-10">
            <ConnectCard title={`Your recordings on this ${device} are ready`} text={<>Sign in to add your Quillory recording history<br />and team workspace.</>} button="Sign in to Quillory" pill={status} />
          </div>
        )}
      </div>
    );
  } else if (variant === "home") {
    body = (
      <HomePage
        data={data}
        entries={entries}
        status={status}
        device={device}
        activeLocalRecordingId={props.activeLocalRecordingId ?? null}
        recordingActive={props.recordingActive ?? false}
        onLocalOpen={props.onLocalRecordingSelect}
        onCloudOpen={openCloudEntry}
        onStartRecording={props.onStartRecording}
        onOpenRecent={props.onOpenRecent}
        onStartLocal={props.recordHandlers?.meeting}
        actions={recordingActions}
        collections={data.collections}
        localFolders={data.localFolders}
        membershipBusy={membershipBusy}
      />
    );
  } else if (section === "recent") {
    body = (
      <>
        {readyCard && <ConnectCard title={`Your recordings on this ${device} are ready`} text={<>Sign in to add your Quillory recording history<br />and team workspace.</>} button="Sign in to Quillory" />}
        <WorkspaceRecordings entries={searched(entries, data.cloud)} searchText={searching} scope="recent" activeLocalId={props.activeLocalRecordingId ?? null} localFolders={data.localFolders} collections={data.collections} membershipBusy={membershipBusy} selectionKey={`recent:${data.generation}`} onFilteredChange={setRecentView} {...(searching?.trim() ? { hasMore: search.hasMore, onLoadMore: search.loadMore } : { hasMore: more.hasMore, onLoadMore: more.loadMore })} {...recordingActions} />
      </>
    );
  } else if (section === "spaces") {
    if (openC && open) {
      const linked = searched(mergeRecordings(data.locals, open.recordings, data.links), open.recordings).filter((e) => e.cloud !== null);
      body = open.loading ? <p className="t-body p-3 text-[var(--ql-fg-secondary)]">Loading recordings for {displayName(openC)}…</p> : linked.length === 0 && open.failed !== null ? <EmptyState title={`Could not load ${displayName(openC)}`} description={open.failed} /> : linked.length === 0 ? <EmptyState title="No recordings in this Collection yet" /> : <WorkspaceRecordings entries={linked} searchText={searching} scope="entity" promoted={open.promoted} activeLocalId={props.activeLocalRecordingId ?? null} localFolders={data.localFolders} collections={data.collections} openCollection={openC} membershipBusy={membershipBusy} selectionKey={`spaces:${open.id}`} total={open.total} {...(searching?.trim() ? { hasMore: search.hasMore, onLoadMore: search.loadMore } : { hasMore: open.hasMore, onLoadMore: loadCollectionPage })} {...recordingActions} />;
    } else if (noCloud && data.localFolders.length === 0) {
      body = gate("Collections");
    } else {
      const localCounts = new Map<string, number>();
      for (const r of data.locals) if (r.folder_id) localCounts.set(r.folder_id, (localCounts.get(r.folder_id) ?? 0) + 1);
      const items = directoryItems(noCloud ? [] : data.collections, data.localFolders, localCounts, source, searching ?? "");
      const [emptyTitle, emptyText] = emptyCollectionsText(source, searching ?? "");
      body = (
        <>
          {noCloud && <ConnectCard title="Connect Quillory to view Collections" text={`Your folders on this ${device} stay available. Sign in to add the Collections your team keeps in Quillory.`} button="Connect Quillory" />}
          <div className="px-3 pb-2">
            <SourceSwitch value={source} onChange={setSource} />
          </div>
          {items.length === 0 ? (
            <EmptyState title={emptyTitle} description={emptyText} />
          ) : (
            <CollectionsTable
              items={items}
              drops={drops}
              sidebarIds={props.sidebarCollectionIds ?? new Set()}
              movingIds={props.pendingQuilloryCollectionMoveIds ?? new Set()}
              onSidebar={props.onCollectionVisibilityChange}
              onOpen={(item) => (item.collection ? void openCollection(item.collection) : item.folder && props.onLocalRecordingSelect && undefined)}
            />
          )}
        </>
      );
    }
  } else if (noCloud) {
    body = gate(SECTION_LABELS[section]);
  } else if (section === "upcoming") {
    body = <UpcomingList data={data} />;
  } else if (entity) {
    body = (
      <EntityPage
        key={`${entity.kind}:${entity.id}`}
        entity={entity}
        data={data}
        actions={recordingActions}
        activeLocalId={props.activeLocalRecordingId ?? null}
        membershipBusy={membershipBusy}
        searchText={searching}
        narrow={searched}
        searchPaging={searching?.trim() ? { hasMore: search.hasMore, onLoadMore: search.loadMore } : null}
        reloadSignal={entityReload}
        onEntries={setEntityEntries}
        onOpenCompany={(id, name) => (setSection("companies"), setEntity({ kind: "company", id, name }))}
        onOpenPerson={(p) => (setSection("people"), setEntity({ kind: "person", id: p.id, name: p.name, item: p }))}
        inSidebar={sidebarEntity(entity) && props.onSmartSidebarFavoriteChange ? props.smartSidebarFavoriteIds?.has(`${entity.kind}:${entity.id}`) ?? false : null}
        onSidebarChange={(on) => { const pinned = sidebarEntity(entity); if (pinned) props.onSmartSidebarFavoriteChange?.(pinned, on); }}
        onIntegrations={entity.kind === "series" ? (e) => setSeriesFor({ id: e.id, name: e.name }) : props.onEntityIntegrations && ((e) => props.onEntityIntegrations?.({ kind: "company", id: e.id, name: e.name }))}
      />
    );
  } else {
    body = <DirectoryView section={section} data={data} search={searching ?? ""} onOpen={(item) => setEntity({ kind: item.kind, id: item.id, name: item.name, item })} onDiscovered={props.onSmartSidebarEntitiesDiscovered && ((items) => props.onSmartSidebarEntitiesDiscovered!(items.map((i) => sidebarEntity({ ...i, item: i })).filter((e): e is SidebarEntity => e !== null)))} />;
  }

  const entityIds = entity ? data.entityPages.idsOf(entityKey(entity.kind, entity.id)) : null;
  const chatScope: ChatScope = chatDrops.entries.length
    ? { kind: "dropped", entries: chatDrops.entries }
    : entity
    ? { kind: "entity", entity: { kind: entity.kind, id: entity.id, name: entity.name }, entries: entityEntries, ...(entityIds ? { ids: entityIds } : {}) }
    : openC
      ? { kind: "collection", id: openC.id, name: displayName(openC), entries: [] }
      : section === "recent" || variant === "home"
        ? recentChatScope(section === "recent" && variant !== "home" ? recentView : null, searching ?? "", entries)
        : { kind: "workspace", entries };
  const chatKey = [variant, section, open?.id ?? "", entity ? `${entity.kind}:${entity.id}` : "", data.generation, workspaceContextKey(), chatDrops.scopeKey, chatScope.kind === "recent" ? `${chatScope.source}:${chatScope.search.trim()}:${recentView?.chipKey ?? ""}` : ""].join("|");
  const dropCandidates = entity ? entityEntries : openC && open ? mergeRecordings(data.locals, open.recordings, data.links) : chatScope.kind === "recent" ? chatScope.entries : entries;

  const dialogC = dialog ? byId(dialog.id) : null;
  if (cloudOpen) {
    const pseudo: RecordingEntry = { key: `cloud:${cloudOpen.recording.publicId || cloudOpen.recording.id}`, local: null, cloud: cloudOpen.recording, cloudRecordingIds: cloudOpen.cloudIds, origin: "cloud", syncStatus: null };
    // The recording's own chat: the browser's conversation does not follow it onto the page.
    return (
      <div data-view="QuilloryWorkspace" data-variant={variant} data-section={section} data-cloud-state={data.state} className="flex h-full min-h-0">
        <div className="min-w-0 flex-1">
          <CloudRecordingWithChat listed={cloudOpen.recording} cloudIds={cloudOpen.cloudIds} cloudState={data.state} device={device} collectionNames={holding(cloudOpen.cloudIds)} onBack={() => setCloudOpen(null)} onRecordChange={replaceCloud} collectionAction={() => rowActions(pseudo)} />
        </div>
      </div>
    );
  }
  return (
    <div data-view="QuilloryWorkspace" data-variant={variant} data-section={section} data-cloud-state={data.state} className="flex h-full min-h-0">
      {variant === "workspace" && (
        <nav aria-label="Workspace sections" className="flex w-44 shrink-0 flex-col gap-0.5 border-r border-[var(--ql-border-subtle)] p-2">
          <p className="t-title-md px-2">Quillory</p>
          <p className="t-caption mb-2 px-2 text-[var(--ql-fg-tertiary)]">Recording workspace</p>
          {SECTION_ORDER.map((s) => (
            <button key={s} type="button" aria-current={section === s ? "page" : undefined} onClick={() => (setSection(s), setOpen(null), setEntity(null))} className={`t-body flex h-8 items-center rounded-[8px] px-2 text-left ${section === s ? "bg-[var(--ql-surface-hover)]" : "hover:bg-[var(--ql-surface-hover)]"}`}>
              {SECTION_LABELS[s]}
              {s === "upcoming" && data.upcoming.length > 0 && <span className="t-caption ml-auto">{data.upcoming.length}</span>}
            </button>
          ))}
          <p className="t-caption mt-auto px-2 text-[var(--ql-fg-tertiary)]">{workspaceContext().workspaceId ? `${status} · ${workspaceContext().workspaceId}` : "No cloud workspace"}</p>
        </nav>
      )}
      <WorkspaceChat scope={chatScope} scopeKey={chatKey} cloudState={data.state} device={device} hasContext={data.locals.some((r) => r.transcript.trim() !== "" || r.notes.trim() !== "")} openSignal={chatDrops.openSignal} dropCandidates={dropCandidates} onAskEntries={chatDrops.ask} onRemoveEntry={chatDrops.remove} onScopeCleared={chatDrops.end}>
      <div className="flex min-h-0 min-w-0 flex-1 flex-col">
        {!headerless && (
        <header data-drag-region className="flex items-center gap-2 px-3 pt-12 pb-2">
          {entity && !openC && (
            <button type="button" aria-label={`Back to ${SECTION_LABELS[section]}`} onClick={() => setEntity(null)} className="inline-flex size-8 items-center justify-center rounded-full hover:bg-[var(--ql-surface-hover)]">
              <ArrowLeft aria-hidden className="size-4" />
            </button>
          )}
          {openC && (
            <button type="button" aria-label="Back to Collections" onClick={() => setOpen(null)} className="inline-flex size-8 items-center justify-center rounded-full hover:bg-[var(--ql-surface-hover)]">
              <ArrowLeft aria-hidden className="size-4" />
            </button>
          )}
          {openC ? <CollectionTitle key={openC.id} collection={openC} onRenamed={renamed} /> : <h1 className="t-title-lg min-w-0 truncate">{title}</h1>}
          <span data-testid="status-pill" className="t-caption rounded-full border border-[var(--ql-border-subtle)] px-2 py-0.5 text-[var(--ql-fg-secondary)]">
            {offlinePrefix ? `${offlinePrefix} · ` : ""}
            {status}
          </span>
          <button type="button" title="Refresh" aria-label="Refresh Dozovoza data" disabled={data.refreshing} onClick={() => (data.loadLocal(), data.refresh(true), (section === "series" || data.series !== null) && data.loadSeries(true), openC ? void openCollection(openC, open?.promoted ?? [], true) : entity && setEntityReload((n) => n + 1))} className="inline-flex size-8 items-center justify-center rounded-full hover:bg-[var(--ql-surface-hover)] disabled:opacity-40">
            <RefreshCw aria-hidden className={`size-4 ${data.refreshing ? "animate-spin" : ""}`} />
          </button>
          <span className="ml-auto flex items-center gap-1">
            {searching === null && searchable && <SearchButton onOpen={() => setSearching("")} {...(listsRecordings ? {} : { label: `Search ${SECTION_LABELS[section].toLowerCase()}` })} />}
            {section === "spaces" && !openC && !noCloud && (
              <button type="button" data-ql-box="new-collection" aria-label="New Collection" onClick={() => setCreating({ name: "" })} className="t-label rounded-full border border-[var(--ql-border-subtle)] px-3 py-1">
                New
              </button>
            )}
            {section === "spaces" && !openC && (
              <button type="button" onClick={() => void webAppBase().then((base) => openWebUrl(joinUrl(base, "/collections"))).catch((e) => toast.error("Could not open Collections", { description: errorText(e) }))} className="t-label rounded-full px-3 py-1 hover:bg-[var(--ql-surface-hover)]">
                Manage in Quillory
              </button>
            )}
            {openC?.canManage && (props.onQuilloryRecordingDrop || props.onLocalRecordingDropToQuillory) && (
              <button type="button" onClick={() => setAddingRecordings(true)} className="t-label rounded-full border border-[var(--ql-border-subtle)] px-3 py-1">
                Add recordings
              </button>
            )}
            {openC && <CollectionMenu collection={openC} inSidebar={props.onCollectionVisibilityChange ? props.sidebarCollectionIds?.has(openC.id) ?? false : null} onAction={(a) => runAction(openC, a)} />}
          </span>
        </header>
        )}
        {searching !== null && searchable && <SearchField value={searching} onChange={setSearching} onClose={() => setSearching(null)} placeholder={openC ? `Search ${displayName(openC)}` : entity ? `Search ${entity.name}` : "Search recordings, people, companies…"} searching={search.searching} focusSignal={searchFocus} />}
        {!openFailed && data.banner === NO_WORKSPACE_BANNER ? (
          <div className={`mx-3 ${headerless ? BELOW_TOP_BAR : ""}`}>
            <ChooseWorkspaceNotice />
          </div>
        ) : banner && variant !== "home" && (
          <div role="alert" className={`t-body mx-3 mb-2 flex items-center gap-2 rounded-[8px] bg-[var(--ql-surface-warn,var(--ql-surface-hover))] px-3 py-2 ${headerless ? BELOW_TOP_BAR : ""}`}>
            <span className="min-w-0 flex-1">{banner}</span>
            <SignInAgainLink failure={banner} className="t-label underline" />
            <button
              type="button"
              className="t-label underline"
              onClick={() => {
                data.refresh(true);
                if (seriesFailure !== null) data.loadSeries(true);
                if (open?.failed != null && openC) void openCollection(openC, open.promoted, true);
              }}
            >
              Try again
            </button>
          </div>
        )}
        <div className={`min-h-0 flex-1 ${localOnly ? "overflow-hidden" : variant === "home" ? "flex flex-col overflow-hidden" : "overflow-y-auto pb-24"}`}>{body}</div>
        <div className="absolute right-6 bottom-[68px] z-10">
          {/* Under the chat card (z-20) when it opens over the page. */}
          <RecordDock handlers={props.recordHandlers ?? {}} signedOut={signedOut} recordingActive={props.recordingActive} onSendBot={bot.open} />
        </div>
      </div>
      </WorkspaceChat>
      <CollectionIntegrationsDialog collection={integrationsFor ? { publicId: integrationsFor.publicId ?? null, name: displayName(integrationsFor) } : null} onClose={() => setIntegrationsFor(null)} />
      {bot.dialog}
      <SeriesIntegrationsDialog series={seriesFor} onClose={() => setSeriesFor(null)} />
      <AccessDialog
        collection={dialog?.kind === "access" ? dialogC : null}
        onClose={() => setDialog(null)}
        onSaved={(id, permission, updatedAt) => (invalidateCollections(), data.setCollections((list) => list.map((c) => (c.id === id ? { ...c, permission, ...(updatedAt ? { updatedAt } : {}) } : c))))}
      />
      <MoveDialog collection={dialog?.kind === "move" ? dialogC : null} all={data.collections} onClose={() => setDialog(null)} onMove={move} />
      <RenameDialog collection={dialog?.kind === "rename" ? dialogC : null} onClose={() => setDialog(null)} onRenamed={renamed} />
      <DeleteDialog
        collection={dialog?.kind === "delete" ? dialogC : null}
        onClose={() => setDialog(null)}
        onDeleted={(id) => {
          data.memberships.forget(id);
          data.setCollections((list) => list.filter((c) => c.id !== id));
          if (open?.id === id) setOpen(null);
          data.refresh(true);
        }}
      />
      <AddRecordingsDialog
        collection={addingRecordings ? openC : null}
        locals={data.locals}
        links={data.links}
        onClose={() => setAddingRecordings(false)}
        onAdd={(ids) => void (openC && props.onQuilloryRecordingDrop?.(openC.id, ids))}
        onUpload={(localId, title) => void (openC && props.onLocalRecordingDropToQuillory?.(openC.id, localId, title))}
      />
      <AddCollectionsDialog
        open={adding}
        all={data.collections}
        sidebarIds={props.sidebarCollectionIds ?? new Set()}
        refreshing={data.refreshing}
        onClose={() => setAdding(false)}
        onRefresh={() => data.refresh(true)}
        onSidebar={(id, visible) => props.onCollectionVisibilityChange?.(id, visible)}
      />
      <CreateDialog
        open={creating !== null}
        initialName={creating?.name ?? ""}
        all={data.collections}
        signedIn={!signedOut}
        localAllowed={props.localCollectionsEnabled !== false}
        onClose={() => setCreating(null)}
        onCreated={(c) => {
          replaceCollection(c);
          void openCollection(c);
          // The sidebar pins the user's own Collections once it lists this one.
          data.refresh(false);
        }}
      />
    </div>
  );
}
