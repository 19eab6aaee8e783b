// The People, Companies and Series sections of the workspace browser: the
// workspace's people list (every page, at most 100 of 50), the companies
// they and the loaded recordings name, and the recurring meetings, each row
// with its recording count. People's counts are asked for in one request;
// a count the service leaves out shows as a lower bound.

import { MoreHorizontal } from "lucide-react";
import { useEffect, useMemo, useRef, useState } from "react";
import { toast } from "sonner";
import { errorText, invoke, transport } from "../shell/bridge";
import { joinUrl, webAppBase } from "../shell/cloud-links";
import { workspaceContext } from "../shell/workspace-context";
import { DropdownMenu, DropdownMenuContent, DropdownMenuItem, DropdownMenuTrigger } from "../ui/dropdown-menu";
import { EmptyState } from "../ui/empty-state";
import { Tooltip } from "../ui/tooltip";
import { applyCountReply, companyItems, countText, countTooltip, emptyCounts, idsToCount, matchesSearch, personItems, seriesItems, type DirectoryItem, type PeopleCounts } from "./directory-model";
import { openWebUrl } from "./recording-entries";
import { entityFilter, listingIds } from "./workspace-chat-route";
import type { WorkspaceData } from "./use-workspace-data";

export type DirectorySection = "people" | "companies" | "series";
export const PEOPLE_PAGE_SIZE = 50;
export const PEOPLE_MAX_PAGES = 100;

type Rec = Record<string, unknown>;

