// The settings search: its box (Escape clears a query first and only then
// closes the settings), its result rows with the matched words marked, and
// which index entries it may show. Entries behind the AI tab's "Other
// models" stay hidden while the user is signed in with a workspace and that
// disclosure is closed.

import { Calendar, FileText, Info, Mic, Palette, Plug, ScrollText, SlidersHorizontal, Sparkles, type LucideIcon } from "lucide-react";
import { useCallback, useEffect, useMemo, useState, type KeyboardEvent, type ReactNode } from "react";
import { invoke } from "../shell/bridge";
import { useListen } from "../shell/listeners";
import { detectPlatform } from "../shell/platform";
import { readKey } from "../shell/storage";
import { KEY_WORKSPACE } from "../shell/workspace-context";
import { SearchField } from "../ui/search-field";
import { cn } from "../ui/cn";
import { highlightRanges, searchSettings, settingsTab, type SettingsSearchResult, type SettingsView } from "./settings-index";
import { SETTINGS_DISCLOSURE_CHANGE } from "./settings-jump";

const TAB_ICONS: Record<SettingsView, LucideIcon> = {
  general: SlidersHorizontal,
  dictation: Mic,
  calendar: Calendar,
  account: Plug,
  ai: Sparkles,
  templates: FileText,
  appearance: Palette,
  about: Info,
  changelog: ScrollText,
};

export function TabIcon({ tab, className }: { tab: SettingsView; className?: string }) {
  const Icon = TAB_ICONS[tab];
  return <Icon aria-hidden className={cn("size-4 shrink-0", className)} strokeWidth={1.75} />;
}

function hasWorkspace(): boolean {
  return (readKey(KEY_WORKSPACE) ?? "").length > 0;
}

/** The disclosures whose entries the search must leave out now. */
export function useHiddenDisclosures(): ReadonlySet<string> {
  const [signedInWithWorkspace, setSignedIn] = useState(hasWorkspace);
  const [otherModelsOpen, setOtherModelsOpen] = useState(false);
  const recompute = useCallback(() => {
    invoke("is_authenticated")
      .then((yes) => yes === true)
      .catch(() => false)
      .then((yes) => {
        const now = yes && hasWorkspace();
        setSignedIn(now);
        if (!now) setOtherModelsOpen(false);
      });
  }, []);
  useEffect(recompute, [recompute]);
  useListen("quillory-auth-changed", recompute, "SettingsSearch");
  useListen("quillory-workspace-changed", recompute, "SettingsSearch");
  useListen("quillory-environment-changed", recompute, "SettingsSearch");
  useEffect(() => {
    const onChange = (event: Event) => {
      const detail = (event as CustomEvent<{ disclosure?: unknown; expanded?: unknown }>).detail;
      if (detail?.disclosure === "other-models") setOtherModelsOpen(detail.expanded === true);
    };
    window.addEventListener(SETTINGS_DISCLOSURE_CHANGE, onChange);
    return () => window.removeEventListener(SETTINGS_DISCLOSURE_CHANGE, onChange);
  }, []);
  return useMemo(() => new Set(signedInWithWorkspace && !otherModelsOpen ? ["other-models"] : []), [signedInWithWorkspace, otherModelsOpen]);
}

export function useSettingsSearch() {
  const [query, setQuery] = useState("");
  const hidden = useHiddenDisclosures();
  const results = useMemo(() => searchSettings(query, { hiddenDisclosures: hidden, platform: detectPlatform() }), [query, hidden]);
  return { query, setQuery, results };
}

/**
 * The search field. Enter chooses the first result; Escape clears a
 * non-empty query and goes no further, and with an empty query leaves the
 * field and closes the settings.
 */
export function SettingsSearchBox({
  query,
  onQueryChange,
  results,
  onChoose,
  onClose,
  className,
  onFocus,
}: {
  query: string;
  onQueryChange(query: string): void;
  results: readonly SettingsSearchResult[];
  onChoose(result: SettingsSearchResult): void;
  onClose(): void;
  className?: string;
  onFocus?(): void;
}) {
  const onKeyDown = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key === "Enter") {
      const first = results[0];
      if (first) onChoose(first);
      return;
    }
    if (e.key !== "Escape") return;
    e.preventDefault();
    e.stopPropagation();
    if (query.length > 0) {
      onQueryChange("");
      return;
    }
    e.currentTarget.blur();
    onClose();
  };
  return (
    <SearchField
      value={query}
      onValueChange={onQueryChange}
      onClear={() => onQueryChange("")}
      placeholder="Search settings..."
      aria-label="Search settings"
      onKeyDown={onKeyDown}
      onFocus={onFocus}
      className={className}
    />
  );
}

function Highlighted({ title, query }: { title: string; query: string }) {
  const parts: ReactNode[] = [];
  let at = 0;
  for (const [start, end] of highlightRanges(title, query)) {
    if (start > at) parts.push(title.slice(at, start));
    parts.push(
      <mark key={start} className="rounded-[2px] bg-[var(--ql-surface-brand-soft)] text-inherit">
        {title.slice(start, end)}
      </mark>,
    );
    at = end;
  }
  if (at < title.length) parts.push(title.slice(at));
  return <>{parts}</>;
}

/** The results (or "No matching results"), each with its tab's icon; setting results name their tab. */
export function SettingsSearchResults({ query, results, onChoose }: { query: string; results: readonly SettingsSearchResult[]; onChoose(result: SettingsSearchResult): void }) {
  if (results.length === 0) return <p className="t-body-sm px-2 py-3 text-[var(--ql-fg-secondary)]">No matching results</p>;
  return (
    <ul aria-label="Settings search results" className="flex flex-col gap-0.5">
      {results.map((r) => (
        <li key={r.id}>
          <button
            type="button"
            data-result-id={r.id}
            // A press must not take the focus from the field first (the compact list would close).
            onMouseDown={(e) => e.preventDefault()}
            onClick={() => onChoose(r)}
            className="flex w-full items-start gap-2 rounded-[8px] px-2 py-1.5 text-left hover:bg-[var(--ql-surface-hover)]"
          >
            <TabIcon tab={r.tab} className="mt-0.5 text-[var(--ql-fg-secondary)]" />
            <span className="flex min-w-0 flex-col">
              <span className="t-body truncate">
                <Highlighted title={r.title} query={query} />
              </span>
              {!r.sectionOnly && <span className="t-caption text-[var(--ql-fg-tertiary)]">{settingsTab(r.tab).label}</span>}
            </span>
          </button>
        </li>
      ))}
    </ul>
  );
}
