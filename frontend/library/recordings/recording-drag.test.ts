import { afterEach, describe, expect, it, vi } from "vitest";
import {
  cancelRecordingDrag,
  dragHint,
  listDragPayload,
  recordingDragPayload,
  registerDropTarget,
  selectionDragHint,
  startRecordingPointerDrag,
  swallowClickAfterDrag,
} from "./recording-drag";
import type { RecordingDragPayload } from "../../workspace/drag-data";

function pointer(type: string, x: number, y: number, extra: Partial<PointerEventInit> = {}): PointerEvent {
  // jsdom has no PointerEvent constructor: a MouseEvent with the pointer fields does.
  const e = new MouseEvent(type, { clientX: x, clientY: y, bubbles: true }) as unknown as PointerEvent;
  Object.defineProperty(e, "pointerId", { value: extra.pointerId ?? 1 });
  return e;
}

function press(type = "mouse", x = 100, y = 100) {
  return { button: 0, isPrimary: true, pointerId: 1, pointerType: type, clientX: x, clientY: y };
}

/** A source row and a drop target; `elementFromPoint` answers the target inside its box. */
function stage(accepts?: (p: RecordingDragPayload) => boolean) {
  document.body.innerHTML = '<div id="row"></div><div id="target"><span id="inner"></span></div>';
  const row = document.getElementById("row")!;
  const target = document.getElementById("target")!;
  const inner = document.getElementById("inner")!;
  document.elementFromPoint = vi.fn((x: number) => (x >= 300 ? inner : row));
  const dropped: RecordingDragPayload[] = [];
  const hovers: boolean[] = [];
  const release = registerDropTarget(target, { accepts, onHoverChange: (h) => hovers.push(h), onDrop: (p) => dropped.push(p) });
  return { row, target, dropped, hovers, release };
}

afterEach(() => {
  cancelRecordingDrag();
  document.body.innerHTML = "";
});

describe("recording drag payload and hints", () => {
  it("describes the whole selection when a selected row of several is dragged", () => {
    const rows = [
      { id: "a", title: "A" },
      { id: "b", title: "" },
      { id: "c", title: "C" },
    ];
    const links = new Map([["a", ["x1", "x2"]], ["c", ["x2"]]]);
    const payload = listDragPayload(rows[1], [], rows, (id) => links.get(id));
    expect(payload.selectionCount).toBe(3);
    expect(payload.selection).toEqual({
      hosted: ["x1", "x2"],
      local: [
        { recordingId: "a", title: "A", hasCloud: true },
        { recordingId: "b", title: "Untitled", hasCloud: false },
        { recordingId: "c", title: "C", hasCloud: true },
      ],
    });
    expect(listDragPayload({ id: "z", title: "Z" }, [], rows, (id) => links.get(id)).selection).toBeUndefined();
  });

  it("carries the local part always and the cloud ids only when linked", () => {
    expect(recordingDragPayload("r1", "")).toEqual({ local: { recordingId: "r1", title: "Untitled" } });
    expect(recordingDragPayload("r1", "Sync", ["c1", " c2 ", "c1", ""])).toEqual({
      local: { recordingId: "r1", title: "Sync" },
      hosted: { recordingId: "c1", recordingIds: ["c1", "c2"], title: "Sync" },
    });
    expect(recordingDragPayload("r1", "Sync", ["c1"]).hosted).toEqual({ recordingId: "c1", title: "Sync" });
  });

  it.each([
    [true, true, "Finish recording before moving or uploading it."],
    [false, true, "Drag it to a Personal or hosted Collection."],
    [false, false, "Drag it to a Personal Collection, or upload it by dragging to a hosted Collection."],
  ])("row hint live=%s linked=%s", (live, linked, text) => expect(dragHint(live, linked)).toBe(text));

  it("says it or them on the selection bar", () => {
    expect(selectionDragHint(1, true)).toEqual(["Drag it to a Personal or hosted Collection."]);
    expect(selectionDragHint(3, false)).toEqual(["Drag them to a Personal Collection, or upload", "by dragging them to a hosted Collection."]);
  });
});

