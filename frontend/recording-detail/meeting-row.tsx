// The detail page's calendar meeting: the "Meeting" row with its picker,
// the suggested calendar match, and splitting or merging the recording.

import { Check, Loader2 } from "lucide-react";
import { useCallback, useEffect, useRef, useState } from "react";
import { toast } from "sonner";
import type { LocalRecording } from "../library/recordings/recording-model";
import { asLocalRecording } from "../library/recordings/recording-model";
import { trackEvent } from "../shell/analytics";
import { errorText, invoke } from "../shell/bridge";
import { readKey } from "../shell/storage";
import { workspaceContext } from "../shell/workspace-context";
import { DropdownMenu, DropdownMenuContent, DropdownMenuItem, DropdownMenuLabel, DropdownMenuSeparator, DropdownMenuSub, DropdownMenuSubContent, DropdownMenuSubTrigger, DropdownMenuTrigger } from "../ui/dropdown-menu";
import { Tooltip } from "../ui/tooltip";
import { bestSuggestion, cloudEvent, distanceToSpan, localEvent, meetingColour, nextMergeCandidate, pastMeetings, pickerSections, type CalendarEvent, type MergeSuggestion } from "./meeting-link";

const DAY_MS = 86_400_000;
export const CANDIDATE_RELOAD_MS = 30_000;

const shortDate = (ms: number) => new Date(ms).toLocaleString(undefined, { month: "short", day: "numeric", hour: "numeric", minute: "2-digit" });
const time = (ms: number) => new Date(ms).toLocaleTimeString("en-US", { hour: "numeric", minute: "2-digit", hour12: true });
const day = (ms: number) => new Date(ms).toLocaleDateString("en-GB", { day: "numeric", month: "short" });

export function ColourBar({ title }: { title: string }) {
  return <span aria-hidden data-colour={meetingColour(title)} className="inline-block h-4 w-1 shrink-0 rounded-full" style={{ background: `var(--ql-meeting-${meetingColour(title)}, var(--ql-fg-brand,#7c5cff))` }} />;
}

/** Reads pages of the Quillory calendar between `start` and `end` (ISO). */
async function cloudMeetings(start: string, end: string, pageSize: number, maxPages: number): Promise<CalendarEvent[]> {
  const context = workspaceContext();
  if (!context.workspaceId.trim()) return [];
  const out: CalendarEvent[] = [];
  const seenPages: string[] = [];
  for (let page = 1; page <= maxPages; page++) {
    const answer = await invoke("list_quillory_upcoming_events", { request: { context, start, end, page, pageSize } });
    if (!answer.authenticated) return [];
    const events = answer.events ?? [];
    const ids = events.map((e) => e.id).join(",");
    if (answer.hasMore === true && seenPages.includes(ids)) throw new Error("Quillory calendar pagination did not advance");
    seenPages.push(ids);
    for (const raw of events) {
      const e = cloudEvent(raw);
      if (e && !out.some((x) => x.id === e.id)) out.push(e);
    }
    if (answer?.hasMore !== true) break;
  }
  return out;
}

function span(recording: LocalRecording): [number, number] {
  const created = Date.parse(recording.created_at);
  const s = Number.isFinite(created) ? created : Date.now();
  return [s, s + (recording.duration ?? 0) * 1000];
}

export interface MeetingLinks {
  suggestion: MergeSuggestion | null;
  dismiss(): void;
  link(event: CalendarEvent, kind: "manual" | "suggestion"): void;
  linking: boolean;
}

