import { describe, expect, it } from "vitest";
import { readFileSync } from "node:fs";
import { resolve } from "node:path";

// Read as files (the suite runs in the front end's folder): the test run
// does not process these style sheets.
const sheet = (name: string) => readFileSync(resolve("styles", name), "utf8");
const familiesCss = sheet("families.css");
const mainCss = sheet("main.css");
const tokensCss = sheet("tokens.css");

// The views take these by name: each must be defined for the classic theme
// (or, for the workspace browser's and the rich summary's own, on their
// root), so a view that names one never falls back to nothing.
const FAMILY_TOKENS = [
  "--border-toast", "--chat-drop-surface", "--chat-prompt-glow-bottom", "--chat-prompt-glow-top", "--chat-prompt-secondary", "--chip-fade-on-dock",
  "--cloud-media-active", "--cloud-media-btn-bg", "--cloud-media-btn-bg-hover", "--cloud-media-btn-fg", "--cloud-media-edge", "--cloud-media-fg",
  "--cloud-media-fg-muted", "--cloud-media-hover", "--cloud-media-shadow", "--cloud-media-status-fg", "--cloud-media-stroke", "--cloud-media-surface",
  "--color-background-strong", "--color-background-strong-alpha", "--color-border-default", "--component-scroll-color-background-scroll", "--component-skeleton-color-skeleton", "--cr-skeleton-shimmer",
  "--dock-float-shadow", "--dock-stroke", "--dock-surface", "--dock-surface-active", "--dur-1", "--dur-2",
  "--dur-3", "--e-out", "--fg-brand-soft", "--fg-favorite", "--fg-on-brand-soft", "--icon-hover",
  "--input-focus-ring", "--input-focus-stroke", "--knob", "--media-fade", "--menu-border", "--menu-shadow",
  "--modal-scrim", "--modal-shadow", "--people-preview-bg", "--player-gradient", "--player-track", "--preview-dot",
  "--qlw-danger", "--result-stroke", "--row-hover", "--row-hover-solid", "--row-selected", "--row-selected-fg",
  "--row-selected-fg-secondary", "--row-selected-solid", "--search-backdrop", "--search-logo-bg", "--search-match-bg", "--search-match-fg",
  "--search-match-underline", "--search-row-active", "--search-shadow", "--search-thumb-bg", "--settings-alert-bg", "--settings-alert-border",
  "--settings-alert-btn-bg", "--settings-alert-btn-fg", "--settings-alert-btn-hover-bg", "--settings-alert-btn2-bg", "--settings-alert-btn2-fg", "--settings-alert-btn2-hover-bg",
  "--settings-alert-fg", "--settings-backdrop", "--settings-card-footer-bg", "--settings-content-bg", "--settings-divider", "--settings-error-bg",
  "--settings-error-border", "--settings-error-btn-bg", "--settings-error-btn-fg", "--settings-error-btn-hover-bg", "--settings-error-btn2-bg", "--settings-error-btn2-fg",
  "--settings-error-btn2-hover-bg", "--settings-error-fg", "--settings-logo-bg", "--settings-modal-border", "--settings-modal-shadow", "--settings-search-stroke",
  "--settings-success-bg", "--settings-success-border", "--settings-success-btn-bg", "--settings-success-btn-fg", "--settings-success-btn-hover-bg", "--settings-success-btn2-bg",
  "--settings-success-btn2-fg", "--settings-success-btn2-hover-bg", "--settings-success-fg", "--settings-table-bg", "--settings-toggle-off-hover", "--settings-warn-bg",
  "--settings-warn-border", "--settings-warn-btn-bg", "--settings-warn-btn-fg", "--settings-warn-btn-hover-bg", "--settings-warn-btn2-bg", "--settings-warn-btn2-fg",
  "--settings-warn-btn2-hover-bg", "--settings-warn-fg", "--sidebar", "--sidebar-accent", "--sidebar-accent-foreground", "--sidebar-border",
  "--sidebar-foreground", "--sidebar-ql-mark-bg", "--sidebar-resize-handle", "--sidebar-scroll-thumb", "--sidebar-section-label", "--sidebar-shadow",
  "--surface-brand-soft", "--surface-brand-soft-hover", "--surface-destructive-hover", "--surface-hover-solid", "--surface-modal", "--surface-onboarding",
  "--surface-page", "--surface-toast", "--surface-tooltip", "--surface-tooltip-fg", "--surface-tooltip-fg-muted", "--switcher-active",
  "--tag-fade", "--tag-stroke", "--thumb-backdrop", "--thumb-stroke", "--tier-brand", "--tier-icon",
  "--tooltip-shadow", "--tq-chip-bg", "--tq-chip-bg-hover", "--tq-chip-text", "--tq-install-btn-bg", "--tq-install-btn-bg-hover",
  "--tq-install-btn-fg", "--version-shimmer-crest",
  "--qlw-brand", "--qlw-page", "--qlw-raised", "--qlw-border", "--qlw-primary", "--qlw-dock-band",
  "--qlcm-text", "--qlcm-heading", "--qlcm-muted", "--qlcm-accent", "--qlcm-accent-soft", "--qlcm-border", "--qlcm-surface",
  "--chart-1", "--chart-2", "--chart-3", "--chart-4", "--chart-5",
];

function defined(): Set<string> {
  const out = new Set<string>();
  for (const css of [tokensCss, mainCss, familiesCss]) for (const m of css.matchAll(/(--[\w-]+)\s*:/g)) out.add(m[1]);
  return out;
}

describe("the theme's view families", () => {
  it("defines every token a view family names", () => {
    const have = defined();
    expect(FAMILY_TOKENS.filter((name) => !have.has(name))).toEqual([]);
  });

  it("refers only to tokens that exist", () => {
    const have = defined();
    const used = [...familiesCss.matchAll(/var\((--[\w-]+)/g)].map((m) => m[1]);
    // A fallback after the name may stand for a token another theme lacks.
    expect([...new Set(used.filter((name) => !have.has(name) && !name.startsWith("--mw-")))]).toEqual([]);
  });
});
