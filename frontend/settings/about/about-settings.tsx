// The About tab: the version, the manual update check and install, the
// update channel, Developer Mode with its switches, test actions, read-outs
// and in-app debug log, and "Quit Application".

import { Loader2 } from "lucide-react";
import { useCallback, useEffect, useRef, useState } from "react";
import { errorText, emit, hostInfo, invoke } from "../../shell/bridge";
import { setFeatureFlag } from "../../shell/feature-flags";
import { detectPlatform, type PlatformName } from "../../shell/platform";
import { alertBox } from "../../shell/shell-dialogs";
import { readFlag, readKey, removeKey, writeFlag, writeKey } from "../../shell/storage";
import { installLocationMessage, normalizeVersion, UPDATE_KEYS, type InstallLocationStatus } from "./update-reminder";
import { exitProcess } from "../../shell/window-shell";
import { currentEnvironment, environmentPreferenceOf, setEnvironment, writePreference, type Environment } from "../../shell/workspace-context";
import { ConfirmDialog } from "../../ui/confirm-dialog";
import { Notice, Pill, SecondaryButton, SettingRow, SettingsBlock, SettingSwitch, SwitchRow } from "../settings-controls";
import { AutoTriggerHistory } from "./auto-trigger-history";
import { CustomLocalUrlRow } from "./custom-local-url";
import { BackendLoggingRow, DeveloperReadOuts, useDeveloperDiagnostics } from "./developer-diagnostics";
import { useNotePromptPreview } from "./note-prompt-preview";
import { UpdateDialog } from "./release-notes";

export const DEBUG_LOG_LIMIT = 101;

/**
 * The environment the two switches ask for: turning one on turns the other
 * off; with both off it is production.
 */
export function environmentFor(which: "local" | "staging", on: boolean): Environment {
  return on ? which : "production";
}

/** One debug log line: "[HH:MM:SS] message", the time of day in UTC. */
export function debugLine(message: string, now: Date = new Date()): string {
  return `[${now.toISOString().slice(11, 19)}] ${message}`;
}

/** Appends a line, keeping the newest DEBUG_LOG_LIMIT. */
export function appendDebugLine(lines: readonly string[], line: string): string[] {
  return [...lines, line].slice(-DEBUG_LOG_LIMIT);
}

export function quitFailureText(platform: PlatformName = detectPlatform()): string {
  if (platform === "windows") return "Failed to quit. Please close the app manually from the taskbar or system tray.";
  if (platform === "macos") return "Failed to quit. Please close the app manually (Cmd+Q).";
  return "Failed to quit. Please close the app manually.";
}

/**
 * Ends the program: the shell's process exit first, then the core's
 * `exit_app`; when both fail the user is told to close it by hand, and the
 * program keeps running.
 */
export async function quitApplication(log: (line: string) => void, platform: PlatformName = detectPlatform()): Promise<void> {
  log("Quitting app...");
  try {
    await exitProcess(0);
    return;
  } catch (error) {
    log(`Process exit failed: ${errorText(error)}, trying exit_app command...`);
  }
  try {
    await invoke("exit_app");
  } catch (error) {
    log(`exit_app also failed: ${errorText(error)}`);
    alertBox(quitFailureText(platform));
  }
}

async function checkValue(run: () => Promise<boolean>): Promise<string> {
  try {
    return String(await run());
  } catch (error) {
    return `error (${errorText(error)})`;
  }
}

/**
 * The lines "Check permissions" logs after "Testing permissions...": each
 * access check's answer (or its error), and "check not available" for the
 * checks this platform cannot answer.
 */
