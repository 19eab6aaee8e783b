// The table view of the workspace recordings list: a sticky head with the
// shown columns (chosen in the "Display" menu and kept in local storage),
// sortable by name, creation, meeting and company, and a switch that
// widens the table. The Source column narrows to the origin sign when the
// name column would otherwise get too little room.

import { ArrowDown, ArrowUp, Cloud, HardDrive, RefreshCw } from "lucide-react";
import { useEffect, useLayoutEffect, useRef, useState, type ReactNode } from "react";
import { readJson } from "../shell/storage";
import { Tooltip } from "../ui/tooltip";
import { entryTime, entryTitle, type RecordingEntry } from "./workspace-model";
import { WidenTableToggle } from "./widen-table-toggle";
import { entryParticipants, firstCompany, meetingTitle, summaryLine, type Order, type OrderField } from "./workspace-recordings-model";

export type TableColumn = "origin" | "created" | "summary" | "meeting" | "company" | "tags" | "speakers";
export const OPTIONAL_COLUMNS: readonly [TableColumn, string][] = [
  ["summary", "Summary"],
  ["meeting", "Meeting"],
  ["company", "Company"],
  ["tags", "Tags"],
  ["speakers", "Participants"],
];
const DEFAULT_COLUMNS: Record<TableColumn, boolean> = { origin: true, created: true, company: true, speakers: true, summary: false, meeting: false, tags: false };

/** The stored columns; Source and Created at are always shown. */
export function storedColumns(): Record<TableColumn, boolean> {
  const v = readJson("qlw_recent_cols");
  const out = { ...DEFAULT_COLUMNS };
  if (v && typeof v === "object") for (const [k] of OPTIONAL_COLUMNS) if (typeof (v as Record<string, unknown>)[k] === "boolean") out[k] = (v as Record<string, boolean>)[k]!;
  return { ...out, origin: true, created: true };
}

const SHARES: Partial<Record<TableColumn, number>> = { summary: 3, meeting: 1.5, company: 1.5, tags: 1.9, speakers: 2 };
const NAME_SHARE = 4.5;
const FIXED: Partial<Record<TableColumn, number>> = { origin: 96, created: 76 };
const GAP = 16;
const ACTIONS = 78;
export const NAME_MIN_PX = 200;

/** Whether the Source column shows only the origin sign: every column shown, or a name column under 200 pixels. */
export function compactSource(columns: Record<TableColumn, boolean>, width: number): boolean {
  const shown = (Object.keys(columns) as TableColumn[]).filter((c) => columns[c]);
  if (shown.length === 7) return true;
  const fixed = shown.reduce((sum, c) => sum + (FIXED[c] ?? 0), 0) + (shown.length + 1) * GAP + ACTIONS;
  const shares = NAME_SHARE + shown.reduce((sum, c) => sum + (SHARES[c] ?? 0), 0);
  const flexible = Math.max(0, width - fixed);
  return (flexible * NAME_SHARE) / shares < NAME_MIN_PX;
}

const SORTABLE: Partial<Record<"name" | TableColumn, OrderField>> = { name: "name", created: "created", meeting: "meeting", company: "company" };

function originSign(e: RecordingEntry, device: string, compact: boolean) {
  const [Icon, text] = e.local && e.cloud ? [RefreshCw, "Synced"] : e.cloud ? [Cloud, "Cloud"] : [HardDrive, `This ${device}`];
  return (
    <span className="t-caption inline-flex items-center gap-1" aria-label={text}>
      <Icon aria-hidden className="size-3.5" />
      {!compact && text}
    </span>
  );
}

function listTip(items: readonly string[]): string {
  return items.length > 8 ? `${items.slice(0, 8).join(", ")} +${items.length - 8}` : items.join(", ");
}

export interface RecordingsTableProps {
  entries: readonly RecordingEntry[];
  columns: Record<TableColumn, boolean>;
  order: Order;
  onOrder(field: OrderField): void;
  grouped: boolean;
  device: string;
  selected: ReadonlySet<string>;
  onSelect(key: string): void;
  onSelectAll(all: boolean): void;
  onOpen(e: RecordingEntry): void;
  menu(e: RecordingEntry): ReactNode;
  wide: boolean;
  onWide(wide: boolean): void;
}

