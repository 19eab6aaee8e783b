// SearchOverlay: the dashboard's search palette (Ctrl+K). It searches the
// local library through the core, ranks the hits with the palette's rules
// and groups them; the arrow keys, Enter and Ctrl+1 … 9 open a row. The
// workspace's sources need the signed-in user's identity: when the core
// cannot give it, the palette says which call failed instead of showing
// nothing.

import { Search } from "lucide-react";
import { useEffect, useMemo, useRef, useState } from "react";
import { errorText, invoke } from "../../shell/bridge";
import { useListen } from "../../shell/listeners";
import { detectPlatform } from "../../shell/platform";
import { readKey } from "../../shell/storage";
import { environmentContext } from "../../shell/workspace-context";
import { asLocalRecording, cloudLinkMap, createdCell, type LocalRecording } from "../recordings/recording-model";
import { groupResults, localResult, rankLocal, searchTextOf, type SearchResult } from "./search-model";

export const LOCAL_DEBOUNCE_MS = 40;

export interface SearchOverlayProps {
  open: boolean;
  onOpenChange(open: boolean): void;
  onOpenRecording(recording: LocalRecording): void;
  now?: () => Date;
}

function resultCountLine(n: number, query: string): string {
  return `${n} ${n === 1 ? "result" : "results"} for “${query}”`;
}

