import { act, fireEvent, render, screen } from "@testing-library/react";
import { toast, Toaster } from "sonner";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { PartialAnswers, PartialReply } from "../../shell/bridge";
import type { OnboardingRecord } from "../../shell/hand-built-replies";
import { flush, handlePartials, memoryHost } from "../../test/host";
import { OnboardingFlow } from "./onboarding-flow";
import { permissionRows, reviewTips, stepOf, summaryRows, type OnboardingState, type ReviewFacts } from "./onboarding-model";

/** A core that keeps the onboarding state and answers patches with the merged state. */
function setupHost(initial: PartialReply<OnboardingRecord>, answers: PartialAnswers = {}) {
  const host = memoryHost("setup");
  let state = initial;
  host.handlePartial("get_onboarding_state", () => state);
  host.handlePartial("set_onboarding_state", (args) => {
    state = { ...state, ...(args.patch as PartialReply<OnboardingRecord>) };
    return state;
  });
  host.handle("screen_recording_supported", () => true);
  host.handlePartial("get_auth_status", () => ({ authenticated: false }));
  handlePartials(host, answers);
  const patches = () => host.calls.filter((c) => c.cmd === "set_onboarding_state").map((c) => c.args.patch as OnboardingState);
  return { host, patches, state: () => state };
}

afterEach(() => vi.useRealTimers());