export function RecordingsTable(props: RecordingsTableProps) {
  const box = useRef<HTMLDivElement>(null);
  const [width, setWidth] = useState(900);
  useLayoutEffect(() => {
    if (box.current?.clientWidth) setWidth(box.current.clientWidth);
  }, [props.wide]);
  useEffect(() => {
    const el = box.current;
    if (!el || typeof ResizeObserver === "undefined") return;
    const o = new ResizeObserver(() => setWidth(el.clientWidth || 900));
    o.observe(el);
    return () => o.disconnect();
  }, []);
  const compact = compactSource(props.columns, width);
  const all = props.entries.length > 0 && props.entries.every((e) => props.selected.has(e.key));
  const head = (key: "name" | TableColumn, label: string) => {
    const field = SORTABLE[key];
    if (!field) return label;
    const current = props.order.field === field;
    return (
      <button type="button" onClick={() => props.onOrder(field)} className="inline-flex items-center gap-1">
        {label}
        {current && (props.order.descending ? <ArrowDown aria-hidden className="size-3" /> : <ArrowUp aria-hidden className="size-3" />)}
      </button>
    );
  };
  const day = (ms: number) => (ms > 0 ? new Date(ms).toLocaleDateString(undefined, { day: "numeric", month: "short" }) : "");
  const time = (ms: number) => (ms > 0 ? new Date(ms).toLocaleTimeString(undefined, { hour: "2-digit", minute: "2-digit" }) : "");
  const c = props.columns;
  return (
    <div ref={box} className={props.wide ? "w-full" : "mx-auto w-full max-w-[1100px]"}>
      <table className="t-body w-full table-fixed border-collapse">
        <thead className="t-caption sticky top-0 bg-[var(--ql-surface-page,var(--background))] text-left text-[var(--ql-fg-tertiary)]">
          <tr>
            <th className="w-8">
              <input type="checkbox" aria-label={all ? "Deselect all" : "Select all"} checked={all} onChange={() => props.onSelectAll(!all)} />
            </th>
            <th>{head("name", "Name")}</th>
            <th style={{ width: compact ? 40 : FIXED.origin }}>{compact ? "" : "Source"}</th>
            <th style={{ width: FIXED.created }}>{head("created", "Created at")}</th>
            {OPTIONAL_COLUMNS.filter(([k]) => c[k]).map(([k, label]) => (
              <th key={k}>{head(k, label)}</th>
            ))}
            <th style={{ width: ACTIONS }}>
              <WidenTableToggle wide={props.wide} onWide={props.onWide} />
            </th>
          </tr>
        </thead>
        <tbody>
          {props.entries.map((e) => {
            const at = entryTime(e);
            const tags = e.cloud ? ((e.cloud.raw.tags as { name?: string }[] | undefined) ?? []).map((t) => t?.name ?? "").filter(Boolean) : (e.local?.tags ?? []);
            const people = entryParticipants(e).map((p) => p.name);
            return (
              <tr key={e.key} data-entry={e.key} className="hover:bg-[var(--ql-surface-hover)]">
                <td>
                  <input type="checkbox" aria-label={props.selected.has(e.key) ? "Deselect" : "Select"} checked={props.selected.has(e.key)} onChange={() => props.onSelect(e.key)} />
                </td>
                <td className="truncate">
                  <button type="button" className="max-w-full truncate text-left" onClick={() => props.onOpen(e)}>
                    {entryTitle(e)}
                  </button>
                </td>
                <td>{originSign(e, props.device, compact)}</td>
                <td className="t-caption">
                  <Tooltip label={at > 0 ? new Date(at).toLocaleString(undefined, { weekday: "short", day: "numeric", month: "short", year: "numeric", hour: "2-digit", minute: "2-digit" }) : ""}>
                    <span>{props.grouped ? time(at) : day(at)}</span>
                  </Tooltip>
                </td>
                {c.summary && <td className="t-caption truncate">{summaryLine(e)}</td>}
                {c.meeting && <td className="truncate">{meetingTitle(e) || "None"}</td>}
                {c.company && <td className="truncate">{firstCompany(e)}</td>}
                {c.tags && (
                  <td className="t-caption truncate" title={listTip(tags)}>
                    {tags.slice(0, 2).join(", ")}
                    {tags.length > 2 ? ` +${tags.length - 2}` : ""}
                  </td>
                )}
                {c.speakers && (
                  <td className="truncate" title={listTip(people)}>
                    {people.join(", ")}
                  </td>
                )}
                <td>{props.menu(e)}</td>
              </tr>
            );
          })}
        </tbody>
      </table>
    </div>
  );
}