export async function permissionReport(): Promise<string[]> {
  const lines = [
    `Microphone access: ${await checkValue(() => invoke("check_microphone_access"))}`,
    `Screen recording access: ${await checkValue(() => invoke("check_system_audio_access"))}`,
    `Accessibility access: ${await checkValue(() => invoke("check_accessibility_access"))}`,
    `Automation access: ${await checkValue(() => invoke("check_automation_access"))}`,
  ];
  try {
    lines.push(`Calendar permission: ${String(await invoke("check_calendar_permission"))}`);
  } catch {
    lines.push("Calendar permission: check not available");
  }
  try {
    lines.push(`Speech Recognition: ${String(await invoke("check_macos_speech_permission"))}`);
  } catch {
    lines.push("Speech Recognition: check not available");
  }
  try {
    const readiness = await invoke("get_transcription_readiness");
    lines.push(`Transcription ready: ${String(readiness?.isReady)} - ${String(readiness?.statusMessage ?? "")}`);
    if (typeof readiness?.actionNeeded === "string" && readiness.actionNeeded) lines.push(`  Action needed: ${readiness.actionNeeded}`);
  } catch {
    lines.push("Transcription readiness: check not available");
  }
  return lines;
}

type Banner = { tone: "success" | "error" | "info"; text: string } | null;

function useDebugLog() {
  const [lines, setLines] = useState<string[]>([]);
  const log = useCallback((message: string) => {
    console.info(`[DevMode] ${message}`);
    setLines((prev) => appendDebugLine(prev, debugLine(message)));
  }, []);
  return { lines, log, clear: () => setLines([]) };
}

