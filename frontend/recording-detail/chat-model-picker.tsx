// The AI chat composer's model button and menu: which model answers, and the
// choices the user can switch to without leaving the chat. Opening the menu
// loads every choice (those that can answer now, then those that need set-up
// first, grouped by provider); resting on an entry explains what the model
// is good at on the shared seven-step quality scale.

import { ArrowRight, Bot, Check, Cpu } from "lucide-react";
import { useEffect, useRef, useState, type ReactNode } from "react";
import { createPortal } from "react-dom";
import { DropdownMenu, DropdownMenuContent, DropdownMenuItem, DropdownMenuSeparator, DropdownMenuTrigger } from "../ui/dropdown-menu";
import { Tooltip } from "../ui/tooltip";
import { openSettingsAt } from "../settings/settings-jump";
import { useAssistantModelOptions, type AssistantModelOption } from "../settings/ai/assistant-model-options";
import { logoOfValue, ProviderLogo } from "../settings/ai/provider-logo";
import { describeAi, QUALITY_MAX, qualityColour, type ProviderDescription } from "./providers";

/** How long the pointer rests on an entry before its information card opens. */
export const MODEL_INFO_DELAY_MS = 220;

const PROVIDER_LABELS: Record<string, string> = {
  apple: "Apple",
  quillory: "Quillory",
  openai: "OpenAI",
  anthropic: "Anthropic",
  groq: "Groq",
  ollama: "Ollama",
  local: "On device",
};

export function providerLabel(provider: string): string {
  return PROVIDER_LABELS[provider] ?? provider;
}

/** The weakest entry of the catalogue is marked "Lowest", its best "Highest". */
export function qualityBadge(description: Pick<ProviderDescription, "quality">): "Lowest" | "Highest" | null {
  if (description.quality <= 1) return "Lowest";
  if (description.quality >= QUALITY_MAX) return "Highest";
  return null;
}

export interface ProviderGroup {
  provider: string;
  options: AssistantModelOption[];
}

/**
 * The menu's groups: by provider in order of first appearance, the entries
 * that can answer now first; `setupStart` is the index of the first group
 * of entries that need set-up (the divider goes before it).
 */
export function groupModelOptions(available: readonly AssistantModelOption[], needsSetup: readonly AssistantModelOption[]): { groups: ProviderGroup[]; setupStart: number } {
  const group = (options: readonly AssistantModelOption[]) => {
    const out: ProviderGroup[] = [];
    for (const option of options) {
      const found = out.find((g) => g.provider === option.provider);
      if (found) found.options.push(option);
      else out.push({ provider: option.provider, options: [option] });
    }
    return out;
  };
  const ready = group(available);
  return { groups: [...ready, ...group(needsSetup)], setupStart: ready.length };
}

function describeOption(option: AssistantModelOption): ProviderDescription {
  return describeAi(option.backend, option.model);
}

/** The entry's accessible name, its detail defaulting to the catalogue's tier or "Setup required". */
export function optionAccessibleName(option: AssistantModelOption, current: boolean): string {
  const detail = option.detail || (option.configured ? describeOption(option).tier : "Setup required");
  if (!option.configured) return `${option.label}, needs setup. ${detail}`;
  return current ? `${option.label}, current model. ${detail}` : `${option.label}. ${detail}`;
}

function ProviderIcon({ provider, value }: { provider: string; value: string | null }) {
  const logo = logoOfValue(value) ?? (provider === "ollama" || provider === "quillory" || provider === "openai" || provider === "anthropic" || provider === "groq" ? provider : null);
  if (logo) return <ProviderLogo provider={logo} size={14} />;
  if (provider === "local") return <Cpu aria-hidden className="size-3.5 shrink-0" />;
  return <Bot aria-hidden className="size-3.5 shrink-0" />;
}

