// The detail page's cloud upload: the link to the recording's Quillory
// counterpart (followed while it is made), the upload with its progress,
// the "Upload your saved audio?" dialog for meetings a shared capture may
// already hold, and the "Recover a missing upload" steps.

import * as Dialog from "@radix-ui/react-dialog";
import { Check, CloudUpload, Copy, Loader2 } from "lucide-react";
import { useCallback, useEffect, useRef, useState, type ReactNode } from "react";
import { toast } from "sonner";
import type { LocalRecording } from "../library/recordings/recording-model";
import { fileManagerName } from "../library/collections/reveal-folder";
import { trackEvent } from "../shell/analytics";
import { emit, errorText, invoke, listen } from "../shell/bridge";
import { writeClipboardText } from "../shell/clipboard";
import { cloudRecordingUrl, joinUrl, recordingPageUrl, webAppBase } from "../shell/cloud-links";
import { useListen } from "../shell/listeners";
import { releaseListener } from "../shell/listeners";
import { currentEnvironment, environmentContext, KEY_WORKSPACE } from "../shell/workspace-context";
import { readKey } from "../shell/storage";
import { userWords } from "../shell/user-words";
import { Tooltip } from "../ui/tooltip";
import { isWebUrl } from "../recording/rich-summary-display";
import { ALREADY_UPLOADING, IDLE_LINK, isSharedCaptureError, linkState, pendingCloudCapture, playableFound, shownStatus, statusButtonText, uploadProgressText, type CloudLinkState, type UploadPhase, type UploadView } from "./cloud-link";

export const LINK_POLL_MS = 2000;

const workspace = () => (readKey(KEY_WORKSPACE) ?? "").trim();
const openAccount = () => void emit("open-settings-modal", { tab: "account" });

/** Opens an address in the system browser after checking it is a web address. */
export async function openWebUrl(url: string): Promise<void> {
  if (!isWebUrl(url)) throw new Error("Only web addresses can be opened");
  await invoke("open_url", { url });
}

