// The update flow outside the About page: the main window checks for updates
// (after 2 s, then every 30 minutes, while offline mode is off) and for an install location that
// cannot be updated, and hands reminders to the dashboard, which shows the
// update dialog, the "Update"/"Restart" header button, and installs.

import { Download, Loader2, RotateCw } from "lucide-react";
import { useCallback, useEffect, useRef, useState } from "react";
import { toast } from "sonner";
import { useOptionalRecordingStatus } from "../../recording/recording-status-provider";
import { UpdateDialog, type UpdateDialogMode } from "./release-notes";
import { Tooltip } from "../../ui/tooltip";
import { emit, errorText, hostInfo, invoke } from "../../shell/bridge";
import { useListen } from "../../shell/listeners";
import { detectPlatform } from "../../shell/platform";
import { alertBox } from "../../shell/shell-dialogs";
import { readKey, removeKey, writeKey } from "../../shell/storage";
import {
  clearUpdateKeys,
  INSTALL_WARNING_INTERVAL_MS,
  installFailureText,
  installLocationMessage,
  markPrompted,
  normalizeVersion,
  pendingReminder,
  queueReminder,
  sameVersion,
  UPDATE_CHECK_PERIOD_MS,
  UPDATE_KEYS,
  type InstallLocationStatus,
} from "./update-reminder";
import { relaunch } from "../../shell/window-shell";

/** The core's answer to an update check where the system's package manager delivers updates. */
export const PACKAGE_MANAGED_UPDATES = "Updates for this installation are delivered by the system's package manager.";

export const INSTALL_CHECK_DELAY_MS = 1000;
export const FIRST_UPDATE_CHECK_DELAY_MS = 2000;
export const INSTALL_WARNING_EMIT_DELAY_MS = 500;

async function deliverReminder(version: string): Promise<void> {
  try {
    await invoke("open_dashboard_window");
    await emit("show-update-available", { version });
  } catch (error) {
    console.error("[Updater] Failed to deliver update reminder:", error);
  }
}

async function installLocationCheck(): Promise<void> {
  let status: InstallLocationStatus;
  try {
    status = await invoke("get_update_install_location_status");
  } catch (error) {
    console.error("[Updater] Failed to check update install location:", error);
    return;
  }
  if (!status?.shouldWarn) return;
  const seen = Number(readKey(UPDATE_KEYS.installWarningSeenAt) ?? 0) || 0;
  if (Date.now() - seen < INSTALL_WARNING_INTERVAL_MS) return;
  const fallback = () => {
    alertBox(installLocationMessage(status));
    writeKey(UPDATE_KEYS.installWarningSeenAt, String(Date.now()));
  };
  try {
    await invoke("open_dashboard_window");
  } catch (error) {
    console.error("[Updater] Failed to open dashboard for install-location warning:", error);
    return fallback();
  }
  await new Promise((r) => setTimeout(r, INSTALL_WARNING_EMIT_DELAY_MS));
  try {
    await emit("show-update-install-location-warning", status);
    writeKey(UPDATE_KEYS.installWarningSeenAt, String(Date.now()));
  } catch (error) {
    console.error("[Updater] Failed to emit install-location warning:", error);
    fallback();
  }
}

/** The main window's update checker. */
export function useUpdateChecker(): void {
  const recording = useOptionalRecordingStatus();
  const idle = (recording?.status ?? "idle") === "idle";
  const idleRef = useRef(idle);
  idleRef.current = idle;
  const checking = useRef(false);

  const check = useCallback(async () => {
    if (checking.current) return;
    checking.current = true;
    try {
      // Offline mode: no check the user did not ask for (the About page's
      // button still asks). Unknown counts as on.
      if ((await invoke("get_offline_mode").catch(() => true)) !== false) {
        console.info("[Updater] Offline mode is on; no automatic update check");
        return;
      }
      const reply = await invoke("check_for_update");
      const version = normalizeVersion(reply?.version);
      if (reply?.available && version) {
        await emit("update-available", { version }).catch(() => {});
        console.info("[Updater] Update available:", version);
        if (queueReminder(version, Date.now())) {
          if (idleRef.current) await deliverReminder(version);
        } else {
          console.info("[Updater] Update reminder for", version, "is snoozed");
        }
      } else if (!reply?.available) {
        clearUpdateKeys();
        await emit("update-available", { version: "" }).catch(() => {});
      }
    } catch (error) {
      // An installation the system's package manager updates answers so at
      // every check: that is how it is meant to be, not a failure.
      if (errorText(error) === PACKAGE_MANAGED_UPDATES) console.info("[Updater]", PACKAGE_MANAGED_UPDATES);
      else console.error("[Updater] Failed to check for updates:", error);
    } finally {
      checking.current = false;
    }
  }, []);

  useEffect(() => {
    const location = setTimeout(() => void installLocationCheck(), INSTALL_CHECK_DELAY_MS);
    const first = setTimeout(() => void check(), FIRST_UPDATE_CHECK_DELAY_MS);
    const every = setInterval(() => void check(), UPDATE_CHECK_PERIOD_MS);
    return () => {
      clearTimeout(location);
      clearTimeout(first);
      clearInterval(every);
    };
  }, [check]);

  // A reminder held back during a recording is shown when it ends.
  useEffect(() => {
    if (!idle) return;
    const pending = normalizeVersion(readKey(UPDATE_KEYS.pending));
    if (pending) void deliverReminder(pending);
  }, [idle]);
}