function QualityBadge({ badge }: { badge: "Lowest" | "Highest" | null }) {
  if (!badge) return null;
  return (
    <span data-testid="model-quality-badge" className={`t-caption shrink-0 rounded-full px-1.5 ${badge === "Lowest" ? "bg-[var(--ql-surface-warning,#fff4e5)] text-[var(--ql-fg-warning,#9a5b00)]" : "bg-[var(--ql-surface-success,#e7f7ee)] text-[var(--ql-fg-success,#17733f)]"}`}>
      {badge}
    </span>
  );
}

const METER_COLOURS = { top: "var(--ql-fg-success,#17733f)", high: "var(--ql-fg-brand,#7c5cff)", mid: "var(--ql-fg-warning,#9a5b00)", low: "var(--ql-fg-destructive,#c62828)" } as const;

/** The information card of one entry: title, quality meter, description, reasons and caveats. */
export function ModelInfoCard({ description, title }: { description: ProviderDescription; title: string }) {
  const colour = METER_COLOURS[qualityColour(description.quality)];
  return (
    <div role="note" data-testid="model-info-card" className="flex w-[260px] flex-col gap-1.5 rounded-[10px] bg-[var(--ql-surface-menu)] p-3 shadow-[var(--ql-shadow-float)]">
      <p className="t-body-strong">{title}</p>
      <div className="flex flex-col gap-1">
        <span className="t-caption text-[var(--ql-fg-secondary)]">
          {description.tier} — {description.quality} of {QUALITY_MAX}
        </span>
        <span aria-hidden className="flex gap-0.5">
          {Array.from({ length: QUALITY_MAX }, (_, i) => (
            <span key={i} className="h-1 flex-1 rounded-full" style={{ background: i < description.quality ? colour : "var(--ql-border-subtle)" }} />
          ))}
        </span>
      </div>
      <p className="t-body-sm">{description.summary}</p>
      <p className="t-caption text-[var(--ql-fg-secondary)]">{description.why}</p>
      {description.caveats && <p className="t-caption text-[var(--ql-fg-tertiary)]">{description.caveats}</p>}
    </div>
  );
}

function ModelEntry({ option, current, onChoose, onRest, onLeave }: { option: AssistantModelOption; current: boolean; onChoose(): void; onRest(at: { top: number; left: number }): void; onLeave(): void }) {
  const description = describeOption(option);
  const detail = option.detail || (option.configured ? description.tier : "Setup required");
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const clear = () => {
    if (timer.current) clearTimeout(timer.current);
    timer.current = null;
  };
  useEffect(() => clear, []);
  return (
    <DropdownMenuItem
      aria-label={optionAccessibleName(option, current)}
      data-model-value={option.value}
      tall
      data-needs-setup={option.configured ? "false" : "true"}
      onSelect={onChoose}
      onPointerEnter={(event) => {
        clear();
        const item = event.currentTarget;
        timer.current = setTimeout(() => {
          // Beside the menu, level with the entry.
          const menu = item.closest('[data-slot="dropdown-menu-content"]') ?? item;
          onRest({ top: item.getBoundingClientRect().top, left: menu.getBoundingClientRect().right + 8 });
        }, MODEL_INFO_DELAY_MS);
      }}
      onPointerLeave={() => {
        clear();
        onLeave();
      }}
      className={option.configured ? "" : "opacity-60"}
    >
      <ProviderIcon provider={option.provider} value={option.value} />
      <span className="flex min-w-0 flex-1 flex-col">
        <span className="flex items-center gap-1.5">
          <span className="t-body-sm truncate">{option.label}</span>
          {option.configured && <QualityBadge badge={qualityBadge(description)} />}
        </span>
        <span className="t-caption truncate text-[var(--ql-fg-secondary)]">{detail}</span>
      </span>
      {current && <Check aria-hidden className="size-3.5 shrink-0" />}
      {!option.configured && <ArrowRight aria-hidden className="size-3.5 shrink-0" />}
    </DropdownMenuItem>
  );
}

