// The first-run setup's state as the core keeps it: loaded once (a setup
// already completed closes the window, else the window shows), and each
// change saved in the core, whose answer replaces the state.

import { useCallback, useEffect, useRef, useState } from "react";
import { invoke } from "../../shell/bridge";
import { destroyWindow, showWindow } from "../../shell/window-shell";
import type { OnboardingState } from "./onboarding-model";

/** The core's onboarding state, with saving that replaces it by the core's answer. */
export function useOnboardingState() {
  const [state, setState] = useState<OnboardingState | null>(null);
  const [loaded, setLoaded] = useState(false);
  const latest = useRef<OnboardingState | null>(null);
  latest.current = state;
  const save = useCallback(async (patch: Partial<OnboardingState>): Promise<boolean> => {
    try {
      const next = await invoke("set_onboarding_state", { patch });
      setState(next);
      latest.current = next;
      return true;
    } catch (error) {
      console.error("[Onboarding] Failed to persist state:", error);
      return false;
    }
  }, []);
  useEffect(() => {
    let live = true;
    invoke("get_onboarding_state")
      .then(async (s) => {
        if (!live) return;
        const loadedState: OnboardingState | null = s;
        setState(loadedState);
        setLoaded(true);
        if (!loadedState) return;
        if (loadedState.completed) {
          destroyWindow().catch(() => {});
          return;
        }
        showWindow().catch(() => {});
        if (!loadedState.started_at) await save({ started_at: new Date().toISOString() });
      })
      .catch((error) => console.error("[Onboarding] Failed to load state:", error));
    return () => {
      live = false;
    };
  }, [save]);
  return { state, loaded, save, latest };
}
