// The recordings list's "Display" menu: list or table, the order, grouping by
// date and which properties the rows show.

import { ArrowDown, ArrowUp, Check, SlidersHorizontal } from "lucide-react";
import { OnOffGlyph } from "../dialog-pieces";
import { SegmentedControl } from "../segmented-control";
import { DropdownMenu, DropdownMenuContent, DropdownMenuItem, DropdownMenuLabel, DropdownMenuSeparator, DropdownMenuSub, DropdownMenuSubContent, DropdownMenuSubTrigger, DropdownMenuTrigger } from "../../ui/dropdown-menu";
import type { ListMode, SortDirection, SortField } from "./recording-model";

export type ColumnKey = "text" | "meeting" | "tags" | "created" | "speakers";

export const SORT_LABELS: Record<SortField, string> = { created: "Last created", opened: "Last opened", name: "Name", meeting: "Meeting", duration: "Duration" };
const SORT_ORDER: readonly SortField[] = ["created", "opened", "name", "meeting", "duration"];

/** The property toggles of a mode: every column but Name. */
export function propertyToggles(mode: ListMode): { key: ColumnKey; label: string }[] {
  if (mode === "snippet")
    return [
      { key: "text", label: "Text" },
      { key: "tags", label: "Tags" },
      { key: "created", label: "Created at" },
    ];
  return [
    { key: "meeting", label: "Meeting" },
    { key: "tags", label: "Tags" },
    { key: "created", label: "Created at" },
    { key: "speakers", label: "Speakers" },
  ];
}

export interface DisplayMenuProps {
  mode: ListMode;
  layout: "list" | "table";
  onLayout(layout: "list" | "table"): void;
  sort: { field: SortField; direction: SortDirection };
  onSort(field: SortField): void;
  grouping: boolean;
  onGrouping(on: boolean): void;
  columns: Record<ColumnKey, boolean>;
  onToggleColumn(key: ColumnKey): void;
}

export function DisplayMenu({ mode, layout, onLayout, sort, onSort, grouping, onGrouping, columns, onToggleColumn }: DisplayMenuProps) {
  const arrow = (dir: SortDirection) => (dir === "asc" ? <ArrowUp aria-label="ascending" className="size-3.5" /> : <ArrowDown aria-label="descending" className="size-3.5" />);
  return (
    <DropdownMenu>
      <DropdownMenuTrigger className="t-label inline-flex h-8 items-center gap-1.5 rounded-full border border-[var(--ql-border-subtle)] px-3 hover:bg-[var(--ql-surface-hover)]">
        <SlidersHorizontal aria-hidden className="size-3.5" />
        Display
      </DropdownMenuTrigger>
      <DropdownMenuContent align="end" className="w-[260px]">
        <div className="p-1">
          <SegmentedControl
            ariaLabel="Layout"
            fill
            size={28}
            items={[
              { value: "list", label: "List" },
              { value: "table", label: "Table" },
            ]}
            value={layout}
            onValueChange={onLayout}
          />
        </div>
        <DropdownMenuSub>
          <DropdownMenuSubTrigger trailing={<span className="t-caption text-[var(--ql-fg-secondary)]">{SORT_LABELS[sort.field]}</span>}>Order by</DropdownMenuSubTrigger>
          <DropdownMenuSubContent>
            {SORT_ORDER.map((field) => (
              <DropdownMenuItem
                key={field}
                onSelect={(e) => {
                  e.preventDefault();
                  onSort(field);
                }}
              >
                <span className="inline-flex w-3.5">{sort.field === field && <Check aria-hidden className="size-3.5" />}</span>
                <span className="flex-1">{SORT_LABELS[field]}</span>
                {sort.field === field && arrow(sort.direction)}
              </DropdownMenuItem>
            ))}
          </DropdownMenuSubContent>
        </DropdownMenuSub>
        <DropdownMenuSeparator />
        <DropdownMenuLabel>Layout</DropdownMenuLabel>
        <DropdownMenuItem
          role="menuitemcheckbox"
          aria-checked={grouping}
          onSelect={(e) => {
            e.preventDefault();
            onGrouping(!grouping);
          }}
        >
          <span className="flex-1">Group by date</span>
          <OnOffGlyph on={grouping} />
        </DropdownMenuItem>
        <DropdownMenuSeparator />
        <DropdownMenuLabel>Display properties</DropdownMenuLabel>
        {propertyToggles(mode).map(({ key, label }) => (
          <DropdownMenuItem
            key={key}
            role="menuitemcheckbox"
            aria-checked={columns[key]}
            onSelect={(e) => {
              e.preventDefault();
              onToggleColumn(key);
            }}
          >
            <span className="flex-1">{label}</span>
            <OnOffGlyph on={columns[key]} />
          </DropdownMenuItem>
        ))}
      </DropdownMenuContent>
    </DropdownMenu>
  );
}
