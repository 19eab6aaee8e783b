// The workspace browser's search: a field above the lists that filters
// every list by the words typed, and, from two characters on, asks the
// cloud (the open Collection's recordings, or the workspace's) and the
// local library for matches the lists do not hold in full. A server hit
// stays listed even when its words are not in what the list knows of it.

import { Loader2, Search, X } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { asLocalRecordings } from "../library/recordings/recording-model";
import { toast } from "sonner";
import { errorText, invoke } from "../shell/bridge";
import { workspaceContext } from "../shell/workspace-context";
import { asCloudRecordings, type CloudRecording, type RecordingEntry } from "./workspace-model";
import { entryParticipants, firstCompany, meetingTitle } from "./workspace-recordings-model";

export const SEARCH_DELAY_MS = 100;
export const SEARCH_MIN_CHARS = 2;

type Raw = Record<string, unknown>;
const text = (v: unknown): string => (typeof v === "string" ? v : "");
const list = (v: unknown): unknown[] => (Array.isArray(v) ? v : []);

/** Everything an entry can be found by, lowered. */
export function entryHaystack(e: RecordingEntry): string {
  const c = e.cloud?.raw ?? {};
  const parts: string[] = [e.cloud?.title ?? "", text(c.summary), text(c.shortSummary), text(c.userEditShortSummary), meetingTitle(e), firstCompany(e)];
  for (const co of list(c.companies)) parts.push(text((co as Raw)?.name), text((co as Raw)?.domain));
  for (const t of list(c.tags)) parts.push(text((t as Raw)?.name));
  for (const p of entryParticipants(e)) parts.push(p.name, p.email ?? "");
  if (e.local) parts.push(e.local.title, e.local.notes, e.local.transcript, e.local.event_title ?? "", e.local.event_attendees ?? "", ...e.local.tags);
  return parts.join("\n").toLowerCase();
}

/** Every word of the search occurs in the entry, or the server found it. */
export function matchesSearch(e: RecordingEntry, query: string, serverHits: ReadonlySet<string> = new Set()): boolean {
  const words = query.toLowerCase().split(/\s+/).filter(Boolean);
  if (words.length === 0) return true;
  if (e.cloudRecordingIds.some((id) => serverHits.has(id)) || (e.cloud && serverHits.has(e.cloud.id)) || (e.local && serverHits.has(`local:${e.local.id}`))) return true;
  const hay = entryHaystack(e);
  return words.every((w) => hay.includes(w));
}

export interface SearchResults {
  query: string;
  searching: boolean;
  /** Cloud ids the server matched, and `local:<id>` for local matches. */
  hits: ReadonlySet<string>;
  /** Cloud recordings the server found that the lists may not hold yet. */
  found: CloudRecording[];
  /** The server holds further pages of this search (`page` is the last one read). */
  hasMore?: boolean;
  page?: number;
}

export interface ServerSearch extends SearchResults {
  /** Reads the search's next server page into `found`. */
  loadMore(): Promise<void>;
}

// One page of the server's search, in the open Collection, among an open
// person's, company's or series' recordings (`filter`), or in the workspace;
// null when signed out.
async function searchPage(q: string, folderId: string | null, filter: Record<string, unknown> | null, page: number): Promise<{ found: CloudRecording[]; hasMore: boolean } | null> {
  const context = workspaceContext();
  if (folderId) {
    const reply = await invoke("list_quillory_folder_recordings", { request: { context, folderId, page, pageSize: 100, search: q } });
    return reply.authenticated ? { found: asCloudRecordings(reply.recordingCards), hasMore: reply.hasMore } : null;
  }
  const reply = await invoke("list_quillory_recordings", { request: { context, page, pageSize: 100, filter: { ...filter, search: q } } });
  return reply.authenticated ? { found: asCloudRecordings(reply.recordings), hasMore: reply.hasMore } : null;
}

