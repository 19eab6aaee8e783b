// AddRecordingsDialog: a modal picker in which the user ticks several
// recordings and adds them in one step to whatever the host view is filling.
// Each mode keeps its own ticks; the action adds only the current mode's.

import * as Dialog from "@radix-ui/react-dialog";
import { Check, Loader2, X } from "lucide-react";
import { useEffect, useRef, useState, type ReactNode } from "react";
import { SegmentedControl } from "../segmented-control";

export interface AddCandidate {
  id: string;
  title: string;
  art?: ReactNode;
  meta?: ReactNode;
}

export interface AddRecordingsDialogProps {
  open: boolean;
  onOpenChange(open: boolean): void;
  title?: string;
  modes?: readonly { value: string; label: string }[];
  mode?: string;
  onModeChange?(mode: string): void;
  actionLabel?: string;
  searchPlaceholder?: string;
  search: string;
  onSearchChange(text: string): void;
  filters?: ReactNode;
  candidates: readonly AddCandidate[];
  loading?: boolean;
  emptyText?: string;
  truncation?: string | null;
  onAdd(ids: string[]): Promise<void> | void;
}

export function AddRecordingsDialog({
  open,
  onOpenChange,
  title = "Add recordings",
  modes,
  mode = "",
  onModeChange,
  actionLabel = "Add",
  searchPlaceholder = "Search recordings",
  search,
  onSearchChange,
  filters,
  candidates,
  loading = false,
  emptyText = "No recordings to add",
  truncation = null,
  onAdd,
}: AddRecordingsDialogProps) {
  const [ticks, setTicks] = useState<Record<string, string[]>>({});
  const [adding, setAdding] = useState(false);
  const list = useRef<HTMLDivElement>(null);
  const ticked = ticks[mode] ?? [];

  useEffect(() => {
    if (list.current) list.current.scrollTop = 0;
  }, [search, mode]);

  const changeOpen = (next: boolean) => {
    if (!next && adding) return;
    if (!next) {
      setTicks({});
      setAdding(false);
    }
    onOpenChange(next);
  };

  const toggle = (id: string) =>
    setTicks((all) => {
      const current = all[mode] ?? [];
      return { ...all, [mode]: current.includes(id) ? current.filter((x) => x !== id) : [...current, id] };
    });

  const add = async () => {
    if (ticked.length === 0 || adding) return;
    setAdding(true);
    try {
      await onAdd(ticked);
      setTicks({});
      onOpenChange(false);
    } catch (error) {
      console.error("[AddRecordings] Adding failed:", error);
    } finally {
      setAdding(false);
    }
  };

  return (
    <Dialog.Root open={open} onOpenChange={changeOpen}>
      <Dialog.Portal>
        <Dialog.Overlay className="fixed inset-0 z-50 bg-[var(--ql-surface-scrim)]" />
        <Dialog.Content
          onEscapeKeyDown={(e) => adding && e.preventDefault()}
          onPointerDownOutside={(e) => adding && e.preventDefault()}
          className="fixed top-1/2 left-1/2 z-50 flex max-h-[600px] w-[540px] max-w-[calc(100%-2rem)] -translate-x-1/2 -translate-y-1/2 flex-col gap-3 rounded-[var(--ql-radius-xl)] bg-[var(--ql-surface-menu)] p-4 text-[var(--ql-fg-primary)] shadow-[var(--ql-shadow-float)]"
        >
          <div className="flex items-center gap-2">
            <Dialog.Title className="t-title-lg flex-1">{title}</Dialog.Title>
            <kbd className="t-caption text-[var(--ql-fg-tertiary)]">ESC</kbd>
            <button type="button" aria-label="Close" disabled={adding} onClick={() => changeOpen(false)} className="inline-flex size-7 items-center justify-center rounded-full hover:bg-[var(--ql-surface-hover)] disabled:opacity-50">
              <X aria-hidden className="size-4" />
            </button>
          </div>
          <Dialog.Description className="sr-only">{title}</Dialog.Description>
          {modes && modes.length > 1 && (
            <SegmentedControl ariaLabel="What to add" items={modes.map((m) => ({ value: m.value, label: m.label }))} value={mode} onValueChange={(v: string) => onModeChange?.(v)} />
          )}
          <div className="flex h-9 items-center gap-2 rounded-full border border-[var(--ql-border-subtle)] px-3">
            <input aria-label={searchPlaceholder} placeholder={searchPlaceholder} value={search} onChange={(e) => onSearchChange(e.target.value)} className="t-body min-w-0 flex-1 bg-transparent outline-none" />
            {search && (
              <button type="button" aria-label="Clear search" onClick={() => onSearchChange("")}>
                <X aria-hidden className="size-3.5" />
              </button>
            )}
          </div>
          {filters}
          <div ref={list} className="min-h-0 flex-1 overflow-y-auto">
            {candidates.length === 0 ? (
              <div className="t-body-sm flex flex-col items-center gap-2 py-10 text-[var(--ql-fg-secondary)]">
                {loading ? (
                  <span className="inline-flex items-center gap-2">
                    <Loader2 aria-hidden className="size-4 animate-spin" /> Loading recordings…
                  </span>
                ) : (
                  <span>{emptyText}</span>
                )}
                {!loading && truncation && <span>{truncation}</span>}
              </div>
            ) : (
              <>
                {candidates.map((c) => {
                  const on = ticked.includes(c.id);
                  return (
                    <div
                      key={c.id}
                      role="checkbox"
                      aria-checked={on}
                      tabIndex={0}
                      onClick={() => toggle(c.id)}
                      onKeyDown={(e) => {
                        if (e.key === " " || e.key === "Enter") {
                          e.preventDefault();
                          toggle(c.id);
                        }
                      }}
                      className={`flex cursor-pointer items-center gap-3 rounded-[10px] px-2 py-2 hover:bg-[var(--ql-surface-hover)] ${on ? "bg-[var(--ql-surface-brand-soft)]" : ""}`}
                    >
                      <span className={`inline-flex size-4 items-center justify-center rounded-full border ${on ? "border-transparent bg-[var(--ql-surface-brand)] text-white" : "border-[var(--ql-border-subtle)]"}`}>
                        {on && <Check aria-hidden className="size-3" />}
                      </span>
                      {c.art}
                      <span className="flex min-w-0 flex-col">
                        <span className="t-body truncate">{c.title || "Untitled"}</span>
                        {c.meta && <span className="t-caption truncate text-[var(--ql-fg-secondary)]">{c.meta}</span>}
                      </span>
                    </div>
                  );
                })}
                {truncation && <p className="t-caption px-2 py-2 text-[var(--ql-fg-secondary)]">{truncation}</p>}
              </>
            )}
          </div>
          <div className="flex items-center gap-2 pt-1 backdrop-blur">
            {ticked.length > 0 && (
              <button type="button" onClick={() => setTicks((all) => ({ ...all, [mode]: [] }))} className="t-label inline-flex items-center gap-1 rounded-full px-2 py-1 hover:bg-[var(--ql-surface-hover)]">
                <X aria-hidden className="size-3.5" /> {ticked.length} selected
              </button>
            )}
            <div className="flex-1" />
            <button type="button" disabled={adding} onClick={() => changeOpen(false)} className="t-label rounded-full px-3 py-1">
              Cancel
            </button>
            <button type="button" disabled={ticked.length === 0 || adding} onClick={() => void add()} className="t-label inline-flex items-center gap-1.5 rounded-full bg-[var(--ql-fg-primary)] px-3 py-1 text-[var(--background)] disabled:opacity-50">
              {adding && <Loader2 aria-hidden className="size-3.5 animate-spin" />}
              {actionLabel}
              {ticked.length > 0 && <span className="t-badge rounded-full bg-[var(--background)] px-1.5 text-[var(--foreground)]">{ticked.length}</span>}
            </button>
          </div>
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}