export function AboutSettings({
  autoCheckUpdates = false,
  onCheckUpdatesDone,
  targetSettingId = null,
  jumpRequest = 0,
}: {
  autoCheckUpdates?: boolean;
  onCheckUpdatesDone?(): void;
  targetSettingId?: string | null;
  jumpRequest?: number;
}) {
  const platform = detectPlatform();
  const { lines, log, clear } = useDebugLog();
  const [appVersion, setAppVersion] = useState<string | null>(null);
  const [location, setLocation] = useState<InstallLocationStatus | null>(null);
  const [beta, setBeta] = useState(false);
  const [checking, setChecking] = useState(false);
  const [available, setAvailable] = useState<string | null>(() => normalizeVersion(readKey(UPDATE_KEYS.available)) || null);
  const [banner, setBanner] = useState<Banner>(null);
  const [progress, setProgress] = useState<{ percent: number; stage: string } | null>(null);
  const [dialogOpen, setDialogOpen] = useState(false);
  const [devMode, setDevMode] = useState(() => readFlag("devMode", false));
  const [watcher, setWatcher] = useState(() => readFlag("meetingDebugIndicatorVisible", false));
  const [notion, setNotion] = useState(() => readFlag("notionIntegrationBeta", true));
  const [screenshots, setScreenshots] = useState(() => !readFlag("contentProtected", true));
  const [quitOpen, setQuitOpen] = useState(false);
  const [environment, setEnvironmentShown] = useState<Environment>(currentEnvironment);
  const [switchingEnvironment, setSwitchingEnvironment] = useState(false);
  const [localApiBase, setLocalApiBase] = useState("");
  const diagnostics = useDeveloperDiagnostics(devMode);
  const notePreview = useNotePromptPreview(devMode, log);
  // Each new request for the history (the status plate's click) opens it.
  const historyRequest = targetSettingId === "auto-trigger-history" ? jumpRequest || 1 : 0;
  const checkingRef = useRef(false);
  const bannerTimer = useRef<ReturnType<typeof setTimeout> | null>(null);

  const showBanner = (next: Banner, ms: number) => {
    if (bannerTimer.current) clearTimeout(bannerTimer.current);
    setBanner(next);
    bannerTimer.current = setTimeout(() => setBanner(null), ms);
  };
  useEffect(() => () => void (bannerTimer.current && clearTimeout(bannerTimer.current)), []);

  useEffect(() => {
    invoke("get_update_install_location_status")
      .then((s) => setLocation(s))
      .catch((error) => console.error("Failed to check update install location:", error));
    invoke("get_update_channel")
      .then((c) => setBeta(c === "beta"))
      .catch((error) => console.error("Failed to get update channel:", error));
    invoke("get_local_api_base")
      .then((url) => setLocalApiBase(typeof url === "string" ? url : ""))
      .catch((error) => console.error("Failed to get custom local URL:", error));
    const running = hostInfo().version ?? "unknown";
    setAppVersion(running);
    const pending = readKey(UPDATE_KEYS.pendingVersion);
    if (readKey(UPDATE_KEYS.pendingRestart) === "true" && pending) {
      removeKey(UPDATE_KEYS.pendingRestart);
      removeKey(UPDATE_KEYS.pendingVersion);
      log(
        normalizeVersion(pending) === normalizeVersion(running)
          ? `Update to ${pending} was successfully applied!`
          : `Warning: Expected version ${pending} but running ${running}. Update may not have been applied.`,
      );
    }
  }, [log]);

  const checkForUpdates = useCallback(async () => {
    if (checkingRef.current) return;
    checkingRef.current = true;
    setChecking(true);
    try {
      log("Starting update check...");
      log(`Current app version: ${appVersion ?? hostInfo().version ?? "unknown"}`);
      log(`Update channel: ${beta ? "beta" : "stable"}`);
      let managedElsewhere: string | null = null;
      try {
        const status = await invoke("get_update_install_location_status");
        setLocation(status);
        if (status?.shouldWarn) log(`Update install warning: ${installLocationMessage(status, platform)}`);
        // Another updater (the system's package manager) brings this
        // installation's updates: the download host has nothing for it.
        if (status && status.canUpdate === false && !status.shouldWarn && status.message) managedElsewhere = status.message;
      } catch (error) {
        log(`Could not check update install location: ${errorText(error)}`);
      }
      if (managedElsewhere) {
        log(`No check from here: ${managedElsewhere}`);
        showBanner({ tone: "info", text: managedElsewhere }, 8000);
        return;
      }
      log("Calling check_for_update command...");
      const reply = await invoke("check_for_update");
      log(`check_for_update returned: ${JSON.stringify(reply)}`);
      const version = normalizeVersion(reply?.version);
      if (reply?.available && version) {
        log(`Update available: ${version}`);
        setAvailable(version);
        writeKey(UPDATE_KEYS.available, version);
        void emit("update-available", { version }).catch(() => {});
        setDialogOpen(true);
      } else {
        log("No update available - running latest version");
        showBanner({ tone: "success", text: "You're on the latest version." }, 5000);
        setAvailable(null);
        removeKey(UPDATE_KEYS.available);
        void emit("update-available", { version: "" }).catch(() => {});
      }
    } catch (error) {
      const message = errorText(error);
      log(`ERROR: ${message}`);
      showBanner({ tone: "error", text: message || "Failed to check for updates." }, 8000);
    } finally {
      log("Update check complete");
      checkingRef.current = false;
      setChecking(false);
    }
  }, [appVersion, beta, log, platform]);

  // The frame asks for a check (the tray's "Check for updates", the dashboard's button).
  useEffect(() => {
    if (!autoCheckUpdates || !appVersion || checkingRef.current) return;
    const timer = setTimeout(() => void checkForUpdates().finally(() => onCheckUpdatesDone?.()), 300);
    return () => clearTimeout(timer);
  }, [autoCheckUpdates, appVersion, checkForUpdates, onCheckUpdatesDone]);

  const install = async () => {
    if (progress) return;
    log("Starting update installation...");
    log(`Update channel: ${beta ? "beta" : "stable"}`);
    try {
      const status = await invoke("get_update_install_location_status");
      if (status && status.canUpdate === false) {
        const text = installLocationMessage(status, platform);
        log(`ERROR: ${text}`);
        showBanner({ tone: "error", text }, 8000);
        alertBox(text);
        return;
      }
      setProgress({ percent: 0, stage: "Preparing download..." });
      log("Checking for update on selected channel...");
      const reply = await invoke("check_for_update");
      if (!reply?.available) {
        log("No update available after re-check");
        setProgress(null);
        return;
      }
      const found = normalizeVersion(reply.version);
      log(`Update ${found} available, starting download...`);
      setProgress({ percent: 25, stage: "Downloading update..." });
      log("Downloading and installing from the selected channel...");
      setProgress({ percent: 50, stage: "Downloading update..." });
      const installed = normalizeVersion(await invoke("download_and_install_update")) || found;
      log(`Update ${installed} installed successfully!`);
      setProgress({ percent: 100, stage: "Restarting app..." });
      writeKey(UPDATE_KEYS.pendingRestart, "true");
      writeKey(UPDATE_KEYS.pendingVersion, installed);
      log("Relaunching app to apply update...");
      try {
        await invoke("restart_app");
      } catch (error) {
        log(`Backend restart failed: ${errorText(error)}`);
        alertBox("Update installed. Please quit and restart Quillory Dozovoza to finish applying it.");
        setProgress(null);
      }
    } catch (error) {
      log(`ERROR during install: ${errorText(error)}`);
      alertBox(`Failed to install update: ${errorText(error)}`);
      setProgress(null);
    }
  };

  const setChannel = async (on: boolean) => {
    setBeta(on);
    const channel = on ? "beta" : "stable";
    try {
      await invoke("set_update_channel", { channel });
      log(`Update channel set to: ${channel}`);
      setAvailable(null);
    } catch (error) {
      setBeta(!on);
      log(`ERROR setting update channel: ${errorText(error)}`);
    }
  };

  const toggleDevMode = (on: boolean) => {
    setFeatureFlag("devMode", on);
    setDevMode(on);
  };

  const toggleScreenshots = async (allow: boolean) => {
    const protect = !allow;
    setScreenshots(allow);
    try {
      await invoke("set_content_protected", { protected: protect });
      writeFlag("contentProtected", protect);
      log(`Content protection ${protect ? "enabled" : "disabled"} - windows ${protect ? "hidden from" : "visible in"} screenshots`);
    } catch (error) {
      setScreenshots(!allow);
      log(`ERROR: Failed to set content protection: ${errorText(error)}`);
    }
  };

  const switchEnvironment = async (which: "local" | "staging", on: boolean) => {
    if (switchingEnvironment) return;
    setSwitchingEnvironment(true);
    const target = environmentFor(which, on);
    try {
      const preference = await setEnvironment(target);
      setEnvironmentShown(preference.environment);
      log(`Quillory environment set to ${preference.environment}`);
      if (preference.didLogout) log("Logged out due to environment change");
    } catch (error) {
      log(`Failed to persist Quillory environment: ${errorText(error)}`);
      try {
        const current = environmentPreferenceOf(await invoke("get_quillory_environment"));
        if (current) {
          writePreference(current);
          setEnvironmentShown(current.environment);
        }
      } catch (reconcile) {
        log(`Failed to reconcile Quillory environment: ${errorText(reconcile)}`);
      }
    } finally {
      setSwitchingEnvironment(false);
    }
  };

  const resetOnboarding = async () => {
    try {
      removeKey("hasSeenOnboarding");
      await invoke("set_onboarding_state", { patch: { completed: false, current_step: "welcome" } });
      log("Reset onboarding state - opening setup wizard...");
      await invoke("open_setup_window");
    } catch (error) {
      log(`Failed to reset onboarding: ${errorText(error)}`);
    }
  };

  const testMeetingDetection = async () => {
    log("Testing meeting detection...");
    try {
      log(`Meeting detection result: ${JSON.stringify(await invoke("check_meeting_now"))}`);
    } catch (error) {
      log(`Meeting detection error: ${errorText(error)}`);
    }
  };

  const repairDatabase = async () => {
    log("Repairing database...");
    try {
      log(String(await invoke("repair_database")));
    } catch (error) {
      log(`Database repair error: ${errorText(error)}`);
    }
  };

  const checkPermissions = async () => {
    log("Testing permissions...");
    try {
      for (const line of await permissionReport()) log(line);
    } catch (error) {
      log(`Permission check error: ${errorText(error)}`);
    }
  };

  const updateKnown = available && appVersion && normalizeVersion(available) !== normalizeVersion(appVersion);
  const shortAgent = navigator.userAgent.split(" ").slice(-2).join(" ");

  return (
    <div data-testid="about-settings" className="flex flex-col gap-6">
      {location?.shouldWarn && (
        <Notice tone="warning" title={platform === "macos" ? "Move Dozovoza to Applications to enable updates" : "Install Dozovoza to enable updates"}>
          <span>{installLocationMessage(location, platform)}</span>
          {location.appPath && <span>Current location: {location.appPath}</span>}
        </Notice>
      )}
      {updateKnown && (
        <Notice tone="info" title={progress ? "Updating…" : "Update available"}>
          {progress ? (
            <div className="flex flex-col gap-1">
              <span>{progress.stage}</span>
              <div className="h-1.5 w-full overflow-hidden rounded-full bg-[var(--ql-surface-hover)]">
                <div className="h-full bg-[var(--ql-surface-brand)]" style={{ width: `${progress.percent}%` }} />
              </div>
              <span>{progress.percent}%</span>
            </div>
          ) : (
            <>
              <span>
                Version {available} is ready. You're on {appVersion}.
              </span>
              <div className="flex gap-2">
                <SecondaryButton onClick={() => void install()}>Install update</SecondaryButton>
                <SecondaryButton onClick={() => setDialogOpen(true)}>What's New</SecondaryButton>
              </div>
            </>
          )}
        </Notice>
      )}
      <SettingsBlock title="Version">
        <SettingRow
          settingId="app-updates"
          label={
            <span className="inline-flex items-center gap-2">
              Dozovoza <Pill>Version {appVersion ?? "…"}</Pill>
            </span>
          }
          description="A local audio recording app with Quillory upload support"
          control={
            !progress && (
              <SecondaryButton disabled={checking} onClick={() => void (updateKnown ? install() : checkForUpdates())}>
                {checking ? (
                  <>
                    <Loader2 aria-hidden className="size-3.5 animate-spin" /> Checking…
                  </>
                ) : updateKnown ? (
                  `Update to ${available}`
                ) : (
                  "Check for updates"
                )}
              </SecondaryButton>
            )
          }
        >
          {banner && <p className={{ error: "t-body-sm text-[var(--ql-fg-destructive)]", success: "t-body-sm text-[var(--ql-status-success)]", info: "t-body-sm text-[var(--ql-fg-body)]" }[banner.tone]}>{banner.text}</p>}
        </SettingRow>
        <SettingRow
          settingId="beta-updates"
          label="Beta updates"
          description="Get early access to new features and improvements."
          control={<SettingSwitch label="Beta updates" checked={beta} onChange={(on) => void setChannel(on)} />}
        >
          {beta && <p className="t-body-sm text-[var(--ql-status-paused)]">Beta releases may contain bugs. Stable releases are still included.</p>}
        </SettingRow>
      </SettingsBlock>

      <SettingsBlock title="Troubleshooting">
        <SwitchRow settingId="developer-mode" label="Developer Mode" description="Show debug logs and developer tools" checked={devMode} onChange={toggleDevMode} />
        {!devMode && (
          <SettingRow
            settingId="auto-trigger-history"
            label="Auto-trigger history"
            description="Turn on Developer Mode to inspect why meeting detection automatically started or stopped a recording."
            control={<SecondaryButton onClick={() => toggleDevMode(true)}>Enable</SecondaryButton>}
          />
        )}
        <SwitchRow
          settingId="meeting-debug-indicator"
          label="Floating auto-trigger status"
          description={devMode ? "Keep the compact meeting-signal watcher visible above other windows" : "Turn on Developer Mode to show the compact meeting-signal watcher"}
          checked={watcher}
          disabled={!devMode}
          onChange={(on) => {
            setFeatureFlag("meetingDebugIndicatorVisible", on);
            setWatcher(on);
          }}
        />
      </SettingsBlock>

      {devMode && (
        <>
          <SettingsBlock title="Developer tools">
            <SwitchRow
              label="Use Local Quillory Environment"
              description="Connect to local QL services (api-local/auth-local)"
              checked={environment === "local"}
              disabled={switchingEnvironment}
              onChange={(on) => void switchEnvironment("local", on)}
            />
            {environment === "local" && <CustomLocalUrlRow key={localApiBase} saved={localApiBase} onSaved={setLocalApiBase} log={log} />}
            <SwitchRow
              label="Use Staging Environment"
              description="Connect to staging instead of production"
              checked={environment === "staging"}
              disabled={switchingEnvironment}
              onChange={(on) => void switchEnvironment("staging", on)}
            />
            {/* X11 and Wayland give a window no way to keep out of screenshots: there is nothing to allow. */}
            {detectPlatform() !== "linux" && (
              <SwitchRow
                label="Allow Screenshots"
                description={screenshots ? "Windows will appear in screenshots and screen shares" : "Windows are hidden from screenshots and screen shares"}
                checked={screenshots}
                onChange={(on) => void toggleScreenshots(on)}
              />
            )}
            <SwitchRow
              label="Enable Notion Integration (Beta)"
              description="Keeps the Notion export UI visible in Dozovoza."
              checked={notion}
              onChange={(on) => {
                setFeatureFlag("notionIntegrationBeta", on);
                setNotion(on);
                log(`Notion beta ${on ? "enabled" : "disabled"}`);
              }}
            />
            <SwitchRow
              label="Preview Take-Notes Pop-Up"
              description="Force-show the meeting prompt with sample data so you can test the popup without a real meeting."
              checked={notePreview.visible}
              onChange={(on) => void notePreview.set(on)}
            />
            <BackendLoggingRow diagnostics={diagnostics} log={log} />
          </SettingsBlock>
          <AutoTriggerHistory openRequest={historyRequest} />
          <SettingsBlock title="Test actions">
            {(
              [
                ["Check for updates", "Manually check for a new version.", checking ? "Checking…" : "Check", () => void checkForUpdates()],
                ["Clear logs", "Clear the in-app debug log below.", "Clear", clear],
                ["Check permissions", "Log the status of app permissions.", "Check", () => void checkPermissions()],
                ["Test meeting detection", "Run meeting detection once and log the result.", "Test", () => void testMeetingDetection()],
                ["Reset onboarding", "Reset onboarding and reopen the setup wizard.", "Reset", () => void resetOnboarding()],
                ["Repair database", "Rebuild the full-text search index.", "Repair", () => void repairDatabase()],
              ] as const
            ).map(([label, description, button, run]) => (
              <SettingRow key={label} label={label} description={description} control={<SecondaryButton onClick={run}>{button}</SecondaryButton>} />
            ))}
          </SettingsBlock>
          <DeveloperReadOuts diagnostics={diagnostics} />
          <SettingsBlock title="App Info">
            <div className="t-body-sm flex flex-col gap-0.5 px-4 py-3 font-mono">
              <span>Version: {appVersion}</span>
              <span>Platform: {navigator.platform}</span>
              <span>User Agent: {shortAgent}</span>
            </div>
          </SettingsBlock>
          <SettingsBlock title="Debug Logs">
            <div data-testid="debug-log" className="t-body-sm flex max-h-[240px] flex-col overflow-y-auto px-4 py-3 font-mono">
              {lines.length === 0 ? (
                <span className="text-[var(--ql-fg-tertiary)]">No logs yet. Try clicking "Check" above.</span>
              ) : (
                lines.map((l, i) => (
                  <span key={i} className={l.includes("ERROR") ? "text-[var(--ql-fg-destructive)]" : undefined}>
                    {l}
                  </span>
                ))
              )}
            </div>
          </SettingsBlock>
        </>
      )}

      <SettingsBlock title="Application">
        <SettingRow settingId="quit-app" label="Quit Application" description="Close the recorder completely." control={<SecondaryButton onClick={() => setQuitOpen(true)}>Quit</SecondaryButton>} />
      </SettingsBlock>
      <ConfirmDialog
        open={quitOpen}
        onOpenChange={setQuitOpen}
        title="Are you sure you want to quit Quillory Dozovoza?"
        confirmLabel="Quit"
        variant="destructive"
        onConfirm={() => void quitApplication(log, platform)}
      />
      {available && appVersion && (
        <UpdateDialog
          open={dialogOpen}
          onClose={() => setDialogOpen(false)}
          version={available}
          currentVersion={appVersion}
          mode="update-available"
          installing={progress !== null}
          onInstall={() => void install()}
        />
      )}
    </div>
  );
}

