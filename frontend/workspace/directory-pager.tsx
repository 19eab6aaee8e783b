// The pager under a long directory list: Previous, a window of page numbers
// with menus of the earlier and later pages, and Next. The menus list every
// page and can be narrowed by typing digits, so that a far page is one jump.

import { ChevronLeft, ChevronRight } from "lucide-react";
import { useState } from "react";
import { DropdownMenu, DropdownMenuContent, DropdownMenuItem, DropdownMenuTrigger } from "../ui/dropdown-menu";
import { pageWindow } from "./directory-rules";

const BUTTON = "t-label inline-flex h-7 min-w-7 items-center justify-center rounded-full px-2 hover:bg-[var(--ql-surface-hover)] disabled:opacity-40";

function PageMenu({ label, pages, onPage }: { label: string; pages: number; onPage(n: number): void }) {
  const [find, setFind] = useState("");
  const all = Array.from({ length: pages }, (_, i) => i + 1);
  const shown = find ? all.filter((n) => String(n).includes(find)) : all;
  return (
    <DropdownMenu onOpenChange={() => setFind("")}>
      <DropdownMenuTrigger aria-label={label} className={BUTTON}>
        …
      </DropdownMenuTrigger>
      <DropdownMenuContent>
        <input
          aria-label="Find a page"
          placeholder="Search page"
          inputMode="numeric"
          value={find}
          onChange={(e) => setFind(e.target.value.replace(/\D/g, ""))}
          onKeyDown={(e) => {
            e.stopPropagation();
            if (e.key === "Enter" && shown[0]) onPage(shown[0]);
          }}
          className="t-body mb-1 w-28 rounded-[6px] border border-[var(--ql-border-subtle)] px-2 py-1"
        />
        {shown.length === 0 ? (
          <p className="t-caption px-2 py-1">No page {find}</p>
        ) : (
          <div className="grid max-h-48 grid-cols-5 gap-0.5 overflow-y-auto">
            {shown.map((n) => (
              <DropdownMenuItem key={n} onSelect={() => onPage(n)} aria-label={`Page ${n}`}>
                {n}
              </DropdownMenuItem>
            ))}
          </div>
        )}
      </DropdownMenuContent>
    </DropdownMenu>
  );
}

export function DirectoryPager({ page, pages, noun, range, onPage }: { page: number; pages: number; noun: string; range: string; onPage(n: number): void }) {
  const numbers = pageWindow(page, pages);
  return (
    <nav aria-label={`${noun} pages`} data-testid="directory-pager" className="flex items-center gap-1 px-3 py-2">
      <span className="t-caption mr-auto text-[var(--ql-fg-secondary)]">{range}</span>
      {pages > 1 && (
        <>
          <button type="button" aria-label={`Previous ${noun} page`} disabled={page <= 1} onClick={() => onPage(page - 1)} className={BUTTON}>
            <ChevronLeft aria-hidden className="size-4" />
          </button>
          {numbers[0]! > 1 && <PageMenu label="Earlier pages" pages={pages} onPage={onPage} />}
          {numbers.map((n) => (
            <button key={n} type="button" aria-label={`Page ${n}`} aria-current={n === page ? "page" : undefined} onClick={() => onPage(n)} className={`${BUTTON} ${n === page ? "bg-[var(--ql-surface-hover-strong)]" : ""}`}>
              {n}
            </button>
          ))}
          {numbers[numbers.length - 1]! < pages && <PageMenu label="Later pages" pages={pages} onPage={onPage} />}
          <button type="button" aria-label={`Next ${noun} page`} disabled={page >= pages} onClick={() => onPage(page + 1)} className={BUTTON}>
            <ChevronRight aria-hidden className="size-4" />
          </button>
        </>
      )}
    </nav>
  );
}
