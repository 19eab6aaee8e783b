// AppearanceSettings: the Appearance tab. The colour theme (which every
// window follows through "theme-changed"), the recorder window's style, the
// floating bar's orientation, when the dictation bar shows, and on macOS the
// Dock icon. The bar windows read these choices from the events sent here.

import { useCallback, useEffect, useState } from "react";
import { emit, invoke } from "../../shell/bridge";
import { useListen } from "../../shell/listeners";
import { detectPlatform } from "../../shell/platform";
import { readFlag, readKey, writeFlag, writeKey } from "../../shell/storage";
import { applyAppearance, resolveAppearance } from "../../shell/theme";
import { resolveWindowStyle, type WindowStyle } from "../../dictation/window-style";
import { cn } from "../../ui/cn";
import { RadioGroup } from "../../ui/radio-group";
import { SettingSwitch } from "../settings-controls";

export type ThemeChoice = "light" | "dark" | "system";

export function storedThemeChoice(value: string | null = readKey("theme")): ThemeChoice {
  return value === "light" || value === "system" ? value : "dark";
}

/** Stores the choice, puts the resolved class on the root and tells every window. */
export async function applyThemeChoice(choice: ThemeChoice): Promise<"light" | "dark"> {
  writeKey("theme", choice);
  const resolved = resolveAppearance(choice);
  applyAppearance(resolved);
  await emit("theme-changed", { theme: resolved }).catch((error: unknown) => console.error("Failed to announce theme:", error));
  return resolved;
}

/** The window-style operation: store it, announce it, and have the core apply it to the main window. */
export async function applyWindowStyle(style: WindowStyle): Promise<void> {
  writeKey("window_style", style);
  await emit("window-style-changed", { style });
  await invoke("set_window_style", { style });
}

function Heading({ title, text }: { title: string; text: string }) {
  return (
    <div className="flex flex-col gap-0.5">
      <h2 className="t-title-md">{title}</h2>
      <p className="t-body-sm text-[var(--ql-fg-secondary)]">{text}</p>
    </div>
  );
}

function Option({ title, text }: { title: string; text?: string }) {
  return (
    <span className="flex min-w-0 flex-col gap-0.5">
      <span className="t-body-strong">{title}</span>
      {text && <span className="t-body-sm text-[var(--ql-fg-secondary)]">{text}</span>}
    </span>
  );
}

/** A headed block that is one radio group of titled choices. */
function ChoiceSection<const T extends string>({
  settingId,
  title,
  text,
  label,
  value,
  onChange,
  options,
}: {
  settingId: string;
  title: string;
  text: string;
  label: string;
  value: T;
  onChange(value: T): void;
  options: readonly { value: NoInfer<T>; title: string; text: string }[];
}) {
  return (
    <section data-setting-id={settingId} aria-label={title} className="flex flex-col gap-3">
      <Heading title={title} text={text} />
      <RadioGroup label={label} value={value} onChange={onChange} options={options.map((o) => ({ value: o.value, label: <Option title={o.title} text={o.text} /> }))} />
    </section>
  );
}

const THEMES: readonly { value: ThemeChoice; label: string }[] = [
  { value: "light", label: "Light" },
  { value: "dark", label: "Dark" },
  { value: "system", label: "System" },
];

function ThemeSwitch() {
  const [choice, setChoice] = useState<ThemeChoice>(() => storedThemeChoice());
  // On mount and on every change; while "system" is chosen, a change of the OS scheme resolves again.
  useEffect(() => {
    void applyThemeChoice(choice);
    if (choice !== "system") return undefined;
    const query = globalThis.matchMedia?.("(prefers-color-scheme: dark)");
    if (!query) return undefined;
    const onChange = () => void applyThemeChoice("system");
    query.addEventListener("change", onChange);
    return () => query.removeEventListener("change", onChange);
  }, [choice]);
  return (
    <section data-setting-id="theme" aria-label="Theme" className="flex flex-col gap-3">
      <Heading title="Theme" text="Choose how the app looks." />
      <div role="radiogroup" aria-label="Theme" className="inline-flex w-fit rounded-full border border-[var(--ql-border-subtle)] p-0.5">
        {THEMES.map((t) => (
          <button
            key={t.value}
            type="button"
            role="radio"
            aria-checked={choice === t.value}
            onClick={() => setChoice(t.value)}
            className={cn("t-label h-7 rounded-full px-4 hover:bg-[var(--ql-surface-hover)]", choice === t.value && "bg-[var(--ql-surface-hover-strong)]")}
          >
            {t.label}
          </button>
        ))}
      </div>
    </section>
  );
}

