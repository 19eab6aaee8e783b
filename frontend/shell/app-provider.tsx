import { createContext, useContext, useMemo, useState, type ReactNode } from "react";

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

/** Two per-window flags, never stored: both start on in every window. */
export function AppProvider({ children }: { children: ReactNode }) {
  const [autoTranscribe, setAutoTranscribe] = useState(true);
  const [offlineMode, setOfflineMode] = useState(true);
  const value = useMemo(
    () => ({ autoTranscribe, setAutoTranscribe, offlineMode, setOfflineMode }),
    [autoTranscribe, offlineMode],
  );
  return <AppContext.Provider value={value}>{children}</AppContext.Provider>;
}
