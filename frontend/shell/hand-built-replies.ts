// The replies the core writes as JSON values it builds itself, rather than
// as records its JSON codec declares: one entry per command, with the shape
// its body writes. The command types (generated/commands.ts) take each such
// reply from here; every other reply comes from the body's declared type.
// The first group cannot be declared (each says why); the second waits for
// its subsystem to build a declared record instead.
// The generator stops the build when a body builds its reply by hand and
// has no entry here, or when an entry names a command whose reply it reads
// itself: a change to such a body's JSON is made here too.
//
// An optional member is one the body leaves out when it has no value; a
// member that can be null is always written.

import type {
  AppleIntelligenceStatus,
  AudioDevice,
  BarWindowDebug,
  CalendarEvent,
  CalendarInfo,
  CloudRecordingLink,
  CloudSearchCatalogEntry,
  DiagnosticsSnapshot,
  EngineReadiness,
  EnvironmentStatus,
  LlmStatus,
  MeetingDebugEvent,
  MeetingNotePrompt,
  MicrophoneState,
  OllamaStatus,
  Recording,
  RecordingStatusSnapshot,
  SettingsNavigation,
  VerifiedUploadRetentionItem,
} from "./generated/records";

// Records the generator types from the core's declarations, under the names
// the pages import them by from here.
export type {
  AppleIntelligenceStatus,
  AudioDevice,
  BarWindowDebug,
  CalendarInfo,
  CloudRecordingLink,
  CloudSearchCatalogEntry,
  DiagnosticsSnapshot,
  EngineReadiness,
  EnvironmentStatus,
  LlmStatus,
  MeetingDebugEvent,
  MeetingNotePrompt,
  MicrophoneState,
  OllamaStatus,
  RecordingStatusSnapshot,
  SettingsNavigation,
  VerifiedUploadRetentionItem,
};

export interface HandBuiltReplies {
  // ---- replies no declaration can describe ----
  /** The front end's own record, stored as it patched it and replied as stored: members it added are kept, and a stored value of another JSON type is replied as it is. */
  get_onboarding_state: OnboardingRecord;
  set_onboarding_state: OnboardingRecord;
  mark_onboarding_migrated: OnboardingRecord;
  /** The stored object, keyed by the front end's own ask identifiers, replied as stored. */
  get_contextual_asks: ContextualAsks;
  record_contextual_ask: ContextualAsks;
  /** The payload another window left with set_pending_dashboard_navigation, as it was given; null when none waits. */
  take_pending_dashboard_navigation: unknown;
  /** The audio file's bytes, one number each: written straight as text, too large to build as a value first. */
  get_recording_audio_bytes: number[];
  /** Every format, or none of them when the transcript file cannot be read: a record's members are each there or not by themselves. */
  load_transcript: TranscriptFormats | NoneOf<TranscriptFormats>;
  /** Told apart by a boolean; the codec's variants are told apart by a text tag. */
  get_auth_status: AuthStatus;
  /** The confidence is the 32-bit float's own shortest spelling ("0.0375"); the codec writes the longer decimal of the double it widens to. */
  list_meeting_link_candidates: MeetingLinkCandidate[];
  /** The toasts' payloads as they were announced, kept as JSON values. */
  pending_failure_toasts: FailureToast[];

  // ---- replies their subsystems still build as JSON values ----
  /** Written with its keys in name order ("mode" last); the codec's variants write their tag first. */
  get_startup_mode: StartupModeReply;
}

/** A recording's row (db::Recording). */
export type RecordingRow = Recording;

/** An invite a recording may be linked to, ranked. */
export interface MeetingLinkCandidate {
  event: CalendarEvent;
  confidence: number;
  overlapMinutes: number;
  reason: string;
}

/** A failure toast kept until a window acknowledges it by its id. */
export interface FailureToast {
  id: string;
  level: "error" | "warning" | "success";
  persistent: boolean;
  title: string;
  description: string;
}

/** A transcript in the forms the front end shows and exports ("json" is the transcript file's JSON text). */
export interface TranscriptFormats {
  json: string;
  srt: string;
  vtt: string;
  text: string;
  markdown: string;
}

/** None of the members of T. */
export type NoneOf<T> = { [K in keyof T]?: never };

export type AuthStatus = { authenticated: true; environment: "production" | "staging" | "local" } | { authenticated: false; environment: null };

/** How this start runs: normally, or in safe mode after starts that kept failing. */
export type StartupModeReply = { mode: "normal" } | { mode: "safeMode"; failures: number; lastVersion: string | null };

/**
 * The first-run record, as a fresh install starts it. The front end patches
 * its members (each replaced whole); the core reads "completed".
 */
export interface OnboardingRecord {
  version: number;
  completed: boolean;
  completed_at: string | null;
  started_at: string | null;
  current_step: string;
  goals: { meetings: boolean; dictation: boolean; screen: boolean };
  account_choice: "signed_in" | "no_account" | null;
  launch_at_login_opt_in: boolean;
  migrated_from_legacy: boolean;
  /** When each step was left, as RFC 3339 text. */
  step_times: Record<string, string>;
  first_recording_at: string | null;
}

/** Each occasional prompt by its key: when it was last shown, and whether the user dismissed it. */
export type ContextualAsks = Record<string, { last_shown_at: string; dismissed: boolean }>;
