// The web view's own drag and drop, for Collections (and for recordings
// dragged natively): typed drag data, the active drag kind on the document
// root, and a remembered session for the moments when a target cannot read
// the data (the web view hides it until the drop).

export const RECORDING_TYPE = "application/x-quillory-recording";
export const LOCAL_RECORDING_TYPE = "application/x-quillory-local-recording";
export const COLLECTION_TYPE = "application/x-quillory-collection";
const OUR_PREFIX = "application/x-quillory-";
export const ACTIVE_DRAG_ATTRIBUTE = "data-quillory-active-drag";

/** A remembered session older than this is forgotten. */
export const SESSION_MAX_AGE_MS = 60_000;
/** The end of a Collection drag forgets its session this much later, so a late drop still finds it. */
export const COLLECTION_END_GRACE_MS = 250;

// ---- what a drag carries ----

export type DragMedia = "audio" | "video" | "unknown";

export interface LocalDragPart {
  recordingId: string;
  title: string;
  media?: DragMedia;
  posterUrl?: string;
  dateLabel?: string;
}

export interface HostedDragPart extends LocalDragPart {
  recordingIds?: string[];
}

/** A multi-row drag: the cloud ids and the local recordings of the whole selection. */
export interface DragSelection {
  hosted: string[];
  local: { recordingId: string; title: string; hasCloud: boolean }[];
}

export interface RecordingDragPayload {
  hosted?: HostedDragPart;
  local?: LocalDragPart;
  selectionCount?: number;
  selection?: DragSelection;
}

export interface CollectionDragPayload {
  collectionId: string;
  name: string;
}

type Session = { kind: "collection"; payload: CollectionDragPayload; startedAt: number } | { kind: "recording"; payload: RecordingDragPayload; startedAt: number };

let session: Session | null = null;
let endTimer: ReturnType<typeof setTimeout> | null = null;

/** The drag data a target sees: its types, and the data when readable. */
export interface DragData {
  types: readonly string[];
  getData(type: string): string;
}

function setActiveKind(kind: "recording" | "collection" | null): void {
  const root = globalThis.document?.documentElement;
  if (!root) return;
  if (kind) root.setAttribute(ACTIVE_DRAG_ATTRIBUTE, kind);
  else root.removeAttribute(ACTIVE_DRAG_ATTRIBUTE);
}

function liveSession(now: number): Session | null {
  if (session && now - session.startedAt > SESSION_MAX_AGE_MS) forgetSession();
  return session;
}

/** Forgets the remembered drag and clears the active kind. */
export function forgetSession(): void {
  session = null;
  if (endTimer) clearTimeout(endTimer);
  endTimer = null;
  setActiveKind(null);
}

/** Remembers a recording drag (the pointer drag uses it while it runs). */
export function rememberRecordingDrag(payload: RecordingDragPayload, now = Date.now()): void {
  if (endTimer) clearTimeout(endTimer);
  endTimer = null;
  session = { kind: "recording", payload, startedAt: now };
  setActiveKind("recording");
}

function ourOtherTypes(types: readonly string[], mine: string): boolean {
  return types.some((t) => t.startsWith(OUR_PREFIX) && t !== mine);
}

// ---- Collection drag ----

function validCollectionPayload(value: unknown): CollectionDragPayload | null {
  if (!value || typeof value !== "object") return null;
  const v = value as Record<string, unknown>;
  if (typeof v.collectionId !== "string" || !v.collectionId.trim()) return null;
  if (typeof v.name !== "string" || !v.name.trim()) return null;
  return { collectionId: v.collectionId, name: v.name };
}

/** Starts a native Collection drag: typed data, the name as text, a move. */
export function startCollectionDrag(data: DataTransfer, payload: CollectionDragPayload, now = Date.now()): void {
  data.setData(COLLECTION_TYPE, JSON.stringify(payload));
  data.setData("text/plain", payload.name);
  data.effectAllowed = "move";
  if (endTimer) clearTimeout(endTimer);
  endTimer = null;
  session = { kind: "collection", payload, startedAt: now };
  setActiveKind("collection");
}

/** The drag ended: its session is forgotten a moment later unless a newer drag began. */
export function endCollectionDrag(): void {
  const ended = session;
  if (endTimer) clearTimeout(endTimer);
  endTimer = setTimeout(() => {
    endTimer = null;
    if (session === ended) forgetSession();
  }, COLLECTION_END_GRACE_MS);
}

