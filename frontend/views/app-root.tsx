// The root of every window: the main window's own tree (the floating bar and
// its duties), every other window's page through the window router, and in
// safe mode only the recovery card or notice.

import { useState } from "react";
import { RecordingStatusProvider } from "../recording/recording-status-provider";
import { AppProvider } from "../shell/app-provider";
import {
  useAlwaysDark,
  useCalendarHandOver,
  useCameraPreviewClosing,
  useContentProtection,
  useFirstRunCheck,
  useMeetingDebugIndicator,
} from "./main-start-up";
import { useMainWindowDuties } from "./main-duties";
import { RecoveryNotice, TransparentArea } from "../shell/notices";
import { WindowRouter } from "./window-router";
import { MainWindowView } from "./main-window";
import { SafeModeRecoveryCard } from "./safe-mode-card";
import { useUpdateChecker } from "../settings/about/update-checker";
import { useStartupMode, type StartupMode } from "./startup-mode";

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
