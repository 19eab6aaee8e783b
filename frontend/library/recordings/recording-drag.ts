// Pointer-driven drag of recording rows onto drop targets (the sidebar's
// Collections, later the chat). A pointer drag works the same with mouse, pen
// and touch and draws its own floating card, which the web view's native drag
// cannot do over a WebKitGTK window. One drag at a time; one registry of drop
// targets for the whole page.

import { deviceWord } from "../../shell/platform";
import { forgetSession, rememberRecordingDrag, type DragMedia, type LocalDragPart, type RecordingDragPayload } from "../../workspace/drag-data";

export interface DropHandlers {
  accepts?(payload: RecordingDragPayload): boolean;
  onHoverChange?(hovered: boolean, payload: RecordingDragPayload): void;
  onDrop(payload: RecordingDragPayload): unknown;
}

/** Builds a row's payload: the local part always, the hosted part when the row has cloud links. */
export function recordingDragPayload(recordingId: string, title: string, cloudIds: readonly string[] = [], extra: { media?: DragMedia; dateLabel?: string } = {}): RecordingDragPayload {
  const name = title || "Untitled";
  const details = { ...(extra.media ? { media: extra.media } : {}), ...(extra.dateLabel ? { dateLabel: extra.dateLabel } : {}) };
  const payload: RecordingDragPayload = { local: { recordingId, title: name, ...details } };
  const ids = distinctIds(cloudIds);
  if (ids.length > 0) payload.hosted = { recordingId: ids[0], ...(ids.length > 1 ? { recordingIds: ids } : {}), title: name, ...details };
  return payload;
}

function distinctIds(ids: readonly string[]): string[] {
  return [...new Set(ids.map((id) => id.trim()).filter(Boolean))];
}

/**
 * The payload of a row dragged from a list: the row's own parts and, when
 * the row is part of a selection of more than one, the whole selection.
 */
export function listDragPayload(
  row: { id: string; title: string },
  cloudIds: readonly string[],
  selected: readonly { id: string; title: string }[],
  linksOf: (id: string) => readonly string[] | undefined,
  extra: { media?: DragMedia; dateLabel?: string } = {},
): RecordingDragPayload {
  const payload = recordingDragPayload(row.id, row.title, cloudIds, extra);
  if (selected.length <= 1 || !selected.some((r) => r.id === row.id)) return payload;
  const hosted: string[] = [];
  const local = selected.map((r) => {
    const ids = distinctIds(linksOf(r.id) ?? []);
    for (const id of ids) if (!hosted.includes(id)) hosted.push(id);
    return { recordingId: r.id, title: r.title || "Untitled", hasCloud: ids.length > 0 };
  });
  return { ...payload, selectionCount: selected.length, selection: { hosted, local } };
}

/** Where a recording can go, shown in its menu and above the selection bar. */
export function dragHint(live: boolean, linked: boolean): string {
  if (live) return "Finish recording before moving or uploading it.";
  if (linked) return "Drag it to a Personal or hosted Collection.";
  return "Drag it to a Personal Collection, or upload it by dragging to a hosted Collection.";
}

/** The selection bar's hint: one or two lines. */
export function selectionDragHint(count: number, allLinked: boolean): string[] {
  const word = count > 1 ? "them" : "it";
  if (allLinked) return [`Drag ${word} to a Personal or hosted Collection.`];
  return [`Drag ${word} to a Personal Collection, or upload`, `by dragging ${word} to a hosted Collection.`];
}

interface Registration extends DropHandlers {
  token: symbol;
}

const targets = new Map<Element, Registration>();

/** Registers a drop target; the returned function removes it unless a newer registration replaced it. */
export function registerDropTarget(element: Element, handlers: DropHandlers): () => void {
  const token = Symbol("drop-target");
  targets.set(element, { ...handlers, token });
  return () => {
    if (targets.get(element)?.token === token) targets.delete(element);
  };
}

function accepts(reg: Registration, payload: RecordingDragPayload): boolean {
  if (!reg.accepts) return true;
  try {
    return reg.accepts(payload);
  } catch {
    return false;
  }
}

/** The innermost registered element at the point that accepts the payload. */
function targetAt(x: number, y: number, payload: RecordingDragPayload): Element | null {
  let element: Element | null = typeof document.elementFromPoint === "function" ? document.elementFromPoint(x, y) : null;
  while (element) {
    const reg = targets.get(element);
    if (reg && accepts(reg, payload)) return element;
    element = element.parentElement;
  }
  return null;
}

export const SWALLOW_CLICK_MS = 750;
const PREVIEW_OFFSET = 14;

interface Active {
  pointerId: number;
  touch: boolean;
  startX: number;
  startY: number;
  threshold: number;
  dragging: boolean;
  hovered: Element | null;
  preview: HTMLElement | null;
  source: HTMLElement;
  payload: RecordingDragPayload;
  detach(): void;
}

let active: Active | null = null;
let lastEnded: { source: HTMLElement; at: number } | null = null;

