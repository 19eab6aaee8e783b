import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  FLASH_CLASS,
  FLASH_MS,
  JUMP_ATTEMPTS,
  JUMP_RETRY_MS,
  jumpToSetting,
  SETTINGS_DISCLOSURE_REQUEST,
  SETTINGS_TARGET_REQUEST,
  takeDisclosureRequest,
} from "./settings-jump";

function row(id: string): HTMLElement {
  const el = document.createElement("div");
  el.dataset.settingId = id;
  el.scrollIntoView = vi.fn();
  return el;
}

beforeEach(() => {
  vi.useFakeTimers();
  document.body.innerHTML = "";
  takeDisclosureRequest("other-models");
});
afterEach(() => vi.useRealTimers());

describe("jumpToSetting", () => {
  it.each<[appearsAfterTries: number, found: boolean]>([
    [0, true],
    [20, true],
    [JUMP_ATTEMPTS - 1, true],
    [JUMP_ATTEMPTS, false],
  ])("a row that appears after %i tries is found: %s", (tries, found) => {
    const el = row("auto-delete");
    setTimeout(() => document.body.append(el), tries * JUMP_RETRY_MS - 1);
    if (tries === 0) document.body.append(el);
    jumpToSetting("auto-delete");
    vi.advanceTimersByTime(tries * JUMP_RETRY_MS);
    expect(el.classList.contains(FLASH_CLASS)).toBe(found);
    expect(el.scrollIntoView).toHaveBeenCalledTimes(found ? 1 : 0);
    if (found) expect(el.scrollIntoView).toHaveBeenCalledWith({ behavior: "smooth", block: "center" });
  });

  it("keeps the row in the middle for six ticks, marked until 2.6 s after it was found", () => {
    const el = row("workspace");
    document.body.append(el);
    jumpToSetting("workspace");
    vi.advanceTimersByTime(FLASH_MS - 1);
    expect(el.classList.contains(FLASH_CLASS)).toBe(true);
    // The first scroll is smooth, then six quiet ones while the tab settles.
    expect(vi.mocked(el.scrollIntoView).mock.calls.map(([o]) => (o as ScrollIntoViewOptions).behavior)).toEqual(["smooth", "auto", "auto", "auto", "auto", "auto", "auto"]);
    vi.advanceTimersByTime(1);
    expect(el.classList.contains(FLASH_CLASS)).toBe(false);
  });

  it("opens the closed disclosure a setting sits behind, and scrolls once its owner shows the setting", () => {
    const targets: unknown[] = [];
    window.addEventListener(SETTINGS_TARGET_REQUEST, (e) => targets.push((e as CustomEvent).detail));
    const el = row("whisper-models");
    // The owner mounts late: it takes the pending request and opens after 30 tries.
    let opened = false;
    setTimeout(() => {
      opened = takeDisclosureRequest("other-models");
      if (opened) document.body.append(el);
    }, 30 * JUMP_RETRY_MS - 1);
    const requests: unknown[] = [];
    window.addEventListener(SETTINGS_DISCLOSURE_REQUEST, (e) => requests.push((e as CustomEvent).detail));
    jumpToSetting("whisper-models");
    expect(requests).toEqual(["other-models"]);
    expect(targets).toContain("whisper-models");
    vi.advanceTimersByTime(30 * JUMP_RETRY_MS);
    expect(opened).toBe(true);
    expect(el.classList.contains(FLASH_CLASS)).toBe(true);
    // Taken once: a later mount does not open it again.
    expect(takeDisclosureRequest("other-models")).toBe(false);
  });

  it("stops when told: nothing stays marked", () => {
    const el = row("theme");
    document.body.append(el);
    const stop = jumpToSetting("theme");
    vi.advanceTimersByTime(300);
    stop();
    expect(el.classList.contains(FLASH_CLASS)).toBe(false);
    expect(vi.getTimerCount()).toBe(0);
  });
});