describe("onboarding", () => {
  it("an unfinished state at \"done\" shows the welcome step", async () => {
    expect(stepOf({ current_step: "done", completed: false })).toBe("welcome");
    expect(stepOf({ current_step: "bogus" })).toBe("welcome");
    const { host } = setupHost({ current_step: "done", completed: false, started_at: "2026-01-01T00:00:00Z" });
    render(<OnboardingFlow />);
    await act(flush);
    expect(screen.getByText("One app. Three tools.")).toBeTruthy();
    expect(host.windowOperations).toContainEqual({ op: "show" });
  });

  it("a completed state draws nothing and destroys the window", async () => {
    const { host } = setupHost({ current_step: "done", completed: true });
    render(<OnboardingFlow />);
    await act(flush);
    expect(screen.getByTestId("onboarding-empty")).toBeTruthy();
    expect(host.windowOperations).toEqual([{ op: "destroy" }]);
  });

  it("every step change sends the new step with the time the old one was left", async () => {
    const { patches } = setupHost({ current_step: "welcome", started_at: "2026-01-01T00:00:00Z", step_times: { earlier: "x" } });
    render(<OnboardingFlow />);
    await act(flush);
    fireEvent.click(screen.getByRole("button", { name: "Start without an account" }));
    await act(flush);
    await act(flush);
    expect(patches()[0]).toEqual({ account_choice: "no_account" });
    const move = patches()[1]!;
    expect(move.current_step).toBe("goals");
    expect(Object.keys(move.step_times!)).toEqual(["earlier", "welcome"]);
    expect(new Date(move.step_times!.welcome!).getTime()).toBeGreaterThan(0);
    // No tool chosen yet: Continue waits.
    expect(screen.getByText("Choose at least one to continue.")).toBeTruthy();
    fireEvent.click(screen.getByRole("switch", { name: /Record meetings/ }));
    await act(flush);
    expect(patches()[2]).toEqual({ goals: { meetings: true, dictation: false, screen: false } });
    fireEvent.click(screen.getByRole("button", { name: "Continue" }));
    await act(flush);
    expect(patches()[3]!.current_step).toBe("permissions");
    expect(Object.keys(patches()[3]!.step_times!)).toEqual(["earlier", "welcome", "goals"]);
  });

  it("a refused microphone request turns the row \"Skipped\" about 600 ms later and enables Continue", async () => {
    vi.useFakeTimers();
    const { host } = setupHost({ current_step: "permissions", started_at: "t", goals: { meetings: true } });
    host.handle("check_microphone_access", () => false);
    host.handle("request_microphone_access", () => null);
    render(<OnboardingFlow />);
    await act(() => vi.advanceTimersByTimeAsync(0));
    const cont = () => screen.getByRole("button", { name: "Continue" }) as HTMLButtonElement;
    expect(cont().disabled).toBe(true);
    fireEvent.click(screen.getByRole("button", { name: "Allow" }));
    await act(() => vi.advanceTimersByTimeAsync(550));
    expect(screen.queryByRole("button", { name: "Skipped" })).toBeNull();
    await act(() => vi.advanceTimersByTimeAsync(100));
    expect(screen.getByRole("button", { name: "Skipped" })).toBeTruthy();
    expect(screen.getByText("You can enable this later in Settings.")).toBeTruthy();
    expect(cont().disabled).toBe(false);
  });

  it("Escape opens the leave confirmation and a second Escape closes it; Leave hides the window", async () => {
    const { host } = setupHost({ current_step: "goals", started_at: "t" }, { stop_transcription_test: () => null });
    render(<OnboardingFlow />);
    await act(flush);
    fireEvent.keyDown(window, { key: "Escape" });
    await act(flush);
    expect(screen.getByText("Leave setup?")).toBeTruthy();
    fireEvent.keyDown(document.activeElement ?? document.body, { key: "Escape" });
    await act(flush);
    expect(screen.queryByText("Leave setup?")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Close" }));
    await act(flush);
    fireEvent.click(screen.getByRole("button", { name: "Leave" }));
    await act(flush);
    expect(host.calls.some((c) => c.cmd === "stop_transcription_test")).toBe(true);
    expect(host.windowOperations).toContainEqual({ op: "hide" });
  });

  it("finishing with meetings chosen but detection off in the settings marks it complete without starting detection", async () => {
    const { host, state } = setupHost(
      { current_step: "review", started_at: "t", goals: { meetings: true } },
      {
        apply_authenticated_provider_defaults: () => true,
        set_meeting_detection_enabled: () => null,
        initialize_meeting_automation_defaults: () => null,
        set_auto_launch: () => null,
        get_meeting_detection_enabled: () => false,
        begin_background_model_upgrade: () => null,
        start_meeting_detection: () => null,
      },
    );
    render(<OnboardingFlow />);
    await act(flush);
    await act(flush);
    expect(host.calls.find((c) => c.cmd === "set_auto_launch")!.args).toEqual({ enabled: true });
    expect(screen.getByText("Launch at login")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Start using Quillory" }));
    await act(flush);
    await act(flush);
    expect(state()).toMatchObject({ completed: true, current_step: "done" });
    expect(host.calls.some((c) => c.cmd === "start_meeting_detection")).toBe(false);
    expect(host.calls.some((c) => c.cmd === "begin_background_model_upgrade")).toBe(true);
    expect(host.windowOperations.at(-1)).toEqual({ op: "destroy" });
  });
});

describe("the review step's switches", () => {
  afterEach(() => void toast.dismiss());

  /** The review with meetings chosen, on a core that keeps what the setters set. */
  async function review(refuse: string[] = []) {
    const core: Record<string, boolean> = { detection: true, autoRecord: true, autoStop: true, diarization: false, launch: false };
    const t = setupHost({ current_step: "review", started_at: "t", goals: { meetings: true } }, { apply_authenticated_provider_defaults: () => true, initialize_meeting_automation_defaults: () => null });
    // Each getter answers a flag and each setter takes `enabled`; the table names them by text.
    const keep = (getter: string, setter: string, key: string) => {
      t.host.handlePartial(getter as "get_meeting_detection_enabled", () => core[key]!);
      t.host.handlePartial(setter as "set_meeting_detection_enabled", (args) => {
        if (refuse.includes(setter)) throw new Error("settings.json is read-only");
        core[key] = args.enabled;
        return null;
      });
    };
    keep("get_meeting_detection_enabled", "set_meeting_detection_enabled", "detection");
    keep("get_auto_record_on_meeting", "set_auto_record_on_meeting", "autoRecord");
    keep("get_auto_stop_enabled", "set_auto_stop_enabled", "autoStop");
    keep("get_diarization_enabled", "set_diarization_enabled", "diarization");
    keep("is_auto_launch_enabled", "set_auto_launch", "launch");
    render(
      <>
        <OnboardingFlow />
        <Toaster />
      </>,
    );
    for (let i = 0; i < 3; i++) await act(flush);
    const toggle = (name: string) => screen.getByRole("switch", { name });
    return { ...t, core, toggle };
  }

  it("what the setup switched on shows as switches the user can turn off there, and the call tip follows them", async () => {
    const t = await review();
    // The setup's own defaults, as the core now has them.
    expect(t.core.launch).toBe(true);
    for (const name of ["Meeting auto-detect", "Auto-record meetings", "Automatic meeting end", "Launch at login"]) expect(t.toggle(name).getAttribute("aria-checked"), name).toBe("true");
    expect(t.toggle("Speaker labels").getAttribute("aria-checked")).toBe("false");
    expect(screen.getByText(/^Recording starts automatically\./)).toBeTruthy();

    fireEvent.click(t.toggle("Auto-record meetings"));
    fireEvent.click(t.toggle("Launch at login"));
    await act(flush);
    expect(t.core).toMatchObject({ autoRecord: false, launch: false });
    expect(t.host.calls.filter((c) => c.cmd === "set_auto_launch").map((c) => c.args)).toEqual([{ enabled: true }, { enabled: false }]);
    expect(screen.queryByText(/Recording starts automatically/)).toBeNull();
    expect(screen.getByText(/^Quillory asks before it records\./)).toBeTruthy();

    // Without detection, the switches that hang on it wait.
    fireEvent.click(t.toggle("Meeting auto-detect"));
    await act(flush);
    expect(t.core.detection).toBe(false);
    expect((t.toggle("Automatic meeting end") as HTMLButtonElement).disabled).toBe(true);
    expect(screen.getByText("Record a call")).toBeTruthy();

    // Finishing then leaves detection off.
    t.host.handle("begin_background_model_upgrade", () => null);
    fireEvent.click(screen.getByRole("button", { name: "Start using Quillory" }));
    for (let i = 0; i < 3; i++) await act(flush);
    expect(t.host.calls.some((c) => c.cmd === "start_meeting_detection")).toBe(false);
  });

  it("a switch the core refuses goes back, with a toast", async () => {
    const t = await review(["set_auto_stop_enabled"]);
    fireEvent.click(t.toggle("Automatic meeting end"));
    for (let i = 0; i < 3; i++) await act(flush);
    expect(t.toggle("Automatic meeting end").getAttribute("aria-checked")).toBe("true");
    expect(screen.getByText("Couldn't change this setting")).toBeTruthy();
    expect(t.core.autoStop).toBe(true);
  });
});

describe("signing in during onboarding", () => {
  // Toasts outlive a test in sonner's shared store.
  afterEach(() => void toast.dismiss());
  const acme = { id: 1, name: "Acme", segment_identifier: "ws-acme" };
  const globex = { id: 2, name: "Globex", segment_identifier: "ws-globex" };

  /** The welcome step of a signed-out user, with the core's sign-in and workspace answers. */
  async function welcome(answers: PartialAnswers = {}) {
    const t = setupHost({ current_step: "welcome", started_at: "t" });
    t.host.handle("start_auth_flow", () => "http://127.0.0.1:1/authorize");
    t.host.handle("get_quillory_environment", () => ({ environment: "production", useStaging: false, useLocal: false, workspaceId: null, didLogout: false }));
    t.host.handle("set_selected_workspace", () => null);
    handlePartials(t.host, answers);
    render(
      <>
        <OnboardingFlow />
        <Toaster />
      </>,
    );
    await act(flush);
    const calls = (cmd: string) => t.host.calls.filter((c) => c.cmd === cmd).map((c) => c.args);
    return { ...t, calls };
  }

  const PRODUCTION = { useStaging: false, useLocal: false };

  async function signIn(t: Awaited<ReturnType<typeof welcome>>, environment = PRODUCTION) {
    fireEvent.click(screen.getByRole("button", { name: "Sign in with Quillory" }));
    await act(flush);
    expect(t.calls("start_auth_flow")).toEqual([environment]);
    // Busy until the browser sign-in reports back.
    expect(screen.getByLabelText("Working")).toBeTruthy();
    act(() => t.host.deliver("auth-completed", null));
    await act(flush);
    await act(flush);
  }

  it("two workspaces and none the environment names: the chooser waits until one is saved, then goes on signed in", async () => {
    const t = await welcome({ get_workspaces: () => [acme, globex] });
    await signIn(t);
    expect(t.calls("get_workspaces")).toEqual([PRODUCTION]);
    expect(screen.getByText("Choose a workspace", { selector: "h1" })).toBeTruthy();
    const cont = () => screen.getByRole("button", { name: "Continue" }) as HTMLButtonElement;
    expect(cont().disabled).toBe(true);
    expect(t.patches()).toEqual([]);
    fireEvent.change(screen.getByRole("combobox", { name: "Choose a workspace" }), { target: { value: "ws-globex" } });
    await act(flush);
    expect(t.calls("set_selected_workspace")).toEqual([{ workspaceId: "ws-globex" }]);
    expect(localStorage.getItem("selected_workspace")).toBe("ws-globex");
    expect(cont().disabled).toBe(false);
    fireEvent.click(cont());
    await act(flush);
    await act(flush);
    expect(t.patches()[0]).toEqual({ account_choice: "signed_in" });
    expect(t.state()?.current_step).toBe("goals");
  });

  it.each([
    ["the environment's workspace is among them: it is kept, nothing is saved", () => [acme, globex], "ws-globex", [], "ws-globex"],
    ["exactly one workspace: it is saved", () => [acme], null, [{ workspaceId: "ws-acme" }], "ws-acme"],
    ["no workspace", () => [], null, [], null],
    ["the workspaces cannot be read", () => {
      throw new Error("Quillory sign-in has expired. Sign in again.");
    }, null, [], null],
  ])("%s, and the setup goes on signed in", async (_, workspaces, current, saved, stored) => {
    const t = await welcome({
      get_workspaces: workspaces,
      get_quillory_environment: () => ({ environment: "production", useStaging: false, useLocal: false, workspaceId: current, didLogout: false }),
    });
    await signIn(t);
    await act(flush);
    expect(t.calls("set_selected_workspace")).toEqual(saved);
    expect(localStorage.getItem("selected_workspace")).toBe(stored);
    expect(t.patches()[0]).toEqual({ account_choice: "signed_in" });
    expect(t.state()?.current_step).toBe("goals");
  });

  it.each([
    ["local", { useStaging: false, useLocal: true }],
    ["staging", { useStaging: true, useLocal: false }],
  ] as const)("the stored %s environment: the sign-in and the workspace list go there and its one workspace is chosen", async (environment, flags) => {
    localStorage.removeItem("use_local_ql");
    localStorage.removeItem("use_staging");
    const t = await welcome({
      get_workspaces: () => [acme],
      get_quillory_environment: () => ({ environment, ...flags, workspaceId: null, didLogout: false }),
    });
    await signIn(t, flags);
    await act(flush);
    expect(t.calls("get_workspaces")).toEqual([flags]);
    expect(t.calls("set_selected_workspace")).toEqual([{ workspaceId: "ws-acme" }]);
    expect(localStorage.getItem("selected_workspace")).toBe("ws-acme");
    expect(localStorage.getItem("use_local_ql")).toBe(String(flags.useLocal));
    expect(t.state()?.current_step).toBe("goals");
  });

  it("closing the login window ends the spinner without an error, and a new sign-in can start", async () => {
    const t = await welcome();
    fireEvent.click(screen.getByRole("button", { name: "Sign in with Quillory" }));
    await act(flush);
    expect(screen.getByLabelText("Working")).toBeTruthy();
    act(() => t.host.deliver("auth-window-closed", null));
    await act(flush);
    expect(screen.queryByLabelText("Working")).toBeNull();
    expect(screen.queryByText("Sign-in didn’t finish")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Sign in with Quillory" }));
    await act(flush);
    expect(t.calls("start_auth_flow")).toHaveLength(2);
    expect(t.state()?.current_step).toBe("welcome");
  });

  it("a single workspace the core refuses to save: the key goes, the error shows, and the chooser offers it again", async () => {
    localStorage.setItem("selected_workspace", "stale");
    const t = await welcome({
      get_workspaces: () => [acme],
      set_selected_workspace: () => {
        throw new Error("Failed to persist the selected Quillory workspace; the workspace was not changed: disk full");
      },
    });
    localStorage.setItem("selected_workspace", "stale");
    await signIn(t);
    expect(await screen.findByText("Couldn't save your workspace")).toBeTruthy();
    expect(screen.getByText(/disk full/)).toBeTruthy();
    expect(localStorage.getItem("selected_workspace")).toBeNull();
    expect(screen.getByRole("option", { name: "Acme" })).toBeTruthy();
    expect((screen.getByRole("button", { name: "Continue" }) as HTMLButtonElement).disabled).toBe(true);
    expect(t.patches()).toEqual([]);
  });

  it.each([
    ["the callback fails", (t: Awaited<ReturnType<typeof welcome>>) => act(() => t.host.deliver("auth-error", "state mismatch"))],
    ["the sign-in cannot start", null],
  ])("%s: the button comes back with the toast and the step stays", async (_, fail) => {
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    const t = await welcome(fail ? {} : { start_auth_flow: () => { throw new Error("no browser"); } });
    fireEvent.click(screen.getByRole("button", { name: "Sign in with Quillory" }));
    await act(flush);
    if (fail) fail(t);
    await act(flush);
    expect(await screen.findByText("Sign-in didn’t finish")).toBeTruthy();
    expect(screen.getByText("You can try again, or start without an account.")).toBeTruthy();
    expect((screen.getByRole("button", { name: "Sign in with Quillory" }) as HTMLButtonElement).disabled).toBe(false);
    if (!fail) expect(errors.mock.calls.some((c) => c[0] === "Failed to start sign-in:")).toBe(true);
    // A late completion of the abandoned attempt does not move the step.
    act(() => t.host.deliver("auth-completed", null));
    await act(flush);
    expect(t.calls("get_workspaces")).toEqual([]);
    expect(t.state()?.current_step).toBe("welcome");
    errors.mockRestore();
  });

  it("already signed in: \"Continue with your account\" chooses the workspace without a new sign-in", async () => {
    const t = await welcome({ get_auth_status: () => ({ authenticated: true, environment: "production" }), get_workspaces: () => [] });
    fireEvent.click(await screen.findByRole("button", { name: "Continue with your account" }));
    await act(flush);
    await act(flush);
    expect(t.calls("start_auth_flow")).toEqual([]);
    expect(t.state()).toMatchObject({ account_choice: "signed_in", current_step: "goals" });
  });

  it("the sign-in listeners go with the welcome step", async () => {
    const t = await welcome();
    expect(t.host.listenerCount("auth-completed")).toBe(1);
    expect(t.host.listenerCount("auth-error")).toBe(1);
    fireEvent.click(screen.getByRole("button", { name: "Start without an account" }));
    await act(flush);
    await act(flush);
    expect(t.host.listenerCount("auth-completed")).toBe(0);
    expect(t.host.listenerCount("auth-error")).toBe(0);
  });
});

describe("onboarding model", () => {
  const facts: ReviewFacts = {
    transcriptionBackend: "parakeet-v3",
    languageName: "English",
    llmEnabled: true,
    llmBackend: "llama_run",
    dictationKey: "right_option",
    inputMonitoring: false,
    diarization: true,
    autoStop: false,
    detection: true,
    autoRecord: true,
    launchAtLogin: true,
    theme: "system",
    windowStyle: "floating",
  };

  it("outside macOS only the microphone is asked for, and only for meetings or dictation", () => {
    expect(permissionRows({ meetings: false, dictation: false, screen: true }, "windows", true)).toEqual([]);
    expect(permissionRows({ meetings: true, dictation: true, screen: true }, "linux", true).map((r) => r.key)).toEqual(["microphone"]);
    expect(permissionRows({ meetings: true, dictation: true, screen: true }, "macos", false).map((r) => r.key)).toEqual(["microphone", "screen", "camera", "accessibility", "input_monitoring"]);
  });

  it("the summary lists what applies, in order", () => {
    expect(summaryRows({ meetings: true, dictation: true, screen: false }, facts, "windows").map((r) => `${r.label}=${r.value}`)).toEqual([
      "Doing=Meetings, Dictation",
      "Transcription=Parakeet · English",
      "Language=English",
      "AI summaries=Local · on-device",
      "Dictation key=Right Alt",
      "Meeting auto-detect=On",
      "Auto-record meetings=On",
      "Automatic meeting end=Off",
      "Speaker labels=On",
      "Appearance=System · Floating",
      "Launch at login=On",
    ]);
    // Every on/off row is a switch of its own setting.
    expect(summaryRows({ meetings: true, dictation: false, screen: false }, facts, "linux").filter((r) => r.kind === "switch").map((r) => r.setting)).toEqual([
      "detection",
      "autoRecord",
      "autoStop",
      "diarization",
      "launchAtLogin",
    ]);
    expect(summaryRows({ meetings: true, dictation: false, screen: false }, { ...facts, detection: false }, "linux").filter((r) => r.disabled).map((r) => r.label)).toEqual([
      "Auto-record meetings",
      "Automatic meeting end",
    ]);
    expect(reviewTips({ meetings: false, dictation: true, screen: true }, facts, "windows").map((t) => t.title)).toEqual([
      "Enable Input Monitoring in Settings if it doesn’t fire",
      "Capture a window or your whole display",
      "Switch to Quillory cloud AI",
    ]);
  });
});

describe("the review's call tip", () => {
  it.each([
    [true, true, "Join a call", "Recording starts automatically."],
    [true, false, "Join a call", "Quillory asks before it records."],
    [false, true, "Record a call", "Start a recording from the bar or the tray."],
  ])("detection %s, auto-record %s: %s", (detection, autoRecord, title, opening) => {
    const facts = { detection, autoRecord } as ReviewFacts;
    const tip = reviewTips({ meetings: true, dictation: false, screen: false }, { ...facts, llmBackend: "" } as ReviewFacts, "linux")[0]!;
    expect(tip.title).toBe(title);
    expect(tip.text).toBe(`${opening} Audio is always saved; transcripts and notes are added when your selected AI provider is ready.`);
  });
});
