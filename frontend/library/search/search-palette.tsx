// SearchOverlay: the dashboard's search palette (Ctrl+K). It searches the
// local library through the core and, for a signed-in workspace, the local
// copy of the workspace's search catalogue, the workspace's live search and
// its people; ranks and merges what each source answered into one list
// grouped by kind; and opens a row with Enter, a click or Ctrl+1 … 9.
// The catalogue is kept up to date while the dashboard lives, open or not.

import { Building2, Calendar, FileText, Folder, Loader2, Search, Tag, User, Users, Video } from "lucide-react";
import { useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { errorText, invoke, type CommandReplies } from "../../shell/bridge";
import { SIGN_IN_REFUSED } from "../../shell/sign-in";
import { SignInAgainLink } from "../../shell/sign-in-again";
import { detectPlatform } from "../../shell/platform";
import { dayEnd, dayStart, dateChipValue, listChipValue, type DateRange, type FilterCondition, type TypeOption } from "../filters/filter-model";
import { FilterChip } from "../filters/filter-chip";
import { AddFilterMenu, CollectionPanel, TypePanel, ValuePanel, type CollectionOption } from "../filters/filter-panels";
import { asLocalRecording, createdCell, emptyFilters, filterPredicate, indexRecordings, meetingColor, noteExcerpt, speakersOf, titleHighlight, transcriptExcerpt, type ListFilters, type LocalRecording } from "../recordings/recording-model";
import { asCollections } from "../collections/local-collections";
import { useCloudSearchContext } from "./cloud-search-context";
import { catalogResult, groupResults, liveResult, localResult, mergeResults, passesCloudFilters, rankResults, searchTextOf, withPeople, type CloudFilters, type SearchResult } from "./search-model";

export const LOCAL_DEBOUNCE_MS = 40;
export const LIVE_DEBOUNCE_MS = 160;

/** A workspace result handed to the dashboard to open. */
export interface WorkspaceNavigation {
  kind: string;
  id: string;
  cloudId?: string;
  title: string;
  subtitle: string;
  avatarUrl?: string;
  publicId?: string;
  requestId: string;
}

export interface SearchOverlayProps {
  open: boolean;
  onOpenChange(open: boolean): void;
  onOpenRecording(recording: LocalRecording): void;
  onOpenWorkspaceResult?(target: WorkspaceNavigation): void;
  now?: () => Date;
}

export const PALETTE_TYPES: readonly TypeOption[] = [
  { key: "meeting", menuLabel: "Call recordings", chipLabel: "Recordings" },
  { key: "screen", menuLabel: "Screen recordings", chipLabel: "Screen recordings" },
  { key: "snippet", menuLabel: "Snippets", chipLabel: "Snippets" },
  { key: "folder", menuLabel: "Collections", chipLabel: "Collections" },
  { key: "company", menuLabel: "Companies", chipLabel: "Companies" },
  { key: "person", menuLabel: "People", chipLabel: "People" },
];

interface PaletteFilters extends Omit<ListFilters, "types"> {
  types: ReadonlySet<string>;
}

function initialFilters(): PaletteFilters {
  return { ...emptyFilters(), types: new Set(PALETTE_TYPES.map((t) => t.key)) };
}

function resultCountLine(n: number, query: string): string {
  return `${n} ${n === 1 ? "result" : "results"} for “${query}”`;
}

/** A result's date line: short weekday, short month and day (US English), with the year when not this year. */
export function resultDate(displayTs: string, now: Date): string {
  const t = Date.parse(displayTs);
  if (!Number.isFinite(t)) return "";
  const d = new Date(t);
  return d.toLocaleDateString("en-US", { weekday: "short", month: "short", day: "numeric", ...(d.getFullYear() !== now.getFullYear() ? { year: "numeric" } : {}) });
}

function initials(name: string): string {
  return name
    .split(/\s+/)
    .filter(Boolean)
    .slice(0, 2)
    .map((w) => w[0]?.toUpperCase() ?? "")
    .join("");
}

function Marked({ text, query }: { text: string; query: string }) {
  const hit = titleHighlight(text, query);
  if (!hit) return <>{text}</>;
  return (
    <>
      {text.slice(0, hit.start)}
      <mark className="rounded-[3px] bg-[var(--ql-highlight,rgba(255,214,10,0.35))] text-inherit">{text.slice(hit.start, hit.end)}</mark>
      {text.slice(hit.end)}
    </>
  );
}

/** A result's title, its hit marked, and its origin badge ("Synced", "Cloud") when it has one. */
function ResultTitle({ r, query, origin }: { r: SearchResult; query: string; origin: string | null }) {
  return (
    <span className="t-body flex items-center gap-2">
      <span className="truncate" data-result-title>
        <Marked text={r.title} query={query} />
      </span>
      {origin && <span className="t-caption shrink-0 rounded-full border border-[var(--ql-border-subtle)] px-1.5">{origin}</span>}
    </span>
  );
}

function highlightLine(h: { field: string; text: string }): string {
  const f = h.field.toLowerCase();
  const prefix = f.includes("note") ? "Note: " : f.includes("transcript") ? "Transcript: " : f.includes("summary") ? "Summary: " : "";
  return prefix + h.text;
}

function LocalRow({ r, query }: { r: SearchResult; query: string }) {
  const row = r.local!;
  const synced = r.sources.length > 1 || r.cloudId !== undefined;
  const speakers = speakersOf(row);
  const excerpts = query ? [noteExcerpt(row.notes, query), transcriptExcerpt(row.transcript, query)].filter(Boolean) : [];
  return (
    <span className="flex min-w-0 flex-1 flex-col">
      <ResultTitle r={r} query={query} origin={synced ? "Synced" : null} />
      <span className="t-caption flex min-w-0 items-center gap-1.5 truncate text-[var(--ql-fg-secondary)]">
        {createdCell(row.created_at) && <span>{createdCell(row.created_at)}</span>}
        {row.event_title && (
          <span className="inline-flex min-w-0 items-center gap-1">
            <span aria-hidden className="h-3 w-0.5 rounded-full" style={{ background: query ? "var(--ql-fg-tertiary)" : `var(--ql-meeting-pill-${meetingColor(row.event_title)}, currentColor)` }} />
            <span className="truncate">{row.event_title}</span>
          </span>
        )}
        <span className="truncate">{speakers.join(", ")}</span>
      </span>
      {row.tags.length > 0 && <span className="t-caption truncate text-[var(--ql-fg-tertiary)]">{row.tags.join(", ")}</span>}
      {excerpts.map((e) => (
        <span key={e} className="t-caption truncate text-[var(--ql-fg-tertiary)]">
          {e}
        </span>
      ))}
    </span>
  );
}

function KindArt({ r }: { r: SearchResult }) {
  if (r.imageUrl) return <img src={r.imageUrl} alt="" className="size-8 shrink-0 rounded-full object-cover" />;
  if (r.type === "person" || r.type === "company")
    return <span className="t-caption inline-flex size-8 shrink-0 items-center justify-center rounded-full bg-[var(--ql-surface-hover)]">{initials(r.title) || (r.type === "person" ? <User aria-hidden className="size-4" /> : <Building2 aria-hidden className="size-4" />)}</span>;
  const icon = r.type === "folder" ? <Folder aria-hidden className="size-4" /> : r.local && r.local.kind === "snippet" ? <FileText aria-hidden className="size-4" /> : <Video aria-hidden className="size-4" />;
  return <span className="inline-flex size-8 shrink-0 items-center justify-center rounded-[8px] bg-[var(--ql-surface-hover)] text-[var(--ql-fg-secondary)]">{icon}</span>;
}

function OtherRow({ r, query, now }: { r: SearchResult; query: string; now: Date }) {
  const callId = r.type === "recording" && r.sources.some((s) => s !== "local") ? (r.publicId ?? r.cloudId ?? r.id) : null;
  const lines = r.highlights.filter((h) => h.text.trim()).slice(0, 2).map(highlightLine);
  const second = r.type === "folder" && r.itemCount !== undefined ? `${r.itemCount} ${r.itemCount === 1 ? "call" : "calls"}` : [resultDate(r.displayTs, now), r.subtitle].filter(Boolean).join(" · ");
  return (
    <span className="flex min-w-0 flex-1 flex-col">
      <ResultTitle r={r} query={query} origin={r.type === "recording" ? (r.local ? "Synced" : "Cloud") : null} />
      {second && <span className="t-caption truncate text-[var(--ql-fg-secondary)]">{second}</span>}
      {callId && (
        <span className="t-caption truncate text-[var(--ql-fg-tertiary)]" title={`Quillory Call ID ${callId}`}>
          Quillory Call ID {callId}
        </span>
      )}
      {(lines.length > 0 ? lines : r.preview ? [r.preview] : []).map((line) => (
        <span key={line} className="t-caption truncate text-[var(--ql-fg-tertiary)]">
          {line}
        </span>
      ))}
    </span>
  );
}

/** Why the live workspace search failed: alone in the list, or above the matches found without it. */
function LiveSearchFailed({ failure, inline = false }: { failure: string; inline?: boolean }) {
  return (
    <div role="alert" data-testid="live-search-failed" className={inline ? "mx-2 mb-2 flex flex-wrap items-baseline gap-x-1 rounded-[8px] bg-[var(--ql-surface-hover)] px-2 py-1.5" : "flex flex-col items-center gap-1"}>
      <p className={inline ? "t-label" : "t-title-md"}>Quillory could not be searched</p>
      <p className={inline ? "t-caption text-[var(--ql-fg-secondary)]" : "t-body-sm text-[var(--ql-fg-secondary)]"}>{failure}</p>
      <SignInAgainLink failure={failure} className="t-label underline" />
    </div>
  );
}

export function SearchOverlay({ open, onOpenChange, onOpenRecording, onOpenWorkspaceResult, now = () => new Date() }: SearchOverlayProps) {
  const mac = detectPlatform() === "macos";
  const cloudState = useCloudSearchContext();
  const { cloud, links } = cloudState;
  const [query, setQuery] = useState("");
  const [filters, setFilters] = useState<PaletteFilters>(initialFilters);
  const [local, setLocal] = useState<LocalRecording[]>([]);
  const [catalog, setCatalog] = useState<SearchResult[]>([]);
  const [live, setLive] = useState<SearchResult[]>([]);
  const [people, setPeople] = useState<CommandReplies["list_quillory_people"]["people"] | null>(null);
  const [liveRunning, setLiveRunning] = useState(false);
  // Why the live workspace search failed, in the user's words: no answer is
  // not "no matches".
  const [liveFailure, setLiveFailure] = useState<string | null>(null);
  const [folders, setFolders] = useState<CollectionOption[]>([]);
  const [active, setActive] = useState(0);
  const [keyboard, setKeyboard] = useState(false);
  const [showAll, setShowAll] = useState(false);
  const seq = useRef({ local: 0, catalog: 0, live: 0, people: 0 });

  // Opening starts afresh.
  useEffect(() => {
    if (!open) return;
    setQuery("");
    setFilters(initialFilters());
    setActive(0);
    setShowAll(false);
    invoke("list_recording_folders")
      .then((reply) => setFolders([{ id: "__main_recordings__", name: "Recordings" }, ...asCollections(reply).map((c) => ({ id: c.id, name: c.name }))]))
      .catch(() => setFolders([]));
  }, [open]);

  const searchText = searchTextOf(query);

  // Local source: 40 ms after a change of a non-empty text, at once for an empty one; newest reply only.
  useEffect(() => {
    if (!open) return;
    const mine = ++seq.current.local;
    const run = () =>
      invoke("search_all_recordings", { query: searchText, limit: 100 })
        .then((reply) => mine === seq.current.local && setLocal((Array.isArray(reply) ? reply : []).map(asLocalRecording).filter((r): r is LocalRecording => r !== null)))
        .catch(() => mine === seq.current.local && setLocal([]));
    if (!searchText) {
      void run();
      return;
    }
    const timer = setTimeout(() => void run(), LOCAL_DEBOUNCE_MS);
    return () => clearTimeout(timer);
  }, [open, searchText]);

  // The catalogue's local copy: when the context is ready, on each query, after each sync.
  useEffect(() => {
    const mine = ++seq.current.catalog;
    if (!open || !cloud) {
      setCatalog([]);
      return;
    }
    invoke("search_cloud_search_catalog", { request: { context: cloud.context, userId: cloud.userId, query: searchText, limit: 100 } })
      .then((reply) => mine === seq.current.catalog && setCatalog(reply.map(catalogResult).filter((r): r is SearchResult => r !== null)))
      .catch(() => mine === seq.current.catalog && setCatalog([]));
  }, [open, cloud, searchText, cloudState.syncRevision]);

  // The live workspace search and the people, online only.
  useEffect(() => {
    const liveSeq = ++seq.current.live;
    const peopleSeq = ++seq.current.people;
    setLive([]);
    setPeople(null);
    setLiveRunning(false);
    setLiveFailure(null);
    if (!open || !cloud || cloud.access !== "online") return;
    const wantLive = searchText.length >= 2;
    const wantPeople = searchText.length > 0 || query.trim().length === 0;
    const go = () => {
      if (wantLive) {
        setLiveRunning(true);
        invoke("search_quillory_workspace", { request: { context: cloud.context, query: searchText, types: ["recording", "person", "company", "folder"], limit: 50 } })
          .then((reply) => {
            if (liveSeq !== seq.current.live) return;
            setLive(reply.authenticated ? reply.results.map(liveResult).filter((x): x is SearchResult => x !== null) : []);
            setLiveFailure(reply.authenticated ? null : SIGN_IN_REFUSED);
          })
          .catch((error) => {
            if (liveSeq !== seq.current.live) return;
            console.warn("[SearchOverlay] The workspace search failed", error);
            setLive([]);
            setLiveFailure(errorText(error));
          })
          .finally(() => liveSeq === seq.current.live && setLiveRunning(false));
      }
      if (wantPeople)
        invoke("list_quillory_people", { request: { context: cloud.context, search: searchText, page: 1, pageSize: searchText ? 20 : 50 } })
          .then((reply) => {
            if (peopleSeq !== seq.current.people) return;
            setPeople(reply.authenticated ? reply.people : null);
          })
          .catch(() => peopleSeq === seq.current.people && setPeople(null));
    };
    if (!searchText) {
      go();
      return;
    }
    const timer = setTimeout(go, LIVE_DEBOUNCE_MS);
    return () => clearTimeout(timer);
  }, [open, cloud, searchText, query]);

  // The cloud sources belong to one context: a new one drops them.
  useEffect(() => {
    setCatalog([]);
    setLive([]);
    setPeople(null);
  }, [cloud?.key]);

  const nowDate = now();
  const results = useMemo(() => {
    const f = filters;
    const listFilters: ListFilters = { ...f, types: f.types as ListFilters["types"] };
    const pass = filterPredicate(listFilters, "", new Set());
    const localRows = indexRecordings(local).filter(pass).map((i) => i.row);
    const localResults = rankResults(localRows.map((r) => localResult(r, query, links.get(r.id) ?? [])), query, nowDate);
    const chosenFolder = f.folderId ? (folders.find((c) => c.id === f.folderId)?.name ?? null) : null;
    const cloudFilters: CloudFilters = {
      types: f.types,
      collectionName: chosenFolder,
      meetings: f.meetings,
      speakers: f.speakers,
      tags: f.tags,
      date: f.date ? { start: dayStart(f.date.start), end: dayEnd(f.date.end) } : null,
    };
    const cloudResults = [...catalog, ...withPeople(live, people, searchText)].filter((r) => passesCloudFilters(r, cloudFilters));
    return mergeResults([...rankResults(cloudResults, query, nowDate), ...localResults], links, nowDate);
    // `nowDate` changes every render; the clock matters only with the inputs.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [local, catalog, live, people, query, searchText, filters, links, folders]);
  const { groups, hidden } = useMemo(() => groupResults(results, showAll), [results, showAll]);
  const flat = useMemo(() => groups.flatMap((g) => g.rows), [groups]);
  const localIds = useMemo(() => new Map(local.map((r) => [r.id, r])), [local]);

  useEffect(() => setActive(0), [query, filters]);
  const activeIndex = Math.min(active, Math.max(0, flat.length - 1));

  const choose = (r: SearchResult | undefined) => {
    if (!r) return;
    const localRow = r.type === "recording" ? localIds.get(r.navigationId) : undefined;
    if (localRow) onOpenRecording(localRow);
    else
      onOpenWorkspaceResult?.({
        kind: r.type,
        id: r.navigationId,
        cloudId: r.cloudId,
        title: r.title,
        subtitle: r.subtitle,
        avatarUrl: r.imageUrl,
        publicId: r.publicId,
        requestId: globalThis.crypto?.randomUUID?.() ?? `${Date.now()}-${Math.random()}`,
      });
    onOpenChange(false);
  };

  // The choosable filter values come from the local recordings loaded.
  const indexed = useMemo(() => indexRecordings(local), [local]);
  const meetings = useMemo(() => [...new Set(local.map((r) => r.event_title).filter((t): t is string => !!t))], [local]);
  const speakerValues = useMemo(() => [...new Set(indexed.flatMap((i) => i.speakers))].sort((a, b) => a.localeCompare(b)), [indexed]);
  const tagValues = useMemo(() => [...new Set(local.flatMap((r) => r.tags))].sort((a, b) => a.localeCompare(b)), [local]);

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

  const setCondition = (key: "typeCondition" | "meetingCondition" | "speakerCondition" | "tagCondition" | "dateCondition") => (c: FilterCondition) => setFilters((f) => ({ ...f, [key]: c }));
  const valuePanel = (kind: "meetings" | "speakers" | "tags", values: string[]) => <ValuePanel kind={kind} values={values} chosen={filters[kind]} onChange={(chosen) => setFilters((f) => ({ ...f, [kind]: chosen }))} />;
  const typePanel = <TypePanel types={PALETTE_TYPES} chosen={filters.types} onChange={(types) => setFilters((f) => ({ ...f, types }))} />;
  const chips: ReactNode[] = [];
  const allTypes = PALETTE_TYPES.every((t) => filters.types.has(t.key));
  if (!allTypes) {
    const labels = PALETTE_TYPES.filter((t) => filters.types.has(t.key)).map((t) => t.chipLabel);
    chips.push(<FilterChip key="type" name={labels.length === 1 ? "Type" : "Types"} value={labels.join(", ")} condition={filters.typeCondition} onConditionChange={setCondition("typeCondition")} hasValue onClear={() => setFilters((f) => ({ ...f, types: initialFilters().types }))} panel={typePanel} />);
  }
  if (filters.folderId)
    chips.push(<FilterChip key="collection" name="Collection" value={folders.find((c) => c.id === filters.folderId)?.name ?? null} condition={filters.folderCondition} onConditionChange={(c) => setFilters((f) => ({ ...f, folderCondition: c }))} hasValue onClear={() => setFilters((f) => ({ ...f, folderId: null }))} panel={<CollectionPanel collections={folders} chosen={filters.folderId} onChange={(id) => setFilters((f) => ({ ...f, folderId: id }))} />} />);
  const listChip = (key: "meetings" | "speakers" | "tags", one: string, many: string, icon: ReactNode, cond: "meetingCondition" | "speakerCondition" | "tagCondition", values: string[]) => {
    const chosen = [...filters[key]];
    if (chosen.length === 0) return;
    const v = listChipValue(chosen);
    chips.push(<FilterChip key={key} icon={icon} name={chosen.length > 1 ? many : one} value={v.text} more={v.more} plural={chosen.length > 1} condition={filters[cond]} onConditionChange={setCondition(cond)} hasValue onClear={() => setFilters((f) => ({ ...f, [key]: new Set() }))} panel={valuePanel(key, values)} />);
  };
  listChip("meetings", "Meeting", "Meetings", <Video aria-hidden className="size-3.5" />, "meetingCondition", meetings);
  listChip("speakers", "Speakers", "Speakers", <Users aria-hidden className="size-3.5" />, "speakerCondition", speakerValues);
  listChip("tags", "Tag", "Tags", <Tag aria-hidden className="size-3.5" />, "tagCondition", tagValues);
  if (filters.date)
    chips.push(<FilterChip key="date" icon={<Calendar aria-hidden className="size-3.5" />} name="Date" value={dateChipValue(filters.date)} condition={filters.dateCondition} onConditionChange={setCondition("dateCondition")} hasValue onClear={() => setFilters((f) => ({ ...f, date: null }))} panel={null} />);

  const spinner = cloudState.syncing ? "Updating your Quillory index…" : liveRunning ? "Searching Quillory…" : null;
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
          {spinner && <Loader2 aria-label={spinner} role="status" className="size-4 animate-spin text-[var(--ql-fg-tertiary)]" />}
          <kbd className="t-caption text-[var(--ql-fg-tertiary)]">ESC</kbd>
        </div>
        <div className="flex flex-wrap items-center gap-2 border-b border-[var(--ql-border-subtle)] px-4 py-2">
          {chips}
          <AddFilterMenu
            compact={chips.length > 0}
            entries={{
              type: typePanel,
              date: { value: filters.date, onChange: (date: DateRange | null) => setFilters((f) => ({ ...f, date })) },
              collection: <CollectionPanel collections={folders} chosen={filters.folderId} onChange={(id) => setFilters((f) => ({ ...f, folderId: id }))} />,
              meetings: valuePanel("meetings", meetings),
              speakers: valuePanel("speakers", speakerValues),
              tags: valuePanel("tags", tagValues),
            }}
          />
        </div>
        {cloudState.problem && (
          <p role="status" data-testid="cloud-search-problem" className="t-caption border-b border-[var(--ql-border-subtle)] px-4 py-1.5 text-[var(--ql-fg-destructive,#e5484d)]">
            Quillory results are unavailable: {cloudState.problem}
            <SignInAgainLink failure={cloudState.problem} className="t-label underline" />
          </p>
        )}
        <div className="min-h-0 flex-1 overflow-y-auto p-2">
          {flat.length === 0 ? (
            <div className="flex flex-col items-center gap-1 py-10 text-center">
              {trimmed ? (
                liveRunning ? (
                  <p className="t-body-sm text-[var(--ql-fg-secondary)]">Searching Quillory…</p>
                ) : liveFailure ? (
                  <LiveSearchFailed failure={liveFailure} />
                ) : (
                  <>
                    <p className="t-title-md">No matches</p>
                    <p className="t-body-sm text-[var(--ql-fg-secondary)]">Try a title, person, company, or Collection</p>
                  </>
                )
              ) : (
                <p className="t-body-sm text-[var(--ql-fg-secondary)]">{cloudState.syncing ? "Updating your Quillory index…" : "Create a recording to get started"}</p>
              )}
            </div>
          ) : (
            <>
              {/* The matches below are the library's and the cached index's only. */}
              {liveFailure && <LiveSearchFailed failure={liveFailure} inline />}
              {trimmed && <p className="t-caption px-2 pb-1 text-[var(--ql-fg-secondary)]">{resultCountLine(results.length, trimmed)}</p>}
              {groups.map((group) => {
                const heading = group.name === "Meetings" && !trimmed ? "Recent meetings" : group.name;
                return (
                  <section key={group.name} aria-label={heading}>
                    <h3 className="t-label px-2 pt-2 pb-1 text-[var(--ql-fg-secondary)]">{heading}</h3>
                    {group.rows.map((r) => {
                      index += 1;
                      const i = index;
                      const isLocal = r.type === "recording" && r.local !== undefined && localIds.has(r.navigationId);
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
                          <KindArt r={r} />
                          {isLocal ? <LocalRow r={r} query={trimmed} /> : <OtherRow r={r} query={trimmed} now={nowDate} />}
                          {trimmed && i < 9 && <kbd className="t-caption shrink-0 text-[var(--ql-fg-tertiary)]">{mac ? `⌘${i + 1}` : `Ctrl+${i + 1}`}</kbd>}
                        </button>
                      );
                    })}
                  </section>
                );
              })}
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
