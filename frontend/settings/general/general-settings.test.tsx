import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { Toaster } from "sonner";
import { describe, expect, it } from "vitest";
import { AppProvider } from "../../shell/app-provider";
import type { MemoryTransport } from "../../shell/bridge";
import { flush, handlePartialValues, memoryHost, type PartialValues } from "../../test/host";
import { GeneralSettings } from "./general-settings";
import { hiddenBarDescription, meetingEndOption, whenToStopLabel } from "./meeting-detection-settings";
import type { StoragePreferences } from "../../shell/generated/commands";
import type { AudioDevice as CoreAudioDevice, MicrophoneState as CoreMicrophoneState } from "../../shell/hand-built-replies";
import { asAudioDevices, microphoneDescription, speakerChoice, type AudioDevice, type MicrophoneState } from "./microphone-selection";
import { splitSize } from "./storage-settings";

// The core's list: its inputs, then its outputs (a sound server's sinks,
// whose monitors it records as system audio); it writes no other type.
const DEVICES: CoreAudioDevice[] = [
  { id: "mic-a", name: "Desk mic", device_type: "Input", is_default: true },
  { id: "mic-b", name: "Headset", device_type: "Input", is_default: false },
  { id: "out-1", name: "Speakers", device_type: "Output", is_default: true },
  { id: "out-2", name: "HDMI Audio", device_type: "Output", is_default: false },
];

const IDLE: MicrophoneState = { requestedDevice: null, activeDevice: null, status: "idle", error: null };

interface Core {
  meeting?: Partial<Record<string, unknown>>;
  prefs?: Record<string, unknown>;
}

function core({ meeting = {}, prefs }: Core = {}): MemoryTransport {
  const host = memoryHost("dashboard");
  host.handle("list_audio_devices", () => DEVICES);
  host.handle("get_sample_rate", () => 16000);
  host.handle("get_microphone_state", () => ({ ...IDLE, status: "idle" }));
  const values: PartialValues = {
    get_meeting_detection_enabled: true,
    get_auto_record_on_meeting: true,
    get_advanced_detection: false,
    get_detection_sensitivity: "medium",
    get_auto_record_threshold: "high",
    get_auto_stop_enabled: true,
    get_meeting_end_behavior: "fixed",
    get_meeting_end_grace_period: 60,
    get_auto_meeting_end_fallback_grace_period: 30,
    get_menu_bar_mode: false,
    ...meeting,
  };
  handlePartialValues(host, values);
  host.handle("set_meeting_end_option", () => null);
  host.handle("is_auto_launch_enabled", () => false);
  host.handle("get_keep_audio_files", () => true);
  host.handle("get_auto_delete_enabled", () => false);
  host.handle("get_auto_delete_days", () => 30);
  host.handle("get_auto_delete_audio_only", () => true);
  const stored = prefs ?? { storageRoot: "/data/custom", defaultRoot: "/data/recordings", projects: [{ id: "p" }], defaultProjectId: "p", compressLocalAudio: false };
  host.handlePartial("get_storage_preferences", () => stored);
  host.handle("set_storage_preferences", (args) => args.preferences as StoragePreferences);
  host.handlePartial("get_recordings_storage_info", () => ({ total_formatted: "1.5 GB", audio_formatted: "900 MB", recording_count: 12 }));
  return host;
}

async function mount() {
  render(
    <AppProvider>
      <GeneralSettings />
      <Toaster />
    </AppProvider>,
  );
  for (let i = 0; i < 6; i++) await act(flush);
}

const row = (id: string) => document.querySelector<HTMLElement>(`[data-setting-id="${id}"]`)!;

async function choose(pickerName: string, optionName: string) {
  fireEvent.pointerDown(screen.getByRole("button", { name: pickerName }), { button: 0, ctrlKey: false });
  fireEvent.click(await screen.findByRole("menuitemradio", { name: optionName }));
  await act(flush);
}

