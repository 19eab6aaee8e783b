// SettingsNavigation: the dashboard's sidebar while the settings are open.
// "Back to app", the settings search (its results take the tab list's place
// while the query is not blank), the eight tabs, and at the bottom the
// changelog and "Send Feedback".

import { ArrowLeft, MessageSquare } from "lucide-react";
import { useEffect, useState } from "react";
import { FeedbackDialog } from "../library/feedback-dialog";
import { invoke } from "../shell/bridge";
import { environmentContext } from "../shell/workspace-context";
import { cn } from "../ui/cn";
import { SETTINGS_TABS, type SettingsSearchResult, type SettingsView } from "./settings-index";
import { SettingsSearchBox, SettingsSearchResults, TabIcon, useSettingsSearch } from "./settings-search";

const ITEM = "t-body flex h-8 w-full items-center gap-2 rounded-[8px] px-2 text-left hover:bg-[var(--ql-surface-hover)]";

/** Where the settings go next: a tab, and the setting to jump to there (or null). */
export type SettingsNavigate = (tab: SettingsView, settingId: string | null) => void;

/** The signed-in user's e-mail for the feedback dialog, fetched while `active`; failures leave none. */
export function useFeedbackEmail(active: boolean): string | null {
  const [email, setEmail] = useState<string | null>(null);
  useEffect(() => {
    if (!active) return;
    let live = true;
    invoke("get_user_info", environmentContext())
      .then((info) => {
        const value = info && typeof info === "object" ? info.email : null;
        if (live && typeof value === "string" && value) setEmail(value);
      })
      .catch(() => {});
    return () => {
      live = false;
    };
  }, [active]);
  return email;
}

export function SettingsNavigation({ activeTab, onNavigate, onBack }: { activeTab: SettingsView; onNavigate: SettingsNavigate; onBack(): void }) {
  const { query, setQuery, results } = useSettingsSearch();
  const [feedbackOpen, setFeedbackOpen] = useState(false);
  const email = useFeedbackEmail(true);
  const choose = (r: SettingsSearchResult) => {
    setQuery("");
    onNavigate(r.tab, r.settingId);
  };
  const searching = query.trim().length > 0;

  return (
    <div data-testid="settings-navigation" className="flex min-h-0 flex-1 flex-col gap-1">
      <button type="button" onClick={onBack} className={ITEM}>
        <ArrowLeft aria-hidden className="size-4" />
        Back to app
      </button>
      <SettingsSearchBox query={query} onQueryChange={setQuery} results={results} onChoose={choose} onClose={onBack} className="my-1" />
      <div className="min-h-0 flex-1 overflow-y-auto">
        {searching ? (
          <SettingsSearchResults query={query} results={results} onChoose={choose} />
        ) : (
          <div role="tablist" aria-label="Settings" aria-orientation="vertical" className="flex flex-col gap-0.5">
            {SETTINGS_TABS.map((t) => (
              <button
                key={t.id}
                type="button"
                role="tab"
                aria-selected={t.id === activeTab}
                onClick={() => onNavigate(t.id, null)}
                className={cn(ITEM, t.id === activeTab && "bg-[var(--sidebar-accent,var(--ql-surface-hover))] text-[var(--sidebar-accent-foreground,inherit)]")}
              >
                <TabIcon tab={t.id} />
                {t.label}
              </button>
            ))}
          </div>
        )}
      </div>
      <button type="button" aria-current={activeTab === "changelog" ? "page" : undefined} onClick={() => onNavigate("changelog", null)} className={cn(ITEM, activeTab === "changelog" && "bg-[var(--ql-surface-hover)]")}>
        <TabIcon tab="changelog" />
        Changelog
      </button>
      <button type="button" onClick={() => setFeedbackOpen(true)} className={cn(ITEM, "mb-3")}>
        <MessageSquare aria-hidden className="size-4" />
        Send Feedback
      </button>
      {feedbackOpen && <FeedbackDialog open onOpenChange={setFeedbackOpen} accountEmail={email} />}
    </div>
  );
}
