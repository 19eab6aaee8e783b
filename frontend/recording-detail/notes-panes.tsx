// The Notes, Summary and Enhanced Notes panes of the detail page, with the
// Summary tab's quality banner and AI model pill.

import { Edit3, Eye, FileText, Loader2, RefreshCw, Sparkles } from "lucide-react";
import { forwardRef, type ReactNode } from "react";
import { emit } from "../shell/bridge";
import { coerceQlcmRichSummaryContent } from "../recording/rich-summary-format";
import { Markdown } from "../recording/markdown";
import { RichSummary } from "../recording/rich-summary";
import type { SummaryTemplateEntry } from "../settings/templates/summary-templates";
import { DropdownMenu, DropdownMenuContent, DropdownMenuItem, DropdownMenuLabel, DropdownMenuSeparator, DropdownMenuSub, DropdownMenuSubContent, DropdownMenuSubTrigger, DropdownMenuTrigger } from "../ui/dropdown-menu";
import { describeAi, LOWEST_AI_NOTICE, type ProviderDescription } from "./providers";
import { HoverCard, QualityDots } from "./quality-panel";
import { summaryQuality } from "./quality";
import { actionItemsForDisplay, progressText, templateLabel, type QuickSummaryType, type SummaryProgress } from "./notes-summary";
import type { LoadedSummary } from "./use-summary";

const pill = "t-label inline-flex items-center gap-1.5 rounded-full border border-[var(--ql-border-subtle)] px-3 py-1 hover:bg-[var(--ql-surface-hover)] disabled:opacity-50";

function openSummarySettings() {
  void emit("open-settings-modal", { tab: "ai", settingId: "summarization-backend" });
}

// ---- Notes ----

export interface NotesPaneProps {
  notes: string;
  onChange(text: string): void;
  preview: boolean;
  onPreviewChange(preview: boolean): void;
  canEnhance: boolean;
  enhancing: boolean;
  onEnhance(): void;
}

export const NotesPane = forwardRef<HTMLTextAreaElement, NotesPaneProps>(function NotesPane({ notes, onChange, preview, onPreviewChange, canEnhance, enhancing, onEnhance }, ref) {
  return (
    <section aria-label="Notes" className="flex flex-col gap-3">
      <div className="flex items-center gap-2">
        <div role="group" aria-label="Notes mode" className="inline-flex rounded-full bg-[var(--ql-surface-hover)] p-0.5">
          <button type="button" aria-pressed={!preview} aria-label="Edit" onClick={() => onPreviewChange(false)} className={`t-label inline-flex items-center gap-1 rounded-full px-2.5 py-1 ${!preview ? "bg-[var(--background)] shadow-sm" : ""}`}>
            <Edit3 aria-hidden className="size-3.5" />
            {!preview && "Edit"}
          </button>
          <button type="button" aria-pressed={preview} aria-label="Preview" onClick={() => onPreviewChange(true)} className={`t-label inline-flex items-center gap-1 rounded-full px-2.5 py-1 ${preview ? "bg-[var(--background)] shadow-sm" : ""}`}>
            <Eye aria-hidden className="size-3.5" />
            {preview && "Preview"}
          </button>
        </div>
        <div className="flex-1" />
        {canEnhance && (
          <button type="button" className={pill} disabled={enhancing || !notes.trim()} onClick={onEnhance}>
            {enhancing ? <Loader2 aria-hidden className="size-3.5 animate-spin" /> : <Sparkles aria-hidden className="size-3.5" />}
            Enhance notes
          </button>
        )}
      </div>
      {preview ? (
        notes.trim() ? (
          <Markdown>{notes}</Markdown>
        ) : (
          <p className="t-body-sm text-[var(--ql-fg-secondary)]">No notes yet. Switch to edit mode to add notes.</p>
        )
      ) : (
        <textarea
          ref={ref}
          aria-label="Notes"
          placeholder="Write notes... (supports Markdown)"
          value={notes}
          onChange={(e) => onChange(e.target.value)}
          rows={Math.max(6, notes.split("\n").length + 1)}
          className="t-body w-full resize-none bg-transparent outline-none"
        />
      )}
    </section>
  );
});

// ---- Summary ----

