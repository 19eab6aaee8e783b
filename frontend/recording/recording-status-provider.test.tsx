import { describe, expect, it, vi } from "vitest";
import { memoryHost } from "../test/host";
import { reportStartFailure } from "./recording-status-provider";

describe("a failed start, told to the user", () => {
  it.each([
    ["main", true],
    ["dictation", true],
    ["dashboard", false],
    ["setup", false],
  ] as const)("from %s: the dashboard's toast, and a desktop notification where the window shows no toasts (%s)", (label, notifies) => {
    const host = memoryHost(label);
    const notify = vi.fn();
    const alert = vi.fn();
    vi.stubGlobal("alert", alert);
    const notice = { title: "Permission Error", description: "Please allow microphone access." };
    reportStartFailure(notice, label, notify);
    expect(host.emitted).toEqual([{ event: "recorder-toast", payload: { level: "error", title: "Permission Error", description: "Please allow microphone access." } }]);
    expect(notify).toHaveBeenCalledTimes(notifies ? 1 : 0);
    // Never a blocking dialog: in the 70-pixel bar it would be clipped and freeze it.
    expect(alert).not.toHaveBeenCalled();
    vi.unstubAllGlobals();
  });
});