/** Ends the drag in progress without a drop. */
export function cancelRecordingDrag(): void {
  finish(false, 0, 0);
}

function setHovered(a: Active, next: Element | null): void {
  if (a.hovered === next) return;
  if (a.hovered) {
    a.hovered.removeAttribute("data-recording-pointer-drop-active");
    targets.get(a.hovered)?.onHoverChange?.(false, a.payload);
  }
  a.hovered = next;
  if (next) {
    next.setAttribute("data-recording-pointer-drop-active", "");
    targets.get(next)?.onHoverChange?.(true, a.payload);
  }
}

function finish(drop: boolean, x: number, y: number): void {
  const a = active;
  if (!a) return;
  active = null;
  a.detach();
  if (a.dragging) {
    const target = drop ? targetAt(x, y, a.payload) : null;
    setHovered(a, null);
    lastEnded = { source: a.source, at: Date.now() };
    if (target) {
      const reg = targets.get(target);
      try {
        void Promise.resolve(reg?.onDrop(a.payload)).catch((error) => console.error("Recording pointer drag handler failed", error));
      } catch (error) {
        console.error("Recording pointer drag handler failed", error);
      }
    }
  }
  a.preview?.remove();
  if (a.dragging) forgetSession();
  a.source.removeAttribute("data-recording-pointer-drag-source");
  document.documentElement.removeAttribute("data-recording-pointer-drag-active");
  if (a.dragging) document.documentElement.style.userSelect = "";
  try {
    if (a.source.hasPointerCapture?.(a.pointerId)) a.source.releasePointerCapture(a.pointerId);
  } catch {
    // The capture is gone with the element.
  }
}

// Stroke icons (camera and microphone) drawn into the preview card, which
// lives outside React.
const MEDIA_ICONS: Record<"audio" | "video", string> = {
  video: '<path d="m16 13 5.223 3.482a.5.5 0 0 0 .777-.416V7.87a.5.5 0 0 0-.752-.432L16 10.5"/><rect x="2" y="6" width="14" height="12" rx="2"/>',
  audio: '<path d="M12 19v3"/><path d="M19 10v2a7 7 0 0 1-14 0v-2"/><rect x="9" y="2" width="6" height="13" rx="3"/>',
};

/** The card's 36-pixel media art: the poster, else a camera or microphone sign, nothing for unknown media. */
function mediaArt(part: LocalDragPart | undefined): HTMLElement | null {
  const box = document.createElement("span");
  box.dataset.testid = "recording-drag-media";
  box.className = "inline-flex size-9 shrink-0 items-center justify-center overflow-hidden rounded-[8px] bg-[var(--ql-surface-hover)] text-[var(--ql-fg-secondary)]";
  const media = part?.media ?? "audio";
  if (part?.posterUrl && media === "video") {
    const img = document.createElement("img");
    img.src = part.posterUrl;
    img.alt = "";
    img.className = "size-full object-cover";
    box.appendChild(img);
    return box;
  }
  if (media === "unknown") return null;
  box.dataset.media = media;
  box.innerHTML = `<svg aria-hidden="true" width="16" height="16" viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round">${MEDIA_ICONS[media]}</svg>`;
  return box;
}

function drawPreview(payload: RecordingDragPayload): HTMLElement {
  const card = document.createElement("div");
  card.dataset.testid = "recording-drag-preview";
  const width = Math.min(260, window.innerWidth - 32);
  card.style.cssText = `position:fixed;z-index:2147483647;pointer-events:none;max-width:${width}px;left:0;top:0`;
  const count = payload.selectionCount ?? 1;
  const stacked = Math.min(2, Math.max(0, count - 1));
  for (let i = stacked; i >= 1; i--) {
    const behind = document.createElement("div");
    behind.className = "absolute inset-0 rounded-[10px] border border-[var(--ql-border-subtle)] bg-[var(--ql-surface-menu)]";
    behind.style.inset = `${-6 * i}px ${6 * i}px ${6 * i}px ${-6 * i}px`;
    behind.dataset.stacked = "";
    card.appendChild(behind);
  }
  const face = document.createElement("div");
  face.className = "t-label relative flex items-center gap-2 rounded-[10px] border border-[var(--ql-border-subtle)] bg-[var(--ql-surface-menu)] px-3 py-2 shadow-[var(--ql-shadow-float)]";
  const art = mediaArt(payload.local ?? payload.hosted);
  if (art) face.appendChild(art);
  const title = document.createElement("span");
  title.className = "truncate";
  title.textContent = payload.local?.title || payload.hosted?.title || "Recording";
  const origin = document.createElement("span");
  origin.className = "t-caption shrink-0 rounded-full border border-[var(--ql-border-subtle)] px-1.5";
  origin.textContent = payload.local && payload.hosted ? "Synced" : payload.hosted ? "Cloud" : `This ${deviceWord()}`;
  face.append(title, origin);
  const date = payload.local?.dateLabel ?? payload.hosted?.dateLabel;
  if (date) {
    const meta = document.createElement("span");
    meta.className = "t-caption shrink-0 text-[var(--ql-fg-secondary)]";
    meta.textContent = `· ${date}`;
    face.appendChild(meta);
  }
  if (count > 1) {
    const badge = document.createElement("span");
    badge.dataset.testid = "recording-drag-count";
    badge.className = "t-caption absolute -top-2 -right-2 flex size-5 items-center justify-center rounded-full bg-[var(--ql-fg-primary)] text-[var(--background)]";
    badge.textContent = String(count);
    face.appendChild(badge);
  }
  card.appendChild(face);
  document.body.appendChild(card);
  return card;
}

