// Showing a Collection's folder in the system's file manager.

import { invoke } from "../../shell/bridge";
import { detectPlatform, type PlatformName } from "../../shell/platform";
import type { LocalCollection } from "./local-collections";

/** The file manager's name in menu texts: "File Explorer" on Windows, "Finder" on macOS. */
export function fileManagerName(platform: PlatformName = detectPlatform()): string {
  if (platform === "windows") return "File Explorer";
  if (platform === "macos") return "Finder";
  return "file manager";
}

/**
 * Shows the Collection's folder. The page names the Collection only: the
 * core finds the folder the library keeps for it and opens that one.
 */
export async function revealCollectionFolder(collection: LocalCollection): Promise<void> {
  await invoke("reveal_local_collection_folder", { folderId: collection.id });
}
