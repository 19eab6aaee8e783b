// Appearance ("dark"/"light" class on the root element) and style theme
// ("data-theme"). "classic" is the only style theme ever applied.

import { readKey } from "./storage";

export type StyleThemeId = "classic" | "retro";

export const STYLE_THEMES: readonly { id: StyleThemeId; name: string; description: string }[] = [
  { id: "classic", name: "Classic", description: "Clean modern look with purple accent" },
  { id: "retro", name: "Retro Tech", description: "Vintage equipment aesthetic with phosphor glow" },
];

/** "retro" is always replaced by "classic"; anything unknown is not a theme. */
export function normalizeStyleTheme(value: unknown): "classic" | null {
  if (value === "classic" || value === "retro") return "classic";
  return null;
}

function prefersDark(): boolean {
  try {
    return globalThis.matchMedia?.("(prefers-color-scheme: dark)").matches ?? true;
  } catch {
    return true;
  }
}

/** The appearance the stored "theme" resolves to ("system" follows the OS). */
export function resolveAppearance(stored: string | null = readKey("theme")): "light" | "dark" {
  const theme = stored ?? "dark";
  if (theme === "system") return prefersDark() ? "dark" : "light";
  return theme === "light" ? "light" : "dark";
}

export function applyAppearance(appearance: string, root: HTMLElement = document.documentElement): void {
  if (appearance === "light") {
    root.classList.add("light");
    root.classList.remove("dark");
  } else {
    root.classList.add("dark");
    root.classList.remove("light");
  }
}

export function applyStyleThemeAttribute(theme: string, root: HTMLElement = document.documentElement): void {
  root.setAttribute("data-theme", theme);
}

/** Step 2 of start-up: theme before the first paint. */
export function applyStoredTheme(root: HTMLElement = document.documentElement): void {
  applyAppearance(resolveAppearance(), root);
  applyStyleThemeAttribute(readKey("ql-recorder-theme") ?? "classic", root);
}

/** Keyboard-focus marker: Tab sets "data-kbd", any pointer-down clears it. */
export function installKeyboardFocusMarker(doc: Document = document): void {
  const root = doc.documentElement;
  doc.addEventListener(
    "keydown",
    (event) => {
      if (event.key === "Tab") root.setAttribute("data-kbd", "");
    },
    true,
  );
  doc.addEventListener("pointerdown", () => root.removeAttribute("data-kbd"), true);
}

/** Dragging the window by a drag region never leaves text selected. */
export function installDragSelectionGuard(doc: Document = document): void {
  doc.addEventListener(
    "mousedown",
    (event) => {
      const target = event.target as Element | null;
      if (target?.closest?.("[data-drag-region]")) doc.getSelection()?.removeAllRanges();
    },
    true,
  );
}