export function useCloudUpload(recording: LocalRecording, live: boolean, title: string, fallbackToLocal: boolean) {
  const id = recording.id;
  const cloudCaptureMode = typeof recording.raw.cloud_capture_mode === "string" && recording.raw.cloud_capture_mode ? recording.raw.cloud_capture_mode : null;
  const [link, setLink] = useState<CloudLinkState>(IDLE_LINK);
  const [starting, setStarting] = useState(false);
  const [phase, setPhase] = useState<UploadPhase>("idle");
  const [progress, setProgress] = useState(0);
  const [sharedCaptureError, setSharedCaptureError] = useState(false);
  const [anywayOpen, setAnywayOpen] = useState(false);
  const [check, setCheck] = useState<"unchecked" | "checking" | "found" | "unconfirmed">("unchecked");
  const [recoverOpen, setRecoverOpen] = useState(false);
  // Unknown (null) until the core answers: a press before that uploads,
  // and the upload asks the core itself, rather than sending a signed-in
  // user to the account settings.
  const [signedIn, setSignedIn] = useState<boolean | null>(null);
  const refreshSeq = useRef(0);
  const checkSeq = useRef(0);
  const lastShown = useRef<string | null>(null);
  const startingRef = useRef(false);
  const alive = useRef(true);
  useEffect(() => {
    alive.current = true;
    invoke("is_authenticated")
      .then((v) => alive.current && setSignedIn(v === true))
      .catch(() => alive.current && setSignedIn(false));
    return () => {
      alive.current = false;
    };
  }, [id]);

  const refresh = useCallback(async (): Promise<CloudLinkState | null> => {
    const seq = ++refreshSeq.current;
    const ws = workspace();
    const environment = currentEnvironment();
    const scope = `${id}|${ws}|${environment}`;
    if (!ws) {
      setLink(IDLE_LINK);
      return null;
    }
    try {
      const answer = await invoke("get_cloud_recording_link", { localRecordingId: id, workspaceId: ws, environment });
      if (seq !== refreshSeq.current || !alive.current || scope !== `${id}|${workspace()}|${currentEnvironment()}`) return null;
      const next = linkState(answer);
      setLink(next);
      lastShown.current = scope;
      return next;
    } catch {
      if (seq === refreshSeq.current && alive.current && lastShown.current !== scope) setLink(IDLE_LINK);
      return null;
    }
  }, [id]);

  useEffect(() => {
    void refresh();
  }, [refresh]);
  for (const event of ["quillory-workspace-changed", "quillory-environment-changed", "quillory-recording-synced", "screen-recording-share-ready", "upload-progress"] as const) {
    // The list is fixed, so the hooks run in the same order every render.
    // eslint-disable-next-line react-hooks/rules-of-hooks
    useListen(event, () => void refresh(), "RecordingDetail");
  }
  // An upload this page did not start (the automatic one after a stop)
  // says how far it came as well, not "Starting upload…" while its bytes go.
  useListen<{ localRecordingId?: unknown; progress?: unknown }>("upload-progress", ({ payload }) => {
    if (startingRef.current || payload?.localRecordingId !== id || typeof payload.progress !== "number" || !Number.isFinite(payload.progress)) return;
    setProgress(payload.progress);
  }, "RecordingDetail");
  // The core said the recording changed: its link may have too (a verified
  // upload the cloud no longer holds is a failed upload again).
  useListen<{ id?: unknown }>("recording-updated", ({ payload }) => {
    if (payload?.id === undefined || payload.id === id) void refresh();
  }, "RecordingDetail");
  useEffect(() => {
    if (link.status !== "uploading" && !startingRef.current) setProgress(0);
  }, [link.status]);
  // A page opened after the bytes began to move has heard none of their
  // progress (nor will it while the cloud holds the last piece): it asks.
  useEffect(() => {
    if (link.status !== "uploading") return;
    let current = true;
    invoke("get_upload_progress", { localRecordingId: id }).then(
      (said) => {
        if (!current || startingRef.current || typeof said?.progress !== "number" || !Number.isFinite(said.progress)) return;
        const far = said.progress;
        setProgress((heard) => Math.max(heard, far));
      },
      () => {},
    );
    return () => {
      current = false;
    };
  }, [id, link.status]);
  useEffect(() => {
    if (link.source !== "upload" || (link.status !== "uploading" && link.status !== "processing")) return;
    const t = setInterval(() => void refresh(), LINK_POLL_MS);
    return () => clearInterval(t);
  }, [link.source, link.status, refresh]);

  // The call's address for exports, when an upload made one (a numeric call id needs no lookup).
  const [callAddress, setCallAddress] = useState<string | null>(null);
  useEffect(() => {
    const callId = link.uploadedCallId;
    setCallAddress(null);
    if (!callId || !/^\d+$/.test(callId)) return;
    let current = true;
    recordingPageUrl(callId).then((url) => current && setCallAddress(url), () => {});
    return () => {
      current = false;
    };
  }, [link.uploadedCallId]);

  const view: UploadView = { link, starting, phase, progress, sharedCaptureError, fallbackToLocal, cloudCaptureMode };
  const pending = pendingCloudCapture(view);
  const busyLink = link.source === "upload" && ["uploading", "processing"].includes(link.status);

  const callUrl = async (): Promise<string | null> => {
    const callId = link.uploadedCallId ?? link.cloudRecordingId;
    if (!callId) return null;
    return cloudRecordingUrl(callId);
  };
  const openCall = async () => {
    try {
      const url = await callUrl();
      if (url) await openWebUrl(url);
    } catch (e) {
      toast.error("Couldn't open the Quillory call", { description: errorText(e) });
    }
  };
  const copyLink = async () => {
    try {
      const url = await callUrl();
      if (!url) return;
      await writeClipboardText(url);
      toast.success("Quillory link copied");
    } catch (e) {
      toast.error("Couldn't copy the Quillory link", { description: errorText(e) });
    }
  };

  const runCheck = async () => {
    const seq = ++checkSeq.current;
    setCheck("checking");
    let found = false;
    try {
      found = playableFound(await invoke("get_dazize_desktop_playback", { localRecordingId: id }));
    } catch {
      found = false;
    }
    if (seq === checkSeq.current && alive.current) setCheck(found ? "found" : "unconfirmed");
    void refresh();
  };

  const upload = async (anyway: boolean) => {
    if (live || startingRef.current || busyLink) return;
    if (pending && !anyway) {
      setAnywayOpen(true);
      return;
    }
    startingRef.current = true;
    setStarting(true);
    trackEvent("upload_to_quillory_clicked", {});
    let release: (() => void | Promise<void>) | null = null;
    try {
      if ((await invoke("is_authenticated").catch(() => false)) !== true) {
        toast.error("Login required", { description: "Please login to Quillory to upload recordings", action: { label: "Open Settings", onClick: openAccount } });
        openAccount();
        return;
      }
      const ws = workspace();
      if (!ws) {
        toast.error("Workspace required", { description: "Please select a workspace in Settings", action: { label: "Open Settings", onClick: openAccount } });
        openAccount();
        return;
      }
      const path = await invoke("get_recording_primary_media_path", { recordingId: id });
      if (typeof path !== "string" || !path) {
        toast.error("No recording file found for this recording");
        return;
      }
      setPhase("converting");
      setProgress(0);
      release = await listen<{ localRecordingId?: unknown; progress?: unknown }>("upload-progress", ({ payload }) => {
        if (payload?.localRecordingId !== id || typeof payload.progress !== "number" || !Number.isFinite(payload.progress)) return;
        setPhase("uploading");
        setProgress(payload.progress);
      });
      const environment = currentEnvironment();
      const env = environmentContext();
      const callId = await invoke("upload_recording", { filePath: path, workspaceId: ws, title, localRecordingId: id, useStaging: env.useStaging, useLocal: env.useLocal, ...(anyway ? { uploadAnyway: true } : {}) });
      const returned = typeof callId === "string" ? callId.trim() : "";
      const after = returned && workspace() ? await refresh() : null;
      if (!returned || !workspace()) setLink(IDLE_LINK);
      trackEvent("recording_uploaded", {});
      const confirmed = after !== null && workspace() === ws && currentEnvironment() === environment && after.source === "upload" && after.status === "uploaded" && after.uploadedCallId === returned;
      if (confirmed) toast.success("Uploaded successfully to Quillory");
      setAnywayOpen(false);
      setSharedCaptureError(false);
    } catch (e) {
      await refresh();
      const message = errorText(e);
      if (ALREADY_UPLOADING.includes(message)) {
        toast.info("Upload already in progress", { description: "Quillory is uploading or processing this recording. The link will be available when it is ready." });
      } else if (isSharedCaptureError(message)) {
        setSharedCaptureError(true);
        setAnywayOpen(true);
        toast.error("Upload failed", {
          description: "A shared recording is linked to this meeting, but that does not confirm the bot recorded it. Check the recording or upload your saved audio anyway.",
          action: { label: "Upload anyway", onClick: () => setAnywayOpen(true) },
        });
      } else {
        console.error("Upload failed:", e);
        toast.error("Upload failed", { description: message });
      }
    } finally {
      void releaseListener(release, "RecordingDetail");
      startingRef.current = false;
      if (alive.current) {
        setStarting(false);
        setProgress(0);
        setPhase("idle");
      }
    }
  };

  const statusAction = () => {
    if (pending && !live) {
      setAnywayOpen(true);
      void runCheck();
    } else if (link.status === "uploaded") void openCall();
    else if (signedIn !== false) void upload(false);
    else openAccount();
  };

  return { view, link, callAddress, signedIn: signedIn === true, signedOut: signedIn === false, pending, starting, busyLink, upload, statusAction, openCall, copyLink, anywayOpen, setAnywayOpen, check, runCheck, recoverOpen, setRecoverOpen };
}

