// The workspace browser's home page, "Coming up": the next meetings of the
// user's cloud calendar, each with its bot switch and its quick actions
// (open the meeting's recording, record it here, join it), and the newest
// recordings grouped by day. Matching an event to a recording is retried
// every 30 seconds, as recordings of a meeting appear while it runs.

import { Loader2, RefreshCw } from "lucide-react";
import { useEffect, useLayoutEffect, useMemo, useRef, useState, type ReactNode, type RefObject } from "react";
import { toast } from "sonner";
import { emit, errorText, invoke } from "../shell/bridge";
import { joinUrl, webAppBase } from "../shell/cloud-links";
import { workspaceContext } from "../shell/workspace-context";
import { Switch } from "../ui/switch";
import { Tooltip } from "../ui/tooltip";
import { asUpcomingEvents, isLive, joinable, matchEvent, timeBadge, type UpcomingEvent } from "./home-model";
import { openWebUrl } from "./recording-entries";
import type { WorkspaceData } from "./use-workspace-data";
import { asCloudRecordings, parseCloudTime, type RecordingEntry } from "./workspace-model";
import { WorkspaceRecordings, type RecordingActions } from "./workspace-recordings";
import { isReadyEntry, orderEntries } from "./workspace-recordings-model";
import type { HostedCollection } from "./hosted-collections";
import type { LocalCollection } from "../library/collections/local-collections";
import { NO_WORKSPACE_BANNER } from "./cloud-refresh";
import { needsSignInAgain } from "../shell/sign-in";
import { SignInAgainLink } from "../shell/sign-in-again";

export const HOME_EVENTS = 5;
export const HOME_RECENT = 18;
const TICK_MS = 30_000;
/** From this width of the content column on, an empty calendar shows what a day of meetings looks like. */
export const SAMPLE_MIN_WIDTH = 640;

const SAMPLE_MEETINGS: readonly { title: string; time: string; recurring?: boolean }[] = [
  { title: "Teamwide morning alignment", time: "9:00 AM → 10:00 AM" },
  { title: "Project progress preview", time: "10:00 AM → 11:00 AM", recurring: true },
  { title: "Quarterly strategy update", time: "2:30 PM → 3:30 PM" },
];

/** The width of `ref`'s element, measured on mount and whenever it resizes. */
function useWidth(ref: RefObject<HTMLElement | null>): number {
  const [width, setWidth] = useState(0);
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    setWidth(el.clientWidth);
    if (typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(() => setWidth(el.clientWidth));
    observer.observe(el);
    return () => observer.disconnect();
  }, [ref]);
  return width;
}

export interface CalendarEventRecord {
  id: string;
  title: string;
  startTime: number;
  endTime: number;
  isAllDay: false;
  calendarName: "Quillory";
  meetingUrl: string | null;
  attendees: { name: string }[];
}

export interface HomePageProps {
  data: WorkspaceData;
  entries: readonly RecordingEntry[];
  status: string;
  device: string;
  activeLocalRecordingId: string | null;
  recordingActive: boolean;
  onLocalOpen?(id: string): void;
  /** Opens a recording only in the cloud on its page. */
  onCloudOpen?(entry: RecordingEntry): void;
  onStartRecording?(event: CalendarEventRecord): void;
  onOpenRecent?(): void;
  /** "Start recording" of an empty recent list: a local recording of a meeting. */
  onStartLocal?(): void;
  /** The recent rows' actions, as in the recordings list. */
  actions?: RecordingActions;
  collections?: readonly HostedCollection[];
  localFolders?: readonly LocalCollection[];
  membershipBusy?: boolean;
}

const openAccount = () => void emit("open-settings-modal", { tab: "account", settingId: "quillory-account" });
const openPage = (path: string, failure: string) =>
  void webAppBase()
    .then((base) => openWebUrl(joinUrl(base, path)))
    .catch((e) => toast.error(failure, { description: errorText(e) }));

const dayKey = (ms: number) => new Date(ms).toDateString();
const timeOf = (ms: number | null) => (ms === null ? "" : new Date(ms).toLocaleTimeString(undefined, { hour: "numeric", minute: "2-digit" }));

function dayPill(ms: number, now: number): string | null {
  if (dayKey(ms) === dayKey(now)) return "Today";
  if (dayKey(ms) === dayKey(now + 86_400_000)) return "Tomorrow";
  return null;
}

