// The setup's appearance step: the theme and the window style, each
// applied as it is chosen.

import { useEffect, useState } from "react";
import { resolveWindowStyle } from "../../dictation/window-style";
import { invoke, emit } from "../../shell/bridge";
import type { PlatformName } from "../../shell/platform";
import { readKey, writeKey } from "../../shell/storage";
import { applyAppearance } from "../../shell/theme";
import { cn } from "../../ui/cn";
import { StepTitle } from "./onboarding-parts";

export type Theme = "system" | "dark" | "light";

export function readTheme(): Theme {
  const t = readKey("theme");
  return t === "system" || t === "light" ? t : "dark";
}

function systemDark(): boolean {
  return globalThis.matchMedia?.("(prefers-color-scheme: dark)").matches ?? true;
}

function chooseTheme(theme: Theme): void {
  writeKey("theme", theme);
  const shown = theme === "system" ? (systemDark() ? "dark" : "light") : theme;
  applyAppearance(shown);
  emit("theme-changed", { theme: shown }).catch(() => {});
}

function RadioCards<T extends string>({ label, value, options, onChoose }: { label: string; value: T; options: { value: T; title: string; text?: string }[]; onChoose(v: T): void }) {
  return (
    <div role="radiogroup" aria-label={label} className="flex gap-2">
      {options.map((o, i) => (
        <button
          key={o.value}
          type="button"
          role="radio"
          aria-checked={o.value === value}
          tabIndex={o.value === value ? 0 : -1}
          onClick={() => onChoose(o.value)}
          onKeyDown={(e) => {
            const d = e.key === "ArrowRight" || e.key === "ArrowDown" ? 1 : e.key === "ArrowLeft" || e.key === "ArrowUp" ? -1 : 0;
            if (!d) return;
            e.preventDefault();
            onChoose(options[(i + d + options.length) % options.length]!.value);
          }}
          className={cn("flex flex-1 flex-col gap-0.5 rounded-[var(--ql-radius-lg)] border px-3 py-2.5 text-left", o.value === value ? "border-[var(--ql-surface-brand)] bg-[var(--ql-surface-hover)]" : "border-[var(--ql-border-subtle)]")}
        >
          <span className="t-body-strong">{o.title}</span>
          {o.text && <span className="t-body-sm text-[var(--ql-fg-secondary)]">{o.text}</span>}
        </button>
      ))}
    </div>
  );
}

export function AppearanceStep({ platform }: { platform: PlatformName }) {
  const [theme, setTheme] = useState<Theme>(readTheme);
  const [style, setStyle] = useState(() => resolveWindowStyle(readKey("window_style"), platform));
  useEffect(() => {
    if (theme !== "system") return;
    const media = globalThis.matchMedia?.("(prefers-color-scheme: dark)");
    const follow = () => chooseTheme("system");
    media?.addEventListener?.("change", follow);
    return () => media?.removeEventListener?.("change", follow);
  }, [theme]);
  const styles = [{ value: "floating" as const, title: "Floating Bar", text: "Draggable floating window" }];
  return (
    <div className="onboarding-parts flex flex-col gap-5">
      <StepTitle title="Make it yours" lines={["Set the look now — change it anytime in Settings."]} />
      <div className="flex flex-col gap-2">
        <span className="t-body-strong">Theme</span>
        <RadioCards
          label="Theme"
          value={theme}
          options={[
            { value: "system", title: "System" },
            { value: "dark", title: "Dark" },
            { value: "light", title: "Light" },
          ]}
          onChoose={(t) => {
            setTheme(t);
            chooseTheme(t);
          }}
        />
      </div>
      <div className="flex flex-col gap-2">
        <span className="t-body-strong">Window Style</span>
        <RadioCards
          label="Window Style"
          value={style}
          options={styles}
          onChoose={(s) => {
            setStyle(s);
            writeKey("window_style", s);
            invoke("set_window_style", { style: s }).catch(() => {});
          }}
        />
      </div>
    </div>
  );
}