export function useMeetingLinks(recording: LocalRecording, live: boolean, onRecordingUpdate: (r: LocalRecording) => void) {
  const id = recording.id;
  const snippet = recording.kind === "snippet";
  const [candidates, setCandidates] = useState<{ event: CalendarEvent; reason: string }[]>([]);
  const [past, setPast] = useState<CalendarEvent[]>([]);
  const [cloud, setCloud] = useState<CalendarEvent[]>([]);
  const [loadedOnce, setLoadedOnce] = useState(false);
  const [loadingLists, setLoadingLists] = useState(0);
  const [suggestion, setSuggestion] = useState<MergeSuggestion | null>(null);
  const [linking, setLinking] = useState(false);
  const [unlinking, setUnlinking] = useState(false);
  const cloudSeq = useRef(0);
  const recRef = useRef(recording);
  recRef.current = recording;

  const loadCandidates = useCallback(() => {
    if (snippet) return;
    const args = { recordingId: id, recording_id: id, limit: 12 };
    invoke("list_meeting_link_candidates", args)
      .then((v) => setCandidates(Array.isArray(v) ? v.flatMap((c) => (c && typeof c === "object" && c.event ? [{ event: localEvent(c.event), reason: String(c.reason ?? "") }] : [])) : []))
      .catch((e) => {
        console.error("[RecordingDetail] Failed to load meeting link candidates:", e);
        setCandidates([]);
      });
  }, [id, snippet]);
  useEffect(() => {
    loadCandidates();
    if (!live) return;
    const t = setInterval(loadCandidates, CANDIDATE_RELOAD_MS);
    return () => clearInterval(t);
  }, [loadCandidates, live]);

  const eventId = typeof recording.raw.event_id === "string" ? recording.raw.event_id : "";
  useEffect(() => {
    setSuggestion(null);
    if (live || snippet || eventId) return;
    let current = true;
    const args = { recordingId: id, recording_id: id };
    void (async () => {
      try {
        const s = await invoke("suggest_meeting_merge", args);
        if (s && current) {
          setSuggestion(s);
          return;
        }
      } catch (e) {
        console.error("[RecordingDetail] Failed to load meeting merge suggestion:", e);
      }
      if (!readKey("selected_workspace")?.trim()) return;
      try {
        const [s, e] = span(recRef.current);
        const events = await cloudMeetings(new Date(s - 2 * 3_600_000).toISOString(), new Date(e + 2 * 3_600_000).toISOString(), 200, 1);
        if (current) setSuggestion(bestSuggestion(events, s, e));
      } catch (err) {
        console.error("[RecordingDetail] Failed to load Quillory meeting merge suggestion:", err);
      }
    })();
    return () => {
      current = false;
    };
  }, [id, live, snippet, eventId, recording.created_at, recording.duration]);

  const loadPickerLists = () => {
    if (loadedOnce) return;
    setLoadedOnce(true);
    setLoadingLists(2);
    invoke("list_recordings", { limit: 100000, offset: 0 })
      .then((v) => setPast(pastMeetings(Array.isArray(v) ? v : [])))
      .catch((e) => {
        console.error("[RecordingDetail] Failed to load past meetings:", e);
        setPast([]);
      })
      .finally(() => setLoadingLists((n) => n - 1));
    const seq = ++cloudSeq.current;
    const [s, e] = span(recRef.current);
    cloudMeetings(new Date(s - 30 * DAY_MS).toISOString(), new Date(e + 30 * DAY_MS).toISOString(), 500, 50)
      .then((events) => seq === cloudSeq.current && setCloud(events.sort((a, b) => distanceToSpan(a, s, e) - distanceToSpan(b, s, e))))
      .catch((err) => {
        console.error("[RecordingDetail] Failed to load Quillory calendar meetings:", err);
        if (seq === cloudSeq.current) setCloud([]);
      })
      .finally(() => setLoadingLists((n) => n - 1));
  };

  const link = async (event: CalendarEvent, kind: "manual" | "suggestion") => {
    if (linking) return;
    setLinking(true);
    try {
      const args = { recordingId: id, recording_id: id, event };
      await invoke("link_recording_to_calendar_event", args);
      const row = asLocalRecording(await invoke("get_recording", { id }).catch(() => null));
      const r = recRef.current;
      onRecordingUpdate(
        row ?? { ...r, raw: { ...r.raw, event_id: event.id, event_title: event.title, event_start_time: event.startTime, event_end_time: event.endTime, meeting_url: event.meetingUrl ?? null } },
      );
      setSuggestion(null);
      toast.success(kind === "manual" ? "Meeting link updated" : "Linked to calendar invite", { description: event.title });
      if (kind === "manual") trackEvent("meeting_link_relinked", { source: "recording_detail_manual" });
      else trackEvent("meeting_merge_linked", { source: "recording_detail_suggestion" });
      loadCandidates();
    } catch (e) {
      toast.error("Failed to link calendar invite", { description: errorText(e) });
    } finally {
      setLinking(false);
    }
  };

  const unlink = async () => {
    if (!eventId || unlinking) return;
    setUnlinking(true);
    try {
      const args = { recordingId: id, recording_id: id };
      const row = asLocalRecording(await invoke("unlink_recording_from_calendar_event", args));
      if (row) onRecordingUpdate(row);
      toast.success("Meeting unlinked");
      trackEvent("meeting_link_unlinked", { source: "recording_detail_manual" });
      loadCandidates();
    } catch (e) {
      toast.error("Failed to unlink meeting", { description: errorText(e) });
    } finally {
      setUnlinking(false);
    }
  };

  return { candidates, past, cloud, loading: loadingLists > 0, loadPickerLists, suggestion, dismiss: () => setSuggestion(null), link, unlink, linking, unlinking, eventId };
}

