// The browser's Upcoming section: every upcoming meeting of the snapshot
// with its start.

import { EmptyState } from "../ui/empty-state";
import { parseCloudTime } from "./workspace-model";

const text = (v: unknown) => (typeof v === "string" ? v : typeof v === "number" ? String(v) : "");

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