function RegenerateMenu({ templates, generating, onQuick, onTemplate, trigger }: { templates: readonly SummaryTemplateEntry[]; generating: boolean; onQuick(t: QuickSummaryType): void; onTemplate(t: SummaryTemplateEntry): void; trigger: ReactNode }) {
  return (
    <DropdownMenu>
      <DropdownMenuTrigger asChild disabled={generating}>
        {trigger}
      </DropdownMenuTrigger>
      <DropdownMenuContent align="end">
        <DropdownMenuLabel>Quick Options</DropdownMenuLabel>
        <DropdownMenuItem onSelect={() => onQuick("quick")}>Quick Summary</DropdownMenuItem>
        <DropdownMenuItem onSelect={() => onQuick("detailed")}>Detailed Summary</DropdownMenuItem>
        <DropdownMenuItem onSelect={() => onQuick("action_items")}>Action Items</DropdownMenuItem>
        {templates.length > 0 && (
          <>
            <DropdownMenuSeparator />
            <DropdownMenuSub>
              <DropdownMenuSubTrigger>From Template</DropdownMenuSubTrigger>
              <DropdownMenuSubContent>
                {templates.map((t) => (
                  <DropdownMenuItem key={t.id} disabled={!t.summaryType} onSelect={() => onTemplate(t)}>
                    <span aria-hidden>{t.icon}</span>
                    {t.name}
                    {t.source === "quillory" && <span className="t-caption ml-auto rounded-full bg-[var(--ql-surface-hover)] px-1.5">Quillory</span>}
                  </DropdownMenuItem>
                ))}
              </DropdownMenuSubContent>
            </DropdownMenuSub>
          </>
        )}
      </DropdownMenuContent>
    </DropdownMenu>
  );
}

/** Better AI backends than `quality`, highest first. */
function aiUpgrades(quality: number): ProviderDescription[] {
  return ["ql_agent", "openai", "anthropic", "groq"].map((k) => describeAi(k)).filter((d) => d.quality > quality).sort((a, b) => b.quality - a.quality);
}

export function AiModelPill({ info }: { info: ProviderDescription }) {
  return (
    <HoverCard
      label="AI model"
      trigger={
        <button type="button" data-testid="ai-model-pill" className="t-caption inline-flex items-center gap-1.5 rounded-full border border-[var(--ql-border-subtle)] px-2 py-0.5">
          <QualityDots quality={info.quality} />
          {info.name}
        </button>
      }
    >
      <p className="t-caption text-[var(--ql-fg-secondary)]">AI model</p>
      <p className="t-body-strong">{info.detailName ?? info.name}</p>
      <p className="t-caption mt-1 inline-flex items-center gap-2">
        <QualityDots quality={info.quality} /> {info.tier}
      </p>
      <p className="t-body-sm mt-1">{info.why}</p>
      {info.caveats && <p className="t-body-sm mt-1 text-[var(--ql-fg-secondary)]">{info.caveats}</p>}
      {info.warn && <p className="t-body-sm mt-1">{LOWEST_AI_NOTICE}</p>}
      {aiUpgrades(info.quality).length > 0 && (
        <div className="mt-2 flex flex-col gap-1 border-t border-[var(--ql-border-subtle)] pt-2">
          <p className="t-label">Upgrade</p>
          {aiUpgrades(info.quality).map((u) => (
            <button key={u.id} type="button" className="t-body-sm flex items-center gap-2 rounded-[6px] px-1 py-0.5 text-left hover:bg-[var(--ql-surface-hover)]" onClick={openSummarySettings}>
              <QualityDots quality={u.quality} /> {u.name}
            </button>
          ))}
        </div>
      )}
      <button type="button" className="t-label mt-2" onClick={openSummarySettings}>
        Change AI model in Settings
      </button>
    </HoverCard>
  );
}

export interface SummaryPaneProps {
  summary: LoadedSummary | null;
  generating: boolean;
  progress: SummaryProgress;
  backend: string;
  templates: readonly SummaryTemplateEntry[];
  onQuick(type: QuickSummaryType): void;
  onTemplate(t: SummaryTemplateEntry): void;
  onSeek?(seconds: number): void;
}

