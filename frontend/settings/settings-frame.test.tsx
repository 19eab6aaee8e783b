import { act, fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { flush, memoryHost } from "../test/host";
import { ConfirmDialog } from "../ui/confirm-dialog";
import { SettingsNavigation } from "./settings-navigation";
import { SettingsPage } from "./settings-page";

function frame({ compact = false, signedIn = false, workspace = "" } = {}) {
  const host = memoryHost("dashboard");
  host.handle("is_authenticated", () => signedIn);
  host.handlePartial("get_user_info", () => ({ email: "me@example.test" }));
  if (workspace) localStorage.setItem("selected_workspace", workspace);
  const onNavigate = vi.fn();
  const onClose = vi.fn();
  const page = (
    <SettingsPage tab="about" onNavigate={onNavigate} targetSettingId={null} jumpRequest={0} checkUpdates={false} onCheckUpdatesDone={() => {}} onClose={onClose} compact={compact} />
  );
  render(compact ? page : (
    <>
      <SettingsNavigation activeTab="about" onNavigate={onNavigate} onBack={onClose} />
      {page}
    </>
  ));
  return { host, onNavigate, onClose };
}

/** A search result's row (the marks split its accessible name). */
const result = (id: string) => document.querySelector<HTMLElement>(`[data-result-id="${id}"]`);
const searchBox = () => screen.getByRole("textbox", { name: "Search settings" });

describe("settings frame", () => {
  it("Escape in a non-empty search only clears it; a second Escape closes the settings", async () => {
    const { onClose } = frame();
    await act(flush);
    fireEvent.change(searchBox(), { target: { value: "mic" } });
    expect(result("microphone-device")!).toBeTruthy();
    fireEvent.keyDown(searchBox(), { key: "Escape" });
    expect((searchBox() as HTMLInputElement).value).toBe("");
    expect(onClose).not.toHaveBeenCalled();
    // The tab list is back in the results' place.
    expect(screen.getByRole("tab", { name: "General" })).toBeTruthy();
    fireEvent.keyDown(searchBox(), { key: "Escape" });
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it("Escape elsewhere closes the settings, but not while a dialog is open", async () => {
    const { onClose } = frame();
    await act(flush);
    const dialog = render(<ConfirmDialog open onOpenChange={() => {}} title="Sure?" onConfirm={() => {}} />);
    fireEvent.keyDown(document.body, { key: "Escape" });
    expect(onClose).not.toHaveBeenCalled();
    dialog.rerender(<ConfirmDialog open={false} onOpenChange={() => {}} title="Sure?" onConfirm={() => {}} />);
    await act(flush);
    fireEvent.keyDown(document.body, { key: "Escape" });
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it("a chosen result clears the search and goes to its tab, with the setting for a setting result", async () => {
    const { onNavigate } = frame();
    await act(flush);
    fireEvent.change(searchBox(), { target: { value: "mic" } });
    fireEvent.click(result("microphone-device")!);
    expect(onNavigate).toHaveBeenLastCalledWith("general", "microphone-device");
    expect((searchBox() as HTMLInputElement).value).toBe("");
    fireEvent.change(searchBox(), { target: { value: "integr" } });
    // Enter takes the first result: the tab.
    fireEvent.keyDown(searchBox(), { key: "Enter" });
    expect(onNavigate).toHaveBeenLastCalledWith("account", null);
    fireEvent.change(searchBox(), { target: { value: "qwertyuiop" } });
    expect(screen.getByText("No matching results")).toBeTruthy();
  });

  it("signed in with a workspace, the search leaves out what the closed \"Other models\" hides until it opens", async () => {
    frame({ signedIn: true, workspace: "ws-1" });
    await act(flush);
    fireEvent.change(searchBox(), { target: { value: "whisper" } });
    expect(result("whisper-models")).toBeNull();
    expect(result("transcription-backend")).toBeTruthy();
    await act(async () => window.dispatchEvent(new CustomEvent("settings-disclosure-change", { detail: { disclosure: "other-models", expanded: true } })));
    expect(result("whisper-models")).toBeTruthy();
  });

  it("compact: a press outside the drop-down closes it and clears the query", async () => {
    frame({ compact: true });
    await act(flush);
    fireEvent.change(searchBox(), { target: { value: "theme" } });
    expect(screen.getByTestId("settings-search-dropdown")).toBeTruthy();
    fireEvent.pointerDown(document.body);
    expect(screen.queryByTestId("settings-search-dropdown")).toBeNull();
    expect((searchBox() as HTMLInputElement).value).toBe("");
  });
});
