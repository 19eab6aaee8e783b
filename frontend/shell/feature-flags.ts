// The developer flags a user turns on in the About settings, kept in local
// storage and announced to every window ("feature-flags-changed") so that
// each follows at once.

import { emit } from "./bridge";
import { readKey, writeFlag } from "./storage";

export type FeatureFlag = "devMode" | "meetingDebugIndicatorVisible" | "notionIntegrationBeta";

/** Sets a developer flag and tells this window and the others. */
export function setFeatureFlag(key: FeatureFlag, on: boolean): void {
  writeFlag(key, on);
  window.dispatchEvent(new Event("feature-flags-changed"));
  emit("feature-flags-changed", { notionIntegrationEnabled: readKey("notionIntegrationBeta") !== "false" }).catch(() => {});
}

/** Whether the meeting detector's status plate is wanted: both developer flags on. */
export function meetingDebugFlagsOn(): boolean {
  return readKey("devMode") === "true" && readKey("meetingDebugIndicatorVisible") === "true";
}
