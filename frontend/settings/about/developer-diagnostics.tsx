// The About tab's backend diagnostics, shown while Developer Mode is on:
// the backend debug-logging switch with its buttons, and the Audio Health,
// Dictation Runtime and Backend Logs read-outs, fed by two 5-second polls.

import { useCallback, useEffect, useRef, useState, type ReactNode } from "react";
import { toast } from "sonner";
import { errorText, invoke } from "../../shell/bridge";
import { writeClipboardText } from "../../shell/clipboard";
import { readKey } from "../../shell/storage";
import { SecondaryButton, SettingRow, SettingsBlock, SettingSwitch } from "../settings-controls";
import {
  asDiagnosticsSnapshot,
  asWindowDebugState,
  audioHealthLines,
  DIAGNOSTICS_POLL_MS,
  dictationRuntimeLines,
  isWarningLogLine,
  REPORT_LOG_LINES,
  SNAPSHOT_LOG_LINES,
  type DiagnosticsSnapshot,
  type DictationRuntime,
} from "./diagnostics-model";

export interface DeveloperDiagnostics {
  snapshot: DiagnosticsSnapshot | null;
  /** The text shown under the switch, or null. */
  error: string | null;
  runtime: DictationRuntime | null;
  reload(): void;
  showError(message: string): void;
}

async function orNull<T>(run: () => Promise<T>): Promise<T | null> {
  try {
    return await run();
  } catch {
    return null;
  }
}

async function readDictationRuntime(): Promise<DictationRuntime> {
  const [accessibility, inputMonitoring, hotkeyEnabled, hotkey, windows] = await Promise.all([
    orNull(() => invoke("check_accessibility_access")),
    orNull(() => invoke("check_input_monitoring_access")),
    orNull(() => invoke("get_dictation_hotkey_enabled")),
    orNull(() => invoke("get_dictation_hotkey")),
    orNull(() => invoke("get_window_debug_state")),
  ]);
  return {
    accessibility: typeof accessibility === "boolean" ? accessibility : null,
    inputMonitoring: typeof inputMonitoring === "boolean" ? inputMonitoring : null,
    hotkeyEnabled: typeof hotkeyEnabled === "boolean" ? hotkeyEnabled : null,
    hotkey: typeof hotkey === "string" && hotkey ? hotkey : null,
    windows: asWindowDebugState(windows),
  };
}

/** The snapshot and the dictation runtime, read now and every 5 s while `enabled`. */
export function useDeveloperDiagnostics(enabled: boolean): DeveloperDiagnostics {
  const [snapshot, setSnapshot] = useState<DiagnosticsSnapshot | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [runtime, setRuntime] = useState<DictationRuntime | null>(null);
  // Only the newest request's answer is shown: a slow poll must not
  // overwrite the reload that followed a switch.
  const snapshotRequest = useRef(0);
  const runtimeRequest = useRef(0);

  const reload = useCallback(() => {
    const mine = ++snapshotRequest.current;
    invoke("get_diagnostics_snapshot", { maxLines: SNAPSHOT_LOG_LINES })
      .then((reply) => {
        if (mine !== snapshotRequest.current) return;
        setSnapshot(asDiagnosticsSnapshot(reply));
        setError(null);
      })
      .catch((e) => {
        if (mine !== snapshotRequest.current) return;
        setError(`Diagnostics error: ${errorText(e) || "Failed to load diagnostics"}`);
      });
  }, []);

  const readRuntime = useCallback(() => {
    const mine = ++runtimeRequest.current;
    void readDictationRuntime().then((r) => mine === runtimeRequest.current && setRuntime(r));
  }, []);

  useEffect(() => {
    if (!enabled) {
      snapshotRequest.current += 1;
      runtimeRequest.current += 1;
      return;
    }
    reload();
    readRuntime();
    const timer = setInterval(() => {
      reload();
      readRuntime();
    }, DIAGNOSTICS_POLL_MS);
    return () => clearInterval(timer);
  }, [enabled, reload, readRuntime]);

  const showError = useCallback((message: string) => setError(message), []);
  return { snapshot, error, runtime, reload, showError };
}