export interface ChatModelPickerProps {
  backend: string | null;
  model: string | null;
  /** An answer is being generated: the button says which model starts it. */
  generating: boolean;
  hasTranscript?: boolean;
  loaded?: boolean;
  /** Only the provider's icon (Quillory's agent, nothing to report). */
  condensed?: boolean;
}

export function ChatModelPicker({ backend, model, generating, hasTranscript = true, loaded = true, condensed = false }: ChatModelPickerProps) {
  const [open, setOpen] = useState(false);
  const [resting, setResting] = useState<{ option: AssistantModelOption; top: number; left: number } | null>(null);
  const options = useAssistantModelOptions({ includeAlternativeModels: true, enabled: false });
  if (!loaded || !backend) return <span data-testid="chat-model-slot" className="min-w-0 flex-1" />;

  const current = describeAi(backend, model);
  const { groups, setupStart } = groupModelOptions(options.available, options.needsSetup);
  const tooltip = hasTranscript ? `Change AI model · ${current.detailName ?? current.name}` : "No transcript yet";
  const changeOpen = (next: boolean) => {
    setOpen(next);
    setResting(null);
    if (next) void options.refresh();
  };
  const choose = async (option: AssistantModelOption) => {
    if (!option.configured) {
      setOpen(false);
      await options.setup(option);
      return;
    }
    if (await options.select(option)) setOpen(false);
  };

  let menuBody: ReactNode;
  if (options.loading && groups.length === 0) {
    menuBody = <p className="t-body-sm px-2 py-1.5 text-[var(--ql-fg-secondary)]">Checking configured models…</p>;
  } else {
    menuBody = groups.map((group, index) => (
      <div key={`${group.provider}:${index}`} role="group" aria-label={providerLabel(group.provider)}>
        {index === setupStart && index > 0 && <DropdownMenuSeparator />}
        {group.options.map((option) => (
          <ModelEntry
            key={option.value}
            option={option}
            current={option.configured && options.isCurrent(option)}
            onChoose={() => void choose(option)}
            onRest={(at) => setResting({ option, ...at })}
            onLeave={() => setResting((r) => (r?.option === option ? null : r))}
          />
        ))}
      </div>
    ));
  }

  return (
    <DropdownMenu open={open} onOpenChange={changeOpen}>
      <Tooltip label={tooltip}>
        <DropdownMenuTrigger asChild>
          <button
            type="button"
            data-testid="chat-model"
            aria-label={`AI model: ${current.name}. Open model options.`}
            className="t-caption inline-flex min-w-0 items-center gap-1.5 rounded-full px-1.5 py-0.5 text-[var(--ql-fg-secondary)] hover:bg-[var(--ql-surface-hover)]"
          >
            <ProviderIcon provider={current.id === "ql_agent" ? "quillory" : current.id} value={backend} />
            {!condensed && <span className={`truncate ${generating ? "animate-pulse" : ""}`}>{generating ? `Starting with ${current.name}…` : current.name}</span>}
            {!condensed && <QualityBadge badge={qualityBadge(current) === "Lowest" ? "Lowest" : null} />}
          </button>
        </DropdownMenuTrigger>
      </Tooltip>
      <DropdownMenuContent align="start" side="top" className="w-[300px]">
        {menuBody}
        <DropdownMenuSeparator />
        <DropdownMenuItem onSelect={() => void openSettingsAt("ai", "llm-backend")}>Change AI model in Settings</DropdownMenuItem>
      </DropdownMenuContent>
      {open &&
        resting &&
        createPortal(
          // The menu scrolls, so the card lives outside it.
          <div className="pointer-events-none fixed z-50" style={{ left: resting.left, top: resting.top }}>
            <ModelInfoCard description={describeOption(resting.option)} title={resting.option.label} />
          </div>,
          document.body,
        )}
    </DropdownMenu>
  );
}
