// The first-run setup's data: its steps, the state the core keeps for it,
// the permission rows the chosen tools need, and the summary and tips the
// last step shows.

import { hotkeyLabel } from "../../dictation/hotkey";
import { deviceWord, type PlatformName } from "../../shell/platform";

export const STEPS = ["welcome", "goals", "permissions", "appearance", "review"] as const;
export type Step = (typeof STEPS)[number];
export const STEP_NAMES: Record<Step, string> = { welcome: "Welcome", goals: "Goals", permissions: "Permissions", appearance: "Style", review: "Review" };

export interface Goals {
  meetings: boolean;
  dictation: boolean;
  screen: boolean;
}

export interface OnboardingState {
  current_step?: string;
  started_at?: string | null;
  completed?: boolean;
  completed_at?: string | null;
  goals?: Partial<Goals> | null;
  account_choice?: "signed_in" | "no_account" | null;
  step_times?: Record<string, string> | null;
}

/** The step to show: "done" (or anything unknown) on an unfinished setup starts again at welcome. */
export function stepOf(state: OnboardingState | null): Step {
  const s = state?.current_step;
  return (STEPS as readonly string[]).includes(s ?? "") ? (s as Step) : "welcome";
}

export function goalsOf(state: OnboardingState | null): Goals {
  const g = state?.goals ?? {};
  return { meetings: g.meetings === true, dictation: g.dictation === true, screen: g.screen === true };
}

/** The patch that moves from `from` to `to`, noting when `from` was left. */
export function stepPatch(state: OnboardingState | null, from: Step, to: Step, now: Date): Partial<OnboardingState> {
  return { current_step: to, step_times: { ...(state?.step_times ?? {}), [from]: now.toISOString() } };
}

export type PermissionKey = "microphone" | "screen" | "speech" | "camera" | "accessibility" | "input_monitoring";

export interface PermissionRow {
  key: PermissionKey;
  title: string;
  reason: string;
  tier: "required" | "recommended";
}

/**
 * The rows the chosen tools need. Outside macOS the system asks nothing but
 * the microphone of a desktop program, so only that row exists there.
 */
export function permissionRows(goals: Goals, platform: PlatformName, speechAvailable: boolean): PermissionRow[] {
  const rows: PermissionRow[] = [];
  if (goals.meetings || goals.dictation) rows.push({ key: "microphone", title: "Microphone", reason: "So the recorder can hear you.", tier: "required" });
  if (platform !== "macos") return rows;
  if (goals.meetings || goals.screen)
    rows.push({ key: "screen", title: "Screen & system audio", reason: "So the recorder can capture the other side of your calls.", tier: "required" });
  if ((goals.meetings || goals.dictation) && speechAvailable)
    rows.push({ key: "speech", title: "Speech recognition", reason: `So your words become text instantly, on this ${deviceWord(platform)}.`, tier: "required" });
  if (goals.screen) rows.push({ key: "camera", title: "Camera", reason: "For your webcam overlay during screen recordings.", tier: "recommended" });
  if (goals.dictation) {
    rows.push({ key: "accessibility", title: "Accessibility", reason: "So dictation can paste straight into the app you’re using.", tier: "recommended" });
    rows.push({ key: "input_monitoring", title: "Input Monitoring", reason: "So your dictation hotkey works in any app, system-wide.", tier: "recommended" });
  }
  return rows;
}

export const PERMISSION_COMMANDS = {
  microphone: ["check_microphone_access", "request_microphone_access"],
  screen: ["check_screen_recording_permission", "request_screen_recording_permission"],
  speech: ["check_macos_speech_permission", "request_macos_speech_permission"],
  camera: ["check_camera_access", "request_camera_access"],
  accessibility: ["check_accessibility_access", "request_accessibility_access"],
  input_monitoring: ["check_input_monitoring_access", "request_input_monitoring_access"],
} as const;

export function transcriptionEngineLabel(backend: string): string {
  if (backend === "ql_transcription") return "Cloud · Quillory";
  if (backend === "apple_speech") return "Apple · basic";
  if (backend.startsWith("parakeet")) return "Parakeet · English";
  if (backend.startsWith("whisper")) return "Whisper · all languages";
  if (backend.startsWith("openai")) return "OpenAI";
  if (backend.startsWith("groq")) return "Groq";
  if (backend === "deepgram") return "Deepgram";
  return "Custom";
}

export function summaryEngineLabel(enabled: boolean, backend: string): string {
  if (!enabled) return "Off";
  if (backend === "ql_agent") return "Cloud · Quillory";
  if (backend === "apple_foundation") return "Apple Intelligence · on-device";
  if (backend === "llama_run") return "Local · on-device";
  return "On";
}

/** The dictation key as the setup names it: Windows' names outside macOS, with Alt for anything unknown. */
export function dictationKeyLabel(value: string, platform: PlatformName): string {
  const known = ["option", "left_option", "right_option", "control", "left_control", "shift", "command"];
  if (platform !== "macos" && !known.includes(value)) return "Alt";
  return hotkeyLabel(value, platform) ?? "Alt";
}

