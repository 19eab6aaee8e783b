// The directory's toolbar: the "Filter" menu (recording count, last
// recording, and for people their company, persona and domain) with a chip
// for each filter set, and the "Display" menu (list or table, the order,
// and which properties show).

import { Plus, SlidersHorizontal, X } from "lucide-react";
import { useState } from "react";
import { DropdownMenu, DropdownMenuContent, DropdownMenuItem, DropdownMenuLabel, DropdownMenuSeparator, DropdownMenuSub, DropdownMenuSubContent, DropdownMenuSubTrigger, DropdownMenuTrigger } from "../ui/dropdown-menu";
import { BUCKETS, chipValues, displayProperties, filtersSet, SORT_FIELDS, type ColumnMap, type DirectoryColumn, type DirectoryFilters, type DirectorySection, type DirectorySort, type SortField } from "./directory-rules";

const PILL = "t-label inline-flex items-center gap-1 rounded-full border border-[var(--ql-border-subtle)] px-3 py-1";
const LIST_NAMES: Record<DirectorySection, string> = { people: "People list view", companies: "Companies list view", series: "Series list view" };

type Multi = "companies" | "personas" | "domains";
const MULTI: readonly (readonly [Multi, string, string])[] = [
  ["companies", "Company", "Search companies"],
  ["personas", "Persona", "Search personas"],
  ["domains", "Domain", "Search domains"],
];

