// CallRecordingsView: the dashboard's list of the local library. All rows of
// a mode are loaded at once and filtered, sorted and grouped here; at most a
// page of rows is rendered. Every change goes through a core command and is
// announced with a window event; the list reloads on the event and never
// patches itself.

import { Maximize2, Minimize2, Search, Settings, X } from "lucide-react";
import { useCallback, useDeferredValue, useEffect, useLayoutEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { toast } from "sonner";
import { emit, errorText, invoke } from "../../shell/bridge";
import { useListen } from "../../shell/listeners";
import { readKey, writeKey } from "../../shell/storage";
import { currentEnvironment, workspaceContext, workspaceContextKey } from "../../shell/workspace-context";
import { ConfirmDialog } from "../../ui/confirm-dialog";
import { Popover, PopoverContent, PopoverTrigger } from "../../ui/popover";
import { AddToCollectionPanel, createAndMoveInto, moveRecordingsInto } from "../collections/add-to-collection";
import { asCollections, defaultCollectionOf, isMainRecordings, mainRecordingsOf, storageRootOf, type LocalCollection } from "../collections/local-collections";
import { type CollectionOption } from "../filters/filter-panels";
import { CollectionAddDialog } from "./collection-add-dialog";
import { CollectionTopBar, DefaultPill, EditableCollectionTitle } from "./collection-header";
import { DisplayMenu } from "./display-menu";
import { focusOnMount } from "../../ui/focus-on-mount";
import { FilterBar } from "./filter-bar";
import { RenameRecordingDialog } from "./rename-recording-dialog";
import { RecordingMiniPlayer } from "./mini-player";
import { useDockPlacement } from "../../ui/dock-placement";
import { listDragPayload, selectionDragHint } from "./recording-drag";
import {
  asLocalRecording,
  mediaKind,
  cloudLinkMap,
  createdCell,
  defaultDirection,
  emptyFilters,
  groupByDay,
  hasClearableFilter,
  indexRecordings,
  loadScope,
  MAIN_RECORDINGS_FOLDER_ID,
  noteExcerpt,
  PAGE_SIZE,
  filterPredicate,
  sortRecordings,
  transcriptExcerpt,
  windowGroups,
  type IndexedRecording,
  type ListFilters,
  type ListMode,
  type LocalRecording,
  type SortDirection,
  type SortField,
} from "./recording-model";
import { type Columns, loadColumns, type RowActions, actionsWidth, playButtonWidth, gridTemplate, KindArt, RecordingRow, HIGHLIGHT_NAME, paintedHighlights, paintTitleHighlights, hitText, SortHeader, columnsKey } from "./recording-row";

export interface CallRecordingsViewProps {
  mode: ListMode;
  archive?: boolean;
  folderId?: string | null;
  onOpenRecording(id: string): void;
  /** Opens the recording with its chat. */
  onAskRecording?(id: string): void;
  /** Opens a snippet with its trigger diagnostics. */
  onOpenDiagnostics?(id: string): void;
  /** Offered in a Collection view's top bar. */
  onBackToCollections?(): void;
  onStartRecording?(): void;
  /** Changing it sets the page back to its first rows. */
  resetSignal?: number;
  onFilteredIdsChange?(ids: string[]): void;
  /** Clock for the day headings (tests). */
  now?: () => Date;
}

const TITLES: Record<ListMode, string> = { call: "Call Recordings", screen: "Screen Recordings", snippet: "Snippets", favorites: "Favorites" };

const EMPTY: Record<ListMode, { title: string; line: string; button: string | null }> = {
  screen: { title: "No screen recordings yet", line: "Record your screen to get started", button: "Start screen recording" },
  snippet: { title: "No snippets yet", line: "Record a quick voice snippet to get started", button: "Record a snippet" },
  favorites: { title: "No favorites yet", line: "Star recordings and snippets to find them here", button: null },
  call: { title: "No recordings yet", line: "Record a call to get started", button: "Start call recording" },
};

/** "k of n failed" for a bulk action, or null when every call succeeded. */
export function bulkFailureText(results: PromiseSettledResult<unknown>[]): string | null {
  const failed = results.filter((r) => r.status === "rejected").length;
  return failed > 0 ? `${failed} of ${results.length} failed` : null;
}

const ROW_HEIGHT = 44;
const ROW_HEIGHT_SEARCHING = 56;
const HEADING_HEIGHT = 36;
/** Rows drawn above and below the view, so a fast scroll does not show blanks. */
const OVERSCAN_PX = 600;

const currentTime = () => new Date();

export function CallRecordingsView({ mode, archive = false, folderId = null, onOpenRecording, onAskRecording, onOpenDiagnostics, onBackToCollections, onStartRecording, resetSignal = 0, onFilteredIdsChange, now = currentTime }: CallRecordingsViewProps) {
  const [rows, setRows] = useState<LocalRecording[]>([]);
  const [loaded, setLoaded] = useState(false);
  // Why the list cannot be loaded, in the core's words ("" when it gave none).
  const [failed, setFailed] = useState<string | null>(null);
  const [reloadCount, setReloadCount] = useState(0);
  const reload = useCallback(() => setReloadCount((n) => n + 1), []);

  const [filters, setFilters] = useState<ListFilters>(emptyFilters);
  const [searchOpen, setSearchOpen] = useState(false);
  const [query, setQuery] = useState("");
  const [fullText, setFullText] = useState<{ query: string; ids: Set<string>; byId: Map<string, LocalRecording> }>({ query: "", ids: new Set(), byId: new Map() });
  const [sort, setSort] = useState<{ field: SortField; direction: SortDirection }>({ field: "created", direction: "desc" });
  const [pageSize, setPageSize] = useState(PAGE_SIZE);
  const [layout, setLayout] = useState<"list" | "table">(() => (readKey("cr.view") === "list" ? "list" : "table"));
  const [grouping, setGrouping] = useState(() => readKey("cr_group_by_day") !== "0");
  const [wide, setWide] = useState(() => readKey("cr.table.wide") === "true");
  const [columns, setColumns] = useState<Columns>(() => loadColumns(mode));
  const [selected, setSelected] = useState<Set<string>>(new Set());
  const [liveId, setLiveId] = useState<string | null>(null);
  const [links, setLinks] = useState<Map<string, string[]>>(new Map());
  const [player, setPlayer] = useState<{ recording: LocalRecording; signal: number } | null>(null);
  const [renaming, setRenaming] = useState<LocalRecording | null>(null);
  const [deleting, setDeleting] = useState<LocalRecording | null>(null);
  const [bulkDeleting, setBulkDeleting] = useState(false);
  const [adding, setAdding] = useState(false);
  const [titleHidden, setTitleHidden] = useState(false);

  // ---- loading ----
  useEffect(() => {
    let live = true;
    loadScope(invoke, { mode, archive, folderId })
      .then((next) => {
        if (!live) return;
        setRows(next);
        setFailed(null);
      })
      .catch((error) => {
        if (!live) return;
        console.error("Failed to load call recordings:", error);
        setFailed(errorText(error));
      })
      .finally(() => live && setLoaded(true));
    return () => {
      live = false;
    };
  }, [mode, archive, folderId, reloadCount]);

  useEffect(() => setColumns(loadColumns(mode)), [mode]);
  useEffect(() => setPageSize(PAGE_SIZE), [archive, resetSignal]);
  useEffect(() => {
    if (!archive) setFilters((f) => ({ ...f, types: new Set(emptyFilters().types), typeCondition: "is" }));
  }, [archive]);
  useEffect(() => setFilters((f) => ({ ...f, folderId: null })), [folderId]);

  // Local Collections for the Collection filter and the shown Collection's
  // header; none while the core cannot list them.
  const [folderList, setFolderList] = useState<LocalCollection[] | null>(null);
  const folders = useMemo(() => folderList ?? [], [folderList]);
  const loadFolders = useCallback(() => {
    invoke("list_recording_folders")
      .then((reply) => setFolderList(Array.isArray(reply) ? asCollections(reply) : null))
      .catch(() => setFolderList(null));
  }, []);
  useEffect(() => loadFolders(), [loadFolders]);
  useListen("recording-folders-changed", loadFolders, "CallRecordingsView");
  const collection: LocalCollection | null =
    folderId === null || archive ? null : folderId === MAIN_RECORDINGS_FOLDER_ID ? mainRecordingsOf(folders) : (folders.find((f) => f.id === folderId) ?? null);
  const folderOptions = useMemo<CollectionOption[]>(() => (folderList ? [{ id: MAIN_RECORDINGS_FOLDER_ID, name: "Recordings" }, ...folderList.map((f) => ({ id: f.id, name: f.name }))] : []), [folderList]);

  // The storage root names the shown Collection's folder; an answer for another Collection is dropped.
  const [storageRoot, setStorageRoot] = useState<string | null>(null);
  useEffect(() => {
    setStorageRoot(null);
    if (folderId === null) return;
    let live = true;
    invoke("get_storage_preferences")
      .then((prefs) => live && setStorageRoot(storageRootOf(prefs)))
      .catch(() => {});
    return () => {
      live = false;
    };
  }, [folderId]);

  const askCurrent = useCallback(() => {
    let live = true;
    invoke("get_current_recording_id")
      .then((id) => live && setLiveId(typeof id === "string" && id ? id : null))
      .catch(() => {});
    return () => {
      live = false;
    };
  }, []);
  useEffect(() => askCurrent(), [askCurrent]);

  const linkGeneration = useRef(0);
  const loadLinks = useCallback(() => {
    const context = workspaceContext();
    const key = workspaceContextKey(context);
    const generation = ++linkGeneration.current;
    setLinks(new Map());
    if (!context.workspaceId) return;
    const environment = currentEnvironment();
    invoke("list_cloud_recording_links", { workspaceId: context.workspaceId, environment })
      .then((reply) => {
        if (generation === linkGeneration.current && key === workspaceContextKey()) setLinks(cloudLinkMap(reply));
      })
      .catch(() => {});
  }, []);
  useEffect(() => loadLinks(), [loadLinks]);

  // "snippets-updated" comes from the dictation bar when it saves a snippet's text.
  for (const event of ["recording-deleted", "recording-updated", "favorite-changed", "recording-folder-changed", "recording-folders-changed", "snippets-updated"] as const) {
    // The list of events is fixed, so the hooks run in the same order every render.
    // eslint-disable-next-line react-hooks/rules-of-hooks
    useListen(event, reload, "CallRecordingsView");
  }
  useListen("recording-started", () => {
    askCurrent();
    reload();
  }, "CallRecordingsView");
  useListen("recording-stopped", () => {
    setLiveId(null);
    reload();
  }, "CallRecordingsView");
  useListen("session-stopped", () => setLiveId(null), "CallRecordingsView");
  // "recording-updated" too: the core says so when a verified upload's link became a failed upload.
  for (const event of ["quillory-recording-synced", "recording-updated", "quillory-auth-changed", "quillory-workspace-changed", "quillory-environment-changed"] as const) {
    // eslint-disable-next-line react-hooks/rules-of-hooks
    useListen(event, loadLinks, "CallRecordingsView");
  }

  // ---- full-text search: every change of the text, newest answer only ----
  const searchSeq = useRef(0);
  useEffect(() => {
    const seq = ++searchSeq.current;
    const q = query.trim();
    if (!q) {
      setFullText({ query: "", ids: new Set(), byId: new Map() });
      return;
    }
    invoke("search_all_recordings", { query: q, limit: 100_000 })
      .then((reply) => {
        if (seq !== searchSeq.current) return;
        const byId = new Map<string, LocalRecording>();
        for (const item of Array.isArray(reply) ? reply : []) {
          const hit = asLocalRecording(item);
          if (hit) byId.set(hit.id, hit);
        }
        setFullText({ query: q, ids: new Set(byId.keys()), byId });
      })
      .catch(() => seq === searchSeq.current && setFullText({ query: q, ids: new Set(), byId: new Map() }));
  }, [query]);

  // ---- derived rows ----
  const indexed = useMemo(() => indexRecordings(rows), [rows]);
  // The field answers every key at once; the list follows the text as soon
  // as it can, and a render for an older text is dropped when a key comes.
  const listQuery = useDeferredValue(query);
  const tableRef = useRef<HTMLDivElement>(null);
  // Where the web view can paint highlights itself, the rows do not depend on
  // the search text: a key re-renders only the rows that come and go.
  useLayoutEffect(() => {
    if (paintedHighlights) paintTitleHighlights(tableRef.current, listQuery);
  });
  useEffect(() => () => void (paintedHighlights && CSS.highlights.delete(HIGHLIGHT_NAME)), []);
  // The whole library is sorted once per load or sort change; a key only
  // filters the sorted rows (filtering keeps their order).
  const sortedAll = useMemo(() => sortRecordings(indexed, sort.field, sort.direction), [indexed, sort]);
  const passing = useMemo(() => {
    const test = filterPredicate(filters, listQuery, fullText.ids);
    const kept = new Uint8Array(indexed.length);
    for (let i = 0; i < indexed.length; i++) if (test(indexed[i])) kept[i] = 1;
    return kept;
  }, [indexed, filters, listQuery, fullText.ids]);
  // Only a host that asks for them gets the passing ids (in load order).
  const wantsIds = onFilteredIdsChange !== undefined;
  const filteredIds = useMemo(() => (wantsIds ? indexed.filter((i) => passing[i.index] === 1).map((i) => i.row.id) : null), [wantsIds, indexed, passing]);
  const reportIds = useRef(onFilteredIdsChange);
  reportIds.current = onFilteredIdsChange;
  useEffect(() => {
    if (filteredIds) reportIds.current?.(filteredIds);
  }, [filteredIds]);
  const sorted = useMemo(() => sortedAll.filter((i) => passing[i.index] === 1), [sortedAll, passing]);
  const shown = useMemo(() => sorted.slice(0, pageSize), [sorted, pageSize]);
  const groups = useMemo(() => groupByDay(shown, grouping && sort.field === "created", now()), [shown, grouping, sort.field, now]);

  // ---- windowing ----
  const scrollerRef = useRef<HTMLDivElement>(null);
  // The selection bar and the mini player float above the floating chat's
  // ask bar when one is on the page (it covers the view's bottom edge).
  const dockRef = useRef<HTMLDivElement>(null);
  const dockStyle = useDockPlacement(dockRef, false);
  const dockOnChat = dockStyle.width !== undefined;
  const titleRef = useRef<HTMLDivElement>(null);
  const rowsRef = useRef<HTMLDivElement>(null);
  // Until the view is measured (-1), a window's height of rows is drawn.
  const [view, setView] = useState<{ top: number; height: number }>({ top: 0, height: -1 });
  const measureFrame = useRef<number | null>(null);
  const measureNow = useCallback(() => {
    const scroller = scrollerRef.current;
    const rowsBox = rowsRef.current;
    if (!scroller) return;
    const height = scroller.clientHeight;
    const top = rowsBox ? scroller.getBoundingClientRect().top - rowsBox.getBoundingClientRect().top : 0;
    setView((v) => (Math.abs(v.top - top) < 1 && v.height === height ? v : { top, height }));
  }, []);
  const measureView = useCallback(() => {
    if (measureFrame.current !== null) return;
    measureFrame.current = requestAnimationFrame(() => {
      measureFrame.current = null;
      measureNow();
    });
  }, [measureNow]);
  useEffect(() => () => void (measureFrame.current !== null && cancelAnimationFrame(measureFrame.current)), []);
  useEffect(() => {
    const scroller = scrollerRef.current;
    if (!scroller || typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(() => measureView());
    observer.observe(scroller);
    return () => observer.disconnect();
  }, [measureView]);
  const searchingRows = listQuery.trim().length > 0;
  const rowHeight = searchingRows ? ROW_HEIGHT_SEARCHING : ROW_HEIGHT;
  const windows = useMemo(
    () => windowGroups(groups, rowHeight, HEADING_HEIGHT, view.top, view.height < 0 ? window.innerHeight : view.height, OVERSCAN_PX),
    [groups, rowHeight, view],
  );
  // The rows' place in the view moves when the list above them changes (header, toolbar, rows loaded).
  useLayoutEffect(() => measureNow(), [measureNow, loaded, groups.length, rowHeight]);

  // The selection shrinks to the rows still shown.
  useEffect(() => {
    setSelected((prev) => {
      if (prev.size === 0) return prev;
      const visible = new Set(shown.map((i) => i.row.id));
      const next = new Set([...prev].filter((id) => visible.has(id)));
      return next.size === prev.size ? prev : next;
    });
  }, [shown]);

  const meetings = useMemo(() => [...new Set(rows.map((r) => r.event_title).filter((t): t is string => !!t))], [rows]);
  const speakers = useMemo(() => [...new Set(indexed.flatMap((i) => i.speakers))].sort((a, b) => a.localeCompare(b)), [indexed]);
  const tags = useMemo(() => [...new Set(rows.flatMap((r) => r.tags))].sort((a, b) => a.localeCompare(b)), [rows]);

  // ---- actions ----
  const onSort = (field: SortField) =>
    setSort((s) => (s.field === field ? { field, direction: s.direction === "asc" ? "desc" : "asc" } : { field, direction: defaultDirection(field) }));

  const single = async (command: () => Promise<unknown>, failure: string, after: () => Promise<void>) => {
    try {
      await command();
      await after();
    } catch (error) {
      console.error(failure, error);
    }
  };

  const toggleFavorite = (r: LocalRecording) =>
    single(() => invoke("toggle_favorite", { id: r.id }), "Failed to toggle favorite:", () => emit("favorite-changed", { id: r.id }));
  const setArchived = (r: LocalRecording, value: boolean) =>
    value
      ? single(() => invoke("archive_recording", { id: r.id }), "Failed to archive recording:", () => emit("recording-updated", { id: r.id }))
      : single(() => invoke("unarchive_recording", { id: r.id }), "Failed to unarchive recording:", () => emit("recording-updated", { id: r.id }));
  const rename = (r: LocalRecording, title: string) => {
    const name = title.trim();
    if (!name || name === r.title) return;
    void single(() => invoke("update_recording", { recording: { ...r.raw, title: name } }), "Failed to rename recording:", () => emit("recording-updated", { id: r.id }));
  };
  const remove = (r: LocalRecording) =>
    single(() => invoke("delete_recording", { id: r.id }), "Failed to delete recording:", () => emit("recording-deleted", { id: r.id }));

  const selectedRows = shown.filter((i) => selected.has(i.row.id)).map((i) => i.row);
  const runBulk = async (label: string, calls: Promise<unknown>[]) => {
    const results = await Promise.allSettled(calls);
    const failure = bulkFailureText(results);
    if (failure) toast.error(`${label}: ${failure}`, { description: errorText((results.find((r) => r.status === "rejected") as PromiseRejectedResult).reason) });
    return results;
  };
  const bulkFavorite = async () => {
    await runBulk("Favorites", selectedRows.map((r) => invoke("toggle_favorite", { id: r.id })));
    await emit("favorite-changed", {}).catch(() => {});
    setSelected(new Set());
  };
  const bulkArchive = async (value: boolean) => {
    const cmd = value ? "archive_recording" : "unarchive_recording";
    await runBulk(value ? "Archive" : "Unarchive", selectedRows.map((r) => invoke(cmd, { id: r.id })));
    await emit("recording-updated", {}).catch(() => {});
    setSelected(new Set());
  };
  const bulkMoveTo = async (c: LocalCollection) => {
    await moveRecordingsInto(c, selectedRows.map((r) => r.id));
    setSelected(new Set());
  };
  const bulkCreateAndMove = async (name: string) => {
    if (!name.trim()) return;
    const created = await createAndMoveInto(name, selectedRows.map((r) => r.id));
    if (created) setFolderList((list) => (list && !list.some((f) => f.id === created.id) ? [...list, created] : list));
    setSelected(new Set());
  };
  const bulkDelete = async () => {
    const targets = selectedRows;
    const results = await runBulk("Delete", targets.map((r) => invoke("delete_recording", { id: r.id })));
    // Only the recordings that are really gone are announced as deleted.
    for (let i = 0; i < targets.length; i++) {
      if (results[i].status === "fulfilled") await emit("recording-deleted", { id: targets[i].id }).catch(() => {});
    }
    setSelected(new Set());
  };

  const play = (r: LocalRecording) =>
    setPlayer((p) => (p && p.recording.id === r.id ? { recording: r, signal: p.signal + 1 } : { recording: r, signal: 0 }));

  const setPersisted = <T,>(setter: (v: T) => void, key: string, text: (v: T) => string) => (v: T) => {
    setter(v);
    writeKey(key, text(v));
  };
  const chooseLayout = setPersisted<"list" | "table">(setLayout, "cr.view", (v) => v);
  const chooseGrouping = setPersisted<boolean>(setGrouping, "cr_group_by_day", (v) => (v ? "1" : "0"));
  const chooseWide = setPersisted<boolean>(setWide, "cr.table.wide", (v) => (v ? "true" : "false"));
  const toggleColumn = (key: keyof Columns) => {
    if (key === "name") return;
    const next = { ...columns, [key]: !columns[key] };
    setColumns(next);
    writeKey(columnsKey(mode), JSON.stringify(next));
  };

  const closeSearch = () => {
    setSearchOpen(false);
    setQuery("");
  };
  const clearFilters = () => {
    setFilters((f) => ({ ...f, folderId: null, meetings: new Set(), speakers: new Set(), tags: new Set(), date: null }));
    closeSearch();
  };

  // ---- pieces ----
  const showTypeFilter = archive || mode === "favorites" || (folderId !== null && folderId !== MAIN_RECORDINGS_FOLDER_ID);
  const showPeople = mode !== "snippet";
  const showCollection = !archive && folderId === null && mode !== "snippet" && folderOptions.length > 0;
  const collectionView = collection !== null;
  const hasRowsInMode = rows.length > 0;
  const showToolbar = failed === null && !(loaded && !hasRowsInMode);
  const searching = listQuery.trim().length > 0;
  const cols = columns;
  const playWidth = useMemo(() => playButtonWidth(rows.map((r) => r.duration)), [rows]);
  const template = gridTemplate(layout === "table", cols, actionsWidth(mode, archive, playWidth));
  const allShownSelected = shown.length > 0 && selected.size === shown.length;
  const maxWidth = wide ? 1440 : 940;

  const excerptFor = (item: IndexedRecording): string | null => {
    if (!searching) return null;
    const extra = fullText.query === listQuery.trim() ? fullText.byId.get(item.row.id) : undefined;
    const notes = item.row.notes || extra?.notes || "";
    const transcript = item.row.transcript || extra?.transcript || "";
    return noteExcerpt(notes, listQuery) ?? transcriptExcerpt(transcript, listQuery);
  };

  const actions = useRef<RowActions>(null!);
  actions.current = {
    open: onOpenRecording,
    toggleSelect: (id) =>
      setSelected((prev) => {
        const next = new Set(prev);
        if (next.has(id)) next.delete(id);
        else next.add(id);
        return next;
      }),
    toggleFavorite: (r) => void toggleFavorite(r),
    play,
    rename: setRenaming,
    setArchived: (r, value) => void setArchived(r, value),
    remove: setDeleting,
    ask: (id) => (onAskRecording ?? onOpenRecording)(id),
    diagnostics: (id) => (onOpenDiagnostics ?? onOpenRecording)(id),
    collections: () => folders,
    moveTo: (r, c) => void moveRecordingsInto(c, [r.id]),
    createAndMove: (r, name) => void createAndMoveInto(name, [r.id]),
    dragPayload: (r, cloudIds) =>
      listDragPayload(r, cloudIds ?? [], selectedRows, (id) => links.get(id), { media: mediaKind(r) === "video" ? "video" : "audio", dateLabel: createdCell(r.created_at) }),
  };
  const stableActions = useMemo<RowActions>(
    () => ({
      open: (id) => actions.current.open(id),
      ask: (id) => actions.current.ask(id),
      diagnostics: (id) => actions.current.diagnostics(id),
      toggleSelect: (id) => actions.current.toggleSelect(id),
      toggleFavorite: (r) => actions.current.toggleFavorite(r),
      play: (r) => actions.current.play(r),
      rename: (r) => actions.current.rename(r),
      setArchived: (r, v) => actions.current.setArchived(r, v),
      remove: (r) => actions.current.remove(r),
      collections: () => actions.current.collections(),
      moveTo: (r, c) => actions.current.moveTo(r, c),
      createAndMove: (r, name) => actions.current.createAndMove(r, name),
      dragPayload: (r, ids) => actions.current.dragPayload(r, ids),
    }),
    [],
  );
  const rowView = (item: IndexedRecording) => (
    <RecordingRow
      key={item.row.id}
      item={item}
      selected={selected.has(item.row.id)}
      live={item.row.id === liveId}
      cloudIds={links.get(item.row.id)}
      hit={paintedHighlights ? "" : hitText(item.row.title || "Untitled", listQuery)}
      excerpt={excerptFor(item)}
      table={layout === "table"}
      columns={cols}
      template={template}
      height={rowHeight}
      mode={mode}
      archive={archive}
      playWidth={playWidth}
      actions={stableActions}
    />
  );

  let body: ReactNode;
  if (!loaded) {
    body = (
      <div data-testid="list-loading" aria-busy="true">
        {Array.from({ length: 9 }, (_, i) => (
          <div key={i} className="mx-3 my-2 h-8 animate-pulse rounded-[8px] bg-[var(--ql-surface-hover)]" />
        ))}
      </div>
    );
  } else if (failed !== null) {
    // The core's reason when it says one (a library whose file cannot be
    // opened says what happened and what to do), once, in place of the list.
    body = (
      <div className="flex flex-col items-center gap-2 py-16 text-center">
        <p className="t-title-md">Unable to load recordings</p>
        <p className="t-body-sm max-w-[560px] text-[var(--ql-fg-secondary)]">{failed || "Something went wrong. Please try again."}</p>
        <button type="button" onClick={reload} className="t-label rounded-full border border-[var(--ql-border-subtle)] px-3 py-1">
          Retry
        </button>
      </div>
    );
  } else if (!hasRowsInMode) {
    const empty = EMPTY[mode];
    body = archive ? (
      <p className="t-title-md py-16 text-center">Nothing archived yet</p>
    ) : (
      <div className="flex flex-col items-center gap-2 py-16 text-center">
        <p className="t-title-md">{empty.title}</p>
        <p className="t-body-sm text-[var(--ql-fg-secondary)]">{empty.line}</p>
        {empty.button && onStartRecording && (
          <button type="button" onClick={onStartRecording} className="t-label rounded-full bg-[var(--ql-fg-primary)] px-3 py-1.5 text-[var(--background)]">
            {empty.button}
          </button>
        )}
      </div>
    );
  } else if (sorted.length === 0) {
    const filtering = hasClearableFilter(filters);
    const title = searching ? "No recordings match your search" : filtering ? "No recordings match your filters" : archive ? "No archived recordings" : "No recordings yet";
    const line = searching || filtering ? "Try adjusting or clearing." : archive ? "Recordings you archive will appear here." : "Your call recordings will appear here.";
    body = (
      <div className="flex flex-col items-center gap-2 py-16 text-center">
        <p className="t-title-md">{title}</p>
        <p className="t-body-sm text-[var(--ql-fg-secondary)]">{line}</p>
        {(searching || filtering) && (
          <button type="button" onClick={filtering ? clearFilters : closeSearch} className="t-label rounded-full border border-[var(--ql-border-subtle)] px-3 py-1">
            {filtering ? "Clear filters" : "Clear search"}
          </button>
        )}
      </div>
    );
  } else {
    body = (
      <div ref={tableRef} role="table" aria-label={TITLES[mode]} data-shown={shown.length} data-total={sorted.length}>
        {layout === "table" && (
          <div role="row" style={{ gridTemplateColumns: template }} className="group/header grid items-center gap-3 border-b border-[var(--ql-border-subtle)] px-3 py-1.5">
            <input
              type="checkbox"
              aria-label={allShownSelected ? "Deselect all" : "Select all"}
              title={allShownSelected ? "Deselect all" : "Select all"}
              checked={allShownSelected}
              onChange={() => setSelected(allShownSelected ? new Set() : new Set(shown.map((i) => i.row.id)))}
              className={`size-3.5 ${selected.size > 0 ? "" : "opacity-0 group-hover/header:opacity-100 focus:opacity-100"}`}
            />
            <span />
            <SortHeader label="Name" field="name" sort={sort} onSort={onSort} />
            {cols.text && <span role="columnheader" className="t-label truncate text-[var(--ql-fg-secondary)]">Text</span>}
            {cols.meeting && <SortHeader label="Meeting" field="meeting" sort={sort} onSort={onSort} />}
            {cols.tags && <span role="columnheader" className="t-label truncate text-[var(--ql-fg-secondary)]">Tags</span>}
            {cols.created && <SortHeader label="Created" field="created" sort={sort} onSort={onSort} />}
            {cols.speakers && <span role="columnheader" className="t-label truncate text-[var(--ql-fg-secondary)]">Speakers</span>}
            <button type="button" aria-label={wide ? "Narrow the table" : "Widen the table"} title={wide ? "Narrow the table" : "Widen the table"} className="ml-auto inline-flex size-7 items-center justify-center rounded-full hover:bg-[var(--ql-surface-hover)]" onClick={() => chooseWide(!wide)}>
              {wide ? <Minimize2 aria-hidden className="size-3.5" /> : <Maximize2 aria-hidden className="size-3.5" />}
            </button>
          </div>
        )}
        {layout === "list" && selected.size > 0 && (
          <button type="button" className="t-caption px-3 py-1" onClick={() => setSelected(selected.size === shown.length ? new Set() : new Set(shown.map((i) => i.row.id)))}>
            {selected.size === shown.length ? "Deselect all" : "Select all"}
          </button>
        )}
        <div ref={rowsRef}>
          {groups.map((group, index) => {
            const w = windows?.[index];
            return (
              <section key={`${group.heading ?? "none"}:${index}`} aria-label={group.heading ?? undefined}>
                {group.heading && (
                  <h3 data-testid="day-heading" style={{ height: HEADING_HEIGHT, top: collectionView ? 44 : 0 }} className="t-label sticky z-[1] flex items-end bg-[var(--background)] px-3 pb-1 text-[var(--ql-fg-secondary)]">
                    {group.heading}
                  </h3>
                )}
                {w ? (
                  <>
                    {w.before > 0 && <div aria-hidden style={{ height: w.before }} />}
                    {group.items.slice(w.from, w.to).map(rowView)}
                    {w.after > 0 && <div aria-hidden style={{ height: w.after }} />}
                  </>
                ) : (
                  group.items.map(rowView)
                )}
              </section>
            );
          })}
        </div>
        {sorted.length > shown.length && (
          <div className="flex justify-center py-4">
            <button type="button" onClick={() => setPageSize((n) => n + PAGE_SIZE)} className="t-label rounded-full border border-[var(--ql-border-subtle)] px-3 py-1">
              Load more
            </button>
          </div>
        )}
      </div>
    );
  }

  const allFavorite = selectedRows.length > 0 && selectedRows.every((r) => r.is_favorite);
  const noneFavorite = selectedRows.length > 0 && selectedRows.every((r) => !r.is_favorite);

  const defaultCollection = defaultCollectionOf(folders);
  const titleText = archive ? "Archive" : collection && isMainRecordings(collection) ? "Call Recordings" : TITLES[mode];
  const titleRow = (
    <div ref={titleRef} className="flex items-center gap-2 pb-3">
      {collection && !isMainRecordings(collection) ? <EditableCollectionTitle collection={collection} /> : <h1 className="t-title-xl">{titleText}</h1>}
      {collection && defaultCollection.id === collection.id && <DefaultPill />}
      <div className="flex-1" />
      {mode === "snippet" && (
        <button type="button" aria-label="Snippet settings" onClick={() => void emit("open-settings-modal", { tab: "dictation" })} className="inline-flex size-8 items-center justify-center rounded-full hover:bg-[var(--ql-surface-hover)]">
          <Settings aria-hidden className="size-4" />
        </button>
      )}
    </div>
  );
  const toolbar = showToolbar && (
    <div className={`flex h-11 shrink-0 items-center gap-2 pb-2 ${collectionView ? "sticky top-0 z-[2] bg-[var(--background)]" : ""}`}>
      {searchOpen ? (
        <>
          <input
            ref={focusOnMount}
            type="search"
            placeholder="Search"
            aria-label="Search"
            value={query}
            onChange={(e) => setQuery(e.target.value)}
            onKeyDown={(e) => e.key === "Escape" && closeSearch()}
            className="t-body h-8 flex-1 rounded-full border border-[var(--ql-border-subtle)] bg-transparent px-3 outline-none"
          />
          <button type="button" aria-label="Close search" title="Close (ESC)" onClick={closeSearch} className="inline-flex size-8 items-center justify-center rounded-full border border-[var(--ql-border-subtle)]">
            <X aria-hidden className="size-4" />
          </button>
        </>
      ) : (
        <>
          <FilterBar filters={filters} setFilters={setFilters} show={{ type: showTypeFilter, people: showPeople, collection: showCollection }} folderOptions={folderOptions} meetings={meetings} speakers={speakers} tags={tags} />
          <div className="flex-1" />
          <button type="button" aria-label="Search" onClick={() => setSearchOpen(true)} className="inline-flex size-8 items-center justify-center rounded-full border border-[var(--ql-border-subtle)]">
            <Search aria-hidden className="size-4" />
          </button>
          <DisplayMenu
            mode={mode}
            layout={layout}
            onLayout={chooseLayout}
            sort={sort}
            onSort={onSort}
            grouping={grouping}
            onGrouping={chooseGrouping}
            columns={columns}
            onToggleColumn={toggleColumn}
          />
        </>
      )}
    </div>
  );
  const onScroll = () => {
    measureView();
    const scroller = scrollerRef.current;
    const title = titleRef.current;
    if (collectionView && scroller && title) setTitleHidden(title.getBoundingClientRect().bottom <= scroller.getBoundingClientRect().top + 1);
  };

  return (
    <div data-view="recordings-list" data-mode={mode} data-query={listQuery} data-collection={collection?.id} className="relative flex h-full min-h-0 flex-col">
      <div data-drag-region className="h-12 shrink-0" onPointerDown={() => searchOpen && !query && closeSearch()} />
      {collection && (
        <CollectionTopBar
          collection={collection}
          defaultCollection={defaultCollection}
          storageRoot={storageRoot}
          titleHidden={titleHidden}
          onBackToCollections={onBackToCollections}
          onAddRecordings={() => setAdding(true)}
          onRefresh={reload}
        />
      )}
      <div className="mx-auto flex w-full min-h-0 flex-1 flex-col px-6" style={{ maxWidth }}>
        {!collectionView && titleRow}
        {!collectionView && toolbar}
        <div ref={scrollerRef} onScroll={onScroll} className={`min-h-0 flex-1 overflow-auto ${player ? "pb-40" : "pb-28"}`}>
          {collectionView && titleRow}
          {collectionView && toolbar}
          {body}
        </div>
      </div>
      {(selected.size > 0 || player) && (
        <div
          ref={dockRef}
          data-testid="list-dock"
          className={`pointer-events-none absolute z-20 flex flex-col items-center gap-2 ${dockOnChat ? "" : "px-6"}`}
          style={dockStyle}
        >
          {selected.size > 0 && (
            <div role="toolbar" aria-label="Selection" className="pointer-events-auto flex items-center gap-2 rounded-full border border-[var(--ql-border-subtle)] bg-[var(--ql-surface-menu)] px-3 py-1.5 shadow-[var(--ql-shadow-float)]">
              <span className="t-label">{selected.size} selected</span>
              <span data-testid="selection-drag-hint" className="t-caption flex flex-col text-[var(--ql-fg-tertiary)]">
                {selectionDragHint(selected.size, selectedRows.length > 0 && selectedRows.every((r) => links.has(r.id))).map((line) => (
                  <span key={line}>{line}</span>
                ))}
              </span>
              {allFavorite && <button type="button" className="t-label" onClick={() => void bulkFavorite()}>Remove from favorites</button>}
              {noneFavorite && <button type="button" className="t-label" onClick={() => void bulkFavorite()}>Add to favorites</button>}
              <button type="button" className="t-label" onClick={() => void bulkArchive(!archive)}>{archive ? "Unarchive" : "Archive"}</button>
              <Popover>
                <PopoverTrigger className="t-label">Add to Collection</PopoverTrigger>
                <PopoverContent className="w-auto p-0" side="top">
                  <AddToCollectionPanel collections={folders} onPick={(c) => void bulkMoveTo(c)} onCreate={(name) => void bulkCreateAndMove(name)} />
                </PopoverContent>
              </Popover>
              <button type="button" className="t-label text-[var(--ql-fg-destructive,#e5484d)]" onClick={() => setBulkDeleting(true)}>Delete</button>
              <button type="button" aria-label="Clear selection" onClick={() => setSelected(new Set())}><X aria-hidden className="size-3.5" /></button>
            </div>
          )}
          {player && (
            <div className="pointer-events-auto w-full max-w-[720px]">
              <RecordingMiniPlayer recording={player.recording} playSignal={player.signal} onClose={() => setPlayer(null)} />
            </div>
          )}
        </div>
      )}
      {collection && <CollectionAddDialog open={adding} onOpenChange={setAdding} collection={collection} links={links} art={(r) => <KindArt recording={r} />} />}
      <RenameRecordingDialog recording={renaming} onClose={() => setRenaming(null)} onSave={rename} />
      <ConfirmDialog
        open={deleting !== null}
        onOpenChange={(open) => !open && setDeleting(null)}
        title="Delete Recording"
        description="Are you sure you want to delete this recording? This action cannot be undone."
        confirmLabel="Delete"
        variant="destructive"
        onConfirm={() => deleting && void remove(deleting)}
      />
      <ConfirmDialog
        open={bulkDeleting}
        onOpenChange={setBulkDeleting}
        title={selected.size === 1 ? "Delete 1 recording" : `Delete ${selected.size} recordings`}
        description="Are you sure you want to delete the selected recordings? This action cannot be undone."
        confirmLabel="Delete"
        variant="destructive"
        onConfirm={() => void bulkDelete()}
      />
    </div>
  );
}
