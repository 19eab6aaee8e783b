// The recovery card the main window shows instead of the bar when the start
// is in safe mode: why, and a way out (continue, or install an update and
// restart).

import { useEffect, useState } from "react";
import { errorText, invoke, type CommandReplies, type PartialReply } from "../shell/bridge";
import type { SafeMode } from "./startup-mode";

export function safeModeExplanation(mode: SafeMode): string {
  let text = "The app closed unexpectedly while starting up";
  if (mode.failures > 1) text += ` ${mode.failures} times in a row`;
  if (mode.lastVersion) text += ` on version ${mode.lastVersion}`;
  return `${text}. It's running with recording, dictation and meeting detection turned off so it can update itself.`;
}

function availableVersion(info: PartialReply<CommandReplies["check_for_update"]> | null): string | null {
  if (!info || typeof info !== "object") return null;
  if (info.available === false) return null;
  return typeof info.version === "string" && info.version.length > 0 ? info.version : null;
}

async function restartNormally(): Promise<void> {
  await invoke("reset_startup_failures");
  await invoke("restart_app");
}

/** Shown in "main" instead of everything else while the start is in safe mode. */
export function SafeModeRecoveryCard({ mode, onContinue }: { mode: SafeMode; onContinue(): void }) {
  const [checking, setChecking] = useState(true);
  const [busy, setBusy] = useState(false);
  const [version, setVersion] = useState<string | null>(null);
  const [status, setStatus] = useState("Checking for an update…");

  useEffect(() => {
    let live = true;
    invoke("check_for_update")
      .then((answer) => {
        if (!live) return;
        const v = availableVersion(answer);
        setVersion(v);
        setStatus(v ? `Update ${v} is available.` : "No update is available yet. You can continue and try again later.");
      })
      .catch((error) => live && setStatus(`Could not check for updates: ${errorText(error)}`))
      .finally(() => live && setChecking(false));
    return () => {
      live = false;
    };
  }, []);

  const continueAnyway = async () => {
    setBusy(true);
    setStatus("Restarting normally…");
    try {
      await restartNormally();
    } catch (error) {
      console.error("[SafeMode] Failed to relaunch after continue:", error);
      onContinue();
    }
  };

  const install = async () => {
    setBusy(true);
    try {
      const location = await invoke("get_update_install_location_status");
      if (location && location.canUpdate === false) {
        setStatus(typeof location.message === "string" ? location.message : "");
        setBusy(false);
        return;
      }
    } catch (error) {
      setStatus(`Could not verify the install location: ${errorText(error)}`);
      setBusy(false);
      return;
    }
    setStatus("Downloading and installing…");
    try {
      await invoke("download_and_install_update");
    } catch (error) {
      setStatus(`Update failed: ${errorText(error)}`);
      setBusy(false);
      return;
    }
    setStatus("Update installed. Restarting…");
    try {
      await restartNormally();
    } catch (error) {
      console.error("[SafeMode] Failed to restart after update:", error);
      setStatus("Update installed. Please quit Quillory and open it again to finish.");
      setBusy(false);
    }
  };

  return (
    <div className="dark h-screen w-screen bg-transparent p-3">
      <div role="alert" data-view="safe-mode-card" className="flex w-[349px] flex-col gap-2 rounded-[var(--ql-radius-xl)] bg-[var(--floating-bar-bg)] p-4 text-[var(--floating-bar-fg)]">
        <h1 className="t-title-md">Quillory didn't start correctly</h1>
        <p className="t-body-sm">{safeModeExplanation(mode)}</p>
        <p className={`t-caption text-[var(--floating-bar-fg-muted)] ${checking ? "summary-shimmer" : ""}`}>{status}</p>
        <div className="flex flex-wrap gap-[6px]">
          <button type="button" disabled={busy} onClick={() => void continueAnyway()} className="t-body-strong flex-1 rounded-[var(--ql-radius-pill)] bg-[var(--floating-bar-fill)] px-3 py-1 disabled:opacity-50">
            Continue anyway
          </button>
          <button type="button" disabled={busy || checking || !version} onClick={() => void install()} className="t-body-strong flex-1 rounded-[var(--ql-radius-pill)] bg-[var(--ql-surface-brand)] px-3 py-1 text-white disabled:opacity-50">
            {version ? `Install ${version} and restart` : "Install update"}
          </button>
        </div>
      </div>
    </div>
  );
}
