// The workspace's pager: a range line, Previous, a window of five page
// numbers, "…" menus that list every page with a digits-only finder, and
// Next. It knows nothing of what it pages: the list says how many pages
// there are (or that it cannot tell, as for server pages of an entity) and
// whether more exist beyond what is loaded; going past the loaded pages is
// the list's own business (`onPage` may fetch first, `loading` shows it).

import { ChevronLeft, ChevronRight, Loader2 } from "lucide-react";
import { useRef, useState, type KeyboardEvent } from "react";
import { focusOnMount } from "../ui/focus-on-mount";
import { Popover, PopoverContent, PopoverTrigger } from "../ui/popover";

export const PAGE_WINDOW = 5;

/**
 * The page numbers shown between Previous and Next: five ending at the
 * larger of the current page + 2 and 5, never past the last page. With no
 * known number of pages, only the current one.
 */
export function pageWindow(page: number, pageCount: number | null): number[] {
  if (pageCount === null || pageCount < 1) return [page];
  const end = Math.min(pageCount, Math.max(page + 2, PAGE_WINDOW));
  const start = Math.max(1, end - PAGE_WINDOW + 1);
  return Array.from({ length: end - start + 1 }, (_, i) => start + i);
}

/** The pages a finder's text names: every page whose number contains the digits typed. */
export function findPages(pageCount: number, text: string): number[] {
  const digits = text.replace(/\D/g, "");
  const all = Array.from({ length: pageCount }, (_, i) => i + 1);
  return digits ? all.filter((n) => String(n).includes(digits)) : all;
}

export type RangeKind = "list" | "search" | "entity";

/**
 * The line above the pager. `total` is what is known (the loaded, filtered
 * list; an entity's server total); `more` says the service holds more.
 */
export function rangeText(kind: RangeKind, page: number, pageSize: number, shownOnPage: number, total: number, more: boolean, multiplePages: boolean): string {
  const first = (page - 1) * pageSize + 1;
  const last = first + Math.max(shownOnPage, 1) - 1;
  const plus = more ? "+" : "";
  if (kind === "search") return `${first}–${last} of ${total}${plus} matching recordings`;
  if (kind === "entity") return `${first}–${last} of ${total} recordings`;
  if (multiplePages) return `${first}–${last} of ${total}${plus} recordings`;
  return total === 1 ? "1 recording" : `${total} recordings`;
}

// The nearest ancestor that scrolls: a new page starts at its top.
function scrollOwnerOf(el: HTMLElement | null): HTMLElement | null {
  for (let at = el?.parentElement ?? null; at; at = at.parentElement) {
    const style = getComputedStyle(at);
    if (/(auto|scroll)/.test(style.overflowY)) return at;
  }
  return null;
}

function PageFinder({ pageCount, current, label, onPick }: { pageCount: number; current: number; label: string; onPick(n: number): void }) {
  const [open, setOpen] = useState(false);
  const [text, setText] = useState("");
  const matches = findPages(pageCount, text);
  const pick = (n: number) => {
    setOpen(false);
    setText("");
    onPick(n);
  };
  const onKey = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key === "Enter" && matches.length > 0) {
      e.preventDefault();
      pick(matches[0]!);
    }
  };
  return (
    <Popover open={open} onOpenChange={(next) => (setOpen(next), next || setText(""))}>
      <PopoverTrigger aria-label={label} className="inline-flex h-7 min-w-7 items-center justify-center rounded-[6px] px-1 hover:bg-[var(--ql-surface-hover)]">
        …
      </PopoverTrigger>
      <PopoverContent className="w-60 p-2" aria-label={label}>
        <input
          aria-label="Find a page"
          placeholder="Search page"
          inputMode="numeric"
          ref={focusOnMount}
          value={text}
          onChange={(e) => setText(e.target.value.replace(/\D/g, ""))}
          onKeyDown={onKey}
          className="t-body mb-2 w-full rounded-[6px] border border-[var(--ql-border-subtle)] bg-transparent px-2 py-1"
        />
        {matches.length === 0 ? (
          <p className="t-caption p-1 text-[var(--ql-fg-secondary)]">No page {text}</p>
        ) : (
          <div role="group" aria-label={label} className="grid max-h-48 grid-cols-6 gap-1 overflow-y-auto">
            {matches.map((n) => (
              <button key={n} type="button" aria-label={`Page ${n}`} aria-current={n === current ? "page" : undefined} onClick={() => pick(n)} className={`t-caption h-7 rounded-[6px] ${n === current ? "bg-[var(--ql-surface-hover-strong)]" : "hover:bg-[var(--ql-surface-hover)]"}`}>
                {n}
              </button>
            ))}
          </div>
        )}
      </PopoverContent>
    </Popover>
  );
}

