// The page's script: the same in every window. It reads the window label and
// decides what to show from it.

import "./styles/main.css";
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { initAnalytics, trackEvent } from "./shell/analytics";
import { AppRoot } from "./views/app-root";
import { hostInfo } from "./shell/bridge";
import { WindowErrorBoundary } from "./shell/error-boundary";
import { installConsoleForwarding, installGlobalErrorCapture } from "./shell/report-error";
import { applyStoredTheme, installDragSelectionGuard, installKeyboardFocusMarker } from "./shell/theme";
import { ThemeProvider } from "./shell/theme-provider";
import { pageClassFor, readWindowLabel, TRANSPARENT_LABELS } from "./shell/window-label";
import { followCoreEnvironment } from "./shell/workspace-context";

function appVersion(): string | undefined {
  try {
    return hostInfo().version ?? undefined;
  } catch {
    return undefined;
  }
}

async function start(): Promise<void> {
  const label = readWindowLabel();
  document.documentElement.classList.add(pageClassFor(label));

  if (label === "dashboard" || label === "transcript") {
    try {
      const version = appVersion();
      initAnalytics({ apiKey: "", platform: "desktop", appVersion: version });
      trackEvent("app_session_started", { app_version: version });
    } catch {
      // analytics never stops the page
    }
  }

  applyStoredTheme();
  installKeyboardFocusMarker();
  installDragSelectionGuard();
  installGlobalErrorCapture();
  installConsoleForwarding();

  try {
    await followCoreEnvironment();
  } catch (error) {
    console.error("Failed to hydrate native environment:", error);
  }

  try {
    initAnalytics({ apiKey: "", platform: "desktop", appVersion: appVersion(), enableInDev: false });
  } catch (error) {
    console.error("Failed to initialise analytics:", error);
  }

  if (label && TRANSPARENT_LABELS.has(label)) {
    document.documentElement.classList.add("transparent-window");
    document.body.classList.add("transparent-window");
  }

  const mount = document.getElementById("root");
  if (!mount) throw new Error("the page has no root element");
  createRoot(mount).render(
    <StrictMode>
      <WindowErrorBoundary>
        <ThemeProvider>
          <AppRoot label={label} />
        </ThemeProvider>
      </WindowErrorBoundary>
    </StrictMode>,
  );
}

void start();
