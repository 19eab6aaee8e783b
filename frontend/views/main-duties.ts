// The main window's background work besides drawing the bar: the report of
// a healthy start, what follows the stop of a session (bringing the
// dashboard forward, the automatic upload, the screen recording's share
// link), the tray's recording item, hiding the bar in menu-bar mode and
// showing the active recording after sign-in.
//
// Automatic upload is on unless "auto_upload" is "false": a user who signed
// in and chose a workspace expects the cloud copy without a second switch.

import { useEffect, useRef } from "react";
import { emit, errorText, invoke } from "../shell/bridge";
import { writeClipboardText } from "../shell/clipboard";
import { cloudRecordingUrl } from "../shell/cloud-links";
import { useListen } from "../shell/listeners";
import { readKey, removeKey } from "../shell/storage";
import type { RecordingRow } from "../shell/hand-built-replies";
import { environmentContext } from "../shell/workspace-context";
import { recordingNavigation } from "../recording/recording-page";
import { useRecordingStatus } from "../recording/recording-status-provider";
import { openDashboardTab } from "../dictation/floating-bar";

export const HEALTHY_START_DELAY_MS = 4000;
export const SELECT_AGAIN_MS = 180;

export interface ShareRequest {
  localRecordingId: string;
  cloudRecordingId: string;
  workspaceId: string;
  useStaging: boolean;
  useLocal: boolean;
}

export interface ShareResult {
  url: string;
  isPublic: boolean;
  opened: boolean;
  shouldOpen: boolean;
}

function asShareRequest(value: unknown): ShareRequest | null {
  if (typeof value !== "object" || value === null) return null;
  const v = value as Record<string, unknown>;
  if (typeof v.localRecordingId !== "string" || typeof v.cloudRecordingId !== "string" || typeof v.workspaceId !== "string") return null;
  return {
    localRecordingId: v.localRecordingId,
    cloudRecordingId: v.cloudRecordingId,
    workspaceId: v.workspaceId,
    useStaging: v.useStaging === true,
    useLocal: v.useLocal === true,
  };
}

async function isAuthenticated(): Promise<boolean> {
  try {
    return (await invoke("is_authenticated")) === true;
  } catch {
    return false;
  }
}

/**
 * The share link of screen recordings, prepared at most once per local
 * recording: a second request while one is in flight waits for it.
 */
export class ScreenRecordingShare {
  private readonly results = new Map<string, ShareResult>();
  private readonly inFlight = new Map<string, Promise<ShareResult | null>>();
  private readonly opened = new Set<string>();

  prepare(request: ShareRequest, afterStop: boolean): Promise<ShareResult | null> {
    const id = request.localRecordingId;
    const done = this.results.get(id);
    if (done) return Promise.resolve(done);
    const running = this.inFlight.get(id);
    if (running) return running;
    const job = this.run(request, afterStop).finally(() => this.inFlight.delete(id));
    this.inFlight.set(id, job);
    return job;
  }

  private async run(request: ShareRequest, afterStop: boolean): Promise<ShareResult | null> {
    try {
      if (!(await isAuthenticated()) || request.workspaceId.trim().length === 0) return null;
      const isPublic = readKey("screen_recording_public_links") === "true";
      let url: string | null;
      if (isPublic) {
        const answer = await invoke("enable_quillory_recording_public_link", {
          recordingId: request.cloudRecordingId,
          workspaceId: request.workspaceId,
          useStaging: request.useStaging,
          useLocal: request.useLocal,
        });
        url = answer.length > 0 ? answer : null;
      } else {
        url = await cloudRecordingUrl(request.cloudRecordingId, {
          workspaceId: request.workspaceId,
          environment: request.useLocal ? "local" : request.useStaging ? "staging" : "production",
        });
      }
      if (!url) throw new Error("Quillory did not return a share link");
      await writeClipboardText(url);
      const shouldOpen = readKey("screen_recording_auto_open") !== "false";
      const result: ShareResult = { url, isPublic, opened: false, shouldOpen };
      this.results.set(request.localRecordingId, result);
      const description = afterStop
        ? "The video is ready in Quillory."
        : shouldOpen
          ? "The video is uploading and will open when it is ready."
          : "The video is uploading; the link will work when it is ready.";
      await emit("recorder-toast", {
        level: "success",
        title: isPublic ? "Public screen recording link copied" : "Screen recording link copied",
        description,
      }).catch(() => {});
      return result;
    } catch (error) {
      if (afterStop) {
        console.error("[ScreenRecordingShare] Failed to prepare the post-recording link", error);
        await emit("recorder-toast", {
          level: "error",
          title: "Couldn't prepare the screen recording link",
          description: errorText(error),
        }).catch(() => {});
      }
      return null;
    }
  }

  /** After the automatic upload: prepare (or join), then open the link once if it should open. */
  async finishAfterUpload(request: ShareRequest): Promise<void> {
    const running = this.inFlight.get(request.localRecordingId);
    if (running) await running;
    const result = await this.prepare(request, true);
    if (!result || this.opened.has(request.localRecordingId)) return;
    if (result.shouldOpen && !result.opened) {
      await invoke("open_url", { url: result.url }).catch(() => {});
      result.opened = true;
      this.opened.add(request.localRecordingId);
    }
  }
}

async function readRecording(id: string): Promise<RecordingRow | null> {
  try {
    const row = await invoke("get_recording", { id });
    return typeof row === "object" && row !== null ? row : null;
  } catch {
    return null;
  }
}

function isScreen(row: RecordingRow | null): boolean {
  return row?.capture_mode === "screen";
}