type Links = ReturnType<typeof useMeetingLinks>;

function PickerEntries({ links, search, setSearch }: { links: Links; search: string; setSearch(s: string): void }) {
  const { hosted, local, earlier } = pickerSections(links.cloud, links.candidates, links.past, search);
  const entry = (e: CalendarEvent, subtitle: string) => {
    const current = e.id === links.eventId;
    return (
      <DropdownMenuItem key={`${e.calendarName ?? ""}${e.id}`} disabled={links.linking} onSelect={() => !current && void links.link(e, "manual")}>
        {current ? <Check aria-hidden className="size-3.5" /> : <span className="w-3.5" />}
        <ColourBar title={e.title} />
        <span className="min-w-0 flex-1">
          <span className="block truncate">{e.title}</span>
          <span className="t-caption block text-[var(--ql-fg-secondary)]">{subtitle}</span>
        </span>
        {current && <span className="t-caption rounded-full bg-[var(--ql-surface-hover)] px-1.5">Current</span>}
      </DropdownMenuItem>
    );
  };
  const sections = [
    { label: "Quillory calendar", items: hosted.map((e) => entry(e, `${shortDate(e.startTime)} · Hosted`)) },
    { label: "Local calendar", items: local.map((c) => entry(c.event, `${shortDate(c.event.startTime)} · ${c.reason}`)) },
    { label: "Past meetings", items: earlier.map((e) => entry(e, shortDate(e.startTime))) },
  ].filter((s) => s.items.length > 0);
  return (
    <>
      <input aria-label="Search meetings" placeholder="Search" value={search} onChange={(e) => setSearch(e.target.value)} onKeyDown={(e) => e.stopPropagation()} className="t-body-sm mb-1 h-7 w-full rounded-[6px] border border-[var(--ql-border-subtle)] bg-transparent px-2" />
      <div className="max-h-72 overflow-y-auto">
        {sections.length === 0 ? (
          <DropdownMenuLabel>
            {links.loading ? (
              <span className="inline-flex items-center gap-2">
                <Loader2 aria-hidden className="size-3.5 animate-spin" /> Loading meetings...
              </span>
            ) : (
              "No meetings found"
            )}
          </DropdownMenuLabel>
        ) : (
          sections.map((s, i) => (
            <div key={s.label}>
              {i > 0 && <DropdownMenuSeparator />}
              <DropdownMenuLabel>{s.label}</DropdownMenuLabel>
              {s.items}
            </div>
          ))
        )}
      </div>
    </>
  );
}

export function MeetingRowValue({ recording, links, onNavigateToMeeting }: { recording: LocalRecording; links: Links; onNavigateToMeeting?(title: string): void }) {
  const [search, setSearch] = useState("");
  const raw = recording.raw;
  const title = typeof raw.event_title === "string" ? raw.event_title : "";
  const openChange = (open: boolean) => {
    if (open) links.loadPickerLists();
    else setSearch("");
  };
  if (!title) {
    return (
      <DropdownMenu onOpenChange={openChange}>
        <DropdownMenuTrigger asChild>
          <button type="button" className="t-label rounded-full border border-[var(--ql-border-subtle)] px-2.5 py-0.5">
            Link meeting
          </button>
        </DropdownMenuTrigger>
        <DropdownMenuContent align="start" className="w-80">
          <PickerEntries links={links} search={search} setSearch={setSearch} />
        </DropdownMenuContent>
      </DropdownMenu>
    );
  }
  const created = Date.parse(recording.created_at);
  const start = typeof raw.event_start_time === "number" ? raw.event_start_time : created;
  const end = typeof raw.event_end_time === "number" ? raw.event_end_time : Number.isFinite(start) ? start + (recording.duration ?? 0) * 1000 : NaN;
  const when = Number.isFinite(start) ? `, ${day(start)}, ${time(start)}${Number.isFinite(end) ? ` - ${time(end)}` : ""}` : "";
  return (
    <span className="inline-flex items-center gap-1.5">
      <Tooltip label={`Go to ${title}`}>
        <button type="button" data-testid="meeting-link" className="inline-flex items-center gap-1.5 rounded-[6px] px-1 hover:bg-[var(--ql-surface-hover)]" onClick={() => onNavigateToMeeting?.(title)}>
          <ColourBar title={title} />
          <strong>{title}</strong>
          {when}
        </button>
      </Tooltip>
      <span aria-hidden className="h-4 w-px bg-[var(--ql-border-subtle)]" />
      <DropdownMenu onOpenChange={openChange}>
        <DropdownMenuTrigger asChild>
          <button type="button" aria-label="Change meeting" className="t-label px-1">
            Change
          </button>
        </DropdownMenuTrigger>
        <DropdownMenuContent align="start">
          <DropdownMenuSub>
            <DropdownMenuSubTrigger disabled={links.linking || links.unlinking}>Relink meeting</DropdownMenuSubTrigger>
            <DropdownMenuSubContent className="w-80">
              <PickerEntries links={links} search={search} setSearch={setSearch} />
            </DropdownMenuSubContent>
          </DropdownMenuSub>
          <DropdownMenuItem disabled={links.linking || links.unlinking} onSelect={() => void links.unlink()}>
            {links.unlinking && <Loader2 aria-hidden className="size-3.5 animate-spin" />} Unlink meeting
          </DropdownMenuItem>
        </DropdownMenuContent>
      </DropdownMenu>
    </span>
  );
}