export type CloudUpload = ReturnType<typeof useCloudUpload>;

export const UPLOAD_WAITS_FOR_STOP = "This recording is still being made. Upload it once it stops.";
export const UPLOAD_STARTING = "The upload is starting.";
export const UPLOAD_UNDER_WAY = "Quillory is uploading or processing this recording. The link will be available when it is ready.";

/** Why the status button cannot act now, in the user's words, or null when it can. */
export function uploadBlockedReason(up: Pick<CloudUpload, "view" | "starting" | "pending">, live: boolean): string | null {
  if (live) return UPLOAD_WAITS_FOR_STOP;
  if (up.starting) return UPLOAD_STARTING;
  const shown = shownStatus(up.view);
  const inFlight = shown === "converting" || shown === "uploading" || shown === "processing";
  return inFlight && !(up.pending && !up.view.fallbackToLocal) ? UPLOAD_UNDER_WAY : null;
}

export function UploadRowValue({ up, live }: { up: CloudUpload; live: boolean }) {
  const shown = shownStatus(up.view);
  const text = statusButtonText(up.view);
  // A button that cannot act still takes the press and says why: a
  // disabled one would swallow it, and the user would not know whether it
  // landed.
  const blocked = uploadBlockedReason(up, live);
  const showAnyway = shown !== "uploaded" && shown !== "uploading" && shown !== "converting" && up.pending;
  const showCopy = shown === "uploaded" || (Boolean(up.link.cloudRecordingId) && up.pending);
  const failure = up.link.lastError ? userWords(up.link.lastError) : null;
  const button = (
    <button
      type="button"
      data-testid="upload-status"
      data-ql-box="upload-status"
      aria-disabled={blocked !== null || undefined}
      title={blocked ?? undefined}
      onClick={() => (blocked ? toast.info(text, { description: blocked }) : up.statusAction())}
      className="t-label inline-flex items-center gap-1 rounded-full border border-[var(--ql-border-subtle)] px-2.5 py-0.5 aria-disabled:opacity-60"
    >
      {shown === "uploaded" && <Check aria-hidden className="size-3.5" />}
      {text}
    </button>
  );
  return (
    <>
      {shown === "failed" ? <Tooltip label={failure ?? "Upload failed. Select to retry."}>{button}</Tooltip> : button}
      {/* Why it failed, on the page itself: a tooltip alone hides it from
          anyone who does not hover, and the reason says what to do. */}
      {shown === "failed" && failure && (
        <span data-testid="upload-failure" className="t-caption min-w-0 text-[var(--ql-fg-destructive,#e5484d)]">
          {failure}
        </span>
      )}
      {showAnyway && (
        <Tooltip label="Check the cloud capture, or upload the saved audio anyway. This may create a duplicate call.">
          <button type="button" className="t-label px-1" onClick={() => up.setAnywayOpen(true)}>
            Upload anyway
          </button>
        </Tooltip>
      )}
      {showCopy && (
        <Tooltip label="Copy Quillory link">
          <button type="button" aria-label="Copy Quillory link" className="inline-flex size-6 items-center justify-center rounded-full hover:bg-[var(--ql-surface-hover)]" onClick={() => void up.copyLink()}>
            <Copy aria-hidden className="size-3.5" />
          </button>
        </Tooltip>
      )}
    </>
  );
}