describe("audio devices", () => {
  it("the Offline mode switch shows the core's state and sets it there, back on a refusal", async () => {
    const host = core();
    let offline = true;
    host.handle("get_offline_mode", () => offline);
    host.handle("set_offline_mode", (args) => {
      offline = (args as { enabled: boolean }).enabled;
      return null;
    });
    await mount();
    const toggle = within(row("offline-mode")).getByRole("switch", { name: "Offline mode" });
    expect(toggle.getAttribute("aria-checked")).toBe("true");
    fireEvent.click(toggle);
    await act(flush);
    expect(host.calls.filter((c) => c.cmd === "set_offline_mode").map((c) => c.args)).toEqual([{ enabled: false }]);
    expect(offline).toBe(false);
    expect(toggle.getAttribute("aria-checked")).toBe("false");
    host.handle("set_offline_mode", () => {
      throw new Error("refused");
    });
    fireEvent.click(toggle);
    for (let i = 0; i < 3; i++) await act(flush);
    expect(toggle.getAttribute("aria-checked")).toBe("false");
  });

  it("a stored system-audio device that is gone is removed on load and the row uses the system default", async () => {
    core();
    localStorage.setItem("preferred_speaker_device", "unplugged-usb");
    await mount();
    await waitFor(() => expect(localStorage.getItem("preferred_speaker_device")).toBeNull());
    expect(within(row("speaker-device")).getByText("Using system default")).toBeTruthy();
    expect(within(row("speaker-device")).getByRole("button", { name: "System audio" }).textContent).toContain("System default");
  });

  it("a stored system-audio device that is present stays chosen", async () => {
    core();
    localStorage.setItem("preferred_speaker_device", "out-2");
    await mount();
    expect(localStorage.getItem("preferred_speaker_device")).toBe("out-2");
    expect(within(row("speaker-device")).getByRole("button", { name: "System audio" }).textContent).toContain("HDMI Audio");
    expect(within(row("speaker-device")).queryByText("Using system default")).toBeNull();
  });

  it("the system-audio picker offers the core's outputs, and choosing one stores its id", async () => {
    core();
    await mount();
    fireEvent.pointerDown(screen.getByRole("button", { name: "System audio" }), { button: 0, ctrlKey: false });
    const offered = (await screen.findAllByRole("menuitemradio")).map((item) => item.textContent);
    expect(offered).toEqual(["Auto-detect system default", "Speakers", "HDMI Audio"]);
    fireEvent.click(screen.getByRole("menuitemradio", { name: "HDMI Audio" }));
    await act(flush);
    expect(localStorage.getItem("preferred_speaker_device")).toBe("out-2");
  });

  it("a microphone event that arrives while set_microphone_device runs wins over its reply", async () => {
    const host = core();
    let answer!: (state: CoreMicrophoneState) => void;
    host.handle("set_microphone_device", () => new Promise((resolve) => (answer = resolve)));
    await mount();
    await choose("Microphone", "Headset");
    expect(host.calls.find((c) => c.cmd === "set_microphone_device")?.args).toEqual({ device: "mic-b" });
    // The menu is closed to a second choice while the first runs.
    await act(async () => host.deliver("microphone-capture-state", { requestedDevice: "mic-a", activeDevice: "Desk mic", status: "capturing", error: null }));
    await act(async () => answer({ requestedDevice: "mic-b", activeDevice: null, status: "switching", error: null }));
    await act(flush);
    expect(within(row("microphone-device")).getByText("Capturing from Desk mic")).toBeTruthy();
    expect(localStorage.getItem("preferred_mic_device")).toBe("mic-a");
  });

  it("the reply of set_microphone_device shows when no event came in, and a refusal keeps the old choice with a toast", async () => {
    const host = core();
    host.handlePartial("set_microphone_device", (args) => ({ requestedDevice: args.device, activeDevice: "Headset", status: "capturing", error: null }));
    await mount();
    await choose("Microphone", "Headset");
    expect(within(row("microphone-device")).getByText("Capturing from Headset")).toBeTruthy();
    expect(localStorage.getItem("preferred_mic_device")).toBe("mic-b");
    host.handle("set_microphone_device", () => {
      throw new Error("device busy");
    });
    await choose("Microphone", "System default (Desk mic)");
    expect(await screen.findByText("Couldn't change the microphone. Your previous choice is still selected.")).toBeTruthy();
    expect(localStorage.getItem("preferred_mic_device")).toBe("mic-b");
  });

  const inputs: AudioDevice[] = [{ id: "mic-a", name: "Desk mic", deviceType: "Input", isDefault: true }];
  it.each<[MicrophoneState | null, AudioDevice[] | null, string]>([
    [null, inputs, "Checking microphone selection…"],
    [{ ...IDLE, status: "unavailable", error: "Device unplugged" }, inputs, "Device unplugged"],
    [{ ...IDLE, status: "unavailable" }, inputs, "Microphone unavailable. Choose another input."],
    [{ ...IDLE, status: "switching", activeDevice: "Desk mic" }, inputs, "Switching microphone… Still capturing from Desk mic."],
    [{ ...IDLE, status: "switching" }, inputs, "Connecting to the selected microphone…"],
    [{ ...IDLE, status: "capturing", activeDevice: "Desk mic" }, inputs, "Capturing from Desk mic"],
    [{ ...IDLE, requestedDevice: "gone" }, inputs, "Selected microphone is disconnected. Reconnect it or choose another input."],
    [{ ...IDLE, requestedDevice: "gone" }, null, "Changes apply to the current recording and future recordings."],
    [IDLE, inputs, "Changes apply to the current recording and future recordings."],
  ])("microphone description for %j", (state, list, text) => {
    expect(microphoneDescription(state, list)).toBe(text);
  });

  it.each<[string | null, CoreAudioDevice[], string | null, boolean, boolean]>([
    ["out-2", DEVICES, "out-2", false, false],
    ["out-1", DEVICES, "out-1", false, false],
    // A microphone is no system-audio device: the stored id is stale.
    ["mic-a", DEVICES, "out-1", true, true],
    ["gone", DEVICES, "out-1", true, true],
    [null, DEVICES, "out-1", true, false],
    [null, DEVICES.map((d) => ({ ...d, is_default: false })), null, true, false],
  ])("system audio, case %#: stored %j", (stored, list, shown, usingDefault, stale) => {
    const choice = speakerChoice(asAudioDevices(list), stored);
    expect(choice.device?.id ?? null).toBe(shown);
    expect(choice.usingDefault).toBe(usingDefault);
    expect(choice.stale).toBe(stale);
  });
});

