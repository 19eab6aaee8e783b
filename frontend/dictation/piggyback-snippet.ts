// The snippet a dictation during a meeting recording leaves: its words come
// from the meeting's live transcript, so it has no audio of its own, and its
// trigger record names the recording it was spoken in.

import type { CommandArgs } from "../shell/bridge";
import { writeSnippetTrigger } from "../shell/trigger-record";
import { piggybackSnippetId, snippetTitle } from "./snippet-naming";

export interface PiggybackDictation {
  now: Date;
  /** The words heard, and the text delivered (cleaned up unless raw). */
  text: string;
  finalText: string;
  app: string | null;
  tone: string;
  /** The meeting recording it was spoken in. */
  parent: string | null;
}

/** The row "create_recording" stores for it. */
export function piggybackSnippet({ now, text, finalText, app, tone, parent }: PiggybackDictation): CommandArgs["create_recording"]["recording"] {
  return {
    id: piggybackSnippetId(now),
    created_at: now.toISOString(),
    visited_at: now.toISOString(),
    title: snippetTitle(text),
    kind: "snippet",
    recording_origin: "dictation-bar",
    auto_trigger_debug: writeSnippetTrigger({
      recordedAt: now.toISOString(),
      origin: "dictation-bar",
      sessionKind: "piggyback",
      sourceApp: app,
      dictationTone: tone,
      parentRecordingId: parent,
      dictationOutcome: {
        status: "succeeded",
        stage: "cleanup",
        code: null,
        message: "Dictation was transcribed and saved successfully.",
        backend: null,
        occurredAt: now.toISOString(),
        retryCount: 0,
      },
    }),
    source_app: app,
    dictation_tone: tone,
    duration: null,
    transcript: text,
    audio_path: null,
    notes: finalText,
    participants: [],
    tags: [],
    is_favorite: false,
    record_start: null,
    record_end: null,
    event_id: null,
    event_title: null,
    event_start_time: null,
    event_end_time: null,
    event_attendees: null,
    meeting_url: null,
  };
}