export interface ReviewFacts {
  transcriptionBackend: string;
  languageName: string;
  llmEnabled: boolean;
  llmBackend: string;
  dictationKey: string;
  inputMonitoring: boolean;
  diarization: boolean;
  autoStop: boolean;
  /** Meeting detection, automatic recording and launch at login as the core has them after the setup's defaults. */
  detection: boolean;
  autoRecord: boolean;
  launchAtLogin: boolean;
  theme: "system" | "dark" | "light";
  windowStyle: "floating" | "notch";
}

/** The review's on/off rows, named by their facts: each is a switch the user can change there. */
export type ReviewSwitch = keyof Pick<ReviewFacts, "detection" | "autoRecord" | "autoStop" | "diarization" | "launchAtLogin">;

/** The core's setter of each switch, called with {enabled}. */
export const REVIEW_SWITCH_COMMANDS = {
  detection: "set_meeting_detection_enabled",
  autoRecord: "set_auto_record_on_meeting",
  autoStop: "set_auto_stop_enabled",
  diarization: "set_diarization_enabled",
  launchAtLogin: "set_auto_launch",
} as const satisfies Record<ReviewSwitch, string>;

export interface SummaryRow {
  label: string;
  value: string;
  /** "On"/"Off" values are a switch; the dictation key is a key cap. */
  kind: "text" | "switch" | "key";
  /** For a switch: the setting it changes. */
  setting?: ReviewSwitch;
  /** For a switch that only matters while another is on (meeting detection). */
  disabled?: boolean;
}

const onOff = (on: boolean) => (on ? "On" : "Off");

export function summaryRows(goals: Goals, f: ReviewFacts, platform: PlatformName): SummaryRow[] {
  const rows: SummaryRow[] = [];
  const doing = [goals.meetings && "Meetings", goals.dictation && "Dictation", goals.screen && "Screen recording"].filter(Boolean).join(", ");
  if (doing) rows.push({ label: "Doing", value: doing, kind: "text" });
  rows.push({ label: "Transcription", value: transcriptionEngineLabel(f.transcriptionBackend), kind: "text" });
  rows.push({ label: "Language", value: f.languageName, kind: "text" });
  rows.push({ label: "AI summaries", value: summaryEngineLabel(f.llmEnabled, f.llmBackend), kind: "text" });
  if (goals.dictation) rows.push({ label: "Dictation key", value: dictationKeyLabel(f.dictationKey, platform), kind: "key" });
  if (goals.meetings) {
    rows.push({ label: "Meeting auto-detect", value: onOff(f.detection), kind: "switch", setting: "detection" });
    rows.push({ label: "Auto-record meetings", value: onOff(f.autoRecord), kind: "switch", setting: "autoRecord", disabled: !f.detection });
    rows.push({ label: "Automatic meeting end", value: onOff(f.autoStop), kind: "switch", setting: "autoStop", disabled: !f.detection });
    rows.push({ label: "Speaker labels", value: onOff(f.diarization), kind: "switch", setting: "diarization" });
  }
  const theme = { light: "Light", system: "System", dark: "Dark" }[f.theme];
  rows.push({ label: "Appearance", value: `${theme} · ${f.windowStyle === "notch" ? "Notch" : "Floating"}`, kind: "text" });
  rows.push({ label: "Launch at login", value: onOff(f.launchAtLogin), kind: "switch", setting: "launchAtLogin" });
  return rows;
}

export function reviewTips(goals: Goals, f: ReviewFacts, platform: PlatformName): { title: string; text: string }[] {
  const tips: { title: string; text: string }[] = [];
  const key = dictationKeyLabel(f.dictationKey, platform);
  // What joining a call does follows the switches above: a promise of an
  // automatic recording only while detection and auto-record are both on.
  const saved = " Audio is always saved; transcripts and notes are added when your selected AI provider is ready.";
  if (goals.meetings && f.detection && f.autoRecord) tips.push({ title: "Join a call", text: `Recording starts automatically.${saved}` });
  else if (goals.meetings && f.detection) tips.push({ title: "Join a call", text: `Quillory asks before it records.${saved}` });
  else if (goals.meetings) tips.push({ title: "Record a call", text: `Start a recording from the bar or the tray.${saved}` });
  if (goals.dictation)
    tips.push(
      f.inputMonitoring
        ? { title: "Dictate straight into any app", text: `Hold ${key} anywhere.` }
        : { title: "Enable Input Monitoring in Settings if it doesn’t fire", text: `Hold ${key} to dictate.` },
    );
  if (goals.screen) tips.push({ title: "Capture a window or your whole display", text: "Use the screen button in the bar." });
  tips.push(
    f.llmBackend === "ql_agent"
      ? { title: "Your recordings sync", text: "To your Quillory workspace." }
      : { title: "Switch to Quillory cloud AI", text: "Anytime in Settings → AI & Models." },
  );
  return tips.slice(0, 4);
}
