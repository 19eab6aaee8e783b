import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { AppProvider } from "../../shell/app-provider";
import { flush, memoryHost } from "../../test/host";
import { AppearanceSettings } from "./appearance-settings";

/** A stand-in for the OS colour scheme whose answer the test changes. */
function fakeScheme(dark: boolean) {
  const listeners = new Set<() => void>();
  const query = {
    get matches() {
      return dark;
    },
    addEventListener: (_: string, fn: () => void) => listeners.add(fn),
    removeEventListener: (_: string, fn: () => void) => listeners.delete(fn),
  };
  const original = window.matchMedia;
  window.matchMedia = (() => query) as unknown as typeof window.matchMedia;
  return {
    set(next: boolean) {
      dark = next;
      listeners.forEach((fn) => fn());
    },
    listeners,
    restore: () => (window.matchMedia = original),
  };
}

let restore: (() => void) | null = null;
afterEach(() => {
  restore?.();
  restore = null;
});

async function mount() {
  render(
    <AppProvider>
      <AppearanceSettings />
    </AppProvider>,
  );
  for (let i = 0; i < 4; i++) await act(flush);
}

const themeEvents = (host: ReturnType<typeof memoryHost>) => host.emitted.filter((e) => e.event === "theme-changed").map((e) => e.payload);

describe("the Appearance tab", () => {
  it("theme system follows an OS scheme change and emits theme-changed each time; another choice stops following", async () => {
    const host = memoryHost("dashboard");
    host.handle("get_dictation_bar_always_visible", () => false);
    const scheme = fakeScheme(false);
    restore = scheme.restore;
    localStorage.setItem("theme", "system");
    await mount();
    expect(document.documentElement.classList.contains("light")).toBe(true);
    expect(themeEvents(host)).toEqual([{ theme: "light" }]);
    await act(async () => scheme.set(true));
    expect(document.documentElement.className).toContain("dark");
    expect(document.documentElement.classList.contains("light")).toBe(false);
    expect(themeEvents(host)).toEqual([{ theme: "light" }, { theme: "dark" }]);

    fireEvent.click(screen.getByRole("radio", { name: "Light" }));
    await act(flush);
    expect(localStorage.getItem("theme")).toBe("light");
    expect(scheme.listeners.size).toBe(0);
    await act(async () => scheme.set(false));
    expect(themeEvents(host)).toEqual([{ theme: "light" }, { theme: "dark" }, { theme: "light" }]);
  });

  it("on Linux only the floating bar card shows, with the orientation and dictation-bar groups", async () => {
    const host = memoryHost("dashboard");
    host.handle("get_dictation_bar_always_visible", () => true);
    host.handle("set_dictation_bar_always_visible", () => {
      throw new Error("store is read-only");
    });
    await mount();
    expect(screen.getByText("The recorder appears as a draggable floating bar.")).toBeTruthy();
    expect(screen.getAllByRole("radio", { name: /Floating Bar|Notch Mode/ }).map((r) => r.textContent)).toEqual(["Floating BarDraggable floating window"]);
    expect(document.querySelector('[data-setting-id="hide-dock-icon"]')).toBeNull();
    expect(host.calls.some((c) => c.cmd === "has_notch")).toBe(false);

    fireEvent.click(screen.getByRole("radio", { name: /Horizontal/ }));
    await act(flush);
    expect(localStorage.getItem("ui_bar_vertical")).toBe("false");
    expect(host.emitted.filter((e) => e.event === "floating-bar-orientation-changed").map((e) => e.payload)).toEqual([{ vertical: false }]);

    // The core refuses the visibility change: the choice goes back.
    expect(screen.getByRole("radio", { name: /Always on/ }).getAttribute("aria-checked")).toBe("true");
    fireEvent.click(screen.getByRole("radio", { name: /Only when dictating/ }));
    for (let i = 0; i < 3; i++) await act(flush);
    expect(host.calls.filter((c) => c.cmd === "set_dictation_bar_always_visible").map((c) => c.args)).toEqual([{ enabled: false }]);
    expect(screen.getByRole("radio", { name: /Always on/ }).getAttribute("aria-checked")).toBe("true");
  });

  it("a window style the core refuses leaves the stored style and the previous card", async () => {
    const host = memoryHost("dashboard");
    host.handle("get_dictation_bar_always_visible", () => false);
    host.handle("set_window_style", () => {
      throw new Error("Failed to save window style: disk full");
    });
    localStorage.setItem("window_style", "floating");
    await mount();
    fireEvent.click(screen.getByRole("radio", { name: /Floating Bar/ }));
    for (let i = 0; i < 3; i++) await act(flush);
    expect(host.calls.filter((c) => c.cmd === "set_window_style").map((c) => c.args)).toEqual([{ style: "floating" }]);
    expect(localStorage.getItem("window_style")).toBe("floating");
    expect(screen.getByRole("radio", { name: /Floating Bar/ }).getAttribute("aria-checked")).toBe("true");
    expect(screen.getByRole("radio", { name: /Floating Bar/ }).hasAttribute("disabled")).toBe(false);
  });
});
