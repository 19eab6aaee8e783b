import { afterEach, describe, expect, it, vi } from "vitest";
import {
  ACTIVE_DRAG_ATTRIBUTE,
  collectionDropHandled,
  dragCarries,
  endCollectionDrag,
  forgetSession,
  hostedIds,
  isCollectionDrag,
  readCollectionPayload,
  readRecordingPart,
  rememberRecordingDrag,
  startCollectionDrag,
  validDragPart,
} from "./drag-data";

function transfer() {
  const data = new Map<string, string>();
  return {
    types: [] as string[],
    effectAllowed: "",
    setData(type: string, value: string) {
      data.set(type, value);
      this.types = [...data.keys()];
    },
    getData: (type: string) => data.get(type) ?? "",
  };
}

/** What a target sees during hover: the types, but no readable data. */
const hovering = (types: string[]) => ({ types, getData: () => "" });

afterEach(() => {
  forgetSession();
  vi.useRealTimers();
});

describe("Collection drag data", () => {
  it("writes the typed payload and the name, moves, and marks the root", () => {
    const t = transfer();
    startCollectionDrag(t as unknown as DataTransfer, { collectionId: "c1", name: "Sales" }, 1000);
    expect(t.getData("application/x-quillory-collection")).toBe('{"collectionId":"c1","name":"Sales"}');
    expect(t.getData("text/plain")).toBe("Sales");
    expect(t.effectAllowed).toBe("move");
    expect(document.documentElement.getAttribute(ACTIVE_DRAG_ATTRIBUTE)).toBe("collection");
    expect(readCollectionPayload(t, 1000)).toEqual({ collectionId: "c1", name: "Sales" });
    collectionDropHandled();
    expect(document.documentElement.hasAttribute(ACTIVE_DRAG_ATTRIBUTE)).toBe(false);
  });

  it("is still recognised through the remembered session for 60 seconds when the data cannot be read", () => {
    startCollectionDrag(transfer() as unknown as DataTransfer, { collectionId: "c1", name: "Sales" }, 0);
    expect(isCollectionDrag(hovering([]), 59_999)).toBe(true);
    expect(readCollectionPayload(hovering([]), 59_999)).toEqual({ collectionId: "c1", name: "Sales" });
    // Another kind of drag of this application is never a Collection.
    expect(readCollectionPayload(hovering(["application/x-quillory-local-recording"]), 1)).toBeNull();
    expect(isCollectionDrag(hovering([]), 60_001)).toBe(false);
  });

  it("forgets the session a moment after the drag ends, unless a newer drag began", () => {
    vi.useFakeTimers();
    startCollectionDrag(transfer() as unknown as DataTransfer, { collectionId: "c1", name: "A" }, Date.now());
    endCollectionDrag();
    vi.advanceTimersByTime(249);
    expect(isCollectionDrag(hovering([]))).toBe(true);
    vi.advanceTimersByTime(1);
    expect(isCollectionDrag(hovering([]))).toBe(false);

    startCollectionDrag(transfer() as unknown as DataTransfer, { collectionId: "c1", name: "A" }, Date.now());
    endCollectionDrag();
    startCollectionDrag(transfer() as unknown as DataTransfer, { collectionId: "c2", name: "B" }, Date.now());
    vi.advanceTimersByTime(300);
    expect(readCollectionPayload(hovering([]))?.collectionId).toBe("c2");
  });

  it("refuses payloads with blank ids or names", () => {
    const t = transfer();
    t.setData("application/x-quillory-collection", JSON.stringify({ collectionId: " ", name: "x" }));
    expect(readCollectionPayload(t)).toBeNull();
  });
});

describe("recording drag data", () => {
  it.each([
    [{ recordingId: "r", title: "T" }, true],
    [{ recordingId: " ", title: "T" }, false],
    [{ recordingId: "r" }, false],
    [{ recordingId: "r", title: "T", recordingIds: [] }, false],
    [{ recordingId: "r", title: "T", recordingIds: ["a", " "] }, false],
    [{ recordingId: "r", title: "", recordingIds: ["a", "b"] }, true],
  ])("%j is valid: %s", (value, valid) => expect(validDragPart(value) !== null).toBe(valid));

  it("lists a hosted part's ids trimmed, without blanks or repeats", () => {
    expect(hostedIds({ recordingId: " a ", recordingIds: ["a", "b", " ", "b", "c"] })).toEqual(["a", "b", "c"]);
  });

  it("finds a kind by its type, or through the session when none of our types is present", () => {
    rememberRecordingDrag({ local: { recordingId: "l1", title: "Local" } }, 0);
    expect(dragCarries(hovering([]), "local", 10)).toBe(true);
    expect(dragCarries(hovering([]), "hosted", 10)).toBe(false);
    expect(dragCarries(hovering(["application/x-quillory-recording"]), "local", 10)).toBe(false);
    expect(readRecordingPart(hovering([]), "local", 10)).toEqual({ recordingId: "l1", title: "Local" });
    expect(document.documentElement.getAttribute(ACTIVE_DRAG_ATTRIBUTE)).toBe("recording");
  });
});
