// The workspace recordings list: Recent, or the recordings of an open
// Collection, person, company or series. Local and cloud recordings are
// merged entries; the toolbar filters them by source and readiness, the
// "Display" menu picks list or table, the order, day groups and what each
// row shows. Rows carry their actions, and a selection gets a bulk bar
// whose actions say which of the selected entries they reach.

import { Camera, Check, Loader2, Mic, MoreHorizontal, Star } from "lucide-react";
import { useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { FilterBar } from "../library/recordings/filter-bar";
import { recordingDragPayload, startRecordingPointerDrag, swallowClickAfterDrag } from "../library/recordings/recording-drag";
import { RenameRecordingDialog } from "../library/recordings/rename-recording-dialog";
import type { LocalCollection } from "../library/collections/local-collections";
import type { LocalRecording } from "../library/recordings/recording-model";
import { emit, invoke } from "../shell/bridge";
import { deviceWord } from "../shell/platform";
import { readJson, readKey, writeKey } from "../shell/storage";
import { OPTIONAL_COLUMNS, RecordingsTable, storedColumns, type TableColumn } from "./workspace-recordings-table";
import { Avatar } from "../ui/avatar";
import { ConfirmDialog } from "../ui/confirm-dialog";
import { DropdownMenu, DropdownMenuContent, DropdownMenuItem, DropdownMenuLabel, DropdownMenuSeparator, DropdownMenuSub, DropdownMenuSubContent, DropdownMenuSubTrigger, DropdownMenuTrigger } from "../ui/dropdown-menu";
import { EmptyState } from "../ui/empty-state";
import { Tooltip } from "../ui/tooltip";
import { AddToCollectionMenu } from "./membership-check";
import { ListPager } from "./pager";
import { displayName, type HostedCollection } from "./hosted-collections";
import { mediaDurationText } from "./media-card";
import { entryDurationSeconds, entryTime, entryTitle, type CloudRecording, type RecordingEntry } from "./workspace-model";
import {
  bulkHints,
  bulkReach,
  chooseOrder,
  collectionReachNote,
  entryParticipants,
  firstCompany,
  groupByDay,
  isReadyEntry,
  keepsSource,
  LIVE_LABELS,
  liveState,
  meetingTitle,
  ORDER_LABELS,
  orderEntries,
  reachNote,
  rowHint,
  summaryLine,
  type BulkAction,
  type Order,
  type OrderField,
  type SourceFilter,
} from "./workspace-recordings-model";
import { chipOptions, chipSignature, emptyChipFilters, entryTags, hasChipFilter, passesChips, type ChipFilters } from "./workspace-recordings-filters";

export const RECORDINGS_PAGE_SIZE = 100;

type ListProperty = "meeting" | "company" | "speakers" | "tags" | "summary";
const LIST_PROPS: readonly [ListProperty, string][] = [
  ["meeting", "Meeting"],
  ["company", "Company"],
  ["speakers", "Participants"],
  ["tags", "Tags"],
  ["summary", "Summary"],
];
const DEFAULT_LIST_PROPS: Record<ListProperty, boolean> = { meeting: true, company: true, speakers: true, summary: true, tags: false };

function storedProps(): Record<ListProperty, boolean> {
  const v = readJson("qlw_recent_list_props");
  const out = { ...DEFAULT_LIST_PROPS };
  if (v && typeof v === "object") for (const [k] of LIST_PROPS) if (typeof (v as Record<string, unknown>)[k] === "boolean") out[k] = (v as Record<string, boolean>)[k]!;
  return out;
}

/** Everything an entry's actions call on the page around the list. */
export interface RecordingActions {
  onLocalOpen?(id: string): void;
  onCloudOpen?(entry: RecordingEntry): void;
  onAsk?(entries: RecordingEntry[]): void;
  onRefresh?(cloud: CloudRecording): Promise<void>;
  onCopyLink?(cloud: CloudRecording): void;
  onOpenCloud?(cloud: CloudRecording): void;
  /** Adds the entry's cloud recordings to a Collection, or removes them from it. */
  onMembership?(c: HostedCollection, entry: RecordingEntry, action: "add" | "remove"): Promise<void>;
}

export interface WorkspaceRecordingsProps extends RecordingActions {
  entries: readonly RecordingEntry[];
  /**
   * "recent" has the source and readiness filters; an entity shows all of its
   * recordings; "home" shows the entries given as rows grouped by day, with
   * no toolbar and no pager.
   */
  scope: "recent" | "entity" | "home";
  activeLocalId?: string | null;
  promoted?: readonly string[];
  localFolders?: readonly LocalCollection[];
  collections?: readonly HostedCollection[];
  /** The open Collection, whose rows offer "Remove from …". */
  openCollection?: HostedCollection | null;
  membershipBusy?: boolean;
  /** Cleared whenever this key changes (a section or entity change). */
  selectionKey?: string;
  /** The search in force, if any (the list is already cut to its matches). */
  searchText?: string | null;
  /** An entity's server total; the service holding more than is loaded, and how to fetch its next page. */
  total?: number;
  hasMore?: boolean;
  onLoadMore?(): Promise<void>;
  now?: number;
  /** The entries every filter keeps (before paging), whenever they change: the chat's scope follows them. */
  onFilteredChange?(view: FilteredView): void;
}

export interface FilteredView {
  source: SourceFilter;
  /** Whether a filter chip narrows the list. */
  chips: boolean;
  /** Changes whenever the chips do. */
  chipKey: string;
  entries: RecordingEntry[];
}

const local = (recording: LocalRecording, command: "toggle_favorite" | "archive_recording" | "delete_recording", failure: string, event: "favorite-changed" | "recording-updated" | "recording-deleted") =>
  invoke(command, { id: recording.id })
    .then(() => emit(event, { id: recording.id }))
    .catch((e) => console.error(failure, e));

function OriginPill({ entry, device }: { entry: RecordingEntry; device: string }) {
  const text = entry.local && entry.cloud ? "Synced" : entry.cloud ? "Cloud" : `This ${device}`;
  return <span className="t-caption rounded-full border border-[var(--ql-border-subtle)] px-1.5 py-0.5 text-[var(--ql-fg-secondary)]">{text}</span>;
}

export function MediaArt({ entry }: { entry: RecordingEntry }) {
  const raw = entry.cloud?.raw;
  const poster = typeof raw?.assetPosterUrl === "string" && raw.assetPosterUrl ? raw.assetPosterUrl : null;
  const cloudAudio = raw?.assetIsAudio;
  const video = entry.local ? !!entry.local.video_path || entry.local.capture_mode === "screen" || entry.local.cloud_capture_mode === "video" : cloudAudio === false;
  const label = !entry.local && typeof cloudAudio !== "boolean" ? "Media still loading" : video ? "Video" : "Audio only";
  return (
    <Tooltip label={label}>
      <span aria-label={label} className="inline-flex size-10 shrink-0 items-center justify-center overflow-hidden rounded-[8px] bg-[var(--ql-surface-hover)] text-[var(--ql-fg-secondary)]">
        {poster ? <img src={poster} alt="" className="size-full object-cover" /> : video ? <Camera aria-hidden className="size-4" /> : <Mic aria-hidden className="size-4" />}
      </span>
    </Tooltip>
  );
}

const timeOnly = (ms: number) => new Date(ms).toLocaleTimeString(undefined, { hour: "2-digit", minute: "2-digit" });

export function rowTimeText(ms: number, grouped: boolean, now: number = Date.now()): string {
  if (!(ms > 0)) return "";
  if (grouped) return timeOnly(ms);
  const d = new Date(ms);
  const today = new Date(now);
  const yesterday = new Date(now);
  yesterday.setDate(today.getDate() - 1);
  if (d.toDateString() === today.toDateString()) return `Today · ${timeOnly(ms)}`;
  if (d.toDateString() === yesterday.toDateString()) return `Yesterday · ${timeOnly(ms)}`;
  return d.toLocaleDateString(undefined, { day: "numeric", month: "short" });
}

export function WorkspaceRecordings(props: WorkspaceRecordingsProps) {
  const device = deviceWord();
  const now = props.now ?? Date.now();
  const [source, setSource] = useState<SourceFilter>("all");
  const [readyOnly, setReadyOnly] = useState(true);
  const [view, setView] = useState<"list" | "table">(() => (readKey("qlw_recent_view") === "table" ? "table" : "list"));
  const [grouped, setGrouped] = useState(() => readKey("qlw_recent_group_by_day") !== "false");
  const [shownProps, setShownProps] = useState(storedProps);
  const [columns, setColumns] = useState(storedColumns);
  const [wide, setWide] = useState(() => readKey("qlw_recent_table_wide") === "true");
  const [order, setOrder] = useState<Order>({ field: "created", descending: true });
  const [page, setPage] = useState(1);
  const [selected, setSelected] = useState<ReadonlySet<string>>(new Set());
  const [busy, setBusy] = useState<ReadonlySet<string>>(new Set());
  const [bulkBusy, setBulkBusy] = useState(false);
  const [renaming, setRenaming] = useState<LocalRecording | null>(null);
  const [deleting, setDeleting] = useState<{ rows: LocalRecording[]; bulk: boolean } | null>(null);
  const [chips, setChips] = useState<ChipFilters>(emptyChipFilters);

  useEffect(() => {
    setSelected(new Set());
    setChips(emptyChipFilters());
  }, [props.selectionKey]);
  useEffect(() => setPage(1), [source, readyOnly, order, props.selectionKey, props.searchText, chips]);
  useEffect(() => writeKey("qlw_recent_view", view), [view]);
  useEffect(() => writeKey("qlw_recent_group_by_day", grouped ? "true" : "false"), [grouped]);
  useEffect(() => writeKey("qlw_recent_list_props", JSON.stringify(shownProps)), [shownProps]);
  useEffect(() => writeKey("qlw_recent_cols", JSON.stringify(columns)), [columns]);
  useEffect(() => writeKey("qlw_recent_table_wide", wide ? "true" : "false"), [wide]);

  const recent = props.scope === "recent";
  const home = props.scope === "home";
  // Home always lists its rows by day, whatever the Display menu chose for the lists.
  const listView = home ? "list" : view;
  const byDay = home || grouped;
  const filtered = useMemo(
    () => props.entries.filter((e) => (!recent || keepsSource(e, source)) && passesChips(e, chips) && (!recent || !readyOnly || isReadyEntry(e, now))),
    [props.entries, recent, source, readyOnly, now, chips],
  );
  const options = useMemo(() => chipOptions(props.entries), [props.entries]);
  // The page around the list hears of a change of what it keeps, not of every render.
  const latest = useRef(filtered);
  latest.current = filtered;
  const chipKey = chipSignature(chips);
  const viewKey = `${source}\n${chipKey}\n${filtered.map((e) => e.key).join(",")}`;
  const { onFilteredChange } = props;
  useEffect(() => onFilteredChange?.({ source, chips: chipKey !== "", chipKey, entries: latest.current }), [viewKey, onFilteredChange]); // eslint-disable-line react-hooks/exhaustive-deps
  const ordered = useMemo(() => orderEntries(filtered, order, { promoted: props.promoted, activeLocalId: props.activeLocalId, now }), [filtered, order, props.promoted, props.activeLocalId, now]);
  const shown = home ? ordered : ordered.slice((page - 1) * RECORDINGS_PAGE_SIZE, page * RECORDINGS_PAGE_SIZE);
  const chosen = props.entries.filter((e) => selected.has(e.key));

  const toggleSelect = (key: string) => setSelected((s) => (s.has(key) ? new Set([...s].filter((k) => k !== key)) : new Set([...s, key])));
  const runFor = async (entry: RecordingEntry, work: () => Promise<void>) => {
    setBusy((b) => new Set([...b, entry.key]));
    try {
      await work();
    } finally {
      setBusy((b) => new Set([...b].filter((k) => k !== entry.key)));
    }
  };
  const open = (entry: RecordingEntry) => (entry.local ? props.onLocalOpen?.(entry.local.id) : props.onCloudOpen?.(entry));

  const rowMenu = (entry: RecordingEntry) => {
    const title = entryTitle(entry);
    const l = entry.local;
    const c = entry.cloud;
    const ids = entry.cloudRecordingIds.length ? entry.cloudRecordingIds : c ? [c.id] : [];
    const inOpen = c && props.openCollection?.canManage ? props.openCollection : null;
    const working = busy.has(entry.key) || !!props.membershipBusy;
    return (
      <DropdownMenu>
        <DropdownMenuTrigger aria-label={`Recording actions for ${title}`} disabled={working} className="inline-flex size-8 shrink-0 items-center justify-center rounded-full hover:bg-[var(--ql-surface-hover)] disabled:opacity-50">
          {working ? <Loader2 aria-hidden className="size-4 animate-spin" /> : <MoreHorizontal aria-hidden className="size-4" />}
        </DropdownMenuTrigger>
        <DropdownMenuContent align="end" className="max-w-72">
          {l && <DropdownMenuItem onSelect={() => setRenaming(l)}>Rename</DropdownMenuItem>}
          {l && (props.localFolders?.length ?? 0) > 0 && (
            <DropdownMenuSub>
              <DropdownMenuSubTrigger>Move to Collection</DropdownMenuSubTrigger>
              <DropdownMenuSubContent>
                {props.localFolders!.map((f) => (
                  <DropdownMenuItem key={f.id} disabled={f.id === l.folder_id} onSelect={() => void runFor(entry, () => invoke("move_recording_to_folder", { recordingId: l.id, folderId: f.id }).then(() => emit("recording-updated", { id: l.id })).catch((e) => console.error("Failed to move recording:", e)))}>
                    {f.name}
                  </DropdownMenuItem>
                ))}
              </DropdownMenuSubContent>
            </DropdownMenuSub>
          )}
          {l && <DropdownMenuItem onSelect={() => void runFor(entry, () => local(l, "archive_recording", "Failed to archive recording:", "recording-updated"))}>Archive</DropdownMenuItem>}
          {c && props.onRefresh && <DropdownMenuItem onSelect={() => void runFor(entry, () => props.onRefresh!(c))}>Refresh media</DropdownMenuItem>}
          {c && props.onCopyLink && <DropdownMenuItem onSelect={() => props.onCopyLink!(c)}>Copy link</DropdownMenuItem>}
          {c && props.onMembership && <AddToCollectionMenu collections={props.collections ?? []} ids={ids} title={title} onAdd={(h) => runFor(entry, () => props.onMembership!(h, entry, "add"))} />}
          {inOpen && props.onMembership && <DropdownMenuItem onSelect={() => void runFor(entry, () => props.onMembership!(inOpen, entry, "remove"))}>Remove from {displayName(inOpen)}</DropdownMenuItem>}
          {c && props.onOpenCloud && <DropdownMenuItem onSelect={() => props.onOpenCloud!(c)}>Open in Quillory</DropdownMenuItem>}
          {l && (
            <DropdownMenuItem variant="destructive" onSelect={() => setDeleting({ rows: [l], bulk: false })}>
              Delete from this {device}
            </DropdownMenuItem>
          )}
          <DropdownMenuSeparator />
          <DropdownMenuLabel className="t-caption whitespace-normal text-[var(--ql-fg-tertiary)]">{rowHint(entry, props.activeLocalId ?? null)}</DropdownMenuLabel>
        </DropdownMenuContent>
      </DropdownMenu>
    );
  };

  // Cloud sides go to hosted Collections, local sides to the folders on this device.
  const bulkCollectionMenu = () => {
    const clouds = chosen.filter((e) => e.cloud !== null);
    const locals = chosen.filter((e) => e.local !== null);
    const hosted = clouds.length && props.onMembership ? (props.collections ?? []).filter((h) => h.canManage) : [];
    const folders = locals.length ? props.localFolders ?? [] : [];
    if (hosted.length === 0 && folders.length === 0) return null;
    const note = collectionReachNote(chosen, device, { hosted: hosted.length > 0, local: folders.length > 0 });
    const each = async (work: (e: RecordingEntry) => Promise<void>, list: RecordingEntry[]) => {
      setBulkBusy(true);
      try {
        for (const e of list) await work(e);
      } finally {
        setBulkBusy(false);
      }
    };
    const menu = (
      <DropdownMenu>
        <DropdownMenuTrigger disabled={bulkBusy} className="t-label rounded-full border border-[var(--ql-border-subtle)] px-3 py-1 disabled:opacity-50">
          Add to Collection
        </DropdownMenuTrigger>
        <DropdownMenuContent align="start">
          {hosted.length > 0 && <DropdownMenuLabel>In Quillory</DropdownMenuLabel>}
          {hosted.map((h) => (
            <DropdownMenuItem key={h.id} onSelect={() => void each((e) => props.onMembership!(h, e, "add"), clouds)}>
              {displayName(h)}
            </DropdownMenuItem>
          ))}
          {folders.length > 0 && <DropdownMenuLabel>On this {device}</DropdownMenuLabel>}
          {folders.map((f) => (
            <DropdownMenuItem
              key={f.id}
              onSelect={() =>
                void each(
                  (e) =>
                    invoke("move_recording_to_folder", { recordingId: e.local!.id, folderId: f.id })
                      .then(() => emit("recording-updated", { id: e.local!.id }))
                      .catch((err) => console.error("Failed to move recording:", err)),
                  locals,
                )
              }
            >
              {f.name}
            </DropdownMenuItem>
          ))}
        </DropdownMenuContent>
      </DropdownMenu>
    );
    return note ? <Tooltip label={note}>{menu}</Tooltip> : menu;
  };

  const row = (entry: RecordingEntry) => {
    const title = entryTitle(entry);
    const live = entry.cloud ? liveState(entry.cloud, now) : null;
    const active = !!props.activeLocalId && entry.local?.id === props.activeLocalId;
    const meeting = meetingTitle(entry);
    const company = firstCompany(entry);
    const people = entryParticipants(entry);
    const tags = entryTags(entry);
    const summary = shownProps.summary ? summaryLine(entry) : "";
    const payload = entry.local ? recordingDragPayload(entry.local.id, title, entry.cloudRecordingIds) : { hosted: { recordingId: entry.cloudRecordingIds[0] ?? entry.cloud!.id, ...(entry.cloudRecordingIds.length > 1 ? { recordingIds: entry.cloudRecordingIds } : {}), title } };
    const isSelected = selected.has(entry.key);
    return (
      <li key={entry.key} data-entry={entry.key} className={`group flex items-center gap-2 rounded-[8px] px-2 ${isSelected ? "bg-[var(--ql-surface-hover)]" : "hover:bg-[var(--ql-surface-hover)]"}`}>
        <button type="button" aria-label={isSelected ? "Deselect" : "Select"} aria-pressed={isSelected} onClick={() => toggleSelect(entry.key)} className={`inline-flex size-5 shrink-0 items-center justify-center rounded-full border ${isSelected ? "border-[var(--ql-surface-brand)] bg-[var(--ql-surface-brand)] text-white" : "border-[var(--ql-border-subtle)]"}`}>
          {isSelected && <Check aria-hidden className="size-3" />}
        </button>
        <button
          type="button"
          onPointerDown={(e) => void startRecordingPointerDrag(e.nativeEvent, payload, e.currentTarget)}
          onClick={(e) => !swallowClickAfterDrag(e.currentTarget) && open(entry)}
          className="flex min-w-0 flex-1 items-center gap-3 py-2 text-left"
        >
          <MediaArt entry={entry} />
          <span className="min-w-0 flex-1">
            <span className="flex items-center gap-2">
              <span className="t-body-strong truncate">{title}</span>
              {(active || live) && <span className="t-caption shrink-0 rounded-full bg-[var(--ql-surface-brand)] px-1.5 py-0.5 text-white">{active ? "Recording now" : LIVE_LABELS[live!]}</span>}
            </span>
            <span className="t-caption flex min-w-0 items-center gap-2 text-[var(--ql-fg-secondary)]">
              <OriginPill entry={entry} device={device} />
              {mediaDurationText(entryDurationSeconds(entry)) && <span>{mediaDurationText(entryDurationSeconds(entry))}</span>}
              {shownProps.meeting && meeting && meeting !== title && <span className="truncate">{meeting}</span>}
              {shownProps.company && company && <span className="truncate">{company}</span>}
              {shownProps.speakers && people.length > 0 && (
                <span className="inline-flex min-w-0 items-center gap-1">
                  {people.slice(0, 3).map((p) => (
                    <Avatar key={p.id} name={p.name} imageUrl={p.avatarUrl} size={16} decorative />
                  ))}
                  <span className="truncate">
                    {p0(people[0]!.name)}
                    {people.length > 1 ? `, +${people.length - 1}` : ""}
                  </span>
                </span>
              )}
            </span>
            {summary && <span className="t-caption block truncate text-[var(--ql-fg-tertiary)]">{summary}</span>}
            {shownProps.tags && tags.length > 0 && <span className="t-caption block truncate text-[var(--ql-fg-tertiary)]">{tags.join(" · ")}</span>}
          </span>
          <span className="t-caption shrink-0 text-[var(--ql-fg-tertiary)]">{rowTimeText(active ? now : entryTime(entry), byDay, now)}</span>
        </button>
        {entry.local && (
          <Tooltip label={entry.local.is_favorite ? "Remove from favorites" : "Add to favorites"}>
            <button type="button" aria-label={entry.local.is_favorite ? "Remove from favorites" : "Add to favorites"} onClick={() => void local(entry.local!, "toggle_favorite", "Failed to toggle favorite:", "favorite-changed")} className="inline-flex size-8 items-center justify-center rounded-full opacity-0 group-hover:opacity-100 hover:bg-[var(--ql-surface-hover)]">
              <Star aria-hidden className={`size-4 ${entry.local.is_favorite ? "fill-current" : ""}`} />
            </button>
          </Tooltip>
        )}
        {props.onAsk && (
          <Tooltip label="Ask AI">
            <button type="button" onClick={() => props.onAsk!([entry])} className="t-label rounded-full px-2 py-1 opacity-0 group-hover:opacity-100 hover:bg-[var(--ql-surface-hover)]">
              Ask
            </button>
          </Tooltip>
        )}
        {rowMenu(entry)}
      </li>
    );
  };

  const filtering = source !== "all" || (recent && readyOnly) || !!props.searchText?.trim() || hasChipFilter(chips);
  const empty = (
    <EmptyState
      title={filtering ? "No matching recordings" : "No recordings yet"}
      description={filtering ? "Try another search, source, or status filter." : props.scope === "entity" ? "Call recordings will appear here." : "Record locally or sync Quillory to build your workspace."}
    />
  );

  return (
    <div data-view="WorkspaceRecordings" className="flex flex-col">
      {!home && (
      <div className="flex flex-wrap items-center gap-2 px-3 pb-2">
        {recent && (
          <>
            <div role="radiogroup" aria-label="Filter recordings by source" className="inline-flex rounded-full border border-[var(--ql-border-subtle)] p-0.5">
              {(
                [
                  ["all", "All", "Show every recording"],
                  ["local", `This ${device}`, `Show recordings available on this ${device}`],
                  ["cloud", "Quillory", "Show recordings available in Quillory"],
                  ["synced", "Synced", "Show recordings available in both places"],
                ] as const
              ).map(([value, label, tip]) => (
                <Tooltip key={value} label={tip}>
                  <button type="button" role="radio" aria-checked={source === value} onClick={() => setSource(value)} className={`t-label rounded-full px-2.5 py-0.5 ${source === value ? "bg-[var(--ql-surface-hover)]" : ""}`}>
                    {label}
                  </button>
                </Tooltip>
              ))}
            </div>
            <div role="radiogroup" aria-label="Filter recordings by readiness" className="inline-flex rounded-full border border-[var(--ql-border-subtle)] p-0.5">
              {(
                [
                  [true, "Ready", "Show live calls and recordings with content"],
                  [false, "All", "Include recordings that are still processing"],
                ] as const
              ).map(([value, label, tip]) => (
                <Tooltip key={label} label={tip}>
                  <button type="button" role="radio" aria-checked={readyOnly === value} onClick={() => setReadyOnly(value)} className={`t-label rounded-full px-2.5 py-0.5 ${readyOnly === value ? "bg-[var(--ql-surface-hover)]" : ""}`}>
                    {label}
                  </button>
                </Tooltip>
              ))}
            </div>
          </>
        )}
        <FilterBar filters={chips} setFilters={setChips} show={{ type: false, people: true, collection: false }} folderOptions={[]} meetings={options.meetings} speakers={options.speakers} tags={options.tags} />
        <span className="ml-auto flex items-center gap-1">
          <button type="button" onClick={() => setSelected(selected.size >= shown.length && shown.length > 0 ? new Set() : new Set(shown.map((e) => e.key)))} className="t-label rounded-full px-2 py-1 hover:bg-[var(--ql-surface-hover)]">
            {selected.size >= shown.length && shown.length > 0 ? "Deselect all" : "Select all"}
          </button>
          <DisplayMenu
            view={view}
            onView={setView}
            order={order}
            onOrder={(f) => setOrder((o) => chooseOrder(o, f))}
            grouped={grouped}
            onGrouped={setGrouped}
            properties={view === "table" ? OPTIONAL_COLUMNS.map(([k, label]) => [k, label, columns[k]] as const) : LIST_PROPS.map(([k, label]) => [k, label, shownProps[k]] as const)}
            onProp={(k) => (view === "table" ? setColumns((c) => ({ ...c, [k as TableColumn]: !c[k as TableColumn] })) : setShownProps((p) => ({ ...p, [k as ListProperty]: !p[k as ListProperty] })))}
          />
        </span>
      </div>
      )}
      {chosen.length > 0 && <BulkBar selected={chosen} busy={bulkBusy} device={device} onClear={() => setSelected(new Set())} run={async (action) => {
        setBulkBusy(true);
        try {
          const reach = bulkReach(action, chosen);
          if (action === "ask") props.onAsk?.(reach);
          else if (action === "delete") setDeleting({ rows: reach.map((e) => e.local!), bulk: true });
          else if (action === "refresh") for (const e of reach) await props.onRefresh?.(e.cloud!);
          else if (action === "archive") for (const e of reach) await local(e.local!, "archive_recording", "Failed to archive recording:", "recording-updated");
          else if (action === "favorite") {
            const wanted = !reach.every((e) => e.local!.is_favorite);
            for (const e of reach) if (e.local!.is_favorite !== wanted) await local(e.local!, "toggle_favorite", "Failed to toggle favorite:", "favorite-changed");
          }
        } finally {
          setBulkBusy(false);
        }
      }} canAsk={!!props.onAsk} collectionMenu={bulkCollectionMenu()} />}
      {shown.length === 0 ? (
        empty
      ) : listView === "table" ? (
        <RecordingsTable
          entries={shown}
          columns={columns}
          order={order}
          onOrder={(f) => setOrder((o) => chooseOrder(o, f))}
          grouped={grouped}
          device={device}
          selected={selected}
          onSelect={toggleSelect}
          onSelectAll={(all) => setSelected(all ? new Set(shown.map((e) => e.key)) : new Set())}
          onOpen={open}
          menu={rowMenu}
          wide={wide}
          onWide={setWide}
        />
      ) : byDay ? (
        groupByDay(shown, props.activeLocalId ?? null, now).map((g) => (
          <section key={`${g.key}-${g.entries[0]!.key}`} aria-label={g.label}>
            <h3 className="t-caption sticky top-0 bg-[var(--ql-surface-page,var(--background))] px-3 py-1 text-[var(--ql-fg-tertiary)]">{g.label}</h3>
            <ul data-testid="workspace-recordings" className="flex flex-col px-1">
              {g.entries.map(row)}
            </ul>
          </section>
        ))
      ) : (
        <ul data-testid="workspace-recordings" className="flex flex-col px-1">
          {shown.map(row)}
        </ul>
      )}
      {!home && <ListPager page={page} pageSize={RECORDINGS_PAGE_SIZE} loaded={ordered.length} shownOnPage={shown.length} searching={(props.searchText?.trim().length ?? 0) >= 2} entityTotal={props.scope === "entity" ? props.total : undefined} hasMore={props.hasMore} onLoadMore={props.onLoadMore} noun="recordings" onPage={setPage} />}
      <RenameRecordingDialog
        recording={renaming}
        onClose={() => setRenaming(null)}
        onSave={(r, title) => {
          const name = title.trim();
          if (!name || name === r.title) return;
          void invoke("update_recording", { recording: { ...r.raw, title: name } })
            .then(() => emit("recording-updated", { id: r.id }))
            .catch((e) => console.error("Failed to rename recording:", e));
        }}
      />
      <ConfirmDialog
        open={deleting !== null}
        onOpenChange={(o) => !o && setDeleting(null)}
        title={deleting?.bulk ? `Delete ${deleting.rows.length} from this ${device}` : `Delete from this ${device}`}
        description={deleteText(deleting, device)}
        confirmLabel="Delete"
        cancelLabel="Cancel"
        variant="destructive"
        onConfirm={() => {
          const targets = deleting?.rows ?? [];
          const bulk = deleting?.bulk ?? false;
          setDeleting(null);
          void (async () => {
            for (const r of targets) await local(r, "delete_recording", "Failed to delete recording:", "recording-deleted");
            if (bulk) setSelected(new Set());
          })();
        }}
      />
    </div>
  );
}

export function deleteText(deleting: { rows: readonly unknown[]; bulk: boolean } | null, device: string): string {
  if (!deleting?.bulk) return `This removes the recording from this ${device} and cannot be undone. A copy already in Quillory is not affected.`;
  if (deleting.rows.length === 1) return `This removes the recording from this ${device} and cannot be undone. Copies already in Quillory are not affected.`;
  return `This removes ${deleting.rows.length} recordings from this ${device} and cannot be undone. Copies already in Quillory are not affected.`;
}

const p0 = (name: string) => name.trim().split(/\s+/)[0] ?? name;

function DisplayMenu(props: {
  view: "list" | "table";
  onView(v: "list" | "table"): void;
  order: Order;
  onOrder(f: OrderField): void;
  grouped: boolean;
  onGrouped(g: boolean): void;
  properties: readonly (readonly [string, string, boolean])[];
  onProp(k: string): void;
}) {
  return (
    <DropdownMenu>
      <DropdownMenuTrigger className="t-label rounded-full border border-[var(--ql-border-subtle)] px-3 py-1">Display</DropdownMenuTrigger>
      <DropdownMenuContent align="end">
        <DropdownMenuLabel>Recording list view</DropdownMenuLabel>
        {(["list", "table"] as const).map((v) => (
          <DropdownMenuItem key={v} onSelect={() => props.onView(v)}>
            {props.view === v ? "✓ " : ""}
            {v === "list" ? "List" : "Table"}
          </DropdownMenuItem>
        ))}
        <DropdownMenuSeparator />
        <DropdownMenuLabel>Order by</DropdownMenuLabel>
        {(Object.keys(ORDER_LABELS) as OrderField[]).map((f) => (
          <DropdownMenuItem key={f} onSelect={() => props.onOrder(f)}>
            {props.order.field === f ? "✓ " : ""}
            {ORDER_LABELS[f]}
            {props.order.field === f ? (props.order.descending ? " ↓" : " ↑") : ""}
          </DropdownMenuItem>
        ))}
        <DropdownMenuSeparator />
        <DropdownMenuLabel>Layout</DropdownMenuLabel>
        <DropdownMenuItem onSelect={() => props.onGrouped(!props.grouped)}>
          {props.grouped ? "✓ " : ""}Group by date
        </DropdownMenuItem>
        <DropdownMenuSeparator />
        <DropdownMenuLabel>Display properties</DropdownMenuLabel>
        {props.properties.map(([k, label, on]) => (
          <DropdownMenuItem key={k} onSelect={() => props.onProp(k)}>
            {on ? "✓ " : ""}
            {label}
          </DropdownMenuItem>
        ))}
      </DropdownMenuContent>
    </DropdownMenu>
  );
}

function BulkBar({ selected, busy, device, onClear, run, canAsk, collectionMenu }: { selected: RecordingEntry[]; busy: boolean; device: string; onClear(): void; run(a: BulkAction): Promise<void>; canAsk: boolean; collectionMenu: ReactNode }) {
  const total = selected.length;
  const [first, second] = bulkHints(selected);
  const button = (action: BulkAction, label: string, note: string | null = reachNote(bulkReach(action, selected).length, total)) => {
    const reach = bulkReach(action, selected).length;
    if (reach === 0) return null;
    const b = (
      <button key={action} type="button" disabled={busy} aria-describedby={note ? `bulk-note-${action}` : undefined} onClick={() => void run(action)} className="t-label rounded-full border border-[var(--ql-border-subtle)] px-3 py-1 disabled:opacity-50">
        {label}
        {note && (
          <span id={`bulk-note-${action}`} hidden>
            {note}
          </span>
        )}
      </button>
    );
    return note ? (
      <Tooltip key={action} label={note}>
        {b}
      </Tooltip>
    ) : (
      b
    );
  };
  const locals = bulkReach("favorite", selected);
  const allFavourite = locals.length > 0 && locals.every((e) => e.local!.is_favorite);
  return (
    <div role="toolbar" aria-label="Selected recordings" data-testid="bulk-bar" className="mx-3 mb-2 flex flex-wrap items-center gap-2 rounded-[12px] border border-[var(--ql-border-subtle)] p-2">
      <button type="button" onClick={onClear} className="t-label rounded-full bg-[var(--ql-surface-hover)] px-3 py-1">
        {total} selected
      </button>
      {canAsk && button("ask", total === 1 ? "Ask about 1 recording" : `Ask about ${total} recordings`)}
      {button("favorite", allFavourite ? "Remove from favorites" : "Add to favorites")}
      {button("refresh", "Refresh media")}
      {button("archive", "Archive")}
      {button("delete", `Delete from this ${device}`)}
      {collectionMenu}
      <span className="t-caption ml-auto text-right text-[var(--ql-fg-tertiary)]">
        {first}
        <br />
        {second}
      </span>
    </div>
  );
}
