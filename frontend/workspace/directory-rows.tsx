// The directory's rows, as a list or as a table: a person's avatar, persona
// pill, email and company pill; a company's logo, domain and first people;
// a series' sign, type and next meeting; each with its recording count, a
// small preview of its latest recording, and a menu of row actions.

import { ArrowDown, ArrowUp, Layers, MoreHorizontal, Play } from "lucide-react";
import type { ReactNode } from "react";
import { Avatar } from "../ui/avatar";
import { DropdownMenu, DropdownMenuContent, DropdownMenuItem, DropdownMenuTrigger } from "../ui/dropdown-menu";
import { Tooltip } from "../ui/tooltip";
import { countText, countTooltip } from "./directory-model";
import { WidenTableToggle } from "./widen-table-toggle";
import { PERSONA_TONES, personaTone, SORT_FIELDS, type ColumnMap, type DirectoryColumn, type DirectoryRow, type DirectorySection, type DirectorySort, type SortField } from "./directory-rules";

export interface RowActions {
  onOpen(row: DirectoryRow): void;
  onOpenInQuillory(row: DirectoryRow): void;
  onRefresh(row: DirectoryRow): void;
  refreshing: ReadonlySet<string>;
}

// The tones are pale in both themes, so the pill's text stays dark.
const PERSONA_TEXT = "#1f2937";

export function PersonaPill({ persona }: { persona: string }) {
  return (
    <span data-testid="persona-pill" data-tone={personaTone(persona)} style={{ background: PERSONA_TONES[personaTone(persona)], color: PERSONA_TEXT }} className="t-caption inline-flex shrink-0 items-center rounded-full px-2">
      {persona}
    </span>
  );
}

function Pill({ children }: { children: ReactNode }) {
  return <span className="t-caption inline-flex max-w-40 shrink-0 items-center truncate rounded-full border border-[var(--ql-border-subtle)] px-2">{children}</span>;
}

/** "Today", "Tomorrow" or the date, and the time. */
export function meetingDayText(at: number, now: number): string {
  const day = (ms: number) => new Date(ms).toDateString();
  const time = new Date(at).toLocaleTimeString(undefined, { hour: "numeric", minute: "2-digit" });
  if (day(at) === day(now)) return `Today ${time}`;
  if (day(at) === day(now + 86_400_000)) return `Tomorrow ${time}`;
  return `${new Date(at).toLocaleDateString(undefined, { weekday: "short", month: "short", day: "numeric" })} ${time}`;
}

function Sign({ row, size }: { row: DirectoryRow; size: number }) {
  if (row.kind === "series")
    return (
      <span aria-hidden style={{ width: size, height: size }} className="inline-flex shrink-0 items-center justify-center rounded-[10px] bg-[var(--ql-surface-hover-strong)]">
        <Layers className="size-4" />
      </span>
    );
  return <Avatar name={row.name} imageUrl={row.avatarUrl} size={size} kind={row.kind === "company" ? "company" : "person"} decorative />;
}

/** The latest recording's poster (or a media sign), with one mark for two recordings and two for more. */
function Preview({ row }: { row: DirectoryRow }) {
  if (!row.lastRecording && row.count === 0) return null;
  const poster = row.lastRecording && typeof row.lastRecording.raw.posterUrl === "string" ? row.lastRecording.raw.posterUrl : null;
  const marks = row.count >= 3 ? 2 : row.count === 2 ? 1 : 0;
  return (
    <span aria-hidden data-testid="latest-preview" data-marks={marks} className="relative inline-flex h-6 w-9 shrink-0">
      {Array.from({ length: marks }, (_, i) => (
        <span key={i} style={{ left: 3 * (i + 1), top: -2 * (i + 1) }} className="absolute h-6 w-9 rounded-[4px] border border-[var(--ql-border-subtle)] bg-[var(--ql-surface-hover)]" />
      ))}
      <span className="relative inline-flex h-6 w-9 items-center justify-center overflow-hidden rounded-[4px] border border-[var(--ql-border-subtle)] bg-[var(--ql-surface-hover-strong)]">
        {poster ? <img src={poster} alt="" className="size-full object-cover" /> : <Play className="size-3" />}
      </span>
    </span>
  );
}