export function SuggestionBanner({ links }: { links: Links }) {
  const s = links.suggestion;
  if (!s) return null;
  return (
    <div data-testid="meeting-suggestion" className="flex flex-wrap items-center gap-2 rounded-[12px] border border-[var(--ql-border-subtle)] p-3">
      <span className="t-body-strong">Suggested calendar match</span>
      <span className="t-badge rounded-full bg-[var(--ql-surface-hover)] px-2 py-0.5">Confidence: {Math.round(s.confidence * 100)}%</span>
      <span className="t-body-sm inline-flex min-w-0 flex-1 items-center gap-1.5">
        <ColourBar title={s.event.title} />
        <span className="truncate">{s.event.title}</span>
        <span className="text-[var(--ql-fg-secondary)]">
          · {shortDate(s.event.startTime)} · {s.reason}
        </span>
      </span>
      <button type="button" className="t-label px-2" disabled={links.linking} onClick={links.dismiss}>
        Dismiss
      </button>
      <button type="button" className="t-label inline-flex items-center gap-1 rounded-full bg-[var(--ql-surface-brand)] px-3 py-1 text-white disabled:opacity-50" disabled={links.linking} onClick={() => void links.link(s.event, "suggestion")}>
        {links.linking && <Loader2 aria-hidden className="size-3.5 animate-spin" />}
        {links.linking ? "Merging" : "Merge"}
      </button>
    </div>
  );
}

/** The "More" menu's split and merge: the merge candidate search and both confirmations' texts. */
export function useSplitMerge(recording: LocalRecording, onBack: () => void) {
  const [searching, setSearching] = useState(false);
  const [candidate, setCandidate] = useState<LocalRecording | null>(null);
  const findMerge = async () => {
    setSearching(true);
    try {
      const list = await invoke("list_recordings", { limit: 50, offset: 0 });
      const rows = (Array.isArray(list) ? list : []).map(asLocalRecording).filter((r): r is LocalRecording => r !== null);
      const next = nextMergeCandidate(recording.raw, rows.map((r) => r.raw));
      const found = next ? rows.find((r) => r.raw === next) ?? null : null;
      if (!found) toast.info("No merge candidate found", { description: "No other non-archived audio recordings exist in this Collection after this one." });
      setCandidate(found);
    } catch (e) {
      toast.error("Could not merge recordings", { description: errorText(e) });
    } finally {
      setSearching(false);
    }
  };
  const merge = async () => {
    const other = candidate;
    if (!other) return;
    try {
      const newId = await invoke("merge_recordings", { recordingIds: [recording.id, other.id] });
      toast.success("Recordings merged", { description: `The source recordings were archived. New recording id: ${String(newId)}` });
      onBack();
    } catch (e) {
      toast.error("Could not merge recordings", { description: errorText(e) });
    } finally {
      setCandidate(null);
    }
  };
  const split = async (positionSeconds: number) => {
    try {
      await invoke("split_recording", { recordingId: recording.id, splitAtMs: Math.floor(positionSeconds * 1000) });
      toast.success("Split into 2 recordings", { description: `The source was archived. First half: "${recording.title.trim()} (part 1)".` });
      onBack();
    } catch (e) {
      toast.error("Could not split recording", { description: errorText(e) });
    }
  };
  return { searching, candidate, setCandidate, findMerge, merge, split };
}

export const splitTitle = (seconds: number) => `Split recording at ${Math.floor(seconds / 60)}:${String(Math.floor(seconds % 60)).padStart(2, "0")}?`;
export const mergeText = (a: string, b: string) =>
  `Will combine "${a.trim()}" and "${b.trim()}" into a single recording. Both originals get archived (recoverable). Audio is concatenated and transcripts are stitched with offsets.`;
