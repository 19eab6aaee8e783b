import { createContext, useCallback, useContext, useEffect, useMemo, useState, type ReactNode } from "react";
import { invoke } from "./bridge";

interface AppContextValue {
  autoTranscribe: boolean;
  setAutoTranscribe(value: boolean): void;
  offlineMode: boolean;
  setOfflineMode(value: boolean): void;
}

const AppContext = createContext<AppContextValue | null>(null);

export function useApp(): AppContextValue {
  const value = useContext(AppContext);
  if (!value) throw new Error("useApp must be used within AppProvider");
  return value;
}

/** Offline mode where an AppProvider is above, else null (a page without one). */
export function useOfflineModeIfAny(): boolean | null {
  return useContext(AppContext)?.offlineMode ?? null;
}

/**
 * Two flags, never stored: both start on. Offline mode is the core's own
 * (it keeps the program from sending what the user did not ask for), so a
 * window shows the core's value and its switch sets it there.
 */
export function AppProvider({ children }: { children: ReactNode }) {
  const [autoTranscribe, setAutoTranscribe] = useState(true);
  const [offlineMode, setOfflineFlag] = useState(true);
  useEffect(() => {
    let live = true;
    invoke("get_offline_mode")
      .then((on) => live && typeof on === "boolean" && setOfflineFlag(on))
      .catch(() => {});
    return () => {
      live = false;
    };
  }, []);
  const setOfflineMode = useCallback((on: boolean) => {
    setOfflineFlag(on);
    invoke("set_offline_mode", { enabled: on }).catch((error: unknown) => {
      console.error("Failed to set offline mode:", error);
      setOfflineFlag(!on);
    });
  }, []);
  const value = useMemo(
    () => ({ autoTranscribe, setAutoTranscribe, offlineMode, setOfflineMode }),
    [autoTranscribe, offlineMode, setOfflineMode],
  );
  return <AppContext.Provider value={value}>{children}</AppContext.Provider>;
}
