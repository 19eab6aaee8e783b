// Whether the dashboard shows its settings, on which tab and setting: the
// state, the ways to change it, and the requests other windows and the
// core send for it ("open-settings-modal", and the one left pending for a
// dashboard that was still loading when it was sent).

import { useCallback, useEffect, useRef, useState } from "react";
import { invoke, listen, type PartialReply, type UnlistenFn } from "../shell/bridge";
import type { SettingsNavigation } from "../shell/hand-built-replies";
import { releaseListener } from "../shell/listeners";
import { settingsViewOf, type SettingsView } from "../settings/settings-index";
import type { SettingsNavigate } from "../settings/settings-navigation";

export interface SettingsMode {
  tab: SettingsView;
  settingId: string | null;
  request: number;
  checkUpdates: boolean;
}

/** The navigation an "open-settings-modal" event carries, read member by member. */
function navigationOf(payload: unknown): PartialReply<SettingsNavigation> & { checkUpdates?: boolean } {
  if (!payload || typeof payload !== "object") return {};
  const text = (key: string): string | undefined => {
    const value: unknown = Reflect.get(payload, key);
    return typeof value === "string" ? value : undefined;
  };
  return { tab: text("tab"), settingId: text("settingId"), checkUpdates: Reflect.get(payload, "checkUpdates") === true };
}

export function useSettingsMode() {
  const [settings, setSettings] = useState<SettingsMode | null>(null);
  const settingsRequests = useRef(0);
  // Whether the request left for a dashboard still loading has been asked
  // for: until then the dashboard does not know which view to open on.
  const [pendingTaken, setPendingTaken] = useState(false);

  // A payload without a tab (the tray sends none, or nulls) opens the settings where they were, else on General.
  // A navigation the core kept for this window, or one an event carries once read.
  const openSettings = useCallback((v: PartialReply<SettingsNavigation> & { checkUpdates?: boolean }) => {
    setSettings((prev) => ({
      tab: typeof v.tab === "string" && v.tab ? settingsViewOf(v.tab) : prev?.tab ?? "general",
      settingId: typeof v.settingId === "string" && v.settingId ? v.settingId : prev?.settingId ?? null,
      request: typeof v.settingId === "string" && v.settingId ? ++settingsRequests.current : prev?.request ?? 0,
      checkUpdates: v.checkUpdates === true,
    }));
  }, []);
  const navigateSettings = useCallback<SettingsNavigate>((tab, settingId) => {
    setSettings((prev) => ({
      tab,
      settingId,
      request: settingId ? ++settingsRequests.current : prev?.request ?? 0,
      checkUpdates: prev?.checkUpdates ?? false,
    }));
  }, []);
  const closeSettings = useCallback(() => setSettings(null), []);
  const updatesChecked = useCallback(() => setSettings((prev) => (prev ? { ...prev, checkUpdates: false } : prev)), []);
  useEffect(() => {
    let mounted = true;
    let release: UnlistenFn | null = null;
    listen("open-settings-modal", ({ payload }) => {
      if (!mounted) return;
      openSettings(navigationOf(payload));
      invoke("take_pending_settings_navigation").catch(() => {});
    })
      .then(async (unlisten) => {
        if (!mounted) return releaseListener(unlisten, "Dashboard");
        release = unlisten;
        const pending = await invoke("take_pending_settings_navigation");
        if (mounted && pending) openSettings(pending);
      })
      .catch((error) => console.error("[Dashboard] Failed to set up settings navigation:", error))
      .finally(() => mounted && setPendingTaken(true));
    return () => {
      mounted = false;
      void releaseListener(release, "Dashboard");
    };
  }, [openSettings]);

  const openGeneralSettings = useCallback(() => openSettings({ tab: "general" }), [openSettings]);

  return { settings, setSettings, navigateSettings, closeSettings, updatesChecked, openGeneralSettings, pendingTaken };
}
