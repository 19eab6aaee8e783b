// The replies the core writes as JSON values it builds itself, rather than
// as records its JSON codec declares: one entry per command, with the shape
// its body writes. The command types (generated/commands.ts) take each such
// reply from here; every other reply comes from the body's declared type.
// The generator stops the build when a body builds its reply by hand and
// has no entry here, or when an entry names a command whose reply it reads
// itself: a change to such a body's JSON is made here too.
//
// An optional member is one the body leaves out when it has no value; a
// member that can be null is always written.

import type { CalendarEvent, OrganizationData, Recording, UserInfo } from "./generated/records";

export interface HandBuiltReplies {
  // ---- recordings ----
  list_meeting_link_candidates: MeetingLinkCandidate[];
  /** No invite to merge into is offered on this platform. */
  suggest_meeting_merge: null;
  list_cloud_recording_links: CloudRecordingLink[];
  get_cloud_recording_link: CloudRecordingLink | null;
  search_cloud_search_catalog: CloudSearchCatalogEntry[];
  list_pending_verified_upload_retention: VerifiedUploadRetentionItem[];

  // ---- recording session ----
  get_recording_status: RecordingStatusSnapshot;
  get_current_recording_id: string | null;
  dictation_begin: DictationBegin;

  // ---- audio devices ----
  get_microphone_state: MicrophoneState;
  set_microphone_device: MicrophoneState;
  list_audio_devices: AudioDevice[];

  // ---- windows ----
  get_notch_info: NotchInfo;
  get_window_debug_state: WindowDebugState;
  take_pending_settings_navigation: SettingsNavigation | null;
  /** The payload another window left with set_pending_dashboard_navigation, as it was given; null when none waits. */
  take_pending_dashboard_navigation: unknown;

  // ---- engines and readiness ----
  /** Seconds of audio the session has sent; null when the count is not a finite number. */
  get_deepgram_audio_duration: number | null;
  get_transcription_readiness: TranscriptionReadiness;
  get_llm_status: LlmStatus;
  get_active_llm_model: string | null;
  get_transcription_language: string | null;
  check_apple_intelligence_availability: AppleIntelligenceAvailability;

  // ---- fixed answers of this platform ----
  pending_failure_toasts: FailureToast[];
  get_current_audio_output: AudioOutput;
  /** No calendars are read on this platform: always empty. */
  get_calendars: CalendarInfo[];
  /** No calendars are read on this platform: always empty. */
  get_upcoming_meetings: CalendarEvent[];
  /** The meeting under way, from the calendars: none on this platform. */
  get_current_meeting: CalendarEvent | null;
  get_update_install_location_status: InstallLocationStatus;
  get_auto_launch_program: { program: string; installed: boolean };

  // ---- meetings ----
  check_meeting_now: MeetingInfo;
  get_meeting_debug_state: MeetingDebugState;
  get_active_meeting_note_prompt: MeetingNotePrompt | null;

  // ---- speech and language models ----
  get_active_whisper_model: string | null;
  get_active_parakeet_model: string | null;
  /** The model file's path, or null when no installed model answers to the identifier. */
  resolve_whisper_model_path: string | null;
  get_active_chat_model: string | null;
  list_ollama_models: OllamaModel[];
  get_ollama_status: OllamaStatus;

  // ---- recording media and transcripts ----
  /** The audio file's bytes, one number each. */
  get_recording_audio_bytes: number[];
  get_recording_transcript: string | null;
  get_recording_audio_path: string | null;
  get_recording_video_path: string | null;
  get_recording_camera_video_path: string | null;
  get_recording_primary_media_path: string | null;
  /** Every format, or none of them when the transcript file cannot be read. */
  load_transcript: TranscriptFormats | NoneOf<TranscriptFormats>;

  // ---- sign-in, workspaces and environment ----
  get_user_info: UserInfo;
  get_auth_status: AuthStatus;
  get_workspaces: OrganizationData[];
  get_quillory_environment: EnvironmentStatus;
  set_quillory_environment: EnvironmentStatus;
  is_quillory_local_capture_forced: LocalCaptureForced;
  take_pending_quillory_bot_sent: PendingBotSent | null;

  // ---- start-up, onboarding and diagnostics ----
  get_startup_mode: StartupModeReply;
  get_startup_crash_reports: CrashReportSummary[];
  get_onboarding_state: OnboardingRecord;
  set_onboarding_state: OnboardingRecord;
  mark_onboarding_migrated: OnboardingRecord;
  get_contextual_asks: ContextualAsks;
  record_contextual_ask: ContextualAsks;
  get_diagnostics_snapshot: DiagnosticsSnapshot;
  check_for_update: UpdateInfo;