/** A small drawing of the window style: a bar floating on a screen, or one in the notch. */
function StylePreview({ style }: { style: WindowStyle }) {
  return (
    <span aria-hidden className="relative block h-16 w-28 shrink-0 overflow-hidden rounded-[8px] border border-[var(--ql-border-subtle)] bg-[var(--ql-surface-hover)]">
      {style === "floating" ? (
        <span className="absolute top-3 right-3 block h-10 w-3 rounded-full bg-[var(--ql-surface-brand)]" />
      ) : (
        <span className="absolute top-0 left-1/2 block h-3 w-12 -translate-x-1/2 rounded-b-[6px] bg-black" />
      )}
    </span>
  );
}

function WindowStyleBlock({ style, busy, onChoose }: { style: WindowStyle; busy: boolean; onChoose(style: WindowStyle): void }) {
  const mac = detectPlatform() === "macos";
  const [hasNotch, setHasNotch] = useState(false);
  useEffect(() => {
    if (!mac) return;
    invoke("has_notch")
      .then((v) => setHasNotch(v === true))
      .catch((error: unknown) => console.error("Notch detection not available:", error));
  }, [mac]);
  const text = mac ? (hasNotch ? "Choose how the recorder appears on your screen." : "Notch mode works best on MacBooks with notch displays.") : "The recorder appears as a draggable floating bar.";
  const cards: { value: WindowStyle; title: string; text: string }[] = [{ value: "floating", title: "Floating Bar", text: "Draggable floating window" }];
  if (mac) cards.push({ value: "notch", title: "Notch Mode", text: hasNotch ? "Lives in your notch" : "Top-center of screen" });
  return (
    <section data-setting-id="window-style" aria-label="Window Style" className="flex flex-col gap-3">
      <Heading title="Window Style" text={text} />
      <div role="radiogroup" aria-label="Window style" className="flex gap-3">
        {cards.map((c) => (
          <button
            key={c.value}
            type="button"
            role="radio"
            aria-checked={style === c.value}
            disabled={busy}
            onClick={() => onChoose(c.value)}
            className={cn(
              "flex w-[220px] flex-col items-start gap-2 rounded-[12px] p-3 text-left disabled:opacity-60",
              style === c.value ? "shadow-[inset_0_0_0_2px_var(--ql-surface-brand)]" : "border border-[var(--ql-border-subtle)] hover:border-[var(--ql-border-strong)]",
            )}
          >
            <StylePreview style={c.value} />
            <Option title={c.title} text={c.text} />
          </button>
        ))}
      </div>
    </section>
  );
}

function OrientationBlock() {
  const [vertical, setVertical] = useState(() => readFlag("ui_bar_vertical", true));
  const choose = (value: "vertical" | "horizontal") => {
    const next = value === "vertical";
    writeFlag("ui_bar_vertical", next);
    setVertical(next);
    emit("floating-bar-orientation-changed", { vertical: next }).catch((error: unknown) => console.error("Failed to announce floating bar orientation:", error));
  };
  return (
    <ChoiceSection
      settingId="floating-bar-orientation"
      title="Floating Bar Orientation"
      text="Choose whether the floating bar stands upright or lies flat."
      label="Floating bar orientation"
      value={vertical ? "vertical" : "horizontal"}
      onChange={choose}
      options={[
        { value: "vertical", title: "Vertical", text: "The bar stands upright — buttons in a column." },
        { value: "horizontal", title: "Horizontal", text: "The bar lies flat — buttons in a row, with room for recording status text." },
      ]}
    />
  );
}

