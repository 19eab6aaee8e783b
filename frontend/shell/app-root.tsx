import { useEffect, useState } from "react";
import { RecordingStatusProvider } from "../recording/recording-status-provider";
import { AppProvider } from "./app-provider";
import { invoke } from "./bridge";
import {
  useAlwaysDark,
  useCalendarHandOver,
  useCameraPreviewClosing,
  useContentProtection,
  useFirstRunCheck,
  useMeetingDebugIndicator,
} from "./main-window";
import { useMainWindowDuties } from "./main-duties";
import { RecoveryNotice, TransparentArea } from "./notices";
import { WindowRouter } from "./window-router";
import { MainWindowView } from "../views/main-window";
import { SafeModeRecoveryCard } from "./safe-mode-card";
import { useUpdateChecker } from "./update-checker";

export type StartupMode = { mode: "normal" } | { mode: "safeMode"; failures: number; lastVersion: string | null };

function asStartupMode(value: unknown): StartupMode {
  const v = value as { mode?: unknown; failures?: unknown; lastVersion?: unknown } | null;
  if (v?.mode === "safeMode") {
    return {
      mode: "safeMode",
      failures: typeof v.failures === "number" ? v.failures : 0,
      lastVersion: typeof v.lastVersion === "string" ? v.lastVersion : null,
    };
  }
  return { mode: "normal" };
}

function useStartupMode(): StartupMode | null {
  const [mode, setMode] = useState<StartupMode | null>(null);
  useEffect(() => {
    let live = true;
    invoke("get_startup_mode")
      .then((answer) => live && setMode(asStartupMode(answer)))
      .catch((error) => {
        console.error("[SafeMode] Failed to read startup mode:", error);
        if (live) setMode({ mode: "normal" });
      });
    return () => {
      live = false;
    };
  }, []);
  return mode;
}

function MainWindowDuties() {
  useAlwaysDark();
  useCalendarHandOver();
  useCameraPreviewClosing();
  useContentProtection();
  return null;
}

function MainWindowTree() {
  useUpdateChecker();
  useFirstRunCheck();
  useMeetingDebugIndicator();
  useMainWindowDuties();
  return <MainWindowView />;
}

function MainRoot({ mode }: { mode: StartupMode }) {
  const [continued, setContinued] = useState(false);
  if (mode.mode === "safeMode" && !continued) {
    return <SafeModeRecoveryCard mode={mode} onContinue={() => setContinued(true)} />;
  }
  return (
    <AppProvider>
      <RecordingStatusProvider>
        <MainWindowTree />
      </RecordingStatusProvider>
    </AppProvider>
  );
}

/**
 * Chooses what a window shows: "main" its own root, every other label the
 * window router; in safe mode only the recovery card or notice.
 * `label` is null when the host did not say which window this is.
 */
export function AppRoot({ label }: { label: string | null }) {
  const mode = useStartupMode();
  const isMain = label === null || label === "main";
  return (
    <>
      {isMain && <MainWindowDuties />}
      {mode === null ? (
        <TransparentArea />
      ) : isMain ? (
        <MainRoot mode={mode} />
      ) : mode.mode === "safeMode" ? (
        <RecoveryNotice />
      ) : (
        <AppProvider>
          <RecordingStatusProvider>
            <WindowRouter label={label ?? ""} />
          </RecordingStatusProvider>
        </AppProvider>
      )}
    </>
  );
}
