// Whether a local recording has its counterpart in the Quillory workspace,
// and what the page's upload controls say about it.

import type { CommandReplies, PartialReply } from "../shell/bridge";

export type LinkStatus = "idle" | "uploading" | "processing" | "uploaded" | "failed";

export interface CloudLinkState {
  source: string | null;
  uploadedCallId: string | null;
  cloudRecordingId: string | null;
  status: LinkStatus;
  lastError: string | null;
}

export const IDLE_LINK: CloudLinkState = { source: null, uploadedCallId: null, cloudRecordingId: null, status: "idle", lastError: null };

const text = (v: unknown) => (typeof v === "string" && v.trim() ? v.trim() : null);

/** The link state of a `get_cloud_recording_link` answer. */
export function linkState(o: PartialReply<CommandReplies["get_cloud_recording_link"]> | null): CloudLinkState {
  if (!o || typeof o !== "object") return IDLE_LINK;
  const id = text(o.cloudRecordingId);
  const sync = (text(o.syncStatus) ?? "").toLowerCase();
  const source = text(o.source);
  const lastError = text(o.lastError);
  if (id && sync === "synced") return { source, uploadedCallId: id, cloudRecordingId: id, status: "uploaded", lastError: null };
  const base = { source, uploadedCallId: null, cloudRecordingId: id, lastError };
  // An upload whose row still says uploading or processing but holds an
  // error has stopped (its connection was lost, or the program ended during
  // it): nothing runs for it, and Upload goes on with its session.
  if ((sync === "uploading" || sync === "processing") && lastError && (source ?? "upload") === "upload") return { ...base, status: "failed" };
  if (sync === "uploading") return { ...base, status: "uploading" };
  if (sync === "pending" || sync === "processing") return { ...base, status: "processing" };
  if (["error", "failed", "abort_pending", "aborted", "cancelled"].includes(sync)) return { ...base, status: "failed" };
  if (id) return { ...base, status: "processing" };
  return { ...IDLE_LINK, source, lastError };
}

export type UploadPhase = "idle" | "converting" | "uploading";

export interface UploadView {
  link: CloudLinkState;
  starting: boolean;
  phase: UploadPhase;
  progress: number;
  sharedCaptureError: boolean;
  fallbackToLocal: boolean;
  cloudCaptureMode: string | null;
}

export function pendingCloudCapture(v: UploadView): boolean {
  if (v.link.status === "uploaded" || v.fallbackToLocal) return false;
  return v.link.source === "canonical_capture" || v.link.source === "dazize" || v.sharedCaptureError || (Boolean(v.cloudCaptureMode) && !v.link.uploadedCallId);
}

export type ShownStatus = LinkStatus | "converting";

export function shownStatus(v: UploadView): ShownStatus {
  if (v.starting && v.link.status !== "processing" && v.link.status !== "uploaded") return v.phase === "converting" ? "converting" : "uploading";
  return v.link.status;
}

export function uploadProgressText(progress: number, converting: boolean, preparing = "Preparing upload…"): string {
  if (converting) return preparing;
  const p = Math.min(100, Math.max(0, progress));
  if (p >= 100) return "Upload complete · Processing…";
  if (p > 0) return `Uploading… ${Math.floor(p)}%`;
  return "Starting upload…";
}

/** The "Upload" row's status button text. */
export function statusButtonText(v: UploadView): string {
  const shown = shownStatus(v);
  const pending = pendingCloudCapture(v);
  if (shown === "uploaded") return "Uploaded successfully";
  if (pending && !v.fallbackToLocal && shown !== "uploading" && shown !== "converting") return "Check cloud recording";
  if (shown === "converting" || shown === "uploading") return uploadProgressText(v.progress, shown === "converting");
  if (shown === "processing") return "Processing in Quillory…";
  if (shown === "failed") return "Upload failed — Retry";
  if (v.fallbackToLocal) return "Upload preserved recording";
  if (pending) return "Check cloud recording";
  return "Upload to Quillory";
}

/** The "Quillory" entry's subtitle in the "Upload" menu. */
export function menuSubtitle(v: UploadView, signedIn: boolean): string {
  if (v.link.status === "uploaded") return "Uploaded";
  if (!signedIn) return "Login to Quillory to upload";
  if (v.phase === "converting") return "Converting…";
  if (v.phase === "uploading") return `Uploading… ${Math.floor(v.progress)}%`;
  if (v.link.status === "processing") return "Processing in Quillory…";
  if (v.link.status === "uploading") return "Upload in progress…";
  if (v.link.status === "failed") return "Upload failed — retry";
  return "Upload recording & transcript";
}

export const ALREADY_UPLOADING = ["This recording is already uploading to Quillory.", "This recording already has an upload session processing in Quillory."];
export const isSharedCaptureError = (message: string) => /shared capture|canonical capture/i.test(message);

/** Whether a dazize playback answer shows a playable cloud recording. */
export function playableFound(o: PartialReply<CommandReplies["get_dazize_desktop_playback"]> | null): boolean {
  if (!o || typeof o !== "object") return false;
  if (typeof o.assetUrl === "string" && o.assetUrl) return true;
  return Array.isArray(o.parts) && o.parts.some((p) => p && typeof p === "object" && typeof p.assetUrl === "string" && p.assetUrl.length > 0);
}