describe("meeting detection", () => {
  it.each([
    [true, "Keep the notch or floating bar hidden until you open it from the tray menu or dashboard"],
    [false, "Keep the floating bar hidden until you open it from the tray menu or dashboard"],
  ])("hiding the bar names the notch only on macOS (mac: %s)", (mac, text) => {
    expect(hiddenBarDescription(mac)).toBe(text);
  });


  it("\"When to stop\": Auto sends graceSeconds null and keeps the fixed wait; \"2 minutes\" sends fixed 120", async () => {
    const host = core();
    await mount();
    expect(screen.getByRole("button", { name: "When to stop" }).textContent).toContain("1 minute");
    await choose("When to stop", "Auto (recommended)");
    await choose("When to stop", "2 minutes");
    expect(host.calls.filter((c) => c.cmd === "set_meeting_end_option").map((c) => c.args)).toEqual([
      { behavior: "auto", graceSeconds: null },
      { behavior: "fixed", graceSeconds: 120 },
    ]);
    expect(screen.getByRole("button", { name: "When to stop" }).textContent).toContain("2 minutes");
  });

  it("a refused \"When to stop\" puts behaviour and seconds back", async () => {
    const host = core();
    host.handle("set_meeting_end_option", () => {
      throw new Error("store is read-only");
    });
    await mount();
    await choose("When to stop", "Auto (recommended)");
    expect(await screen.findByText("Couldn't save when to stop recordings")).toBeTruthy();
    expect(screen.getByRole("button", { name: "When to stop" }).textContent).toContain("1 minute");
    // "Meeting end confirmation" belongs to the automatic behaviour only.
    expect(screen.queryByRole("button", { name: "Meeting end confirmation" })).toBeNull();
  });

  it.each<[string, { behavior: string; graceSeconds: number | null }, string]>([
    ["auto", { behavior: "auto", graceSeconds: null }, "Auto (recommended)"],
    ["15", { behavior: "fixed", graceSeconds: 15 }, "15 seconds"],
    ["120", { behavior: "fixed", graceSeconds: 120 }, "2 minutes"],
  ])("choice %s sends %j and reads %s", (choice, option, label) => {
    expect(meetingEndOption(choice)).toEqual(option);
    expect(whenToStopLabel(option.behavior as "auto" | "fixed", option.graceSeconds ?? 45)).toBe(label);
  });

  it("a stored wait off the list reads as seconds", () => {
    expect(whenToStopLabel("fixed", 90)).toBe("90 seconds");
  });

  it("detection off dims the detector rows and closes their switches, keeping their values", async () => {
    core({ meeting: { get_meeting_detection_enabled: false, get_advanced_detection: true } });
    await mount();
    for (const id of ["advanced-detection", "auto-record", "detection-sensitivity", "auto-record-threshold", "auto-stop", "menu-bar-mode"]) {
      expect(row(id).getAttribute("aria-disabled"), id).toBe("true");
    }
    expect(row("meeting-detection").getAttribute("aria-disabled")).toBeNull();
    const advanced = screen.getByRole("switch", { name: "Advanced detection" });
    expect(advanced.getAttribute("aria-checked")).toBe("true");
    expect((advanced as HTMLButtonElement).disabled).toBe(true);
  });

  it("\"Ask first\" hides the threshold, the automatic stop and its pickers", async () => {
    const host = core();
    host.handle("set_auto_record_on_meeting", () => null);
    await mount();
    expect(row("auto-record-threshold")).toBeTruthy();
    await choose("When a meeting starts", "Ask first");
    expect(host.calls.find((c) => c.cmd === "set_auto_record_on_meeting")?.args).toEqual({ enabled: false });
    for (const id of ["auto-record-threshold", "auto-stop"]) expect(row(id), id).toBeNull();
    expect(screen.queryByRole("button", { name: "When to stop" })).toBeNull();
  });

  it("a failed switch of meeting detection puts the old value back in the core and on screen", async () => {
    const host = core();
    host.handle("set_meeting_detection_enabled", (args) => {
      if (args.enabled === false) throw new Error("disk full");
      return null;
    });
    await mount();
    fireEvent.click(screen.getByRole("switch", { name: "Enable meeting detection" }));
    expect(await screen.findByText("Couldn't save the meeting detection setting")).toBeTruthy();
    expect(screen.getByRole("switch", { name: "Enable meeting detection" }).getAttribute("aria-checked")).toBe("true");
    expect(host.calls.filter((c) => c.cmd === "set_meeting_detection_enabled").map((c) => c.args)).toEqual([{ enabled: false }, { enabled: true }]);
  });
});

