// The prompt to split a recording when a back-to-back meeting begins: while
// the page of the recording being made is open, the calendar's current
// meeting is compared every 20 seconds with the one the recording belongs
// to. "continue" never asks, "auto-split" switches by itself.

import * as Dialog from "@radix-ui/react-dialog";
import { useCallback, useEffect, useRef, useState } from "react";
import { toast } from "sonner";
import { asLocalRecording, recordingType } from "../library/recordings/recording-model";
import { openRecordingPage } from "../recording/recording-page";
import { errorText, invoke } from "../shell/bridge";
import type { Attendee, CalendarEvent } from "../shell/generated/commands";
import { readKey } from "../shell/storage";
import { backToBackBehaviour } from "../settings/general/back-to-back-behaviour";

export const BACK_TO_BACK_INTERVAL_MS = 20_000;
export const STOP_POLL_MS = 150;
export const STOP_WAIT_MS = 10_000;

export interface CurrentMeeting {
  id: string;
  title: string | null;
  startTime: number;
  endTime: number;
  attendees: Attendee[];
  meetingUrl: string | null;
}

/**
 * The calendar's current meeting, or null when there is none or it has no
 * id to compare recordings by. This platform's core reads no calendar and
 * always answers null; a core that reads one answers the event record.
 */
export function asCurrentMeeting(event: CalendarEvent | null): CurrentMeeting | null {
  if (!event?.id) return null;
  return { id: event.id, title: event.title || null, startTime: event.startTime, endTime: event.endTime, attendees: event.attendees, meetingUrl: event.meetingUrl || null };
}

/** The meeting as a recording started for it carries it: each attendee by name, else address. */
export function meetingContext(m: CurrentMeeting) {
  return {
    eventId: m.id,
    eventTitle: m.title ?? "",
    startTime: m.startTime,
    endTime: m.endTime,
    attendees: m.attendees.map((a) => a.name || a.email || "Unknown"),
    meetingUrl: m.meetingUrl,
  };
}

interface Prompt {
  recordingId: string;
  meeting: CurrentMeeting;
}

type Wait = (ms: number) => Promise<void>;
const realWait: Wait = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

/** Stops the current recording and starts one for `meeting`; rejects with the reason. */
export async function switchToMeeting(meeting: CurrentMeeting, wait: Wait = realWait, now: () => number = Date.now): Promise<void> {
  await invoke("stop_recording", { origin: "calendar-upcoming" });
  const deadline = now() + STOP_WAIT_MS;
  for (;;) {
    let recording = true;
    try {
      const id = await invoke("get_current_recording_id");
      recording = typeof id === "string" && id.length > 0;
    } catch {
      recording = true;
    }
    if (!recording) break;
    if (now() >= deadline) throw new Error("Current recording is still stopping. Try again in a moment.");
    await wait(STOP_POLL_MS);
  }
  const muted = async (cmd: "get_mic_muted" | "get_speaker_muted") => (await invoke(cmd).catch(() => false)) === true;
  const id = await invoke("start_recording", {
    micDeviceId: readKey("preferred_mic_device"),
    speakerDeviceId: readKey("preferred_speaker_device"),
    micMuted: await muted("get_mic_muted"),
    speakerMuted: await muted("get_speaker_muted"),
    origin: "calendar-upcoming",
    meetingContext: meetingContext(meeting),
  });
  if (typeof id === "string" && id) await openRecordingPage({ recordingId: id });
}