function DayCard({ ms, now, children }: { ms: number; now: number; children: ReactNode }) {
  const d = new Date(ms);
  const pill = dayPill(ms, now);
  return (
    <div className="flex gap-3 rounded-[var(--ql-radius-xl)] border border-[var(--ql-border-subtle)] p-3">
      <div className="w-14 shrink-0 text-center">
        <p className="t-title-lg">{d.getDate()}</p>
        <p className="t-caption text-[var(--ql-fg-secondary)]">{d.toLocaleDateString(undefined, { month: "short" })} · {d.toLocaleDateString(undefined, { weekday: "short" })}</p>
        {pill && <span className="t-caption mt-1 inline-block rounded-full bg-[var(--ql-surface-hover)] px-2">{pill}</span>}
      </div>
      <ul className="flex min-w-0 flex-1 flex-col gap-1">{children}</ul>
    </div>
  );
}

/** The bot switch of calendar events: one change per event at a time, the events reloaded after each. */
export function useEventBot(data: Pick<WorkspaceData, "refresh">) {
  const [toggling, setToggling] = useState<ReadonlySet<string>>(new Set());
  const toggleBot = async (e: UpcomingEvent) => {
    if (toggling.has(e.id)) return;
    setToggling((s) => new Set([...s, e.id]));
    try {
      const reply = await invoke("toggle_quillory_event_bot", { request: { context: workspaceContext(), eventId: e.id } });
      if (reply?.authenticated !== true || reply.success !== true) throw new Error(typeof reply?.message === "string" && reply.message ? reply.message : "Quillory could not change the bot");
      data.refresh(false);
      toast.success(e.recordingEnabled ? "Bot removed from this meeting" : "Bot will join this meeting");
    } catch (error) {
      toast.error("Could not update the meeting bot", { description: errorText(error) });
    } finally {
      setToggling((s) => new Set([...s].filter((id) => id !== e.id)));
    }
  };
  return { toggling, toggleBot };
}

/** Opens a meeting's address in the browser, only when it is a web page. */
export function joinMeeting(url: string | null): void {
  if (!joinable(url)) return void toast.error("Could not open meeting link", { description: "This link is not a web address" });
  invoke("open_url", { url }).catch((error) => toast.error("Could not open meeting link", { description: errorText(error) }));
}