export interface PagerProps {
  page: number;
  /** null when the number of pages is not known (server pages of an entity). */
  pageCount: number | null;
  /** Whether a page exists after the last known one. */
  hasMore?: boolean;
  loading?: boolean;
  /** "recordings", "people", …: the buttons read "Previous {noun} page". */
  noun: string;
  range: string;
  onPage(page: number): void;
}

export function Pager({ page, pageCount, hasMore = false, loading = false, noun, range, onPage }: PagerProps) {
  const root = useRef<HTMLDivElement>(null);
  const go = (n: number) => {
    if (n === page || n < 1) return;
    onPage(n);
    scrollOwnerOf(root.current)?.scrollTo?.({ top: 0 });
  };
  const numbers = pageWindow(page, pageCount);
  const canNext = !loading && ((pageCount !== null && page < pageCount) || hasMore);
  const button = "inline-flex h-7 min-w-7 items-center justify-center rounded-[6px] px-1 hover:bg-[var(--ql-surface-hover)] disabled:opacity-40";
  return (
    <div ref={root} data-testid="pager" className="t-caption flex items-center gap-1 px-3 py-2 text-[var(--ql-fg-tertiary)]">
      <span className="mr-auto">{range}</span>
      <button type="button" aria-label={`Previous ${noun} page`} disabled={page <= 1 || loading} onClick={() => go(page - 1)} className={button}>
        <ChevronLeft aria-hidden className="size-4" />
      </button>
      {pageCount !== null && numbers[0]! > 1 && <PageFinder pageCount={pageCount} current={page} label="Earlier pages" onPick={go} />}
      {numbers.map((n) => (
        <button key={n} type="button" aria-label={`Page ${n}`} aria-current={n === page ? "page" : undefined} onClick={() => go(n)} className={`${button} ${n === page ? "bg-[var(--ql-surface-hover-strong)] text-[var(--ql-fg-primary)]" : ""}`}>
          {n}
        </button>
      ))}
      {pageCount !== null && numbers[numbers.length - 1]! < pageCount && <PageFinder pageCount={pageCount} current={page} label="Later pages" onPick={go} />}
      <button type="button" aria-label={`Next ${noun} page`} disabled={!canNext} onClick={() => go(page + 1)} className={button}>
        {loading ? <Loader2 aria-hidden className="size-4 animate-spin" /> : <ChevronRight aria-hidden className="size-4" />}
      </button>
    </div>
  );
}

export interface ListPagerProps {
  page: number;
  pageSize: number;
  /** The entries loaded and left by the filters. */
  loaded: number;
  shownOnPage: number;
  /** A search of at least 2 characters is in force. */
  searching: boolean;
  /** An entity's server total: its pages are the server's, their number unknown. */
  entityTotal?: number;
  /** The service holds more than is loaded. */
  hasMore?: boolean;
  /** Fetches the next server page; the pager moves on once it answered. */
  onLoadMore?(): Promise<void>;
  noun: string;
  onPage(page: number): void;
}

/**
 * The pager of a list cut into pages on this side: a page past the loaded
 * ones, or one they do not fill, is fetched first ("load more"), and only
 * then shown.
 */
export function ListPager({ page, pageSize, loaded, shownOnPage, searching, entityTotal, hasMore = false, onLoadMore, noun, onPage }: ListPagerProps) {
  const [loading, setLoading] = useState(false);
  const pages = Math.max(1, Math.ceil(loaded / pageSize));
  const more = hasMore && !!onLoadMore;
  if (pages <= 1 && !more) return null;
  const entity = entityTotal !== undefined && !searching;
  const go = async (n: number) => {
    // A page the loaded entries do not fill while the service has more is fetched first.
    if (n > pages || (more && loaded < n * pageSize)) {
      if (!more || loading) return;
      setLoading(true);
      try {
        await onLoadMore!();
      } catch {
        // The list's own loader said what failed; the page stays.
        return;
      } finally {
        setLoading(false);
      }
    }
    onPage(n);
  };
  const range = rangeText(searching ? "search" : entity ? "entity" : "list", page, pageSize, shownOnPage, entity ? Math.max(entityTotal, loaded) : loaded, more, true);
  return <Pager page={page} pageCount={entity ? null : pages} hasMore={more || (entity && page < pages)} loading={loading} noun={noun} range={range} onPage={(n) => void go(n)} />;
}