const dayText = (ms: number | null) => (ms === null ? "" : new Date(ms).toLocaleDateString(undefined, { month: "short", day: "numeric" }));
const inputDay = (ms: number | null) => {
  if (ms === null) return "";
  const d = new Date(ms);
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, "0")}-${String(d.getDate()).padStart(2, "0")}`;
};
/** A date field's day as local start (or end) of that day, in ms. */
const dayBound = (text: string, end: boolean): number | null => {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(text);
  if (!m) return null;
  return end ? new Date(+m[1]!, +m[2]! - 1, +m[3]!, 23, 59, 59, 999).getTime() : new Date(+m[1]!, +m[2]! - 1, +m[3]!).getTime();
};

function MultiChoice({ label, placeholder, choices, chosen, onChange }: { label: string; placeholder: string; choices: readonly string[]; chosen: readonly string[]; onChange(next: string[]): void }) {
  const [find, setFind] = useState("");
  const shown = choices.filter((c) => c.toLowerCase().includes(find.trim().toLowerCase()));
  return (
    <DropdownMenuSub>
      <DropdownMenuSubTrigger>{label}</DropdownMenuSubTrigger>
      <DropdownMenuSubContent>
        <input aria-label={placeholder} placeholder={placeholder} value={find} onChange={(e) => setFind(e.target.value)} onKeyDown={(e) => e.stopPropagation()} className="t-body mb-1 w-44 rounded-[6px] border border-[var(--ql-border-subtle)] px-2 py-1" />
        {shown.length === 0 && <p className="t-caption px-2 py-1 text-[var(--ql-fg-tertiary)]">No matches</p>}
        {shown.map((c) => {
          const on = chosen.includes(c);
          return (
            <DropdownMenuItem key={c} role="menuitemcheckbox" aria-checked={on} onSelect={(e) => (e.preventDefault(), onChange(on ? chosen.filter((x) => x !== c) : [...chosen, c]))}>
              {on ? "✓ " : ""}
              {c}
            </DropdownMenuItem>
          );
        })}
      </DropdownMenuSubContent>
    </DropdownMenuSub>
  );
}

export interface FilterBarProps {
  section: DirectorySection;
  filters: DirectoryFilters;
  choices: Record<Multi, readonly string[]>;
  onChange(next: DirectoryFilters): void;
}

export function FilterMenu({ section, filters, choices, onChange }: FilterBarProps) {
  const set = filtersSet(filters);
  const last = filters.last ?? { from: null, to: null };
  const setLast = (from: number | null, to: number | null) => onChange({ ...filters, last: from === null && to === null ? null : { from, to } });
  return (
    <DropdownMenu>
      <DropdownMenuTrigger aria-label={set ? "Add filter" : "Filter"} className={set ? "inline-flex size-7 items-center justify-center rounded-full border border-[var(--ql-border-subtle)]" : PILL}>
        {set ? (
          <Plus aria-hidden className="size-3.5" />
        ) : (
          <>
            <SlidersHorizontal aria-hidden className="size-3.5" />
            Filter
          </>
        )}
      </DropdownMenuTrigger>
      <DropdownMenuContent align="start">
        <DropdownMenuSub>
          <DropdownMenuSubTrigger>Recording count</DropdownMenuSubTrigger>
          <DropdownMenuSubContent>
            <DropdownMenuItem onSelect={() => onChange({ ...filters, count: null })}>Show all</DropdownMenuItem>
            {BUCKETS.map(([key, label]) => (
              <DropdownMenuItem key={key} onSelect={() => onChange({ ...filters, count: key })}>
                {filters.count === key ? "✓ " : ""}
                {label}
              </DropdownMenuItem>
            ))}
          </DropdownMenuSubContent>
        </DropdownMenuSub>
        <DropdownMenuSub>
          <DropdownMenuSubTrigger>Last recording</DropdownMenuSubTrigger>
          <DropdownMenuSubContent>
            <label className="t-caption flex items-center justify-between gap-2 px-2 py-1">
              From
              <input type="date" aria-label="Last recording from" value={inputDay(last.from)} onChange={(e) => setLast(dayBound(e.target.value, false), last.to)} onKeyDown={(e) => e.stopPropagation()} className="t-body rounded-[6px] border border-[var(--ql-border-subtle)] px-1" />
            </label>
            <label className="t-caption flex items-center justify-between gap-2 px-2 py-1">
              To
              <input type="date" aria-label="Last recording to" value={inputDay(last.to)} onChange={(e) => setLast(last.from, dayBound(e.target.value, true))} onKeyDown={(e) => e.stopPropagation()} className="t-body rounded-[6px] border border-[var(--ql-border-subtle)] px-1" />
            </label>
          </DropdownMenuSubContent>
        </DropdownMenuSub>
        {section === "people" && MULTI.map(([key, label, placeholder]) => <MultiChoice key={key} label={label} placeholder={placeholder} choices={choices[key]} chosen={filters[key]} onChange={(next) => onChange({ ...filters, [key]: next })} />)}
      </DropdownMenuContent>
    </DropdownMenu>
  );
}

function Chip({ label, onClear }: { label: string; onClear(): void }) {
  return (
    <span data-testid="filter-chip" className="t-caption inline-flex items-center gap-1 rounded-full bg-[var(--ql-surface-hover)] py-0.5 pr-1 pl-2">
      {label}
      <button type="button" aria-label={`Clear ${label}`} onClick={onClear} className="inline-flex size-4 items-center justify-center rounded-full hover:bg-[var(--ql-surface-hover-strong)]">
        <X aria-hidden className="size-3" />
      </button>
    </span>
  );
}

export function FilterChips({ filters, onChange }: Pick<FilterBarProps, "filters" | "onChange">) {
  const bucket = BUCKETS.find(([k]) => k === filters.count);
  const last = filters.last;
  return (
    <>
      {bucket && <Chip label={`Recordings: ${bucket[1]}`} onClear={() => onChange({ ...filters, count: null })} />}
      {last && <Chip label={`Last recording: ${dayText(last.from) || "…"} – ${dayText(last.to) || "…"}`} onClear={() => onChange({ ...filters, last: null })} />}
      {MULTI.map(([key, label]) => filters[key].length > 0 && <Chip key={key} label={`${label}: ${chipValues(filters[key])}`} onClear={() => onChange({ ...filters, [key]: [] })} />)}
    </>
  );
}

export interface DisplayMenuProps {
  section: DirectorySection;
  view: "list" | "table";
  onView(v: "list" | "table"): void;
  sort: DirectorySort;
  onSort(field: SortField): void;
  shown: ColumnMap;
  onToggle(column: DirectoryColumn): void;
}

export function DisplayMenu({ section, view, onView, sort, onSort, shown, onToggle }: DisplayMenuProps) {
  return (
    <DropdownMenu>
      <DropdownMenuTrigger className={PILL}>Display</DropdownMenuTrigger>
      <DropdownMenuContent align="end">
        <DropdownMenuLabel>{LIST_NAMES[section]}</DropdownMenuLabel>
        <div role="radiogroup" aria-label={LIST_NAMES[section]} className="flex gap-1 px-2 pb-1">
          {(["list", "table"] as const).map((v) => (
            <button key={v} type="button" role="radio" aria-checked={view === v} onClick={() => onView(v)} className={`t-label flex-1 rounded-full px-3 py-1 ${view === v ? "bg-[var(--ql-surface-hover-strong)]" : "hover:bg-[var(--ql-surface-hover)]"}`}>
              {v === "list" ? "List" : "Table"}
            </button>
          ))}
        </div>
        <DropdownMenuSeparator />
        <DropdownMenuLabel>Order by</DropdownMenuLabel>
        {SORT_FIELDS[section].map(([field, label]) => (
          <DropdownMenuItem key={field} onSelect={() => onSort(field)}>
            {sort.field === field ? "✓ " : ""}
            {label}
            {sort.field === field ? (sort.descending ? " ↓" : " ↑") : ""}
          </DropdownMenuItem>
        ))}
        <DropdownMenuSeparator />
        <DropdownMenuLabel>Display properties</DropdownMenuLabel>
        {displayProperties(section).map(([column, label]) => (
          <DropdownMenuItem key={column} role="menuitemcheckbox" aria-checked={shown[column] !== false} onSelect={(e) => (e.preventDefault(), onToggle(column))}>
            {shown[column] !== false ? "✓ " : ""}
            {label}
          </DropdownMenuItem>
        ))}
      </DropdownMenuContent>
    </DropdownMenu>
  );
}