// Placed by its offsets, not by a transform: WebKitGTK without a GPU can
// leave a transformed layer's last picture on screen after it is removed.
function movePreview(a: Active, x: number, y: number): void {
  if (!a.preview) return;
  a.preview.style.left = `${x + PREVIEW_OFFSET}px`;
  a.preview.style.top = `${y + PREVIEW_OFFSET}px`;
}

/**
 * Arms a drag from a pointer press on `source`. Returns whether a drag was
 * armed: only the primary button of a primary pointer, and only for a payload
 * with a local or hosted part.
 */
export function startRecordingPointerDrag(event: PointerEvent | { button: number; isPrimary: boolean; pointerId: number; pointerType: string; clientX: number; clientY: number }, payload: RecordingDragPayload, source: HTMLElement): boolean {
  if (event.button !== 0 || !event.isPrimary || (!payload.local && !payload.hosted)) return false;
  cancelRecordingDrag();
  const touch = event.pointerType === "touch";
  const win = source.ownerDocument.defaultView ?? window;
  const onMove = (e: PointerEvent) => {
    const a = active;
    if (!a || e.pointerId !== a.pointerId) return;
    const dx = Math.abs(e.clientX - a.startX);
    const dy = Math.abs(e.clientY - a.startY);
    if (!a.dragging) {
      if (a.touch) {
        if (dy >= a.threshold && dy >= dx) return cancelRecordingDrag();
        if (!(dx >= a.threshold && dx >= 1.5 * dy)) return;
      } else if (Math.hypot(dx, dy) < a.threshold) {
        return;
      }
      a.dragging = true;
      a.source.setAttribute("data-recording-pointer-drag-source", "");
      document.documentElement.setAttribute("data-recording-pointer-drag-active", "");
      // A drag moves a recording, not a text selection.
      document.documentElement.style.userSelect = "none";
      document.getSelection?.()?.removeAllRanges();
      a.preview = drawPreview(a.payload);
      rememberRecordingDrag(a.payload);
    }
    // A text selection the press began (WebKit extends it with the pointer) goes.
    document.getSelection?.()?.removeAllRanges();
    movePreview(a, e.clientX, e.clientY);
    setHovered(a, targetAt(e.clientX, e.clientY, a.payload));
  };
  const onUp = (e: PointerEvent) => {
    if (active && e.pointerId === active.pointerId) finish(true, e.clientX, e.clientY);
  };
  const onCancel = () => cancelRecordingDrag();
  const onKey = (e: KeyboardEvent) => e.key === "Escape" && cancelRecordingDrag();
  // A press on a row arms a drag, not a text selection.
  const onSelectStart = (e: Event) => e.preventDefault();
  win.document.addEventListener("selectstart", onSelectStart);
  win.addEventListener("pointermove", onMove);
  win.addEventListener("pointerup", onUp);
  win.addEventListener("pointercancel", onCancel);
  win.addEventListener("keydown", onKey);
  win.addEventListener("blur", onCancel);
  active = {
    pointerId: event.pointerId,
    touch,
    startX: event.clientX,
    startY: event.clientY,
    threshold: touch ? 12 : 6,
    dragging: false,
    hovered: null,
    preview: null,
    source,
    payload,
    detach: () => {
      win.document.removeEventListener("selectstart", onSelectStart);
      win.removeEventListener("pointermove", onMove);
      win.removeEventListener("pointerup", onUp);
      win.removeEventListener("pointercancel", onCancel);
      win.removeEventListener("keydown", onKey);
      win.removeEventListener("blur", onCancel);
    },
  };
  try {
    source.setPointerCapture?.(event.pointerId);
  } catch {
    // A synthetic press has no pointer to capture.
  }
  return true;
}

/** True once for a click on (or around) the source of a drag that ended within 750 ms: the caller ignores it. */
export function swallowClickAfterDrag(element: Element): boolean {
  const last = lastEnded;
  if (!last || Date.now() - last.at > SWALLOW_CLICK_MS) return false;
  if (last.source === element || last.source.contains(element) || element.contains(last.source)) {
    lastEnded = null;
    return true;
  }
  return false;
}

/** Whether a press on this element may start a row drag (not on its controls). */
export function pressStartsDrag(target: EventTarget | null): boolean {
  if (!(target instanceof Element)) return false;
  return !target.closest('button, a, input, textarea, select, [role="menuitem"], [role="checkbox"]');
}