function DictationBarBlock() {
  const [always, setAlways] = useState(false);
  useEffect(() => {
    invoke("get_dictation_bar_always_visible")
      .then((v) => setAlways(v === true))
      .catch((error: unknown) => console.error("Dictation bar visibility setting not available:", error));
  }, []);
  const choose = (value: "dictating" | "always") => {
    const next = value === "always";
    const previous = always;
    setAlways(next);
    invoke("set_dictation_bar_always_visible", { enabled: next }).catch((error: unknown) => {
      console.error("Failed to set dictation bar visibility mode:", error);
      setAlways(previous);
    });
  };
  return (
    <ChoiceSection
      settingId="dictation-bar-visibility"
      title="Floating Transcription Bar"
      text="Choose whether the bottom dictation/transcription bar stays visible all the time or only appears while you are actively dictating."
      label="Dictation bar visibility"
      value={always ? "always" : "dictating"}
      onChange={choose}
      options={[
        { value: "dictating", title: "Only when dictating", text: "Hide the bottom bar until a dictation session starts." },
        { value: "always", title: "Always on", text: "Keep the bottom dictation bar visible in floating mode." },
      ]}
    />
  );
}

function DockIconBlock() {
  const [hidden, setHidden] = useState<boolean | null>(null);
  useEffect(() => {
    invoke("get_hide_dock_icon")
      .then((v) => setHidden(v === true))
      .catch((error: unknown) => console.error("Dock icon setting not available:", error));
  }, []);
  useListen<{ hidden?: unknown }>(
    "dock-icon-changed",
    ({ payload }) => {
      if (typeof payload?.hidden === "boolean") setHidden(payload.hidden);
    },
    "AppearanceSettings",
  );
  if (hidden === null) return null;
  const change = async (next: boolean) => {
    const previous = hidden;
    setHidden(next);
    try {
      await invoke("set_hide_dock_icon", { enabled: next });
      await emit("dock-icon-changed", { hidden: next });
    } catch (error) {
      console.error("Failed to set hide dock icon:", error);
      setHidden(previous);
    }
  };
  return (
    <section data-setting-id="hide-dock-icon" aria-label="Hide Dock Icon" className="flex items-center justify-between gap-4">
      <Heading title="Hide Dock Icon" text="Only show the app in the menu bar (no Dock icon or Cmd+Tab)." />
      <SettingSwitch label="Hide Dock Icon" checked={hidden} onChange={(next) => void change(next)} />
    </section>
  );
}

export function AppearanceSettings() {
  const mac = detectPlatform() === "macos";
  const [style, setStyle] = useState<WindowStyle>(() => resolveWindowStyle(readKey("window_style")));
  const [busy, setBusy] = useState(false);
  const choose = useCallback(async (next: WindowStyle) => {
    const stored = readKey("window_style");
    setBusy(true);
    setStyle(next);
    try {
      await applyWindowStyle(next);
    } catch (error) {
      // The core kept the old style: so do the stored key and the cards.
      console.error("Failed to apply window style:", error);
      if (stored !== null) writeKey("window_style", stored);
      setStyle(resolveWindowStyle(stored));
    } finally {
      setBusy(false);
    }
  }, []);
  useListen<{ style?: unknown }>(
    "window-style-changed",
    ({ payload }) => {
      if (payload?.style === "floating" || payload?.style === "notch") setStyle(resolveWindowStyle(payload.style));
    },
    "AppearanceSettings",
  );
  return (
    <div data-testid="appearance-settings" className="flex flex-col gap-8">
      <ThemeSwitch />
      <WindowStyleBlock style={style} busy={busy} onChoose={(next) => void choose(next)} />
      {style === "floating" && (
        <>
          <OrientationBlock />
          <DictationBarBlock />
        </>
      )}
      {mac && <DockIconBlock />}
    </div>
  );
}
