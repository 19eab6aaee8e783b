// TranscriptionEnginePicker: the transcription engine as three cards, the
// Quillory cloud, the user's own API key and on-device models. The card of
// the current engine is selected; the card last opened (or the selected
// one) shows its body, where the exact engine or model is chosen.

import { MoreHorizontal } from "lucide-react";
import { useEffect, useRef, useState, type KeyboardEvent, type ReactNode } from "react";
import { toast } from "sonner";
import { errorText, invoke } from "../../shell/bridge";
import { deviceWord, type PlatformName } from "../../shell/platform";
import { cn } from "../../ui/cn";
import { DropdownMenu, DropdownMenuContent, DropdownMenuItem, DropdownMenuTrigger } from "../../ui/dropdown-menu";
import { selectableCardClass } from "../../ui/radio-group";
import { Notice, Pill, SecondaryButton } from "../settings-controls";
import { jumpToSetting, openSettingsAt } from "../settings-jump";
import type { AiState, KeyProvider } from "./ai-state";
import { KeyField, MoreMenu } from "./cloud-api-keys";
import { providerInfo, validateAndSaveKey } from "./cloud-keys";
import { GROQ_TRANSCRIPTION_MODELS, OPENAI_TRANSCRIPTION_MODELS, QUALITY_LABELS, transcriptionValueName, WHISPER_CATALOGUE } from "./engine-catalog";
import { ProviderLogo } from "./provider-logo";

export type EngineCard = "quillory" | "key" | "device";

/** The picker's value for the stored engine; null when the core could not say which. */
export function transcriptionPickerValue(state: Pick<AiState, "transcriptionBackend" | "activeWhisper" | "installedWhisper" | "imported" | "parakeet">): string | null {
  const backend = state.transcriptionBackend;
  if (backend === null) return null;
  if (backend === "parakeet") return state.parakeet.active ? `parakeet:${state.parakeet.active}` : "none";
  if (backend === "whisper") {
    if (state.activeWhisper && state.activeWhisper !== "auto") return state.activeWhisper;
    const first = state.installedWhisper[0] ?? (state.imported[0] ? `imported:${state.imported[0].id}` : undefined);
    return first ?? "none";
  }
  return backend;
}

export function cardOf(value: string | null): EngineCard | null {
  if (value === null) return null;
  if (value === "ql_transcription") return "quillory";
  if (value === "deepgram" || value.startsWith("openai") || value.startsWith("groq")) return "key";
  return "device";
}

interface Chip {
  value: string;
  label: string;
  second: string;
  dimmed?: boolean;
  /** Chips of models not installed jump to their block instead of choosing. */
  jump?: string;
}

function ChipButton({ chip, chosen, onChoose }: { chip: Chip; chosen: boolean; onChoose(chip: Chip): void }) {
  return (
    <button
      type="button"
      aria-pressed={chosen}
      data-chip={chip.value}
      onClick={() => onChoose(chip)}
      className={cn("flex min-w-[180px] flex-col items-start gap-0.5 rounded-[10px] px-3 py-2 text-left", selectableCardClass(chosen), chip.dimmed && "opacity-60")}
    >
      <span className="t-body-strong">{chip.label}</span>
      <span className="t-caption text-[var(--ql-fg-tertiary)]">{chip.second}</span>
    </button>
  );
}

function Card({
  card,
  title,
  description,
  tags,
  selected,
  open,
  onActivate,
  children,
}: {
  card: EngineCard;
  title: string;
  description: string;
  tags: ReactNode;
  selected: boolean;
  open: boolean;
  onActivate(): void;
  children: ReactNode;
}) {
  const onKey = (e: KeyboardEvent) => {
    if (e.key === "Enter" || e.key === " ") {
      e.preventDefault();
      onActivate();
    }
  };
  return (
    <div data-engine-card={card} data-open={open || undefined} className={cn("flex flex-col rounded-[12px]", selectableCardClass(selected))}>
      <div role="radio" aria-checked={selected} tabIndex={0} onClick={onActivate} onKeyDown={onKey} className="flex cursor-default flex-col gap-1 p-3">
        <div className="flex items-center gap-2">
          <span className="t-body-strong">{title}</span>
          {tags}
        </div>
        <span className="t-body-sm text-[var(--ql-fg-secondary)]">{description}</span>
      </div>
      {open && <div className="flex flex-col gap-3 border-t border-[var(--ql-border-subtle)] p-3">{children}</div>}
    </div>
  );
}

