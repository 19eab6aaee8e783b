// A row of the recordings list: the recording's art, its title with the
// search hit, the columns the list shows (chosen per list and kept), and its
// action buttons and menu; the header cells that sort the list, and the
// painting of the shown titles' search hits.

import { AlertTriangle, Archive, ArchiveRestore, Mic, MoreHorizontal, Pencil, Play, Search, Sparkles, Star, Trash2, Video } from "lucide-react";
import { memo, useRef, useState } from "react";
import { readKey, removeKey } from "../../shell/storage";
import { readSnippetOutcome } from "../../shell/trigger-record";
import { DropdownMenu, DropdownMenuContent, DropdownMenuItem, DropdownMenuTrigger } from "../../ui/dropdown-menu";
import { AddToCollectionSubmenu } from "../collections/add-to-collection";
import { type LocalCollection } from "../collections/local-collections";
import { LiveRecordingBadge } from "./live-badge";
import { dragHint, pressStartsDrag, startRecordingPointerDrag, swallowClickAfterDrag } from "./recording-drag";
import type { RecordingDragPayload } from "../../workspace/drag-data";
import { ScreenThumbnail } from "./screen-thumbnail";
import {
  mediaKind,
  recordingType,
  createdCell,
  diagnosticsMarkRed,
  formatDuration,
  meetingColor,
  titleHighlight,
  type IndexedRecording,
  type ListMode,
  type LocalRecording,
  type SortDirection,
  type SortField,
} from "./recording-model";

export type Columns = Record<"name" | "text" | "meeting" | "tags" | "created" | "speakers", boolean>;

function defaultColumns(mode: ListMode): Columns {
  if (mode === "snippet") return { name: true, text: true, meeting: false, tags: true, created: true, speakers: false };
  return { name: true, text: false, meeting: true, tags: true, created: true, speakers: mode !== "screen" };
}

export function columnsKey(mode: ListMode): string {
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

export interface RowActions {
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
export function actionsWidth(mode: ListMode, archive: boolean, playWidth: number): number {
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
export function KindArt({ recording: r }: { recording: LocalRecording }) {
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

export const RecordingRow = memo(function RecordingRow({ item, selected: isSelected, live, cloudIds, hit, excerpt, table, columns: cols, template, height, mode, archive, playWidth, actions }: RowProps) {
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

export const HIGHLIGHT_NAME = "ql-search-hit";
export const paintedHighlights = typeof CSS !== "undefined" && "highlights" in CSS && typeof Highlight !== "undefined";

/** Marks each shown title's hit with the web view's highlight registry. */
export function paintTitleHighlights(table: HTMLElement | null, query: string): void {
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

export function hitText(title: string, query: string): string {
  const hit = titleHighlight(title, query);
  return hit ? `${hit.start}:${hit.end}` : "";
}

export function SortHeader({ label, field, sort, onSort }: { label: string; field: SortField; sort: { field: SortField; direction: SortDirection }; onSort(f: SortField): void }) {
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
