// An open person, company or series: its profile header and its cloud
// recordings (paired with their local copies), loaded by the entity's
// filter. A series' menu opens its integrations; a person's company opens
// the company in place.

import { Check, MoreHorizontal } from "lucide-react";
import { useEffect, useMemo, useState, type ReactNode } from "react";
import { toast } from "sonner";
import { errorText, invoke } from "../shell/bridge";
import { joinUrl, webAppBase } from "../shell/cloud-links";
import { workspaceContext } from "../shell/workspace-context";
import { DropdownMenu, DropdownMenuContent, DropdownMenuItem, DropdownMenuTrigger } from "../ui/dropdown-menu";
import { EmptyState } from "../ui/empty-state";
import { emptyCounts, personItems, type DirectoryItem } from "./directory-model";
import { meetingDayText, PersonaPill } from "./directory-rows";
import { directoryRows } from "./directory-rules";
import { asUpcomingEvents } from "./home-model";
import { loadPeople, rememberPersonCount } from "./directory-view";
import { EntryRows, openWebUrl } from "./recording-entries";
import type { WorkspaceData } from "./use-workspace-data";
import { entityFilter } from "./workspace-chat-route";
import { asCloudRecordings, mergeRecordings, type CloudRecording, type RecordingEntry } from "./workspace-model";

export interface OpenEntity {
  kind: DirectoryItem["kind"];
  id: string;
  name: string;
  /** The directory row it was opened from; a company's row carries its people. */
  item?: DirectoryItem & { people?: DirectoryItem[] };
}

export interface EntityPageProps {
  entity: OpenEntity;
  data: WorkspaceData;
  nextMeeting?: string | null;
  onLocalOpen?(id: string): void;
  /** Opens a recording only in the cloud on its page. */
  onCloudOpen?(entry: RecordingEntry): void;
  rowActions?(entry: RecordingEntry): ReactNode;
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

export function EntityPage({ entity, data, nextMeeting, onLocalOpen, onCloudOpen, rowActions, onOpenCompany, onOpenPerson, onIntegrations, onEntries, inSidebar = null, onSidebarChange }: EntityPageProps) {
  const companyPeople = useCompanyPeople(entity, data.generation);
  // A series' next meeting: its earliest upcoming event that has not started yet.
  const next = useMemo(() => {
    if (nextMeeting !== undefined || entity.kind !== "series") return nextMeeting ?? null;
    const now = Date.now();
    const at = directoryRows([{ ...(entity.item ?? { id: entity.id, kind: "series", name: entity.name, subtitle: "", email: null, domain: null, companyId: null, companyName: null, count: 0, countStatus: "exact", recordingIds: new Set() }) }], [], [], asUpcomingEvents(data.upcoming), now)[0]?.nextAt ?? null;
    return at === null ? null : meetingDayText(at, now);
  }, [nextMeeting, entity, data.upcoming]);
  const [recordings, setRecordings] = useState<CloudRecording[] | null>(null);
  const [total, setTotal] = useState<number | null>(null);
  useEffect(() => {
    let live = true;
    const generation = data.generation;
    setRecordings(null);
    invoke("list_quillory_recordings", { request: { context: workspaceContext(), page: 1, pageSize: 100, filter: entityFilter(entity.kind, entity.id) } })
      .then((reply) => {
        if (!live) return;
        if (!reply.authenticated) throw new Error("Sign in to load Quillory recordings");
        setRecordings(asCloudRecordings(reply.recordings));
        setTotal(typeof reply.totalCount === "number" ? reply.totalCount : null);
        // A person's page lists all its recordings: their total is its count in the directory.
        if (entity.kind === "person" && typeof reply.totalCount === "number") rememberPersonCount(generation, entity.id, reply.totalCount);
      })
      .catch((e) => {
        if (!live) return;
        setRecordings([]);
        toast.error(`Could not load recordings of ${entity.name}`, { description: errorText(e) });
      });
    return () => {
      live = false;
    };
  }, [entity.kind, entity.id, entity.name, data.generation]);

  const entries = recordings ? mergeRecordings(data.locals, recordings, data.links).filter((e) => e.cloud !== null) : [];
  const entriesKey = entries.map((e) => e.key).join(",");
  useEffect(() => onEntries?.(entries), [entriesKey]); // eslint-disable-line react-hooks/exhaustive-deps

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
        <p className="t-body p-3 text-[var(--ql-fg-secondary)]">Loading recordings of {entity.name}…</p>
      ) : entries.length === 0 ? (
        <EmptyState title="No recordings yet" />
      ) : (
        <EntryRows entries={entries} onLocalOpen={onLocalOpen} onCloudOpen={onCloudOpen} actions={rowActions} />
      )}
    </div>
  );
}