describe("pointer drag", () => {
  it.each([
    ["mouse", 5, 0, false],
    ["mouse", 6, 0, true],
    ["mouse", 4, 4, false], // 5.7 px in a straight line
    ["mouse", 5, 5, true],
    ["touch", 0, 12, false],
    ["touch", 12, 0, true],
    ["touch", 12, 9, false],
  ])("a %s move of (%i, %i) starts a drag: %s", (type, dx, dy, starts) => {
    const { row } = stage();
    startRecordingPointerDrag(press(type), recordingDragPayload("r1", "One"), row);
    window.dispatchEvent(pointer("pointermove", 100 + dx, 100 + dy));
    expect(document.documentElement.hasAttribute("data-recording-pointer-drag-active")).toBe(starts);
  });

  it.each([
    [5, false],
    [6, true],
  ])("a mouse press moved %i px and released: the click that follows is swallowed: %s", (dx, swallowed) => {
    const { row } = stage();
    startRecordingPointerDrag(press(), recordingDragPayload("r1", "One"), row);
    window.dispatchEvent(pointer("pointermove", 100 + dx, 100));
    window.dispatchEvent(pointer("pointerup", 100 + dx, 100));
    expect(swallowClickAfterDrag(row)).toBe(swallowed);
  });

  it("lets a touch moving 12 px straight down scroll: nothing is armed any more", () => {
    const { row, dropped } = stage();
    startRecordingPointerDrag(press("touch"), recordingDragPayload("r1", "One"), row);
    window.dispatchEvent(pointer("pointermove", 100, 112));
    window.dispatchEvent(pointer("pointermove", 340, 112));
    window.dispatchEvent(pointer("pointerup", 340, 112));
    expect(document.querySelector('[data-testid="recording-drag-preview"]')).toBeNull();
    expect(dropped).toEqual([]);
    expect(swallowClickAfterDrag(row)).toBe(false);
  });

  it.each([
    [{ media: "video" as const }, "video"],
    [{ media: "audio" as const }, "audio"],
    [{ media: "unknown" as const }, null],
  ])("draws the media art for %j", (extra, media) => {
    const { row } = stage();
    startRecordingPointerDrag(press(), recordingDragPayload("r1", "One", [], extra), row);
    window.dispatchEvent(pointer("pointermove", 130, 100));
    const art = document.querySelector('[data-testid="recording-drag-media"]');
    expect(art?.getAttribute("data-media") ?? null).toBe(media);
  });

  it("drops on the registered target under the pointer once and swallows the click that follows", () => {
    const { row, target, dropped, hovers } = stage();
    startRecordingPointerDrag(press(), recordingDragPayload("r1", "One"), row);
    window.dispatchEvent(pointer("pointermove", 120, 100));
    expect(document.querySelector('[data-testid="recording-drag-preview"]')).not.toBeNull();
    window.dispatchEvent(pointer("pointermove", 320, 100));
    expect(target.hasAttribute("data-recording-pointer-drop-active")).toBe(true);
    window.dispatchEvent(pointer("pointerup", 320, 100));
    expect(dropped).toEqual([{ local: { recordingId: "r1", title: "One" } }]);
    expect(hovers).toEqual([true, false]);
    expect(document.querySelector('[data-testid="recording-drag-preview"]')).toBeNull();
    expect(document.documentElement.hasAttribute("data-recording-pointer-drag-active")).toBe(false);
    expect(swallowClickAfterDrag(row)).toBe(true);
    expect(swallowClickAfterDrag(row)).toBe(false);
  });

  it("does nothing over a target that refuses, on Escape, or after a plain click", () => {
    const refusing = stage(() => false);
    startRecordingPointerDrag(press(), recordingDragPayload("r1", "One"), refusing.row);
    window.dispatchEvent(pointer("pointermove", 320, 100));
    window.dispatchEvent(pointer("pointerup", 320, 100));
    expect(refusing.dropped).toEqual([]);
    refusing.release();

    const escaped = stage();
    startRecordingPointerDrag(press(), recordingDragPayload("r1", "One"), escaped.row);
    window.dispatchEvent(pointer("pointermove", 320, 100));
    window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" }));
    window.dispatchEvent(pointer("pointerup", 320, 100));
    expect(escaped.dropped).toEqual([]);
    expect(escaped.target.hasAttribute("data-recording-pointer-drop-active")).toBe(false);
    escaped.release();

    const clicked = stage();
    startRecordingPointerDrag(press(), recordingDragPayload("r1", "One"), clicked.row);
    window.dispatchEvent(pointer("pointerup", 100, 100));
    expect(clicked.dropped).toEqual([]);
    expect(swallowClickAfterDrag(clicked.row)).toBe(false);
    clicked.release();
  });

  it("arms only for the primary button with a payload", () => {
    const { row } = stage();
    expect(startRecordingPointerDrag({ ...press(), button: 2 }, recordingDragPayload("r1", "One"), row)).toBe(false);
    expect(startRecordingPointerDrag(press(), {}, row)).toBe(false);
    expect(startRecordingPointerDrag(press(), recordingDragPayload("r1", "One"), row)).toBe(true);
  });

  it("draws two stacked cards and the count for three selected rows", () => {
    const { row } = stage();
    startRecordingPointerDrag(press(), { ...recordingDragPayload("r1", "One"), selectionCount: 3 }, row);
    window.dispatchEvent(pointer("pointermove", 130, 100));
    const preview = document.querySelector('[data-testid="recording-drag-preview"]')!;
    expect(preview.querySelectorAll("[data-stacked]")).toHaveLength(2);
    expect(preview.querySelector('[data-testid="recording-drag-count"]')?.textContent).toBe("3");
  });

  it("keeps a newer registration when an older one is released", () => {
    const { target, row, dropped, release } = stage();
    const second: RecordingDragPayload[] = [];
    const releaseSecond = registerDropTarget(target, { onDrop: (p) => second.push(p) });
    release();
    startRecordingPointerDrag(press(), recordingDragPayload("r1", "One"), row);
    window.dispatchEvent(pointer("pointermove", 320, 100));
    window.dispatchEvent(pointer("pointerup", 320, 100));
    expect(dropped).toEqual([]);
    expect(second).toHaveLength(1);
    releaseSecond();
  });
});
