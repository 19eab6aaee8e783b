// SettingsPage: the dashboard's content while the settings are open. A
// header (a window drag region with the "ESC" hint and the close button),
// in the compact layout a second row with the search and a strip of tabs,
// then the chosen tab under its title and subtitle, in a column of its own
// that scrolls. A new jump request scrolls to its setting; any other tab
// change starts the content at the top.

import { MessageSquare, X } from "lucide-react";
import { useEffect, useRef, useState, type ReactNode } from "react";
import { FeedbackDialog } from "../library/feedback-dialog";
import { cn } from "../ui/cn";
import { AboutSettings } from "./about/about-settings";
import { ChangelogView } from "./about/changelog-view";
import { IntegrationsSettings } from "./account/integrations-settings";
import { AISettings } from "./ai/ai-settings";
import { AppearanceSettings } from "./appearance/appearance-settings";
import { CalendarSettings } from "./calendar/calendar-settings";
import { DictationSettings } from "./dictation/dictation-settings";
import { GeneralSettings } from "./general/general-settings";
import { TemplatesSettings } from "./templates/templates-settings";
import { SETTINGS_TABS, settingsTab, type SettingsSearchResult, type SettingsView } from "./settings-index";
import { jumpToSetting } from "./settings-jump";
import { useFeedbackEmail, type SettingsNavigate } from "./settings-navigation";
import { SettingsSearchBox, SettingsSearchResults, TabIcon, useSettingsSearch } from "./settings-search";

export interface SettingsPageProps {
  tab: SettingsView;
  onNavigate: SettingsNavigate;
  /** The setting to jump to, and a counter whose every new value repeats the jump. */
  targetSettingId: string | null;
  jumpRequest: number;
  checkUpdates: boolean;
  onCheckUpdatesDone(): void;
  onClose(): void;
  compact: boolean;
}

const OVERLAY_OPEN = '[role="dialog"], [role="alertdialog"], [role="menu"], [role="listbox"], [data-radix-popper-content-wrapper]';

function isEditable(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  return target.isContentEditable || target instanceof HTMLInputElement || target instanceof HTMLTextAreaElement;
}

/** Escape closes the settings unless something above them (or a text field) takes it. */
export function escapeClosesSettings(event: KeyboardEvent): boolean {
  if (event.key !== "Escape" || event.defaultPrevented) return false;
  if (isEditable(event.target) || isEditable(document.activeElement)) return false;
  return document.querySelector(OVERLAY_OPEN) === null;
}

function CompactSearch({ onNavigate, onClose }: { onNavigate: SettingsNavigate; onClose(): void }) {
  const { query, setQuery, results } = useSettingsSearch();
  const box = useRef<HTMLDivElement>(null);
  const open = query.trim().length > 0;
  useEffect(() => {
    if (!open) return;
    const onPress = (e: PointerEvent) => {
      if (box.current && e.target instanceof Node && box.current.contains(e.target)) return;
      setQuery("");
    };
    document.addEventListener("pointerdown", onPress);
    return () => document.removeEventListener("pointerdown", onPress);
  }, [open, setQuery]);
  const choose = (r: SettingsSearchResult) => {
    setQuery("");
    onNavigate(r.tab, r.settingId);
  };
  return (
    <div ref={box} className="relative w-[200px] shrink-0">
      <SettingsSearchBox query={query} onQueryChange={setQuery} results={results} onChoose={choose} onClose={onClose} />
      {open && (
        <div data-testid="settings-search-dropdown" className="absolute top-full left-0 z-40 mt-1 max-h-[300px] w-[300px] overflow-y-auto rounded-[10px] bg-[var(--ql-surface-menu)] p-1 shadow-[var(--ql-shadow-float)]">
          <SettingsSearchResults query={query} results={results} onChoose={choose} />
        </div>
      )}
    </div>
  );
}

function tabContent(tab: SettingsView, props: SettingsPageProps): ReactNode {
  switch (tab) {
    case "general":
      return <GeneralSettings />;
    case "account":
      return <IntegrationsSettings />;
    case "ai":
      return <AISettings />;
    case "appearance":
      return <AppearanceSettings />;
    case "dictation":
      return <DictationSettings />;
    case "calendar":
      return <CalendarSettings />;
    case "templates":
      return <TemplatesSettings />;
    case "about":
      return <AboutSettings autoCheckUpdates={props.checkUpdates} onCheckUpdatesDone={props.onCheckUpdatesDone} targetSettingId={props.targetSettingId} jumpRequest={props.jumpRequest} />;
    case "changelog":
      return <ChangelogView />;
  }
}

