// CallRecordingsView: the dashboard's list of the local library. All rows of
// a mode are loaded at once and filtered, sorted and grouped here; at most a
// page of rows is rendered. Every change goes through a core command and is
// announced with a window event; the list reloads on the event and never
// patches itself.

import { AlertTriangle, Archive, ArchiveRestore, Calendar, Maximize2, Mic, Minimize2, MoreHorizontal, Pencil, Play, Search, Settings, Sparkles, Star, Tag, Trash2, Users, Video, X } from "lucide-react";
import { memo, useCallback, useDeferredValue, useEffect, useLayoutEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { toast } from "sonner";
import { emit, errorText, invoke } from "../../shell/bridge";
import { useListen } from "../../shell/listeners";
import { readKey, removeKey, writeKey } from "../../shell/storage";
import { readSnippetOutcome } from "../../shell/trigger-record";
import { currentEnvironment, workspaceContext, workspaceContextKey } from "../../shell/workspace-context";
import { ConfirmDialog } from "../../ui/confirm-dialog";
import { DropdownMenu, DropdownMenuContent, DropdownMenuItem, DropdownMenuTrigger } from "../../ui/dropdown-menu";
import { Popover, PopoverContent, PopoverTrigger } from "../../ui/popover";
import { AddToCollectionPanel, AddToCollectionSubmenu, createAndMoveInto, moveRecordingsInto } from "../collections/add-to-collection";
import { asCollections, defaultCollectionOf, isMainRecordings, mainRecordingsOf, storageRootOf, type LocalCollection } from "../collections/local-collections";
import { FilterChip } from "../filters/filter-chip";
import { dateChipValue, listChipValue, LOCAL_RECORDING_TYPES, typeChip, type DateRange, type FilterCondition } from "../filters/filter-model";
import { AddFilterMenu, CollectionPanel, TypePanel, ValuePanel, type CollectionOption } from "../filters/filter-panels";
import { CollectionAddDialog } from "./collection-add-dialog";
import { CollectionTopBar, DefaultPill, EditableCollectionTitle } from "./collection-header";
import { DisplayMenu } from "./display-menu";
import { LiveRecordingBadge } from "./live-badge";
import { RecordingMiniPlayer } from "./mini-player";
import { dragHint, listDragPayload, pressStartsDrag, selectionDragHint, startRecordingPointerDrag, swallowClickAfterDrag } from "./recording-drag";
import type { RecordingDragPayload } from "../../workspace/drag-data";
import { ScreenThumbnail } from "./screen-thumbnail";
import {
  asLocalRecording,
  mediaKind,
  recordingType,
  cloudLinkMap,
  createdCell,
  defaultDirection,
  diagnosticsMarkRed,
  emptyFilters,
  formatDuration,
  groupByDay,
  hasClearableFilter,
  indexRecordings,
  loadScope,
  MAIN_RECORDINGS_FOLDER_ID,
  meetingColor,
  noteExcerpt,
  PAGE_SIZE,
  filterPredicate,
  sortRecordings,
  titleHighlight,
  transcriptExcerpt,
  windowGroups,
  type IndexedRecording,
  type ListFilters,
  type ListMode,
  type LocalRecording,
  type RecordingType,
  type SortDirection,
  type SortField,
} from "./recording-model";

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

type Columns = Record<"name" | "text" | "meeting" | "tags" | "created" | "speakers", boolean>;

function defaultColumns(mode: ListMode): Columns {
  if (mode === "snippet") return { name: true, text: true, meeting: false, tags: true, created: true, speakers: false };
  return { name: true, text: false, meeting: true, tags: true, created: true, speakers: mode !== "screen" };
}

function columnsKey(mode: ListMode): string {
  if (mode === "screen") return "cr.cols.screen.v2";
  if (mode === "snippet") return "cr.cols.snippet.v2";
  if (mode === "favorites") return "cr.cols.favorites.v2";
  return "cr.cols.v2";
}

export function loadColumns(mode: ListMode): Columns {
  removeKey("cr.cols");
  const defaults = defaultColumns(mode);
  try {
    const stored = JSON.parse(readKey(columnsKey(mode)) ?? "null") as unknown;
    if (!stored || typeof stored !== "object" || Array.isArray(stored)) return defaults;
    const merged = { ...defaults };
    for (const key of Object.keys(defaults) as (keyof Columns)[]) {
      const v = (stored as Record<string, unknown>)[key];
      if (typeof v === "boolean") merged[key] = v;
    }
    merged.name = true;
    return merged;
  } catch {
    return defaults;
  }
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

/** The title with its search hit marked; `hit` is "start:end", or "" for none. */
function Highlighted({ text, hit: range }: { text: string; hit: string }) {
  if (!range) return <>{text}</>;
  const [start, end] = range.split(":").map(Number);
  const hit = { start, end };
  return (
    <>
      {text.slice(0, hit.start)}
      <mark className="rounded-[3px] bg-[var(--ql-highlight,rgba(255,214,10,0.35))] text-inherit">{text.slice(hit.start, hit.end)}</mark>
      {text.slice(hit.end)}
    </>
  );
}

interface RowActions {
  open(id: string): void;
  ask(id: string): void;
  diagnostics(id: string): void;
  toggleSelect(id: string): void;
  toggleFavorite(r: LocalRecording): void;
  play(r: LocalRecording): void;
  rename(r: LocalRecording): void;
  setArchived(r: LocalRecording, value: boolean): void;
  remove(r: LocalRecording): void;
  collections(): LocalCollection[];
  moveTo(r: LocalRecording, c: LocalCollection): void;
  createAndMove(r: LocalRecording, name: string): void;
  dragPayload(r: LocalRecording, cloudIds: string[] | undefined): RecordingDragPayload;
}

const ROUND = "inline-flex size-7 shrink-0 items-center justify-center rounded-full hover:bg-[var(--ql-surface-hover)]";

/** The row's "More" menu, mounted on first use: a page of rows costs one button each. */
function RowMenu({ recording: r, actions, hint, archive }: { recording: LocalRecording; actions: RowActions; hint: string; archive: boolean }) {
  const [armed, setArmed] = useState(false);
  // An item that opens a dialog opens it once the menu has closed: while
  // open, the menu keeps the focus inside itself, and as it closes it hands
  // the focus back to its trigger, so a dialog opened meanwhile loses it.
  const afterClose = useRef<(() => void) | null>(null);
  const trigger = `${ROUND} opacity-60 group-hover:opacity-100`;
  if (!armed) {
    return (
      <button type="button" aria-label="More" aria-haspopup="menu" className={trigger} onClick={() => setArmed(true)}>
        <MoreHorizontal aria-hidden className="size-4" />
      </button>
    );
  }
  return (
    <DropdownMenu defaultOpen onOpenChange={(open) => !open && setArmed(false)}>
      <DropdownMenuTrigger aria-label="More" className={trigger}>
        <MoreHorizontal aria-hidden className="size-4" />
      </DropdownMenuTrigger>
      <DropdownMenuContent
        align="end"
        onCloseAutoFocus={(e) => {
          const next = afterClose.current;
          if (!next) return;
          afterClose.current = null;
          e.preventDefault();
          next();
        }}
      >
        {!archive && (
          <>
            <DropdownMenuItem onSelect={() => actions.setArchived(r, true)}>
              <Archive aria-hidden className="size-3.5" /> Archive
            </DropdownMenuItem>
            <DropdownMenuItem onSelect={() => (afterClose.current = () => actions.rename(r))}>
              <Pencil aria-hidden className="size-3.5" /> Rename
            </DropdownMenuItem>
          </>
        )}
        <AddToCollectionSubmenu collections={actions.collections()} close={() => setArmed(false)} onPick={(c) => actions.moveTo(r, c)} onCreate={(name) => actions.createAndMove(r, name)} />
        <DropdownMenuItem variant="destructive" onSelect={() => actions.remove(r)}>
          <Trash2 aria-hidden className="size-3.5" /> Delete
        </DropdownMenuItem>
        <p data-testid="drag-hint" className="t-caption max-w-[220px] px-2 pt-1.5 pb-1 text-[var(--ql-fg-tertiary)]">{hint}</p>
      </DropdownMenuContent>
    </DropdownMenu>
  );
}

interface RowProps {
  item: IndexedRecording;
  selected: boolean;
  live: boolean;
  cloudIds: string[] | undefined;
  hit: string;
  excerpt: string | null;
  table: boolean;
  columns: Columns;
  template: string;
  height: number;
  mode: ListMode;
  archive: boolean;
  /** Width of the Play button: the longest duration text of the list. */
  playWidth: number;
  actions: RowActions;
}

/** Which of the row's action buttons a mode shows. */
export function rowActionSet(mode: ListMode, archive: boolean): { play: boolean; ask: boolean; unarchive: boolean; diagnostics: boolean } {
  return { play: mode !== "screen" && !archive, ask: true, unarchive: archive, diagnostics: mode === "snippet" };
}

/** The actions column: the buttons the mode shows, then "More". */
function actionsWidth(mode: ListMode, archive: boolean, playWidth: number): number {
  const set = rowActionSet(mode, archive);
  const buttons = 1 + (set.ask ? 1 : 0) + (set.unarchive ? 1 : 0) + (set.diagnostics ? 1 : 0);
  return buttons * 28 + (set.play ? playWidth + 4 : 0) + (buttons - 1) * 2;
}

/** Pixel width of the Play button for the longest duration text (tabular digits). */
export function playButtonWidth(durations: readonly (number | null)[]): number {
  let longest = 4;
  for (const d of durations) longest = Math.max(longest, formatDuration(d).length);
  // Padding, the icon and its gap, then the digits.
  return 34 + longest * 7;
}

/**
 * The columns of the header and of every row. The name keeps at least 180
 * units; the other columns give way first when the window is narrow.
 */
export function gridTemplate(table: boolean, cols: Columns, actions = 28): string {
  const tracks = ["20px", "20px", table ? "minmax(180px,1fr)" : "minmax(0,1fr)"];
  if (table) {
    if (cols.text) tracks.push("minmax(0,180px)");
    if (cols.meeting) tracks.push("minmax(0,150px)");
    if (cols.tags) tracks.push("minmax(0,110px)");
    if (cols.created) tracks.push("minmax(0,64px)");
    if (cols.speakers) tracks.push("minmax(0,120px)");
  }
  tracks.push(`${actions}px`);
  return tracks.join(" ");
}

/** The row's art: a snippet's text in miniature, a screen recording's frame, or the media icon. */
function KindArt({ recording: r }: { recording: LocalRecording }) {
  const type = recordingType(r);
  if (type === "snippet")
    return (
      <span data-testid="snippet-art" aria-hidden className="line-clamp-2 h-[30px] w-9 shrink-0 overflow-hidden rounded-[4px] bg-[var(--ql-surface-hover)] px-0.5 text-[5px] leading-[7px] text-[var(--ql-fg-secondary)]">
        {r.notes || r.transcript || "Snippet"}
      </span>
    );
  if (type === "screen") return <ScreenThumbnail recordingId={r.id} />;
  const media = mediaKind(r);
  return (
    <span title={media === "video" ? "Video" : "Audio only"} className="inline-flex size-5 shrink-0 items-center justify-center text-[var(--ql-fg-tertiary)]">
      {media === "video" ? <Video aria-hidden className="size-3.5" /> : <Mic aria-hidden className="size-3.5" />}
    </span>
  );
}

function RowActionButtons({ recording: r, live, linked, mode, archive, playWidth, actions }: { recording: LocalRecording; live: boolean; linked: boolean; mode: ListMode; archive: boolean; playWidth: number; actions: RowActions }) {
  const set = rowActionSet(mode, archive);
  const red = set.diagnostics && diagnosticsMarkRed(readSnippetOutcome(r.auto_trigger_debug));
  const duration = formatDuration(r.duration);
  return (
    <div role="presentation" className="flex items-center justify-end gap-0.5" onClick={(e) => e.stopPropagation()} onKeyDown={(e) => e.stopPropagation()}>
      {set.play && (
        <button type="button" aria-label={`Play, ${duration}`} style={{ width: playWidth }} onClick={() => actions.play(r)} className="t-caption inline-flex h-7 shrink-0 items-center gap-1 rounded-full px-2 tabular-nums text-[var(--ql-fg-secondary)] hover:bg-[var(--ql-surface-hover)]">
          <Play aria-hidden className="size-3" />
          {duration}
        </button>
      )}
      <button type="button" aria-label="Ask AI" onClick={() => actions.ask(r.id)} className={`${ROUND} text-[var(--ql-fg-secondary)]`}>
        <Sparkles aria-hidden className="size-3.5" />
      </button>
      {set.unarchive && (
        <button type="button" aria-label="Unarchive" onClick={() => actions.setArchived(r, false)} className={`${ROUND} text-[var(--ql-fg-secondary)]`}>
          <ArchiveRestore aria-hidden className="size-3.5" />
        </button>
      )}
      {set.diagnostics && (
        <button type="button" aria-label="Why did this snippet exist?" data-red={red || undefined} onClick={() => actions.diagnostics(r.id)} className={`${ROUND} ${red ? "text-[var(--ql-fg-destructive,#e5484d)]" : "text-[var(--ql-fg-secondary)]"}`}>
          {red ? <AlertTriangle aria-hidden className="size-3.5" /> : <Search aria-hidden className="size-3.5" />}
        </button>
      )}
      <RowMenu recording={r} actions={actions} hint={dragHint(live, linked)} archive={archive} />
    </div>
  );
}

const RecordingRow = memo(function RecordingRow({ item, selected: isSelected, live, cloudIds, hit, excerpt, table, columns: cols, template, height, mode, archive, playWidth, actions }: RowProps) {
  const r = item.row;
  const linked = cloudIds !== undefined && cloudIds.length > 0;
  const cloud = r.cloud_capture_mode === "video" ? "Cloud video in Quillory" : r.cloud_capture_mode === "audio_only" ? "Cloud audio in Quillory" : null;
  return (
    <div
      role="row"
      data-testid="recording-row"
      data-recording-id={r.id}
      data-live={live ? "true" : undefined}
      aria-selected={isSelected}
      tabIndex={0}
      onPointerDown={(e) => {
        if (!live && pressStartsDrag(e.target)) startRecordingPointerDrag(e.nativeEvent, actions.dragPayload(r, cloudIds), e.currentTarget);
      }}
      onClick={(e) => {
        // The click that ends a drag does not open the row.
        if (!swallowClickAfterDrag(e.currentTarget)) actions.open(r.id);
      }}
      onKeyDown={(e) => (e.key === "Enter" || e.key === " ") && e.currentTarget === e.target && (e.preventDefault(), actions.open(r.id))}
      // One height for every row: the list draws only the rows in view and
      // stands the others in by spacers of the same height.
      style={{ gridTemplateColumns: template, height }}
      className={`group grid cursor-pointer items-center gap-3 border-b border-[var(--ql-border-subtle)] px-3 py-1.5 hover:bg-[var(--ql-surface-hover)] ${isSelected ? "bg-[var(--ql-surface-selected,var(--ql-surface-hover))]" : ""}`}
    >
      <input type="checkbox" aria-label={`Select ${r.title || "Untitled"}`} title={isSelected ? "Deselect" : "Select"} checked={isSelected} onClick={(e) => e.stopPropagation()} onChange={() => actions.toggleSelect(r.id)} className="size-3.5" />
      <button type="button" aria-label={r.is_favorite ? "Remove from favorites" : "Add to favorites"} onClick={(e) => { e.stopPropagation(); actions.toggleFavorite(r); }} className="text-[var(--ql-fg-tertiary)]">
        <Star aria-hidden className={`size-3.5 ${r.is_favorite ? "fill-current text-[var(--ql-fg-warn,#f5b400)]" : ""}`} />
      </button>
      <div role="cell" className="flex min-w-0 items-center gap-2">
        <KindArt recording={r} />
        <div className="flex min-w-0 flex-col">
        <span className="t-body flex min-w-0 items-center text-[var(--ql-fg-primary)]">
          <span data-row-title className="truncate" title={r.title || "Untitled"}>
            <Highlighted text={r.title || "Untitled"} hit={hit} />
          </span>
          {(cloud || linked) && <span data-testid="cloud-mark" className="t-caption ml-2 shrink-0 text-[var(--ql-fg-tertiary)]" title={cloud ?? "Linked to Quillory"}>☁</span>}
          {live && <LiveRecordingBadge />}
        </span>
        {!table && <ListMeta item={item} columns={cols} searching={excerpt !== null} />}
        {excerpt && <span data-testid="search-excerpt" className="t-caption truncate text-[var(--ql-fg-secondary)]">{excerpt}</span>}
        </div>
      </div>
      {table && cols.text && <div role="cell" className="t-caption min-w-0 truncate text-[var(--ql-fg-secondary)]">{recordingType(r) === "snippet" ? r.notes || r.transcript : ""}</div>}
      {table && cols.meeting && (
        <div role="cell" className="t-caption flex min-w-0 items-center gap-1.5">
          {r.event_title && <span aria-hidden className="h-3 w-0.5 rounded-full" style={{ background: `var(--ql-meeting-pill-${meetingColor(r.event_title)}, currentColor)` }} />}
          <span className="truncate">{r.event_title ?? (recordingType(r) === "snippet" ? "" : "None")}</span>
        </div>
      )}
      {table && cols.tags && <div role="cell" className="t-caption min-w-0 truncate text-[var(--ql-fg-secondary)]">{r.tags.length > 0 ? r.tags.join(", ") : "No tags"}</div>}
      {table && cols.created && <div role="cell" className="t-caption min-w-0 truncate text-[var(--ql-fg-secondary)]">{createdCell(r.created_at)}</div>}
      {table && cols.speakers && <div role="cell" className="t-caption min-w-0 truncate text-[var(--ql-fg-secondary)]">{item.speakers.join(", ")}</div>}
      <RowActionButtons recording={r} live={live} linked={linked} mode={mode} archive={archive} playWidth={playWidth} actions={actions} />
    </div>
  );
});

/** The list layout's meta line: date, meeting and speakers, each when its column is on (all while searching). */
function ListMeta({ item, columns, searching }: { item: IndexedRecording; columns: Columns; searching: boolean }) {
  const r = item.row;
  const parts: string[] = [];
  if (searching || columns.created) parts.push(createdCell(r.created_at));
  if ((searching || columns.meeting) && r.event_title) parts.push(r.event_title);
  if (searching || columns.speakers) parts.push(item.speakers.join(", "));
  const text = parts.filter(Boolean).join(" · ");
  const snippetText = columns.text && !searching && recordingType(r) === "snippet" ? r.notes || r.transcript : "";
  if (!text && !snippetText && r.tags.length === 0) return null;
  return (
    <span className="t-caption flex min-w-0 items-center gap-2 truncate text-[var(--ql-fg-secondary)]">
      {text && <span className="truncate">{text}</span>}
      {snippetText && <span className="truncate">{snippetText}</span>}
      {(searching || columns.tags) && r.tags.length > 0 && <span className="truncate">{r.tags.join(", ")}</span>}
    </span>
  );
}

const ROW_HEIGHT = 44;
const ROW_HEIGHT_SEARCHING = 56;
const HEADING_HEIGHT = 36;
/** Rows drawn above and below the view, so a fast scroll does not show blanks. */
const OVERSCAN_PX = 600;

const HIGHLIGHT_NAME = "ql-search-hit";
const paintedHighlights = typeof CSS !== "undefined" && "highlights" in CSS && typeof Highlight !== "undefined";

/** Marks each shown title's hit with the web view's highlight registry. */
function paintTitleHighlights(table: HTMLElement | null, query: string): void {
  const ranges: Range[] = [];
  if (table && query.trim()) {
    for (const title of table.querySelectorAll<HTMLElement>("[data-row-title]")) {
      const text = title.firstChild;
      if (!text || text.nodeType !== Node.TEXT_NODE) continue;
      const hit = titleHighlight(text.textContent ?? "", query);
      if (!hit) continue;
      const range = document.createRange();
      range.setStart(text, hit.start);
      range.setEnd(text, hit.end);
      ranges.push(range);
    }
  }
  if (ranges.length === 0) CSS.highlights.delete(HIGHLIGHT_NAME);
  else CSS.highlights.set(HIGHLIGHT_NAME, new Highlight(...ranges));
}

function hitText(title: string, query: string): string {
  const hit = titleHighlight(title, query);
  return hit ? `${hit.start}:${hit.end}` : "";
}

function SortHeader({ label, field, sort, onSort }: { label: string; field: SortField; sort: { field: SortField; direction: SortDirection }; onSort(f: SortField): void }) {
  const active = sort.field === field;
  return (
    <div role="columnheader" className="min-w-0" aria-sort={active ? (sort.direction === "asc" ? "ascending" : "descending") : undefined}>
      <button type="button" onClick={() => onSort(field)} className="t-label inline-flex items-center gap-1 text-[var(--ql-fg-secondary)]">
        {label}
        {active && <span aria-hidden>{sort.direction === "asc" ? "↑" : "↓"}</span>}
      </button>
    </div>
  );
}

const currentTime = () => new Date();

export function CallRecordingsView({ mode, archive = false, folderId = null, onOpenRecording, onAskRecording, onOpenDiagnostics, onBackToCollections, onStartRecording, resetSignal = 0, onFilteredIdsChange, now = currentTime }: CallRecordingsViewProps) {
  const [rows, setRows] = useState<LocalRecording[]>([]);
  const [loaded, setLoaded] = useState(false);
  const [failed, setFailed] = useState(false);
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
    loadScope((cmd, args) => invoke(cmd as never, args as never), { mode, archive, folderId })
      .then((next) => {
        if (!live) return;
        setRows(next);
        setFailed(false);
      })
      .catch((error) => {
        if (!live) return;
        console.error("Failed to load call recordings:", error);
        setFailed(true);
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
  for (const event of ["quillory-recording-synced", "quillory-auth-changed", "quillory-workspace-changed", "quillory-environment-changed"] as const) {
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
        const found: unknown[] = Array.isArray(reply) ? reply : [];
        const byId = new Map<string, LocalRecording>();
        for (const item of found) {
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
  const type = typeChip(LOCAL_RECORDING_TYPES, filters.types);
  const setCondition = (key: "typeCondition" | "meetingCondition" | "speakerCondition" | "tagCondition" | "dateCondition") => (c: FilterCondition) => setFilters((f) => ({ ...f, [key]: c }));
  const valuePanel = (kind: "meetings" | "speakers" | "tags", values: string[]) => (
    <ValuePanel kind={kind} values={values} chosen={filters[kind]} onChange={(chosen: Set<string>) => setFilters((f) => ({ ...f, [kind]: chosen }))} />
  );
  const chips: ReactNode[] = [];
  if (showTypeFilter && type.hasValue)
    chips.push(<FilterChip key="type" name={type.name} value={type.value} condition={filters.typeCondition} onConditionChange={setCondition("typeCondition")} hasValue onClear={() => setFilters((f) => ({ ...f, types: new Set(emptyFilters().types) }))} panel={<TypePanel types={LOCAL_RECORDING_TYPES} chosen={filters.types} onChange={(types) => setFilters((f) => ({ ...f, types: types as Set<RecordingType> }))} />} />);
  const listChip = (key: "meetings" | "speakers" | "tags", name: string, icon: ReactNode, cond: "meetingCondition" | "speakerCondition" | "tagCondition", values: string[]) => {
    const chosen = [...filters[key]];
    if (chosen.length === 0) return;
    const v = listChipValue(chosen);
    chips.push(<FilterChip key={key} icon={icon} name={name} value={v.text} more={v.more} plural={chosen.length > 1} condition={filters[cond]} onConditionChange={setCondition(cond)} hasValue onClear={() => setFilters((f) => ({ ...f, [key]: new Set() }))} panel={valuePanel(key, values)} />);
  };
  if (showCollection && filters.folderId !== null)
    chips.push(
      <FilterChip
        key="collection"
        name="Collection"
        value={folderOptions.find((f) => f.id === filters.folderId)?.name ?? null}
        condition={filters.folderCondition}
        onConditionChange={(c) => setFilters((f) => ({ ...f, folderCondition: c }))}
        hasValue
        onClear={() => setFilters((f) => ({ ...f, folderId: null }))}
        panel={<CollectionPanel collections={folderOptions} chosen={filters.folderId} onChange={(id) => setFilters((f) => ({ ...f, folderId: id }))} />}
      />,
    );
  if (showPeople) listChip("meetings", chosenName(filters.meetings, "Meeting", "Meetings"), <Video aria-hidden className="size-3.5" />, "meetingCondition", meetings);
  if (showPeople) listChip("speakers", "Speakers", <Users aria-hidden className="size-3.5" />, "speakerCondition", speakers);
  listChip("tags", chosenName(filters.tags, "Tag", "Tags"), <Tag aria-hidden className="size-3.5" />, "tagCondition", tags);
  if (filters.date)
    chips.push(<FilterChip key="date" icon={<Calendar aria-hidden className="size-3.5" />} name="Date" value={dateChipValue(filters.date)} condition={filters.dateCondition} onConditionChange={setCondition("dateCondition")} hasValue onClear={() => setFilters((f) => ({ ...f, date: null }))} panel={null} />);

  const collectionView = collection !== null;
  const hasRowsInMode = rows.length > 0;
  const showToolbar = !failed && !(loaded && !hasRowsInMode);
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
  } else if (failed) {
    body = (
      <div className="flex flex-col items-center gap-2 py-16 text-center">
        <p className="t-title-md">Unable to load recordings</p>
        <p className="t-body-sm text-[var(--ql-fg-secondary)]">Something went wrong. Please try again.</p>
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
          {chips}
          <AddFilterMenu
            compact={chips.length > 0}
            entries={{
              type: showTypeFilter ? <TypePanel types={LOCAL_RECORDING_TYPES} chosen={filters.types} onChange={(types) => setFilters((f) => ({ ...f, types: types as Set<RecordingType> }))} /> : undefined,
              date: { value: filters.date, onChange: (date: DateRange | null) => setFilters((f) => ({ ...f, date })) },
              collection: showCollection ? <CollectionPanel collections={folderOptions} chosen={filters.folderId} onChange={(id) => setFilters((f) => ({ ...f, folderId: id }))} /> : undefined,
              meetings: showPeople ? valuePanel("meetings", meetings) : undefined,
              speakers: showPeople ? valuePanel("speakers", speakers) : undefined,
              tags: valuePanel("tags", tags),
            }}
          />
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
        <div ref={scrollerRef} onScroll={onScroll} className="min-h-0 flex-1 overflow-auto pb-28">
          {collectionView && titleRow}
          {collectionView && toolbar}
          {body}
        </div>
      </div>
      {(selected.size > 0 || player) && (
        <div className="pointer-events-none absolute inset-x-0 bottom-3 flex flex-col items-center gap-2 px-6">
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

/** Focuses a field when it appears (instead of autoFocus, which the lint rules refuse). */
function focusOnMount(element: HTMLInputElement | null): void {
  element?.focus();
}

function chosenName(chosen: ReadonlySet<string>, one: string, many: string): string {
  return chosen.size > 1 ? many : one;
}

export function RenameRecordingDialog({ recording, onClose, onSave }: { recording: LocalRecording | null; onClose(): void; onSave(r: LocalRecording, title: string): void }) {
  const [name, setName] = useState("");
  useEffect(() => setName(recording?.title ?? ""), [recording]);
  if (!recording) return null;
  const save = () => {
    if (!name.trim()) return;
    onSave(recording, name);
    onClose();
  };
  return (
    <div role="dialog" aria-modal="true" aria-label="Rename recording" className="fixed inset-0 z-50 flex items-center justify-center bg-[var(--ql-surface-scrim)]">
      <div className="w-[400px] rounded-[var(--ql-radius-xl)] bg-[var(--ql-surface-menu)] p-5 shadow-[var(--ql-shadow-float)]">
        <h2 className="t-title-lg">Rename recording</h2>
        <input
          ref={focusOnMount}
          aria-label="Recording name"
          placeholder="Recording name"
          value={name}
          onFocus={(e) => e.currentTarget.select()}
          onChange={(e) => setName(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === "Enter") save();
            if (e.key === "Escape") onClose();
          }}
          className="t-body mt-3 h-9 w-full rounded-[8px] border border-[var(--ql-border-subtle)] bg-transparent px-2"
        />
        <div className="mt-4 flex justify-end gap-2">
          <button type="button" onClick={onClose} className="t-label rounded-full px-3 py-1">Cancel</button>
          <button type="button" disabled={!name.trim()} onClick={save} className="t-label rounded-full bg-[var(--ql-fg-primary)] px-3 py-1 text-[var(--background)] disabled:opacity-50">Save</button>
        </div>
      </div>
    </div>
  );
}