export function SummaryPane({ summary, generating, progress, backend, templates, onQuick, onTemplate, onSeek }: SummaryPaneProps) {
  if (!summary) {
    if (generating) {
      return (
        <section aria-label="Summary" className="flex flex-col items-center gap-2 py-10 text-[var(--ql-fg-secondary)]">
          <Loader2 aria-hidden className="size-5 animate-spin" />
          <p data-testid="summary-progress" className="t-body-sm">
            {progressText(progress)}
          </p>
        </section>
      );
    }
    return (
      <section aria-label="Summary" className="flex flex-col items-center gap-3 py-6 text-center">
        <FileText aria-hidden className="size-6 text-[var(--ql-fg-secondary)]" />
        <h2 className="t-title-md">Generate a Summary</h2>
        <p className="t-body-sm text-[var(--ql-fg-secondary)]">Choose a template for structured notes, or use quick options below</p>
        {templates.length > 0 && (
          <>
            <div className="grid w-full max-w-[520px] grid-cols-2 gap-2">
              {templates.slice(0, 4).map((t) => (
                <button key={t.id} type="button" disabled={!t.summaryType} onClick={() => onTemplate(t)} className="flex items-center gap-2 rounded-[12px] border border-[var(--ql-border-subtle)] p-2.5 text-left hover:bg-[var(--ql-surface-hover)] disabled:opacity-50">
                  <span aria-hidden className="text-lg">
                    {t.icon}
                  </span>
                  <span className="min-w-0">
                    <span className="t-body-strong block truncate">{t.name}</span>
                    <span className="t-caption block text-[var(--ql-fg-secondary)]">{templateLabel(t)}</span>
                  </span>
                </button>
              ))}
            </div>
            <button type="button" className="t-label" onClick={() => void emit("open-settings-modal", { tab: "templates" })}>
              Go to templates
            </button>
            <div className="t-caption flex w-full max-w-[520px] items-center gap-2 text-[var(--ql-fg-secondary)]">
              <span className="h-px flex-1 bg-[var(--ql-border-subtle)]" />
              or quick options
              <span className="h-px flex-1 bg-[var(--ql-border-subtle)]" />
            </div>
          </>
        )}
        <div className="flex flex-wrap justify-center gap-2">
          <button type="button" data-ql-box="quick-summary" className={pill} onClick={() => onQuick("quick")}>
            Quick Summary
          </button>
          <button type="button" className={pill} onClick={() => onQuick("detailed")}>
            Detailed
          </button>
          <button type="button" className={pill} onClick={() => onQuick("action_items")}>
            Action Items
          </button>
        </div>
      </section>
    );
  }

  const quality = summaryQuality(summary.stamp, backend);
  const shownModel = quality.stamped ?? quality.current;
  const bannerRegenerates = quality.offersRegenerate;
  const doc = summary.type === "action_items" ? actionItemsForDisplay(summary.document) : summary.document;
  const rich = coerceQlcmRichSummaryContent(summary.document);
  const menu = (trigger: ReactNode) => <RegenerateMenu templates={templates} generating={generating} onQuick={onQuick} onTemplate={onTemplate} trigger={trigger} />;
  return (
    <section aria-label="Summary" data-quality={quality.state} className="flex flex-col gap-3">
      <div className="flex items-center gap-2">
        <h2 className="t-title-md">Summary</h2>
        {quality.state === "pill" && <AiModelPill info={shownModel} />}
        <div className="flex-1" />
        {!bannerRegenerates &&
          menu(
            <button type="button" className={pill} disabled={generating}>
              <RefreshCw aria-hidden className="size-3.5" /> Regenerate
            </button>,
          )}
      </div>
      {quality.state !== "pill" && (
        <div role={quality.state === "low" ? "status" : "alert"} data-testid="summary-quality-banner" className={`flex flex-col gap-2 rounded-[12px] p-3 ${quality.state === "low" ? "bg-[var(--ql-surface-warning,#fff4d6)]" : "bg-[var(--ql-status-info-soft,#eef2ff)]"}`}>
          {quality.state === "low" && quality.current.warn ? (
            <>
              <p className="t-body-strong">Summaries use {quality.current.name}.</p>
              <p className="t-body-sm">{LOWEST_AI_NOTICE}</p>
            </>
          ) : quality.state === "low" ? (
            <>
              <p className="t-body-strong">
                This summary was generated with {quality.stamped?.name}. New summaries use {quality.current.name}.
              </p>
              <p className="t-body-sm">Lowest-quality model — expect short, shallow summaries. Regenerate with your current model for a cleaner summary.</p>
            </>
          ) : (
            <>
              <p className="t-body-strong">
                This summary was generated with {quality.stamped?.name}. New summaries use {quality.current.name}.
              </p>
              {quality.stamped && quality.current.quality >= quality.stamped.quality && <p className="t-body-sm">Regenerate to remake it with {quality.current.name}.</p>}
            </>
          )}
          <div className="flex gap-2">
            {bannerRegenerates ? (
              <>
                {menu(
                  <button type="button" className={pill} disabled={generating}>
                    {generating ? (
                      <>
                        <Loader2 aria-hidden className="size-3.5 animate-spin" /> Regenerating…
                      </>
                    ) : (
                      <>
                        <RefreshCw aria-hidden className="size-3.5" /> Regenerate
                      </>
                    )}
                  </button>,
                )}
                <button type="button" className={pill} onClick={openSummarySettings}>
                  Go to Settings
                </button>
              </>
            ) : (
              <button type="button" className={pill} onClick={openSummarySettings}>
                Change model
              </button>
            )}
          </div>
        </div>
      )}
      {generating && !bannerRegenerates && (
        <p data-testid="summary-progress" className="t-body-sm inline-flex items-center gap-2 text-[var(--ql-fg-secondary)]">
          <Loader2 aria-hidden className="size-3.5 animate-spin" /> {progressText(progress)}
        </p>
      )}
      <div data-testid="summary-document" style={{ opacity: generating ? 0.32 : 1 }}>
        {rich ? <RichSummary markdown={rich.markdown} signals={rich.signals} onSeek={onSeek} /> : <Markdown onSeek={onSeek}>{doc}</Markdown>}
      </div>
    </section>
  );
}

