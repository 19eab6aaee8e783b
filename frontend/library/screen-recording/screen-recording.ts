// The screen-recording functions the setup window, the floating bar and the
// dashboard share: opening the setup and the camera preview, preparing the
// capture sources with the error each failure maps to, the permission and
// camera checks, and the options kept in local storage.

import { errorText, invoke, type CommandReplies } from "../../shell/bridge";
import type { ScreenCaptureSource } from "../../shell/generated/commands";
import { detectPlatform, type PlatformName } from "../../shell/platform";
import { readFlag, readKey, writeFlag, writeKey } from "../../shell/storage";

export type ScreenErrorCode = "unsupported" | "permission-denied" | "camera-permission-denied" | "no-sources" | "bridge-load-failed" | "other";

export class ScreenRecordingError extends Error {
  constructor(
    readonly code: ScreenErrorCode,
    message: string,
  ) {
    super(message);
    this.name = "ScreenRecordingError";
  }
}

export interface CaptureSource {
  id: string;
  kind: "display" | "window";
  name: string;
  appName?: string | null;
  width?: number | null;
  height?: number | null;
  previewDataUrl?: string | null;
}

export function unsupportedText(platform: PlatformName = detectPlatform()): string {
  if (platform === "windows") return "Screen recording requires Windows 10 version 1903 or newer";
  if (platform === "macos") return "Screen recording requires macOS 15 or newer";
  return "Screen recording is not available on this platform yet";
}

/** The error a failed source listing maps to. */
export function sourceListError(error: unknown, platform: PlatformName = detectPlatform()): ScreenRecordingError {
  const text = errorText(error);
  const lower = text.toLowerCase();
  if (lower.includes("macos 15 or newer")) return new ScreenRecordingError("unsupported", unsupportedText(platform));
  if (["libsckaudio", "symbol not found", "undefined symbol", "failed to load"].some((w) => lower.includes(w))) return new ScreenRecordingError("bridge-load-failed", text);
  return new ScreenRecordingError("other", text);
}

/** The banner's title and description for an error. */
export function errorBanner(error: ScreenRecordingError, platform: PlatformName = detectPlatform()): { title: string; description: string | null } {
  switch (error.code) {
    case "unsupported":
      return { title: unsupportedText(platform), description: null };
    case "permission-denied":
      return {
        title: "Screen recording permission required",
        description:
          platform === "macos"
            ? error.message
            : "Windows reported that screen capture is unavailable. Restart the app, make sure Windows is up to date, and try another screen or window.",
      };
    case "camera-permission-denied":
      return { title: "Camera permission required", description: error.message };
    case "no-sources":
      return { title: "No screen or window sources are available right now", description: null };
    case "bridge-load-failed":
      return { title: "Screen recording helper failed to load", description: "The native screen recording helper failed to load. Rebuild or restart the desktop app and try again." };
    default:
      return { title: "Failed to prepare screen recording", description: error.message };
  }
}

async function supported(): Promise<boolean> {
  try {
    return (await invoke("screen_recording_supported")) === true;
  } catch {
    return false;
  }
}

export async function openScreenRecordingSetup(): Promise<void> {
  if (!(await supported())) throw new ScreenRecordingError("unsupported", unsupportedText());
  await invoke("open_screen_recording_window");
}

export async function closeScreenRecordingSetup(): Promise<void> {
  await invoke("close_screen_recording_window");
}

export async function openCameraPreview(position: OverlayPosition): Promise<void> {
  await invoke("open_camera_preview_window", { position });
}

export async function closeCameraPreview(): Promise<void> {
  await invoke("close_camera_preview_window");
}

export async function checkScreenPermission(): Promise<boolean> {
  try {
    return (await invoke("check_screen_recording_permission")) === true;
  } catch (error) {
    console.error("[ScreenRecording] check_screen_recording_permission failed", error);
    return false;
  }
}

export async function checkCameraAccess(): Promise<boolean> {
  try {
    return (await invoke("check_camera_access")) === true;
  } catch (error) {
    console.error("[ScreenRecording] check_camera_access failed", error);
    return false;
  }
}

export async function requestCameraAccess(): Promise<boolean> {
  try {
    return (await invoke("request_camera_access")) === true;
  } catch (error) {
    console.error("[ScreenRecording] request_camera_access failed", error);
    return false;
  }
}

/** The core's sources that can be chosen: displays and windows, by kind. */
export function asCaptureSources(list: readonly ScreenCaptureSource[]): CaptureSource[] {
  return list.flatMap((source): CaptureSource[] => (source.kind === "display" || source.kind === "window" ? [{ ...source, kind: source.kind }] : []));
}

/** The sources to choose from, or the error that says why there are none. */
export async function prepareSources(platform: PlatformName = detectPlatform()): Promise<CaptureSource[]> {
  if (!(await supported())) throw new ScreenRecordingError("unsupported", unsupportedText(platform));
  if (!(await checkScreenPermission())) {
    await invoke("request_screen_recording_permission").catch(() => {});
    if (!(await checkScreenPermission())) throw new ScreenRecordingError("permission-denied", "Screen capture permission is missing.");
  }
  let list: CommandReplies["list_screen_capture_sources"];
  try {
    list = await invoke("list_screen_capture_sources");
  } catch (error) {
    throw sourceListError(error, platform);
  }
  const sources = asCaptureSources(list);
  if (sources.length === 0) throw new ScreenRecordingError("no-sources", "No screen or window sources are available right now");
  return sources;
}