/** "Backend Debug Logging": the switch, the three buttons and the log file's place. */
export function BackendLoggingRow({ diagnostics, log }: { diagnostics: DeveloperDiagnostics; log(line: string): void }) {
  const { snapshot, error, reload, showError } = diagnostics;
  const [pending, setPending] = useState<boolean | null>(null);

  const setLogging = async (enabled: boolean) => {
    setPending(enabled);
    try {
      await invoke("set_debug_logging_enabled", { enabled });
      log(`Backend debug logging ${enabled ? "enabled" : "disabled"}`);
      reload();
    } catch (e) {
      const message = errorText(e);
      log(`ERROR: ${message}`);
      showError(message);
    } finally {
      setPending(null);
    }
  };

  const openLogs = async () => {
    try {
      await invoke("open_logs_folder");
      log("Opened logs folder");
    } catch (e) {
      toast.error("Failed to open logs folder", { description: errorText(e) });
    }
  };

  const copyDiagnostics = async () => {
    try {
      const report = await invoke("get_diagnostics_report", { maxLines: REPORT_LOG_LINES });
      await writeClipboardText(String(report));
      toast.success("Diagnostics copied", { description: "Paste into Slack/email to share with the team" });
      log("Copied backend diagnostics report to clipboard");
    } catch (e) {
      toast.error("Failed to copy diagnostics", { description: errorText(e) });
    }
  };

  const restartAudio = async () => {
    try {
      await invoke("request_audio_reinit");
      toast.success("Requested audio restart", { description: "If audio was stalled, capture should reinitialize in a moment" });
      log("Requested audio reinit");
    } catch (e) {
      toast.error("Failed to restart audio", { description: errorText(e) });
    }
  };

  return (
    <SettingRow
      label="Backend Debug Logging"
      description="Write backend logs to disk and show audio capture health. Turn this on before reproducing audio cut-outs."
      control={<SettingSwitch label="Backend Debug Logging" checked={pending ?? snapshot?.debugLoggingEnabled ?? false} disabled={pending !== null} onChange={(on) => void setLogging(on)} />}
    >
      <div className="flex flex-wrap gap-2">
        <SecondaryButton onClick={() => void openLogs()}>Open Logs Folder</SecondaryButton>
        <SecondaryButton onClick={() => void copyDiagnostics()}>Copy Diagnostics</SecondaryButton>
        <SecondaryButton onClick={() => void restartAudio()}>Restart Audio Capture</SecondaryButton>
      </div>
      {snapshot?.logFilePath && (
        <p className="t-body-sm text-[var(--ql-fg-secondary)]">
          Log file:{" "}
          {/* No command shows one file selected in the file manager: its folder opens. */}
          <button type="button" className="break-all font-mono underline" onClick={() => void openLogs()}>
            {snapshot.logFilePath}
          </button>
        </p>
      )}
      {error && <p className="t-body-sm text-[var(--ql-fg-destructive)]">{error}</p>}
    </SettingRow>
  );
}

function ReadOut({ title, children }: { title: string; children: ReactNode }) {
  return (
    <SettingsBlock title={title}>
      <div data-testid={`read-out-${title.toLowerCase().replace(/\s+/g, "-")}`} className="t-body-sm flex max-h-[240px] flex-col overflow-y-auto px-4 py-3 font-mono">
        {children}
      </div>
    </SettingsBlock>
  );
}

/** "Audio Health", "Dictation Runtime" and "Backend Logs". */
export function DeveloperReadOuts({ diagnostics }: { diagnostics: DeveloperDiagnostics }) {
  const { snapshot, runtime } = diagnostics;
  const logs = snapshot?.recentLogs ?? [];
  return (
    <>
      <ReadOut title="Audio Health">{snapshot ? audioHealthLines(snapshot).map((l) => <span key={l}>{l}</span>) : <span>Loading…</span>}</ReadOut>
      <ReadOut title="Dictation Runtime">{runtime ? dictationRuntimeLines(runtime, readKey("window_style")).map((l, i) => <span key={i}>{l}</span>) : <span>Loading…</span>}</ReadOut>
      <ReadOut title="Backend Logs">
        {logs.length === 0 ? (
          <span className="text-[var(--ql-fg-tertiary)]">No backend logs yet. Enable backend debug logging and reproduce the issue.</span>
        ) : (
          logs.map((l, i) => (
            <span key={i} className={isWarningLogLine(l) ? "whitespace-pre-wrap break-all text-[var(--ql-status-paused)]" : "whitespace-pre-wrap break-all"}>
              {l}
            </span>
          ))
        )}
      </ReadOut>
    </>
  );
}