export function SearchOverlay({ open, onOpenChange, onOpenRecording, now = () => new Date() }: SearchOverlayProps) {
  const mac = detectPlatform() === "macos";
  const [query, setQuery] = useState("");
  const [local, setLocal] = useState<{ query: string; rows: LocalRecording[] }>({ query: "", rows: [] });
  const [links, setLinks] = useState<Map<string, string[]>>(new Map());
  const [active, setActive] = useState(0);
  const [keyboard, setKeyboard] = useState(false);
  const [showAll, setShowAll] = useState(false);
  const [cloudProblem, setCloudProblem] = useState<string | null>(null);
  const seq = useRef(0);

  useEffect(() => {
    if (!open) return;
    setQuery("");
    setActive(0);
    setShowAll(false);
  }, [open]);

  // Local source: 40 ms after a change of a non-empty text, at once for an empty one; newest reply only.
  const searchText = searchTextOf(query);
  useEffect(() => {
    if (!open) return;
    const mine = ++seq.current;
    const run = () =>
      invoke("search_all_recordings", { query: searchText, limit: 100 })
        .then((reply) => {
          if (mine !== seq.current) return;
          const rows = (Array.isArray(reply) ? reply : []).map(asLocalRecording).filter((r): r is LocalRecording => r !== null);
          setLocal({ query, rows });
        })
        .catch(() => mine === seq.current && setLocal({ query, rows: [] }));
    if (!searchText) {
      void run();
      return;
    }
    const timer = setTimeout(() => void run(), LOCAL_DEBOUNCE_MS);
    return () => clearTimeout(timer);
    // The query is read for the reply's label only; the search text decides the call.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [open, searchText]);

  // Cloud context: signed in with a workspace needs the user's id first.
  const loadContext = () => {
    const workspaceId = readKey("selected_workspace");
    invoke("get_auth_status")
      .then(async (status) => {
        const signedIn = !!status && typeof status === "object" && (status as { authenticated?: unknown }).authenticated === true;
        if (!signedIn || !workspaceId) {
          setCloudProblem(null);
          setLinks(new Map());
          return;
        }
        const environment = environmentContext();
        await invoke("list_cloud_recording_links", { workspaceId, environment: environment.useLocal ? "local" : environment.useStaging ? "staging" : "production" })
          .then((reply) => setLinks(cloudLinkMap(reply)))
          .catch(() => setLinks(new Map()));
        await invoke("get_user_info", environment)
          .then(() => setCloudProblem(null))
          .catch((error) => setCloudProblem(`get_user_info: ${errorText(error)}`));
      })
      .catch(() => setCloudProblem(null));
  };
  useEffect(() => {
    if (open) loadContext();
  }, [open]);
  for (const event of ["auth-completed", "quillory-auth-changed", "quillory-workspace-changed", "quillory-environment-changed"] as const) {
    // The list of events is fixed, so the hooks run in the same order every render.
    // eslint-disable-next-line react-hooks/rules-of-hooks
    useListen(event, loadContext, "SearchOverlay");
  }

  const results = useMemo(() => {
    const made = local.rows.map((r) => localResult(r, query, links.get(r.id) ?? []));
    return rankLocal(made, query, now());
  }, [local, query, links, now]);
  const { groups, hidden } = useMemo(() => groupResults(results, showAll), [results, showAll]);
  const flat = useMemo(() => groups.flatMap((g) => g.rows), [groups]);

  useEffect(() => setActive(0), [query]);
  const activeIndex = Math.min(active, Math.max(0, flat.length - 1));

  const choose = (r: SearchResult | undefined) => {
    if (!r?.local) return;
    onOpenRecording(r.local);
    onOpenChange(false);
  };

  if (!open) return null;
  const trimmed = query.trim();
  const onKeyDown = (e: React.KeyboardEvent) => {
    if (e.key === "Escape") {
      e.preventDefault();
      onOpenChange(false);
    } else if (e.key === "ArrowDown") {
      e.preventDefault();
      setKeyboard(true);
      setActive(Math.min(activeIndex + 1, flat.length - 1));
    } else if (e.key === "ArrowUp") {
      e.preventDefault();
      setKeyboard(true);
      setActive(Math.max(activeIndex - 1, 0));
    } else if (e.key === "Enter") {
      e.preventDefault();
      choose(flat[activeIndex]);
    } else if ((mac ? e.metaKey : e.ctrlKey) && /^[1-9]$/.test(e.key) && trimmed) {
      e.preventDefault();
      choose(flat[Number(e.key) - 1]);
    }
  };

  let index = -1;
  return (
    <div className="fixed inset-0 z-50 flex justify-center bg-[var(--ql-surface-scrim,rgba(0,0,0,0.4))]" onPointerDown={(e) => e.target === e.currentTarget && onOpenChange(false)}>
      <div role="dialog" aria-modal="true" aria-labelledby="search-overlay-heading" className="mt-16 flex max-h-[540px] w-[720px] max-w-[calc(100vw-32px)] flex-col overflow-hidden rounded-[var(--ql-radius-xl,14px)] bg-[var(--ql-surface-menu)] shadow-[var(--ql-shadow-float)]">
        <h2 id="search-overlay-heading" className="sr-only">
          Search your Quillory workspace
        </h2>
        <div className="flex items-center gap-2 border-b border-[var(--ql-border-subtle)] px-4 py-3">
          <Search aria-hidden className="size-4 text-[var(--ql-fg-tertiary)]" />
          <input
            ref={(el) => el?.focus()}
            aria-label="Search"
            placeholder="Search people, Collections, companies, or meetings"
            value={query}
            onChange={(e) => setQuery(e.target.value)}
            onKeyDown={onKeyDown}
            className="t-body flex-1 bg-transparent outline-none"
          />
          <kbd className="t-caption text-[var(--ql-fg-tertiary)]">ESC</kbd>
        </div>
        {cloudProblem && (
          <p role="status" data-testid="cloud-search-problem" className="t-caption border-b border-[var(--ql-border-subtle)] px-4 py-1.5 text-[var(--ql-fg-destructive,#e5484d)]">
            Quillory results are unavailable: {cloudProblem}
          </p>
        )}
        <div className="min-h-0 flex-1 overflow-y-auto p-2">
          {flat.length === 0 ? (
            <div className="flex flex-col items-center gap-1 py-10 text-center">
              {trimmed ? (
                <>
                  <p className="t-title-md">No matches</p>
                  <p className="t-body-sm text-[var(--ql-fg-secondary)]">Try a title, person, company, or Collection</p>
                </>
              ) : (
                <p className="t-body-sm text-[var(--ql-fg-secondary)]">Create a recording to get started</p>
              )}
            </div>
          ) : (
            <>
              {trimmed && <p className="t-caption px-2 pb-1 text-[var(--ql-fg-secondary)]">{resultCountLine(results.length, trimmed)}</p>}
              {groups.map((group) => (
                <section key={group.name} aria-label={group.name === "Meetings" && !trimmed ? "Recent meetings" : group.name}>
                  <h3 className="t-label px-2 pt-2 pb-1 text-[var(--ql-fg-secondary)]">{group.name === "Meetings" && !trimmed ? "Recent meetings" : group.name}</h3>
                  {group.rows.map((r) => {
                    index += 1;
                    const i = index;
                    const linked = r.cloudId !== undefined;
                    return (
                      <button
                        key={`${r.type}:${r.id}`}
                        type="button"
                        data-testid="search-result"
                        data-active={i === activeIndex ? "true" : undefined}
                        onMouseMove={() => {
                          setKeyboard(false);
                          setActive(i);
                        }}
                        onClick={() => choose(r)}
                        className={`flex w-full items-start gap-2 rounded-[8px] px-2 py-1.5 text-left ${i === activeIndex ? (keyboard ? "bg-[var(--ql-surface-selected,var(--ql-surface-hover))]" : "bg-[var(--ql-surface-hover)]") : ""}`}
                      >
                        <span className="flex min-w-0 flex-1 flex-col">
                          <span className="t-body flex items-center gap-2">
                            <span className="truncate">{r.title}</span>
                            {linked && <span className="t-caption rounded-full border border-[var(--ql-border-subtle)] px-1.5">Synced</span>}
                          </span>
                          <span className="t-caption truncate text-[var(--ql-fg-secondary)]">{[createdCell(r.displayTs), r.local?.event_title, r.subtitle].filter(Boolean).join(" · ")}</span>
                          {trimmed && r.preview && <span className="t-caption truncate text-[var(--ql-fg-tertiary)]">{r.preview}</span>}
                        </span>
                        {trimmed && i < 9 && <kbd className="t-caption shrink-0 text-[var(--ql-fg-tertiary)]">{mac ? `⌘${i + 1}` : `Ctrl+${i + 1}`}</kbd>}
                      </button>
                    );
                  })}
                </section>
              ))}
              {hidden > 0 && (
                <button type="button" onClick={() => setShowAll(true)} className="t-label mx-2 my-1 rounded-full border border-[var(--ql-border-subtle)] px-3 py-1">
                  Show all {hidden} more {hidden === 1 ? "result" : "results"}
                </button>
              )}
            </>
          )}
        </div>
      </div>
    </div>
  );
}