/** The dashboard's side: the header button, the update dialog and the warnings. */
export function DashboardUpdates({ compact = false }: { compact?: boolean }) {
  const recording = useOptionalRecordingStatus();
  const idle = (recording?.status ?? "idle") === "idle";
  const platform = detectPlatform();
  const appVersion = hostInfo().version ?? "";
  const [available, setAvailable] = useState<string | null>(null);
  const [pendingRestart, setPendingRestart] = useState<string | null>(null);
  const [installing, setInstalling] = useState(false);
  const [dialog, setDialog] = useState<{ mode: UpdateDialogMode; version: string } | null>(null);
  const [reminderTick, setReminderTick] = useState(0);

  useEffect(() => {
    const stored = normalizeVersion(readKey(UPDATE_KEYS.available));
    if (stored && sameVersion(stored, appVersion)) clearUpdateKeys();
    else if (stored) setAvailable(stored);
    if (readKey(UPDATE_KEYS.pendingRestart) === "true") {
      const pending = normalizeVersion(readKey(UPDATE_KEYS.pendingVersion));
      if (!pending || sameVersion(pending, appVersion)) {
        removeKey(UPDATE_KEYS.pendingRestart);
        removeKey(UPDATE_KEYS.pendingVersion);
      } else setPendingRestart(pending);
    }
    // After an update: what's new, once per version.
    const last = readKey("last_app_version");
    writeKey("last_app_version", appVersion);
    if (appVersion && last && last !== appVersion && readKey("whats_new_seen_version") !== appVersion) {
      const timer = setTimeout(() => {
        writeKey("whats_new_seen_version", appVersion);
        setDialog({ mode: "post-update", version: appVersion });
      }, 500);
      return () => clearTimeout(timer);
    }
    return undefined;
  }, [appVersion]);

  useEffect(() => {
    if (!appVersion || !idle) return;
    const version = pendingReminder(appVersion, Date.now());
    if (!version) return;
    writeKey(UPDATE_KEYS.available, version);
    setAvailable(version);
    setDialog({ mode: "update-available", version });
    markPrompted(version, Date.now());
  }, [appVersion, idle, reminderTick]);

  useListen("show-update-available", () => setReminderTick((n) => n + 1), "Dashboard");
  useListen<{ version?: unknown }>(
    "update-available",
    ({ payload }) => {
      const version = normalizeVersion(payload?.version);
      if (version) {
        writeKey(UPDATE_KEYS.available, version);
        setAvailable(version);
      } else {
        removeKey(UPDATE_KEYS.available);
        setAvailable(null);
      }
    },
    "Dashboard",
  );
  useListen<InstallLocationStatus>(
    "show-update-install-location-warning",
    ({ payload }) =>
      toast.warning(platform === "macos" ? "Move app to Applications to enable updates." : "Install the app to enable updates.", {
        description: installLocationMessage(payload, platform),
        duration: 15_000,
      }),
    "Dashboard",
  );

  const install = async () => {
    if (installing) return;
    setInstalling(true);
    try {
      const status = await invoke("get_update_install_location_status");
      if (status && status.canUpdate === false) {
        alertBox(installLocationMessage(status, platform));
        return;
      }
      const installed = normalizeVersion(await invoke("download_and_install_update")) || normalizeVersion(available);
      writeKey(UPDATE_KEYS.pendingRestart, "true");
      writeKey(UPDATE_KEYS.pendingVersion, installed);
      setPendingRestart(installed);
      try {
        await relaunch();
      } catch {
        alertBox("Update downloaded! Please restart the app to apply the update.");
      }
    } catch (error) {
      console.error("[Dashboard] Failed to install update:", error);
      alertBox(installFailureText(errorText(error), platform));
    } finally {
      setInstalling(false);
    }
  };

  const restart = () => relaunch().catch(() => alertBox("Please quit and restart the app to apply the update."));

  const restartShown = pendingRestart && !sameVersion(pendingRestart, appVersion);
  const updateShown = available && !sameVersion(available, appVersion);
  const name = installing ? "Installing update" : restartShown ? "Restart to update" : "Install update";
  const button = (restartShown || updateShown) && (
    <button
      type="button"
      aria-label={name}
      disabled={installing}
      onClick={() => (restartShown ? void restart() : void install())}
      className="t-label inline-flex h-7 items-center gap-1 rounded-full bg-[var(--ql-surface-brand)] px-2.5 text-[var(--ql-fg-on-brand)] disabled:opacity-70"
    >
      {installing ? <Loader2 aria-hidden className="size-3.5 animate-spin" /> : restartShown ? <RotateCw aria-hidden className="size-3.5" /> : <Download aria-hidden className="size-3.5" />}
      {!installing && !compact && (restartShown ? "Restart" : "Update")}
    </button>
  );
  return (
    <>
      {button && (compact ? <Tooltip label={name}>{button}</Tooltip> : button)}
      {dialog && (
        <UpdateDialog
          open
          onClose={() => setDialog(null)}
          version={dialog.version}
          currentVersion={appVersion}
          mode={dialog.mode}
          installing={installing}
          onInstall={() => void install()}
        />
      )}
    </>
  );
}
