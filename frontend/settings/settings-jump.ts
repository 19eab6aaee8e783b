// Sending the user to one setting: from any view (`openSettingsAt`, through
// the dashboard's "open-settings-modal"), and inside the settings frame
// (`jumpToSetting`), which finds the setting's row by its data-setting-id
// once its tab (and, for some, a disclosure) has mounted, scrolls it to the
// middle and flashes it.

import { emit } from "../shell/bridge";
import { indexEntry, type SettingsDisclosure, type SettingsTabId } from "./settings-index";

/** Page events inside the settings frame. */
export const SETTINGS_TARGET_REQUEST = "settings-target-request";
export const SETTINGS_DISCLOSURE_REQUEST = "settings-disclosure-request";
export const SETTINGS_DISCLOSURE_CHANGE = "settings-disclosure-change";

export const JUMP_ATTEMPTS = 45;
export const JUMP_RETRY_MS = 120;
export const FLASH_TICK_MS = 150;
/** Ticks during which the row is put back in the middle while the tab settles. */
export const FLASH_RESCROLL_TICKS = 6;
export const FLASH_MS = 2600;
export const FLASH_CLASS = "setting-flash";

/** Opens the settings on `tab`, scrolled to `settingId` when given. */
export function openSettingsAt(tab: SettingsTabId, settingId?: string | null): Promise<void> {
  return emit("open-settings-modal", { tab, settingId: settingId ?? null });
}

// A disclosure request stays here until the disclosure's owner takes it, so
// that a tab mounting after the request still opens it.
const pendingDisclosures = new Set<SettingsDisclosure>();

export function requestDisclosure(disclosure: SettingsDisclosure): void {
  pendingDisclosures.add(disclosure);
  window.dispatchEvent(new CustomEvent(SETTINGS_DISCLOSURE_REQUEST, { detail: disclosure }));
}

/** True once for each request: the owner opens the disclosure. */
export function takeDisclosureRequest(disclosure: SettingsDisclosure): boolean {
  return pendingDisclosures.delete(disclosure);
}

/** Tells the frame that a disclosure opened or closed. */
export function announceDisclosure(disclosure: SettingsDisclosure, expanded: boolean): void {
  window.dispatchEvent(new CustomEvent(SETTINGS_DISCLOSURE_CHANGE, { detail: { disclosure, expanded } }));
}

function findSetting(id: string, root: ParentNode): HTMLElement | null {
  for (const el of root.querySelectorAll<HTMLElement>("[data-setting-id]")) if (el.dataset.settingId === id) return el;
  return null;
}

function centre(el: HTMLElement, behavior: ScrollBehavior): void {
  // Not every engine a page runs in scrolls smoothly; any scroll will do.
  el.scrollIntoView?.({ behavior, block: "center" });
}

/**
 * Scrolls to the setting `id` and flashes it. While the row is not there yet
 * it looks again every 120 ms, `attempts` times in all. Returns a function
 * that stops whatever is still to run (the search, the flash).
 */
export function jumpToSetting(id: string, attempts: number = JUMP_ATTEMPTS, root: ParentNode = document): () => void {
  window.dispatchEvent(new CustomEvent(SETTINGS_TARGET_REQUEST, { detail: id }));
  const disclosure = indexEntry(id)?.requiresDisclosure;
  if (disclosure) requestDisclosure(disclosure);

  let timer: ReturnType<typeof setTimeout> | null = null;
  let ticker: ReturnType<typeof setInterval> | null = null;
  let flashed: HTMLElement | null = null;
  const stop = () => {
    if (timer) clearTimeout(timer);
    if (ticker) clearInterval(ticker);
    timer = null;
    ticker = null;
    flashed?.classList.remove(FLASH_CLASS);
    flashed = null;
  };

  const flash = (el: HTMLElement) => {
    flashed = el;
    centre(el, "smooth");
    el.classList.add(FLASH_CLASS);
    let ticks = 0;
    ticker = setInterval(() => {
      ticks += 1;
      // The tab may re-render the row; follow it.
      const now = findSetting(id, root);
      if (!now) return;
      if (now !== flashed) {
        flashed?.classList.remove(FLASH_CLASS);
        flashed = now;
      }
      if (ticks <= FLASH_RESCROLL_TICKS) centre(now, "auto");
      now.classList.add(FLASH_CLASS);
    }, FLASH_TICK_MS);
    timer = setTimeout(stop, FLASH_MS);
  };

  const attempt = (n: number) => {
    timer = null;
    const el = findSetting(id, root);
    if (el) {
      flash(el);
      return;
    }
    if (n + 1 < attempts) timer = setTimeout(() => attempt(n + 1), JUMP_RETRY_MS);
  };
  attempt(0);
  return stop;
}