function Count({ row, table, refreshing }: { row: DirectoryRow; table: boolean; refreshing: boolean }) {
  const status = refreshing ? { ...row, countStatus: "loading" as const } : row;
  return (
    <span className="inline-flex shrink-0 items-center gap-2">
      <Tooltip label={countTooltip(status)}>
        <span className="t-caption text-[var(--ql-fg-secondary)]">{countText(status, table)}</span>
      </Tooltip>
      <Preview row={row} />
    </span>
  );
}

function RowMenu({ row, actions }: { row: DirectoryRow; actions: RowActions }) {
  return (
    <DropdownMenu>
      <DropdownMenuTrigger aria-label={`Actions for ${row.name}`} title="More" className="inline-flex size-8 shrink-0 items-center justify-center rounded-full opacity-0 group-hover:opacity-100 focus-visible:opacity-100 data-[state=open]:opacity-100">
        <MoreHorizontal aria-hidden className="size-4" />
      </DropdownMenuTrigger>
      <DropdownMenuContent align="end">
        {row.kind === "person" && <DropdownMenuItem onSelect={() => actions.onOpenInQuillory(row)}>Open in Quillory</DropdownMenuItem>}
        <DropdownMenuItem onSelect={() => actions.onRefresh(row)}>Refresh</DropdownMenuItem>
      </DropdownMenuContent>
    </DropdownMenu>
  );
}

export function DirectoryList({ rows, shown, now, actions }: { rows: readonly DirectoryRow[]; shown: ColumnMap; now: number; actions: RowActions }) {
  return (
    <ul data-testid="directory-list" className="flex flex-col px-1">
      {rows.map((row) => (
        <li key={row.id} className="group flex items-center gap-3 rounded-[8px] px-2 py-1.5 hover:bg-[var(--ql-surface-hover)]">
          <button type="button" onClick={() => actions.onOpen(row)} className="flex min-w-0 flex-1 items-center gap-3 text-left">
            <Sign row={row} size={32} />
            <span className="min-w-0 flex-1">
              <span className="flex min-w-0 items-center gap-2">
                <span className="t-body-strong truncate">{row.name}</span>
                {row.kind === "person" && shown.persona !== false && row.persona && <PersonaPill persona={row.persona} />}
              </span>
              <span className="t-caption flex min-w-0 items-center gap-2 text-[var(--ql-fg-secondary)]">
                {row.kind === "person" && (
                  <>
                    {row.email && <span className="truncate">{row.email}</span>}
                    {shown.company !== false && <Pill>{row.companyName ?? "No company"}</Pill>}
                  </>
                )}
                {row.kind === "company" && (
                  <>
                    {shown.domain !== false && <span className="truncate">{row.domain ?? "Company"}</span>}
                    {shown.people !== false && row.people.length > 0 && <span className="truncate">{row.people.slice(0, 3).map((p) => p.name).join(", ")}</span>}
                  </>
                )}
                {row.kind === "series" && (
                  <>
                    {shown.type !== false && <span>Recurring meeting</span>}
                    {shown.next !== false && row.nextAt !== null && <span>{meetingDayText(row.nextAt, now)}</span>}
                  </>
                )}
              </span>
            </span>
            {shown.count !== false && <Count row={row} table={false} refreshing={actions.refreshing.has(row.id)} />}
          </button>
          <RowMenu row={row} actions={actions} />
        </li>
      ))}
    </ul>
  );
}

const HEAD: Record<DirectoryColumn, [string, SortField | null]> = {
  persona: ["Persona", "persona"],
  email: ["Email", "email"],
  company: ["Company", "company"],
  count: ["Recordings", "count"],
  domain: ["Domain", "domain"],
  people: ["People", "people"],
  type: ["Type", null],
  next: ["Next meeting", "next"],
};

