// The People, Companies and Series sections of the workspace browser: the
// workspace's people list (every page, at most 100 of 50), the companies
// they and the loaded recordings name, and the recurring meetings, each row
// with its recording count. People's counts are asked for in one request;
// a count the service leaves out shows as a lower bound. The series are the
// browser's own (listed once per reset, again on its refresh button, their
// failure in its banner).

import { useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { toast } from "sonner";
import { errorText, invoke } from "../shell/bridge";
import { joinUrl, webAppBase } from "../shell/cloud-links";
import { workspaceContext, workspaceContextKey } from "../shell/workspace-context";
import { EmptyState } from "../ui/empty-state";
import { applyCountReply, companyItems, emptyCounts, idsToCount, matchesSearch, personItems, seriesItems, type DirectoryItem, type PeopleCounts } from "./directory-model";
import { DirectoryPager } from "./directory-pager";
import { DirectoryList, DirectoryTable, type RowActions } from "./directory-rows";
import { applyFilters, DEFAULT_SORT, DIRECTORY_PREFS, directoryRows, filterChoices, filtersSet, NO_FILTERS, nextSort, pageCount, pageRange, readColumns, readView, readWide, sortRows, writeColumns, writeView, writeWide, type DirectoryColumn, type DirectoryFilters, type DirectorySection, type DirectorySort, type SortField } from "./directory-rules";
import { DisplayMenu, FilterChips, FilterMenu } from "./directory-toolbar";
import { asUpcomingEvents } from "./home-model";
import { openWebUrl } from "./recording-entries";
import { entityFilter, listingIds } from "./workspace-chat-route";
import type { WorkspaceData } from "./use-workspace-data";
import { readCloud } from "../shell/cloud-read";

export type { DirectorySection };
export const PEOPLE_PAGE_SIZE = 50;
export const PEOPLE_MAX_PAGES = 100;
/** How long the search waits for the typing to pause before asking the service for people. */
export const PEOPLE_SEARCH_DELAY_MS = 250;

type Rec = Record<string, unknown>;

/** Every page of the workspace's people, merged by id as they arrive. */
export async function loadPeople(onPage: (people: Rec[]) => void): Promise<Rec[] | "signed-out"> {
  const byId = new Map<string, Rec>();
  for (let page = 1; page <= PEOPLE_MAX_PAGES; page += 1) {
    const reply = await readCloud("list_quillory_people", { request: { context: workspaceContext(), search: null, page, pageSize: PEOPLE_PAGE_SIZE } });
    if (reply?.authenticated !== true) return "signed-out";
    for (const p of reply.people) if (p.id) byId.set(p.id, { ...p });
    onPage([...byId.values()]);
    if (reply.hasMore !== true) break;
  }
  return [...byId.values()];
}

const LABELS: Record<DirectorySection, string> = { people: "People", companies: "Companies", series: "Series" };

export interface DirectoryViewProps {
  section: DirectorySection;
  data: WorkspaceData;
  search?: string;
  onOpen(item: DirectoryItem): void;
  /** Every company of the people loaded and every series, as they arrive. */
  onDiscovered?(items: DirectoryItem[]): void;
}

// What the directory has learned, kept while an entity page replaces the
// list so that coming back neither reloads nor recounts. It belongs to one
// context key and reset generation. Counts still being fetched are not
// kept: a request that answers after the list is gone is asked again.
interface DirectoryMemory {
  key: string;
  people: Rec[] | null;
  counts: PeopleCounts;
  exact: ReadonlyMap<string, number>;
}
let memory: DirectoryMemory | null = null;
const memoryKey = (generation: number) => `${workspaceContextKey()}#${generation}`;
const remembered = (generation: number) => (memory?.key === memoryKey(generation) ? memory : null);
const settledCounts = (c: PeopleCounts): PeopleCounts => ({ ...c, fetching: new Set() });

/** A person's exact count, learned where its recordings were listed in full. */
export function rememberPersonCount(generation: number, id: string, count: number): void {
  const held = remembered(generation) ?? { key: memoryKey(generation), people: null, counts: emptyCounts(), exact: new Map() };
  const unavailable = new Set(held.counts.unavailable);
  unavailable.delete(id);
  memory = { ...held, counts: { ...held.counts, exact: new Map([...held.counts.exact, [id, count]]), unavailable } };
}

export function DirectoryView({ section, data, search = "", onOpen, onDiscovered }: DirectoryViewProps) {
  const start = remembered(data.generation);
  const [people, setPeople] = useState<Rec[] | null>(start?.people ?? null);
  const series = data.series;
  const [counts, setCounts] = useState<PeopleCounts>(() => (start ? settledCounts(start.counts) : emptyCounts()));
  const [exact, setExact] = useState<ReadonlyMap<string, number>>(start?.exact ?? new Map());
  const [refreshing, setRefreshing] = useState<ReadonlySet<string>>(new Set());
  // Why the last read of the list failed. The part it read stays on screen,
  // and the next good refresh of the workspace, or Try again, reads it anew.
  const [failed, setFailed] = useState<{ people: boolean; text: string } | null>(null);
  const [round, setRound] = useState(0);
  const readRound = useRef(0);
  // People the service found for a search, beside those of the full list.
  const [found, setFound] = useState<Rec[]>([]);
  const peopleSearch = useRef(0);
  const generation = useRef(data.generation);
  generation.current = data.generation;

  const seenGeneration = useRef(data.generation);
  useEffect(() => {
    if (seenGeneration.current === data.generation) return;
    seenGeneration.current = data.generation;
    setPeople(null);
    setCounts(emptyCounts());
    setExact(new Map());
    setFailed(null);
    setFound([]);
  }, [data.generation]);
  const failedAt = useRef<number | null>(null);
  useEffect(() => {
    if (failed === null || data.snapshotAt === failedAt.current) return;
    failedAt.current = data.snapshotAt;
    setRound((r) => r + 1);
  }, [failed, data.snapshotAt]);
  useEffect(() => {
    memory = { key: memoryKey(data.generation), people, counts: settledCounts(counts), exact };
  }, [people, counts, exact, data.generation]);

  const needsPeople = section !== "series";
  const { loadSeries } = data;
  useEffect(() => {
    if (!needsPeople && data.state !== "signed-out") loadSeries(false);
  }, [needsPeople, data.state, data.generation, loadSeries]);
  useEffect(() => {
    const again = readRound.current !== round;
    if (!needsPeople || data.state === "signed-out" || (!again && people !== null)) return;
    readRound.current = round;
    const at = data.generation;
    const current = () => at === generation.current && readRound.current === round;
    const gaveUp = (what: string, e: unknown) => {
      if (!current()) return;
      const reason = errorText(e);
      setFailed({ people: needsPeople, text: `${what}. ${reason}` });
      failedAt.current = data.snapshotAt;
      toast.error(what, { description: reason });
    };
    void loadPeople((list) => current() && setPeople((shown) => (again && shown && list.length < shown.length ? shown : list))).then(
      (found) => {
        if (!current()) return;
        setPeople(found === "signed-out" ? [] : found);
        setFailed(null);
      },
      (e) => {
        if (!current()) return;
        setPeople((p) => p ?? []);
        gaveUp("Could not load every person", e);
      },
    );
    // `round` asks again; the others say whether the list is still wanted.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [section, needsPeople, people, data.state, data.generation, round]);

  // A search of People or Companies also asks the service, once the typing pauses.
  const query = search.trim();
  useEffect(() => {
    const mine = ++peopleSearch.current;
    if (!needsPeople || query.length < 2 || data.state === "signed-out") return;
    const at = data.generation;
    const timer = setTimeout(() => {
      void readCloud("list_quillory_people", { request: { context: workspaceContext(), search: query, page: 1, pageSize: PEOPLE_PAGE_SIZE } }).then(
        (reply) => {
          if (mine !== peopleSearch.current || at !== generation.current || reply?.authenticated !== true) return;
          const hits = (reply.people ?? []).map((p) => ({ ...p }));
          setFound((held) => [...held.filter((p) => !hits.some((h) => h.id === String(p.id))), ...hits]);
        },
        () => {},
      );
    }, PEOPLE_SEARCH_DELAY_MS);
    return () => clearTimeout(timer);
  }, [query, needsPeople, data.state, data.generation]);
  const known = useMemo(() => {
    if (found.length === 0) return people;
    const listed = new Set((people ?? []).map((p) => String(p.id)));
    return [...(people ?? []), ...found.filter((p) => !listed.has(String(p.id)))];
  }, [people, found]);

  useEffect(() => void (people && onDiscovered?.(companyItems(people, [], new Map()))), [people]); // eslint-disable-line react-hooks/exhaustive-deps
  useEffect(() => void (series && onDiscovered?.(seriesItems(series, new Map()))), [series]); // eslint-disable-line react-hooks/exhaustive-deps

  const items = useMemo(() => {
    if (section === "people") return personItems(known ?? [], data.cloud, counts);
    if (section === "companies") return companyItems(known ?? [], data.cloud, exact);
    return seriesItems(series ?? [], exact);
  }, [section, known, series, data.cloud, counts, exact]);

  // People's counts, once the list is in and the cloud answers.
  useEffect(() => {
    if (section !== "people" || people === null || (data.state !== "fresh" && data.state !== "stale")) return;
    const ids = idsToCount(items, counts);
    if (ids.length === 0) return;
    const at = data.generation;
    setCounts((c) => ({ ...c, fetching: new Set([...c.fetching, ...ids]) }));
    void readCloud("get_quillory_people_recording_counts", { request: { context: workspaceContext(), personIds: ids } }).then(
      (reply) => at === generation.current && setCounts((c) => applyCountReply(c, ids, reply)),
      () => at === generation.current && setCounts((c) => applyCountReply(c, ids, null)),
    );
  }, [section, people, items, counts, data.state, data.generation]);

  const refresh = async (item: DirectoryItem) => {
    const noun = item.kind === "person" ? "person" : item.kind === "company" ? "company" : "series";
    const at = data.generation;
    setRefreshing((s) => new Set([...s, item.id]));
    try {
      if (item.kind === "person") {
        // Its count and its listing, asked together: whichever finds it updates it.
        const [countReply, listed] = await Promise.all([
          readCloud("get_quillory_people_recording_counts", { request: { context: workspaceContext(), personIds: [item.id] } }).catch(() => null),
          readCloud("list_quillory_people", { request: { context: workspaceContext(), search: item.name, page: 1, pageSize: PEOPLE_PAGE_SIZE } }).catch(() => null),
        ]);
        const next = applyCountReply(counts, [item.id], countReply);
        const found = listed?.authenticated && Array.isArray(listed.people) ? listed.people.find((p) => p.id === item.id) : undefined;
        const person: Rec | undefined = found ? { ...found } : undefined;
        if (!next.exact.has(item.id) && !person) throw new Error("Quillory did not return this person");
        if (at !== generation.current) return;
        if (next.exact.has(item.id)) setCounts((c) => ({ ...c, exact: new Map([...c.exact, [item.id, next.exact.get(item.id)!]]) }));
        if (person) setPeople((list) => (list ?? []).map((p) => (String(p.id) === item.id ? person : p)));
      } else {
        const filter = entityFilter(item.kind, item.id);
        const ids = await listingIds({ invoke, context: workspaceContext, current: () => at === generation.current }, filter);
        if (at !== generation.current) return;
        setExact((m) => new Map([...m, [item.id, ids.length]]));
      }
      toast.success(`${noun === "person" ? "Person" : noun === "company" ? "Company" : "Series"} refreshed`);
    } catch (e) {
      toast.error(`Could not refresh this ${noun}`, { description: errorText(e) });
    } finally {
      setRefreshing((s) => new Set([...s].filter((id) => id !== item.id)));
    }
  };

  // ---- the section's view: its filters, order, display and page ----
  const [filters, setFilters] = useState<DirectoryFilters>(NO_FILTERS);
  const [sort, setSort] = useState<DirectorySort>(DEFAULT_SORT);
  const [view, setView] = useState(() => readView(section));
  const [wide, setWide] = useState(() => readWide(section));
  const [columns, setColumns] = useState(() => readColumns(section, "columns"));
  const [listProps, setListProps] = useState(() => readColumns(section, "listProps"));
  const [page, setPage] = useState(1);
  // Leaving a section clears its filters; each section keeps its own display.
  useEffect(() => {
    setFilters(NO_FILTERS);
    setSort(DEFAULT_SORT);
    setView(readView(section));
    setWide(readWide(section));
    setColumns(readColumns(section, "columns"));
    setListProps(readColumns(section, "listProps"));
  }, [section]);
  useEffect(() => setPage(1), [section, search, filters, sort]);

  const now = Date.now();
  const upcoming = useMemo(() => asUpcomingEvents(data.upcoming), [data.upcoming]);
  const personList = useMemo(() => (section === "companies" ? personItems(known ?? [], data.cloud, emptyCounts()) : []), [section, known, data.cloud]);
  const rows = useMemo(() => directoryRows(items, personList, data.cloud, upcoming, now), [items, personList, data.cloud, upcoming]); // eslint-disable-line react-hooks/exhaustive-deps
  const choices = useMemo(() => ({ companies: filterChoices(rows, "companies"), personas: filterChoices(rows, "personas"), domains: filterChoices(rows, "domains") }), [rows]);

  const label = LABELS[section];
  const failedHere = needsPeople ? failed?.text ?? null : null;
  const loading = needsPeople ? people === null : series === null;
  const shown = sortRows(applyFilters(rows, filters), sort).filter((i) => matchesSearch(i, search));
  const paged = section === "people";
  const range = pageRange(shown.length, page, "people");
  const visible = paged ? shown.slice(range.start, range.end) : shown;

  const onSort = (field: SortField) => setSort((s) => nextSort(section, s, field));
  const changeView = (v: "list" | "table") => (setView(v), writeView(section, v));
  const toggle = (c: DirectoryColumn) => {
    const [map, set, which] = view === "table" ? ([columns, setColumns, "columns"] as const) : ([listProps, setListProps, "listProps"] as const);
    const next = { ...map, [c]: map[c] === false };
    set(next);
    writeColumns(section, which, next);
  };
  const actions: RowActions = {
    onOpen: (row) => onOpen(row),
    onRefresh: (row) => void refresh(row),
    onOpenInQuillory: (row) =>
      void webAppBase()
        .then((base) => openWebUrl(joinUrl(base, `/people/${encodeURIComponent(row.id)}`)))
        .catch((e) => toast.error("Could not open this person in Quillory", { description: errorText(e) })),
    refreshing,
  };

  let body: ReactNode;
  if (loading && shown.length === 0)
    body = (
      <ul aria-label={`Loading ${label.toLowerCase()}`} className="flex flex-col gap-2 p-3">
        {[0, 1, 2].map((i) => (
          <li key={i} className="h-10 animate-pulse rounded-[8px] bg-[var(--ql-surface-hover)]" />
        ))}
      </ul>
    );
  else if (shown.length === 0 && (failedHere || (!needsPeople && data.seriesFailure)))
    body = <EmptyState title={`Could not load ${label.toLowerCase()}`} description="Try again in a moment." />;
  else if (shown.length === 0)
    body = search.trim() || filtersSet(filters) ? <EmptyState title={`No ${label.toLowerCase()} found`} description="Try a different search." /> : <EmptyState title={`No ${label.toLowerCase()} found`} description={"These are organized automatically as your\nQuillory recordings sync."} />;
  else if (view === "table") {
    const tableColumns = DIRECTORY_PREFS[section].all.map(([c]) => c).filter((c) => columns[c] !== false);
    body = <DirectoryTable section={section} rows={visible} columns={tableColumns} sort={sort} onSort={onSort} wide={wide} onWide={(w) => (setWide(w), writeWide(section, w))} now={now} actions={actions} />;
  } else body = <DirectoryList rows={visible} shown={listProps} now={now} actions={actions} />;

  return (
    <div data-view="DirectoryView" data-section={section} data-display={view} className="flex flex-col">
      <div role="toolbar" aria-label={`${label} view`} className="flex flex-wrap items-center gap-2 px-3 pb-2">
        <FilterChips filters={filters} onChange={setFilters} />
        <FilterMenu section={section} filters={filters} choices={choices} onChange={setFilters} />
        <span className="ml-auto">
          <DisplayMenu section={section} view={view} onView={changeView} sort={sort} onSort={onSort} shown={view === "table" ? columns : listProps} onToggle={toggle} />
        </span>
      </div>
      {failedHere && (
        <div role="alert" className="t-body mx-3 mb-2 flex items-center gap-2 rounded-[8px] bg-[var(--ql-surface-warn,var(--ql-surface-hover))] px-3 py-2">
          <span className="min-w-0 flex-1">{failedHere}</span>
          <button type="button" className="t-label underline" onClick={() => setRound((r) => r + 1)}>
            Try again
          </button>
        </div>
      )}
      {body}
      {paged && shown.length > 0 && <DirectoryPager page={Math.min(page, pageCount(shown.length))} pages={pageCount(shown.length)} noun="people" range={range.text} onPage={setPage} />}
    </div>
  );
}