export interface EnginePickerProps {
  state: AiState;
  platform: PlatformName;
  /** A request to open the on-device card (its counter changes each time). */
  openDeviceRequest: number;
  onChoose(value: string): void;
  onRequestSpeechPermission(): void;
  onKeysChanged(): void;
  onReload(): void;
}

export function TranscriptionEnginePicker({ state, platform, openDeviceRequest, onChoose, onRequestSpeechPermission, onKeysChanged, onReload }: EnginePickerProps) {
  const value = transcriptionPickerValue(state);
  const selected = cardOf(value);
  const [opened, setOpened] = useState<EngineCard | null>(null);
  const [othersOpen, setOthersOpen] = useState(selected !== "quillory");
  const [showAll, setShowAll] = useState(false);
  const [keyForm, setKeyForm] = useState<KeyProvider | null>(null);
  const [typed, setTyped] = useState("");
  const device = deviceWord(platform);
  const mac = platform === "macos";
  const signedIn = state.signedInWithWorkspace;

  // The toggle opens whenever the selection leaves the Quillory card.
  useEffect(() => {
    if (selected !== null && selected !== "quillory") setOthersOpen(true);
  }, [selected]);
  const lastRequest = useRef(openDeviceRequest);
  useEffect(() => {
    if (openDeviceRequest === lastRequest.current) return;
    lastRequest.current = openDeviceRequest;
    setOthersOpen(true);
    setOpened("device");
  }, [openDeviceRequest]);

  const shownCard = opened ?? selected;
  const speechAuthorised = state.speechPermission === "authorized";
  const speechUsable = mac && state.appleSpeech?.available === true && speechAuthorised;
  const noModels = state.installedWhisper.length === 0 && state.imported.length === 0 && state.parakeet.installed.length === 0;

  const activateDevice = () => {
    setOpened("device");
    if (selected === "device") return;
    const first = speechUsable
      ? "apple_speech"
      : state.parakeet.installed[0]
        ? `parakeet:${state.parakeet.installed[0]}`
        : (state.installedWhisper[0] ?? (state.imported[0] ? `imported:${state.imported[0].id}` : null));
    if (first) onChoose(first);
  };
  const activateQuillory = () => {
    setOpened("quillory");
    if (!signedIn) {
      toast.error("Sign in to Quillory", { description: "Connect your Quillory workspace to use cloud transcription." });
      return;
    }
    if (selected !== "quillory") onChoose("ql_transcription");
  };
  const activateKey = () => {
    const wasOpen = shownCard === "key";
    setOpened("key");
    if (wasOpen) return;
    if (state.keys.openai.hasKey) onChoose("openai:gpt-transcribe");
    else if (state.keys.groq.hasKey) onChoose("groq:whisper-large-v3-turbo");
    else if (state.keys.deepgram.hasKey) onChoose("deepgram");
    else setKeyForm("openai");
  };

  const saveKey = async (provider: KeyProvider) => {
    try {
      if (!(await validateAndSaveKey(provider, typed))) return;
      toast.success(`${provider} API key saved`);
      setKeyForm(null);
      setTyped("");
      onKeysChanged();
    } catch (error) {
      toast.error("Failed to save API key", { description: errorText(error) });
    }
  };
  const deleteKey = async (provider: KeyProvider) => {
    try {
      await invoke("delete_cloud_api_key", { provider });
      toast.success(`${provider} API key removed`);
      onKeysChanged();
    } catch (error) {
      toast.error("Failed to remove API key", { description: errorText(error) });
    }
  };

  const chooseChip = (chip: Chip) => {
    if (chip.jump) jumpToSetting(chip.jump);
    else onChoose(chip.value);
  };

  // ---- on-device chips ----
  const deviceChips: Chip[] = [];
  if (mac) deviceChips.push({ value: "apple_speech", label: "macOS Speech", second: "Fast & private, on this Mac", dimmed: !speechAuthorised });
  if (noModels) {
    if (state.parakeet.available) deviceChips.push({ value: "parakeet-models", label: "Parakeet models", second: "Best on-device · Download models below", jump: "parakeet-models" });
    deviceChips.push({ value: "whisper-models", label: "Whisper models", second: "Download models below", jump: "whisper-models" });
  }
  for (const id of state.parakeet.installed) {
    deviceChips.push({ value: `parakeet:${id}`, label: state.parakeet.models.find((m) => m.id === id)?.name ?? "Parakeet", second: "Parakeet model · Best on-device" });
  }
  for (const file of state.installedWhisper) {
    const entry = WHISPER_CATALOGUE.find((e) => e.file === file);
    deviceChips.push({ value: file, label: entry?.title ?? transcriptionValueName(file, { parakeet: [], imported: [] }), second: entry ? `Whisper model · ${QUALITY_LABELS[entry.quality]}` : "Whisper model" });
  }
  for (const m of state.imported) deviceChips.push({ value: `imported:${m.id}`, label: m.name, second: "Imported Whisper model" });
  const missing: Chip[] = [];
  if (state.parakeet.available) {
    for (const m of state.parakeet.models.filter((m) => !state.parakeet.installed.includes(m.id))) {
      missing.push({ value: `parakeet:${m.id}`, label: m.name, second: "Download model below · Best on-device", dimmed: true, jump: "parakeet-models" });
    }
  }
  for (const e of WHISPER_CATALOGUE.filter((e) => !state.installedWhisper.includes(e.file))) {
    missing.push({ value: e.file, label: e.title, second: `Download model below · ${QUALITY_LABELS[e.quality]}`, dimmed: true, jump: "whisper-models" });
  }

  const quilloryStatus = state.readiness?.engines.diRirireduzorev;
  const quilloryLine: [string, string] =
    quilloryStatus?.reason === "credits_exhausted"
      ? ["Connected · out of credits", "This workspace has used its transcription credits."]
      : quilloryStatus && !quilloryStatus.ready
        ? ["Connected · transcription unavailable", quilloryStatus.details ?? (quilloryStatus.status || "Quillory could not verify cloud transcription readiness.")]
        : ["Connected to Quillory", "Cloud transcription is active for your workspace."];

  const quilloryCard = (
    <Card
      key="quillory"
      card="quillory"
      title="Quillory"
      description="Cloud transcription included with your workspace. No setup, no API key."
      tags={
        <>
          <Pill tone="success">Recommended</Pill>
          <Pill>Excellent</Pill>
        </>
      }
      selected={selected === "quillory"}
      open={shownCard === "quillory"}
      onActivate={activateQuillory}
    >
      {signedIn ? (
        <div className="flex items-start justify-between gap-3">
          <div className="flex flex-col gap-0.5">
            <span className="t-body-strong">{quilloryLine[0]}</span>
            <span className="t-body-sm text-[var(--ql-fg-secondary)]">{quilloryLine[1]}</span>
          </div>
          <DropdownMenu modal={false}>
            <DropdownMenuTrigger aria-label="More" className="inline-flex size-8 items-center justify-center rounded-full hover:bg-[var(--ql-surface-hover)]">
              <MoreHorizontal aria-hidden className="size-4" />
            </DropdownMenuTrigger>
            <DropdownMenuContent align="end">
              <DropdownMenuItem onSelect={() => void openSettingsAt("account")}>Manage</DropdownMenuItem>
            </DropdownMenuContent>
          </DropdownMenu>
        </div>
      ) : (
        <div className="flex items-center justify-between gap-3">
          <div className="flex flex-col gap-0.5">
            <span className="t-body-strong">Sign in to Quillory</span>
            <span className="t-body-sm text-[var(--ql-fg-secondary)]">Connect your workspace to use cloud transcription — no API key needed.</span>
          </div>
          <SecondaryButton onClick={() => void openSettingsAt("account")}>Connect</SecondaryButton>
        </div>
      )}
    </Card>
  );

  const keyRows: { provider: KeyProvider; name: string; chips: Chip[] }[] = [
    { provider: "openai", name: "OpenAI", chips: OPENAI_TRANSCRIPTION_MODELS.filter((m) => m.files).map((m) => ({ value: `openai:${m.id}`, label: `OpenAI: ${m.name}`, second: m.description })) },
    { provider: "groq", name: "Groq", chips: GROQ_TRANSCRIPTION_MODELS.map((m) => ({ value: `groq:${m.id}`, label: `Groq: ${m.name}`, second: m.description })) },
    { provider: "deepgram", name: "Deepgram", chips: [{ value: "deepgram", label: "Deepgram Nova-3", second: "Fast, accurate cloud transcription" }] },
  ];
  const keyCard = (
    <Card
      key="key"
      card="key"
      title="Your API key"
      description="Use your own OpenAI, Deepgram, or Groq account."
      tags={<Pill>Varies</Pill>}
      selected={selected === "key"}
      open={shownCard === "key"}
      onActivate={activateKey}
    >
      <span className="t-caption text-[var(--ql-fg-tertiary)]">Choose a provider</span>
      {keyRows.map((row) => {
        const hasKey = state.keys[row.provider].hasKey;
        return (
          <div key={row.provider} data-key-provider={row.provider} className="flex flex-col gap-2">
            <div className="flex items-center justify-between gap-3">
              <span className="flex items-center gap-2">
                <ProviderLogo provider={row.provider} />
                <span className="t-body-strong">{row.name}</span>
                {hasKey && <Pill tone="success">Configured</Pill>}
              </span>
              {hasKey ? (
                <MoreMenu>
                  <DropdownMenuItem variant="destructive" onSelect={() => void deleteKey(row.provider)}>
                    Delete API key
                  </DropdownMenuItem>
                </MoreMenu>
              ) : (
                keyForm !== row.provider && (
                  <SecondaryButton
                    onClick={() => {
                      setKeyForm(row.provider);
                      setTyped("");
                    }}
                  >
                    Add key
                  </SecondaryButton>
                )
              )}
            </div>
            {!hasKey && keyForm === row.provider && (
              <div className="flex items-center gap-2">
                <KeyField provider={providerInfo(row.provider)} value={typed} onChange={setTyped} onEnter={() => void saveKey(row.provider)} />
                <SecondaryButton onClick={() => void saveKey(row.provider)}>Save</SecondaryButton>
              </div>
            )}
            {hasKey && (
              <div className="flex flex-wrap gap-2">
                {row.chips.map((chip) => (
                  <ChipButton key={chip.value} chip={chip} chosen={chip.value === value} onChoose={chooseChip} />
                ))}
              </div>
            )}
          </div>
        );
      })}
      <p className="t-caption text-[var(--ql-fg-tertiary)]">Why pick this: top-tier accuracy with a provider you already use. Trade-off: audio leaves your {device} and you pay the provider per minute.</p>
    </Card>
  );

  const deviceCard = (
    <Card
      key="device"
      card="device"
      title="On-device"
      description={`Audio never leaves your ${device}. Free, works offline.`}
      tags={<Pill>Good-Great</Pill>}
      selected={selected === "device"}
      open={shownCard === "device"}
      onActivate={activateDevice}
    >
      <span className="t-caption text-[var(--ql-fg-tertiary)]">Choose an engine</span>
      <div className="flex flex-wrap gap-2">
        {deviceChips.map((chip) => (
          <ChipButton key={chip.value} chip={chip} chosen={chip.value === value} onChoose={chooseChip} />
        ))}
      </div>
      {missing.length > 0 && (
        <>
          <button type="button" aria-expanded={showAll} onClick={() => setShowAll((v) => !v)} className="t-label self-start text-[var(--ql-fg-secondary)] hover:underline">
            Show all available models
          </button>
          {showAll && (
            <div className="flex flex-wrap gap-2">
              {missing.map((chip) => (
                <ChipButton key={`missing-${chip.value}`} chip={chip} chosen={false} onChoose={chooseChip} />
              ))}
            </div>
          )}
        </>
      )}
      {mac && !speechAuthorised && (
        <Notice tone="warning" title="macOS Speech needs permission">
          <span>Grant Speech Recognition access to transcribe on-device with macOS Speech.</span>
          <span className="flex gap-2">
            <SecondaryButton onClick={onRequestSpeechPermission}>{state.speechPermission === "denied" || state.speechPermission === "restricted" ? "Open System Settings" : "Enable permission"}</SecondaryButton>
            <SecondaryButton onClick={onReload}>Recheck</SecondaryButton>
          </span>
        </Notice>
      )}
      <p className="t-caption text-[var(--ql-fg-tertiary)]">Why pick this: meetings with sensitive content, or no internet. Trade-off: uses more battery/CPU; quality below cloud on noisy audio.</p>
    </Card>
  );

  return (
    <div role="radiogroup" aria-label="Transcription backend" className="flex flex-col gap-2">
      {signedIn ? (
        <>
          {quilloryCard}
          <button type="button" aria-expanded={othersOpen} onClick={() => setOthersOpen((v) => !v)} className="t-label self-start px-1 text-[var(--ql-fg-secondary)] hover:underline">
            Other transcription models
          </button>
          {othersOpen && keyCard}
          {othersOpen && deviceCard}
        </>
      ) : (
        <>
          {deviceCard}
          {quilloryCard}
          {keyCard}
        </>
      )}
    </div>
  );
}
