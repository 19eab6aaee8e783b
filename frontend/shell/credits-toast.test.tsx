import { render } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { flush, memoryHost } from "../test/host";
import { createCreditsToastGate, creditsToastContent, useQuilloryCreditsToast } from "./credits-toast";

const toastError = vi.hoisted(() => vi.fn());
vi.mock("sonner", () => ({ toast: { error: toastError } }));

describe("credits toast", () => {
  it("shows at most one toast per service every 60 seconds", () => {
    const gate = createCreditsToastGate();
    expect(gate("chat", 0)).toBe(true);
    expect(gate("chat", 30_000)).toBe(false);
    expect(gate("transcription", 30_000)).toBe(true);
    expect(gate("chat", 59_999)).toBe(false);
    expect(gate("chat", 60_000)).toBe(true);
  });

  it.each([
    [{ service: "transcription", message: "", fallbackBackend: "Whisper" }, "Quillory credits exhausted", "Recording continues with Whisper."],
    [{ service: "transcription", message: "Out", fallbackBackend: null }, "Out", "Switch to a different transcription backend to keep recording."],
    [{ service: "chat", message: "No credits" }, "No credits", "Switch to a different AI backend to keep using this feature."],
    [{ service: "other" }, "Quillory credits exhausted", "Switch to a different transcription backend to keep recording."],
  ])("texts for %j", (event, title, description) => {
    expect(creditsToastContent(event)).toEqual({ title, description });
  });

  it("turns events into toasts through the listener, deduplicated per service", async () => {
    const host = memoryHost("dashboard");
    let now = 1_000_000;
    function Probe() {
      useQuilloryCreditsToast(() => now);
      return null;
    }
    render(<Probe />);
    await flush();
    host.deliver("ql-credits-exhausted", { service: "chat", message: "" });
    now += 30_000;
    host.deliver("ql-credits-exhausted", { service: "chat", message: "" });
    host.deliver("ql-credits-exhausted", { service: "transcription", message: "", fallbackBackend: "Local" });
    expect(toastError).toHaveBeenCalledTimes(2);
    expect(toastError.mock.calls[0]?.[1]).toMatchObject({ duration: 10_000, action: { label: "Open Settings" } });
  });
});
