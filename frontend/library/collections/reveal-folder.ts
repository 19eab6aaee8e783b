// Showing a Collection's folder in the system's file manager.

import { invoke } from "../../shell/bridge";
import { detectPlatform, type PlatformName } from "../../shell/platform";
import { isMainRecordings, type LocalCollection } from "./local-collections";

/** The file manager's name in menu texts: "File Explorer" on Windows, "Finder" on macOS. */
export function fileManagerName(platform: PlatformName = detectPlatform()): string {
  if (platform === "windows") return "File Explorer";
  if (platform === "macos") return "Finder";
  return "file manager";
}

/**
 * Shows the Collection's folder. The core opens the main recordings folder;
 * a page cannot ask the desktop shell to reveal any other folder in this
 * build, which the rejection says.
 */
export async function revealCollectionFolder(collection: LocalCollection): Promise<void> {
  if (isMainRecordings(collection)) {
    await invoke("open_recordings_folder");
    return;
  }
  throw new Error("Showing a Collection's folder in the file manager is not available in this build yet.");
}
