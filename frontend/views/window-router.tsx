// The page of every window but "main", chosen from the window label: each
// page family loads as a chunk of its own the first time a window needs it,
// under the window's theme and toaster.

import { lazy, Suspense, useEffect, useState, type ComponentType, type LazyExoticComponent } from "react";
import { useQuilloryCreditsToast } from "../shell/credits-toast";
import { useListen } from "../shell/listeners";
import { BlankPage, ReloadButton, TransparentArea, WindowNotice } from "../shell/notices";
import { applyAppearance, applyStyleThemeAttribute, normalizeStyleTheme, resolveAppearance } from "../shell/theme";
import { TRANSPARENT_LABELS } from "../shell/window-label";
import { WindowToaster } from "../shell/window-toaster";

type View = LazyExoticComponent<ComponentType>;

// One chunk per view family, loaded the first time a window needs it.
const DashboardView = lazy(() => import("./dashboard"));
const OnboardingFlow = lazy(() => import("./onboarding"));
const ScreenRecordingSetupWindow = lazy(() => import("./screen-recording"));
const DictationBar = lazy(() => import("./dictation"));
const MeetingNotePromptWindow = lazy(() => import("./meeting-prompt"));
const CameraPreviewWindow = lazy(() => import("./camera-preview"));
const MeetingDebugWindow = lazy(() => import("./meeting-debug"));

interface Route {
  view: View;
  toaster: "none" | "default" | "raised";
}

export const ROUTES: Readonly<Record<string, Route>> = {
  dashboard: { view: DashboardView, toaster: "default" },
  transcript: { view: DashboardView, toaster: "none" },
  setup: { view: OnboardingFlow, toaster: "raised" },
  "screen-recording": { view: ScreenRecordingSetupWindow, toaster: "default" },
  dictation: { view: DictationBar, toaster: "none" },
  "meeting-prompt": { view: MeetingNotePromptWindow, toaster: "none" },
  "camera-preview": { view: CameraPreviewWindow, toaster: "none" },
  "meeting-debug": { view: MeetingDebugWindow, toaster: "none" },
};

export const SLOW_LOAD_NOTICE_MS = 10_000;
const THEME_LISTENER_FAILURE = "[WindowRouter] Failed to set up theme listeners:";

function LoadingFallback({ label }: { label: string }) {
  const [slow, setSlow] = useState(false);
  useEffect(() => {
    if (TRANSPARENT_LABELS.has(label)) return;
    const timer = setTimeout(() => setSlow(true), SLOW_LOAD_NOTICE_MS);
    return () => clearTimeout(timer);
  }, [label]);
  if (TRANSPARENT_LABELS.has(label)) return <TransparentArea />;
  if (!slow) return <BlankPage />;
  return (
    <WindowNotice
      title="This window didn't load"
      text="Reloading fetches it again. A recording in progress is not affected — it keeps running in the background."
    >
      <ReloadButton />
    </WindowNotice>
  );
}

/** Every window but "main": picks the view from the window label. */
export function WindowRouter({ label }: { label: string }) {
  useEffect(() => {
    console.info("[WindowRouter] Window label:", label);
    const style = document.createElement("style");
    style.dataset.windowRouter = "cursor";
    style.textContent = "*{cursor:default!important}";
    document.head.appendChild(style);
    applyAppearance(resolveAppearance());
    return () => style.remove();
  }, [label]);

  useListen<{ theme?: unknown }>(
    "theme-changed",
    ({ payload }) => applyAppearance(payload?.theme === "light" ? "light" : "dark"),
    "WindowRouter",
    { failureMessage: THEME_LISTENER_FAILURE },
  );
  useListen<{ theme?: unknown }>(
    "style-theme-changed",
    ({ payload }) => {
      const theme = normalizeStyleTheme(payload?.theme);
      if (theme) applyStyleThemeAttribute(theme);
    },
    "WindowRouter",
    { failureMessage: THEME_LISTENER_FAILURE },
  );
  useQuilloryCreditsToast();

  const route = ROUTES[label];
  if (!route) return <BlankPage />;
  const View = route.view;
  return (
    <>
      <Suspense fallback={<LoadingFallback label={label} />}>
        <View />
      </Suspense>
      {route.toaster !== "none" && <WindowToaster placement={route.toaster} />}
    </>
  );
}
