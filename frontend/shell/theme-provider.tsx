import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { emit } from "./bridge";
import { useListen } from "./listeners";
import { readKey, writeKey } from "./storage";
import { applyStyleThemeAttribute, normalizeStyleTheme, STYLE_THEMES, type StyleThemeId } from "./theme";

interface ThemeContextValue {
  theme: "classic";
  setTheme(theme: StyleThemeId): void;
  themes: typeof STYLE_THEMES;
}

const ThemeContext = createContext<ThemeContextValue | null>(null);

export function useTheme(): ThemeContextValue {
  const value = useContext(ThemeContext);
  if (!value) throw new Error("useTheme must be used within a ThemeProvider");
  return value;
}

/**
 * Holds the style theme, applies it to the root element, stores it and tells
 * the other windows; follows their choice in turn.
 */
export function ThemeProvider({ children }: { children: ReactNode }) {
  const [theme, setThemeState] = useState<"classic">(() => normalizeStyleTheme(readKey("ql-recorder-theme")) ?? "classic");
  const current = useRef(theme);

  const apply = useCallback((next: "classic", announce: boolean) => {
    current.current = next;
    setThemeState(next);
    applyStyleThemeAttribute(next);
    writeKey("ql-recorder-theme", next);
    if (announce) emit("style-theme-changed", { theme: next }).catch(() => {});
  }, []);

  useEffect(() => {
    apply(current.current, true);
  }, [apply]);

  useListen<{ theme?: unknown }>(
    "style-theme-changed",
    ({ payload }) => {
      const next = normalizeStyleTheme(payload?.theme);
      if (!next || next === current.current) return;
      apply(next, true);
    },
    "ThemeProvider",
  );

  const setTheme = useCallback((value: StyleThemeId) => {
    const next = normalizeStyleTheme(value) ?? "classic";
    apply(next, true);
  }, [apply]);

  const value = useMemo(() => ({ theme, setTheme, themes: STYLE_THEMES }), [theme, setTheme]);
  return <ThemeContext.Provider value={value}>{children}</ThemeContext.Provider>;
}