function Modal({ open, onOpenChange, title, children, testId }: { open: boolean; onOpenChange(o: boolean): void; title: string; children: ReactNode; testId: string }) {
  return (
    <Dialog.Root open={open} onOpenChange={onOpenChange}>
      <Dialog.Portal>
        <Dialog.Overlay className="fixed inset-0 z-50 bg-[var(--ql-surface-scrim)]" />
        <Dialog.Content data-testid={testId} className="fixed top-1/2 left-1/2 z-50 flex max-h-[85vh] w-[calc(100%-2rem)] max-w-[480px] -translate-x-1/2 -translate-y-1/2 flex-col gap-3 overflow-y-auto rounded-[var(--ql-radius-xl)] bg-[var(--ql-surface-menu)] p-5 text-[var(--ql-fg-primary)] shadow-[var(--ql-shadow-float)]">
          <Dialog.Title className="t-title-lg">{title}</Dialog.Title>
          {children}
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}

const secondary = "t-body-strong rounded-[var(--ql-radius-pill)] border border-[var(--ql-border-subtle)] px-3 py-1.5 disabled:opacity-50";
const primary = "t-body-strong rounded-[var(--ql-radius-pill)] bg-[var(--ql-surface-brand)] px-3 py-1.5 text-white disabled:opacity-50";

export function UploadDialogs({ up, live, recordingId }: { up: CloudUpload; live: boolean; recordingId: string }) {
  const uploading = up.starting;
  const busy = live || uploading || up.check === "checking";
  const status =
    up.check === "checking" ? (
      <span className="inline-flex items-center gap-2">
        <Loader2 aria-hidden className="size-3.5 animate-spin" /> Checking for a playable recording in Quillory…
      </span>
    ) : up.check === "found" ? (
      "A playable recording was found. Uploading your audio will create a separate call."
    ) : up.check === "unconfirmed" ? (
      "We could not confirm a playable recording. It may still be processing, or the bot may never have joined."
    ) : (
      "Check for a bot recording first, or choose to upload your saved copy."
    );
  const pct = Math.min(100, Math.max(0, up.view.progress));
  return (
    <>
      <Modal open={up.anywayOpen} onOpenChange={up.setAnywayOpen} title="Upload your saved audio?" testId="upload-anyway-dialog">
        <Dialog.Description className="t-body text-[var(--ql-fg-secondary)]">Quillory linked this meeting to a shared recording. That does not confirm the bot joined or recorded the call. Your local audio is still available.</Dialog.Description>
        <div className="t-body-sm rounded-[12px] bg-[var(--ql-surface-hover)] p-3">{status}</div>
        {uploading && (
          <div className="flex flex-col gap-1">
            <span className="t-body-sm">{uploadProgressText(up.view.progress, up.view.phase === "converting", "Preparing audio…")}</span>
            <div role="progressbar" aria-label="Quillory upload progress" aria-valuemin={0} aria-valuemax={100} aria-valuenow={pct} className="h-1.5 overflow-hidden rounded-full bg-[var(--ql-surface-hover)]">
              <div className="h-full bg-[var(--ql-fg-brand,#7c5cff)]" style={{ width: `${pct}%` }} />
            </div>
          </div>
        )}
        <p className="t-caption text-[var(--ql-fg-secondary)]">Uploading anyway may create a duplicate and uses your plan’s upload and transcription credits. The existing cloud recording will be kept.</p>
        <div className="flex justify-end gap-2">
          <button type="button" className={secondary} disabled={busy} onClick={() => void up.runCheck()}>
            Check bot recording
          </button>
          <button type="button" className={primary} disabled={busy} onClick={() => void up.upload(true)}>
            Upload anyway
          </button>
        </div>
      </Modal>
      <Modal open={up.recoverOpen} onOpenChange={up.setRecoverOpen} title="Recover a missing upload" testId="recover-upload-dialog">
        <Dialog.Description className="t-body text-[var(--ql-fg-secondary)]">If the recording says uploaded but its Quillory link does not work, you can manually upload the saved audio again.</Dialog.Description>
        <ol className="t-body-sm flex list-decimal flex-col gap-1 pl-5">
          <li>Locate the recording on this computer and keep the original file.</li>
          <li>Open Quillory and check that you are in the correct workspace. Search for the recording first.</li>
          <li>If it is missing, use Quillory’s upload option to select the saved audio file.</li>
        </ol>
        <p className="t-caption text-[var(--ql-fg-secondary)]">
          This can create a duplicate if the original upload is still processing. A manual upload creates a separate call; it does not repair the old link in Dozovoza. If the local file is no longer available, contact support before removing anything.
        </p>
        <div className="flex justify-end gap-2">
          <button type="button" className={secondary} onClick={() => void invoke("audio_open", { sessionId: recordingId }).catch((e) => toast.error(`Couldn't show the local recording in ${fileManagerName()}`, { description: errorText(e) }))}>
            Show in {fileManagerName()}
          </button>
          <button
            type="button"
            className={primary}
            onClick={() =>
              void webAppBase()
                .then((base) => openWebUrl(joinUrl(base, "/calls")))
                .catch((e) => toast.error("Couldn't open Quillory", { description: errorText(e) }))
            }
          >
            Open Quillory
          </button>
        </div>
      </Modal>
    </>
  );
}

export function UploadIcon({ uploaded }: { uploaded: boolean }) {
  return uploaded ? <Check aria-hidden className="size-3.5" /> : <CloudUpload aria-hidden className="size-3.5" />;
}