/** Runs the server searches for `query` (in `folderId` when a Collection is open, else narrowed by `filter`). */
export function useServerSearch(query: string, folderId: string | null, filter: Record<string, unknown> | null, signedOut: boolean, onSignedOut: () => void, onFailure: (message: string) => void): ServerSearch {
  const [results, setResults] = useState<SearchResults>({ query: "", searching: false, hits: new Set(), found: [] });
  const asked = useRef(0);
  const q = query.trim();
  const scope = JSON.stringify(filter);
  useEffect(() => {
    const mine = ++asked.current;
    if (q.length < SEARCH_MIN_CHARS) {
      setResults({ query: q, searching: false, hits: new Set(), found: [] });
      return;
    }
    const t = setTimeout(() => {
      setResults((r) => ({ ...r, searching: true }));
      const cloud = signedOut
        ? Promise.resolve({ found: [] as CloudRecording[], hasMore: false })
        : searchPage(q, folderId, filter, 1).then((page) => {
            if (page) return page;
            onSignedOut();
            return { found: [] as CloudRecording[], hasMore: false };
          });
      const local = invoke("search_all_recordings", { query: q, limit: 1000 })
        .then((rows) => asLocalRecordings(rows).filter((r) => !r.is_archived))
        .catch(() => []);
      void Promise.allSettled([cloud, local]).then(([c, l]) => {
        if (mine !== asked.current) return;
        if (c.status === "rejected") onFailure(c.reason instanceof Error ? c.reason.message : String(c.reason));
        const found = c.status === "fulfilled" ? c.value.found : [];
        const locals = l.status === "fulfilled" ? l.value : [];
        setResults({ query: q, searching: false, found, hits: new Set([...found.map((x) => x.id), ...locals.map((x) => `local:${x.id}`)]), hasMore: c.status === "fulfilled" && c.value.hasMore, page: 1 });
      });
    }, SEARCH_DELAY_MS);
    return () => clearTimeout(t);
    // The handlers are the page's; only a new query or scope searches again.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [q, folderId, scope, signedOut]);

  const loadMore = async () => {
    const mine = asked.current;
    const at = results;
    if (!at.hasMore || at.query !== q || signedOut) return;
    let next: Awaited<ReturnType<typeof searchPage>>;
    try {
      next = await searchPage(q, folderId, filter, (at.page ?? 1) + 1);
      if (mine !== asked.current) return;
      if (!next) {
        // Paging a search while signed out: nothing of the workspace may stay on screen.
        onSignedOut();
        throw new Error("Sign in to continue searching");
      }
    } catch (e) {
      toast.error("Could not load more recordings", { description: errorText(e) });
      throw e;
    }
    setResults((r) => ({ ...r, found: [...r.found, ...next.found.filter((x) => !r.found.some((y) => y.id === x.id))], hits: new Set([...r.hits, ...next.found.map((x) => x.id)]), hasMore: next.hasMore, page: (r.page ?? 1) + 1 }));
  };
  return { ...results, loadMore };
}

/** The search field; every change of `focusSignal` focuses it and selects its text. */
export function SearchField({ value, onChange, onClose, placeholder, searching, focusSignal = 0 }: { value: string; onChange(v: string): void; onClose(): void; placeholder: string; searching: boolean; focusSignal?: number }) {
  const field = useRef<HTMLInputElement>(null);
  useEffect(() => {
    field.current?.focus();
    field.current?.select();
  }, [focusSignal]);
  useEffect(() => {
    const onDown = (e: PointerEvent) => {
      if (!value && field.current && !field.current.parentElement?.contains(e.target as Node)) onClose();
    };
    document.addEventListener("pointerdown", onDown);
    return () => document.removeEventListener("pointerdown", onDown);
  }, [value, onClose]);
  return (
    <div className="mx-3 mb-2 flex items-center gap-2 rounded-full border border-[var(--ql-border-subtle)] px-3 py-1">
      <Search aria-hidden className="size-4 text-[var(--ql-fg-tertiary)]" />
      <input
        ref={field}
        aria-label="Search"
        placeholder={placeholder}
        value={value}
        onChange={(e) => onChange(e.target.value)}
        onKeyDown={(e) => e.key === "Escape" && onClose()}
        className="t-body min-w-0 flex-1 bg-transparent outline-none"
      />
      {searching && <Loader2 aria-label="Searching Quillory" className="size-4 animate-spin" />}
      <button type="button" aria-label="Close search" onClick={onClose} className="inline-flex size-6 items-center justify-center rounded-full hover:bg-[var(--ql-surface-hover)]">
        <X aria-hidden className="size-3.5" />
      </button>
    </div>
  );
}

export function SearchButton({ onOpen, label = "Search recordings" }: { onOpen(): void; label?: string }) {
  return (
    <button type="button" aria-label={label} onClick={onOpen} className="inline-flex size-8 items-center justify-center rounded-full hover:bg-[var(--ql-surface-hover)]">
      <Search aria-hidden className="size-4" />
    </button>
  );
}