// ---- Enhanced Notes ----

export interface EnhancedPaneProps {
  document: string | null;
  enhancing: boolean;
  canEnhance: boolean;
  notesEmpty: boolean;
  cameFromNotes: boolean;
  onBack(): void;
  onEnhance(): void;
  onEditNotes(): void;
}

export function EnhancedPane({ document, enhancing, canEnhance, notesEmpty, cameFromNotes, onBack, onEnhance, onEditNotes }: EnhancedPaneProps) {
  if (!document) {
    if (enhancing) {
      return (
        <section aria-label="Enhanced Notes" className="flex flex-col items-center gap-2 py-10 text-[var(--ql-fg-secondary)]">
          <Loader2 aria-hidden className="size-5 animate-spin" />
          <p className="t-body-sm">Enhancing notes...</p>
        </section>
      );
    }
    return (
      <section aria-label="Enhanced Notes" className="flex flex-col items-center gap-3 py-6 text-center">
        <Sparkles aria-hidden className="size-6 text-[var(--ql-fg-secondary)]" />
        <h2 className="t-title-md">Enhance Your Notes</h2>
        <p className="t-body-sm text-[var(--ql-fg-secondary)]">
          Merge your personal notes with the transcript
          <br />
          to add context, names, and details.
        </p>
        <div className="flex gap-2">
          <button type="button" className={pill} onClick={onEditNotes}>
            Edit notes
          </button>
          <button type="button" className={pill} disabled={notesEmpty || !canEnhance} onClick={onEnhance}>
            Enhance
          </button>
        </div>
      </section>
    );
  }
  return (
    <section aria-label="Enhanced Notes" className="flex flex-col gap-3">
      <div className="flex items-center gap-2">
        {cameFromNotes && (
          <button type="button" className={pill} onClick={onBack}>
            Back to notes
          </button>
        )}
        <div className="flex-1" />
        {canEnhance && (
          <button type="button" className={pill} disabled={enhancing} onClick={onEnhance}>
            <RefreshCw aria-hidden className="size-3.5" /> Regenerate
          </button>
        )}
      </div>
      {enhancing && <p className="t-body-sm text-[var(--ql-fg-secondary)]">Regenerating...</p>}
      <div className={enhancing ? "animate-pulse" : ""}>
        <Markdown>{document}</Markdown>
      </div>
    </section>
  );
}
