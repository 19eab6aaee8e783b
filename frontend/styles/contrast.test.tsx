import { render, screen } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import tokensCss from "./tokens.css?raw";
import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { CreateDialog, FIELD_COLOURS } from "../workspace/collection-dialogs";
import type { HostedCollection } from "../workspace/hosted-collections";
import { Notice, Pill } from "../settings/settings-controls";
import { Badge } from "../ui/badge";
import { RecordDock } from "../workspace/home-record-dock";

// Notices and warning labels must stay readable in both themes: WCAG AA asks
// 4.5:1 between text and what it stands on for text of the notices' size.
const AA_NORMAL_TEXT = 4.5;

type Rgba = [number, number, number, number];

function tokenBlock(selector: string): Record<string, string> {
  const start = tokensCss.indexOf(`${selector} {`);
  if (start < 0) throw new Error(`no ${selector} block in tokens.css`);
  const body = tokensCss.slice(start, tokensCss.indexOf("}", start));
  const out: Record<string, string> = {};
  for (const m of body.matchAll(/(--[\w-]+):\s*([^;]+);/g)) out[m[1]] = m[2].trim();
  return out;
}

const THEMES: Record<string, Record<string, string>> = {
  dark: tokenBlock(":root"),
  light: { ...tokenBlock(":root"), ...tokenBlock(":root.light") },
};

function colour(theme: string, token: string): Rgba {
  const value = THEMES[theme][token];
  if (!value) throw new Error(`${token} is not defined for the ${theme} theme`);
  const hex = /^#([0-9a-f]{3,8})$/i.exec(value)?.[1];
  if (!hex) throw new Error(`${token} is not a hex colour: ${value}`);
  const full = hex.length <= 4 ? [...hex].map((c) => c + c).join("") : hex;
  const byte = (i: number) => parseInt(full.slice(i, i + 2), 16);
  return [byte(0), byte(2), byte(4), full.length === 8 ? byte(6) / 255 : 1];
}

// A see-through colour over an opaque one, as the screen shows it.
function over([r, g, b, a]: Rgba, [R, G, B]: Rgba): Rgba {
  return [r * a + R * (1 - a), g * a + G * (1 - a), b * a + B * (1 - a), 1];
}

function luminance([r, g, b]: Rgba): number {
  const channel = (v: number) => {
    const s = v / 255;
    return s <= 0.03928 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
  };
  return 0.2126 * channel(r) + 0.7152 * channel(g) + 0.0722 * channel(b);
}

