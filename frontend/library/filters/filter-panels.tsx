import { Calendar, Check, Filter, Folder, ListFilter, Plus, Tag, Users, Video } from "lucide-react";
import { useState, type ReactNode } from "react";
import { Checkbox } from "../../ui/checkbox";
import { cn } from "../../ui/cn";
import { DropdownMenu, DropdownMenuContent, DropdownMenuSub, DropdownMenuSubContent, DropdownMenuSubTrigger, DropdownMenuTrigger } from "../../ui/dropdown-menu";
import { DateRangePanel } from "./date-range-panel";
import { matchesSearch, panelOrder, selectAllTypes, toggleValue, type DateRange, type TypeOption } from "./filter-model";

const ROW = "t-body flex h-8 w-full items-center gap-2 rounded-[6px] px-2 text-left hover:bg-[var(--ql-surface-hover)]";

function PanelSearch({ label, value, onChange }: { label: string; value: string; onChange(value: string): void }) {
  return (
    <input
      type="search"
      aria-label={label}
      placeholder="Search"
      value={value}
      autoComplete="off"
      autoCorrect="off"
      autoCapitalize="off"
      spellCheck={false}
      onChange={(e) => onChange(e.target.value)}
      onKeyDown={(e) => e.stopPropagation()}
      className="t-body mb-1 h-[30px] w-full rounded-[8px] border border-[var(--ql-border-subtle)] bg-transparent px-2 outline-none focus:border-[var(--input-focus-stroke,var(--ql-border-brand))]"
    />
  );
}

/** "Select all" then one toggling entry per type; choosing keeps the menu open. */
export function TypePanel({ types, chosen, onChange }: { types: readonly TypeOption[]; chosen: ReadonlySet<string>; onChange(chosen: Set<string>): void }) {
  return (
    <div role="group" aria-label="Type" className="flex min-w-[190px] flex-col">
      <button type="button" className={ROW} onClick={() => onChange(selectAllTypes(types, chosen))}>
        Select all
      </button>
      {types.map((t) => (
        <button key={t.key} type="button" aria-pressed={chosen.has(t.key)} className={ROW} onClick={() => onChange(toggleValue(chosen, t.key))}>
          <span className="flex-1">{t.menuLabel}</span>
          {chosen.has(t.key) && <Check aria-hidden className="size-3.5" />}
        </button>
      ))}
    </div>
  );
}

export interface CollectionOption {
  id: string;
  name: string;
}

/** Collections whose name holds the typed text; choosing the chosen one again clears the filter. */
export function CollectionPanel({ collections, chosen, onChange }: { collections: readonly CollectionOption[]; chosen: string | null; onChange(id: string | null): void }) {
  const [query, setQuery] = useState("");
  const shown = collections.filter((c) => matchesSearch(c.name, query));
  return (
    <div className="flex w-[220px] flex-col p-1">
      <PanelSearch label="Search Collections" value={query} onChange={setQuery} />
      {shown.map((c) => (
        <button key={c.id} type="button" aria-pressed={c.id === chosen} className={ROW} onClick={() => onChange(c.id === chosen ? null : c.id)}>
          <span className="flex-1 truncate">{c.name}</span>
          {c.id === chosen && <Check aria-hidden className="size-3.5" />}
        </button>
      ))}
    </div>
  );
}

export type ValueKind = "meetings" | "speakers" | "tags";

const VALUE_SEARCH_LABEL: Record<ValueKind, string> = { meetings: "Search meetings", speakers: "Search speakers", tags: "Search tags" };

/**
 * A searchable check list. The values chosen when the panel opened come first
 * and the order is frozen while it stays open, so rows do not jump under the
 * pointer as they are ticked.
 */
export function ValuePanel({
  kind,
  values,
  chosen,
  onChange,
  renderValue,
}: {
  kind: ValueKind;
  values: readonly string[];
  chosen: ReadonlySet<string>;
  onChange(chosen: Set<string>): void;
  renderValue?(value: string): ReactNode;
}) {
  const [order] = useState(() => panelOrder(values, [...chosen]));
  const [query, setQuery] = useState("");
  const shown = order.filter((v) => matchesSearch(v, query));
  return (
    <div className="flex w-[220px] flex-col p-1">
      <PanelSearch label={VALUE_SEARCH_LABEL[kind]} value={query} onChange={setQuery} />
      <div role="list" className="max-h-[168px] overflow-y-auto">
        {shown.map((v) => (
          <label key={v} role="listitem" className={cn(ROW, "cursor-default")}>
            <Checkbox checked={chosen.has(v)} onCheckedChange={() => onChange(toggleValue(chosen, v))} label={v} />
            <span className="min-w-0 flex-1 truncate">{renderValue ? renderValue(v) : v}</span>
          </label>
        ))}
      </div>
    </div>
  );
}

export interface AddFilterEntries {
  type?: ReactNode;
  date: { value: DateRange | null; onChange(range: DateRange | null): void };
  collection?: ReactNode;
  meetings?: ReactNode;
  speakers?: ReactNode;
  tags?: ReactNode;
}

/** "Filter" as a pill while no chip is shown, a round "Add filter" button once one is. */
export function AddFilterMenu({ compact, entries }: { compact: boolean; entries: AddFilterEntries }) {
  const entry = (label: string, icon: ReactNode, panel: ReactNode) => (
    <DropdownMenuSub key={label}>
      <DropdownMenuSubTrigger>
        <span className="flex items-center gap-2">
          {icon}
          {label}
        </span>
      </DropdownMenuSubTrigger>
      <DropdownMenuSubContent className="p-1">{panel}</DropdownMenuSubContent>
    </DropdownMenuSub>
  );
  return (
    <DropdownMenu>
      {compact ? (
        <DropdownMenuTrigger aria-label="Add filter" className="inline-flex size-7 items-center justify-center rounded-full border border-[var(--ql-border-subtle)] hover:bg-[var(--ql-surface-hover)]">
          <Plus aria-hidden className="size-3.5" />
        </DropdownMenuTrigger>
      ) : (
        <DropdownMenuTrigger className="t-label inline-flex h-7 items-center gap-1 rounded-full border border-[var(--ql-border-subtle)] px-2.5 hover:bg-[var(--ql-surface-hover)]">
          <Filter aria-hidden className="size-3.5" />
          Filter
        </DropdownMenuTrigger>
      )}
      <DropdownMenuContent align="start">
        {entries.type !== undefined && entry("Type", <ListFilter aria-hidden className="size-3.5" />, entries.type)}
        {entry("Date", <Calendar aria-hidden className="size-3.5" />, <DateRangePanel value={entries.date.value} onChange={entries.date.onChange} />)}
        {entries.collection !== undefined && entry("Collection", <Folder aria-hidden className="size-3.5" />, entries.collection)}
        {entries.meetings !== undefined && entry("Meeting", <Video aria-hidden className="size-3.5" />, entries.meetings)}
        {entries.speakers !== undefined && entry("Speakers", <Users aria-hidden className="size-3.5" />, entries.speakers)}
        {entries.tags !== undefined && entry("Tags", <Tag aria-hidden className="size-3.5" />, entries.tags)}
      </DropdownMenuContent>
    </DropdownMenu>
  );
}
