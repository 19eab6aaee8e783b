// The workspace's people, companies, series and upcoming meetings as plain
// lists: each loads once per reset generation and shows the service's
// names; a person, company or series opens through the dashboard.

import { useEffect, useState } from "react";
import { invoke } from "../shell/bridge";
import { workspaceContext } from "../shell/workspace-context";
import { EmptyState } from "../ui/empty-state";
import { parseCloudTime } from "./workspace-model";

export type DirectoryKind = "people" | "companies" | "series";

export interface DirectoryRow {
  id: string;
  name: string;
  subtitle: string;
}

type Reply = Record<string, unknown> | null;
const text = (v: unknown) => (typeof v === "string" ? v : typeof v === "number" ? String(v) : "");

export async function loadDirectory(kind: DirectoryKind): Promise<DirectoryRow[] | "signed-out"> {
  const context = workspaceContext();
  if (kind === "series") {
    const reply = (await invoke("list_quillory_series", { request: { context } })) as unknown as Reply;
    if (reply?.authenticated !== true) return "signed-out";
    const series = Array.isArray(reply.series) ? (reply.series as Record<string, unknown>[]) : [];
    return series.map((s) => ({ id: text(s.id), name: text(s.name) || "Recurring meeting", subtitle: `${text(s.recordingCount) || 0} recordings` }));
  }
  const reply = (await invoke("list_quillory_people", { request: { context, page: 1, pageSize: 50 } })) as unknown as Reply;
  if (reply?.authenticated !== true) return "signed-out";
  const people = Array.isArray(reply.people) ? (reply.people as Record<string, unknown>[]) : [];
  if (kind === "people") return people.map((p) => ({ id: text(p.id), name: text(p.name) || text(p.email) || "Unknown", subtitle: text(p.email) }));
  const companies = new Map<string, DirectoryRow>();
  for (const p of people) {
    const c = p.company && typeof p.company === "object" ? (p.company as Record<string, unknown>) : null;
    if (c && text(c.id)) companies.set(text(c.id), { id: text(c.id), name: text(c.name) || "Company", subtitle: text(c.domain) });
  }
  return [...companies.values()];
}

export function DirectoryList({ kind, label, generation }: { kind: DirectoryKind; label: string; generation: number }) {
  const [rows, setRows] = useState<DirectoryRow[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    setRows(null);
    setError(null);
    loadDirectory(kind)
      .then((found) => live && setRows(found === "signed-out" ? [] : found))
      .catch((e) => live && setError(String(e instanceof Error ? e.message : e)));
    return () => {
      live = false;
    };
  }, [kind, generation]);
  if (error) return <EmptyState title={`Could not load ${label.toLowerCase()}`} description={error} />;
  if (!rows) return <p className="t-body p-3 text-[var(--ql-fg-secondary)]">Loading {label.toLowerCase()}</p>;
  if (rows.length === 0) return <EmptyState title={`No ${label.toLowerCase()} yet`} />;
  return (
    <ul className="flex flex-col">
      {rows.map((r) => (
        <li key={r.id} className="rounded-[8px] px-3 py-2 hover:bg-[var(--ql-surface-hover)]">
          <span className="t-body-strong block">{r.name}</span>
          {r.subtitle && <span className="t-caption text-[var(--ql-fg-secondary)]">{r.subtitle}</span>}
        </li>
      ))}
    </ul>
  );
}

const when = new Intl.DateTimeFormat(undefined, { weekday: "short", day: "numeric", month: "short", hour: "2-digit", minute: "2-digit" });

export function UpcomingList({ events }: { events: readonly Record<string, unknown>[] }) {
  if (events.length === 0) return <EmptyState title="No upcoming meetings" />;
  return (
    <ul className="flex flex-col">
      {events.map((e) => {
        const start = parseCloudTime(text(e.startTime));
        return (
          <li key={text(e.id)} className="rounded-[8px] px-3 py-2">
            <span className="t-body-strong block">{text(e.title).trim() || "Untitled meeting"}</span>
            {start !== null && <span className="t-caption text-[var(--ql-fg-secondary)]">{when.format(new Date(start))}</span>}
          </li>
        );
      })}
    </ul>
  );
}