describe("what this desktop does", () => {
  it("the detection notice names what Linux watches, not the microphone", async () => {
    core();
    await mount();
    expect(screen.getByText("uses running meeting apps, visible meeting windows, and network activity. No extra permissions needed.", { exact: false })).toBeTruthy();
    expect(screen.queryByText(/microphone activity/)).toBeNull();
  });

  it("launch at login says which copy it starts when Quillory is not installed, and nothing more when it is", async () => {
    const host = core();
    host.handle("get_auto_launch_program", () => ({ program: "/home/dev/quillory/build/quillory-recorder", installed: false }));
    await mount();
    expect(
      within(row("launch-at-login")).getByText("Start Quillory when you log in. Quillory is not installed on this computer, so this starts the copy at /home/dev/quillory/build/quillory-recorder"),
    ).toBeTruthy();
  });

  it.each([
    ["installed", () => ({ program: "/usr/bin/quillory-recorder", installed: true })],
    ["unanswered", () => {
      throw new Error("launch at login is not available");
    }],
  ])("launch at login with the program %s reads as the plain switch", async (_name, answer) => {
    const host = core();
    host.handle("get_auto_launch_program", answer);
    await mount();
    expect(within(row("launch-at-login")).getByText("Start Quillory when you log in")).toBeTruthy();
  });
});