export function SettingsPage(props: SettingsPageProps) {
  const { tab, onNavigate, targetSettingId, jumpRequest, onClose, compact } = props;
  const scroller = useRef<HTMLDivElement>(null);
  const [scrolled, setScrolled] = useState(false);
  const [feedbackOpen, setFeedbackOpen] = useState(false);
  const email = useFeedbackEmail(compact);
  const lastJump = useRef(0);
  const shown = settingsTab(tab);

  // A new jump request goes to its setting; any other change of tab starts at the top.
  useEffect(() => {
    if (jumpRequest !== lastJump.current && targetSettingId) {
      lastJump.current = jumpRequest;
      return jumpToSetting(targetSettingId);
    }
    lastJump.current = jumpRequest;
    if (scroller.current) scroller.current.scrollTop = 0;
    return undefined;
  }, [tab, jumpRequest, targetSettingId]);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (!escapeClosesSettings(e)) return;
      e.preventDefault();
      onClose();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [onClose]);

  return (
    <div data-view="SettingsPage" data-tab={tab} className="flex h-full min-h-0 flex-col">
      <div data-drag-region className="flex h-12 shrink-0 items-center justify-end gap-2 px-3">
        <kbd className="t-micro rounded-[4px] border border-[var(--ql-border-subtle)] px-1.5 py-0.5 text-[var(--ql-fg-tertiary)]">ESC</kbd>
        <button type="button" aria-label="Close settings" onClick={onClose} className="inline-flex size-8 items-center justify-center rounded-full hover:bg-[var(--ql-surface-hover)]">
          <X aria-hidden className="size-4" />
        </button>
      </div>
      {compact && (
        <div className="flex shrink-0 items-center gap-2 px-4 pb-2">
          <CompactSearch onNavigate={onNavigate} onClose={onClose} />
          <div role="tablist" aria-label="Settings" className="flex min-w-0 flex-1 items-center gap-1 overflow-x-auto">
            {[...SETTINGS_TABS, settingsTab("changelog")].map((t) => (
              <button
                key={t.id}
                type="button"
                role="tab"
                aria-selected={t.id === tab}
                onClick={() => onNavigate(t.id, null)}
                className={cn("t-label inline-flex h-7 shrink-0 items-center gap-1.5 rounded-full px-2.5 hover:bg-[var(--ql-surface-hover)]", t.id === tab && "bg-[var(--ql-surface-hover-strong)]")}
              >
                <TabIcon tab={t.id} className="size-3.5" />
                {t.label}
              </button>
            ))}
          </div>
          <button type="button" onClick={() => setFeedbackOpen(true)} className="t-label inline-flex h-7 shrink-0 items-center gap-1.5 rounded-full border border-[var(--ql-border-subtle)] px-2.5 hover:bg-[var(--ql-surface-hover)]">
            <MessageSquare aria-hidden className="size-3.5" />
            Send Feedback
          </button>
        </div>
      )}
      <div className="relative min-h-0 flex-1">
        {scrolled && <div aria-hidden className="pointer-events-none absolute inset-x-0 top-0 z-10 h-6 bg-gradient-to-b from-[var(--background)] to-transparent" />}
        <div ref={scroller} data-testid="settings-scroll" onScroll={(e) => setScrolled(e.currentTarget.scrollTop > 0)} className="h-full overflow-y-auto">
          <div className="mx-auto flex max-w-[900px] flex-col gap-6 px-8 pt-2 pb-16">
            <div className="flex flex-col gap-1">
              <h1 className="t-title-page">{shown.label}</h1>
              <p className="t-body text-[var(--ql-fg-secondary)]">{shown.subtitle}</p>
            </div>
            <div key={tab}>{tabContent(tab, props)}</div>
          </div>
        </div>
      </div>
      {feedbackOpen && <FeedbackDialog open onOpenChange={setFeedbackOpen} accountEmail={email} />}
    </div>
  );
}