/** What follows the stop of session `id` in the main window. */
export async function afterSessionStopped(id: string, share: ScreenRecordingShare): Promise<void> {
  let row = await readRecording(id);
  if (row?.kind === "snippet") return;
  try {
    if (row?.recording_origin !== "auto-meeting") {
      let restored = false;
      try {
        restored = (await invoke("restore_dashboard_after_recording", { recordingId: id })) === true;
      } catch (error) {
        console.error("[App] Failed to restore dashboard after recording:", error);
      }
      let bringForward = true;
      if (!restored) {
        try {
          const current = await invoke("get_current_recording_id");
          if (typeof current === "string" && current.length > 0 && current !== id) bringForward = false;
        } catch {
          bringForward = false;
        }
      }
      if (bringForward) {
        if (isScreen(row)) {
          await invoke("open_dashboard_window").catch(() => {});
          const payload = { id, preferredTab: "screen", forceNotLive: true };
          await emit("select-recording", payload).catch(() => {});
          setTimeout(() => void emit("select-recording", payload).catch(() => {}), SELECT_AGAIN_MS);
        } else {
          await openDashboardTab("recordings");
        }
        await invoke("close_transcript_window").catch(() => {});
      }
    }
  } catch {
    // bringing forward is best effort
  }
  try {
    if (readKey("auto_upload") === "false") return;
    if (!(await isAuthenticated())) return;
    const workspaceId = readKey("selected_workspace") ?? "";
    if (workspaceId.trim().length === 0) return;
    row ??= await readRecording(id);
    const filePath = await invoke("get_recording_primary_media_path", { recordingId: id });
    if (typeof filePath !== "string" || filePath.length === 0) return;
    const { useStaging, useLocal } = environmentContext();
    const screen = isScreen(row);
    const cloudId = await invoke("upload_recording", {
      filePath,
      workspaceId,
      title: typeof row?.title === "string" ? row.title : null,
      localRecordingId: id,
      automaticUpload: true,
      useStaging,
      useLocal,
      announceScreenRecordingShare: screen,
    });
    if (screen && typeof cloudId === "string" && cloudId.length > 0) {
      await share.finishAfterUpload({ localRecordingId: id, cloudRecordingId: cloudId, workspaceId, useStaging, useLocal });
    }
  } catch {
    // the core reports the upload's progress and result itself
  }
}

async function showActiveRecordingAfterLogin(): Promise<void> {
  try {
    const id = await invoke("get_current_recording_id");
    if (typeof id !== "string" || id.length === 0) return;
    const payload = recordingNavigation(id, "notes");
    await invoke("set_pending_dashboard_navigation", { payload }).catch(() => {});
    await invoke("open_dashboard_window");
    await emit("navigate-dashboard", payload);
  } catch (error) {
    console.error("[ActiveRecordingAfterLogin] Failed to show active recording:", error);
  }
}

async function autoHideMainWindow(): Promise<void> {
  try {
    if ((await invoke("get_menu_bar_mode")) !== true) return;
    const status = await invoke("get_recording_status");
    if (status?.is_recording === true) return;
    if ((await invoke("get_window_manually_shown")) !== false) return;
    await invoke("hide_main_window");
  } catch (error) {
    console.error("[App] Failed to auto-hide window:", error);
  }
}

/** Mounted once in the main window, inside its RecordingStatusProvider. */
export function useMainWindowDuties(): void {
  const recording = useRecordingStatus();
  const share = useRef<ScreenRecordingShare | null>(null);
  share.current ??= new ScreenRecordingShare();

  useEffect(() => {
    const timer = setTimeout(() => {
      invoke("notify_startup_healthy").catch((error) => console.error("[SafeMode] Failed to report startup healthy:", error));
    }, HEALTHY_START_DELAY_MS);
    return () => clearTimeout(timer);
  }, []);

  useListen("session-stopped", ({ payload }) => {
    if (typeof payload === "string" && payload.length > 0) void afterSessionStopped(payload, share.current!);
  }, "App");
  useListen("screen-recording-share-ready", ({ payload }) => {
    const request = asShareRequest(payload);
    if (request) void share.current!.prepare(request, false);
  }, "App");

  const resetSharePreference = () => removeKey("screen_recording_public_links");
  useListen("auth-completed", () => {
    resetSharePreference();
    void showActiveRecordingAfterLogin();
  }, "App");
  useListen<{ authenticated?: unknown; credentialsReplaced?: unknown }>("quillory-auth-changed", ({ payload }) => {
    if (payload?.authenticated === false || payload?.credentialsReplaced === true) resetSharePreference();
    if (payload?.authenticated === true) void showActiveRecordingAfterLogin();
  }, "App");

  useListen("tray-start-recording", () => {
    void (async () => {
      await invoke("set_window_manually_shown", { manuallyShown: true }).catch((error) =>
        console.error("[App] set_window_manually_shown failed before tray recording (non-fatal):", error),
      );
      await invoke("show_main_window").catch((error) =>
        console.error("[App] show_main_window failed before tray recording (non-fatal):", error),
      );
      await recording.start({ origin: "manual" }).catch((error) => console.error("[App] Failed to start recording from tray:", error));
    })();
  }, "App");
  // The tray's "Stop Recording" (shown while a recording runs) stops it as the bar's stop button does.
  useListen("tray-stop-recording", () => {
    void recording.stop("manual");
  }, "App");
  useListen("window-manually-shown", () => {
    invoke("set_window_manually_shown", { manuallyShown: true }).catch((error) => console.error("[App] Failed to set manually shown:", error));
  }, "App");
  useListen("meeting-auto-hide", () => void autoHideMainWindow(), "App");
}