export async function sourcePreview(sourceId: string): Promise<string> {
  // Both spellings carry the id, for cores that read either.
  const args = { sourceId, source_id: sourceId } as { sourceId: string };
  const url = await invoke("get_screen_capture_source_preview", args);
  return typeof url === "string" ? url : "";
}

export function openPrivacySettings(kind: "screen" | "camera", platform: PlatformName = detectPlatform()): void {
  // Only Windows and macOS have a privacy page to send the user to.
  const url =
    platform === "windows"
      ? kind === "screen"
        ? "ms-settings:privacy-graphicsCaptureWithoutBorder"
        : "ms-settings:privacy-webcam"
      : platform === "macos"
        ? `x-apple.systempreferences:com.apple.preference.security?${kind === "screen" ? "Privacy_ScreenCapture" : "Privacy_Camera"}`
        : null;
  if (!url) return;
  invoke("open_url", { url }).catch((error) => console.error("[ScreenRecording] failed to open privacy settings", error));
}

// ---- options ----

export const OVERLAY_POSITIONS = [
  { value: "top-left", label: "Top left" },
  { value: "top-right", label: "Top right" },
  { value: "bottom-left", label: "Bottom left" },
  { value: "bottom-right", label: "Bottom right" },
] as const;
export type OverlayPosition = (typeof OVERLAY_POSITIONS)[number]["value"];

export function normalizeOverlayPosition(value: unknown): OverlayPosition {
  return OVERLAY_POSITIONS.some((p) => p.value === value) ? (value as OverlayPosition) : "bottom-left";
}

export const MIRROR_KEY = "screen_recording_camera_mirrored";

export interface ScreenOptions {
  surfaceKind: "display" | "window";
  includeMic: boolean;
  includeSystemAudio: boolean;
  includeTranscript: boolean;
  includeCamera: boolean;
  overlayPosition: OverlayPosition;
  mirrorCamera: boolean;
}

export function readScreenOptions(): ScreenOptions {
  return {
    surfaceKind: readKey("screen_recording_surface_kind") === "window" ? "window" : "display",
    includeMic: readFlag("screen_recording_include_mic", true),
    includeSystemAudio: readFlag("screen_recording_include_system_audio", true),
    includeTranscript: readFlag("screen_recording_include_transcript", false),
    includeCamera: readFlag("screen_recording_include_camera", false),
    overlayPosition: normalizeOverlayPosition(readKey("screen_recording_camera_overlay_position")),
    mirrorCamera: readFlag(MIRROR_KEY, true),
  };
}

export function writeScreenOptions(o: ScreenOptions): void {
  writeKey("screen_recording_surface_kind", o.surfaceKind);
  writeFlag("screen_recording_include_mic", o.includeMic);
  writeFlag("screen_recording_include_system_audio", o.includeSystemAudio);
  writeFlag("screen_recording_include_transcript", o.includeTranscript);
  writeFlag("screen_recording_include_camera", o.includeCamera);
  writeKey("screen_recording_camera_overlay_position", o.overlayPosition);
  writeFlag(MIRROR_KEY, o.mirrorCamera);
}

// ---- thumbnails ----

export const THUMBNAIL_CONCURRENCY = 3;
export const THUMBNAIL_ATTEMPTS = 3;
export const THUMBNAIL_RETRY_MS = 1500;

/**
 * Loads the thumbnails of `wanted` sources: at most THUMBNAIL_CONCURRENCY
 * at once, each source tried at most THUMBNAIL_ATTEMPTS times over the
 * passes; a pass with an empty or failed result asks for one more pass
 * THUMBNAIL_RETRY_MS later.
 */
export class ThumbnailLoader {
  private readonly attempts = new Map<string, number>();
  private readonly inFlight = new Set<string>();
  private retry: ReturnType<typeof setTimeout> | null = null;
  private disposed = false;

  constructor(
    private readonly fetch: (id: string) => Promise<string>,
    private readonly onLoaded: (id: string, url: string) => void,
    private readonly wanted: () => CaptureSource[],
  ) {}

  reset(): void {
    this.attempts.clear();
  }

  dispose(): void {
    this.disposed = true;
    if (this.retry) clearTimeout(this.retry);
    this.retry = null;
  }

  attemptsFor(id: string): number {
    return this.attempts.get(id) ?? 0;
  }

  pass(): void {
    if (this.disposed) return;
    const queue = this.wanted().filter((s) => !s.previewDataUrl && !this.inFlight.has(s.id) && this.attemptsFor(s.id) < THUMBNAIL_ATTEMPTS);
    const worker = async () => {
      for (let next = queue.shift(); next; next = queue.shift()) {
        const id = next.id;
        this.inFlight.add(id);
        this.attempts.set(id, this.attemptsFor(id) + 1);
        let url = "";
        try {
          url = await this.fetch(id);
        } catch (error) {
          console.error("[ScreenRecording] failed to load source preview", id, error);
        }
        this.inFlight.delete(id);
        if (this.disposed) return;
        if (url) this.onLoaded(id, url);
        else this.scheduleRetry();
      }
    };
    for (let i = 0; i < Math.min(THUMBNAIL_CONCURRENCY, queue.length); i++) void worker();
  }

  private scheduleRetry(): void {
    if (this.retry || this.disposed) return;
    this.retry = setTimeout(() => {
      this.retry = null;
      this.pass();
    }, THUMBNAIL_RETRY_MS);
  }
}