export function HomePage(props: HomePageProps) {
  const { data, entries, device } = props;
  const signedOut = data.state === "signed-out";
  const [now, setNow] = useState(() => Date.now());
  const [checking, setChecking] = useState(false);
  const [fetched, setFetched] = useState<RecordingEntry[]>([]);
  const { toggling, toggleBot } = useEventBot(data);
  const column = useRef<HTMLDivElement>(null);
  const columnWidth = useWidth(column);

  useEffect(() => {
    const timer = setInterval(() => setNow(Date.now()), TICK_MS);
    return () => clearInterval(timer);
  }, []);

  const events = useMemo(() => asUpcomingEvents(data.upcoming), [data.upcoming]);
  const shown = events.slice(0, HOME_EVENTS);
  const shownKey = shown.map((e) => e.id).join(",");

  // The recordings of the shown events, asked of the service at once and every 30 seconds.
  useEffect(() => {
    if (signedOut || shown.length === 0) return;
    let live = true;
    let running = false;
    const round = async () => {
      if (running || document.hidden) return;
      running = true;
      const found = await Promise.all(
        shown.map((e) =>
          invoke("list_quillory_recordings", { request: { context: workspaceContext(), page: 1, pageSize: 100, filter: { calendarEventId: e.id } } }).then(
            (reply) => asCloudRecordings(reply.recordings),
            () => [],
          ),
        ),
      );
      running = false;
      if (live) setFetched(found.flat().map((c) => ({ key: `cloud:${c.publicId || c.id}`, local: null, cloud: c, cloudRecordingIds: [c.id], origin: "cloud", syncStatus: null })));
    };
    setFetched([]);
    void round();
    const timer = setInterval(() => void round(), TICK_MS);
    return () => {
      live = false;
      clearInterval(timer);
    };
    // The round depends only on which events show.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [shownKey, signedOut]);

  const known = useMemo(() => [...fetched.filter((f) => !entries.some((e) => e.cloud?.id === f.cloud?.id)), ...entries], [fetched, entries]);
  const open = (entry: RecordingEntry) => {
    if (entry.local) return props.onLocalOpen?.(entry.local.id);
    openPage(`/recordings/${entry.cloud?.publicId || entry.cloud?.id}`, "Could not open recording");
  };

  const record = async (e: UpcomingEvent) => {
    setChecking(true);
    try {
      const reply = await invoke("list_quillory_recordings", { request: { context: workspaceContext(), page: 1, pageSize: 100, filter: { calendarEventId: e.id } } });
      if (reply?.authenticated !== true) throw new Error("Sign in to check this meeting\u2019s recording.");
      const cards = asCloudRecordings(reply.recordings).map((c): RecordingEntry => ({ key: `cloud:${c.publicId || c.id}`, local: null, cloud: c, cloudRecordingIds: [c.id], origin: "cloud", syncStatus: null }));
      const match = matchEvent(e, [...cards, ...known]);
      if (match) return open(match);
      const local = await invoke("get_recording_by_event", { eventId: e.id });
      if (local && !local.is_archived) return props.onLocalOpen?.(local.id);
      props.onStartRecording?.({
        id: e.id,
        title: e.title,
        startTime: parseCloudTime(e.startTime) ?? now,
        endTime: parseCloudTime(e.endTime) ?? now,
        isAllDay: false,
        calendarName: "Quillory",
        meetingUrl: e.meetingUrl,
        attendees: e.attendees.map((a) => ({ name: a.name })),
      });
    } catch (error) {
      toast.error("Could not check for an existing recording", { description: errorText(error) });
    } finally {
      setChecking(false);
    }
  };

  const row = (e: UpcomingEvent, today: boolean) => {
    const start = parseCloudTime(e.startTime);
    const end = parseCloudTime(e.endTime);
    const badge = timeBadge(e, now);
    const match = matchEvent(e, known);
    const live = isLive(e, now);
    const names = e.attendees.map((a) => a.name);
    return (
      <li key={e.id} data-event={e.id} className="group flex items-center gap-2 rounded-[8px] px-2 py-1.5 hover:bg-[var(--ql-surface-hover)]">
        <button type="button" aria-label={`Open call ${e.title}`} className="min-w-0 flex-1 text-left" onClick={() => match && open(match)}>
          <span className="flex items-center gap-1">
            {badge && <span className="t-caption rounded-full bg-[var(--ql-surface-brand)] px-1.5 text-white">{badge}</span>}
            {e.isRecurring && <span className="t-caption rounded-full border border-[var(--ql-border-subtle)] px-1.5">Recurring</span>}
            <span className="t-body-strong truncate">{e.title}</span>
          </span>
          <span className="t-caption block text-[var(--ql-fg-secondary)]">
            {timeOf(start)} → {timeOf(end)}
            {names.length > 0 && (
              <span title={names.slice(0, 8).join(", ")}>
                {" · "}
                {names.slice(0, 2).join(", ")}
                {names.length > 2 ? ` +${names.length - 2}` : ""}
              </span>
            )}
          </span>
        </button>
        <Tooltip label={e.recordingEnabled ? "A bot will join and record this meeting" : "Send a bot to join and record this meeting"}>
          <span className="t-caption flex items-center gap-1">
            {toggling.has(e.id) ? <Loader2 aria-hidden className="size-3 animate-spin" /> : "Bot"}
            <Switch aria-label={`Meeting bot for ${e.title}`} checked={e.recordingEnabled} disabled={toggling.has(e.id)} onCheckedChange={() => void toggleBot(e)} />
          </span>
        </Tooltip>
        <span className={`flex items-center gap-1 ${today ? "" : "opacity-0 group-hover:opacity-100 focus-within:opacity-100"}`}>
          {match ? (
            <button type="button" aria-label={`Open recording for ${e.title}`} className="t-label rounded-full border border-[var(--ql-border-subtle)] px-2 py-0.5" onClick={() => open(match)}>
              Open
            </button>
          ) : (
            props.onStartRecording && (
              <Tooltip label={props.recordingActive ? "Stop the current recording to record this meeting" : `Record on this ${device}`}>
                <button type="button" aria-label={`Record ${e.title}`} disabled={props.recordingActive || checking} className={`t-label rounded-full px-2 py-0.5 disabled:opacity-40 ${live ? "bg-[var(--ql-surface-brand)] text-white" : "border border-[var(--ql-border-subtle)]"}`} onClick={() => void record(e)}>
                  Record
                </button>
              </Tooltip>
            )
          )}
          {e.meetingUrl && (
            <button
              type="button"
              aria-label={`Join ${e.title}`}
              className="t-label rounded-full border border-[var(--ql-border-subtle)] px-2 py-0.5"
              onClick={() => joinMeeting(e.meetingUrl)}
            >
              Join
            </button>
          )}
        </span>
      </li>
    );
  };

  // The shown events by day; an empty today card first when nothing is today.
  const days = new Map<string, { ms: number; events: UpcomingEvent[] }>();
  for (const e of shown) {
    const ms = parseCloudTime(e.startTime) ?? now;
    const held = days.get(dayKey(ms)) ?? { ms, events: [] };
    held.events.push(e);
    days.set(dayKey(ms), held);
  }
  // The newest ready recordings, the one being made now first.
  const active = props.activeLocalRecordingId;
  const recent = orderEntries(
    entries.filter((e) => (active !== null && e.local?.id === active) || isReadyEntry(e, now)),
    { field: "created", descending: true },
    { activeLocalId: active, now },
  ).slice(0, HOME_RECENT);

  return (
    <div data-view="HomePage" className="flex min-h-0 flex-1 flex-col">
      <header data-drag-region className="flex items-center gap-2 px-3 pt-12 pb-2">
        <h1 className="t-title-lg">Coming up</h1>
        <span data-testid="status-pill" className="t-caption rounded-full border border-[var(--ql-border-subtle)] px-2 py-0.5 text-[var(--ql-fg-secondary)]">
          {events.length > HOME_EVENTS ? `Showing ${HOME_EVENTS} of ${events.length} · ` : ""}
          {props.status}
        </span>
        <button type="button" title="Refresh Home" aria-label="Refresh Home" disabled={data.refreshing} onClick={() => (data.loadLocal(), data.refresh(true))} className="inline-flex size-8 items-center justify-center rounded-full hover:bg-[var(--ql-surface-hover)] disabled:opacity-40">
          <RefreshCw aria-hidden className={`size-4 ${data.refreshing ? "animate-spin" : ""}`} />
        </button>
        <span className="ml-auto flex items-center gap-1">
          <button type="button" onClick={() => openPage("/settings/org/members/invite", "Could not open team invites")} className="t-label rounded-full px-3 py-1 hover:bg-[var(--ql-surface-hover)]">
            Invite
          </button>
        </span>
      </header>
      <div ref={column} className="min-h-0 flex-1 overflow-y-auto px-3 pb-24">
        {/* Without a chosen workspace the page's banner asks for one; the cloud is not down. */}
        {data.state === "unavailable" && data.banner !== NO_WORKSPACE_BANNER && (
          <div role="alert" className="t-body mb-3 flex items-center gap-2 rounded-[8px] bg-[var(--ql-surface-hover)] px-3 py-2">
            {/* A sign-in the cloud refused is no outage: it says so, and the way on is to sign in again. */}
            <span className="flex-1">
              {needsSignInAgain(data.banner) ? data.banner : "Quillory is temporarily unavailable."} Your recordings on this {device} are still here.
            </span>
            <SignInAgainLink failure={data.banner} className="t-label underline" />
            <button type="button" className="t-label underline" onClick={() => data.refresh(true)}>
              Try again
            </button>
          </div>
        )}
        <section aria-label="Upcoming meetings" className="mb-5">
          <p className="t-title-md mb-2">Upcoming meetings{events.length > HOME_EVENTS ? ` · Showing ${HOME_EVENTS} of ${events.length}` : ""}</p>
          {shown.length === 0 ? (
            <div className="flex gap-3">
            <div className="min-w-0 flex-1 rounded-[var(--ql-radius-xl)] border border-[var(--ql-border-subtle)] p-4">
              {signedOut ? (
                <>
                  <p className="t-body-strong">Connect your Quillory calendar</p>
                  <p className="t-body text-[var(--ql-fg-secondary)]">Sign in to connect Google or Outlook calendars and add meeting bots.</p>
                  <button type="button" className="t-label mt-2 rounded-full border border-[var(--ql-border-subtle)] px-3 py-1" onClick={openAccount}>
                    Sign in to Quillory
                  </button>
                </>
              ) : data.state === "loading" ? (
                <>
                  <p className="t-body-strong">Loading your calendars</p>
                  <p className="t-body text-[var(--ql-fg-secondary)]">Upcoming Google and Outlook events will appear here in a moment.</p>
                </>
              ) : (
                <>
                  <p className="t-body-strong">Your calendar is clear</p>
                  <p className="t-body text-[var(--ql-fg-secondary)]">Connect or manage your Quillory calendar to see upcoming calls here.</p>
                  <button type="button" className="t-label mt-2 rounded-full border border-[var(--ql-border-subtle)] px-3 py-1" onClick={() => openPage("/settings/account/integrations", "Could not open calendar settings")}>
                    Calendar settings
                  </button>
                </>
              )}
            </div>
            {columnWidth >= SAMPLE_MIN_WIDTH && (
              // What a day of meetings will look like: no real events, so hidden from screen readers.
              <ul data-testid="calendar-sample" aria-hidden="true" className="flex min-w-0 flex-1 flex-col gap-1 rounded-[var(--ql-radius-xl)] border border-dashed border-[var(--ql-border-subtle)] p-3 opacity-50">
                {SAMPLE_MEETINGS.map((m) => (
                  <li key={m.title} className="px-2 py-1.5">
                    <span className="flex items-center gap-1">
                      {m.recurring && <span className="t-caption rounded-full border border-[var(--ql-border-subtle)] px-1.5">Recurring</span>}
                      <span className="t-body-strong truncate">{m.title}</span>
                    </span>
                    <span className="t-caption block text-[var(--ql-fg-secondary)]">{m.time}</span>
                  </li>
                ))}
              </ul>
            )}
            </div>
          ) : (
            <div className="flex flex-col gap-2">
              {![...days.keys()].includes(dayKey(now)) && (
                <DayCard ms={now} now={now}>
                  <li className="t-body px-2 py-1.5 text-[var(--ql-fg-secondary)]">No upcoming meetings today</li>
                </DayCard>
              )}
              {[...days.values()].map((d) => (
                <DayCard key={d.ms} ms={d.ms} now={now}>
                  {d.events.map((e) => row(e, dayKey(d.ms) === dayKey(now)))}
                </DayCard>
              ))}
            </div>
          )}
        </section>
        <section aria-label="Recent recordings">
          <div className="mb-1 flex items-center">
            <p className="t-title-md">Recent recordings</p>
            {props.onOpenRecent && (
              <button type="button" className="t-label ml-auto rounded-full px-3 py-1 hover:bg-[var(--ql-surface-hover)]" onClick={props.onOpenRecent}>
                See all
              </button>
            )}
          </div>
          {data.localLoading && recent.length === 0 ? (
            <ul aria-label="Loading recent recordings" className="flex flex-col gap-2 p-3">
              {[0, 1, 2, 3].map((i) => (
                <li key={i} className="h-10 animate-pulse rounded-[8px] bg-[var(--ql-surface-hover)]" />
              ))}
            </ul>
          ) : recent.length === 0 && data.localFailure ? (
            <div className="rounded-[var(--ql-radius-xl)] border border-[var(--ql-border-subtle)] p-4">
              <p className="t-body-strong">Unable to load recordings</p>
              <p className="t-body text-[var(--ql-fg-secondary)]">{data.localFailure}</p>
            </div>
          ) : recent.length === 0 ? (
            <div className="rounded-[var(--ql-radius-xl)] border border-[var(--ql-border-subtle)] p-4">
              <p className="t-body-strong">No recordings yet</p>
              <p className="t-body text-[var(--ql-fg-secondary)]">Start a local recording or sign in to pull in your Quillory history.</p>
              {props.onStartLocal && (
                <Tooltip label={props.recordingActive ? "Stop the current recording to start another" : `Record on this ${device}`}>
                  <button type="button" disabled={props.recordingActive} className="t-label mt-2 rounded-full border border-[var(--ql-border-subtle)] px-3 py-1 disabled:opacity-40" onClick={props.onStartLocal}>
                    Start recording
                  </button>
                </Tooltip>
              )}
            </div>
          ) : (
            <WorkspaceRecordings
              entries={recent}
              scope="home"
              now={now}
              activeLocalId={props.activeLocalRecordingId}
              localFolders={props.localFolders}
              collections={props.collections}
              membershipBusy={props.membershipBusy}
              selectionKey={`home:${data.generation}`}
              onLocalOpen={props.onLocalOpen}
              onCloudOpen={props.onCloudOpen}
              {...props.actions}
            />
          )}
          {props.onOpenRecent && recent.length > 0 && (
            <button type="button" className="t-label mt-2 rounded-full px-3 py-1 hover:bg-[var(--ql-surface-hover)]" onClick={props.onOpenRecent}>
              Show all recent recordings
            </button>
          )}
        </section>
      </div>
    </div>
  );
}
