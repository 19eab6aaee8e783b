// The browser's Upcoming section: every upcoming meeting of the snapshot
// as a card, with its bot switch and, when it has a web address, "Join".

import { Loader2 } from "lucide-react";
import { toast } from "sonner";
import { errorText } from "../shell/bridge";
import { joinUrl, webAppBase } from "../shell/cloud-links";
import { EmptyState } from "../ui/empty-state";
import { joinMeeting, useEventBot } from "./home-page";
import { asUpcomingEvents } from "./home-model";
import { openWebUrl } from "./recording-entries";
import type { WorkspaceData } from "./use-workspace-data";
import { parseCloudTime } from "./workspace-model";

const when = new Intl.DateTimeFormat(undefined, { weekday: "short", month: "short", day: "numeric", hour: "numeric", minute: "2-digit" });

export function UpcomingList({ data }: { data: Pick<WorkspaceData, "upcoming" | "refresh"> }) {
  const { toggling, toggleBot } = useEventBot(data);
  const events = asUpcomingEvents(data.upcoming);
  if (events.length === 0)
    return (
      <div className="flex flex-col items-center">
        <EmptyState title="No upcoming meetings" description="Connect Outlook or Google Calendar in Quillory. Meetings will appear here, ready for a bot or direct join." />
          <button
            type="button"
            className="t-label rounded-full border border-[var(--ql-border-subtle)] px-3 py-1"
            onClick={() =>
              void webAppBase()
                .then((base) => openWebUrl(joinUrl(base, "/settings/account/integrations")))
                .catch((e) => toast.error("Could not open calendar settings", { description: errorText(e) }))
            }
          >
            Connect calendar
          </button>
      </div>
    );
  return (
    <ul className="flex flex-col gap-2 px-3">
      {events.map((e) => {
        const start = parseCloudTime(e.startTime);
        const busy = toggling.has(e.id);
        const names = e.attendees.map((a) => a.name);
        return (
          <li key={e.id} data-event={e.id} className="flex items-center gap-3 rounded-[var(--ql-radius-xl)] border border-[var(--ql-border-subtle)] p-3">
            <span className="w-12 shrink-0 text-center">
              <span className="t-caption block text-[var(--ql-fg-secondary)]">{start === null ? "" : new Date(start).toLocaleDateString(undefined, { month: "short" })}</span>
              <span className="t-title-md block">{start === null ? "" : new Date(start).getDate()}</span>
            </span>
            <span className="min-w-0 flex-1">
              <span className="t-body-strong block truncate">{e.title}</span>
              <span className="t-caption block text-[var(--ql-fg-secondary)]">{start === null ? "Time unavailable" : when.format(new Date(start))}</span>
              {names.length > 0 && <span className="t-caption block truncate text-[var(--ql-fg-tertiary)]">{names.slice(0, 3).join(", ") + (names.length > 3 ? ` +${names.length - 3}` : "")}</span>}
            </span>
            <button type="button" aria-pressed={e.recordingEnabled} disabled={busy} onClick={() => void toggleBot(e)} className="t-label inline-flex items-center gap-1 rounded-full border border-[var(--ql-border-subtle)] px-3 py-1 disabled:opacity-40 aria-pressed:bg-[var(--ql-surface-hover)]">
              {busy && <Loader2 aria-hidden className="size-3 animate-spin" />}
              {e.recordingEnabled ? "Bot enabled" : "Send bot"}
            </button>
            {e.meetingUrl && (
              <button type="button" aria-label={`Join ${e.title}`} onClick={() => joinMeeting(e.meetingUrl)} className="t-label rounded-full border border-[var(--ql-border-subtle)] px-3 py-1">
                Join
              </button>
            )}
          </li>
        );
      })}
    </ul>
  );
}