describe("storage", () => {
  it("clearing the location and leaving the field saves the default root with the rest passed through", async () => {
    const host = core();
    await mount();
    const field = screen.getByRole("textbox", { name: "Recording location" }) as HTMLInputElement;
    expect(field.value).toBe("/data/custom");
    fireEvent.change(field, { target: { value: "   " } });
    fireEvent.blur(field);
    await act(flush);
    expect(host.calls.find((c) => c.cmd === "set_storage_preferences")?.args).toEqual({
      preferences: { storageRoot: "/data/recordings", defaultRoot: "/data/recordings", projects: [{ id: "p" }], defaultProjectId: "p", compressLocalAudio: false },
    });
    await waitFor(() => expect(field.value).toBe("/data/recordings"));
    expect(screen.getByText(/Current location \(default\)/)).toBeTruthy();
  });

  it("\"Change\" opens the desktop's folder chooser at the current location and saves the folder chosen there", async () => {
    const host = core();
    let chosen: string | null = "/media/disk/Recordings";
    host.handle("pick_recordings_folder", () => chosen);
    await mount();
    const change = screen.getByRole("button", { name: "Change" });
    fireEvent.click(change);
    await act(flush);
    expect(host.calls.find((c) => c.cmd === "pick_recordings_folder")?.args).toEqual({ start: "/data/custom" });
    expect(host.calls.find((c) => c.cmd === "set_storage_preferences")?.args).toEqual({
      preferences: { storageRoot: "/media/disk/Recordings", defaultRoot: "/data/recordings", projects: [{ id: "p" }], defaultProjectId: "p", compressLocalAudio: false },
    });
    await waitFor(() => expect((screen.getByRole("textbox", { name: "Recording location" }) as HTMLInputElement).value).toBe("/media/disk/Recordings"));

    // Cancelled: nothing more is saved. Refused: the chooser's words in a toast.
    chosen = null;
    fireEvent.click(change);
    await act(flush);
    expect(host.calls.filter((c) => c.cmd === "set_storage_preferences")).toHaveLength(1);
    host.handle("pick_recordings_folder", () => {
      throw new Error("There is no folder chooser here. Type the folder's path into the field instead.");
    });
    fireEvent.click(change);
    expect(await screen.findByText("Couldn't choose a folder")).toBeTruthy();
    expect(screen.getByText("There is no folder chooser here. Type the folder's path into the field instead.")).toBeTruthy();
  });

  it("leaving the field unchanged saves nothing; the figures split number and unit", async () => {
    const host = core();
    await mount();
    fireEvent.blur(screen.getByRole("textbox", { name: "Recording location" }));
    expect(host.calls.some((c) => c.cmd === "set_storage_preferences")).toBe(false);
    const usage = row("storage-usage");
    expect(within(usage).getByText("1.5")).toBeTruthy();
    expect(within(usage).getByText("GB")).toBeTruthy();
    expect(within(usage).getByText("12")).toBeTruthy();
  });

  it.each<[string | undefined, [string, string]]>([
    ["12.5 MB", ["12.5", "MB"]],
    ["0 B", ["0", "B"]],
    [undefined, ["0", "MB"]],
    ["", ["0", "MB"]],
    ["1 024 KB", ["1", "024 KB"]],
  ])("size %j splits into %j", (text, parts) => {
    expect(splitSize(text)).toEqual(parts);
  });
});