function contrastRatio(text: Rgba, ground: Rgba): number {
  const [hi, lo] = [luminance(text), luminance(ground)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
}

// The ground a notice's text stands on: its own fill over the pane below.
function ground(theme: string, fill: string, pane: string): Rgba {
  return over(colour(theme, fill), colour(theme, pane));
}

describe("the notices' contrast", () => {
  it("computes the WCAG ratio (black on white is 21:1, grey #777 on white about 4.48:1)", () => {
    expect(contrastRatio([0, 0, 0, 1], [255, 255, 255, 1])).toBeCloseTo(21, 5);
    expect(contrastRatio([0x77, 0x77, 0x77, 1], [255, 255, 255, 1])).toBeCloseTo(4.48, 2);
  });

  const cases: [string, string, string][] = [];
  for (const fill of ["--ql-status-paused-soft", "--ql-status-info-soft", "--ql-status-success-soft", "--ql-surface-destructive"])
    for (const pane of ["--ql-surface-page", "--ql-surface-menu"]) cases.push(["--ql-fg-body", fill, pane]);
  for (const pane of ["--ql-surface-page", "--ql-surface-menu"]) cases.push(["--ql-fg-warning", "--ql-status-paused-soft", pane]);
  // The opaque warning banners of the recording page: their own warning
  // text, and the page text they inherit.
  for (const text of ["--ql-fg-warning", "--ql-fg-body", "--ql-fg-primary"]) cases.push([text, "--ql-surface-warning", "--ql-surface-page"]);

  for (const theme of Object.keys(THEMES))
    it.each(cases)(`${theme}: %s on %s over %s meets AA`, (text, fill, pane) => {
      const ratio = contrastRatio(colour(theme, text), ground(theme, fill, pane));
      expect(ratio, `${text} on ${fill} is ${ratio.toFixed(2)}:1`).toBeGreaterThanOrEqual(AA_NORMAL_TEXT);
    });

  it("the notice and the warning labels draw their text in the colours checked above", () => {
    render(
      <>
        <Notice tone="warning" title="Heads up">Body</Notice>
        <Pill tone="warning">pill</Pill>
        <Badge variant="warn">badge</Badge>
      </>,
    );
    expect(screen.getByRole("alert").className).toContain("text-[var(--ql-fg-body)]");
    expect(screen.getByText("pill").className).toContain("text-[var(--ql-fg-warning)]");
    expect(screen.getByText("badge").className).toContain("text-[var(--ql-fg-warning)]");
  });
});

describe("native fields on a dark dialog", () => {
  // WebKit drew the create dialog's "Parent Collection" drop-down as a white
  // field under the dialog's near-white text.
  const product = { id: "11", publicId: "f-11", name: "Product", permission: "private", parent: null, itemCount: 0, recordingCount: 0, recordings: [], canManage: true, createdByCurrentUser: true } as unknown as HostedCollection;

  it("the Parent Collection drop-down and its options draw in the page's colours, readable in both themes", () => {
    render(<CreateDialog open initialName="" all={[product]} signedIn localAllowed={false} onClose={() => {}} onCreated={() => {}} />);
    const field = screen.getByText("Parent Collection").closest("label")!.querySelector("select")!;
    for (const part of [field, ...field.querySelectorAll("option")]) {
      expect(part.className).toContain("bg-[var(--ql-surface-page)]");
      expect(part.className).toContain("text-[var(--ql-fg-primary)]");
      expect(part.className).not.toContain("bg-transparent");
    }
    expect(FIELD_COLOURS).toBe("bg-[var(--ql-surface-page)] text-[var(--ql-fg-primary)]");
    for (const theme of Object.keys(THEMES)) {
      const ratio = contrastRatio(colour(theme, "--ql-fg-primary"), colour(theme, "--ql-surface-page"));
      expect(ratio, `${theme}: ${ratio.toFixed(2)}:1`).toBeGreaterThanOrEqual(AA_NORMAL_TEXT);
    }
  });

  it("the page tells WebKit its colour scheme, so native parts (the open list, scroll bars) are dark in the dark theme", () => {
    // Read as a file: the test run does not process the main style sheet.
    const mainCss = readFileSync(resolve("styles", "main.css"), "utf8");
    // The rule of `selector` itself (not of a longer selector) that sets the scheme.
    const scheme = (selector: string) => [...mainCss.matchAll(/(?:^|\n)([^{}\n]+?)\s*\{([^}]*)\}/g)].find((m) => m[1].trim() === selector && /color-scheme/.test(m[2]))?.[2].match(/color-scheme:\s*(\w+)/)?.[1];
    expect(scheme(":root")).toBe("dark");
    expect(scheme(":root.light")).toBe("light");
  });
});

describe("the record dock's buttons", () => {
  // Each button's fill and text colours, read from its own class list: a
  // property named twice on one element is decided by the style sheet's
  // order, not by the class list, as the light theme's white Record pill
  // under white text showed.
  const utilities = (element: HTMLElement, property: "bg" | "text" | "border") =>
    [...element.classList].filter((c) => c.startsWith(`${property}-[`) || (property === "border" && /^border-(transparent|\[)/.test(c)));
  const token = (utility: string) => /var\((--[\w-]+)\)/.exec(utility)?.[1] ?? "";

  it.each([
    ["at rest", false, ["Record"]],
    ["while a recording runs", true, ["Pause recording", "Stop recording"]],
  ])("%s: each names one fill and one text colour, readable in both themes", (_when, recordingActive, names) => {
    render(<RecordDock handlers={{}} signedOut={false} recordingActive={recordingActive} onSendBot={() => {}} />);
    for (const name of names) {
      const button = screen.getByRole("button", { name: new RegExp(`^${name}`) });
      const [fill, text, border] = [utilities(button, "bg"), utilities(button, "text"), utilities(button, "border")];
      expect(fill, `${name}: ${button.className}`).toHaveLength(1);
      expect(text, `${name}: ${button.className}`).toHaveLength(1);
      expect(border, `${name}: ${button.className}`).toHaveLength(1);
      for (const theme of Object.keys(THEMES)) {
        const ratio = contrastRatio(colour(theme, token(text[0])), ground(theme, token(fill[0]), "--ql-surface-page"));
        expect(ratio, `${theme}: "${name}" is ${ratio.toFixed(2)}:1`).toBeGreaterThanOrEqual(AA_NORMAL_TEXT);
      }
    }
  });
});
