// Which bar the main window draws. The notch bar exists only on macOS; on
// every other platform each stored or reported style resolves to the
// floating bar.

import { useEffect, useState } from "react";
import { invoke } from "../shell/bridge";
import { useListen } from "../shell/listeners";
import { detectPlatform, type PlatformName } from "../shell/platform";
import { readKey, writeKey } from "../shell/storage";

export type WindowStyle = "floating" | "notch";

export function resolveWindowStyle(value: unknown, platform: PlatformName = detectPlatform()): WindowStyle {
  if (platform !== "macos") return "floating";
  return value === "floating" ? "floating" : "notch";
}

async function syncDictationWindow(style: WindowStyle): Promise<void> {
  try {
    if (style === "notch") {
      await invoke("hide_dictation_window");
      return;
    }
    const alwaysVisible = await invoke("get_dictation_bar_always_visible");
    await invoke(alwaysVisible === true ? "open_dictation_window" : "hide_dictation_window");
  } catch {
    // the dictation bar keeps whatever it showed
  }
}

/** The resolved style, or null until it is known. */
export function useWindowStyle(): WindowStyle | null {
  const [style, setStyle] = useState<WindowStyle | null>(null);
  useEffect(() => {
    let live = true;
    invoke("get_window_style")
      .then((value) => resolveWindowStyle(value))
      .catch(() => resolveWindowStyle(readKey("window_style")))
      .then((resolved) => {
        if (!live) return;
        writeKey("window_style", resolved);
        setStyle(resolved);
      });
    return () => {
      live = false;
    };
  }, []);
  useListen<{ style?: unknown }>(
    "window-style-changed",
    ({ payload }) => {
      const raw = payload?.style;
      if (raw !== "floating" && raw !== "notch") return;
      const apply = () => {
        writeKey("window_style", raw);
        setStyle(resolveWindowStyle(raw));
      };
      if (raw === "notch") void invoke("set_notch_expanded", { expanded: false }).catch(() => {}).then(apply);
      else apply();
    },
    "FloatingBar",
  );
  useEffect(() => {
    if (style) void syncDictationWindow(style);
  }, [style]);
  return style;
}
