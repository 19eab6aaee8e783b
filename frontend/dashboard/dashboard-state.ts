// The dashboard root's rules that need no React: sections, the sidebar's
// stored width, the navigation payload and the placeholder shown for a
// recording that cannot be read yet.

import { readKey } from "../shell/storage";
import { asLocalRecording, type LocalRecording } from "../library/recordings/recording-model";
import { provisionalScreenTitle, readPendingStart } from "../recording/recording-page";

export const SECTIONS = ["home", "recordings", "people", "companies", "collections", "series", "screen", "favorites", "archive", "snippets"] as const;
export type Section = (typeof SECTIONS)[number];

/** A requested tab as a section: "workspace" and unknown values mean "home". */
export function sectionOf(tab: unknown): Section {
  if (tab === "workspace") return "home";
  return (SECTIONS as readonly unknown[]).includes(tab) ? (tab as Section) : "home";
}

export const SIDEBAR_WIDTH_KEY = "ql_sidebar_width";
export const SIDEBAR_MIN = 200;
export const SIDEBAR_MAX = 360;
export const SIDEBAR_DEFAULT = 230;
export const NARROW_WINDOW = 768;
export const DRAG_THRESHOLD = 3;

export function clampSidebarWidth(width: number): number {
  return Math.round(Math.min(SIDEBAR_MAX, Math.max(SIDEBAR_MIN, width)));
}

/** The stored width, clamped and rounded; absent, invalid or not positive gives the default. */
export function storedSidebarWidth(text: string | null = readKey(SIDEBAR_WIDTH_KEY)): number {
  if (text === null) return SIDEBAR_DEFAULT;
  const n = Number(text.trim());
  if (!text.trim() || !Number.isFinite(n) || n <= 0) return SIDEBAR_DEFAULT;
  return clampSidebarWidth(n);
}

export interface NavigationPayload {
  tab: Section;
  recordingId: string | null;
  focusSection: string | null;
  focusRequestId: string | null;
}

/** "navigate-dashboard" and the core's pending navigation, read as untrusted JSON. */
export function asNavigation(value: unknown): NavigationPayload | null {
  if (!value || typeof value !== "object") return null;
  const v = value as Record<string, unknown>;
  const text = (x: unknown) => (typeof x === "string" && x.length > 0 ? x : null);
  const recordingId = text(v.recordingId);
  if (!recordingId && typeof v.tab !== "string") return null;
  return { tab: sectionOf(v.tab), recordingId, focusSection: text(v.focusSection), focusRequestId: text(v.focusRequestId) };
}

/** The recording shown while its row cannot be read. */
export function placeholderRecording(id: string, now: Date = new Date()): LocalRecording {
  const pending = readPendingStart(id, now.getTime());
  const mode = pending?.captureMode ?? "audio";
  let title = "New Recording";
  let videoSource: string | null = null;
  if (mode === "screen") {
    const source = pending?.sourceName?.trim() ?? "";
    const app = pending?.sourceAppName?.trim() ?? "";
    title = provisionalScreenTitle(id) ?? "Screen Recording";
    videoSource = source ? (app ? `${source} (${app})` : source) : "Screen";
  }
  const iso = now.toISOString();
  return asLocalRecording({
    id,
    created_at: iso,
    visited_at: iso,
    title,
    capture_mode: mode,
    video_source_name: videoSource ?? undefined,
    notes: "",
    participants: [],
    tags: [],
    is_favorite: false,
  }) as LocalRecording;
}
