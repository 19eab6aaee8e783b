import type { ReactNode } from "react";

/**
 * The one place from which views start, pause, resume and stop a recording.
 * Until the recording controls land it only passes its children through, so
 * every window already mounts it where the controls will live.
 */
export function RecordingStatusProvider({ children }: { children: ReactNode }) {
  return <>{children}</>;
}
