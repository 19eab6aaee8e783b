import { act, renderHook } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { flush, memoryHost } from "../test/host";
import { useLiveTranscript } from "./use-live-transcript";

describe("the window's demand for the live transcript", () => {
  afterEach(() => {
    delete (document as { visibilityState?: unknown }).visibilityState;
  });

  it("follows the window being hidden and shown again, and ends with the page", async () => {
    let state: DocumentVisibilityState = "visible";
    Object.defineProperty(document, "visibilityState", { configurable: true, get: () => state });
    const host = memoryHost("dashboard");
    host.handle("set_live_transcript_viewer", () => null);
    const demands = () => host.calls.filter((c) => c.cmd === "set_live_transcript_viewer").map((c) => c.args.active);
    host.handle("load_recording_transcript_file", () => "");
    const alive = { current: true };
    const setLines = () => {};
    const { unmount } = renderHook(() => useLiveTranscript({ id: "rec-1", live: true, transcriptShown: true, alive, setLines }));
    await act(flush);
    expect(demands()).toEqual([true]);
    // Minimised: the engine hides the document and says so.
    state = "hidden";
    await act(async () => void document.dispatchEvent(new Event("visibilitychange")));
    expect(demands()).toEqual([true, false]);
    state = "visible";
    await act(async () => void document.dispatchEvent(new Event("visibilitychange")));
    expect(demands()).toEqual([true, false, true]);
    unmount();
    expect(demands()).toEqual([true, false, true, false]);
  });
});
