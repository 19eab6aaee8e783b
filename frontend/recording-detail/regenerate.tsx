// The re-transcription of a saved recording (its first transcription, for a
// screen recording without one): asked for, confirmed with the user (with a
// word on speaker labels when diarization is on), then followed through the
// core's progress events until it completes and the page reads the
// transcript again.

import { useState } from "react";
import { toast } from "sonner";
import { asLocalRecording, type LocalRecording } from "../library/recordings/recording-model";
import { trackEvent } from "../shell/analytics";
import { errorText, invoke, listen } from "../shell/bridge";
import { ConfirmDialog } from "../ui/confirm-dialog";
import type { RegenerateControl, RegenerateProgress } from "./transcript-pane";

export function useRegenerate({
  id,
  live,
  screen,
  hasContent,
  hasAudio,
  finalising,
  alive,
  onRecordingUpdate,
  loadTranscript,
}: {
  id: string;
  live: boolean;
  screen: boolean;
  hasContent: boolean;
  hasAudio: boolean;
  /** The final pass of a stopped recording is still running. */
  finalising: boolean;
  alive: { readonly current: boolean };
  onRecordingUpdate(recording: LocalRecording): void;
  loadTranscript(rowText?: string): Promise<void>;
}) {
  const [regenerating, setRegenerating] = useState(false);
  const [progress, setProgress] = useState<RegenerateProgress | null>(null);
  const [confirmRegenerate, setConfirmRegenerate] = useState<{ diarization: boolean } | null>(null);
  const regenerateLabel = screen && !hasContent ? "Generate transcript" : "Regenerate transcript";
  const generating = screen && !hasContent;
  const regenerate: RegenerateControl = {
    label: regenerateLabel,
    running: regenerating,
    disabled: !hasAudio || regenerating || finalising,
    noAudio: !hasAudio,
    start: () => {
      if (live || regenerating || finalising) return;
      invoke("get_diarization_enabled")
        .then((v) => v === true, () => false)
        .then((diarization) => alive.current && setConfirmRegenerate({ diarization }));
    },
  };
  const runRegenerate = async () => {
    setConfirmRegenerate(null);
    setRegenerating(true);
    setProgress({ stage: "loading_audio", current: null, total: null, percent: null });
    const releases: (() => void | Promise<void>)[] = [];
    const stop = () => releases.splice(0).forEach((r) => void r());
    const num = (v: unknown) => (typeof v === "number" && Number.isFinite(v) ? v : null);
    const fail = (e: unknown) => {
      stop();
      if (!alive.current) return;
      setRegenerating(false);
      setProgress(null);
      toast.error(generating ? "Failed to generate transcript" : "Failed to regenerate transcript", { description: errorText(e) });
    };
    try {
      releases.push(
        await listen<Record<string, unknown>>("retranscribe-progress", ({ payload }) => {
          const target = payload?.recordingId ?? payload?.recording_id;
          if (target !== id || !alive.current) return;
          setProgress({ stage: typeof payload.stage === "string" ? payload.stage : "", current: num(payload.current), total: num(payload.total), percent: num(payload.percent) });
        }),
      );
      releases.push(
        await listen<Record<string, unknown>>("retranscribe-completed", ({ payload }) => {
          const target = payload?.recordingId ?? payload?.recording_id;
          if (target !== id) return;
          stop();
          void (async () => {
            let row: LocalRecording | null = null;
            try {
              row = asLocalRecording(await invoke("get_recording", { id }));
              if (row && alive.current) onRecordingUpdate(row);
            } catch (e) {
              console.error("[RecordingDetail] Failed to refresh recording after retranscribe:", e);
            }
            // A re-transcription may leave only plain text: read it as the first load does.
            await loadTranscript(row?.transcript ?? "");
            if (!alive.current) return;
            setRegenerating(false);
            setProgress(null);
            toast.success(generating ? "Transcript generated successfully" : "Transcript regenerated successfully");
            trackEvent(generating ? "transcript_generated" : "transcript_regenerated", { recordingId: id });
          })();
        }),
      );
      await invoke("retranscribe_recording", { recordingId: id });
    } catch (e) {
      fail(e);
    }
  };

  return {
    label: regenerateLabel,
    generating,
    regenerating,
    progress,
    control: regenerate,
    confirming: confirmRegenerate,
    cancel: () => setConfirmRegenerate(null),
    run: runRegenerate,
  };
}

/** The question before a re-transcription replaces the transcript. */
export function RegenerateDialog({ regen }: { regen: ReturnType<typeof useRegenerate> }) {
  return (
    <ConfirmDialog
      open={regen.confirming !== null}
      onOpenChange={(open) => !open && regen.cancel()}
      title={regen.generating ? "Generate Transcript" : "Regenerate Transcript"}
      description={
        (regen.generating
          ? "This will create a transcript for this screen recording using your current transcription settings."
          : "This will replace the existing transcript using your current transcription settings. This action cannot be undone.") +
        (regen.confirming?.diarization
          ? "\n\nHeads up: speaker identification from saved audio is a best-effort overlay. Unlike live recording, we don't have the streaming speaker context, so labels are inferred from the audio after the fact. Speakers with similar voices or short back-and-forth replies may get grouped together — we'll do our best."
          : "")
      }
      confirmLabel={regen.regenerating ? "Processing..." : regen.label}
      onConfirm={() => void regen.run()}
    />
  );
}
