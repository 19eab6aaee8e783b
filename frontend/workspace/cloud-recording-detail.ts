// A cloud recording as its page shows it: the core's recording card read
// into the page's record (times, meeting, participants, the summary in its
// format, the media and its state), and the cloud transcript's entries as
// the page's segments.

import type { PartialReply } from "../shell/bridge";
import type { CloudTranscriptEntry } from "../shell/generated/commands";
import { coerceQlcmRichSummaryContent, type QlcmSignal } from "../recording/rich-summary-format";
import { isWebUrl, parseCloudTime, type CloudRecording } from "./workspace-model";
import { cloudParticipants, liveState, stripMarkup, type LiveState } from "./workspace-recordings-model";

type Raw = Record<string, unknown>;
const obj = (v: unknown): Raw | null => (v && typeof v === "object" && !Array.isArray(v) ? (v as Raw) : null);
const text = (v: unknown): string => (typeof v === "string" ? v : "");
const list = (v: unknown): unknown[] => (Array.isArray(v) ? v : []);

export type MediaStatus = "ready" | "processing" | "unavailable" | "error";

export interface PageParticipant {
  id: string;
  personId: string | null;
  name: string;
  email: string | null;
  avatarUrl: string | null;
  role: string;
  speaker: number | null;
  screenNameId: string | null;
}

export interface TranscriptSegment {
  id: string;
  participantId: string | null;
  speakerName: string | null;
  timestampSeconds: number;
  text: string;
}

export interface PageMedia {
  signedOut?: boolean;
  activity?: LiveState | null;
  url: string | null;
  kind: "audio" | "video";
  posterUrl: string | null;
  status: MediaStatus;
  parts?: { partNumber: number; url: string | null; kind?: "audio" | "video"; posterUrl?: string | null }[];
  activePartIndex?: number;
}

export interface CloudPageRecord {
  id: string;
  title: string;
  startedAt: number | null;
  endedAt: number | null;
  durationSeconds: number | null;
  meetingTitle: string | null;
  meetingUrl: string | null;
  participants: PageParticipant[];
  collectionName: string | null;
  tags: string[];
  cloudUrl: string | null;
  descriptionMarkdown: string;
  transcript: TranscriptSegment[];
  transcriptMarkdown: string;
  notesMarkdown: string;
  summaryMarkdown: string;
  summaryFormat: "qlcm" | "markdown";
  summarySignals: Record<string, QlcmSignal>;
  liveTranscriptStatus: string | null;
  media: PageMedia | null;
  live: LiveState | null;
}

const WAITING_RICH = new Set(["waiting", "processing", "enqueued"]);

const sameWords = (a: string, b: string) => stripMarkup(a).toLowerCase() === stripMarkup(b).toLowerCase();

export function cloudPageRecord(c: CloudRecording, extra: { collectionNames?: readonly string[]; cloudUrl?: string | null; now?: number } = {}): CloudPageRecord {
  const raw = c.raw;
  const status = obj(raw.status);
  const event = obj(raw.calendarEvent);
  const start = [c.displayTs, c.recordedAt, c.startedAt, c.createdAt].map(parseCloudTime).find((t) => t !== null) ?? null;
  const live = liveState(c, extra.now);
  const summary = text(raw.summary);
  const full = text(raw.fullSummary);
  const short = text(raw.shortSummary);
  const content = coerceQlcmRichSummaryContent(raw.richSummaryContent);
  const rich = content?.markdown ?? "";
  const richWaiting = WAITING_RICH.has(text(status?.richSummary).toLowerCase());
  const [summaryMarkdown, summaryFormat] = rich.trim() && !richWaiting ? [rich, "qlcm" as const] : [full.trim() ? full : summary, "markdown" as const];
  const url = text(raw.assetUrl) || null;
  const assetState = text(status?.asset).toLowerCase();
  const meetingUrl = text(raw.meetingUrl) || text(event?.meetingUrl) || null;
  return {
    id: `quillory:${c.publicId || c.id}`,
    title: c.title.trim() || c.calendarTitle?.trim() || "Untitled recording",
    startedAt: start,
    endedAt: parseCloudTime(c.completedAt),
    durationSeconds: c.durationSeconds,
    meetingTitle: (c.calendarTitle ?? "").trim() || text(raw.typeName).trim() || null,
    meetingUrl,
    participants: cloudParticipants(raw).map((p) => ({
      id: p.id,
      personId: p.personId,
      name: p.name,
      email: p.email,
      avatarUrl: p.avatarUrl,
      role: p.personId ? p.assignmentType || "Assigned participant" : "Needs assignment",
      speaker: p.speaker,
      screenNameId: p.screenNameId,
    })),
    collectionName: extra.collectionNames?.length ? extra.collectionNames.join(", ") : null,
    tags: list(raw.tags).map((t) => text(obj(t)?.name)).filter((t) => t.trim()),
    cloudUrl: extra.cloudUrl ?? null,
    descriptionMarkdown: short.trim() && !sameWords(short, full || summary) ? short : "",
    transcript: [],
    transcriptMarkdown: "",
    notesMarkdown: text(raw.notes),
    summaryMarkdown,
    summaryFormat,
    summarySignals: summaryFormat === "qlcm" && content ? content.signals : {},
    liveTranscriptStatus: live ? "connecting" : null,
    media: {
      activity: live,
      url,
      kind: raw.assetIsAudio === true ? "audio" : "video",
      posterUrl: text(raw.assetPosterUrl) || null,
      status: url ? "ready" : assetState === "failed" ? "error" : "processing",
    },
    live,
  };
}

/** The cloud transcript's entries as segments, each named by its attendee or its speaker number from 1. */
export function transcriptSegments(entries: readonly PartialReply<CloudTranscriptEntry>[], participants: readonly PageParticipant[]): TranscriptSegment[] {
  return entries.flatMap((v, i) => {
    if (typeof v.text !== "string") return [];
    const speaker = typeof v.speaker === "number" ? v.speaker : null;
    const who = speaker === null ? undefined : participants.find((p) => p.speaker === speaker);
    return [
      {
        id: `segment-${i}`,
        participantId: who?.id ?? null,
        speakerName: who?.name ?? (speaker === null ? null : `Speaker ${speaker + 1}`),
        timestampSeconds: typeof v.startSec === "number" && Number.isFinite(v.startSec) ? v.startSec : 0,
        text: v.text,
      },
    ];
  });
}

/** "Join call" is offered only for a web meeting link. */
export function joinableMeetingUrl(url: string | null | undefined): string | null {
  return url && isWebUrl(url) ? url : null;
}

/** Utterances as plain lines for a language model: "Speaker {n}: {text}", n counted from 1. */
export function chatTranscript(entries: readonly PartialReply<CloudTranscriptEntry>[]): string {
  return entries
    .flatMap((v) => {
      const text = (v.text ?? "").trim();
      if (!text) return [];
      return [typeof v.speaker === "number" ? `Speaker ${v.speaker + 1}: ${text}` : text];
    })
    .join("\n");
}