  // ---- Notion ----
  get_notion_config_status: NotionConfigStatus;
  save_notion_config: NotionConfigStatus;
  clear_notion_default_connection: NotionConfigStatus;
  clear_notion_default_parent: NotionConfigStatus;
  create_notion_page: NotionPageCreated;
  search_notion_pages: NotionPage[];
  /** The address that connects a Notion workspace. */
  get_notion_oauth_url: string;
  list_notion_connections: NotionConnection[];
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

/** The link of one part of a local recording to its cloud copy. */
export interface CloudRecordingLink {
  localRecordingId: string;
  workspaceId: string;
  environment: string;
  partNumber: number;
  cloudRecordingId: string | null;
  recordingUploadId: string | null;
  source: string;
  syncStatus: string;
  localCopyDisposition: string | null;
  lastError: string | null;
  createdAt: string;
  updatedAt: string;
}

/** A verified upload whose local copy waits for the user's decision. */
export interface VerifiedUploadRetentionItem {
  localRecordingId: string;
  workspaceId: string;
  environment: string;
  cloudRecordingId: string;
  title: string;
  localCopyDisposition: string;
}

/** An entry of the local copy of the cloud search catalogue. */
export interface CloudSearchCatalogEntry {
  entityType: string;
  entityId: string;
  publicId?: string;
  title: string;
  subtitle?: string;
  keywords: string[];
  displayTs?: string;
  permission?: string;
  access?: string;
  itemCount?: number;
}

/** The recording session as the status command reports it. */
export interface RecordingStatusSnapshot {
  is_recording: boolean;
  is_paused: boolean;
  session_id: string | null;
  active_elapsed_seconds: number | null;
}

/** The recording session as the dictation start reports it. */
export interface RecordingStatusPayload {
  isRecording: boolean;
  isPaused: boolean;
  isStarting: boolean;
  sessionId: string | null;
}

export interface DictationBegin {
  backend: string;
  frontmostApp: string | null;
  recordingStatus: RecordingStatusPayload;
  currentRecordingId: string | null;
}

/** The microphone chosen, the one capturing, and the capture's state ("microphone-capture-state" carries the same). */
export interface MicrophoneState {
  requestedDevice: string | null;
  activeDevice: string | null;
  status: "idle" | "capturing" | "switching" | "unavailable";
  error: string | null;
}

export interface AudioDevice {
  id: string;
  name: string;
  is_default: boolean;
  device_type: "Input" | "Output";
}

export interface NotchInfo {
  has_notch: boolean;
  notch_height: number;
  notch_width: number;
  screen_width: number;
  left_area_width: number;
  right_area_width: number;
}

/** A bar window's place on the screen, in physical pixels. */
export interface BarWindowDebug {
  visible: boolean;
  x: number;
  y: number;
  width: number;
  height: number;
  scaleFactor: number;
}

/** The two bars: null for one that is not open. */
export interface WindowDebugState {
  main: BarWindowDebug | null;
  dictation: BarWindowDebug | null;
}

export interface SettingsNavigation {
  tab: string | null;
  settingId: string | null;
}

export type ReadinessReason =
  | "login_required"
  | "workspace_required"
  | "subscription_inactive"
  | "credits_exhausted"
  | "config_error"
  | "no_models"
  | "permission_needed"
  | "api_key_missing"
  | "unsupported";

/** One transcription engine: whether it exists here, whether it can run now, and why not. */
export interface EngineReadiness {
  available: boolean;
  ready: boolean;
  status: string;
  reason: ReadinessReason | null;
  requirements: string[];
  details: string | null;
}

export interface TranscriptionReadiness {
  selectedBackend: string;
  isReady: boolean;
  statusMessage: string;
  actionNeeded: string | null;
  selectedReason: ReadinessReason | null;
  macosSpeech: EngineReadiness;
  whisper: EngineReadiness;
  parakeet: EngineReadiness;
  deepgram: EngineReadiness;
  openai: EngineReadiness;
  groq: EngineReadiness;
  diRirireduzorev: EngineReadiness;
}

export interface LlmStatus {
  enabled: boolean;
  model_loaded: boolean;
  model_name: string | null;
  ram_usage_mb: number | null;
  assistant_ready: boolean;
  assistant_backend: string;
  assistant_reason: string | null;
  summarization_ready: boolean;
  summarization_backend: string;
  summarization_reason: string | null;
}

export interface AppleIntelligenceStatus {
  available: boolean;
  status: "available" | "device_not_eligible" | "not_enabled" | "model_not_ready" | "os_too_old" | "not_available";
  reason: string;
  debug_info?: string;
}

export interface AppleIntelligenceAvailability {
  llm: AppleIntelligenceStatus;
  speech: AppleIntelligenceStatus;
}

/** A calendar of the system's; every member is always written. */
export interface CalendarInfo {
  id: string;
  title: string;
  /** Red, green and blue, each 0-255. */
  color: number[];
  isSubscribed: boolean;
  allowsModifications: boolean;
}

/** A failure toast kept until a window acknowledges it by its id. */
export interface FailureToast {
  id: string;
  level: "error" | "warning" | "success";
  persistent: boolean;
  title: string;
  description: string;
}

export interface AudioOutput {
  deviceId: string;
  deviceName: string;
  deviceType: string;
}

/** Whether the program can update itself where it is installed, and if not, why. */
export interface InstallLocationStatus {
  canUpdate: boolean;
  shouldWarn: boolean;
  appPath: null;
  executablePath: string;
  expectedDirectory: null;
  message: string | null;
}

/** What the meeting detector sees now. */
export interface MeetingInfo {
  is_active: boolean;
  app_name: string | null;
  confidence: number;
  meeting_url: string | null;
  detection_method: string | null;
}

export interface MeetingDebugEvent {
  eventType: string;
  triggerStage: string;
  recordedAt: string;
  tick: number;
  detectDurationMs: number;
  appName: string | null;
  meetingUrl: string | null;
  detectionMethod: string | null;
  confidence: number;
  rawIsActive: boolean;
  computedIsActive: boolean;
  previousMeetingActive: boolean;
  previousAboveAutoThreshold: boolean;
  meetsDetectionThreshold: boolean;
  meetsAutoRecordThreshold: boolean;
  meetsEndThreshold: boolean;
  detectionMode: string;
  detectionSensitivity: string;
  detectionSensitivityThreshold: number;
  detectionSensitivityDescription: string;
  autoRecordThreshold: string;
  autoRecordThresholdValue: number;
  autoRecordThresholdDescription: string;
  autoRecordEnabled: boolean;
  autoStopEnabled: boolean;
  gracePeriodSeconds: number;
  graceElapsedSeconds: number | null;
  recordingId: string | null;
  recordingIdBefore: string | null;
  reason: string;
  /** The detector's evidence, as it recorded it. */
  meetingEvidence?: unknown;
}

export interface MeetingDebugState {
  meetingDetected: boolean;
  currentRecordingId: string | null;
  autoRecordEnabled: boolean;
  autoStopEnabled: boolean;
  detectionMode: string;
  detectionSensitivity: string;
  detectionSensitivityThreshold: number;
  detectionSensitivityDescription: string;
  autoRecordThreshold: string;
  autoRecordThresholdValue: number;
  autoRecordThresholdDescription: string;
  gracePeriodSeconds: number;
  /** Newest first. */
  events: MeetingDebugEvent[];
}

export interface MeetingNotePrompt {
  title: string;
  subtitle: string;
  app_name: string | null;
  meeting_url: string | null;
}

export interface OllamaModel {
  name: string;
  size: number;
  modifiedAt: string;
  digest: string;
}

export interface OllamaStatus {
  running: boolean;
  modelCount: number;
  version: string | null;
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

export interface EnvironmentStatus {
  environment: "production" | "staging" | "local";
  useStaging: boolean;
  useLocal: boolean;
  workspaceId: string | null;
  didLogout: boolean;
}

/** Whether the shared meeting capture was handed to this desktop for a recording. */
export interface LocalCaptureForced {
  forced: boolean;
  uploadReleased: boolean;
  desktop: boolean;
}

export interface PendingBotSent {
  joinUrl: string;
  localRecordingId: string;
}

/** How this start runs: normally, or in safe mode after starts that kept failing. */
export type StartupModeReply = { mode: "normal" } | { mode: "safeMode"; failures: number; lastVersion: string | null };

export interface CrashReportSummary {
  fileName: string;
  occurredAtMs: number;
  appVersion: string | null;
  osVersion: string | null;
  exceptionType: string | null;
  topFrames: string[];
}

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

export interface AudioHealth {
  nowMs: number;
  lastMicReceivedMs: number;
  lastSpeakerReceivedMs: number;
  lastAudioLevelsEmitMs: number;
  droppedMic: number;
  droppedSpeaker: number;
  droppedSaveMixed: number;
  droppedProcessMic: number;
  droppedProcessSpeaker: number;
}

export interface DiagnosticsSnapshot {
  debugLoggingEnabled: boolean;
  logDir: string | null;
  logFilePath: string | null;
  nowMs: number;
  audio: AudioHealth;
  /** Oldest first. */
  recentLogs: string[];
  droppedLogLines: number;
}

/** The release the update channel offers; its members are null when it offers none. */
export interface UpdateInfo {
  available: boolean;
  version: string | null;
  notes: string | null;
  date: string | null;
}

export interface NotionConfigStatus {
  default_connection_id: number | null;
  default_connection_name: string | null;
  default_workspace_name: string | null;
  default_parent_page_id: string | null;
  default_parent_page_title: string | null;
  include_notes: boolean;
  include_transcript: boolean;
  include_summary: boolean;
  use_default_export: boolean;
}

export interface NotionPageCreated {
  page_id: string;
  page_url: string;
}

export interface NotionPage {
  id: string;
  title: string;
  url: string | null;
  icon_emoji: string | null;
  last_edited_time: string | null;
}

export interface NotionConnection {
  id: number;
  name: string;
  workspace_name: string | null;
  status: string;
  is_active: boolean;
}
