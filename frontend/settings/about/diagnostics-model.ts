// What the developer read-outs of the About tab show: the core's
// diagnostics snapshot and the dictation runtime, read from the core's
// replies with any member possibly missing, and the lines drawn from them.

import { hotkeyLabel } from "../../dictation/hotkey";
import type { CommandReplies, PartialReply } from "../../shell/bridge";
import type { BarWindowDebug } from "../../shell/hand-built-replies";
import { detectPlatform, type PlatformName } from "../../shell/platform";

export const DIAGNOSTICS_POLL_MS = 5_000;
/** How many of the core's recent log lines a snapshot carries. */
export const SNAPSHOT_LOG_LINES = 250;
/** How many log lines the copied diagnostics report carries. */
export const REPORT_LOG_LINES = 600;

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
  logFilePath: string | null;
  droppedLogLines: number;
  recentLogs: string[];
  audio: AudioHealth;
}

const count = (v: number | undefined): number => (typeof v === "number" && Number.isFinite(v) && v > 0 ? v : 0);

export function asDiagnosticsSnapshot(value: PartialReply<CommandReplies["get_diagnostics_snapshot"]> | null): DiagnosticsSnapshot {
  const v = value && typeof value === "object" ? value : {};
  const a = v.audio && typeof v.audio === "object" ? v.audio : {};
  return {
    debugLoggingEnabled: v.debugLoggingEnabled === true,
    logFilePath: typeof v.logFilePath === "string" && v.logFilePath ? v.logFilePath : null,
    droppedLogLines: count(v.droppedLogLines),
    recentLogs: Array.isArray(v.recentLogs) ? v.recentLogs.filter((l): l is string => typeof l === "string") : [],
    audio: {
      nowMs: count(a.nowMs),
      lastMicReceivedMs: count(a.lastMicReceivedMs),
      lastSpeakerReceivedMs: count(a.lastSpeakerReceivedMs),
      lastAudioLevelsEmitMs: count(a.lastAudioLevelsEmitMs),
      droppedMic: count(a.droppedMic),
      droppedSpeaker: count(a.droppedSpeaker),
      droppedSaveMixed: count(a.droppedSaveMixed),
      droppedProcessMic: count(a.droppedProcessMic),
      droppedProcessSpeaker: count(a.droppedProcessSpeaker),
    },
  };
}

/**
 * How long ago `thenMs` was, seen from `nowMs` (both on the core's clock):
 * "n/a" when it never happened (0), "<ms>ms" below a second, else seconds
 * with one decimal. A stamp a little ahead of "now" reads as 0ms.
 */
export function ageText(nowMs: number, thenMs: number): string {
  if (!thenMs) return "n/a";
  const age = Math.max(0, nowMs - thenMs);
  if (age < 1000) return `${Math.round(age)}ms`;
  return `${(age / 1000).toFixed(1)}s`;
}

export function audioHealthLines(s: DiagnosticsSnapshot): string[] {
  const a = s.audio;
  const lines = [
    `Mic last seen: ${ageText(a.nowMs, a.lastMicReceivedMs)} ago`,
    `Speaker last seen: ${ageText(a.nowMs, a.lastSpeakerReceivedMs)} ago`,
    `Levels emit: ${ageText(a.nowMs, a.lastAudioLevelsEmitMs)} ago`,
    `Dropped: mic=${a.droppedMic} spk=${a.droppedSpeaker} save=${a.droppedSaveMixed} proc_mic=${a.droppedProcessMic} proc_spk=${a.droppedProcessSpeaker}`,
  ];
  if (s.droppedLogLines > 0) lines.push(`Logger dropped ${s.droppedLogLines} line(s) due to backpressure`);
  return lines;
}

/** A backend log line drawn in the warning colour. */
export function isWarningLogLine(line: string): boolean {
  return line.includes(" ERROR ") || line.includes("WARN ");
}

export interface WindowDebugEntry {
  visible: boolean;
  x: number;
  y: number;
  width: number;
  height: number;
}

/** Each poll's answers; null where the command failed (or the window is absent). */
export interface DictationRuntime {
  accessibility: boolean | null;
  inputMonitoring: boolean | null;
  hotkeyEnabled: boolean | null;
  hotkey: string | null;
  windows: { main: WindowDebugEntry | null; dictation: WindowDebugEntry | null } | null;
}

const num = (v: number | undefined): number => (typeof v === "number" && Number.isFinite(v) ? v : 0);

function asWindowEntry(r: PartialReply<BarWindowDebug> | null | undefined): WindowDebugEntry | null {
  if (!r || typeof r !== "object") return null;
  return { visible: r.visible === true, x: num(r.x), y: num(r.y), width: num(r.width), height: num(r.height) };
}

export function asWindowDebugState(r: PartialReply<CommandReplies["get_window_debug_state"]> | null): DictationRuntime["windows"] {
  if (!r || typeof r !== "object") return null;
  return { main: asWindowEntry(r.main), dictation: asWindowEntry(r.dictation) };
}

const yesNo = (v: boolean | null): string => (v === null ? "n/a" : v ? "yes" : "no");

// The key as this platform's keyboard names it ("Right Alt", not the
// core's "right_option").
function hotkeyText(r: DictationRuntime, platform: PlatformName): string {
  if (r.hotkeyEnabled === false) return "disabled";
  if (r.hotkey) return hotkeyLabel(r.hotkey, platform) ?? r.hotkey;
  return r.hotkeyEnabled === null ? "n/a" : "unknown";
}

function windowText(name: string, w: WindowDebugEntry | null | undefined): string {
  if (!w) return `${name}=n/a`;
  return `${name}=${w.visible ? "visible" : "hidden"} ${w.width}x${w.height} @ ${w.x},${w.y}`;
}

/** The read-out's four lines; `style` is the floating bar's style as the page last knew it. */
export function dictationRuntimeLines(r: DictationRuntime, style: string | null, platform: PlatformName = detectPlatform()): string[] {
  return [
    `style=${style || "n/a"} hotkey=${hotkeyText(r, platform)}`,
    // Input monitoring and accessibility are permissions of macOS's; Linux
    // asks for neither, whatever the core answers for them.
    platform === "linux"
      ? "input-monitoring=n/a accessibility=n/a"
      : `input-monitoring=${yesNo(r.inputMonitoring)} accessibility=${yesNo(r.accessibility)}`,
    windowText("main", r.windows?.main),
    windowText("dictation", r.windows?.dictation),
  ];
}
