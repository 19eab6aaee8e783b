import { act, fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { flush, memoryHost } from "../test/host";
import { RecordingStatusProvider } from "../recording/recording-status-provider";
import { MainWindowView } from "../views/main-window";
import { openSettings } from "./floating-bar";

function barHost(row: Record<string, unknown> = { kind: "meeting", capture_mode: "audio" }) {
  const host = memoryHost("main");
  const state = { recording: false, id: null as string | null };
  host.handle("get_window_style", () => "notch");
  host.handle("get_recording_status", () => ({ is_recording: state.recording, is_paused: false, session_id: state.id, active_elapsed_seconds: 65 }));
  host.handle("get_current_recording_id", () => state.id);
  host.handlePartial("get_recording", () => row);
  host.handle("get_mic_muted", () => false);
  host.handle("get_speaker_muted", () => false);
  host.handle("screen_recording_supported", () => true);
  host.handle("start_recording", () => {
    state.recording = true;
    state.id = "rec-1";
    return "rec-1";
  });
  return { host, state };
}

async function mountBar() {
  render(
    <RecordingStatusProvider windowLabel="main">
      <MainWindowView />
    </RecordingStatusProvider>,
  );
  await act(flush);
  await screen.findByTestId("floating-bar");
}

describe("floating bar", () => {
  it("shows its collapsed controls on a first start (a stored notch style still gives the floating bar here)", async () => {
    barHost();
    await mountBar();
    expect(screen.getByRole("button", { name: "Dictate" })).toBeTruthy();
    expect(screen.getByRole("button", { name: "Start Recording" })).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Expand" })).toBeNull();
    expect(localStorage.getItem("window_style")).toBe("floating");
  });

  // The toolkit's own tooltips (for title=) are black boxes on a screen
  // without a compositor, over the very buttons they name.
  it("names its controls in the page's own tooltips, never with title", async () => {
    const { host } = barHost();
    await mountBar();
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Start Recording" })));
    await screen.findByTestId("bar-elapsed");
    await act(async () => host.deliver("floating-bar-cursor", { x: 20, y: 20 }));
    const bar = screen.getByTestId("floating-bar");
    expect(bar.querySelectorAll("[title]")).toHaveLength(0);
    const controls = [...bar.querySelectorAll("button[data-bar-control]")];
    expect(controls.length).toBeGreaterThan(1);
    for (const control of controls) expect(control.getAttribute("data-slot"), control.getAttribute("aria-label")!).toBe("tooltip-trigger");
  });

  // On a screen without a compositor the window is shaped to what the page
  // paints; a tooltip beside the capsule changes that without changing the
  // capsule, so the page says so when one opens and when it closes.
  it("asks for the window's shape again when a tooltip opens and when it closes", async () => {
    const { host } = barHost();
    await mountBar();
    const shapes = () => host.calls.filter((c) => c.cmd === "set_floating_bar_paint" && (c.args as { tooltip?: boolean }).tooltip === true);
    const record = screen.getByRole("button", { name: "Start Recording" });
    await act(async () => {
      fireEvent.keyDown(document, { key: "Tab" });
      record.focus();
      await new Promise((r) => setTimeout(r, 80));
    });
    expect(await screen.findByRole("tooltip")).toBeTruthy();
    expect(shapes()).toHaveLength(1);
    expect(shapes()[0]!.args).toMatchObject({ width: expect.any(Number), height: expect.any(Number), tooltip: true });
    await act(async () => {
      record.blur();
      await new Promise((r) => setTimeout(r, 80));
    });
    expect(shapes()).toHaveLength(2);
  });

  it("shows a failed live transcript while the recording runs, and no more once it stops", async () => {
    const { host, state } = barHost();
    await mountBar();
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Start Recording" })));
    await screen.findByTestId("bar-elapsed");
    expect(screen.queryByTestId("bar-live-failure")).toBeNull();
    await act(async () => host.deliver("transcription-error", "The local transcription server could not start. Live transcription is off for this recording; the saved audio will be transcribed afterwards."));
    expect(screen.getByTestId("bar-live-failure").textContent).toMatch(/^Live transcript unavailable: The local transcription server could not start\./);
    expect(screen.getByTestId("bar-live-failure-mark")).toBeTruthy();
    state.recording = false;
    state.id = null;
    await act(async () => host.deliver("recording-stopped", "rec-1"));
    expect(screen.queryByTestId("bar-live-failure")).toBeNull();
  });

  it("shows the hover-only controls as soon as the core reports the cursor inside, without focus", async () => {
    const { host } = barHost();
    await mountBar();
    await act(async () => host.deliver("floating-bar-cursor", { x: 20, y: 20 }));
    expect(screen.getByRole("button", { name: "Expand" })).toBeTruthy();
    await act(async () => host.deliver("floating-bar-cursor", null));
    expect(screen.queryByRole("button", { name: "Expand" })).toBeNull();
  });

  // The grip is its icon all over: a press on the icon drags the bar, while
  // a press on a button (or its icon) is the button's and drags nothing.
  it("drags the bar from anywhere on its grip, never from a button", async () => {
    const { host } = barHost();
    await mountBar();
    await act(async () => host.deliver("floating-bar-cursor", { x: 20, y: 20 }));
    const grip = screen.getByTestId("floating-bar").querySelector('[data-bar-control="grip"]')!;
    const icon = grip.querySelector("svg")!;
    expect(icon).not.toBeNull();
    const expand = screen.getByRole("button", { name: "Expand" });
    await act(async () => {
      fireEvent.mouseDown(expand, { button: 0 });
      fireEvent.mouseDown(expand.querySelector("svg") ?? expand, { button: 0 });
    });
    expect(host.windowOperations).toEqual([]);
    await act(async () => {
      fireEvent.mouseDown(icon, { button: 0 });
      fireEvent.mouseDown(grip, { button: 0 });
      fireEvent.mouseDown(icon, { button: 2 });
    });
    expect(host.windowOperations).toEqual([{ op: "start_dragging" }, { op: "start_dragging" }]);
  });

  it("record starts an audio recording and the bar shows the meter and the elapsed time", async () => {
    const { host } = barHost();
    await mountBar();
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Start Recording" })));
    await screen.findByTestId("bar-elapsed");
    expect(host.calls.find((c) => c.cmd === "start_recording")!.args).toMatchObject({ origin: "manual", captureMode: "audio" });
    expect(screen.getByTestId("bar-elapsed").textContent).toMatch(/^1:0\d$/);
    expect(document.querySelector('[data-meter="compact"]')).not.toBeNull();
    expect(screen.getByTestId("floating-bar").dataset.state).toBe("recording");
  });

  // The meter's clock is the page's interval timer: a recording started in
  // the bar, a microphone level from the core, the microphone bar's height,
  // and the next meter frame.
  async function withMeter(run: (level: (mic: number) => Promise<void>, micBar: () => string, frame: () => Promise<void>) => Promise<void>) {
    vi.useFakeTimers({ toFake: ["setInterval", "clearInterval"] });
    try {
      const { host } = barHost();
      await mountBar();
      await act(async () => fireEvent.click(screen.getByRole("button", { name: "Start Recording" })));
      await screen.findByTestId("bar-elapsed");
      const micBar = () => (document.querySelector('[data-meter="compact"] span') as HTMLElement).style.height;
      const level = (mic: number) =>
        act(async () => {
          host.deliver("audio-levels", { mic, speaker: 0 });
        });
      await run(level, micBar, () =>
        act(async () => {
          vi.advanceTimersByTime(250);
        }),
      );
    } finally {
      vi.useRealTimers();
    }
  }

  it("the meter draws the loudest level of each quarter second, and only when a bar's whole-pixel height changes", () =>
    withMeter(async (level, micBar, frame) => {
      await frame();
      expect(micBar()).toBe("2px");
      for (const mic of [0.03, 0.05, 0.01]) await level(mic);
      expect(micBar()).toBe("2px");
      await frame();
      expect(micBar()).toBe("7px");
      // A quieter quarter second, then silence.
      await level(0.02);
      await frame();
      expect(micBar()).toBe("3px");
      await level(0);
      await frame();
      expect(micBar()).toBe("2px");
    }));

  it("a meter frame that got no level keeps the last one, and the second in a row shows silence", () =>
    withMeter(async (level, micBar, frame) => {
      await level(0.05);
      await frame();
      expect(micBar()).toBe("7px");
      // The next report comes just after the frame: the meter holds.
      await frame();
      expect(micBar()).toBe("7px");
      await level(0.05);
      await frame();
      expect(micBar()).toBe("7px");
      // The reports stopped.
      await frame();
      expect(micBar()).toBe("7px");
      await frame();
      expect(micBar()).toBe("2px");
    }));

  it("a snippet shows the six-bar microphone meter and \"Snippets\" instead of transcript and notes", async () => {
    const { host, state } = barHost({ kind: "snippet" });
    localStorage.setItem("ui_collapsed", "false");
    await mountBar();
    state.recording = true;
    state.id = "snip-1";
    await act(async () => host.deliver("recording-started", "snip-1"));
    await screen.findByRole("button", { name: "Snippets" });
    expect(document.querySelectorAll('[data-meter="dictation"] span')).toHaveLength(6);
    expect(screen.queryByRole("button", { name: "Open transcript" })).toBeNull();
    expect(screen.queryByRole("button", { name: "Notes" })).toBeNull();
  });
});

describe("the bar's settings button", () => {
  it.each<[coreOpens: boolean, calls: string[], emitted: unknown[]]>([
    // The core keeps the request for a dashboard still loading, and sends the event itself.
    [true, ["open_settings_window"], []],
    // Without that command: open the dashboard, then ask it by event.
    [false, ["open_settings_window", "open_dashboard_window"], [{}]],
  ])("with the core's opener working: %s", async (coreOpens, calls, emitted) => {
    const host = memoryHost("main");
    host.handle("open_settings_window", () => {
      if (!coreOpens) throw new Error("Command open_settings_window is not available yet");
      return null;
    });
    host.handle("open_dashboard_window", () => null);
    vi.useFakeTimers();
    try {
      await openSettings();
      await vi.advanceTimersByTimeAsync(100);
    } finally {
      vi.useRealTimers();
    }
    expect(host.calls.map((c) => c.cmd)).toEqual(calls);
    expect(host.calls[0]?.args).toEqual({});
    expect(host.emitted.filter((e) => e.event === "open-settings-modal").map((e) => e.payload)).toEqual(emitted);
  });
});
