// The workspace browser's offline copy of its last cloud snapshot, one per
// environment, workspace and user, in local storage: a reduced form of the
// recordings (no summaries, media links or contact details), the
// Collections and the upcoming meetings. A copy that is not of this version,
// is older than 30 days or cannot be read is deleted when read. The cached
// user id notices another person signing in to the same workspace, whose
// first view must not show the previous person's copy.

import { readKey, removeKey, writeKey } from "../shell/storage";
import type { HostedCollection } from "./hosted-collections";
import type { CloudEvent } from "./home-model";

export const CACHE_VERSION = 2;
export const CACHE_PREFIX = "ql.workspace-cache.v";
export const USER_ID_PREFIX = "ql.cached-user-id.v1:";
export const CACHE_MAX_AGE_MS = 30 * 24 * 60 * 60 * 1000;
export const CACHE_STALE_MS = 15 * 60 * 1000;

export interface OfflineSnapshot {
  version: number;
  fetchedAt: number;
  recordings: Record<string, unknown>[];
  folders: HostedCollection[];
  upcoming: CloudEvent[];
}

export function cacheKey(environment: string, workspaceId: string, userId: string): string {
  return `${CACHE_PREFIX}${CACHE_VERSION}:${environment}:${workspaceId}:${userId}`;
}

export function userIdKey(environment: string, workspaceId: string): string {
  return `${USER_ID_PREFIX}${environment}:${workspaceId}`;
}

/** The valid copy under `key`, or null (an invalid one is deleted). */
export function readSnapshot(key: string, now: number = Date.now()): OfflineSnapshot | null {
  const text = readKey(key);
  if (text === null) return null;
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    value = null;
  }
  const v = value as Partial<OfflineSnapshot> | null;
  const valid =
    !!v &&
    typeof v === "object" &&
    v.version === CACHE_VERSION &&
    typeof v.fetchedAt === "number" &&
    Number.isFinite(v.fetchedAt) &&
    now - v.fetchedAt <= CACHE_MAX_AGE_MS &&
    Array.isArray(v.recordings) &&
    Array.isArray(v.folders) &&
    Array.isArray(v.upcoming);
  if (!valid) {
    removeKey(key);
    return null;
  }
  return v as OfflineSnapshot;
}

const pick = (v: Record<string, unknown>, keys: readonly string[]) => Object.fromEntries(keys.filter((k) => k in v).map((k) => [k, v[k]]));
const RECORDING_KEYS = ["id", "publicId", "title", "startedAt", "completedAt", "recordedAt", "displayTs", "createdAt", "updatedAt", "durationSeconds", "source", "interaction", "importPlatform", "permission", "status", "typeId", "typeName"] as const;
const obj = (x: unknown): Record<string, unknown> | null => (x && typeof x === "object" ? (x as Record<string, unknown>) : null);

/** A cloud recording card reduced to what the offline list shows. */
export function reduceRecording(card: Record<string, unknown>): Record<string, unknown> {
  const attendees = Array.isArray(card.attendees)
    ? card.attendees.map((a) => {
        const v = obj(a) ?? {};
        const person = obj(v.person);
        const company = person ? obj(person.company) : null;
        const screen = obj(v.screenName);
        return {
          ...pick(v, ["id", "speaker", "assignmentType", "assignmentStrategy"]),
          person: person ? { ...pick(person, ["id", "firstName", "lastName"]), company: company ? pick(company, ["id", "name", "domain"]) : null } : null,
          screenName: screen ? pick(screen, ["id", "name", "platform"]) : null,
        };
      })
    : [];
  const list = (x: unknown, keys: readonly string[]) => (Array.isArray(x) ? x.map((i) => pick(obj(i) ?? {}, keys)) : []);
  const event = obj(card.calendarEvent);
  return {
    ...pick(card, RECORDING_KEYS),
    attendees,
    companies: list(card.companies, ["id", "name", "domain"]),
    tags: list(card.tags, ["id", "name", "color", "createdAutomatically"]),
    calendarEvent: event ? pick(event, ["id", "icalUid", "title", "startTime", "endTime", "meetingPlatform", "isRecurring"]) : null,
  };
}

export function reduceUpcoming(event: Record<string, unknown>): Record<string, unknown> {
  const attendees = Array.isArray(event.attendees)
    ? event.attendees.map((a) => {
        const v = obj(a) ?? {};
        const person = obj(v.person);
        return { ...pick(v, ["name", "isOrganizer"]), userId: null, person: person ? pick(person, ["id", "firstName", "lastName"]) : null };
      })
    : [];
  return { ...pick(event, ["id", "icalUid", "title", "startTime", "endTime", "meetingPlatform", "isRecurring", "recordingDisabled", "recordingEnabled", "permission"]), meetingUrl: null, attendees };
}

export function writeSnapshot(key: string, snapshot: Omit<OfflineSnapshot, "version">): void {
  const record: OfflineSnapshot = {
    version: CACHE_VERSION,
    fetchedAt: snapshot.fetchedAt,
    recordings: snapshot.recordings.map(reduceRecording),
    folders: snapshot.folders.map((f) => ({ ...f, creatorId: "" })),
    upcoming: snapshot.upcoming.map(reduceUpcoming),
  };
  // A full or unavailable storage only means no copy is kept.
  writeKey(key, JSON.stringify(record));
}

/** Every offline copy and cached user id of every workspace. */
export function clearWorkspaceCaches(): void {
  try {
    const doomed: string[] = [];
    for (let i = 0; i < localStorage.length; i++) {
      const key = localStorage.key(i);
      if (key && (key.startsWith(CACHE_PREFIX) || key.startsWith(USER_ID_PREFIX))) doomed.push(key);
    }
    doomed.forEach(removeKey);
  } catch {
    // Storage unavailable: nothing was kept either.
  }
}
