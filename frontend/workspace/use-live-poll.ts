// Follows the workspace's live calls: every 30 seconds, and when the page
// becomes visible again, the live cloud recordings are read again and the
// meetings going on now are asked for their recordings, so that a bot's
// state and a new recording of a running meeting show without a refresh.

import { useEffect, useRef } from "react";
import { workspaceContext } from "../shell/workspace-context";
import { asCloudRecordings, parseCloudTime, type CloudRecording, type CloudState } from "./workspace-model";
import { liveState } from "./workspace-recordings-model";
import { readCloud } from "../shell/cloud-read";
import type { CloudEvent } from "./home-model";

export const LIVE_POLL_MS = 30_000;
export const LIVE_POLL_LIMIT = 10;

/** The upcoming events going on at `now`, at most ten. */
export function eventsInProgress(events: readonly CloudEvent[], now: number): string[] {
  return events
    .filter((e) => {
      const start = parseCloudTime(e.startTime);
      const end = parseCloudTime(e.endTime);
      return start !== null && end !== null && start <= now && now <= end && !!e.id;
    })
    .slice(0, LIVE_POLL_LIMIT)
    .map((e) => e.id ?? "");
}

/** One round: the recordings of the running events that are live, and the live recordings read again. */
export async function liveRound(cloud: readonly CloudRecording[], events: readonly CloudEvent[], now: number): Promise<CloudRecording[]> {
  const context = workspaceContext();
  const live = cloud.filter((c) => liveState(c, now) !== null).slice(0, LIVE_POLL_LIMIT);
  const found = await Promise.allSettled([
    ...eventsInProgress(events, now).map(async (calendarEventId) => {
      const reply = await readCloud("list_quillory_recordings", { request: { context, page: 1, pageSize: 100, filter: { calendarEventId } } });
      return reply?.authenticated === true ? asCloudRecordings(reply.recordings).filter((c) => liveState(c, now) !== null) : [];
    }),
    ...live.map(async (c) => {
      const reply = await readCloud("get_quillory_recording_detail", { request: { context, recordingId: c.publicId || c.id } });
      return reply?.authenticated === true ? asCloudRecordings([reply.recording]) : [];
    }),
  ]);
  const byId = new Map<string, CloudRecording>();
  for (const r of found) if (r.status === "fulfilled") for (const c of r.value) byId.set(c.id, c);
  return [...byId.values()];
}

/** Runs the rounds while the cloud answers; `onRecordings` merges what each round found. */
export function useLivePoll(state: CloudState, cloud: readonly CloudRecording[], events: readonly CloudEvent[], onRecordings: (found: CloudRecording[]) => void): void {
  const latest = useRef({ cloud, events, onRecordings });
  latest.current = { cloud, events, onRecordings };
  const inFlight = useRef(false);
  const active = state === "fresh" || state === "stale";
  useEffect(() => {
    if (!active) return;
    let stopped = false;
    const round = () => {
      if (inFlight.current || document.hidden) return;
      const { cloud: known, events: upcoming } = latest.current;
      const now = Date.now();
      if (!known.some((c) => liveState(c, now) !== null) && eventsInProgress(upcoming, now).length === 0) return;
      inFlight.current = true;
      void liveRound(known, upcoming, now)
        .then((found) => !stopped && found.length > 0 && latest.current.onRecordings(found))
        .catch((e) => console.warn("[QuilloryWorkspace] Live poll failed:", e))
        .finally(() => (inFlight.current = false));
    };
    const timer = setInterval(round, LIVE_POLL_MS);
    const onVisible = () => !document.hidden && round();
    document.addEventListener("visibilitychange", onVisible);
    return () => {
      stopped = true;
      clearInterval(timer);
      document.removeEventListener("visibilitychange", onVisible);
    };
  }, [active]);
}
