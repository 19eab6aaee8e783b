import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { memoryHost } from "../test/host";
import { pauseButton, RecordDock } from "./home-record-dock";

afterEach(cleanup);

// The window's recording status, as each case sets it.
const recording = vi.hoisted(() => ({ value: null as Record<string, unknown> | null }));
vi.mock("../recording/recording-status-provider", () => ({ useOptionalRecordingStatus: () => recording.value }));

const status = (extra: Record<string, unknown> = {}) => ({ status: "recording", busy: false, pauseAvailable: true, pauseUnavailableReason: null, controlMessage: null, ...extra });
const openRecordMenu = async () => fireEvent.pointerDown(await screen.findByRole("button", { name: "Record" }), { button: 0, pointerType: "mouse" });

describe("the record dock's pause button", () => {
  it.each<[string, ReturnType<typeof status> | null, string, boolean]>([
    ["recording", status(), "Pause recording", false],
    ["paused", status({ status: "paused" }), "Resume recording", false],
    ["a screen recording", status({ pauseAvailable: false, pauseUnavailableReason: "Screen recordings cannot be paused" }), "Screen recordings cannot be paused", true],
    ["a control message", status({ controlMessage: "Pausing the cloud recording…" }), "Pausing the cloud recording…", false],
    ["busy", status({ busy: true }), "Pause recording", true],
    ["no status", null, "Pause recording", true],
  ])("%s", (_, given, label, disabled) => {
    expect(pauseButton(given as never)).toMatchObject({ label, disabled });
  });
});

describe("the record dock", () => {
  it("offers each start it has a handler for, and Send a bot only when signed in", async () => {
    memoryHost("dashboard");
    recording.value = status({ status: "idle" });
    const meeting = vi.fn();
    const onSendBot = vi.fn();
    const { rerender } = render(<RecordDock handlers={{ meeting }} signedOut onSendBot={onSendBot} />);
    await openRecordMenu();
    const disabled = (name: RegExp) => (screen.getByRole("menuitem", { name }).getAttribute("data-disabled") ?? null) !== null;
    await screen.findByRole("menuitem", { name: "Record a meeting" });
    expect([disabled(/^Record a meeting/), disabled(/^Record a snippet/), disabled(/^Record the screen/), disabled(/^Send a bot/)]).toEqual([false, true, true, true]);
    fireEvent.click(screen.getByRole("menuitem", { name: "Record a meeting" }));
    expect(meeting).toHaveBeenCalledTimes(1);

    rerender(<RecordDock handlers={{ meeting }} signedOut={false} onSendBot={onSendBot} />);
    await openRecordMenu();
    fireEvent.click(await screen.findByRole("menuitem", { name: /^Send a bot/ }));
    expect(onSendBot).toHaveBeenCalledTimes(1);
  });

  it("while a recording runs becomes pause and stop, and stop asks the core with the record menu's origin", async () => {
    const host = memoryHost("dashboard");
    const stop = vi.fn(async () => {});
    const pause = vi.fn(async () => {});
    recording.value = { ...status(), stop, pause, resume: vi.fn(async () => {}) };
    render(<RecordDock handlers={{}} signedOut={false} onSendBot={() => {}} />);
    expect(screen.queryByRole("button", { name: "Record" })).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Pause recording" }));
    fireEvent.click(screen.getByRole("button", { name: "Stop recording" }));
    expect([pause.mock.calls.length, stop.mock.calls]).toEqual([1, [["record-menu"]]]);
    cleanup();

    // Without a status of its own the dock stops through the core, and a failure is not reported.
    recording.value = null;
    host.handle("stop_recording", () => {
      throw new Error("not recording");
    });
    render(<RecordDock handlers={{}} signedOut={false} recordingActive onSendBot={() => {}} />);
    fireEvent.click(screen.getByRole("button", { name: "Stop recording" }));
    await waitFor(() => expect(host.calls.filter((c) => c.cmd === "stop_recording").map((c) => c.args)).toEqual([{ origin: "record-menu" }]));
    expect((screen.getByRole("button", { name: "Pause recording" }) as HTMLButtonElement).disabled).toBe(true);
  });
});
