// An open person, company or series: its profile header and its cloud
// recordings (paired with their local copies), loaded page by page by the
// entity's filter through the browser's page cache, in the workspace
// recordings list with its filter chips. A series' menu opens its
// integrations; a person's company opens the company in place.

import { Check, MoreHorizontal } from "lucide-react";
import { useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { toast } from "sonner";
import { errorText } from "../shell/bridge";
import { readCloud } from "../shell/cloud-read";
import { joinUrl, webAppBase } from "../shell/cloud-links";
import { workspaceContext } from "../shell/workspace-context";
import { DropdownMenu, DropdownMenuContent, DropdownMenuItem, DropdownMenuTrigger } from "../ui/dropdown-menu";
import { emptyCounts, personItems, type DirectoryItem } from "./directory-model";
import { meetingDayText, PersonaPill } from "./directory-rows";
import { directoryRows } from "./directory-rules";
import { asUpcomingEvents } from "./home-model";
import { loadPeople, rememberPersonCount } from "./directory-view";
import { entityKey, entityPageKey, type CachedEntityPage as CachedPage } from "./entity-pages";
import { openWebUrl } from "./recording-entries";
import type { WorkspaceData } from "./use-workspace-data";
import { entityFilter } from "./workspace-chat-route";
import { asCloudRecordings, mergeRecordings, type CloudRecording, type RecordingEntry } from "./workspace-model";
import { RECORDINGS_PAGE_SIZE, WorkspaceRecordings, type RecordingActions } from "./workspace-recordings";

export interface OpenEntity {
  kind: DirectoryItem["kind"];
  id: string;
  name: string;
  /** The directory row it was opened from; a company's row carries its people. */
  item?: DirectoryItem & { people?: DirectoryItem[] };
  /** Recording ids a search result asked for: they sort first. */
  promoted?: string[];
}

/** One server page of an entity's recordings. */
export async function fetchEntityPage(kind: OpenEntity["kind"], id: string, page: number): Promise<CachedPage> {
  const filter = entityFilter(kind, id);
  const reply = await readCloud("list_quillory_recordings", { request: { context: workspaceContext(), page, pageSize: RECORDINGS_PAGE_SIZE, filter } });
  if (reply?.authenticated !== true) throw new Error("Sign in to load Quillory recordings");
  return {
    record: { cacheKey: entityPageKey(kind, id, page), folderId: null, filter, page, pageSize: RECORDINGS_PAGE_SIZE, hasMore: reply.hasMore === true, totalCount: typeof reply.totalCount === "number" ? reply.totalCount : null },
    recordings: asCloudRecordings(reply.recordings),
  };
}

interface Listing {
  recordings: CloudRecording[];
  pages: number;
  hasMore: boolean;
  total: number | null;
}

/** Pages 1 to n read in order, as one listing. */
function fromPages(pages: readonly CachedPage[]): Listing {
  const recordings: CloudRecording[] = [];
  for (const p of pages) for (const r of p.recordings) if (!recordings.some((x) => x.id === r.id)) recordings.push(r);
  const last = pages[pages.length - 1]!;
  return { recordings, pages: pages.length, hasMore: last.record.hasMore, total: last.record.totalCount ?? pages[0]!.record.totalCount };
}

export interface EntityPageProps {
  entity: OpenEntity;
  data: WorkspaceData;
  nextMeeting?: string | null;
  /** The rows' actions: open, ask, refresh, Collections. */
  actions?: RecordingActions;
  activeLocalId?: string | null;
  membershipBusy?: boolean;
  /** The search in force, and the list cut to its matches (server hits included). */
  searchText?: string | null;
  narrow?(entries: RecordingEntry[], cloud: readonly CloudRecording[]): RecordingEntry[];
  /** While a search is in force, its own next page. */
  searchPaging?: { hasMore?: boolean; onLoadMore(): Promise<void> } | null;
  /** Any change reads the entity's first page again from the service. */
  reloadSignal?: number;
  onOpenCompany?(id: string, name: string): void;
  onOpenPerson?(person: DirectoryItem): void;
  onIntegrations?(entity: OpenEntity): void;
  /** Whether a company or series is pinned to the sidebar; null when the dashboard keeps no sidebar favourites. */
  inSidebar?: boolean | null;
  onSidebarChange?(shown: boolean): void;
  /** The entity's recordings as loaded, for the chat's scope. */
  onEntries?(entries: RecordingEntry[]): void;
}

const PILL = "t-caption inline-flex items-center rounded-full border border-[var(--ql-border-subtle)] px-2";

function Property({ name, children }: { name: string; children: ReactNode }) {
  return (
    <div className="flex items-center gap-3">
      <span className="t-caption w-24 text-[var(--ql-fg-tertiary)]">{name}</span>
      <span className="t-body">{children}</span>
    </div>
  );
}

/** A company's listed people, by name: those of its directory row, else from the workspace's people list. */
function useCompanyPeople(entity: OpenEntity, generation: number): DirectoryItem[] {
  const given = entity.item?.people;
  const [loaded, setLoaded] = useState<DirectoryItem[]>([]);
  useEffect(() => {
    if (entity.kind !== "company" || given) return;
    let live = true;
    void loadPeople(() => {}).then(
      (found) => live && found !== "signed-out" && setLoaded(personItems(found, [], emptyCounts()).filter((p) => p.companyId === entity.id).sort((a, b) => a.name.localeCompare(b.name))),
      () => {},
    );
    return () => {
      live = false;
    };
  }, [entity.kind, entity.id, given, generation]);
  return given ?? loaded;
}

export function EntityPage({ entity, data, nextMeeting, actions, activeLocalId = null, membershipBusy, searchText = null, narrow, searchPaging, reloadSignal = 0, onOpenCompany, onOpenPerson, onIntegrations, onEntries, inSidebar = null, onSidebarChange }: EntityPageProps) {
  const companyPeople = useCompanyPeople(entity, data.generation);
  // A series' next meeting: its earliest upcoming event that has not started yet.
  const next = useMemo(() => {
    if (nextMeeting !== undefined || entity.kind !== "series") return nextMeeting ?? null;
    const now = Date.now();
    const at = directoryRows([{ ...(entity.item ?? { id: entity.id, kind: "series", name: entity.name, subtitle: "", email: null, domain: null, companyId: null, companyName: null, count: 0, countStatus: "exact", recordingIds: new Set() }) }], [], [], asUpcomingEvents(data.upcoming), now)[0]?.nextAt ?? null;
    return at === null ? null : meetingDayText(at, now);
  }, [nextMeeting, entity, data.upcoming]);
  const [listing, setListing] = useState<Listing | null>(() => {
    const kept = data.entityPages.get(entityPageKey(entity.kind, entity.id, 1));
    return kept ? fromPages([kept]) : null;
  });
  const shownReload = useRef(reloadSignal);
  const shownPages = useRef(1);
  shownPages.current = listing?.pages ?? 1;
  useEffect(() => {
    let live = true;
    const at = data.stamp();
    const generation = data.generation;
    // Opening the entity takes its first page from the cache; the refresh
    // button reads every page shown again, so the list stays on its page.
    const bypass = shownReload.current !== reloadSignal;
    shownReload.current = reloadSignal;
    const count = bypass ? shownPages.current : 1;
    const read = (n: number) => data.entityPages.load(entityPageKey(entity.kind, entity.id, n), () => fetchEntityPage(entity.kind, entity.id, n), bypass);
    void Promise.all(Array.from({ length: count }, (_, i) => read(i + 1))).then(
      (pages) => {
        if (!live || !data.isCurrent(at)) return;
        const page = pages[0]!;
        setListing(fromPages(pages));
        // A person's page lists all its recordings: their total is its count in the directory.
        if (entity.kind === "person" && page.record.totalCount !== null) rememberPersonCount(generation, entity.id, page.record.totalCount);
      },
      (e) => {
        if (!live || !data.isCurrent(at)) return;
        setListing((l) => l ?? { recordings: [], pages: 1, hasMore: false, total: null });
        toast.error(`Could not load ${entity.name}`, { description: errorText(e) });
      },
    );
    return () => {
      live = false;
    };
    // The data object changes every render; the entity, a reset and the reload signal say when to read.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [entity.kind, entity.id, entity.name, data.generation, reloadSignal]);

  // The entity's next server page, once; the page cache shares a read under way.
  const loadPage = async () => {
    const held = listing;
    if (!held?.hasMore) return;
    const n = held.pages + 1;
    const at = data.stamp();
    try {
      const page = await data.entityPages.load(entityPageKey(entity.kind, entity.id, n), () => fetchEntityPage(entity.kind, entity.id, n));
      if (!data.isCurrent(at)) return;
      setListing((l) => (l && l.pages === held.pages ? { recordings: [...l.recordings, ...page.recordings.filter((r) => !l.recordings.some((x) => x.id === r.id))], pages: n, hasMore: page.record.hasMore, total: page.record.totalCount ?? l.total } : l));
    } catch (e) {
      toast.error(`Could not load page ${n}`, { description: errorText(e) });
      throw e;
    }
  };

  // Every page read and all ids numeric: the chat's scope needs no listing of its own.
  const recordings = listing?.recordings ?? null;
  useEffect(() => {
    if (!listing || listing.hasMore || !listing.recordings.every((r) => /^\d+$/.test(r.id))) return;
    data.entityPages.setIds(entityKey(entity.kind, entity.id), listing.recordings.map((r) => r.id));
  }, [listing, data.entityPages, entity.kind, entity.id]);

  const merged = recordings ? mergeRecordings(data.locals, recordings, data.links).filter((e) => e.cloud !== null) : [];
  // A search's list is merged anew with the service's hits: only cloud recordings belong to the entity.
  const entries = narrow && searchText?.trim() ? narrow(merged, recordings ?? []).filter((e) => e.cloud !== null) : merged;
  const entriesKey = merged.map((e) => e.key).join(",");
  useEffect(() => onEntries?.(merged), [entriesKey]); // eslint-disable-line react-hooks/exhaustive-deps
  const total = listing?.total ?? null;

  const item = entity.item;
  const initials = entity.name.split(/\s+/).slice(0, 2).map((w) => w[0]?.toUpperCase() ?? "").join("") || "?";
  const kindName = entity.kind === "company" ? "Company" : "Series";
  return (
    <div data-view="EntityPage" data-entity={`${entity.kind}:${entity.id}`} className="flex flex-col">
      <section className="flex items-start gap-4 px-3 pb-4">
        <span aria-hidden className="t-title-lg inline-flex size-16 shrink-0 items-center justify-center rounded-full bg-[var(--ql-surface-hover-strong)]">
          {initials}
        </span>
        <div className="flex min-w-0 flex-1 flex-col gap-1">
          <h2 className="t-title-lg truncate">{entity.name}</h2>
          {entity.kind === "person" && (
            <>
              {item?.email && <Property name="Email">{item.email}</Property>}
              {item?.persona && (
                <Property name="Persona">
                  <PersonaPill persona={item.persona} />
                </Property>
              )}
              <Property name="Company">
                {item?.companyId && item.companyName ? (
                  <button type="button" aria-label={`Open ${item.companyName}`} className="inline-flex items-center gap-1" onClick={() => onOpenCompany?.(item.companyId!, item.companyName!)}>
                    <span className={PILL}>{item.companyName}</span>
                    {item.domain && <span className={PILL}>{item.domain}</span>}
                  </button>
                ) : (
                  <span className={PILL}>{item?.companyName ?? item?.domain ?? "No company"}</span>
                )}
              </Property>
            </>
          )}
          {entity.kind === "company" && (
            <>
              <Property name="Domain">{item?.domain ? <span className={PILL}>{item.domain}</span> : "—"}</Property>
              {companyPeople.length > 0 && (
                <Property name="People">
                  <span className="flex flex-wrap gap-1">
                    {companyPeople.map((p) => (
                      <button key={p.id} type="button" aria-label={`Open ${p.name}${p.email ? `, ${p.email}` : ""}`} onClick={() => onOpenPerson?.(p)} className={`${PILL} hover:bg-[var(--ql-surface-hover)]`}>
                        {p.name}
                      </button>
                    ))}
                  </span>
                </Property>
              )}
            </>
          )}
          {entity.kind === "series" && (
            <>
              <Property name="Type">Recurring meeting</Property>
              {next !== null && <Property name="Next meeting">{next}</Property>}
            </>
          )}
          <Property name="Recordings">{total ?? (recordings ? recordings.length : "…")}</Property>
        </div>
        {entity.kind === "person" ? (
          <button
            type="button"
            className="t-label rounded-full border border-[var(--ql-border-subtle)] px-3 py-1"
            onClick={() =>
              void webAppBase()
                .then((base) => openWebUrl(joinUrl(base, `/people/${encodeURIComponent(entity.id)}`)))
                .catch((e) => toast.error("Could not open this person in Quillory", { description: errorText(e) }))
            }
          >
            Open in Quillory
          </button>
        ) : (
          (onIntegrations || (inSidebar !== null && onSidebarChange)) && (
            <DropdownMenu>
              <DropdownMenuTrigger aria-label={`${kindName} actions`} className="inline-flex size-8 items-center justify-center rounded-full hover:bg-[var(--ql-surface-hover)]">
                <MoreHorizontal aria-hidden className="size-4" />
              </DropdownMenuTrigger>
              <DropdownMenuContent align="end">
                {inSidebar !== null && onSidebarChange && (
                  <DropdownMenuItem role="menuitemcheckbox" aria-checked={inSidebar} onSelect={() => onSidebarChange(!inSidebar)}>
                    <span aria-hidden className="inline-flex size-4 items-center justify-center rounded-[4px] border border-[var(--ql-border-subtle)]">
                      {inSidebar && <Check className="size-3" />}
                    </span>
                    Show in sidebar
                  </DropdownMenuItem>
                )}
                {onIntegrations && (
                  <DropdownMenuItem onSelect={() => onIntegrations(entity)}>
                    <span className="flex flex-col">
                      <span>Integrations</span>
                      <span className="t-caption text-[var(--ql-fg-tertiary)]">Open the workflow builder for this {entity.kind}</span>
                    </span>
                  </DropdownMenuItem>
                )}
              </DropdownMenuContent>
            </DropdownMenu>
          )
        )}
      </section>
      {recordings === null ? (
        <ul aria-label={`Loading recordings for ${entity.name}`} className="flex flex-col gap-2 p-3">
          {[0, 1, 2].map((i) => (
            <li key={i} className="h-10 animate-pulse rounded-[8px] bg-[var(--ql-surface-hover)]" />
          ))}
        </ul>
      ) : (
        <WorkspaceRecordings
          entries={entries}
          scope="entity"
          searchText={searchText}
          promoted={entity.promoted}
          activeLocalId={activeLocalId}
          localFolders={data.localFolders}
          collections={data.collections}
          membershipBusy={membershipBusy}
          selectionKey={`${entity.kind}:${entity.id}`}
          total={total ?? undefined}
          {...(searchPaging ?? { hasMore: listing?.hasMore, onLoadMore: loadPage })}
          {...actions}
        />
      )}
    </div>
  );
}
