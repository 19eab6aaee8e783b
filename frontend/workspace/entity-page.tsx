// An open person, company or series: its profile header and its cloud
// recordings (paired with their local copies), loaded by the entity's
// filter. A series' menu opens its integrations; a person's company opens
// the company in place.

import { Check, MoreHorizontal } from "lucide-react";
import { useEffect, useState, type ReactNode } from "react";
import { toast } from "sonner";
import { errorText, invoke } from "../shell/bridge";
import { joinUrl, webAppBase } from "../shell/cloud-links";
import { workspaceContext } from "../shell/workspace-context";
import { DropdownMenu, DropdownMenuContent, DropdownMenuItem, DropdownMenuTrigger } from "../ui/dropdown-menu";
import { EmptyState } from "../ui/empty-state";
import type { DirectoryItem } from "./directory-model";
import { EntryRows, openWebUrl } from "./recording-entries";
import type { WorkspaceData } from "./use-workspace-data";
import { entityFilter } from "./workspace-chat-route";
import { asCloudRecordings, mergeRecordings, type CloudRecording, type RecordingEntry } from "./workspace-model";

export interface OpenEntity {
  kind: DirectoryItem["kind"];
  id: string;
  name: string;
  item?: DirectoryItem;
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
  onIntegrations?(entity: OpenEntity): void;
  /** A company's or series' place in the sidebar ("Show in sidebar"), when the dashboard keeps one. */
  inSidebar?: boolean;
  onSidebarChange?(on: boolean): void;
  /** The entity's recordings as loaded, for the chat's scope. */
  onEntries?(entries: RecordingEntry[]): void;
}

function Property({ name, children }: { name: string; children: ReactNode }) {
  return (
    <div className="flex items-center gap-3">
      <span className="t-caption w-24 text-[var(--ql-fg-tertiary)]">{name}</span>
      <span className="t-body">{children}</span>
    </div>
  );
}

export function EntityPage({ entity, data, nextMeeting, onLocalOpen, onCloudOpen, rowActions, onOpenCompany, onIntegrations, inSidebar = false, onSidebarChange, onEntries }: EntityPageProps) {
  const [recordings, setRecordings] = useState<CloudRecording[] | null>(null);
  const [total, setTotal] = useState<number | null>(null);
  useEffect(() => {
    let live = true;
    setRecordings(null);
    invoke("list_quillory_recordings", { request: { context: workspaceContext(), page: 1, pageSize: 100, filter: entityFilter(entity.kind, entity.id) } })
      .then((reply) => {
        const r = reply as unknown as Record<string, unknown> | null;
        if (!live) return;
        if (r?.authenticated !== true) throw new Error("Sign in to load Quillory recordings");
        setRecordings(asCloudRecordings(r.recordings));
        setTotal(typeof r.totalCount === "number" ? r.totalCount : null);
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
              <Property name="Company">
                {item?.companyId && item.companyName ? (
                  <button type="button" className="rounded-full border border-[var(--ql-border-subtle)] px-2" onClick={() => onOpenCompany?.(item.companyId!, item.companyName!)}>
                    {item.companyName}
                    {item.domain ? ` · ${item.domain}` : ""}
                  </button>
                ) : (
                  item?.companyName ?? "No company"
                )}
              </Property>
            </>
          )}
          {entity.kind === "company" && <Property name="Domain">{item?.domain ?? "—"}</Property>}
          {entity.kind === "series" && (
            <>
              <Property name="Type">Recurring meeting</Property>
              {nextMeeting && <Property name="Next meeting">{nextMeeting}</Property>}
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
          (onIntegrations || onSidebarChange) && (
            <DropdownMenu>
              <DropdownMenuTrigger aria-label={`${kindName} actions`} className="inline-flex size-8 items-center justify-center rounded-full hover:bg-[var(--ql-surface-hover)]">
                <MoreHorizontal aria-hidden className="size-4" />
              </DropdownMenuTrigger>
              <DropdownMenuContent align="end">
                {onSidebarChange && (
                  <DropdownMenuItem role="menuitemcheckbox" aria-checked={inSidebar} onSelect={() => onSidebarChange(!inSidebar)}>
                    <Check aria-hidden className={`size-4 ${inSidebar ? "" : "invisible"}`} />
                    Show in sidebar
                  </DropdownMenuItem>
                )}
                {onIntegrations && <DropdownMenuItem onSelect={() => onIntegrations(entity)}>
                  <span className="flex flex-col">
                    <span>Integrations</span>
                    <span className="t-caption text-[var(--ql-fg-tertiary)]">Open the workflow builder for this {entity.kind}</span>
                  </span>
                </DropdownMenuItem>}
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