function cell(row: DirectoryRow, column: DirectoryColumn, now: number, refreshing: boolean): ReactNode {
  switch (column) {
    case "persona":
      return row.persona ? <PersonaPill persona={row.persona} /> : null;
    case "email":
      return row.email;
    case "company":
      return row.companyName ? <Pill>{row.companyName}</Pill> : null;
    case "count":
      return <Count row={row} table refreshing={refreshing} />;
    case "domain":
      return row.domain ? <Pill>{row.domain}</Pill> : null;
    case "people":
      return row.people.length > 0 ? row.people.slice(0, 3).map((p) => p.name).join(", ") + (row.people.length > 3 ? ` +${row.people.length - 3}` : "") : null;
    case "type":
      return "Recurring meeting";
    case "next":
      return row.nextAt !== null ? meetingDayText(row.nextAt, now) : null;
  }
}

export interface DirectoryTableProps {
  section: DirectorySection;
  rows: readonly DirectoryRow[];
  columns: readonly DirectoryColumn[];
  sort: DirectorySort;
  onSort(field: SortField): void;
  wide: boolean;
  onWide(wide: boolean): void;
  now: number;
  actions: RowActions;
}

export function DirectoryTable({ section, rows, columns, sort, onSort, wide, onWide, now, actions }: DirectoryTableProps) {
  const head = (label: string, field: SortField | null) => {
    const sortable = field !== null && SORT_FIELDS[section].some(([f]) => f === field);
    const on = sort.field === field;
    return sortable ? (
      <button type="button" onClick={() => onSort(field)} className="inline-flex items-center gap-1">
        {label}
        {on && (sort.descending ? <ArrowDown aria-hidden className="size-3" /> : <ArrowUp aria-hidden className="size-3" />)}
      </button>
    ) : (
      label
    );
  };
  const ariaSort = (field: SortField | null) => (field !== null && sort.field === field ? (sort.descending ? "descending" : "ascending") : undefined);
  return (
    <div className={`px-3 ${wide ? "" : "max-w-[880px]"}`}>
      <table data-testid="directory-table" className="w-full table-fixed border-collapse">
        <thead className="t-caption sticky top-0 bg-[var(--background)] text-left text-[var(--ql-fg-secondary)]">
          <tr>
            <th aria-sort={ariaSort("name")} className="w-[34%] py-1.5 font-normal">{head("Name", "name")}</th>
            {columns.map((c) => (
              <th key={c} aria-sort={ariaSort(HEAD[c][1])} className="py-1.5 font-normal">
                {head(HEAD[c][0], HEAD[c][1])}
              </th>
            ))}
            <th className="w-10 py-1.5 text-right font-normal">
              <WidenTableToggle wide={wide} onWide={onWide} className="rounded-full hover:bg-[var(--ql-surface-hover)]" />
            </th>
          </tr>
        </thead>
        <tbody>
          {rows.map((row) => (
            <tr key={row.id} className="group t-body border-t border-[var(--ql-border-subtle)] hover:bg-[var(--ql-surface-hover)]">
              <td className="py-1.5">
                <button type="button" onClick={() => actions.onOpen(row)} className="flex min-w-0 items-center gap-2 text-left">
                  <Sign row={row} size={24} />
                  <span className="truncate">{row.name}</span>
                </button>
              </td>
              {columns.map((c) => (
                <td key={c} className="t-caption truncate py-1.5 pr-2 text-[var(--ql-fg-secondary)]">
                  {cell(row, c, now, actions.refreshing.has(row.id))}
                </td>
              ))}
              <td className="py-1.5 text-right">
                <RowMenu row={row} actions={actions} />
              </td>
            </tr>
          ))}
        </tbody>
      </table>
    </div>
  );
}