/** Every page of the workspace's people, merged by id as they arrive. */
export async function loadPeople(onPage: (people: Rec[]) => void): Promise<Rec[] | "signed-out"> {
  const byId = new Map<string, Rec>();
  for (let page = 1; page <= PEOPLE_MAX_PAGES; page += 1) {
    const reply = (await invoke("list_quillory_people", { request: { context: workspaceContext(), search: null, page, pageSize: PEOPLE_PAGE_SIZE } })) as unknown as Rec | null;
    if (reply?.authenticated !== true) return "signed-out";
    for (const p of Array.isArray(reply.people) ? (reply.people as Rec[]) : []) if (p && (typeof p.id === "string" || typeof p.id === "number")) byId.set(String(p.id), p);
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

export function DirectoryView({ section, data, search = "", onOpen, onDiscovered }: DirectoryViewProps) {
  const [people, setPeople] = useState<Rec[] | null>(null);
  const [series, setSeries] = useState<Rec[] | null>(null);
  const [counts, setCounts] = useState<PeopleCounts>(emptyCounts);
  const [exact, setExact] = useState<ReadonlyMap<string, number>>(new Map());
  const [refreshing, setRefreshing] = useState<ReadonlySet<string>>(new Set());
  const generation = useRef(data.generation);
  generation.current = data.generation;

  useEffect(() => {
    setPeople(null);
    setSeries(null);
    setCounts(emptyCounts());
    setExact(new Map());
  }, [data.generation]);

  const needsPeople = section !== "series";
  useEffect(() => {
    if (data.state === "signed-out" || (needsPeople ? people !== null : series !== null)) return;
    const at = data.generation;
    if (needsPeople)
      void loadPeople((list) => at === generation.current && setPeople(list)).then(
        (found) => at === generation.current && setPeople(found === "signed-out" ? [] : found),
        () => at === generation.current && setPeople((p) => p ?? []),
      );
    else
      void invoke("list_quillory_series", { request: { context: workspaceContext() } }).then(
        (reply) => {
          const r = reply as unknown as Rec | null;
          if (at === generation.current) setSeries(r?.authenticated === true && Array.isArray(r.series) ? (r.series as Rec[]) : []);
        },
        (e) => {
          if (at !== generation.current) return;
          setSeries([]);
          toast.error("Could not load series", { description: errorText(e) });
        },
      );
  }, [section, needsPeople, people, series, data.state, data.generation]);

  useEffect(() => void (people && onDiscovered?.(companyItems(people, [], new Map()))), [people]); // eslint-disable-line react-hooks/exhaustive-deps
  useEffect(() => void (series && onDiscovered?.(seriesItems(series, new Map()))), [series]); // eslint-disable-line react-hooks/exhaustive-deps

  const items = useMemo(() => {
    if (section === "people") return personItems(people ?? [], data.cloud, counts);
    if (section === "companies") return companyItems(people ?? [], data.cloud, exact);
    return seriesItems(series ?? [], exact);
  }, [section, people, series, data.cloud, counts, exact]);

  // People's counts, once the list is in and the cloud answers.
  useEffect(() => {
    if (section !== "people" || people === null || (data.state !== "fresh" && data.state !== "stale")) return;
    const ids = idsToCount(items, counts);
    if (ids.length === 0) return;
    const at = data.generation;
    setCounts((c) => ({ ...c, fetching: new Set([...c.fetching, ...ids]) }));
    void invoke("get_quillory_people_recording_counts", { request: { context: workspaceContext(), personIds: ids } }).then(
      (reply) => at === generation.current && setCounts((c) => applyCountReply(c, ids, reply)),
      () => at === generation.current && setCounts((c) => applyCountReply(c, ids, null)),
    );
  }, [section, people, items, counts, data.state, data.generation]);

  const refresh = async (item: DirectoryItem) => {
    const noun = item.kind === "person" ? "person" : item.kind === "company" ? "company" : "series";
    setRefreshing((s) => new Set([...s, item.id]));
    try {
      if (item.kind === "person") {
        const reply = await invoke("get_quillory_people_recording_counts", { request: { context: workspaceContext(), personIds: [item.id] } });
        const next = applyCountReply(counts, [item.id], reply);
        if (!next.exact.has(item.id)) throw new Error("Quillory did not return this person");
        setCounts(next);
      } else {
        const filter = entityFilter(item.kind, item.id);
        const ids = await listingIds({ invoke: (c, a) => transport().invoke(c, a), context: () => workspaceContext() as unknown as Rec, current: () => true }, filter);
        setExact((m) => new Map([...m, [item.id, ids.length]]));
      }
      toast.success(`${noun === "person" ? "Person" : noun === "company" ? "Company" : "Series"} refreshed`);
    } catch (e) {
      toast.error(`Could not refresh this ${noun}`, { description: errorText(e) });
    } finally {
      setRefreshing((s) => new Set([...s].filter((id) => id !== item.id)));
    }
  };

  const label = LABELS[section];
  const loading = needsPeople ? people === null : series === null;
  const shown = items.filter((i) => matchesSearch(i, search));
  if (loading && shown.length === 0)
    return (
      <ul aria-label={`Loading ${label.toLowerCase()}`} className="flex flex-col gap-2 p-3">
        {[0, 1, 2].map((i) => (
          <li key={i} className="h-10 animate-pulse rounded-[8px] bg-[var(--ql-surface-hover)]" />
        ))}
      </ul>
    );
  if (shown.length === 0)
    return search.trim() ? <EmptyState title={`No ${label.toLowerCase()} found`} description="Try a different search." /> : <EmptyState title={`No ${label.toLowerCase()} found`} description={"These are organized automatically as your\nQuillory recordings sync."} />;

  return (
    <ul data-testid="directory-list" className="flex flex-col px-1">
      {shown.slice(0, 100).map((item) => {
        const status = refreshing.has(item.id) ? { ...item, countStatus: "loading" as const } : item;
        return (
          <li key={item.id} className="group flex items-center gap-3 rounded-[8px] px-2 py-1.5 hover:bg-[var(--ql-surface-hover)]">
            <button type="button" onClick={() => onOpen(item)} className="flex min-w-0 flex-1 items-center gap-3 text-left">
              <span aria-hidden className="t-label inline-flex size-8 shrink-0 items-center justify-center rounded-full bg-[var(--ql-surface-hover-strong)]">
                {item.name.split(/\s+/).slice(0, 2).map((w) => w[0]?.toUpperCase() ?? "").join("") || "?"}
              </span>
              <span className="min-w-0 flex-1">
                <span className="t-body-strong block truncate">{item.name}</span>
                <span className="t-caption block truncate text-[var(--ql-fg-secondary)]">
                  {[item.kind === "person" ? item.email : null, item.subtitle].filter(Boolean).join(" · ")}
                </span>
              </span>
              <Tooltip label={countTooltip(status)}>
                <span className="t-caption shrink-0 text-[var(--ql-fg-secondary)]">{countText(status)}</span>
              </Tooltip>
            </button>
            <DropdownMenu>
              <DropdownMenuTrigger aria-label={`Actions for ${item.name}`} className="inline-flex size-8 shrink-0 items-center justify-center rounded-full opacity-60 hover:opacity-100">
                <MoreHorizontal aria-hidden className="size-4" />
              </DropdownMenuTrigger>
              <DropdownMenuContent align="end">
                {item.kind === "person" && (
                  <DropdownMenuItem
                    onSelect={() =>
                      void webAppBase()
                        .then((base) => openWebUrl(joinUrl(base, `/people/${encodeURIComponent(item.id)}`)))
                        .catch((e) => toast.error("Could not open this person in Quillory", { description: errorText(e) }))
                    }
                  >
                    Open in Quillory
                  </DropdownMenuItem>
                )}
                <DropdownMenuItem onSelect={() => void refresh(item)}>Refresh</DropdownMenuItem>
              </DropdownMenuContent>
            </DropdownMenu>
          </li>
        );
      })}
    </ul>
  );
}
