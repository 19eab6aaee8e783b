// How this start runs: normally, or in safe mode after starts that kept
// failing (the core counts them). The main window shows the recovery card
// in safe mode; the other windows a notice.

import { useEffect, useState } from "react";
import { invoke, type PartialReply } from "../shell/bridge";
import type { StartupModeReply } from "../shell/hand-built-replies";

export type StartupMode = StartupModeReply;

export type SafeMode = Extract<StartupMode, { mode: "safeMode" }>;

function asStartupMode(v: PartialReply<StartupModeReply> | null): StartupMode {
  if (v?.mode === "safeMode") {
    return {
      mode: "safeMode",
      failures: typeof v.failures === "number" ? v.failures : 0,
      lastVersion: typeof v.lastVersion === "string" ? v.lastVersion : null,
    };
  }
  return { mode: "normal" };
}

/** The start's mode once the core said it (null until then); normal when it cannot say. */
export function useStartupMode(): StartupMode | null {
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
