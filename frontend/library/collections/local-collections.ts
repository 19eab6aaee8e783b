// Local Collections: the folders of the local library, each backed by a
// storage folder under the storage root. The pseudo Collection "Recordings"
// stands for the recordings that have no folder. Pure, so the sidebar, the
// list and the dialogs share one reading of the core's folder records.

import type { CommandReplies, PartialReply } from "../../shell/bridge";
import type { RecordingFolder } from "../../shell/generated/commands";
import { MAIN_RECORDINGS_FOLDER_ID } from "../recordings/recording-model";

export { MAIN_RECORDINGS_FOLDER_ID };

export interface LocalCollection {
  id: string;
  name: string;
  description: string;
  folderName: string;
  isDefault: boolean;
}

export const MAIN_RECORDINGS: LocalCollection = {
  id: MAIN_RECORDINGS_FOLDER_ID,
  name: "Recordings",
  description: "Recordings that stay in the main recordings folder.",
  folderName: "recordings",
  isDefault: false,
};

export function isMainRecordings(c: Pick<LocalCollection, "id"> | null | undefined): boolean {
  return c?.id === MAIN_RECORDINGS_FOLDER_ID;
}

/** A folder record of the core, or the part of one a caller has. */
export type FolderRecord = PartialReply<RecordingFolder>;

/** The core's folder records; anything without an id and a name is left out. */
export function asCollections(folders: readonly FolderRecord[]): LocalCollection[] {
  const out: LocalCollection[] = [];
  for (const folder of folders) {
    const c = asCollection(folder);
    if (c) out.push(c);
  }
  return out;
}

export function asCollection(f: FolderRecord | null): LocalCollection | null {
  if (!f?.id || typeof f.name !== "string") return null;
  return { id: f.id, name: f.name, description: f.description ?? "", folderName: f.folderName ?? "", isDefault: f.isDefault === true };
}

/** "Recordings" with its default mark: it is the default exactly when no real Collection is. */
export function mainRecordingsOf(collections: readonly LocalCollection[]): LocalCollection {
  return { ...MAIN_RECORDINGS, isDefault: !collections.some((c) => c.isDefault) };
}

/** The Collection new recordings go to: the one marked default, else "Recordings". */
export function defaultCollectionOf(collections: readonly LocalCollection[]): LocalCollection {
  return collections.find((c) => c.isDefault) ?? mainRecordingsOf(collections);
}

/** The storage root of the storage preferences: `storageRoot`, else `defaultRoot`. */
export function storageRootOf(preferences: PartialReply<CommandReplies["get_storage_preferences"]> | null): string | null {
  const p = preferences ?? {};
  if (typeof p.storageRoot === "string" && p.storageRoot) return p.storageRoot;
  if (typeof p.defaultRoot === "string" && p.defaultRoot) return p.defaultRoot;
  return null;
}

/** The folder a slug names under the root; the root alone while the slug is empty. */
export function slugPath(root: string, slug: string): string {
  const base = root.replace(/\/+$/, "");
  if (!slug) return base || root;
  return `${base}/${slug}`;
}

/** Where a Collection's files live: the root for "Recordings", else "<root>/<folderName>". */
export function collectionPath(root: string | null, c: LocalCollection): string | null {
  if (!root) return null;
  if (isMainRecordings(c)) return root;
  return slugPath(root, c.folderName);
}

/**
 * The storage folder name for a typed location (or name): every character
 * but ASCII letters, digits, "-", "_" and blanks becomes "-", runs of white
 * space become one "-", runs of "-" collapse, "-" is stripped from both
 * ends, and the result is lower-cased.
 */
export function collectionSlug(text: string): string {
  return text
    .trim()
    .replace(/[^A-Za-z0-9_\- \t\n\r\f\v]/g, "-")
    .split(/\s+/)
    .filter(Boolean)
    .join("-")
    .replace(/-+/g, "-")
    .replace(/^-+|-+$/g, "")
    .toLowerCase();
}

export const RESERVED_LOCATION_ERROR = `"${MAIN_RECORDINGS_FOLDER_ID}" is reserved — please pick a different folder location.`;

export type CollectionCheck = { ok: true; name: string; slug: string } | { ok: false; error: string };

/** The name and folder name a dialog sends, or the error toast's title. */
export function checkCollection(name: string, location: string): CollectionCheck {
  const trimmed = name.trim();
  const slug = collectionSlug(location.trim() ? location : name);
  if (!trimmed) return { ok: false, error: "Collection name is required" };
  if (!slug) return { ok: false, error: "Collection storage location is required" };
  if (slug === MAIN_RECORDINGS_FOLDER_ID) return { ok: false, error: RESERVED_LOCATION_ERROR };
  return { ok: true, name: trimmed, slug };
}
