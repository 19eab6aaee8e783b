import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { memoryHost } from "../test/host";
import { checkParakeetUpdate, CURRENT_PARAKEET_MODEL, DISMISSED_KEY, ParakeetUpdatePrompt } from "./parakeet-update";

afterEach(() => vi.useRealTimers());

function core(active: string | null, installed: string[], backend = "parakeet") {
  const host = memoryHost("dashboard");
  host.handle("get_transcription_backend", () => backend);
  host.handlePartial("get_available_parakeet_models", () => [
    { id: CURRENT_PARAKEET_MODEL, name: "Parakeet Unified English" },
    { id: "parakeet-tdt-0.6b-v2-int8", name: "Parakeet TDT v2" },
  ]);
  host.handle("list_installed_parakeet_models", () => installed);
  host.handle("get_active_parakeet_model", () => active);
  return host;
}

describe("Parakeet model update prompt", () => {
  it.each([
    ["the legacy model active", "parakeet-tdt-0.6b-v2-int8", ["parakeet-tdt-0.6b-v2-int8"], { needsDownload: true }],
    ["no active id, only the legacy one installed", null, ["parakeet-tdt-0.6b-v2-int8"], { needsDownload: true }],
    ["a v3 model active", "parakeet-tdt-0.6b-v3-int8", ["parakeet-tdt-0.6b-v2-int8", "parakeet-tdt-0.6b-v3-int8"], "never"],
    ["no legacy model installed", null, [CURRENT_PARAKEET_MODEL], "never"],
  ])("with %s the check gives the expected answer", async (_name, active, installed, expected) => {
    core(active, installed);
    const result = await checkParakeetUpdate();
    if (typeof expected === "string") expect(result).toBe(expected);
    else expect(result).toMatchObject(expected);
  });

  it("another backend checks again later; a core without the command is not a prompt", async () => {
    core(null, [], "whisper");
    expect(await checkParakeetUpdate()).toBe("later");
    const host = memoryHost("dashboard");
    host.handle("get_transcription_backend", () => {
      throw new Error("Command get_transcription_backend is not available in this build yet");
    });
    await expect(checkParakeetUpdate()).rejects.toThrow();
  });

  it("\"Later\" is remembered and the prompt is not shown again", async () => {
    vi.useFakeTimers();
    core("parakeet-tdt-0.6b-v2-int8", ["parakeet-tdt-0.6b-v2-int8"]);
    const first = render(<ParakeetUpdatePrompt blocked={false} />);
    await act(async () => vi.advanceTimersByTimeAsync(700));
    expect(screen.getByText("Update to Parakeet Unified English. After it installs, Quillory will switch Parakeet to the new model and delete Parakeet TDT v2.")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Later" }));
    expect(localStorage.getItem(DISMISSED_KEY)).toBe("true");
    first.unmount();
    render(<ParakeetUpdatePrompt blocked={false} />);
    await act(async () => vi.advanceTimersByTimeAsync(700));
    expect(screen.queryByText("Update local Parakeet model")).toBeNull();
  });
});
