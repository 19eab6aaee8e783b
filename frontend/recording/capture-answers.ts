// What the coordinator sends the cloud and makes of its answers: the resolve
// request of a local recording (the last one again while nothing changed)
// and the "shared-capture" status of an observer or bot answer.

import { text, when, type Claim, type Json, type RequestContext } from "./capture-records";
import type { StreamPlan } from "./capture-hosted";
import { randomId, type CaptureOwner, type RecordingControlState, type SharedCaptureStatus, type CaptureStatus } from "./capture-status";
import type { SettingsView } from "./capture-settings";

// What the resolve request and the shared status read of the coordinator.
export interface AnswerHost {
  readonly claim: Claim | null;
  readonly current: CaptureStatus;
  readonly lastRequest: RequestContext | null;
  readonly settings: SettingsView;
  readonly identity: { calendarOccurrence(R: string, url: string): Promise<Json | null> };
  readonly bot: { readonly hostedControlBusy: boolean };
  readonly hosted: {
    flags(plan: StreamPlan | null, recordingId: string): { liveTranscriptAvailable: boolean; liveTranscriptStreaming: boolean };
  };
  now(): number;
}

/**
 * The resolve request of a recording and URL (the last one again while
 * nothing changed), with what the coordinator keeps of it as the request it sent.
 */
export async function resolveRequest(e: AnswerHost, R: string, url: string, title: string | null, platform: string, windowId: string | null): Promise<RequestContext> {
  const last = e.lastRequest;
  let requestId: string;
  if (e.claim) {
    if (!last || last.recordingId !== R) throw new Error("The active Quillory capture claim has no matching request id");
    requestId = last.requestId;
  } else requestId = last && last.recordingId === R && last.meetingUrl === url ? last.requestId : randomId();
  const occurrence = await e.identity.calendarOccurrence(R, url);
  let request: Json;
  if (!e.claim && last && last.recordingId === R && last.meetingUrl === url) request = last.request;
  else
    request = {
      requestId,
      localRecordingId: R,
      calendarOccurrenceId: occurrence?.calendarOccurrenceId ?? null,
      icalUid: occurrence?.icalUid ?? null,
      occurrenceStart: occurrence?.occurrenceStart ?? null,
      meetingUrl: url,
      meetingTitle: title,
      meetingPlatform: platform,
      captureMode: e.settings.mode,
      claimId: e.claim?.claimId ?? null,
      claimToken: e.claim?.claimToken ?? null,
    };
  return { recordingId: R, windowId, meetingUrl: url, requestId, request };
}

export function sharedStatusOf(e: AnswerHost, R: string | null, answer: Json, url: string | null, plan: StreamPlan | null): SharedCaptureStatus {
  const bot = answer.role === "bot_canonical";
  const prev = e.current;
  const keepControl = bot && e.bot.hostedControlBusy && prev.kind === "shared-capture";
  const owner = answer.owner && typeof answer.owner === "object" ? (answer.owner as Json) : null;
  const flags = R ? e.hosted.flags(plan, R) : { liveTranscriptAvailable: answer.liveTranscriptAvailable === true, liveTranscriptStreaming: false };
  return {
    kind: "shared-capture",
    source: bot ? "bot" : "desktop",
    meetingUrl: url,
    recordingId: text(answer.canonicalRecordingId),
    recordingPublicId: text(answer.canonicalRecordingPublicId),
    localRecordingId: R,
    owner: !bot && owner ? ({ deviceLabel: text(owner.deviceLabel), displayName: text(owner.displayName) } satisfies CaptureOwner) : null,
    botStatus: bot ? text(answer.botStatus) : null,
    botStatusConfirmedAtMs: bot ? e.now() : null,
    recordingControlState: keepControl ? prev.recordingControlState : bot ? ((text(answer.recordingControlState) as RecordingControlState | null) ?? null) : null,
    recordingPausedAt: keepControl ? prev.recordingPausedAt : bot ? when(answer.recordingPausedAt) : null,
    ...flags,
    canRecordVideoLocally: false,
    sharedCaptureEndedAtMs: null,
  };
}