/** A target handled the drop: the session goes at once. */
export function collectionDropHandled(): void {
  forgetSession();
}

export function isCollectionDrag(data: DragData, now = Date.now()): boolean {
  if (data.types.includes(COLLECTION_TYPE)) return true;
  if (ourOtherTypes(data.types, COLLECTION_TYPE)) return false;
  return liveSession(now)?.kind === "collection";
}

/** The dragged Collection: the typed data, else the remembered session when no other of our types is present. */
export function readCollectionPayload(data: DragData, now = Date.now()): CollectionDragPayload | null {
  if (data.types.includes(COLLECTION_TYPE)) {
    try {
      const parsed = validCollectionPayload(JSON.parse(data.getData(COLLECTION_TYPE) || "null"));
      if (parsed) return parsed;
    } catch {
      // unreadable during hover: the session below stands in
    }
  } else if (ourOtherTypes(data.types, COLLECTION_TYPE)) {
    return null;
  }
  const s = liveSession(now);
  return s?.kind === "collection" ? s.payload : null;
}

// ---- recording drag data ----

/** The ids of a hosted part: recordingId then recordingIds, trimmed, without blanks or repeats. */
export function hostedIds(part: Pick<HostedDragPart, "recordingId" | "recordingIds">): string[] {
  const out: string[] = [];
  for (const id of [part.recordingId, ...(part.recordingIds ?? [])]) {
    const t = typeof id === "string" ? id.trim() : "";
    if (t && !out.includes(t)) out.push(t);
  }
  return out;
}

/** A part read back from drag data: a non-blank id, a non-empty list of non-blank ids when present, a text title. */
export function validDragPart(value: unknown): HostedDragPart | null {
  if (!value || typeof value !== "object") return null;
  const v = value as Record<string, unknown>;
  if (typeof v.recordingId !== "string" || !v.recordingId.trim()) return null;
  if (typeof v.title !== "string") return null;
  if (v.recordingIds !== undefined) {
    if (!Array.isArray(v.recordingIds) || v.recordingIds.length === 0) return null;
    if (!v.recordingIds.every((id) => typeof id === "string" && id.trim())) return null;
  }
  const part: HostedDragPart = { recordingId: v.recordingId, title: v.title };
  if (Array.isArray(v.recordingIds)) part.recordingIds = v.recordingIds as string[];
  if (v.media === "audio" || v.media === "video" || v.media === "unknown") part.media = v.media;
  if (typeof v.posterUrl === "string") part.posterUrl = v.posterUrl;
  if (typeof v.dateLabel === "string") part.dateLabel = v.dateLabel;
  return part;
}

const KIND_TYPE = { hosted: RECORDING_TYPE, local: LOCAL_RECORDING_TYPE } as const;

/** Writes a recording's parts as typed drag data. */
export function writeRecordingDragData(data: DataTransfer, payload: RecordingDragPayload): void {
  if (payload.hosted) data.setData(RECORDING_TYPE, JSON.stringify(payload.hosted));
  if (payload.local) data.setData(LOCAL_RECORDING_TYPE, JSON.stringify(payload.local));
  rememberRecordingDrag(payload);
}

/** Whether a drag carries a recording part of `kind`. */
export function dragCarries(data: DragData, kind: "hosted" | "local", now = Date.now()): boolean {
  const type = KIND_TYPE[kind];
  if (data.types.includes(type)) return true;
  if (data.types.some((t) => t.startsWith(OUR_PREFIX))) return false;
  const s = liveSession(now);
  return s?.kind === "recording" && s.payload[kind] !== undefined;
}

/** The recording part of `kind`: the typed data, else the remembered session when none of our types is present. */
export function readRecordingPart(data: DragData, kind: "hosted" | "local", now = Date.now()): HostedDragPart | LocalDragPart | null {
  const type = KIND_TYPE[kind];
  if (data.types.includes(type)) {
    try {
      const part = validDragPart(JSON.parse(data.getData(type) || "null"));
      if (part) return part;
    } catch {
      // unreadable during hover
    }
  } else if (data.types.some((t) => t.startsWith(OUR_PREFIX))) {
    return null;
  }
  const s = liveSession(now);
  return s?.kind === "recording" ? (s.payload[kind] ?? null) : null;
}
