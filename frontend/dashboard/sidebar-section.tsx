// A section of the dashboard's sidebar ("Favorites", "Workspaces"): its
// title, and on hover its add action, its menu (order, how many items, place
// among the sections) and its collapse toggle.

import { Check, ChevronDown, ChevronRight, MoreHorizontal, Plus } from "lucide-react";
import { useState, type ReactNode } from "react";
import { DropdownMenu, DropdownMenuContent, DropdownMenuItem, DropdownMenuSeparator, DropdownMenuSub, DropdownMenuSubContent, DropdownMenuSubTrigger, DropdownMenuTrigger } from "../ui/dropdown-menu";

export type SectionSort = "created" | "updated";
export const SECTION_COUNTS = [5, 10, 20, 50, 100] as const;
export type SectionCount = (typeof SECTION_COUNTS)[number];

/** A section's own settings, kept while the sidebar lives. */
export interface SectionSettings {
  sort: SectionSort;
  count: SectionCount;
  all: boolean;
}

export const DEFAULT_SECTION_SETTINGS: SectionSettings = { sort: "created", count: 20, all: false };

/** Newest first by the section's sort: `created_at`, or `visited_at` for "updated". */
export function sortForSection<T extends { created_at: string; visited_at: string }>(rows: readonly T[], sort: SectionSort): T[] {
  const key = (r: T) => {
    const t = Date.parse(sort === "updated" ? r.visited_at || r.created_at : r.created_at);
    return Number.isFinite(t) ? t : -Infinity;
  };
  return rows
    .map((r, i) => ({ r, i, k: key(r) }))
    .sort((a, b) => (b.k === a.k ? a.i - b.i : b.k > a.k ? 1 : -1))
    .map((x) => x.r);
}

export interface SidebarSectionProps {
  title: string;
  onTitleClick?(): void;
  addLabel?: string;
  /** The add action's own control (a picker), or a plain action. */
  add?: ReactNode;
  onAdd?(): void;
  settings: SectionSettings;
  onSettings(next: SectionSettings): void;
  canMoveUp: boolean;
  canMoveDown: boolean;
  onMove(direction: -1 | 1): void;
  children: ReactNode;
}

const HOVER_BUTTON = "inline-flex size-[22px] items-center justify-center rounded-[6px] hover:bg-[var(--ql-surface-hover)]";

export function SidebarSection({ title, onTitleClick, addLabel, add, onAdd, settings, onSettings, canMoveUp, canMoveDown, onMove, children }: SidebarSectionProps) {
  const [collapsed, setCollapsed] = useState(false);
  const [menuOpen, setMenuOpen] = useState(false);
  return (
    <section aria-label={title} className="group/section pt-3">
      <div className="flex h-7 items-center gap-1 px-2">
        {onTitleClick ? (
          <button type="button" data-ql-box={`section-${title.toLowerCase()}`} onClick={onTitleClick} className="t-label min-w-0 flex-1 truncate text-left text-[var(--ql-fg-secondary)] hover:text-[var(--ql-fg-primary)]">
            {title}
          </button>
        ) : (
          <span className="t-label min-w-0 flex-1 truncate text-[var(--ql-fg-secondary)]">{title}</span>
        )}
        <span className={`flex items-center gap-0.5 ${menuOpen ? "" : "opacity-0 group-hover/section:opacity-100 focus-within:opacity-100"}`}>
          {add ??
            (onAdd && addLabel && (
              <button type="button" aria-label={addLabel} title={addLabel} onClick={onAdd} className={HOVER_BUTTON}>
                <Plus aria-hidden className="size-3.5" />
              </button>
            ))}
          <DropdownMenu open={menuOpen} onOpenChange={setMenuOpen}>
            <DropdownMenuTrigger aria-label="More actions" className={HOVER_BUTTON}>
              <MoreHorizontal aria-hidden className="size-3.5" />
            </DropdownMenuTrigger>
            <DropdownMenuContent align="start">
              <DropdownMenuSub>
                <DropdownMenuSubTrigger>Sort by</DropdownMenuSubTrigger>
                <DropdownMenuSubContent>
                  {(["created", "updated"] as const).map((sort) => (
                    <DropdownMenuItem key={sort} onSelect={() => onSettings({ ...settings, sort })}>
                      <span className="flex-1">{sort === "created" ? "Last created" : "Last updated"}</span>
                      {settings.sort === sort && <Check aria-hidden className="size-3.5" />}
                    </DropdownMenuItem>
                  ))}
                </DropdownMenuSubContent>
              </DropdownMenuSub>
              <DropdownMenuSub>
                <DropdownMenuSubTrigger>Organize sidebar</DropdownMenuSubTrigger>
                <DropdownMenuSubContent>
                  <DropdownMenuSub>
                    <DropdownMenuSubTrigger trailing={<span className="t-caption text-[var(--ql-fg-secondary)]">{settings.count}</span>}>Show</DropdownMenuSubTrigger>
                    <DropdownMenuSubContent>
                      {SECTION_COUNTS.map((count) => (
                        <DropdownMenuItem key={count} onSelect={() => onSettings({ ...settings, count, all: false })}>
                          <span className="flex-1">{count} items</span>
                          {settings.count === count && <Check aria-hidden className="size-3.5" />}
                        </DropdownMenuItem>
                      ))}
                    </DropdownMenuSubContent>
                  </DropdownMenuSub>
                  <DropdownMenuItem disabled={!canMoveUp} onSelect={() => onMove(-1)}>
                    Move up
                  </DropdownMenuItem>
                  <DropdownMenuItem disabled={!canMoveDown} onSelect={() => onMove(1)}>
                    Move down
                  </DropdownMenuItem>
                  <DropdownMenuSeparator />
                  {/* Hiding a section is offered without an effect: how a hidden section comes back is not settled. */}
                  <DropdownMenuItem>Hide section</DropdownMenuItem>
                </DropdownMenuSubContent>
              </DropdownMenuSub>
            </DropdownMenuContent>
          </DropdownMenu>
          <button type="button" aria-label={`${collapsed ? "Expand" : "Collapse"} ${title}`} onClick={() => setCollapsed((c) => !c)} className={HOVER_BUTTON}>
            {collapsed ? <ChevronRight aria-hidden className="size-3.5" /> : <ChevronDown aria-hidden className="size-3.5" />}
          </button>
        </span>
      </div>
      {!collapsed && children}
    </section>
  );
}

/** The "More" row under a list cut to its section's count. */
export function MoreRow({ shown, total, onMore }: { shown: number; total: number; onMore(): void }) {
  if (total <= shown) return null;
  return (
    <button type="button" onClick={onMore} className="t-caption ml-6 px-2 py-1 text-[var(--ql-fg-secondary)] hover:text-[var(--ql-fg-primary)]">
      More
    </button>
  );
}