/** Mounted by the dashboard; active while the selected recording's page is live. */
export function BackToBackPrompt({ active }: { active: boolean }) {
  const [prompt, setPrompt] = useState<Prompt | null>(null);
  const [busy, setBusy] = useState(false);
  const state = useRef({ recordingId: null as string | null, lastMeeting: null as CurrentMeeting | null, dismissed: new Set<string>() });
  const promptRef = useRef(prompt);
  promptRef.current = prompt;

  const check = useCallback(async () => {
    const s = state.current;
    const id = await invoke("get_current_recording_id").catch(() => null);
    if (typeof id !== "string" || !id) {
      s.lastMeeting = null;
      return;
    }
    if (id !== s.recordingId) {
      s.recordingId = id;
      s.lastMeeting = null;
      s.dismissed.clear();
      setPrompt(null);
    }
    const row = asLocalRecording(await invoke("get_recording", { id }).catch(() => null));
    if (row && recordingType(row) === "snippet") return;
    const meeting = asCurrentMeeting(await invoke("get_current_meeting").catch(() => null));
    if (!meeting) return;
    const eventId = row && typeof row.raw.event_id === "string" ? row.raw.event_id : null;
    const changed = (s.lastMeeting !== null && s.lastMeeting.id !== meeting.id) || (eventId !== null && eventId !== meeting.id);
    s.lastMeeting = meeting;
    if (!changed) return;
    if (s.dismissed.has(`${id}:${meeting.id}`) || backToBackBehaviour() === "continue") return;
    const open = promptRef.current;
    if (open && open.recordingId === id && open.meeting.id === meeting.id) return;
    setPrompt({ recordingId: id, meeting });
    void notify(meeting);
  }, []);

  useEffect(() => {
    if (!active) return;
    void check();
    const timer = setInterval(() => void check(), BACK_TO_BACK_INTERVAL_MS);
    return () => clearInterval(timer);
  }, [active, check]);

  const dismiss = (p: Prompt) => {
    state.current.dismissed.add(`${p.recordingId}:${p.meeting.id}`);
    setPrompt(null);
  };

  const doSwitch = useCallback(async (p: Prompt) => {
    setBusy(true);
    try {
      await switchToMeeting(p.meeting);
      state.current.dismissed.add(`${p.recordingId}:${p.meeting.id}`);
      state.current.lastMeeting = p.meeting;
      setPrompt(null);
      toast.success("Started a new recording for the current meeting", { description: p.meeting.title ?? undefined });
    } catch (error) {
      toast.error("Could not switch to a new meeting recording", { description: errorText(error) });
    } finally {
      setBusy(false);
    }
  }, []);

  useEffect(() => {
    if (prompt && backToBackBehaviour() === "auto-split") void doSwitch(prompt);
  }, [prompt, doSwitch]);

  return (
    <Dialog.Root open={prompt !== null} onOpenChange={(open) => !open && prompt && !busy && dismiss(prompt)}>
      <Dialog.Portal>
        <Dialog.Overlay className="fixed inset-0 z-50 bg-[var(--ql-surface-scrim)]" />
        <Dialog.Content className="fixed top-1/2 left-1/2 z-50 flex w-[calc(100%-2rem)] max-w-[420px] -translate-x-1/2 -translate-y-1/2 flex-col gap-3 rounded-[var(--ql-radius-xl)] bg-[var(--ql-surface-menu)] p-5 text-[var(--ql-fg-primary)]">
          <Dialog.Title className="t-title-lg">New meeting detected</Dialog.Title>
          <Dialog.Description className="t-body text-[var(--ql-fg-secondary)]">
            {`Looks like "${prompt?.meeting.title ?? "Untitled meeting"}" is happening now. Start a new recording for this back-to-back meeting?`}
          </Dialog.Description>
          <div className="flex justify-end gap-2">
            <button type="button" disabled={busy} onClick={() => prompt && dismiss(prompt)} className="t-label rounded-full px-3 py-1">
              Keep current recording
            </button>
            <button type="button" disabled={busy} onClick={() => prompt && void doSwitch(prompt)} className="t-label rounded-full bg-[var(--ql-fg-primary)] px-3 py-1 text-[var(--background)] disabled:opacity-50">
              {busy ? "Switching..." : "Start new recording"}
            </button>
          </div>
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}

/** The system notification, when allowed and the dashboard is not in front. */
async function notify(meeting: CurrentMeeting): Promise<void> {
  if (readKey("back_to_back_notifications_enabled") === "false" || document.hasFocus()) return;
  try {
    const N = globalThis.Notification;
    if (!N) return;
    let permission = N.permission;
    if (permission !== "granted") permission = await N.requestPermission();
    if (permission !== "granted") return;
    new N(`New meeting started: ${meeting.title ?? "Untitled meeting"}`, { body: "Tap to split recording and start a new one for this meeting." });
  } catch (error) {
    console.error("[BackToBackNotification] failed to send:", error);
  }
}
